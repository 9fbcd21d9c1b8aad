// Window chrome under an overlay title bar: padded top bars, the sidebar header, floating controls
// moved beside the window controls, and drag zones. Controls at right 90, bottom 46, middle 26.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./lib/harness");

const env = h.suite(test);
const URL_ = "https://groups.quillmarch.com/g/acme/schedules";
const OVERLAY = { overlay: true, platform: "macos" };

const STYLE = `<style>
  body { margin: 0; font: 14px sans-serif; }
  header { display: flex; align-items: center; height: 48px; padding-left: 12px; background: #eee; }
  header button { width: 60px; height: 30px; }
  .pad { padding-left: 120px; }
  .spacer { flex: 1; align-self: stretch; }
  .pointer { cursor: pointer; width: 80px; align-self: stretch; }
  .nodrag { width: 80px; align-self: stretch; }
  #back { position: fixed; left: 16px; top: 16px; width: 32px; height: 32px; padding: 0; }
  #panel { position: fixed; left: 0; top: 0; width: 300px; height: 60px; }
  #panel a { display: block; width: 100%; height: 100%; }
  main { padding: 100px 20px; }
</style>`;

function pageWith(body) {
  return h.fixturePage({ head: STYLE, body });
}

async function probe(page) {
  return page.evaluate(() => {
    const q = (s) => document.querySelector(s);
    const cs = (s) => (q(s) ? getComputedStyle(q(s)) : null);
    return {
      tb: [...document.querySelectorAll("[data-qm-tb]")].map((e) => e.id),
      titlebar: [...document.querySelectorAll("[data-qm-titlebar]")].map((e) => e.id),
      float: [...document.querySelectorAll("[data-qm-float]")].map((e) => e.id),
      padTop: q("#h") ? getComputedStyle(q("#h")).paddingLeft : null,
      sidebarPad: cs("#sbh") && cs("#sbh").paddingTop,
      backTranslate: cs("#back") && cs("#back").translate,
      backRect: q("#back") && JSON.parse(JSON.stringify(q("#back").getBoundingClientRect())),
      panelTranslate: cs("#panel") && cs("#panel").translate,
    };
  });
}

async function frames(n = 2) {
  for (let i = 0; i < n; i++) await env.clock.runFor(20);
}

test("with the overlay off no element is marked and no press becomes a window drag", async () => {
  const page = await env.open({
    config: { overlay: false },
    pages: {
      [URL_]: pageWith(`<div data-slot="sidebar-container"><div data-slot="sidebar-header" id="sbh">Logo</div></div>
        <header id="h"><button>Menu</button><span class="spacer"></span></header><button id="back">←</button>`),
    },
    url: URL_,
  });
  await frames(3);
  await env.clock.runFor(600);
  const p = await probe(page);
  assert.deepEqual([p.tb, p.titlebar, p.float, p.padTop, p.sidebarPad, p.backTranslate], [[], [], [], "12px", "0px", "none"]);
  await page.evaluate(() => {
    window.__qmPrevented = [];
    window.addEventListener("mousedown", (e) => window.__qmPrevented.push(e.defaultPrevented));
  });
  await page.mouse.click(600, 10);
  await page.mouse.dblclick(600, 20);
  await page.mouse.click(600, 300);
  const cmds = (await h.calls(page)).map((c) => c.cmd);
  assert.deepEqual(cmds.filter((c) => c === "window_start_drag" || c === "desktop_titlebar_double_click"), []);
  assert.deepEqual(await page.evaluate(() => window.__qmPrevented), [false, false, false, false]);
});

