// The shell's life as a user sees it: where the main window starts, what a link given at start does,
// the remembered window geometry, a web process that dies under a page, and how the process ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSession, activateElement, descendants, sleep, waitFor, REPO_ROOT } from './harness/index.mjs';

const mainPage = (path, host) => (p) => p.label === 'main' && p.url.pathname === path && (!host || p.url.host === host);

test('a remembered app location and zoom are where the main window starts; a foreign or plain-http one is not', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({ stateFile: { lastUrl: 'https://app.quillmarch.com/dashboard', zoom: 1.25 } });
    const page = await s.fixture.waitForPage(mainPage('/dashboard', 'app.quillmarch.com'));
    assert.equal(page.info.config.start, 'https://app.quillmarch.com/dashboard');
    assert.equal(page.info.config.zoom, 1.25);
    // The zoom is applied to the page itself: CSS pixels are 1.25 window pixels wide.
    const ratio = await page.eval('document.documentElement.clientWidth > 0 ? window.outerWidth / document.documentElement.clientWidth : 0');
    assert.ok(Math.abs(ratio - 1.25) < 0.03, `zoom ratio ${ratio}`);
    await app.kill();

    for (const lastUrl of ['https://www.example.org/dashboard', 'http://quillmarch.com/dashboard']) {
        const mark = s.fixture.mark();
        const other = await s.launchShell({ stateFile: { lastUrl, zoom: null } });
        const signIn = await s.fixture.waitForPage(mainPage('/login', 'quillmarch.com'), { after: mark });
        assert.equal(signIn.info.config.start, 'https://quillmarch.com/login', lastUrl);
        assert.equal(signIn.info.config.zoom, 1);
        assert.ok(!s.fixture.requests.some((r) => r.seq > mark && r.path === '/dashboard'), `${lastUrl} was not loaded`);
        await other.kill();
    }
});

test('a quillmarch: link given at start opens its app location; a link to another site is ignored', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({ args: ['quillmarch://schedules'], stateFile: { lastUrl: 'https://quillmarch.com/history', zoom: 1 } });
    const page = await s.fixture.waitForPage(mainPage('/schedules', 'quillmarch.com'));
    assert.equal(page.info.href, 'https://quillmarch.com/schedules');
    assert.equal(page.info.config.start, 'https://quillmarch.com/schedules');
    await app.kill();

    const mark = s.fixture.mark();
    // The first run remembered /schedules; start this one from a known location again.
    const ignored = await s.launchShell({ args: ['quillmarch://www.example.org/x'],
        stateFile: { lastUrl: 'https://quillmarch.com/history', zoom: 1 } });
    const remembered = await s.fixture.waitForPage(mainPage('/history', 'quillmarch.com'), { after: mark });
    assert.equal(remembered.info.config.start, 'https://quillmarch.com/history');
    await ignored.kill();
});

test('the main window comes back where the user left it; page windows always open at their default size', async (t) => {
    const s = await startSession({ t });
    let app = await s.launchShell({ stateFile: { lastUrl: 'https://quillmarch.com/dashboard', zoom: 1 } });
    let win = await app.waitForWindow('quillmarch.com/dashboard');
    await win.move(120, 90);
    await win.resize(1200, 760);
    const placed = (await win.geometry()).inner;

    // A page window opened from the app, moved and resized.
    const page = await s.fixture.waitForPage(mainPage('/dashboard'));
    await activateElement(win, page, '#plain-blank');
    const pageWin = await app.waitForWindow('quillmarch.com/schedules');
    assert.deepEqual(pick((await pageWin.geometry()).inner), [1100, 820]);
    await pageWin.resize(900, 700);

    await win.close();
    await pageWin.close();
    assert.deepEqual(pick2((await app.exit)), [0, null]);
    const stored = s.readGeometry();
    assert.deepEqual(Object.keys(stored).sort(), ['main'], 'only the main and mini windows are kept');
    assert.deepEqual([stored.main.width, stored.main.height, stored.main.maximized, stored.main.fullscreen],
        [1200, 760, false, false]);
    for (const member of ['x', 'y', 'prev_x', 'prev_y', 'visible', 'decorated']) assert.ok(member in stored.main, member);

    app = await s.launchShell();
    win = await app.waitForWindow('quillmarch.com/dashboard');
    const back = (await win.geometry()).inner;
    assert.deepEqual([back.x, back.y, back.width, back.height], [placed.x, placed.y, 1200, 760]);
    const again = await s.fixture.waitForPage(mainPage('/dashboard'), { after: page });
    await activateElement(win, again, '#plain-blank');
    const reopened = await app.waitForWindow('quillmarch.com/schedules');
    assert.deepEqual(pick((await reopened.geometry()).inner), [1100, 820]);

    // Maximized at exit: maximized at the next start, with the restored size kept for un-maximizing.
    await win.maximize();
    await waitFor(async () => (await win.states()).maximized);
    await reopened.close();
    await win.close();
    await app.exit;
    assert.equal(s.readGeometry().main.maximized, true);
    assert.equal(s.readGeometry().main.width, 1200);
    app = await s.launchShell();
    win = await app.waitForWindow('quillmarch.com/dashboard');
    await waitFor(async () => (await win.states()).maximized, { timeout: 10000 });
    await app.kill();
});

