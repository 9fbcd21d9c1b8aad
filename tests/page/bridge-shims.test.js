// Links, notifications, the unread badge and the print override.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./lib/harness");

const env = h.suite(test);
const APP = "https://app.quillmarch.com/dashboard";

// The page records every click that reaches it (bubble phase on the window) and keeps itself in
// place by cancelling what the bridge left alone, so one document serves every link.
const LINK_PAGE = h.fixturePage({
  body: `<div id="links"></div>
  <map name="m"><area id="area" shape="rect" coords="0,0,50,50" href="https://other.example/area"></map>
  <img usemap="#m" width="50" height="50" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" style="display:block">
  <svg width="60" height="20"><a id="svg" href="https://other.example/svg"><rect width="60" height="20"/></a></svg>
  <script>
    window.__seen = [];
    window.addEventListener("click", (e) => {
      window.__seen.push({ prevented: e.defaultPrevented });
      e.preventDefault();
    });
  </script>`,
});

test("link clicks: other sites and system schemes leave the shell, the rest stays with the page", async (t) => {
  const cases = [
    { href: "https://other.example/x?y=1#z", external: "https://other.example/x?y=1#z" },
    { href: "http://other.example/", external: "http://other.example/" },
    { href: "https://quillmarch.com.other.example/", external: "https://quillmarch.com.other.example/" },
    { href: "https://notquillmarch.com/", external: "https://notquillmarch.com/" },
    { href: "https://sub.accounts.google.com/", external: "https://sub.accounts.google.com/" },
    { href: "https://accounts.google.com/o/oauth2", external: null },
    { href: "https://login.microsoftonline.com/common", external: null },
    { href: "https://appleid.apple.com/auth", external: null },
    { href: "https://app.quillmarch.com/schedules", external: null },
    { href: "https://APP.QuillMarch.COM./people", external: null },
    { href: "http://quillmarch.com/", external: null },
    { href: "/schedules", external: null },
    { href: "#top", external: null },
    { href: "mailto:desk@example.org?subject=Hi", external: "mailto:desk@example.org?subject=Hi" },
    { href: "tel:+15551234", external: "tel:+15551234" },
    { href: "sms:+15551234", external: "sms:+15551234" },
    { href: "webcal://cal.example.org/a.ics", external: "webcal://cal.example.org/a.ics" },
    { href: "facetime-audio:someone", external: "facetime-audio:someone" },
    { href: "maps:?q=hospital", external: "maps:?q=hospital" },
    { href: "javascript:void(0)", external: null },
    { href: "data:text/plain,hello", external: null },
    { href: "blob:https://app.quillmarch.com/0b7a", external: null },
    { href: "ftp://other.example/file", external: null },
    { href: "https://other.example/report.pdf", download: true, external: null },
    { href: "https://other.example/inner", inner: true, external: "https://other.example/inner" },
  ];
  const page = await env.open({ pages: { [APP]: LINK_PAGE }, url: APP });
  for (const c of cases) {
    await t.test(c.href + (c.download ? " (download)" : "") + (c.inner ? " (click on a child)" : ""), async () => {
      const before = (await h.calls(page, "desktop_open_external")).length;
      await page.evaluate(({ href, download, inner }) => {
        window.__seen = [];
        const a = document.createElement("a");
        a.setAttribute("href", href);
        if (download) a.setAttribute("download", "");
        a.id = "link";
        a.innerHTML = inner ? "<span id='inner'>child</span>" : "link";
        document.getElementById("links").replaceChildren(a);
      }, c);
      await page.click(c.inner ? "#inner" : "#link");
      const sent = (await h.calls(page, "desktop_open_external")).slice(before).map((x) => x.args.url);
      const seen = await page.evaluate(() => window.__seen);
      if (c.external) {
        assert.deepEqual(sent, [c.external]);
        assert.deepEqual(seen, [], "the page must not see the click");
      } else {
        assert.deepEqual(sent, []);
        assert.deepEqual(seen, [{ prevented: false }], "the click reaches the page untouched");
      }
      assert.equal(await page.evaluate(() => location.href), APP);
    });
  }
});