test("top bars at the top are padded clear of the controls only while their content sits under them", async (t) => {
  const cases = [
    { name: "full-width header, first button at 16 px", header: `<header id="h" style="padding-left:16px"><button>Menu</button></header>`, tb: ["h"], fitted: ["h"], pad: "90px" },
    { name: "own padding kept when larger", header: `<header id="h" style="padding-left:100px"><button style="margin-left:-90px">Menu</button></header>`, tb: ["h"], fitted: ["h"], pad: "100px" },
    { name: "content starting at 120 px is left alone", header: `<header id="h" class="pad"><button>Menu</button></header>`, tb: ["h"], fitted: [], pad: "120px" },
    { name: "a bar 10 px from the top is not a top bar", header: `<header id="h" style="margin-top:10px"><button>Menu</button></header>`, tb: [], fitted: [], pad: "12px" },
    { name: "a bar starting right of the controls is not one", header: `<header id="h" style="margin-left:90px"><button>Menu</button></header>`, tb: [], fitted: [], pad: "12px" },
    { name: "a bar 100 px wide is skipped", header: `<header id="h" style="width:100px"><button>M</button></header>`, tb: [], fitted: [], pad: "12px" },
    { name: "a bar shifted 40 px right gets the rest of the distance", header: `<header id="h" style="margin-left:40px"><button>Menu</button></header>`, tb: ["h"], fitted: ["h"], pad: "50px" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await env.open({ config: OVERLAY, pages: { [URL_]: pageWith(c.header + "<main>content</main>") }, url: URL_ });
      await frames();
      const p = await probe(page);
      assert.deepEqual({ tb: p.tb, titlebar: p.titlebar, pad: p.padTop }, { tb: c.tb, titlebar: c.fitted, pad: c.pad });
    });
  }
});

test("a narrow bar is picked up once it grows; refits follow content, zoom and full screen", async () => {
  const page = await env.open({
    config: OVERLAY,
    pages: { [URL_]: pageWith(`<header id="h" style="width:100px"><button id="b">M</button></header><main>x</main>`) },
    url: URL_,
  });
  await frames();
  assert.deepEqual((await probe(page)).tb, []);
  await page.evaluate(() => (document.getElementById("h").style.width = ""));
  await page.evaluate(() => document.body.appendChild(document.createElement("p"))); // a body mutation queues a pass
  await frames();
  let p = await probe(page);
  assert.deepEqual([p.tb, p.titlebar, p.padTop], [["h"], ["h"], "90px"]);

  // Its content moves clear of the controls: the throttled refit (or the resize observer) unfits it.
  await page.evaluate(() => document.getElementById("b").style.setProperty("margin-left", "200px"));
  await page.evaluate(() => document.body.appendChild(document.createElement("p")));
  await env.clock.runFor(600);
  await frames();
  p = await probe(page);
  assert.deepEqual([p.titlebar, p.padTop], [[], "12px"]);
  await page.evaluate(() => document.getElementById("b").style.removeProperty("margin-left"));
  await page.evaluate(() => window.__qmDesktop.sync({ zoom: 1.25 }));
  p = await probe(page);
  assert.deepEqual([p.titlebar, p.padTop], [["h"], "72px"]);
  await page.evaluate(() => window.__qmDesktop.sync({ fullscreen: true }));
  p = await probe(page);
  assert.deepEqual([p.titlebar, p.padTop], [[], "12px"]);
  await page.evaluate(() => window.__qmDesktop.sync({ fullscreen: false }));
  p = await probe(page);
  assert.deepEqual([p.titlebar, p.padTop], [["h"], "72px"]);
});

test("a bar that resizes is refitted at once by its resize observer", async () => {
  const page = await env.open({
    config: OVERLAY,
    pages: { [URL_]: pageWith(`<header id="h" style="padding-left:16px"><button id="b">M</button></header><main>x</main>`) },
    url: URL_,
  });
  await frames();
  assert.deepEqual((await probe(page)).titlebar, ["h"]);
  // Grow the bar's own left padding past the controls: its content now clears them. No frame runs
  // (the clock is paused), so only the resize observer can notice.
  await page.evaluate(() => {
    const h = document.getElementById("h");
    h.style.paddingLeft = "140px";
    h.style.height = "60px";
  });
  await h.until(page, () => !document.querySelector("[data-qm-titlebar]"), undefined, "resize refit");
});

