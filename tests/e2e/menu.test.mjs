// The native menu as a user meets it: the menu bar of every window read from the real GTK widgets, the
// shortcuts pressed on the keyboard, section jumps, zoom, full screen, the mini window's targeted actions,
// the help window, About, Exit and the editing items.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, activateElement, waitFor } from './harness/index.mjs';
import { fileStamp } from './command-helpers.mjs';

const SEP = { kind: 'separator' };
const item = (label, accel = null, bound = accel !== null) => ({ kind: 'item', label, accel, bound });

// The menu bar as GTK shows it. The editing items show the platform's shortcuts, which the web view itself
// handles; every other shortcut is the window's accelerator.
const MENU = [
    { title: 'File', items: [item('Settings\u2026', 'Ctrl+,'), item('Print\u2026', 'Ctrl+P'), SEP, item('Exit', 'Ctrl+Q')] },
    { title: 'Edit', items: [item('Undo', 'Ctrl+Z', false), item('Redo', 'Shift+Ctrl+Z', false), SEP,
        item('Cut', 'Ctrl+X', false), item('Copy', 'Ctrl+C', false), item('Paste', 'Ctrl+V', false),
        item('Select All', 'Ctrl+A', false)] },
    { title: 'View', items: [item('Reload Page', 'Ctrl+R'), SEP, item('Actual Size', 'Ctrl+0'), item('Zoom In', 'Ctrl+='),
        item('Zoom Out', 'Ctrl+-'), SEP, item('Full Screen', 'F11'), SEP, item('Mini Orva', 'Shift+Ctrl+A')] },
    { title: 'Go', items: [item('Back', 'Alt+Left'), item('Forward', 'Alt+Right'), SEP, item('Home', 'Ctrl+1'),
        item('Schedule', 'Ctrl+2'), item('Availability', 'Ctrl+3'), item('People', 'Ctrl+4')] },
    { title: 'Help', items: [item('Quillmarch Help'), SEP, item('About')] },
];
const MENU_WITH_UPDATES = MENU.map((m) => (m.title !== 'Help' ? m
    : { title: 'Help', items: [item('Quillmarch Help'), item('Check for Updates\u2026'), SEP, item('About')] }));

const APP_PAGE = 'https://app.quillmarch.com/dashboard';
const onPage = (label, path, host) => (p) => p.label === label && p.url.pathname === path && (!host || p.url.host === host);

/** A session with the shell on `start` in the main window, and the menu test hook switched on. */
async function openShell(t, { start = APP_PAGE, zoom = 1, env = {} } = {}) {
    const s = await startSession({ t });
    const dump = join(s.paths.logs, 'menu.json');
    const app = await s.launchShell({ stateFile: { lastUrl: start, zoom }, env: { QM_TEST_MENU_DUMP: dump, ...env } });
    const url = new URL(start);
    const page = await s.fixture.waitForPage(onPage('main', url.pathname, url.host));
    const win = await app.waitForWindow(page.info.title);
    await win.activate();
    return { s, app, win, page, dump };
}

/** What the running shell's widgets show: {windows: [{label, menubar}], dialogs: [...]}. */
async function readMenus(dump) {
    rmSync(dump, { force: true });
    writeFileSync(`${dump}.request`, '');
    await waitFor(() => existsSync(dump), { timeout: 10000, message: 'the menu test hook to answer' });
    return JSON.parse(readFileSync(dump, 'utf8'));
}

/** Chooses an item with the keyboard, as a user without a mouse does: F10, arrows to the item, Enter. */
async function choose(win, title, label, menu = MENU) {
    const top = menu.findIndex((m) => m.title === title);
    const index = menu[top].items.filter((i) => i.kind === 'item').findIndex((i) => i.label === label);
    assert.ok(top >= 0 && index >= 0, `${title} > ${label} is in the menu`);
    await win.activate();
    await win.display.key('F10');
    for (let i = 0; i < top; i++) await win.display.key('Right');
    for (let i = 0; i <= index; i++) await win.display.key('Down');
    await win.display.key('Return');
}

