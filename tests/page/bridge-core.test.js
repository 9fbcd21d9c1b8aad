// The bridge's core: install-once, identity, root marks and their upkeep, sync, the scan pass,
// last-location reporting and the reachability check.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const h = require("./lib/harness");

const env = h.suite(test);
const APP = "https://app.quillmarch.com";

function marks() {
  const r = document.documentElement;
  return {
    desktop: r.getAttribute("data-qm-desktop"),
    mini: r.hasAttribute("data-qm-mini"),
    overlay: r.hasAttribute("data-qm-overlay"),
    right: r.style.getPropertyValue("--qm-tl-right"),
    bottom: r.style.getPropertyValue("--qm-tl-bottom"),
    adopted: document.adoptedStyleSheets.filter((s) => [...s.cssRules].some((x) => x.cssText.includes("data-qm-overlay"))).length,
  };
}

test("boot publishes the bridge object and a frozen, non-enumerable identity, and marks the root", async () => {
  const page = await env.open({ url: APP + "/dashboard" });
  const seen = await page.evaluate(() => {
    const d = window.__qmDesktop;
    const desc = Object.getOwnPropertyDescriptor(window, "QuillmarchDesktop");
    return {
      docStartHadRoot: window.__qmDocStart.hadRoot,
      members: Object.keys(d).sort(),
      frozen: Object.isFrozen(d),
      config: d.config,
      configFrozen: Object.isFrozen(d.config),
      identity: { ...desc.value },
      identityFrozen: Object.isFrozen(desc.value),
      flags: [desc.enumerable, desc.writable, desc.configurable, Object.keys(window).includes("QuillmarchDesktop")],
      errors: window.__qmErrors,
    };
  });
  assert.equal(seen.docStartHadRoot, false, "the bridge must have run before the html element existed");
  assert.deepEqual(seen.members, ["checkReachable", "config", "go", "sync"]);
  assert.equal(seen.frozen, true);
  assert.deepEqual(seen.config, { ...h.MAIN_CONFIG });
  assert.equal(seen.configFrozen, false, "config is the live object, not a frozen copy");
  assert.deepEqual(seen.identity, { version: "2.0.7", platform: "windows" });
  assert.equal(seen.identityFrozen, true);
  assert.deepEqual(seen.flags, [false, false, false, false]);
  assert.deepEqual(seen.errors, []);
  assert.deepEqual(await page.evaluate(marks), {
    desktop: "windows", mini: false, overlay: false, right: "90.00px", bottom: "46.00px", adopted: 1,
  });
});

test("root marks from the configuration", async (t) => {
  const cases = [
    { name: "zoom 0 counts as 1", config: { zoom: 0 }, right: "90.00px", bottom: "46.00px" },
    { name: "zoom null counts as 1", config: { zoom: null }, right: "90.00px", bottom: "46.00px" },
    { name: "zoom absent counts as 1", config: { zoom: undefined }, right: "90.00px", bottom: "46.00px" },
    { name: "zoom 1.25", config: { zoom: 1.25 }, right: "72.00px", bottom: "36.80px" },
    { name: "zoom 0.5", config: { zoom: 0.5 }, right: "180.00px", bottom: "92.00px" },
    { name: "mini window with overlay", config: { label: "orva", mini: true, overlay: true, platform: "macos" }, mini: true, overlay: true, desktop: "macos" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const config = { ...h.MAIN_CONFIG, ...c.config };
      for (const k of Object.keys(config)) if (config[k] === undefined) delete config[k];
      const page = await env.open({ config: h.configText(config), url: APP + "/orva-mini" });
      const m = await page.evaluate(marks);
      assert.deepEqual(m, {
        desktop: c.desktop || "windows", mini: !!c.mini, overlay: !!c.overlay,
        right: c.right || "90.00px", bottom: c.bottom || "46.00px", adopted: 1,
      });
    });
  }
});

test("the untouched bridge file (placeholder in place) still runs with an empty configuration", async () => {
  const source = fs.readFileSync(h.BRIDGE_PATH, "utf8");
  assert.equal(source.split(h.PLACEHOLDER).length, 2, "the placeholder must appear exactly once");
  assert.match(source, /var CFG = \/\*__QM_CONFIG__\*\/ \{\};/);
  const page = await env.open({ config: null, url: APP + "/dashboard" });
  const seen = await page.evaluate(() => ({
    config: window.__qmDesktop.config,
    desktop: document.documentElement.getAttribute("data-qm-desktop"),
    errors: window.__qmErrors,
    sync: (window.__qmDesktop.sync({ zoom: 2 }), document.documentElement.style.getPropertyValue("--qm-tl-right")),
  }));
  assert.deepEqual(seen, { config: {}, desktop: "", errors: [], sync: "0.00px" });
});