test("the sidebar header moves below the controls", async (t) => {
  const cases = [
    { name: "in the sidebar container", html: `<div data-slot="sidebar-container"><div data-slot="sidebar-header" id="sbh">Logo</div></div>`, pad: "46px" },
    { name: "in the mobile sidebar", html: `<div data-slot="sidebar" data-mobile="true"><div data-slot="sidebar-header" id="sbh">Logo</div></div>`, pad: "46px" },
    { name: "elsewhere", html: `<div data-slot="sidebar"><div data-slot="sidebar-header" id="sbh">Logo</div></div>`, pad: "0px" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await env.open({ config: { ...OVERLAY, zoom: 1 }, pages: { [URL_]: pageWith(c.html) }, url: URL_ });
      assert.equal((await probe(page)).sidebarPad, c.pad);
      await page.evaluate(() => window.__qmDesktop.sync({ fullscreen: true }));
      assert.equal((await probe(page)).sidebarPad, "0px");
    });
  }
});

test("floating controls near the corner move beside the controls", async (t) => {
  const cases = [
    { name: "a 32 px back arrow at (16, 16)", html: `<button id="f" style="position:fixed;left:16px;top:16px;width:32px;height:32px">←</button>`, placed: true, translate: "74px -6px" },
    { name: "a link in an absolute box three levels up", html: `<div id="f" style="position:absolute;left:8px;top:4px;width:40px;height:36px"><div><span><a href="/back" style="display:block;width:40px;height:36px">←</a></span></div></div>`, placed: true, translate: "82px 4px" },
    { name: "a 60 px high box moves sideways only", html: `<div id="f" role="button" style="position:fixed;left:10px;top:0;width:50px;height:60px"></div>`, placed: true, translate: "80px" },
    { name: "a 300 px wide panel at the corner stays", html: `<div id="f" style="position:fixed;left:0;top:0;width:300px;height:60px"><a href="/x" style="display:block;height:60px">wide</a></div>`, placed: false },
    { name: "a 100 px high box stays", html: `<button id="f" style="position:fixed;left:0;top:0;width:60px;height:100px">x</button>`, placed: false },
    { name: "a control in static boxes stays", html: `<div><button id="f" style="width:60px;height:30px;margin:10px">x</button></div>`, placed: false },
    { name: "a box that is not a control stays", html: `<div id="f" style="position:fixed;left:10px;top:10px;width:30px;height:30px;background:red"></div>`, placed: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await env.open({ config: OVERLAY, pages: { [URL_]: pageWith(c.html + "<main>x</main>") }, url: URL_ });
      await frames();
      const seen = await page.evaluate(() => {
        const f = document.getElementById("f");
        return { placed: f.hasAttribute("data-qm-float"), translate: getComputedStyle(f).translate };
      });
      assert.deepEqual(seen, { placed: c.placed, translate: c.placed ? c.translate : "none" });
    });
  }
});

test("placed floats follow zoom and full screen", async () => {
  const page = await env.open({
    config: OVERLAY,
    pages: { [URL_]: pageWith(`<button id="back" style="position:fixed;left:16px;top:16px;width:32px;height:32px">←</button>`) },
    url: URL_,
  });
  await frames();
  const rect = () => page.evaluate(() => {
    const r = document.getElementById("back").getBoundingClientRect();
    return [r.left, r.top];
  });
  assert.deepEqual(await rect(), [90, 10], "left edge on the controls' right edge, centre on their middle line");
  await page.evaluate(() => window.__qmDesktop.sync({ fullscreen: true }));
  assert.deepEqual(await rect(), [16, 16]);
  // zoom 2: right 45, middle 13; the top would rise above 2 px, so it stops at 2
  await page.evaluate(() => window.__qmDesktop.sync({ fullscreen: false, zoom: 2 }));
  assert.deepEqual(await rect(), [45, 2]);
});