test('a saved position that no screen shows is centred instead; full screen is never restored', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({
        stateFile: { lastUrl: 'https://quillmarch.com/dashboard', zoom: 1 },
        geometryFile: { main: { width: 1000, height: 700, x: 5000, y: 4000, prev_x: 5000, prev_y: 4000, maximized: false,
            visible: true, decorated: true, fullscreen: true } },
    });
    const win = await app.waitForWindow('quillmarch.com/dashboard');
    const { inner } = await win.geometry();
    assert.deepEqual(pick(inner), [1000, 700]);
    assert.ok(Math.abs(inner.x + inner.width / 2 - 960) <= 30 && Math.abs(inner.y + inner.height / 2 - 540) <= 40,
        `centred, not at ${inner.x},${inner.y}`);
    assert.equal((await win.states()).fullscreen, false);
    await app.kill();
});

test('the mini window keeps the app running after the main window closes; the last window ends it with 0', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({ stateFile: { lastUrl: 'https://quillmarch.com/dashboard', zoom: 1 } });
    const win = await app.waitForWindow('quillmarch.com/dashboard');
    const page = await s.fixture.waitForPage(mainPage('/dashboard'));
    await activateElement(win, page, '#mini-blank');
    const mini = await app.waitForWindow((title) => title === 'quillmarch.com/orva-mini');
    await win.close();
    await win.waitForClosed();
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(app.running, 'the app runs on with the mini window');
    await mini.close();
    const exit = await app.exit;
    assert.deepEqual([exit.code, exit.signal], [0, null]);
    assert.ok('orva' in s.readGeometry(), 'the mini window geometry is saved');
});

test('a main window that cannot be built ends start-up with status 101 and no window', async (t) => {
    const s = await startSession({ t });
    // A copy of the shell without its page IPC extension: it cannot build a window that reaches the host.
    const dir = mkdtempSync(join(tmpdir(), 'qm-broken-'));
    const binary = join(dir, 'quillmarch');
    copyFileSync(join(REPO_ROOT, 'build', 'quillmarch'), binary);
    const { chmodSync } = await import('node:fs');
    chmodSync(binary, 0o755);
    const app = await s.launchShell({ binary });
    const exit = await app.exit;
    assert.equal(exit.code, 101, exit.stderr);
    assert.match(exit.stderr, /^Failed to setup app: /m);
    assert.deepEqual(await s.x.windows({ pid: app.pid, visible: true }), []);
    assert.equal(readFileSync(binary).length > 0, true);
});

function pick(rect) { return [rect.width, rect.height]; }
function pick2(exit) { return [exit.code, exit.signal]; }

test('a page whose web process dies loads again where it was; dying again at once, it is left alone', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({ stateFile: { lastUrl: 'https://app.quillmarch.com/dashboard', zoom: 1 } });
    const page = await s.fixture.waitForPage(mainPage('/dashboard', 'app.quillmarch.com'));
    const win = await app.waitForWindow(page.info.title);
    // The app moved on within the page, without a load.
    assert.equal(await page.eval(() => { history.pushState(null, '', '/dashboard?week=3'); return location.href; }),
        'https://app.quillmarch.com/dashboard?week=3');
    const killWebProcesses = () => {
        const web = descendants(app.pid).filter((p) => p.comm.startsWith('WebKitWebProces'));
        assert.ok(web.length >= 1, 'the shell has web processes');
        for (const p of web) process.kill(p.pid, 'SIGKILL');
    };

    let mark = s.fixture.mark();
    killWebProcesses();
    const again = await s.fixture.waitForPage((p) => mainPage('/dashboard')(p) && p.url.search === '?week=3', { after: mark });
    assert.equal(again.info.config.start, 'https://app.quillmarch.com/dashboard');
    assert.deepEqual(await again.settle(() => window.__qmIpc.invoke('desktop_remember', { url: location.href })
        .then(() => 'answered', (e) => `refused: ${e}`)), { value: 'answered' }, 'the new page reaches the host');

    // Killed again at once: no load loop; the window stays, and Reload is the user's.
    mark = s.fixture.mark();
    killWebProcesses();
    await sleep(3000);
    assert.ok(!s.fixture.requests.some((r) => r.seq > mark && r.path === '/dashboard'), 'not loaded again within the pause');
    assert.ok(await win.viewable(), 'the window is still there');
    await win.key('ctrl+r');
    await s.fixture.waitForPage((p) => mainPage('/dashboard')(p) && p.url.search === '?week=3', { after: mark });
    assert.ok(app.running, 'the shell runs on');
});