test("a second injection into the same document changes nothing", async () => {
  const page = await env.open({ injections: 2, url: APP + "/dashboard" });
  await env.clock.runFor(700);
  await page.evaluate(() => {
    history.pushState({}, "", "/schedules");
    new Notification("once");
    navigator.setAppBadge(3);
  });
  await env.clock.runFor(700);
  const all = await h.calls(page);
  assert.deepEqual(all.map((c) => c.cmd).sort(), [
    "desktop_notify", "desktop_remember", "desktop_remember", "desktop_set_badge", "desktop_set_badge",
  ]);
  assert.deepEqual(all.filter((c) => c.cmd === "desktop_set_badge").map((c) => c.args.count), [null, 3]);
  assert.deepEqual(all.filter((c) => c.cmd === "desktop_remember").map((c) => c.args.url), [APP + "/dashboard", APP + "/schedules"]);
});

test("sync updates zoom and full screen and re-applies the marks", async (t) => {
  const cases = [
    { name: "empty record re-applies unchanged marks", calls: [{}], right: "90.00px", bottom: "46.00px", overlay: true },
    { name: "no record at all", calls: [null], right: "90.00px", bottom: "46.00px", overlay: true },
    { name: "zoom given as a string is ignored", calls: [{ zoom: "2" }], right: "90.00px", bottom: "46.00px", overlay: true },
    { name: "zoom 2", calls: [{ zoom: 2 }], right: "45.00px", bottom: "23.00px", overlay: true },
    { name: "null zoom still applies full screen", calls: [{ zoom: 1.25 }, { zoom: null, fullscreen: true }], right: "72.00px", bottom: "36.80px", overlay: false },
    { name: "full screen as a string is ignored", calls: [{ fullscreen: "true" }], right: "90.00px", bottom: "46.00px", overlay: true },
    { name: "leaving full screen restores the overlay", calls: [{ fullscreen: true }, { fullscreen: false }], right: "90.00px", bottom: "46.00px", overlay: true },
  ];
  const page = await env.open({ config: { overlay: true, platform: "macos" } });
  for (const c of cases) {
    await t.test(c.name, async () => {
      await page.goto(APP + "/dashboard");
      const m = await page.evaluate((list) => {
        const r = document.documentElement;
        r.style.setProperty("--qm-tl-right", "1px"); // upkeep ignores this one; sync must re-apply it
        for (const next of list) window.__qmDesktop.sync(next === null ? undefined : next);
        return { right: r.style.getPropertyValue("--qm-tl-right"), bottom: r.style.getPropertyValue("--qm-tl-bottom"), overlay: r.hasAttribute("data-qm-overlay") };
      }, c.calls);
      assert.deepEqual(m, { right: c.right, bottom: c.bottom, overlay: c.overlay });
    });
  }
});

test("the host's fixed script texts reach the bridge, and fall back without it", async () => {
  const sync = 'window.__qmDesktop && window.__qmDesktop.sync({"zoom":1.25,"fullscreen":false})';
  const check = 'window.__qmDesktop && window.__qmDesktop.checkReachable("https://quillmarch.com/schedules")';
  const jump = 'window.__qmDesktop ? window.__qmDesktop.go("people") : location.assign("https://quillmarch.com/login")';
  let page = await env.open({ config: { overlay: true }, url: APP + "/dashboard" });
  await page.evaluate(sync);
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--qm-tl-right")), "72.00px");
  await Promise.all([page.waitForURL(APP + "/radiologists"), page.evaluate(jump)]);
  page = await env.open({ bridge: false, url: "https://other.example/page" });
  await page.evaluate(sync);
  await page.evaluate(check);
  await Promise.all([page.waitForURL("https://quillmarch.com/login"), page.evaluate(jump)]);
  assert.equal(env.site.probes.length, 0);
});

