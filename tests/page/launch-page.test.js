// The launch and offline page: its document, target choice, probe, offline mode, retries with
// back-off and the triggers.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const zlib = require("node:zlib");
const h = require("./lib/harness");

const env = h.suite(test);
const START = "https://app.quillmarch.com/schedules/week";
const LOGIN = "https://quillmarch.com/login";

function launchUrl(query = {}) {
  const q = new URLSearchParams(query).toString();
  return h.LAUNCH_URL + (q ? "?" + q : "");
}

async function fetches(page) {
  return page.evaluate(() => window.__qmFetches.length);
}

// Waits until the attempt in flight (if any) has finished: the button is enabled again.
async function idle(page) {
  await h.until(page, () => !document.getElementById("retry").disabled, undefined, "the attempt to finish");
}

async function view(page) {
  return page.evaluate(() => ({
    offline: document.body.classList.contains("is-offline"),
    title: document.title,
    status: document.getElementById("status").textContent,
    focused: document.activeElement && document.activeElement.id,
    disabled: document.getElementById("retry").disabled,
    spinner: document.getElementById("spinner").classList.contains("visible"),
    spinnerShown: getComputedStyle(document.getElementById("spinner")).display !== "none",
    shake: document.getElementById("offline").classList.contains("shake"),
  }));
}

