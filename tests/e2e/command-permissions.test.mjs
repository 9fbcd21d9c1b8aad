// Who may call the host commands in the real engine: https pages of the service's apex domain and of its
// subdomains may; an http page of the service, a page of another site and any sub-frame may not, and for
// them the host runs nothing. Command names are exact.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, invoke } from './command-helpers.mjs';

// A page that calls desktop_notify while it is parsed, before the shell sends it out of the window, and
// again in its pagehide handler, when the window is already on its way back to the service. It reports what it
// saw with beacons to its own origin (they outlive the page).
const PROBE_PATH = '/e2e/ipc-probe';
const PROBE_PAGE = `<!doctype html><meta charset="utf-8"><title>IPC probe</title><script>
  var report = function (what) { navigator.sendBeacon('/e2e/ipc-result', JSON.stringify(what)); };
  var ipc = window.__qmIpc;
  report({ stage: 'start', href: location.href, hasIpc: typeof ipc });
  function call(stage) {
    report({ stage: stage, called: true });
    ipc.invoke('desktop_notify', { title: 'From the ' + stage + ' of ' + location.href }).then(
      function (value) { report({ stage: stage, value: value }); },
      function (error) { report({ stage: stage, error: error, type: typeof error }); });
  }
  if (ipc) {
    call('parse');
    addEventListener('pagehide', function () { call('pagehide'); });
  }
</script>`;

test('only https pages of the service reach the host commands; other pages, frames and names are refused', async (t) => {
    const { s, page } = await openApp(t, { start: 'https://quillmarch.com/dashboard' });
    s.fixture.route(PROBE_PATH, (req, res) => {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
        res.end(PROBE_PAGE);
    });
    const granted = [];
    const notifyFrom = async (p, title) => {
        assert.deepEqual(await invoke(p, 'desktop_notify', { title }), { value: null }, `${p.describe()} may call`);
        await s.waitForNotification((n) => n.summary === title);
        granted.push(title);
    };

    // The apex domain and a subdomain two levels deep.
    await notifyFrom(page, 'From the apex domain');
    let mark = s.fixture.mark();
    await page.fire(() => { location.href = 'https://a.b.quillmarch.com/dashboard'; });
    const deep = await s.fixture.waitForPage((p) => p.label === 'main' && p.url.host === 'a.b.quillmarch.com', { after: mark });
    await notifyFrom(deep, 'From a.b.quillmarch.com');

    // Exact, case-sensitive command names.
    for (const name of ['Desktop_notify', 'DESKTOP_NOTIFY', 'desktop_Notify', 'desktop_notify ']) {
        const r = await invoke(deep, name, { title: `Called as ${name}` });
        assert.equal(r.type, 'string', `${name} is refused`);
        assert.ok(r.error.includes(name), `the refusal names ${name}: ${r.error}`);
    }

    // An http page of the apex domain and a page of another site: the call is refused, also from the
    // pagehide handler that runs while the window goes back to the service.
    let current = deep;
    for (const href of [`http://quillmarch.com${PROBE_PATH}`, `https://www.example.org${PROBE_PATH}`]) {
        mark = s.fixture.mark();
        await current.fire((h) => { location.href = h; }, href);
        const origin = new URL(href).origin;
        const reported = (pred) => s.fixture.waitForRequest((r) => r.href === `${origin}/e2e/ipc-result` &&
            pred(JSON.parse(r.body)), { after: mark }).then((r) => JSON.parse(r.body));
        assert.deepEqual(await reported((m) => m.stage === 'start'), { stage: 'start', href, hasIpc: 'object' });
        const answer = await reported((m) => m.stage === 'parse' && !m.called);
        assert.equal(answer.type, 'string', `${href} gets a rejected promise`);
        assert.match(answer.error, /desktop_notify/);
        // The shell sends the other site out of the window; the main window comes back to the service.
        current = await s.fixture.waitForPage((p) => p.label === 'main' && p.url.host === 'a.b.quillmarch.com');
        await reported((m) => m.stage === 'pagehide' && m.called);
    }

    // A cross-origin frame inside an app page has no entry point and cannot reach its parent's.
    mark = s.fixture.mark();
    const framed = `https://app.quillmarch.com/dashboard?iframe=${encodeURIComponent('https://www.example.org/e2e/frame')}`;
    await current.fire((h) => { location.href = h; }, framed);
    const top = await s.fixture.waitForPage((p) => p.label === 'main' && p.url.pathname === '/dashboard', { after: mark });
    const foreign = await s.fixture.waitForPage((p) => !p.isTop && p.url.host === 'www.example.org', { after: mark });
    assert.equal(foreign.info.hasIpc, 'undefined');
    assert.match((await foreign.settle(() => parent.__qmIpc.invoke('desktop_notify', { title: 'From the foreign frame' }))).error,
        /SecurityError|Blocked|cross-origin|Permission/i);
    assert.equal(await foreign.eval(() => typeof window.webkit), 'undefined', 'no script message handlers in a sub-frame');
    assert.equal(await top.eval(() => typeof window.webkit), 'undefined', 'the shell registers no script message handlers');

    // The top frame still may; nothing refused above was shown.
    await notifyFrom(top, 'From the top frame');
    assert.deepEqual(s.notifications().map((n) => n.summary), granted);
});

test('a same-origin frame gets no entry point and no message channel of its own', async (t) => {
    // Such a frame can run code in its parent's realm anyway (parent.eval), so it has exactly the trust of the
    // page it is part of; what it must not have is a channel of its own.
    const framed = `https://app.quillmarch.com/dashboard?iframe=${encodeURIComponent('https://app.quillmarch.com/e2e/frame')}`;
    const { s } = await openApp(t, { start: framed });
    const frame = await s.fixture.waitForPage((p) => !p.isTop && p.url.pathname === '/e2e/frame');
    assert.equal(frame.info.hasIpc, 'undefined', 'a same-origin frame gets no entry point of its own');
    assert.equal(await frame.eval(() => typeof window.webkit), 'undefined');
});
