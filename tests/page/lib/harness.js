// Page-test harness: a local HTTPS fixture service that stands in for the service's hosts, the
// sign-in hosts and other sites (every host name is mapped to loopback inside Chromium), headless
// Chromium driven by playwright-core, and pages that run the bridge after a recording mock of the
// shell's IPC entry point.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const https = require("node:https");
const { execFileSync } = require("node:child_process");
const { chromium } = require("playwright-core");

const ROOT = path.resolve(__dirname, "../../..");
const BRIDGE_PATH = path.join(ROOT, "bridge/bridge.js");
const LAUNCH_PATH = path.join(ROOT, "dist/index.html");
const PROBE_PATH = path.join(ROOT, "bridge/probe.js");
const PLACEHOLDER = "/*__QM_CONFIG__*/ {}";
const PROBE_MARK = "/*__QM_PROBE__*/";
const LAUNCH_URL = "https://qm-app.test/index.html";
const CHROMIUM = process.env.QM_CHROMIUM || "/usr/bin/chromium";
// A fixed fake time for every clock-driven test.
const T0 = Date.UTC(2025, 0, 6, 9, 0, 0);

// The configuration the Windows host writes for its main window (start null, zoom 1): the URL
// policy's values included. A unit test holds the host's own configuration to this file.
const MAIN_CONFIG = Object.freeze(JSON.parse(fs.readFileSync(path.join(ROOT, "tests/data/main-window-config.json"), "utf8")));

// Compact JSON with members in byte order and whole numbers written with ".0", as the host writes it.
function configText(cfg) {
  const value = (v) => {
    if (typeof v === "number" && Number.isFinite(v)) return Number.isInteger(v) ? v.toFixed(1) : String(v);
    if (v && typeof v === "object" && !Array.isArray(v)) {
      const keys = Object.keys(v).sort();
      return "{" + keys.map((k) => JSON.stringify(k) + ":" + value(v[k])).join(",") + "}";
    }
    return JSON.stringify(v);
  };
  return value(cfg);
}

// The page assets as the build makes them (CMakeLists.txt): the probe function, bridge/probe.js
// without its leading comment lines, in place of the probe mark.
function probeFunction() {
  return fs.readFileSync(PROBE_PATH, "utf8").replace(/^(\/\/[^\n]*\n)+/, "").trim();
}
function pageAsset(file) {
  return fs.readFileSync(file, "utf8").split(PROBE_MARK).join(probeFunction());
}
function launchPage() {
  return pageAsset(LAUNCH_PATH);
}

function bridgeSource(config, source = pageAsset(BRIDGE_PATH)) {
  if (config === undefined) return source;
  const text = typeof config === "string" ? config : configText(config);
  return source.split(PLACEHOLDER).join(text);
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// ---- Certificate ----
function makeCertificate() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qm-page-"));
  const key = path.join(dir, "key.pem");
  const cert = path.join(dir, "cert.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=quillmarch.com",
    "-addext", "subjectAltName=DNS:quillmarch.com,DNS:*.quillmarch.com,DNS:accounts.google.com,DNS:other.example,DNS:qm-app.test",
  ], { stdio: "ignore" });
  const out = { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
  fs.rmSync(dir, { recursive: true, force: true });
  return out;
}