test("the page as built: self-contained, small, and the apex domain spelled only literally", () => {
  const html = Buffer.from(h.launchPage(), "utf8");
  const size = zlib.brotliCompressSync(html, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  assert.ok(size < 2600, `Brotli size ${size} must stay under 2600 bytes`);
  const text = html.toString("utf8");
  assert.doesNotMatch(text, /<(link|img|iframe|object|embed)\b|\ssrc=|@import|\burl\(/, "the page loads nothing else");
  assert.doesNotMatch(text.replace(/quillmarch\.com/g, ""), /quillmarch\./i, "the apex domain appears only as its literal");
});

test("the document: structure, texts, glyph, tokens and sizes", async () => {
  const page = await env.open({ probes: { "quillmarch.com": "hang" }, url: launchUrl({ offline: "1" }) });
  const seen = await page.evaluate(() => {
    const $ = (s) => document.querySelector(s);
    const cs = (s) => getComputedStyle($(s));
    const attrs = (el, names) => Object.fromEntries(names.map((n) => [n, el.getAttribute(n)]));
    return {
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: $('meta[name="viewport"]').content,
      schemes: $('meta[name="color-scheme"]').content,
      order: [...document.body.children].filter((e) => e.tagName !== "SCRIPT").map((e) => e.tagName.toLowerCase() + "#" + e.id),
      inner: [...$("#offline").children].map((e) => e.tagName.toLowerCase()),
      spinner: attrs($("#spinner"), ["class", "role", "aria-label"]),
      box: attrs($("#offline"), ["class", "aria-live"]),
      button: attrs($("#retry"), ["type"]),
      texts: [$("h1").textContent, $("p").textContent, $("#retry").textContent, $("#status").textContent],
      svg: attrs($("svg"), ["viewBox", "fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "aria-hidden"]),
      paths: [...document.querySelectorAll("svg path")].map((p) => p.getAttribute("d")),
      dot: attrs($("svg circle"), ["cx", "cy", "r", "fill", "stroke"]),
      sizes: {
        body: [cs("body").fontSize, cs("body").lineHeight, cs("body").padding, cs("body").display, cs("body").userSelect, cs("body").cursor, cs("body").boxSizing],
        spinner: [cs("#spinner").width, cs("#spinner").height, cs("#spinner").borderTopWidth, cs("#spinner").animationDuration, cs("#spinner").animationTimingFunction, cs("#spinner").animationIterationCount, cs("#spinner").transitionDuration],
        box: [cs("#offline").maxWidth, cs("#offline").textAlign, cs("#offline").display],
        glyph: [cs("svg").width, cs("svg").height, cs("svg").marginBottom],
        h1: [cs("h1").fontSize, cs("h1").fontWeight, cs("h1").letterSpacing, cs("h1").margin],
        p: [cs("p").margin],
        button: [cs("#retry").minWidth, cs("#retry").minHeight, cs("#retry").paddingLeft, cs("#retry").paddingRight, cs("#retry").borderRadius, cs("#retry").borderTopStyle, cs("#retry").fontWeight, cs("#retry").cursor],
        status: [cs("#status").fontSize, cs("#status").marginTop, cs("#status").minHeight],
      },
      family: cs("body").fontFamily,
    };
  });
  assert.deepEqual(seen.lang, "en");
  assert.equal(seen.charset, "UTF-8");
  assert.equal(seen.viewport, "width=device-width, initial-scale=1");
  assert.equal(seen.schemes, "light dark");
  assert.deepEqual(seen.order, ["div#spinner", "main#offline"]);
  assert.deepEqual(seen.inner, ["svg", "h1", "p", "button", "div"]);
  assert.deepEqual(seen.spinner, { class: "spinner", role: "progressbar", "aria-label": "Loading Quillmarch" });
  assert.deepEqual(seen.box, { class: "offline", "aria-live": "polite" });
  assert.deepEqual(seen.button, { type: "button" });
  assert.deepEqual(seen.texts, [
    "You\u2019re offline",
    "Quillmarch can\u2019t reach quillmarch.com. Check your Wi\u2011Fi or network connection, then try again.",
    "Try Again",
    "",
  ]);
  assert.deepEqual(seen.svg, { viewBox: "0 0 56 56", fill: "none", stroke: "currentColor", "stroke-width": "3.2", "stroke-linecap": "round", "stroke-linejoin": "round", "aria-hidden": "true" });
  assert.deepEqual(seen.paths, [
    "M7 22.5a30 30 0 0 1 28.6-7.8", "M45.5 20a30 30 0 0 1 3.5 2.5", "M14 29.5a20 20 0 0 1 15-5.8",
    "M38.6 26.4A20 20 0 0 1 42 29.5", "M21 36.5a10 10 0 0 1 14 0", "M10 10l36 36",
  ]);
  assert.deepEqual(seen.dot, { cx: "28", cy: "44", r: "1.6", fill: "currentColor", stroke: "none" });
  assert.deepEqual(seen.sizes, {
    body: ["13px", "18.85px", "16px", "grid", "none", "default", "border-box"],
    spinner: ["22px", "22px", "2px", "0.8s", "linear", "infinite", "0.2s"],
    box: ["340px", "center", "block"],
    glyph: ["56px", "56px", "14px"],
    h1: ["17px", "600", "-0.17px", "0px 0px 6px"],
    p: ["0px 0px 18px"],
    button: ["108px", "28px", "14px", "14px", "7px", "none", "500", "default"],
    status: ["12px", "12px", "18px"],
  });
  assert.equal(seen.family, '-apple-system, BlinkMacSystemFont, "Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif');
});

test("style tokens in light and dark, and reduced motion", async (t) => {
  const cases = [
    {
      scheme: "light",
      tokens: ["#ffffff", "#0b0d12", "#6b6f7a", "#a3a7b1", "#0b0d12", "#ffffff", "rgba(11, 13, 18, 0.18)"],
      used: ["rgb(255, 255, 255)", "rgb(11, 13, 18)", "rgb(107, 111, 122)", "rgb(163, 167, 177)", "rgb(11, 13, 18)", "rgb(255, 255, 255)", "rgba(11, 13, 18, 0.18)"],
    },
    {
      scheme: "dark",
      tokens: ["#0b0d12", "#f2f3f5", "#9a9ea8", "#5d616b", "#f2f3f5", "#0b0d12", "rgba(242, 243, 245, 0.22)"],
      used: ["rgb(11, 13, 18)", "rgb(242, 243, 245)", "rgb(154, 158, 168)", "rgb(93, 97, 107)", "rgb(242, 243, 245)", "rgb(11, 13, 18)", "rgba(242, 243, 245, 0.22)"],
    },
  ];
  const page = await env.open({ probes: { "quillmarch.com": "hang" }, url: launchUrl({ offline: "1" }) });
  for (const c of cases) {
    await t.test(c.scheme, async () => {
      await page.emulateMedia({ colorScheme: c.scheme });
      const seen = await page.evaluate(() => {
        const root = getComputedStyle(document.documentElement);
        const cs = (s) => getComputedStyle(document.querySelector(s));
        return {
          tokens: ["--bg", "--fg", "--muted", "--icon", "--accent", "--accent-fg", "--ring"].map((n) => root.getPropertyValue(n).trim()),
          used: [cs("body").backgroundColor, cs("body").color, cs("p").color, cs("svg").color, cs("#retry").backgroundColor, cs("#retry").color, cs("#spinner").borderRightColor],
          spinnerTop: cs("#spinner").borderTopColor,
          status: cs("#status").color,
        };
      });
      assert.deepEqual(seen.tokens, c.tokens);
      assert.deepEqual(seen.used, c.used);
      assert.equal(seen.spinnerTop, c.used[2]);
      assert.equal(seen.status, c.used[2]);
    });
  }
  await t.test("reduced motion", async () => {
    await page.emulateMedia({ colorScheme: "light", reducedMotion: "reduce" });
    const seen = await page.evaluate(() => {
      const box = document.getElementById("offline");
      box.classList.add("shake");
      return [getComputedStyle(document.getElementById("spinner")).animationDuration, getComputedStyle(box).animationName];
    });
    assert.deepEqual(seen, ["2.4s", "none"]);
    await page.emulateMedia({ reducedMotion: "no-preference" });
    assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.getElementById("spinner")).animationDuration, getComputedStyle(document.getElementById("offline")).animationName, getComputedStyle(document.getElementById("offline")).animationDuration]), ["0.8s", "shake", "0.32s"]);
  });
});