test("drag zones: empty title areas and the strip under the controls move the window", async (t) => {
  const html = pageWith(`<header id="h" style="padding-left:16px"><button id="btn">Menu</button><span class="spacer" id="empty"></span>
      <div class="pointer" id="ptr"></div><div class="nodrag" data-qm-no-drag><span id="nd">inner</span></div>
      <div class="nodrag" id="tab" tabindex="0"></div><div class="nodrag" id="tabneg" tabindex="-1"></div><div class="nodrag" id="txt" contenteditable="true"></div></header>
      <div style="position:absolute;top:60px;left:0;right:0;height:400px" id="content"><p style="margin:0">plain content</p></div>`);
  const cases = [
    { name: "empty part of a top bar", at: "#empty", drag: true },
    { name: "a button in the top bar", at: "#btn", drag: false },
    { name: "an element with a pointer cursor", at: "#ptr", drag: false },
    { name: "inside an element with data-qm-no-drag", at: "#nd", drag: false },
    { name: "an element with a tab index", at: "#tab", drag: false },
    { name: "an element with tab index -1", at: "#tabneg", drag: true },
    { name: "editable content", at: "#txt", drag: false },
    { name: "plain content 30 px from the top", xy: [600, 30], header: false, drag: true },
    { name: "plain content 40 px from the top", xy: [600, 40], header: false, drag: true },
    { name: "plain content 41 px from the top", xy: [600, 41], header: false, drag: false },
    { name: "a title zone reaching below the strip", xy: [600, 45], drag: true },
    { name: "plain content far below", xy: [600, 300], drag: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const body = c.header === false ? pageWith(`<div id="content" style="height:600px">plain</div>`) : html;
      const page = await env.open({ config: OVERLAY, pages: { [URL_]: body }, url: URL_ });
      await frames();
      let [x, y] = c.xy || [];
      if (c.at) {
        const box = await page.locator(c.at).boundingBox();
        [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      }
      await page.evaluate(() => {
        window.__qmPrevented = [];
        window.addEventListener("mousedown", (e) => window.__qmPrevented.push(e.defaultPrevented));
      });
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.up();
      const drags = (await h.calls(page, "window_start_drag")).length;
      assert.equal(drags, c.drag ? 1 : 0);
      assert.deepEqual(await page.evaluate(() => window.__qmPrevented), [c.drag], "a press in a drag zone has its default cancelled");
    });
  }
});

test("double-click in a drag zone: one drag, one title-bar double-click; none when the pointer moved", async (t) => {
  const cases = [
    { name: "still pointer", move: false, double: 1 },
    { name: "pointer moved before the second release", move: true, double: 0 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await env.open({ config: OVERLAY, pages: { [URL_]: pageWith(`<header id="h"><button>M</button></header>`) }, url: URL_ });
      await frames();
      await page.mouse.move(600, 20);
      await page.mouse.down({ clickCount: 1 });
      await page.mouse.up({ clickCount: 1 });
      await page.mouse.down({ clickCount: 2 });
      if (c.move) await page.mouse.move(605, 20);
      await page.mouse.up({ clickCount: 2 });
      const cmds = (await h.calls(page)).map((x) => x.cmd).filter((x) => x !== "desktop_set_badge");
      assert.deepEqual(cmds, ["window_start_drag", ...(c.double ? ["desktop_titlebar_double_click"] : [])]);
      assert.deepEqual((await h.calls(page, "desktop_titlebar_double_click")).map((x) => x.args), c.double ? [{}] : []);
    });
  }
});

test("full screen switches drag zones off and back on", async () => {
  const page = await env.open({ config: OVERLAY, pages: { [URL_]: pageWith(`<header id="h"><button>M</button></header>`) }, url: URL_ });
  await page.evaluate(() => window.__qmDesktop.sync({ fullscreen: true }));
  await page.mouse.click(600, 20);
  assert.equal((await h.calls(page, "window_start_drag")).length, 0);
  await page.evaluate(() => window.__qmDesktop.sync({ fullscreen: false }));
  await page.mouse.click(600, 20);
  assert.equal((await h.calls(page, "window_start_drag")).length, 1);
});