/** Records every sync the host sends into the page (the bridge still runs each one). */
async function recordSyncs(page) {
    await page.eval(() => {
        const bridge = window.__qmDesktop;
        window.__qmSyncs = [];
        window.__qmDesktop = Object.freeze({ ...bridge, sync(record) { window.__qmSyncs.push(record); return bridge.sync(record); } });
        return true;
    });
}
const syncs = (page) => page.eval('window.__qmSyncs');
const tlRight = (page) => page.eval('document.documentElement.style.getPropertyValue("--qm-tl-right")');

/** The window a dialog belongs to (WM_TRANSIENT_FOR), as an X window id, or null. */
async function transientFor(dialog) {
    const r = await dialog.display.run('xprop', ['-id', String(dialog.id), 'WM_TRANSIENT_FOR']);
    const id = /window id # (0x[0-9a-f]+)/i.exec(r.stdout)?.[1];
    return id ? Number(id) : null;
}

async function openMiniByShortcut(s, win) {
    const mark = s.fixture.mark();
    await win.key('ctrl+shift+a');
    const mini = await s.fixture.waitForPage((p) => p.label === 'orva', { after: mark });
    return mini;
}

test('the menu bar of every window is the whole tree, read from the GTK widgets', async (t) => {
    const { s, app, win, page, dump } = await openShell(t);
    await openMiniByShortcut(s, win);
    await choose(win, 'Help', 'Quillmarch Help');
    await s.fixture.waitForPage(onPage('help', '/support'));
    // A page window opened from the app.
    await activateElement(win, page, '#plain-blank');
    await s.fixture.waitForPage((p) => p.label === 'page-1');

    const seen = await readMenus(dump);
    assert.deepEqual(seen.windows.map((w) => w.label).sort(), ['help', 'main', 'orva', 'page-1']);
    for (const w of seen.windows) assert.deepEqual(w.menubar, MENU, `the menu bar of ${w.label}`);
    await app.kill();
});

test('"Check for Updates…" shows only with a usable https update endpoint', async (t) => {
    const s = await startSession({ t });
    const dump = join(s.paths.logs, 'menu.json');
    const cases = [
        ['{"endpoints": ["https://updates.quillmarch.com/{{target}}/{{current_version}}"], "pubkey": "k"}', MENU_WITH_UPDATES],
        ['{"endpoints": ["https://REPLACE_WITH_UPDATE_HOST/latest.json"], "pubkey": "k"}', MENU],
        ['{"endpoints": ["http://updates.quillmarch.com/latest.json"], "pubkey": "k"}', MENU],
        ['', MENU],   // no updater section
    ];
    for (const [section, expected] of cases) {
        const config = join(s.paths.logs, 'updater.json');
        writeFileSync(config, section);
        const app = await s.launchShell({ stateFile: { lastUrl: APP_PAGE, zoom: 1 },
            env: { QM_TEST_MENU_DUMP: dump, QM_TEST_UPDATER_CONFIG: config } });
        await app.waitForWindow();
        const seen = await readMenus(dump);
        assert.deepEqual(seen.windows.find((w) => w.label === 'main').menubar, expected, section || '(no section)');
        await app.kill();
    }
});

test('section jumps from the keyboard: the bridge shows the section, a page without it goes to sign-in', async (t) => {
    const { s, win, page } = await openShell(t);
    const rows = [
        // [page the main window shows, keys, path the jump loads]
        ['https://app.quillmarch.com/dashboard?links=0&a=/my-schedule&a=/schedules/', 'ctrl+2', '/schedules/'],   // the page's own link
        ['https://app.quillmarch.com/dashboard?links=0', 'ctrl+2', '/schedules'],
        ['https://app.quillmarch.com/dashboard?links=0', 'ctrl+1', '/post-login'],
        ['https://app.quillmarch.com/dashboard?links=0', 'ctrl+3', '/availability'],
        ['https://app.quillmarch.com/dashboard?links=0', 'ctrl+4', '/radiologists'],
        ['https://app.quillmarch.com/dashboard?links=0', 'ctrl+comma', '/profile'],
        ['https://groups.quillmarch.com/g/north/dashboard?links=0', 'ctrl+2', '/g/north/schedules'],
        ['https://groups.quillmarch.com/g/north/dashboard?links=0', 'ctrl+comma', '/g/north/profile'],
    ];
    let current = page;
    for (const [start, keys, path] of rows) {
        let mark = s.fixture.mark();
        const startUrl = new URL(start);
        await current.fire((u) => location.assign(u), start);
        current = await s.fixture.waitForPage(onPage('main', startUrl.pathname, startUrl.host), { after: mark });
        mark = s.fixture.mark();
        await win.key(keys);
        current = await s.fixture.waitForPage(onPage('main', path, startUrl.host), { after: mark });
        assert.equal(current.url.host, startUrl.host, `${keys} on ${start}`);
    }

    // A page without the bridge: the jump text sends it to the sign-in page.
    await current.eval('delete window.__qmDesktop; typeof window.__qmDesktop');
    const mark = s.fixture.mark();
    await win.key('ctrl+1');
    const signIn = await s.fixture.waitForPage(onPage('main', '/login', 'quillmarch.com'), { after: mark });
    assert.equal(signIn.info.href, 'https://quillmarch.com/login');
});