test("the button: focus ring for keyboard focus, dimmed while disabled", async () => {
  const page = await env.open({ probes: { "quillmarch.com": "drop" }, url: launchUrl() });
  await idle(page);
  await page.mouse.click(5, 5); // focus leaves the button; navigation starts from the page's top
  await page.keyboard.press("Tab");
  const seen = await page.evaluate(() => {
    const b = document.getElementById("retry");
    const cs = getComputedStyle(b);
    const focus = [document.activeElement === b, cs.outlineStyle, cs.outlineWidth, cs.outlineOffset, cs.outlineColor];
    b.disabled = true;
    const opacity = getComputedStyle(b).opacity;
    b.disabled = false;
    return { focus, opacity };
  });
  assert.deepEqual(seen, { focus: [true, "solid", "3px", "1px", "rgba(11, 13, 18, 0.18)"], opacity: "0.55" });
});

test("target choice: a service URL from \"to\", else from the configuration, else the sign-in page", async (t) => {
  const cases = [
    { name: "start from the configuration", start: START, to: START },
    { name: "no start, no to", start: null, to: LOGIN },
    { name: "to wins over start", query: { to: "https://groups.quillmarch.com/g/acme/users?x=1#y" }, start: START, to: "https://groups.quillmarch.com/g/acme/users?x=1#y" },
    { name: "to over http is ignored", query: { to: "http://quillmarch.com/schedules" }, start: START, to: START },
    { name: "to on another domain is ignored", query: { to: "https://other.example/x" }, start: START, to: START },
    { name: "to on a look-alike domain is ignored", query: { to: "https://notquillmarch.com/x" }, start: null, to: LOGIN },
    { name: "to with a trailing-dot host is ignored", query: { to: "https://app.quillmarch.com./x" }, start: START, to: START },
    { name: "relative to is ignored", query: { to: "/schedules" }, start: START, to: START },
    { name: "malformed to is ignored", query: { to: "https://" }, start: START, to: START },
    { name: "empty to is ignored", query: { to: "" }, start: null, to: LOGIN },
    { name: "to is normalised", query: { to: "HTTPS://App.QuillMarch.COM:443/a/../People" }, start: null, to: "https://app.quillmarch.com/People" },
    { name: "start over http falls back", start: "http://quillmarch.com/schedules", to: LOGIN },
    { name: "start of another type falls back", start: 42, to: LOGIN },
    { name: "start on another domain falls back", start: "https://other.example/", to: LOGIN },
    { name: "no bridge at all", bridge: false, to: LOGIN },
    { name: "a configuration without start", config: "{}", to: LOGIN },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const config = c.config !== undefined ? c.config : { start: c.start };
      const page = await env.open({ bridge: c.bridge, config, url: launchUrl(c.query) });
      await page.waitForURL(c.to);
      const host = new URL(c.to).hostname;
      assert.deepEqual(env.site.probes.map((p) => p.host), [host], "one probe of the target's origin");
    });
  }
});