test("link clicks the bridge does not handle", async (t) => {
  const cases = [
    {
      name: "a middle-button click",
      act: () => document.getElementById("link").dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 1 })),
      seen: [{ prevented: false }],
    },
    {
      name: "a click already cancelled by earlier page code",
      act: () => {
        window.addEventListener("click", (e) => e.preventDefault(), { capture: true, once: true });
        document.getElementById("link").click();
      },
      seen: [{ prevented: true }],
    },
  ];
  const page = await env.open({ pages: { [APP]: LINK_PAGE }, url: APP });
  for (const c of cases) {
    await t.test(c.name, async () => {
      await page.evaluate((src) => {
        window.__seen = [];
        document.getElementById("links").innerHTML = '<a id="link" href="https://other.example/">out</a>';
        (0, eval)("(" + src + ")")();
      }, c.act.toString());
      assert.deepEqual(await h.calls(page, "desktop_open_external"), []);
      assert.deepEqual(await page.evaluate(() => window.__seen), c.seen);
    });
  }
});

test("link clicks with modifiers, on area and SVG links, still leave the shell", async () => {
  const page = await env.open({ pages: { [APP]: LINK_PAGE }, url: APP });
  await page.evaluate(() => (document.getElementById("links").innerHTML = '<a id="link" href="https://other.example/mod">out</a>'));
  await page.click("#link", { modifiers: ["Control"] });
  await page.click("#link", { modifiers: ["Shift"] });
  await page.click("img", { position: { x: 10, y: 10 } }); // hits the area
  await page.click("#svg");
  assert.deepEqual((await h.calls(page, "desktop_open_external")).map((c) => c.args.url), [
    "https://other.example/mod", "https://other.example/mod", "https://other.example/area", "https://other.example/svg",
  ]);
  assert.deepEqual(await page.evaluate(() => window.__seen), []);
});

test("a link to another site really navigates nowhere", async () => {
  const page = await env.open({
    pages: { [APP]: h.fixturePage({ body: '<a id="out" href="https://other.example/away">away</a>' }) },
    url: APP,
  });
  await page.click("#out");
  await h.sleep(300);
  assert.equal(page.url(), APP);
  assert.equal(env.site.probes.length, 0);
  assert.deepEqual((await h.calls(page, "desktop_open_external")).map((c) => c.args), [{ url: "https://other.example/away" }]);
});

test("notifications become host notifications with show and error events", async (t) => {
  const cases = [
    { name: "title only", args: ["Shift swap"], sent: { title: "Shift swap", body: null }, event: "show" },
    {
      name: "title and options",
      args: ["Shift swap", { body: "Dr. A took your Friday", tag: "swap-1", data: { id: 7 }, icon: "/i.png", silent: 1 }],
      sent: { title: "Shift swap", body: "Dr. A took your Friday" },
      fields: { body: "Dr. A took your Friday", tag: "swap-1", data: { id: 7 }, icon: "/i.png", silent: true },
      event: "show",
    },
    { name: "empty options", args: ["T", {}], sent: { title: "T", body: null }, fields: { body: "", tag: "", data: null, icon: "", silent: false }, event: "show" },
    { name: "null options", args: ["T", null], sent: { title: "T", body: null }, event: "show" },
    { name: "a number as title", args: [42, { body: 7 }], sent: { title: "42", body: "7" }, event: "show" },
    { name: "the host refuses", args: ["T"], sent: { title: "T", body: null }, event: "error", env: { fail: ["desktop_notify"] } },
    { name: "no IPC entry point", args: ["T"], sent: null, event: "error", env: { noIpc: true } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await env.open({ env: c.env, url: APP });
      const seen = await page.evaluate(async (args) => {
        const order = [];
        const n = new Notification(...args);
        const sync = order.length;
        n.onshow = (e) => order.push("onshow:" + e.type);
        n.onerror = (e) => order.push("onerror:" + e.type);
        n.addEventListener("show", () => order.push("listener:show"));
        n.addEventListener("error", () => order.push("listener:error"));
        for (let i = 0; i < 10; i++) await Promise.resolve();
        return {
          sync,
          order,
          fields: { body: n.body, tag: n.tag, data: n.data, icon: n.icon, silent: n.silent },
          title: n.title,
          slots: [n.onclick, n.onclose],
          isTarget: n instanceof EventTarget,
        };
      }, c.args);
      assert.equal(seen.sync, 0, "no event during the constructor");
      assert.deepEqual(seen.order, ["on" + c.event + ":" + c.event, "listener:" + c.event]);
      if (c.fields) assert.deepEqual(seen.fields, c.fields);
      assert.deepEqual(seen.slots, [null, null]);
      assert.equal(seen.isTarget, true);
      if (c.sent) assert.deepEqual((await h.calls(page, "desktop_notify")).map((x) => x.args), [c.sent]);
    });
  }
});