test("root upkeep restores marks and stylesheet after a render strips them", async (t) => {
  const cases = [
    {
      name: "all attributes of the html element removed, adopted sheets dropped",
      strip: () => {
        const r = document.documentElement;
        document.adoptedStyleSheets = [];
        for (const a of [...r.attributes]) r.removeAttribute(a.name);
      },
    },
    {
      name: "the html element replaced by a new one",
      strip: () => {
        const fresh = document.createElement("html");
        fresh.appendChild(document.createElement("head"));
        fresh.appendChild(document.createElement("body"));
        document.adoptedStyleSheets = [];
        document.replaceChild(fresh, document.documentElement);
      },
    },
    { name: "only the platform attribute changed", strip: () => document.documentElement.setAttribute("data-qm-desktop", "web") },
    { name: "the overlay attribute removed", strip: () => document.documentElement.removeAttribute("data-qm-overlay") },
  ];
  const page = await env.open({ config: { overlay: true, platform: "macos", mini: true, label: "orva" } });
  for (const c of cases) {
    await t.test(c.name, async () => {
      await page.goto(APP + "/orva-mini");
      const m = await page.evaluate(async ([src, marksSrc]) => {
        (0, eval)("(" + src + ")")();
        for (let i = 0; i < 10; i++) await Promise.resolve(); // observer delivery is a microtask
        return (0, eval)("(" + marksSrc + ")")();
      }, [c.strip.toString(), marks.toString()]);
      assert.deepEqual(m, { desktop: "macos", mini: true, overlay: true, right: "90.00px", bottom: "46.00px", adopted: 1 });
    });
  }
});

test("root upkeep keeps the page's own adopted sheets in front and settles", async () => {
  const page = await env.open({ url: APP + "/dashboard" });
  const seen = await page.evaluate(async () => {
    const own = new CSSStyleSheet();
    own.replaceSync("body { color: rgb(1, 2, 3); }");
    document.adoptedStyleSheets = [own];
    const r = document.documentElement;
    let records = 0;
    new MutationObserver((list) => (records += list.length)).observe(r, { attributes: true });
    r.removeAttribute("data-qm-desktop");
    for (let i = 0; i < 50; i++) await Promise.resolve();
    const settled = records;
    for (let i = 0; i < 50; i++) await Promise.resolve();
    return { first: document.adoptedStyleSheets[0] === own, count: document.adoptedStyleSheets.length, settled, records };
  });
  assert.equal(seen.first, true);
  assert.equal(seen.count, 2);
  assert.ok(seen.settled > 1 && seen.settled < 10, `records: ${seen.settled}`);
  assert.equal(seen.records, seen.settled, "the observer must not keep rewriting the marks");
});

test("the scan pass runs once per animation frame however many triggers arrive", async () => {
  const page = await env.open({ env: { recordRaf: true }, url: APP + "/dashboard" });
  await env.clock.runFor(50);
  const before = await page.evaluate(() => window.__qmRafCount);
  await page.evaluate(async () => {
    for (let i = 0; i < 50; i++) history.pushState({}, "", "/schedules?i=" + i);
    for (let i = 0; i < 50; i++) {
      document.body.appendChild(document.createElement("div"));
      await Promise.resolve(); // a separate observer batch each
    }
    for (let i = 0; i < 10; i++) window.__qmDesktop.sync({});
    window.dispatchEvent(new Event("resize"));
  });
  const queued = await page.evaluate(() => window.__qmRafCount);
  assert.equal(queued - before, 1, "one frame request for the whole burst");
  await env.clock.runFor(20);
  await page.evaluate(() => history.replaceState({}, "", "/schedules"));
  assert.equal((await page.evaluate(() => window.__qmRafCount)) - queued, 1, "a new pass after the frame ran");
});

