// The bridge's cost in Chromium, side by side in one run:
//  - boot: script time of the injected bridge at document start (median of many loads), measured in a
//    cross-origin-isolated page so that performance.now() has microsecond resolution;
//  - workload: main-thread time (CDP Performance metrics TaskDuration and ScriptDuration) of a page
//    with a large sidebar under thousands of DOM mutations and route changes per second, without the
//    bridge and with it (overlay off, as on Windows and Linux; overlay on, as on macOS).
//  - attribution: in the same kind of run, the CPU profiler's samples whose stack holds a bridge frame
//    (the bridge's own code and what it calls), against the rest of the main thread's busy samples.
//    Both come from one run, so the figure holds up on a busy machine.
// The machine may be busy with other work: the modes run one after the other within each round, in a
// rotating order, and each mode's cost is the median over the rounds of its ratio to the run without
// the bridge in the same round.
// QM_BENCH_JSON=FILE also writes every sample there as JSON.
"use strict";

const h = require("../../tests/page/lib/harness");

const ROUNDS = Number(process.env.QM_BENCH_ROUNDS || 6);
const BOOTS = Number(process.env.QM_BENCH_BOOTS || 40);
const ITERATIONS = Number(process.env.QM_BENCH_ITERATIONS || 800);
const URL_ = "https://app.quillmarch.com/dashboard";
const ISOLATED = { "cross-origin-opener-policy": "same-origin", "cross-origin-embedder-policy": "require-corp" };

// A page shaped like the web apps: a sidebar of 1500 links in groups, a top bar, a bell, a main area.
function workloadPage() {
  const groups = [];
  for (let g = 0; g < 60; g++) {
    const items = [];
    for (let i = 0; i < 25; i++) items.push(`<li data-state="closed"><a href="/section-${g}/item-${i}" aria-label="Item ${i}"><span>Item ${g}.${i}</span></a></li>`);
    groups.push(`<div data-slot="sidebar-group"><button aria-label="Group ${g}" data-state="open">Group ${g}</button><ul>${items.join("")}</ul></div>`);
  }
  return h.fixturePage({
    title: "(3) Dashboard",
    head: `<style>body{margin:0;display:flex} aside{width:260px;height:100vh;overflow:auto} header{display:flex;height:48px;padding-left:12px} main{flex:1}</style>`,
    body: `<aside data-slot="sidebar-container"><div data-slot="sidebar-header">Logo</div>${groups.join("")}</aside>
      <div style="flex:1"><header><button>Menu</button><button aria-label="Notifications (3 unread)">Bell</button></header><main id="main"></main></div>
      <script>
        // Fixed work, run back to back as fast as the page can: each step adds and removes rows,
        // flips observed attributes in the sidebar, and changes the route.
        window.__runWorkload = (n) => new Promise((done) => {
          const main = document.getElementById("main");
          const items = document.querySelectorAll("aside li");
          const channel = new MessageChannel();
          let i = 0;
          const t0 = performance.now();
          channel.port1.onmessage = () => {
            for (let k = 0; k < 4; k++) {
              const row = document.createElement("div");
              row.className = "row";
              row.textContent = "row " + i + "." + k;
              main.appendChild(row);
            }
            while (main.childElementCount > 40) main.firstElementChild.remove();
            const li = items[i % items.length];
            li.setAttribute("data-state", i % 2 ? "open" : "closed");
            li.firstElementChild.setAttribute("aria-label", "Item " + i);
            li.setAttribute("class", "c" + (i % 7)); // not an observed attribute
            history.pushState({ i }, "", "/schedules/" + (i % 50) + "?d=" + i);
            if (i % 100 === 0) document.title = "(" + (i % 9) + ") Dashboard";
            if (++i < n) channel.port2.postMessage(0);
            else done(performance.now() - t0);
          };
          channel.port2.postMessage(0);
        });
      </script>`,
  });
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

function table(out, rows) {
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => String(r[i]).length)));
  for (const r of rows) out.push(r.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join("  "));
}