test("a successful probe replaces the launch page; the spinner waits 700 ms", async () => {
  const page = await env.open({ freshPage: true, env: { recordFetch: true }, probes: { "app.quillmarch.com": "hang" }, config: { start: START }, url: "https://quillmarch.com/dashboard" });
  const length = await page.evaluate(() => history.length);
  await page.goto(launchUrl());
  await env.clock.runFor(699);
  assert.equal((await view(page)).spinner, false);
  await env.clock.runFor(1);
  assert.deepEqual(await page.evaluate(() => window.__qmFetches.map(({ mode, cache }) => ({ mode, cache }))), [{ mode: "no-cors", cache: "no-store" }]);
  const v = await view(page);
  assert.deepEqual([v.spinner, v.spinnerShown, v.offline, v.title, v.disabled, v.status], [true, true, false, "Quillmarch", true, ""]);
  // The hung probe fails (the engine may send it again once when its connection breaks: that fails
  // too): offline mode.
  await h.untilNode(() => env.site.hanging.size === 1, "the hung probe");
  env.site.probeMode("app.quillmarch.com", "drop");
  await page.evaluate(() => window.dispatchEvent(new Event("online"))); // ignored: an attempt is in flight
  for (const res of env.site.hanging) res.destroy();
  await idle(page);
  assert.equal((await view(page)).offline, true);
  // The service answers (with an error status, which still counts).
  env.site.probeMode("app.quillmarch.com", "status:503");
  await page.click("#retry");
  await page.waitForURL(START);
  assert.equal(await page.evaluate(() => history.length), length + 1, "the launch page left the history");
  await page.goBack();
  assert.equal(page.url(), "https://quillmarch.com/dashboard");
});

test("opened with offline: the message at once, the first attempt still runs", async (t) => {
  await t.test("the service answers: the page leaves at once", async () => {
    const page = await env.open({ config: { start: START }, url: launchUrl({ to: "https://quillmarch.com/people", offline: "1" }) });
    await page.waitForURL("https://quillmarch.com/people");
  });
  await t.test("the network is down: offline mode with focus on Try Again", async () => {
    const page = await env.open({ probes: { "app.quillmarch.com": "drop" }, env: { recordFetch: true }, config: { start: START }, url: launchUrl({ to: START, offline: "" }) });
    await idle(page);
    const v = await view(page);
    assert.deepEqual([v.offline, v.title, v.focused, v.status, v.spinnerShown, v.shake], [true, "Quillmarch \u2014 Offline", "retry", "Quillmarch will reconnect automatically.", false, false]);
    assert.equal(await fetches(page), 1);
  });
  await t.test("while the first attempt hangs the message is already there", async () => {
    const page = await env.open({ probes: { "app.quillmarch.com": "hang" }, config: { start: START }, url: launchUrl({ offline: "yes" }) });
    const v = await view(page);
    assert.deepEqual([v.offline, v.title, v.disabled, v.status], [true, "Quillmarch \u2014 Offline", true, ""]);
    await env.clock.runFor(7999);
    assert.equal((await view(page)).disabled, true);
    await env.clock.runFor(1); // the probe is cut off at 8 s
    await idle(page);
    const after = await view(page);
    assert.deepEqual([after.focused, after.status], ["retry", "Quillmarch will reconnect automatically."]);
  });
});

test("a hung probe is cut off after 8 s and counts as unreachable", async () => {
  const page = await env.open({ probes: { "app.quillmarch.com": "hang" }, config: { start: START }, url: launchUrl() });
  await env.clock.runFor(7999);
  let v = await view(page);
  assert.deepEqual([v.offline, v.disabled, v.spinner], [false, true, true]);
  await env.clock.runFor(1);
  await idle(page);
  v = await view(page);
  assert.deepEqual([v.offline, v.title, v.focused, v.spinnerShown], [true, "Quillmarch \u2014 Offline", "retry", false]);
});

test("automatic retries back off 5, 10, 20, 40, then every 60 s", async () => {
  const page = await env.open({ probes: { "app.quillmarch.com": "drop" }, env: { recordFetch: true }, config: { start: START }, url: launchUrl() });
  await idle(page);
  assert.equal(await fetches(page), 1);
  let n = 1;
  for (const wait of [5000, 10000, 20000, 40000, 60000, 60000, 60000]) {
    await env.clock.runFor(wait - 1);
    assert.equal(await fetches(page), n, `no attempt before ${wait} ms`);
    await env.clock.runFor(1);
    await h.until(page, (k) => window.__qmFetches.length === k, n + 1, `attempt ${n + 1}`);
    await idle(page);
    n++;
  }
  const v = await view(page);
  assert.deepEqual([v.status, v.shake], ["Quillmarch will reconnect automatically.", false], "automatic attempts never shake");
});