test("last location: one report 600 ms after the last route change, main window on the service only", async (t) => {
  const cases = [
    { name: "main window on the classic app", config: {}, url: APP + "/dashboard", reports: true },
    { name: "main window on the apex domain", config: {}, url: "https://quillmarch.com/home", reports: true },
    { name: "main window on a capitalised host with a trailing dot", config: {}, url: "https://QuillMarch.com./home", reports: true },
    { name: "mini window", config: { label: "orva", mini: true }, url: APP + "/orva-mini", reports: false },
    { name: "help window", config: { label: "help" }, url: APP + "/support", reports: false },
    { name: "launch page", config: {}, url: h.LAUNCH_URL + "?offline=1", reports: false },
    { name: "sign-in host", config: {}, url: "https://accounts.google.com/signin", reports: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      // the launch page is kept waiting on its probe
      const page = await env.open({ config: c.config, probes: { "quillmarch.com": "hang" }, url: c.url });
      const href = await page.evaluate(() => location.href);
      const origin = new URL(href).origin;
      await env.clock.runFor(599);
      assert.deepEqual(await h.calls(page, "desktop_remember"), []);
      await env.clock.runFor(1);
      const start = c.reports ? [{ cmd: "desktop_remember", args: { url: href } }] : [];
      assert.deepEqual(await h.calls(page, "desktop_remember"), start);
      await page.evaluate(() => history.pushState({}, "", "/schedules"));
      await env.clock.runFor(100);
      await page.evaluate(() => history.pushState({}, "", "/schedules/week?d=1#top"));
      await env.clock.runFor(599);
      assert.deepEqual(await h.calls(page, "desktop_remember"), start);
      await page.evaluate(() => history.replaceState({}, "", "/schedules/week?d=2"));
      await env.clock.runFor(599);
      assert.deepEqual(await h.calls(page, "desktop_remember"), start);
      await env.clock.runFor(1);
      const expected = c.reports ? [...start, { cmd: "desktop_remember", args: { url: origin + "/schedules/week?d=2" } }] : [];
      assert.deepEqual(await h.calls(page, "desktop_remember"), expected);
      await page.evaluate(() => history.back());
      await h.until(page, () => location.pathname === "/schedules", undefined, "popstate");
      await env.clock.runFor(600);
      const last = await h.calls(page, "desktop_remember");
      assert.deepEqual(last.slice(expected.length).map((x) => x.args.url), c.reports ? [origin + "/schedules"] : []);
    });
  }
});

test("history hooks keep the page's result, state and exceptions", async () => {
  const page = await env.open({ url: APP + "/dashboard" });
  await env.clock.runFor(600);
  const seen = await page.evaluate(() => {
    const result = history.pushState({ a: 1 }, "", "/people");
    let error = null;
    try {
      history.pushState({}, "", "https://other.example/x");
    } catch (e) {
      error = e.name;
    }
    return { result, error, state: history.state, path: location.pathname };
  });
  assert.deepEqual(seen, { result: undefined, error: "SecurityError", state: { a: 1 }, path: "/people" });
  await env.clock.runFor(600);
  assert.deepEqual((await h.calls(page, "desktop_remember")).map((c) => c.args.url), [APP + "/dashboard", APP + "/people"]);
});

// How the service answers the probe, and whether that counts as reachable.
const PROBE_CASES = [
  { name: "the server answers 204", mode: "ok", reachable: true },
  { name: "the server answers 500", mode: "status:500", reachable: true },
  { name: "the server answers 404", mode: "status:404", reachable: true },
  { name: "the connection drops", mode: "drop", reachable: false },
  { name: "no answer within 6000 ms", mode: "hang", reachable: false, wait: 6000 },
];

// The probe the service saw: its origin's favicon, stamped with the time of the call, no-cors.
async function seeProbe(at) {
  await h.untilNode(() => env.site.probesFor("app.quillmarch.com").length > 0, "the probe");
  const probe = env.site.probesFor("app.quillmarch.com")[0];
  assert.equal(probe.query, "?qm-desktop-check=" + at);
  assert.equal(probe.headers["sec-fetch-mode"], "no-cors");
}

test("reachability check: any answer is silence, a failure reports the target unchanged", async (t) => {
  const target = APP + "/schedules/week?d=3#now";
  for (const c of PROBE_CASES.map((c) => ({ ...c, offline: !c.reachable }))) {
    await t.test(c.name, async () => {
      const page = await env.open({ probes: { "app.quillmarch.com": c.mode }, url: "https://quillmarch.com/dashboard" });
      const at = await h.now(page);
      await page.evaluate((u) => window.__qmDesktop.checkReachable(u), target);
      await seeProbe(at);
      if (c.wait) {
        await env.clock.runFor(c.wait - 1);
        await h.sleep(100);
        assert.deepEqual(await h.calls(page, "desktop_offline"), []);
        await env.clock.runFor(1);
      }
      if (c.offline) {
        const sent = await h.until(page, () => window.__qmCalls.filter((x) => x.cmd === "desktop_offline").length && window.__qmCalls.filter((x) => x.cmd === "desktop_offline"), undefined, "desktop_offline");
        assert.deepEqual(sent, [{ cmd: "desktop_offline", args: { url: target } }]);
      } else {
        await h.sleep(100);
        await env.clock.runFor(7000); // the abort timer was cleared: nothing fires later either
        await h.sleep(50);
        assert.deepEqual(await h.calls(page, "desktop_offline"), []);
      }
    });
  }
});