// Busy time (every sample but idle) and the part whose stack holds a frame of the bridge script.
function attribute(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  // The history hooks call the page's own pushState and replaceState: that time is the page's.
  const ownFrame = (n) => n.callFrame.url === "qm-bridge.js";
  const pageCall = (n) => !n.callFrame.url && /^(pushState|replaceState)$/.test(n.callFrame.functionName);
  const inBridge = new Map();
  const isBridge = (id) => {
    if (inBridge.has(id)) return inBridge.get(id);
    const n = byId.get(id);
    let v;
    if (ownFrame(n)) v = true;
    else if (pageCall(n) && parent.has(id) && ownFrame(byId.get(parent.get(id)))) v = false;
    else v = parent.has(id) && isBridge(parent.get(id));
    inBridge.set(id, v);
    return v;
  };
  let busy = 0;
  let bridge = 0;
  profile.samples.forEach((id, i) => {
    const dt = (profile.timeDeltas[i + 1] || 0) / 1000;
    const name = byId.get(id).callFrame.functionName;
    if (name === "(idle)") return;
    busy += dt;
    if (isBridge(id)) bridge += dt;
  });
  return { busy, bridge };
}

async function metrics(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const get = (n) => metrics.find((m) => m.name === n).value;
  return { task: get("TaskDuration") * 1000, script: get("ScriptDuration") * 1000 };
}