test("Try Again, Enter and the network coming back", async (t) => {
  // Runs attempts until the next automatic one is `pending` ms away (delays 5, 10, 20 s...).
  async function failUntil(page, waits) {
    for (const w of waits) {
      const k = await fetches(page);
      await env.clock.runFor(w);
      await h.until(page, (x) => window.__qmFetches.length === x + 1, k, "an automatic attempt");
      await idle(page);
    }
  }
  async function nextAutomaticAfter(page, ms) {
    const k = await fetches(page);
    await env.clock.runFor(ms - 1);
    assert.equal(await fetches(page), k, `no automatic attempt before ${ms} ms`);
    await env.clock.runFor(1);
    await h.until(page, (x) => window.__qmFetches.length === x + 1, k, `an automatic attempt at ${ms} ms`);
    await idle(page);
  }
  const open = () => env.open({ probes: { "app.quillmarch.com": "drop" }, env: { recordFetch: true }, config: { start: START }, url: launchUrl() });

  await t.test("Try Again resets the wait to 5 s, says Connecting\u2026 and shakes", async () => {
    const page = await open();
    await idle(page);
    await failUntil(page, [5000, 10000]); // next automatic in 20 s
    await page.evaluate(() => {
      window.__qmShakes = 0;
      window.__qmConnecting = [];
      document.getElementById("offline").addEventListener("animationstart", (e) => e.animationName === "shake" && window.__qmShakes++);
      new MutationObserver(() => window.__qmConnecting.push(document.getElementById("status").textContent)).observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
    });
    await page.click("#retry");
    await idle(page);
    await page.click("#retry");
    await idle(page);
    const v = await view(page);
    assert.deepEqual([v.shake, v.focused, v.status], [true, "retry", "Quillmarch will reconnect automatically."]);
    assert.deepEqual(await page.evaluate(() => window.__qmConnecting), [
      "Connecting\u2026", "Quillmarch will reconnect automatically.", "Connecting\u2026", "Quillmarch will reconnect automatically.",
    ]);
    await h.until(page, () => window.__qmShakes === 2, undefined, "two shakes");
    await nextAutomaticAfter(page, 5000);
    await nextAutomaticAfter(page, 10000);
  });

  await t.test("Enter retries without resetting the wait", async () => {
    const page = await open();
    await idle(page);
    await failUntil(page, [5000, 10000]); // next automatic in 20 s, the one after in 40 s
    await page.evaluate(() => document.activeElement.blur()); // Enter anywhere in the document
    const k = await fetches(page);
    await page.keyboard.press("Enter");
    await h.until(page, (x) => window.__qmFetches.length === x + 1, k, "the manual attempt");
    await idle(page);
    assert.equal((await view(page)).shake, true);
    // the manual attempt replaced the pending one and was followed by the current wait
    await nextAutomaticAfter(page, 40000);
    await nextAutomaticAfter(page, 60000);
  });

  await t.test("Enter on the focused button makes one attempt", async () => {
    const page = await open();
    await idle(page);
    assert.equal((await view(page)).focused, "retry");
    const k = await fetches(page);
    await page.keyboard.press("Enter");
    await idle(page);
    assert.equal(await fetches(page), k + 1);
    await nextAutomaticAfter(page, 10000); // not reset to 5 s by a click
  });

  await t.test("an online event resets the wait to 5 s without Connecting\u2026 or shake", async () => {
    const page = await open();
    await idle(page);
    await failUntil(page, [5000, 10000]);
    await page.evaluate(() => {
      window.__qmConnecting = [];
      new MutationObserver(() => window.__qmConnecting.push(document.getElementById("status").textContent)).observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
      window.dispatchEvent(new Event("online"));
    });
    await idle(page);
    assert.equal((await view(page)).shake, false);
    assert.deepEqual(await page.evaluate(() => window.__qmConnecting), ["Quillmarch will reconnect automatically."]);
    await nextAutomaticAfter(page, 5000);
  });

  await t.test("the network coming back takes the page to its target", async () => {
    const page = await open();
    await idle(page);
    await env.context.setOffline(true);
    env.site.probeMode("app.quillmarch.com", "ok");
    await env.context.setOffline(false); // the window's "online" event
    await page.waitForURL(START);
  });

  await t.test("triggers during an attempt are ignored", async () => {
    const page = await env.open({ env: { recordFetch: true }, probes: { "app.quillmarch.com": "drop" }, config: { start: START }, url: launchUrl() });
    await idle(page);
    env.site.probeMode("app.quillmarch.com", "hang");
    await page.click("#retry");
    await h.untilNode(() => env.site.hanging.size === 1, "the hung probe");
    await page.keyboard.press("Enter");
    await page.evaluate(() => {
      document.getElementById("retry").click();
      window.dispatchEvent(new Event("online"));
    });
    assert.equal(await fetches(page), 2);
    await env.clock.runFor(8000);
    await idle(page);
    assert.equal(await fetches(page), 2);
    env.site.probeMode("app.quillmarch.com", "drop");
    await nextAutomaticAfter(page, 5000); // the manual attempt's reset held
  });
});