test('zoom steps: every window and every page follow, and every step writes the state file', async (t) => {
    const { s, win, page } = await openShell(t, { zoom: 1 });
    const mini = await openMiniByShortcut(s, win);
    await recordSyncs(page);
    await recordSyncs(mini);
    await win.activate();

    const step = async (keys, expected) => {
        const before = [(await syncs(page)).length, (await syncs(mini)).length];
        const stamp = fileStamp(s.paths.stateFile);
        await s.x.key(keys);
        await waitFor(async () => (await syncs(page)).length > before[0] && (await syncs(mini)).length > before[1],
            { message: `${keys} to reach both pages` });
        for (const [p, n] of [[page, before[0]], [mini, before[1]]]) {
            assert.deepEqual((await syncs(p)).slice(n), [{ fullscreen: false, zoom: expected }], `${keys} → ${expected} in ${p.label}`);
            assert.equal(await tlRight(p), `${(90 / expected).toFixed(2)}px`, `the bridge applied ${expected} in ${p.label}`);
        }
        assert.equal(s.readState().zoom, expected);
        assert.notDeepEqual(fileStamp(s.paths.stateFile), stamp, `${keys} at ${expected} wrote the file`);
    };

    for (const z of [1.1, 1.25, 1.5, 1.75, 2.0, 2.0]) await step('ctrl+equal', z);
    // The engine zooms the page itself: CSS pixels are twice as wide as window pixels.
    const ratio = await page.eval('window.outerWidth / document.documentElement.clientWidth');
    assert.ok(Math.abs(ratio - 2) < 0.05, `zoom ratio ${ratio}`);
    for (const z of [1.75, 1.5, 1.25, 1.1, 1.0, 0.9, 0.8, 0.75, 0.67, 0.5, 0.5]) await step('ctrl+minus', z);
    await step('ctrl+0', 1.0);
    await step('ctrl+0', 1.0);   // at 1.0 still written and synced
});

test('a remembered zoom between steps: unmatched it counts as 1.0, within 0.01 of a step it is that step', async (t) => {
    const s = await startSession({ t });
    for (const [stored, keys, expected] of [[1.33, 'ctrl+equal', 1.1], [1.33, 'ctrl+minus', 0.9], [1.245, 'ctrl+equal', 1.5]]) {
        const mark = s.fixture.mark();
        const app = await s.launchShell({ stateFile: { lastUrl: APP_PAGE, zoom: stored } });
        const page = await s.fixture.waitForPage(onPage('main', '/dashboard'), { after: mark });
        const win = await app.waitForWindow(page.info.title);
        assert.equal(page.info.config.zoom, stored);
        await recordSyncs(page);
        await win.key(keys);
        await waitFor(async () => (await syncs(page)).length > 0);
        assert.deepEqual(await syncs(page), [{ fullscreen: false, zoom: expected }], `${keys} from ${stored}`);
        assert.equal(s.readState().zoom, expected);
        await app.kill();
    }
});

