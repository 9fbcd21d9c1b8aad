// The page-side IPC entry point (bridge/ipc.js) over the postMessage transport of
// bridge/ipc-postmessage.js, in Chromium with a stand-in for window.chrome.webview.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { chromium } = require("playwright-core");

const ROOT = path.resolve(__dirname, "../..");
const bootstrap = fs
  .readFileSync(path.join(ROOT, "bridge/ipc-postmessage.js"), "utf8")
  .replace("/*__QM_IPC__*/", fs.readFileSync(path.join(ROOT, "bridge/ipc.js"), "utf8"));

// window.chrome.webview as WebView2 offers it to documents: postMessage records the texts the page
// sends, and the test plays the host by dispatching "message" events with reply texts.
function fakeWebView() {
  const listeners = [];
  window.__posted = [];
  window.__reply = (data) => listeners.forEach((l) => l({ data }));
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(text) {
      if (window.__postThrows) throw new Error("the host is gone");
      window.__posted.push(text);
    },
    addEventListener(type, listener) {
      if (type === "message") listeners.push(listener);
    },
  };
}

let server;
let browser;
let origin;

test.before(async () => {
  server = http.createServer((req, res) => {
    res.setHeader("content-type", "text/html");
    res.end(req.url === "/frame" ? "<p>frame</p>" : '<iframe src="/frame"></iframe>');
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: process.env.QM_CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
  });
});

test.after(async () => {
  await browser?.close();
  server?.close();
});

async function open() {
  const page = await browser.newPage();
  await page.addInitScript(fakeWebView);
  await page.addInitScript(bootstrap);
  await page.goto(origin + "/");
  await page.frames()[1].waitForLoadState();
  return page;
}

test("requests carry an id, the command and the arguments; each reply settles its own call", async () => {
  const page = await open();
  const seen = await page.evaluate(async () => {
    const outcomes = [];
    const a = window.__qmIpc.invoke("desktop_notify", { title: "t" }).then((v) => outcomes.push(["a", v]), (e) => outcomes.push(["a!", e]));
    const b = window.__qmIpc.invoke("desktop_print").then((v) => outcomes.push(["b", v]), (e) => outcomes.push(["b!", e]));
    const posted = window.__posted.slice();
    // Out of order, with noise the entry point must ignore.
    window.__reply(JSON.stringify({ id: 2, ok: false, error: "This page may not call desktop_print" }));
    window.__reply({ id: 1, ok: true });
    window.__reply("not json");
    window.__reply(JSON.stringify({ id: 99, ok: true }));
    window.__reply(JSON.stringify({ id: 1, ok: true }));
    await Promise.all([a, b]);
    window.__reply(JSON.stringify({ id: 1, ok: false, error: "late" }));
    await new Promise((r) => setTimeout(r, 10));
    return { posted, outcomes };
  });
  assert.deepEqual(seen.posted, [
    '{"id":1,"cmd":"desktop_notify","args":{"title":"t"}}',
    '{"id":2,"cmd":"desktop_print","args":{}}',
  ]);
  assert.deepEqual(seen.outcomes, [["b!", "This page may not call desktop_print"], ["a", null]]);
  await page.close();
});

test("a call that cannot be sent rejects with one string and leaves nothing pending", async () => {
  const page = await open();
  const seen = await page.evaluate(async () => {
    const cyclic = {};
    cyclic.self = cyclic;
    const results = [];
    await window.__qmIpc.invoke("desktop_notify", cyclic).catch((e) => results.push(typeof e));
    window.__postThrows = true;
    await window.__qmIpc.invoke("desktop_print").catch((e) => results.push(e));
    return { results, posted: window.__posted.length };
  });
  assert.deepEqual(seen, { results: ["string", "the host is gone"], posted: 0 });
  await page.close();
});

test("only the top frame gets the entry point, and page scripts cannot replace it or what it uses", async () => {
  const page = await open();
  assert.equal(await page.frames()[1].evaluate(() => typeof window.__qmIpc), "undefined");
  const seen = await page.evaluate(async () => {
    const before = window.__qmIpc;
    try { window.__qmIpc = { invoke: () => "mine" }; } catch (e) { /* strict pages throw */ }
    const stringify = JSON.stringify;
    JSON.stringify = function (value) {
      if (value && value.cmd) throw new Error("tampered");
      return stringify.apply(this, arguments);
    };
    const PagePromise = window.Promise;
    window.Promise = function () { throw new Error("tampered"); };
    const call = window.__qmIpc.invoke("desktop_remember", { url: "https://quillmarch.com/dashboard" });
    window.Promise = PagePromise;
    window.__reply(JSON.stringify({ id: 1, ok: true }));
    return { same: window.__qmIpc === before, value: await call, posted: window.__posted };
  });
  assert.deepEqual(seen, {
    same: true,
    value: null,
    posted: ['{"id":1,"cmd":"desktop_remember","args":{"url":"https://quillmarch.com/dashboard"}}'],
  });
  await page.close();
});