// The host runs the probe function alone (bridge/probe.js, as the build hands it to the core) in a
// blank page of its own, as probe_expression() writes the call, with the bridge check's limit. Here a
// page of another site without the bridge stands in for it (Chromium keeps about:blank from
// reaching loopback).
function hostProbeExpression(origin) {
  return "(" + h.probeFunction() + ")(" + JSON.stringify(origin) + ", Date.now(), 6000)";
}

test("the host's probe is the bridge's function alone: true on any answer, false on a failure or after 6000 ms", async (t) => {
  for (const c of PROBE_CASES) {
    await t.test(c.name, async () => {
      const page = await env.open({ bridge: false, env: { noIpc: true }, probes: { "app.quillmarch.com": c.mode }, url: "https://other.example/blank" });
      const at = await h.now(page);
      await page.evaluate((e) => {
        window.__outcome = "pending";
        Promise.resolve(eval(e)).then((v) => (window.__outcome = v), (err) => (window.__outcome = "threw: " + err));
      }, hostProbeExpression("https://app.quillmarch.com"));
      await seeProbe(at);
      if (c.wait) {
        await env.clock.runFor(c.wait - 1);
        await h.sleep(100);
        assert.equal(await page.evaluate(() => window.__outcome), "pending");
        await env.clock.runFor(1);
      }
      assert.equal(await h.until(page, () => window.__outcome !== "pending" && String(window.__outcome), undefined, "the outcome"), String(c.reachable));
    });
  }
});

test("reachability check ignores targets that are not absolute URLs", async () => {
  const page = await env.open({ url: APP + "/dashboard" });
  await page.evaluate(() => {
    for (const t of ["not a url", "/schedules", "", null, undefined, 42, {}, "about:blank"]) window.__qmDesktop.checkReachable(t);
  });
  await h.sleep(200);
  await env.clock.runFor(7000);
  assert.equal(env.site.probes.length, 0);
  assert.deepEqual(await h.calls(page, "desktop_offline"), []);
});

test("without the IPC entry point the page runs normally and the bridge is still published", async () => {
  const page = await env.open({ env: { noIpc: true }, probes: { "quillmarch.com": "drop" }, url: APP + "/dashboard" });
  await page.evaluate(() => {
    history.pushState({}, "", "/x");
    navigator.setAppBadge(2);
    window.__qmDesktop.checkReachable("https://quillmarch.com/");
  });
  await env.clock.runFor(700);
  await h.untilNode(() => env.site.probes.length > 0, "the probe");
  await h.sleep(100);
  const seen = await page.evaluate(() => ({
    published: typeof window.__qmDesktop.go,
    desktop: document.documentElement.getAttribute("data-qm-desktop"),
    errors: window.__qmErrors,
  }));
  assert.deepEqual(seen, { published: "function", desktop: "windows", errors: [] });
});

test("host command failures are swallowed: no unhandled rejection reaches the page", async () => {
  const page = await env.open({
    env: { fail: true },
    probes: { "quillmarch.com": "drop" },
    config: { overlay: true },
    url: APP + "/dashboard",
  });
  await page.evaluate(() => {
    history.pushState({}, "", "/x");
    navigator.setAppBadge(2);
    window.__qmDesktop.checkReachable("https://quillmarch.com/");
    const a = document.createElement("a");
    a.href = "https://other.example/";
    a.textContent = "out";
    document.body.appendChild(a);
    a.click();
  });
  await env.clock.runFor(700);
  await page.mouse.click(600, 5);
  await h.until(page, () => window.__qmCalls.some((c) => c.cmd === "desktop_offline"), undefined, "offline report");
  await h.sleep(50);
  const cmds = (await h.calls(page)).map((c) => c.cmd).sort();
  assert.deepEqual(cmds, [
    "desktop_offline", "desktop_open_external", "desktop_remember", "desktop_set_badge", "desktop_set_badge", "window_start_drag",
  ]);
  assert.deepEqual(await page.evaluate(() => window.__qmErrors), []);
});