test("Notification's static members, close, and handlers that throw", async () => {
  const page = await env.open({ url: APP });
  const seen = await page.evaluate(async () => {
    const desc = Object.getOwnPropertyDescriptor(window, "Notification");
    const before = Notification.permission;
    const cb = [];
    const p1 = await Notification.requestPermission((v) => cb.push(v));
    const p2 = await Notification.requestPermission(() => {
      throw new Error("page bug");
    });
    const p3 = await Notification.requestPermission();
    const n = new Notification("x");
    const order = [];
    n.onshow = () => {
      order.push("onshow");
      throw new Error("page bug");
    };
    n.addEventListener("show", () => order.push("listener"));
    n.onclose = () => order.push("onclose");
    n.close();
    for (let i = 0; i < 10; i++) await Promise.resolve();
    return {
      name: Notification.name,
      writable: desc.writable,
      configurable: desc.configurable,
      before,
      maxActions: Notification.maxActions,
      results: [p1, p2, p3],
      cb,
      order,
    };
  });
  assert.deepEqual(seen, {
    name: "Notification", writable: true, configurable: true, before: "granted", maxActions: 0,
    results: ["granted", "granted", "granted"], cb: ["granted"], order: ["onclose", "onshow", "listener"],
  });
  assert.deepEqual((await h.calls(page)).map((c) => c.cmd).filter((c) => c !== "desktop_set_badge"), ["desktop_notify"]);
});