// ---- Fixture service ----
function fixturePage({ title = "Fixture", head = "", body = "" } = {}) {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title>${head}</head><body>${body}</body></html>`;
}

class Site {
  constructor() {
    this.pages = new Map(); // "host/path" -> { status, body, type }
    this.probeModes = new Map(); // host -> "ok" | "status:N" | "hang" | "drop"
    this.probes = []; // { host, stamp, headers }
    this.hanging = new Set();
    this.launchSource = null; // replaces the launch page when set
    this.server = null;
    this.port = 0;
  }

  async start() {
    const tls = makeCertificate();
    this.server = https.createServer(tls, (req, res) => this.handle(req, res));
    this.server.keepAliveTimeout = 1000;
    await new Promise((r) => this.server.listen(0, "127.0.0.1", r));
    this.port = this.server.address().port;
    return this;
  }

  async stop() {
    for (const res of this.hanging) res.destroy();
    this.server.closeAllConnections();
    await new Promise((r) => this.server.close(r));
  }

  reset() {
    this.pages.clear();
    this.probeModes.clear();
    this.probes = [];
    this.launchSource = null;
    for (const res of this.hanging) res.destroy();
    this.hanging.clear();
  }

  // page("https://app.quillmarch.com/dashboard", { body: "..." }) or a full HTML text.
  page(url, content, headers = {}) {
    const u = new URL(url);
    const html = typeof content === "string" ? content : fixturePage(content);
    this.pages.set(u.host + u.pathname, { status: 200, body: html, headers });
  }

  probeMode(host, mode) {
    this.probeModes.set(host, mode);
  }

  probesFor(host) {
    return this.probes.filter((p) => p.host === host);
  }

  handle(req, res) {
    const host = String(req.headers.host || "").replace(/:\d+$/, "");
    const u = new URL(req.url, "https://" + host);
    if (u.pathname === "/favicon.ico" && u.searchParams.has("qm-desktop-check")) {
      this.probes.push({ host, stamp: u.searchParams.get("qm-desktop-check"), query: u.search, headers: req.headers });
      const mode = this.probeModes.get(host) || "ok";
      if (mode === "hang") {
        this.hanging.add(res);
        res.on("close", () => this.hanging.delete(res));
        return;
      }
      if (mode === "drop") {
        req.socket.destroy();
        return;
      }
      const status = mode.startsWith("status:") ? Number(mode.slice(7)) : 204;
      res.writeHead(status, { "content-type": "image/x-icon", "cache-control": "no-store" });
      res.end();
      return;
    }
    if (host === "qm-app.test" && u.pathname === "/index.html") {
      const html = this.launchSource == null ? launchPage() : this.launchSource;
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(html);
      return;
    }
    const page = this.pages.get(host + u.pathname);
    if (page) {
      res.writeHead(page.status, { "content-type": "text/html; charset=utf-8", ...page.headers });
      res.end(page.body);
      return;
    }
    if (u.pathname === "/favicon.ico") {
      res.writeHead(204);
      res.end();
      return;
    }
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end(fixturePage({ title: "Fixture " + host, body: `<h1 id="where">${host}${u.pathname}</h1>` }));
  }
}

// ---- Browser ----
async function launchBrowser(site) {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
      `--host-resolver-rules=MAP * 127.0.0.1:${site.port}`,
    ],
  });
}

// Runs before the bridge in the top frame: takes away engine features a test asks to remove,
// installs the recording IPC mock, and records what the bridge saw at document start.
function environment(o) {
  if (window !== window.top) return;
  window.__qmDocStart = { hadRoot: document.documentElement !== null, now: Date.now() };
  window.__qmErrors = [];
  window.addEventListener("error", (e) => window.__qmErrors.push(String(e.message)));
  window.addEventListener("unhandledrejection", (e) => window.__qmErrors.push("unhandled: " + String(e.reason)));
  if (o.noSessionStorage)
    Object.defineProperty(window, "sessionStorage", {
      configurable: true,
      get() {
        throw new DOMException("storage is blocked", "SecurityError");
      },
    });
  if (o.noResizeObserver) delete window.ResizeObserver;
  if (o.noConstructableSheets) delete window.CSSStyleSheet;
  if (o.noAbortController) delete window.AbortController;
  if (o.recordRaf) {
    const raf = window.requestAnimationFrame;
    window.__qmRafCount = 0;
    window.requestAnimationFrame = function (cb) {
      window.__qmRafCount++;
      return raf.call(this, cb);
    };
  }
  if (o.recordOpen) {
    window.__qmOpened = [];
    window.open = function (url, target) {
      window.__qmOpened.push([String(url), String(target)]);
      return null;
    };
  }
  if (o.recordNav) {
    // Navigations (link activations, assign, replace) and link clicks, recorded as they start; a
    // cancelable navigation is cancelled so the document stays to be asked.
    window.__qmNavs = [];
    window.__qmClicks = [];
    window.navigation.addEventListener("navigate", (e) => {
      window.__qmNavs.push({ url: e.destination.url, type: e.navigationType });
      if (e.cancelable && o.recordNav === "cancel") e.preventDefault();
    });
    window.addEventListener("click", (e) => {
      const a = e.target && e.target.closest && e.target.closest("a");
      window.__qmClicks.push(a ? a.getAttribute("href") : null);
    });
  }
  if (o.recordFetch) {
    const f = window.fetch;
    window.__qmFetches = [];
    window.fetch = function (url, init) {
      window.__qmFetches.push({ url: String(url), mode: init && init.mode, cache: init && init.cache, at: Date.now() });
      return f.apply(this, arguments);
    };
  }
  if (o.noIpc) return;
  const calls = [];
  window.__qmCalls = calls;
  window.__qmIpc = {
    invoke(cmd, args) {
      calls.push({ cmd, args: args === undefined ? "(none)" : JSON.parse(JSON.stringify(args)) });
      const fail = o.fail;
      if (fail === true || (Array.isArray(fail) && fail.includes(cmd))) return Promise.reject("the host refused " + cmd);
      return Promise.resolve(null);
    },
  };
}

function prepareBridge(opts) {
  let config = opts.config;
  if (config && typeof config === "object") config = { ...MAIN_CONFIG, ...config };
  else if (config === undefined) config = MAIN_CONFIG;
  else if (config === null) config = undefined; // the untouched file, placeholder in place
  return bridgeSource(config, opts.source);
}

async function calls(page, cmd) {
  const all = await page.evaluate(() => (window.__qmCalls ? window.__qmCalls.slice() : null));
  return cmd ? all.filter((c) => c.cmd === cmd) : all;
}

// Polls a page predicate from Node (page timers may be fake) until it holds.
async function until(page, fn, arg, what = "condition", timeout = 5000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await page.evaluate(fn, arg);
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(15);
  }
}

async function untilNode(fn, what = "condition", timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(15);
  }
}

// One test file's fixture service, browser, context and page. Each test calls env.open(), which
// reuses the page (a new renderer costs far more than a navigation): it drops the previous test's
// init scripts and fixture settings, then installs the IPC mock, the environment options and the
// bridge for the next documents. The context runs on a paused fake clock: tests move time with
// env.clock.runFor(), so page timers (and animation frames) fire only when a test says so.
// Options of open():
//   config: bridge configuration merged over MAIN_CONFIG; a string is used as the JSON text as is;
//           null injects the untouched file (placeholder in place)
//   bridge: false leaves the bridge out; injections: how often to inject it; source: another bridge text
//   env: options of environment(); probes: { host: mode }; pages: { url: page content }
//   launch: a replacement text for the launch page; offline: start with the network down
//   freshPage: use a new tab (fresh history and sessionStorage); url: where to go
function suite(t) {
  const env = { site: null, browser: null, context: null, page: null, clock: null, scripts: [] };
  t.before(async () => {
    env.site = await new Site().start();
    env.browser = await launchBrowser(env.site);
    env.context = await env.browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1200, height: 800 } });
    env.clock = env.context.clock;
    await env.clock.install({ time: T0 });
    await env.clock.pauseAt(T0 + 1000);
    env.page = await env.context.newPage();
  });
  t.after(async () => {
    if (env.browser) await env.browser.close();
    if (env.site) await env.site.stop();
  });
  env.open = async (opts = {}) => {
    for (const d of env.scripts) await d.dispose();
    env.scripts = [];
    env.site.reset();
    for (const [host, mode] of Object.entries(opts.probes || {})) env.site.probeMode(host, mode);
    for (const [url, content] of Object.entries(opts.pages || {})) env.site.page(url, content);
    if (opts.launch != null) env.site.launchSource = opts.launch;
    await env.context.setOffline(!!opts.offline);
    if (opts.freshPage) {
      await env.page.close();
      env.page = await env.context.newPage();
    }
    const page = env.page;
    await page.emulateMedia({ colorScheme: "light", reducedMotion: "no-preference" });
    env.scripts.push(await page.addInitScript(environment, opts.env || {}));
    if (opts.bridge !== false) {
      const source = prepareBridge(opts);
      for (let i = 0; i < (opts.injections || 1); i++) env.scripts.push(await page.addInitScript({ content: source }));
    }
    if (opts.url) await page.goto(opts.url);
    return page;
  };
  return env;
}

async function now(page) {
  return page.evaluate(() => Date.now());
}

module.exports = {
  ROOT,
  BRIDGE_PATH,
  LAUNCH_PATH,
  LAUNCH_URL,
  PLACEHOLDER,
  MAIN_CONFIG,
  T0,
  configText,
  probeFunction,
  launchPage,
  bridgeSource,
  fixturePage,
  Site,
  launchBrowser,
  now,
  calls,
  until,
  untilNode,
  sleep,
  suite,
};