test('F11 toggles full screen and tells the main page each change once; an ordinary resize tells nothing', async (t) => {
    const { win, page } = await openShell(t, { zoom: 1.25 });
    await recordSyncs(page);
    // An ordinary resize first: the records below show that it sent nothing.
    await win.resize(1200, 760);
    await win.waitFor(async (w) => (await w.geometry()).inner.width === 1200, { message: 'resized' });
    await win.key('F11');
    await win.waitFor(async (w) => (await w.states()).fullscreen, { message: 'full screen' });
    await waitFor(async () => (await syncs(page)).length > 0);
    await win.key('F11');
    await win.waitFor(async (w) => !(await w.states()).fullscreen, { message: 'full screen left' });
    await waitFor(async () => (await syncs(page)).length > 1);
    await win.resize(1100, 700);
    await win.waitFor(async (w) => (await w.geometry()).inner.width === 1100, { message: 'resized again' });
    await win.key('F11');
    await waitFor(async () => (await syncs(page)).length > 2);
    assert.deepEqual(await syncs(page), [
        { fullscreen: true, zoom: 1.25 }, { fullscreen: false, zoom: 1.25 }, { fullscreen: true, zoom: 1.25 },
    ]);
    assert.equal((await win.states()).fullscreen, true);
});

test('with the mini window focused, Back, Forward, Reload, Print and Full Screen act on it; jumps reveal the main window', async (t) => {
    const { s, app, win } = await openShell(t, { start: 'https://app.quillmarch.com/dashboard?links=0' });
    let mini = await openMiniByShortcut(s, win);
    const miniWin = await app.waitForWindow(mini.info.title);
    const mainRequests = () => s.fixture.requests.filter((r) => r.path.startsWith('/dashboard')).length;
    const mainLoads = mainRequests();

    // Back and Forward in the mini window's own history.
    let mark = s.fixture.mark();
    await mini.fire(() => location.assign('/login?step=2'));
    mini = await s.fixture.waitForPage(onPage('orva', '/login'), { after: mark });
    mark = s.fixture.mark();
    await miniWin.key('alt+Left');
    mini = await s.fixture.waitForPage(onPage('orva', '/orva-mini'), { after: mark });
    mark = s.fixture.mark();
    await miniWin.key('alt+Right');
    mini = await s.fixture.waitForPage(onPage('orva', '/login'), { after: mark });

    // Reload: the mini page is asked for again.
    mark = s.fixture.mark();
    await miniWin.key('ctrl+r');
    await s.fixture.waitForRequest((r) => r.path === '/login' && r.url.search === '?step=2', { after: mark });
    mini = await s.fixture.waitForPage(onPage('orva', '/login'), { after: mark });

    // Print: the print dialog belongs to the mini window; it is cancelled again.
    await miniWin.key('ctrl+p');
    const dialog = await app.waitForWindow('Print');
    assert.equal(await transientFor(dialog), miniWin.id);
    await dialog.key('Escape');
    await dialog.waitForClosed();

    // Full screen, on and off again.
    await miniWin.key('F11');
    await miniWin.waitFor(async (w) => (await w.states()).fullscreen, { message: 'mini in full screen' });
    assert.equal((await win.states()).fullscreen, false);
    await miniWin.key('F11');
    await miniWin.waitFor(async (w) => !(await w.states()).fullscreen, { message: 'mini out of full screen' });
    assert.equal(mainRequests(), mainLoads, 'none of this touched the main window');

    // Home from the mini window while the main window is minimized: the main window comes back and jumps.
    await win.minimize();
    await win.waitFor(async (w) => (await w.states()).hidden, { message: 'minimized' });
    mark = s.fixture.mark();
    await miniWin.key('ctrl+1');
    await s.fixture.waitForPage(onPage('main', '/post-login'), { after: mark });
    await win.waitFor(async (w) => !(await w.states()).hidden && await w.viewable(), { message: 'restored' });
    await waitFor(async () => (await s.x.activeWindow())?.id === win.id, { message: 'the main window has the focus' });
    assert.ok(mini.alive, 'the mini window stayed where it was');

    // Settings from the mini window: the main window again.
    const main = await s.fixture.waitForPage(onPage('main', '/post-login'));
    await main.fire(() => location.assign('/dashboard?links=0'));
    await s.fixture.waitForPage(onPage('main', '/dashboard'), { after: mark });
    mark = s.fixture.mark();
    await miniWin.key('ctrl+comma');
    await s.fixture.waitForPage(onPage('main', '/profile'), { after: mark });
    assert.ok(mini.alive);
});