async function main() {
  const site = await new h.Site().start();
  const browser = await h.launchBrowser(site);
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 800 } });
  const out = [];
  try {
    // ---- boot time ----
    site.page("https://app.quillmarch.com/boot", h.fixturePage({ body: "<p>boot</p>" }), ISOLATED);
    const bootPage = await context.newPage();
    const source = h.bridgeSource(h.MAIN_CONFIG);
    await bootPage.addInitScript({
      content: "(function(){var t0=performance.now();\n" + source + "\n;window.__qmBoot=performance.now()-t0;})();",
    });
    await bootPage.addInitScript(() => (window.__qmIpc = { invoke: () => Promise.resolve(null) }));
    const boots = [];
    let isolated = false;
    for (let i = 0; i < BOOTS; i++) {
      await bootPage.goto("https://app.quillmarch.com/boot?i=" + i);
      const r = await bootPage.evaluate(() => [window.__qmBoot, self.crossOriginIsolated]);
      boots.push(r[0]);
      isolated = r[1];
    }
    await bootPage.close();

    // ---- workload ----
    site.page(URL_, workloadPage());
    const modes = [
      { name: "no bridge", bridge: false },
      { name: "bridge, overlay off", bridge: true, config: h.MAIN_CONFIG },
      { name: "bridge, overlay on", bridge: true, config: { ...h.MAIN_CONFIG, overlay: true, platform: "macos" } },
    ];
    const results = new Map(modes.map((m) => [m.name, { task: [], script: [], wall: [], taskRatio: [], scriptRatio: [] }]));
    const pages = [];
    for (const m of modes) {
      const page = await context.newPage();
      await page.addInitScript(() => (window.__qmIpc = { invoke: () => Promise.resolve(null) }));
      if (m.bridge) await page.addInitScript({ content: h.bridgeSource(m.config) });
      const cdp = await context.newCDPSession(page);
      await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
      pages.push({ m, page, cdp });
    }
    await pages[0].page.goto(URL_);
    await pages[0].page.evaluate((n) => window.__runWorkload(n), 500); // warm the network and caches
    for (let r = 0; r < ROUNDS; r++) {
      const order = pages.slice(r % pages.length).concat(pages.slice(0, r % pages.length));
      const round = new Map();
      for (const { m, page, cdp } of order) {
        await page.goto(URL_);
        await page.bringToFront();
        await page.evaluate(() => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 50))));
        const before = await metrics(cdp);
        const wall = await page.evaluate((n) => window.__runWorkload(n), ITERATIONS);
        await page.evaluate(() => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 700)))); // let debounced work land
        const after = await metrics(cdp);
        const res = results.get(m.name);
        res.task.push(after.task - before.task);
        res.script.push(after.script - before.script);
        res.wall.push(wall);
        round.set(m.name, { task: after.task - before.task, script: after.script - before.script });
      }
      const none = round.get("no bridge");
      for (const [name, v] of round) {
        results.get(name).taskRatio.push(v.task / none.task);
        results.get(name).scriptRatio.push(v.script / none.script);
      }
    }
    out.push(`Bridge boot (script time at document start, ${BOOTS} loads${isolated ? "" : ", coarse timer"}): median ${median(boots).toFixed(3)} ms, max ${Math.max(...boots).toFixed(3)} ms`);
    out.push("");
    out.push(`Workload: ${ITERATIONS} steps per run, each 4 rows added and old ones removed, 3 sidebar attribute changes,`);
    out.push(`1 pushState; a 1500-link sidebar. ${ROUNDS} rounds; times are main-thread CPU time, medians.`);
    const rows = [["mode", "steps/s", "mutations/s", "routes/s", "TaskDuration ms", "ScriptDuration ms", "task ratio", "script ratio"]];
    for (const m of modes) {
      const res = results.get(m.name);
      const perSec = 1000 / median(res.wall);
      rows.push([
        m.name,
        (ITERATIONS * perSec).toFixed(0),
        (ITERATIONS * 11 * perSec).toFixed(0),
        (ITERATIONS * perSec).toFixed(0),
        median(res.task).toFixed(1),
        median(res.script).toFixed(1),
        median(res.taskRatio).toFixed(3),
        median(res.scriptRatio).toFixed(3),
      ]);
    }
    table(out, rows);

    // ---- attribution by the CPU profiler ----
    out.push("");
    out.push(`Profiler attribution (${ROUNDS >> 1 || 1} runs of ${ITERATIONS} steps each, summed): main-thread time spent in the bridge's`);
    out.push("own code and what it calls (with the overlay on this includes layouts its scans force that a frame would do anyway)");
    const arows = [["mode", "busy ms", "bridge ms", "bridge extra"]];
    const attribution = {};
    for (const m of modes.filter((x) => x.bridge)) {
      const page = await context.newPage();
      await page.addInitScript(() => (window.__qmIpc = { invoke: () => Promise.resolve(null) }));
      await page.addInitScript({ content: h.bridgeSource(m.config) + "\n//# sourceURL=qm-bridge.js" });
      const cdp = await context.newCDPSession(page);
      let busy = 0;
      let bridge = 0;
      for (let r = 0; r < (ROUNDS >> 1 || 1); r++) {
        await page.goto(URL_);
        await cdp.send("Profiler.enable");
        await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
        await cdp.send("Profiler.start");
        await page.evaluate((n) => window.__runWorkload(n), ITERATIONS);
        await page.evaluate(() => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 700))));
        const { profile } = await cdp.send("Profiler.stop");
        const a = attribute(profile);
        busy += a.busy;
        bridge += a.bridge;
      }
      arows.push([m.name, busy.toFixed(1), bridge.toFixed(1), ((bridge / (busy - bridge)) * 100).toFixed(1) + "%"]);
      attribution[m.name] = { busy, bridge, runs: ROUNDS >> 1 || 1 };
      await page.close();
    }
    table(out, arows);
    if (process.env.QM_BENCH_JSON) {
      const json = { boots, isolated, rounds: ROUNDS, iterations: ITERATIONS, modes: Object.fromEntries(results), attribution,
        chromium: browser.version() };
      require("fs").writeFileSync(process.env.QM_BENCH_JSON, JSON.stringify(json, null, 2));
    }
  } finally {
    await browser.close();
    await site.stop();
  }
  console.log(out.join("\n"));
}

module.exports = { workloadPage };

if (require.main === module) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