test("the badge follows the bell, the title and the badge functions, and is sent only on change", async (t) => {
  const cases = [
    { name: "a title with a count", title: "(3) Inbox", steps: [], sent: [3] },
    { name: "a title without the space", title: "(3)Inbox", steps: [], sent: [null] },
    { name: "a count not at the start", title: "Inbox (3) ", steps: [], sent: [null] },
    { name: "the bell wins over the title", title: "(5) Inbox", bell: "Notifications (12 unread)", steps: [], sent: [12] },
    { name: "a bell without a count falls through to the title", title: "(5) Inbox", bell: "Notifications (none)", steps: [], sent: [5] },
    { name: "the first bell counts", title: "x", bell: "Notifications (2 unread)", bell2: "Notifications (9 unread)", steps: [], sent: [2] },
    { name: "a bell label that changes", title: "x", bell: "Notifications (2 unread)", steps: [["bell", "Notifications (4   unread)"]], sent: [2, 4] },
    { name: "title changes", title: "(1) a", steps: [["title", "(1) b"], ["title", "(2) b"], ["title", "b"]], sent: [1, 2, null] },
    { name: "setAppBadge without a count", title: "(7) a", steps: [["set"]], sent: [7, 1] },
    { name: "setAppBadge 2.7", title: "x", steps: [["set", 2.7]], sent: [null, 2] },
    { name: "setAppBadge -4", title: "(7) a", steps: [["set", -4]], sent: [7, null] },
    { name: "setAppBadge with text", title: "(7) a", steps: [["set", "abc"]], sent: [7, null] },
    { name: "clearAppBadge", title: "(7) a", steps: [["clear"]], sent: [7, null] },
    { name: "after an explicit badge the title no longer counts", title: "x", bell: "Notifications (none)", steps: [["set", 3], ["title", "(9) y"], ["bell", "Notifications (4 unread)"]], sent: [null, 3] },
    { name: "unchanged counts send nothing", title: "(2) a", steps: [["title", "(2) b"], ["node"], ["node"], ["set", 2]], sent: [2] },
    { name: "a bell that appears later", title: "(5) a", steps: [["node"], ["add", "nav", "beforeend", '<div><button aria-label="Notifications (7 unread)">b</button></div>']], sent: [5, 7] },
    { name: "a bell that goes away", title: "(5) a", bell: "Notifications (7 unread)", steps: [["remove", ".bell"]], sent: [7, 5] },
    { name: "an earlier bell comes in", title: "x", bell: "Notifications (7 unread)", steps: [["add", "nav", "afterbegin", '<button aria-label="Notifications (3 unread)">b</button>']], sent: [7, 3] },
    { name: "a bell's wrapper goes away", title: "x", bell: "Notifications (7 unread)", steps: [["add", "nav", "beforebegin", "<p>new</p>"], ["remove", "nav"]], sent: [7, null] },
    { name: "another button becomes the bell", title: "x", steps: [["add", "nav", "beforeend", '<button id="b2" aria-label="Menu">m</button>'], ["label", "#b2", "Notifications (4 unread)"]], sent: [null, 4] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const bells = [c.bell, c.bell2].filter(Boolean).map((b) => `<button class="bell" aria-label="${b}">bell</button>`).join("");
      const page = await env.open({ pages: { [APP]: h.fixturePage({ title: c.title, body: "<nav>" + bells + "</nav>" }) }, url: APP });
      for (const [what, ...rest] of c.steps) {
        const value = rest.length > 1 ? rest : rest[0];
        await page.evaluate(async ([what, value]) => {
          if (what === "title") document.title = value;
          if (what === "bell") document.querySelector(".bell").setAttribute("aria-label", value);
          if (what === "node") document.body.appendChild(document.createElement("div"));
          if (what === "add") document.querySelector(value[0]).insertAdjacentHTML(value[1], value[2]);
          if (what === "remove") document.querySelector(value).remove();
          if (what === "label") document.querySelector(value[0]).setAttribute("aria-label", value[1]);
          if (what === "set") await (value === undefined ? navigator.setAppBadge() : navigator.setAppBadge(value));
          if (what === "clear") await navigator.clearAppBadge();
          for (let i = 0; i < 5; i++) await Promise.resolve();
        }, [what, value]);
      }
      assert.deepEqual((await h.calls(page, "desktop_set_badge")).map((x) => x.args.count), c.sent);
    });
  }
});

test("only the main window on the service reports the badge", async (t) => {
  const cases = [
    { name: "mini window", config: { label: "orva", mini: true }, url: "https://app.quillmarch.com/orva-mini" },
    { name: "page window", config: { label: "page-1" }, url: APP },
    { name: "main window on a sign-in host", config: {}, url: "https://accounts.google.com/x" },
    { name: "main window on another site", config: {}, url: "https://other.example/x" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await env.open({ config: c.config, url: c.url });
      await page.evaluate(async () => {
        document.title = "(4) x";
        await navigator.setAppBadge(3);
        await navigator.clearAppBadge();
      });
      assert.deepEqual(await h.calls(page, "desktop_set_badge"), []);
    });
  }
});

test("print: macOS sends the print command, other platforms keep the engine's print", async (t) => {
  const cases = [
    { platform: "macos", native: false, sent: 1 },
    { platform: "windows", native: true, sent: 0 },
    { platform: "linux", native: true, sent: 0 },
  ];
  for (const c of cases) {
    await t.test(c.platform, async () => {
      const page = await env.open({ config: { platform: c.platform }, env: { fail: ["desktop_print"] }, url: APP });
      const native = await page.evaluate(() => /\[native code\]/.test(Function.prototype.toString.call(window.print)));
      assert.equal(native, c.native);
      if (!c.native) await page.evaluate(() => window.print());
      assert.deepEqual(await h.calls(page, "desktop_print"), c.sent ? [{ cmd: "desktop_print", args: {} }] : []);
      assert.deepEqual(await page.evaluate(() => window.__qmErrors), []);
    });
  }
});