test('Quillmarch Help opens one help window, brings it forward, and builds it anew after it is closed', async (t) => {
    const { s, app, win } = await openShell(t);
    const helpWindows = () => app.windows({ name: 'quillmarch.com/support' });
    await choose(win, 'Help', 'Quillmarch Help');
    const help = await app.waitForWindow('quillmarch.com/support');
    await waitFor(async () => (await s.x.activeWindow())?.id === help.id, { message: 'the help window has the focus' });

    await win.activate();
    await help.minimize();
    await help.waitFor(async (w) => (await w.states()).hidden, { message: 'help minimized' });
    await choose(win, 'Help', 'Quillmarch Help');
    await waitFor(async () => (await s.x.activeWindow())?.id === help.id, { message: 'the help window brought forward' });
    assert.equal((await help.states()).hidden, false);
    assert.deepEqual((await helpWindows()).map((w) => w.id), [help.id]);

    await help.close();
    await help.waitForClosed();
    await choose(win, 'Help', 'Quillmarch Help');
    const again = await app.waitForWindow('quillmarch.com/support');
    assert.notEqual(again.id, help.id);
    assert.equal((await helpWindows()).length, 1);
});

test('About shows the name, the version and the website only; Exit closes every window and ends with 0', async (t) => {
    const { s, app, win, dump } = await openShell(t);
    await openMiniByShortcut(s, win);
    await choose(win, 'Help', 'About');
    const about = await app.waitForWindow('About Quillmarch');
    const { dialogs } = await readMenus(dump);
    assert.deepEqual(dialogs, [{
        type: 'GtkAboutDialog', title: 'About Quillmarch', transientFor: 'main', programName: 'Quillmarch', version: '2.0.7',
        website: 'https://quillmarch.com', websiteLabel: 'quillmarch.com', comments: '', copyright: '', license: '',
        authors: [], logoShown: false,
    }]);
    await about.key('Escape');
    await about.waitForClosed();

    await win.key('ctrl+q');
    const exit = await app.exit;
    assert.deepEqual([exit.code, exit.signal], [0, null], exit.stderr);
    assert.deepEqual(Object.keys(s.readGeometry()).sort(), ['main', 'orva'], 'the geometry was saved');
});

test('the editing items act on the focused web view', async (t) => {
    const { s, win, page } = await openShell(t);
    s.fixture.route('/edit', (req, res, url, fx) => {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(fx.html({ title: 'Edit', body: '<input id="field" value="first draft">' }));
    });
    const mark = s.fixture.mark();
    await page.fire(() => location.assign('/edit'));
    const edit = await s.fixture.waitForPage(onPage('main', '/edit'), { after: mark });
    await win.activate();
    await edit.eval(() => { const f = document.getElementById('field'); f.focus(); f.setSelectionRange(0, 0); return true; });
    const field = () => edit.eval(() => {
        const f = document.getElementById('field');
        return { value: f.value, selected: f.value.slice(f.selectionStart, f.selectionEnd) };
    });

    await choose(win, 'Edit', 'Select All');
    await waitFor(async () => (await field()).selected === 'first draft', { message: 'all selected' });
    await choose(win, 'Edit', 'Cut');
    await waitFor(async () => (await field()).value === '', { message: 'cut' });
    await choose(win, 'Edit', 'Paste');
    await waitFor(async () => (await field()).value === 'first draft', { message: 'pasted' });
    await choose(win, 'Edit', 'Undo');
    await waitFor(async () => (await field()).value === '', { message: 'paste undone' });
    await choose(win, 'Edit', 'Redo');
    await waitFor(async () => (await field()).value === 'first draft', { message: 'paste redone' });
    await choose(win, 'Edit', 'Select All');
    await choose(win, 'Edit', 'Copy');
    await edit.eval(() => { const f = document.getElementById('field'); f.setSelectionRange(f.value.length, f.value.length); return true; });
    await choose(win, 'Edit', 'Paste');
    await waitFor(async () => (await field()).value === 'first draftfirst draft', { message: 'copied and pasted' });
});
