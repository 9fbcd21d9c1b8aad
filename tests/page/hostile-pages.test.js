// The bridge inside pages it does not control: engines without some features, pages that replace
// globals or throw in their own handlers, and a build for another apex domain (or other sign-in
// hosts and system schemes) in its configuration.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./lib/harness");

const env = h.suite(test);
const APP = "https://app.quillmarch.com/dashboard";
const HEADER = `<style>body{margin:0} header{display:flex;height:48px;padding-left:12px}</style>`;

test("an engine without sessionStorage, ResizeObserver, constructable sheets or AbortController", async () => {
  const page = await env.open({
    env: { noSessionStorage: true, noResizeObserver: true, noConstructableSheets: true, noAbortController: true },
    config: { overlay: true, platform: "macos", label: "orva", mini: true },
    probes: { "app.quillmarch.com": "hang" },
    pages: {
      "https://app.quillmarch.com/orva-mini": h.fixturePage({ head: HEADER, body: `<header id="h"><button>Menu</button></header><main>chat</main>` }),
    },
    url: "https://app.quillmarch.com/orva-mini",
  });
  await env.clock.runFor(40);
  const seen = await page.evaluate(() => {
    const styles = document.querySelectorAll("#qm-desktop-css");
    return {
      published: !!window.__qmDesktop,
      styles: styles.length,
      styleText: styles[0] && styles[0].textContent.includes("[data-qm-titlebar]"),
      fitted: document.getElementById("h").hasAttribute("data-qm-titlebar"),
      pad: getComputedStyle(document.getElementById("h")).paddingLeft,
      errors: window.__qmErrors,
    };
  });
  assert.deepEqual(seen, { published: true, styles: 1, styleText: true, fitted: true, pad: "90px", errors: [] });

  // A render that strips the root and the style element: marks and the fallback come back, once.
  await page.evaluate(async () => {
    document.getElementById("qm-desktop-css").remove();
    for (const a of [...document.documentElement.attributes]) document.documentElement.removeAttribute(a.name);
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
  assert.deepEqual(await page.evaluate(() => [document.querySelectorAll("#qm-desktop-css").length, document.documentElement.hasAttribute("data-qm-overlay")]), [1, true]);

  // Without an abort controller the 6 s timer does nothing: a hanging probe reports nothing.
  await page.evaluate(() => window.__qmDesktop.checkReachable("https://app.quillmarch.com/x"));
  await h.untilNode(() => env.site.hanging.size === 1, "the probe");
  await env.clock.runFor(10000);
  await h.sleep(100);
  assert.deepEqual(await h.calls(page, "desktop_offline"), []);
});

test("a page that replaces globals and throws in its own handlers keeps the bridge working", async () => {
  const page = await env.open({
    config: { overlay: true, platform: "macos" },
    probes: { "quillmarch.com": "drop" },
    pages: {
      [APP]: h.fixturePage({
        title: "(2) Dashboard",
        head: HEADER,
        body: `<div id="slot"></div><a id="out" href="https://other.example/">out</a>
        <script>
          document.addEventListener("click", () => { throw new Error("page click handler"); });
          window.addEventListener("popstate", () => { throw new Error("page popstate handler"); });
          new MutationObserver(() => { throw new Error("page observer"); }).observe(document.body, { childList: true, subtree: true });
          window.setTimeout = window.clearTimeout = null;
          window.requestAnimationFrame = null;
          window.fetch = () => { throw new Error("page fetch"); };
          window.URL = null;
          window.MutationObserver = window.ResizeObserver = null;
          window.getComputedStyle = null;
          window.open = null;
          window.Event = null;
          Date.now = () => 0;
          const push = history.pushState;
          history.pushState = function () { return push.apply(this, arguments); };
        </script>`,
      }),
    },
    url: APP,
  });
  await env.clock.runFor(600);
  await page.evaluate(() => {
    history.pushState({}, "", "/schedules");
    document.getElementById("slot").innerHTML = "<header id='h'><button>Menu</button></header>";
    document.title = "(5) Dashboard";
    new Notification("still here");
    window.__qmDesktop.checkReachable("https://quillmarch.com/x");
  });
  await page.click("#out");
  await env.clock.runFor(700);
  await page.evaluate(() => history.back());
  await h.until(page, () => location.pathname === "/dashboard", undefined, "popstate");
  await env.clock.runFor(600);
  await h.until(page, () => window.__qmCalls.some((c) => c.cmd === "desktop_offline"), undefined, "the offline report");
  const calls = await h.calls(page);
  const of = (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  assert.deepEqual(of("desktop_remember").map((a) => a.url), [APP, "https://app.quillmarch.com/schedules", APP]);
  assert.deepEqual(of("desktop_set_badge").map((a) => a.count), [2, 5]);
  assert.deepEqual(of("desktop_notify"), [{ title: "still here", body: null }]);
  assert.deepEqual(of("desktop_open_external"), [{ url: "https://other.example/" }]);
  assert.deepEqual(of("desktop_offline"), [{ url: "https://quillmarch.com/x" }]);
  const seen = await page.evaluate(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
    return {
      fitted: document.getElementById("h").hasAttribute("data-qm-titlebar"),
      errors: [...new Set(window.__qmErrors)].sort(),
    };
  });
  assert.equal(seen.fitted, true, "the scan pass still ran");
  assert.deepEqual(seen.errors, ["Uncaught Error: page observer", "Uncaught Error: page popstate handler"].sort());
});

test("a notification still emits show when the page has replaced Event", async () => {
  const page = await env.open({ url: APP });
  const order = await page.evaluate(async () => {
    window.Event = null;
    const n = new Notification("x");
    const seen = [];
    n.addEventListener("show", (e) => seen.push(e.type));
    for (let i = 0; i < 10; i++) await Promise.resolve();
    return seen;
  });
  assert.deepEqual(order, ["show"]);
});

test("a build for another apex domain follows its own domain in the bridge and the launch page", async (t) => {
  // The bridge has the domain from its configuration, as that build's host writes it; the launch
  // page is the build's substituted copy.
  const swap = (text) => text.split("quillmarch.com").join("example.org");
  const launch = swap(h.launchPage());
  const config = { apexDomain: "example.org", groupHost: "groups.example.org", defaultStart: "https://example.org/login" };

  await t.test("bridge: the new domain is the service, the old one another site", async () => {
    const page = await env.open({
      config,
      env: { recordNav: "cancel" },
      pages: { "https://groups.example.org/g/acme/users": h.fixturePage({ body: '<a id="old" href="https://quillmarch.com/x">old</a><a id="new" href="https://app.example.org/x">new</a>' }) },
      url: "https://groups.example.org/g/acme/users",
    });
    await page.click("#old");
    await page.click("#new");
    await env.clock.runFor(600);
    assert.deepEqual((await h.calls(page, "desktop_open_external")).map((c) => c.args.url), ["https://quillmarch.com/x"]);
    assert.deepEqual((await h.calls(page, "desktop_remember")).map((c) => c.args.url), ["https://groups.example.org/g/acme/users"]);
    const navs = await page.evaluate(() => {
      window.__qmNavs.length = 0;
      window.__qmDesktop.go("schedule");
      return window.__qmNavs;
    });
    assert.deepEqual(navs, [{ url: "https://groups.example.org/g/acme/schedules", type: "push" }], "the group app is recognised");
  });

  await t.test("launch page: the new domain in the text and the target", async () => {
    const page = await env.open({
      launch: launch,
      config: { start: "https://quillmarch.com/schedules" },
      probes: { "example.org": "hang" },
      url: h.LAUNCH_URL + "?offline=1",
    });
    assert.match(await page.textContent("p"), /^Quillmarch can’t reach example\.org\. /);
    // The probe is in flight once it has reached the fixture.
    await h.untilNode(() => env.site.hanging.size === 1, "the hung probe");
    assert.deepEqual(env.site.probes.map((p) => p.host), ["example.org"]);
    env.site.probeMode("example.org", "drop");
    for (const res of env.site.hanging) res.destroy();
    await h.until(page, () => !document.getElementById("retry").disabled, undefined, "the first attempt");
    env.site.probeMode("example.org", "ok");
    await page.click("#retry");
    await page.waitForURL("https://example.org/login");
  });
});

test("the sign-in hosts and the system schemes are the configuration's", async () => {
  const page = await env.open({
    config: { authHosts: ["login.example.net"], systemSchemes: ["tel"] },
    pages: { [APP]: h.fixturePage({ body: '<div id="links"></div><script>addEventListener("click", (e) => e.preventDefault());</script>' }) },
    url: APP,
  });
  const hrefs = ["https://login.example.net/o", "https://accounts.google.com/o", "tel:+15551234", "mailto:a@example.org"];
  for (const href of hrefs) {
    await page.evaluate((u) => {
      const a = document.createElement("a");
      a.href = u;
      a.id = "link";
      a.textContent = "link";
      document.getElementById("links").replaceChildren(a);
    }, href);
    await page.click("#link");
  }
  // A listed sign-in host stays; Google's sign-in host is another site here; only tel: is the system's.
  assert.deepEqual((await h.calls(page, "desktop_open_external")).map((c) => c.args.url), ["https://accounts.google.com/o", "tel:+15551234"]);
});
