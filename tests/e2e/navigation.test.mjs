// Following links in the shell's windows as a user sees it: what stays in the window, what goes to the
// desktop's default handler, what does nothing; new-window requests; titles; the remembered location.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { watch } from 'node:fs';
import { startSession, activateElement, waitFor } from './harness/index.mjs';

const APP = 'https://app.quillmarch.com';
const SIGN_IN = 'https://quillmarch.com/login';
const ELSEWHERE = 'https://www.example.org/elsewhere';

const onPage = (label, href) => (p) => p.label === label && p.href === href;
/** The fixture's requests logged after a mark. */
const requestsAfter = (s, mark) => s.fixture.requests.filter((r) => r.seq > mark);

/** Starts the shell on a remembered app location; resolves when the main window shows it. */
async function launchOn(s, lastUrl, state = {}) {
    const app = await s.launchShell({ stateFile: { lastUrl, zoom: 1, ...state } });
    const page = await s.fixture.waitForPage(onPage('main', lastUrl));
    const win = await app.waitForWindow(page.info.title);
    return { app, page, win };
}

/** Sends the page somewhere by script, the way the app's own code navigates. */
const go = (page, href, how = 'assign') => page.fire((u, h) => location[h](u), href, how);

/** Adds a link to the page (after the fixture's own controls) and returns its selector. */
async function addLink(page, id, href, target = '') {
    await page.eval((i, h, tg) => {
        const a = document.createElement('a');
        Object.assign(a, { id: i, href: h, textContent: i });
        if (tg) a.target = tg;
        document.getElementById('controls').append(a);
    }, id, href, target);
    return `#${id}`;
}

test('a link to another site goes to the default handler and the window returns to the app, or to its fallback', async (t) => {
    const s = await startSession({ t });
    // Nothing remembered: the main window is on the sign-in page.
    const app = await s.launchShell({ stateFile: null });
    const signIn = await s.fixture.waitForPage(onPage('main', SIGN_IN));
    const win = await app.waitForWindow(signIn.info.title);

    // A plain link to another site never leaves the window.
    let opened = s.opened().length;
    await activateElement(win, signIn, '#other');
    await s.waitForOpen((o) => o.url === ELSEWHERE, { after: opened });
    assert.deepEqual([signIn.alive, await signIn.eval('location.href')], [true, SIGN_IN]);

    // An app link that leads to another site (a redirect) loads it, hands it out, and steps back.
    let mark = s.fixture.mark();
    opened = s.opened().length;
    await activateElement(win, signIn, await addLink(signIn, 'leaves', `/redirect?to=${ELSEWHERE}?via=redirect`));
    await s.waitForOpen((o) => o.url === `${ELSEWHERE}?via=redirect`, { after: opened });
    const back = await s.fixture.waitForPage(onPage('main', SIGN_IN), { after: mark });
    await win.waitForTitle(back.info.title);

    // A page window has no history to return to: with nothing remembered it loads the sign-in URL.
    mark = s.fixture.mark();
    await activateElement(win, back, '#plain-blank');
    let extra = await s.fixture.waitForPage(onPage('page-1', 'https://quillmarch.com/schedules'), { after: mark });
    assert.equal(extra.info.historyLength, 1);
    mark = s.fixture.mark();
    opened = s.opened().length;
    await go(extra, `${ELSEWHERE}?from=page-1`, 'replace');
    await s.waitForOpen((o) => o.url === `${ELSEWHERE}?from=page-1`, { after: opened });
    extra = await s.fixture.waitForPage(onPage('page-1', SIGN_IN), { after: mark });

    // Once the main window has finished an app page, that location is the fallback.
    mark = s.fixture.mark();
    await go(back, 'https://quillmarch.com/dashboard?tab=week');
    await s.fixture.waitForPage(onPage('main', 'https://quillmarch.com/dashboard?tab=week'), { after: mark });
    await waitFor(() => s.readState()?.lastUrl === 'https://quillmarch.com/dashboard', { message: 'the remembered location' });
    mark = s.fixture.mark();
    opened = s.opened().length;
    await go(extra, `${ELSEWHERE}?from=page-1-again`, 'replace');
    await s.waitForOpen((o) => o.url === `${ELSEWHERE}?from=page-1-again`, { after: opened });
    await s.fixture.waitForPage(onPage('page-1', 'https://quillmarch.com/dashboard'), { after: mark });
});

test('a sign-in link loads in the window; mail and phone links go to the handler and the window stays; a file link does nothing', async (t) => {
    const s = await startSession({ t });
    const { page, win } = await launchOn(s, `${APP}/dashboard`);
    const before = await page.eval('history.length');

    // The file link and a page's script without the user first: by the time the links the user follows have
    // reached the handler, they have had their chance.
    const opened = s.opened().length;
    await activateElement(win, page, '#file');
    await go(page, 'tel:+15550111');
    // Links the user follows: one the engine follows, and one the app's own code follows in its click handler.
    await activateElement(win, page, '#mailto');
    await s.waitForOpen((o) => o.url === 'mailto:someone@example.org', { after: opened });
    await page.eval(() => {
        const b = Object.assign(document.createElement('button'), { id: 'call', textContent: 'call' });
        b.addEventListener('click', () => { location.href = 'tel:+15550100'; });
        document.getElementById('controls').append(b);
    });
    await activateElement(win, page, '#call');
    await s.waitForOpen((o) => o.url === 'tel:+15550100', { after: opened });
    assert.deepEqual(s.opened().slice(opened).map((o) => o.url), ['mailto:someone@example.org', 'tel:+15550100']);
    assert.ok(page.alive, 'the app page is still on screen');
    assert.deepEqual(await page.eval('[location.href, history.length]'), [`${APP}/dashboard`, before]);

    const mark = s.fixture.mark();
    await activateElement(win, page, '#auth');
    const auth = await s.fixture.waitForPage(onPage('main', 'https://accounts.google.com/o/oauth2/v2/auth'), { after: mark });
    await win.waitForTitle(auth.info.title);
    assert.equal(s.opened().length, opened + 2, 'nothing else went to the handler');
});

test('new-window requests: the mini window once, app links from it in the main window, page windows, other sites outside', async (t) => {
    const s = await startSession({ t });
    const { app, page: main, win } = await launchOn(s, `${APP}/dashboard`);

    // The mini page asked for from the main window opens "Orva" on the app in use.
    let mark = s.fixture.mark();
    await activateElement(win, main, '#mini-blank');
    const mini = await s.fixture.waitForPage(onPage('orva', `${APP}/orva-mini`), { after: mark });
    const miniWin = await app.waitForWindow(mini.info.title);
    const { inner } = await miniWin.geometry();
    assert.deepEqual([inner.width, inner.height], [400, 640]);
    const states = await miniWin.states();
    assert.ok(states.above, `always on top (${states.atoms})`);
    assert.ok(states.allDesktops || states.sticky, 'on all workspaces');

    // Asked for again, the same window comes forward; no second one is built.
    await win.activate();
    mark = s.fixture.mark();
    await activateElement(win, main, '#mini-open');
    await waitFor(async () => (await s.x.activeWindow())?.id === miniWin.id, { message: 'the mini window to take the focus' });
    assert.equal((await app.windows()).length, 2);
    assert.ok(!requestsAfter(s, mark).some((r) => r.path === '/orva-mini'), 'the mini page was not loaded again');

    // An app link with a new-window target in the mini window loads in the main window, which comes forward.
    mark = s.fixture.mark();
    await activateElement(miniWin, mini, '#plain-blank');
    const schedules = await s.fixture.waitForPage(onPage('main', `${APP}/schedules`), { after: mark });
    await waitFor(async () => (await s.x.activeWindow())?.id === win.id, { message: 'the main window to take the focus' });
    assert.ok(mini.alive, 'the mini window kept its page');

    // App pages asked for in a new window open page windows, numbered in order.
    for (const [n, title] of [[1, 'First page'], [2, 'Second page']]) {
        mark = s.fixture.mark();
        const href = `${APP}/reports?title=${encodeURIComponent(title)}`;
        await activateElement(win, schedules, await addLink(schedules, `report-${n}`, href, '_blank'));
        await s.fixture.waitForPage(onPage(`page-${n}`, href), { after: mark });
        await app.waitForWindow(title);
    }
    assert.equal((await app.windows()).length, 4);

    // Another site asked for in a new window goes to the handler and makes no window.
    mark = s.fixture.mark();
    const opened = s.opened().length;
    await activateElement(win, schedules, '#other-open');
    await s.waitForOpen((o) => o.url === ELSEWHERE, { after: opened });
    assert.equal((await app.windows()).length, 4);
    assert.ok(!requestsAfter(s, mark).some((r) => r.host === 'www.example.org'), 'the site was not loaded');
});

test('window titles follow the page, trimmed of white space; a blank title shows the product name', async (t) => {
    const s = await startSession({ t });
    const { page, win } = await launchOn(s, `${APP}/dashboard`);
    // Set from script: the engine itself only strips ASCII white space from a <title> element.
    for (const [title, shown] of [
        [' \u2003Rota for March\u00a0 ', 'Rota for March'],
        ['\u3000 \u00a0', 'Quillmarch'],
        ['  Weekly plan\t', 'Weekly plan'],
        ['   ', 'Quillmarch'],
    ]) {
        await page.eval((text) => { document.title = text; }, title);
        assert.equal(await win.waitForTitle(shown), shown, JSON.stringify(title));
    }
});

test('the main window remembers its app location once per change, at each finished load', async (t) => {
    const s = await startSession({ t });
    const { page } = await launchOn(s, `${APP}/dashboard`, { zoom: 1.25 });
    // Each write replaces the file (a rename into place): count them.
    const writes = [];
    const watcher = watch(s.paths.appDir, (event, name) => { if (name === 'desktop-state.json') writes.push(event); });
    t.after(() => watcher.close());

    let current = page;
    const visit = async (href) => {
        const mark = s.fixture.mark();
        await go(current, href);
        current = await s.fixture.waitForPage(onPage('main', href), { after: mark });
    };
    const cases = [
        // [address, remembered afterwards, written]
        [`${APP}/schedules?week=3#top`, `${APP}/schedules`, true],
        [`${APP}/schedules?week=4`, `${APP}/schedules`, false],
        ['https://quillmarch.com/login', `${APP}/schedules`, false],
        ['https://accounts.google.com/signin', `${APP}/schedules`, false],
        ['https://groups.quillmarch.com/g/team/rota', 'https://groups.quillmarch.com/g/team/rota', true],
        [`${APP}/reports`, `${APP}/reports`, true],
    ];
    let expectedWrites = 0;
    for (const [href, remembered, written] of cases) {
        if (written) expectedWrites++;
        await visit(href);
        await waitFor(() => s.readState()?.lastUrl === remembered, { timeout: 3000, message: `${remembered} after ${href}` });
        assert.deepEqual(s.readState(), { lastUrl: remembered, zoom: 1.25 }, href);
    }
    // The next finished load bounds the writes of the one before it.
    await visit('https://quillmarch.com/login?done=1');
    assert.equal(writes.length, expectedWrites, `file events: ${writes.join(', ')}`);
});

/** A page of another site that, as soon as it runs, makes its own history useless for leaving it: back does
 * nothing, the length always says there is an entry to go back to, and it pushes an entry of its own. */
function tamperingPage(s, title) {
    const tamper = `<script>
History.prototype.back = function () {};
history.back = function () {};
Object.defineProperty(History.prototype, 'length', { get() { return 2; }, configurable: true });
history.pushState({ stay: true }, '', '#stay');
</script>`;
    return s.fixture.html({ title }).replace('<head>', `<head>${tamper}`);
}

test('a foreign page that tampers with its history is still left: the host steps back, or loads the fallback', async (t) => {
    const s = await startSession({ t });
    const PHISH = 'https://www.example.org/phish';
    s.fixture.route((url) => url.hostname === 'www.example.org' && url.pathname === '/phish', (req, res) => {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
        res.end(tamperingPage(s, 'Sign in to Quillmarch'));
    });
    const { app, page, win } = await launchOn(s, `${APP}/dashboard`);

    // The service redirects the window to the other site: it goes to the default handler and the window is back
    // on the app page it came from, although the site broke history.back and history.length.
    let mark = s.fixture.mark();
    let opened = s.opened().length;
    await activateElement(win, page, await addLink(page, 'to-phish', `/redirect?to=${encodeURIComponent(PHISH)}`));
    await s.waitForOpen((o) => o.url === PHISH, { after: opened });
    const back = await s.fixture.waitForPage(onPage('main', `${APP}/dashboard`), { after: mark });
    await win.waitForTitle(back.info.title);
    assert.ok(requestsAfter(s, mark).some((r) => r.href === PHISH), 'the site was loaded before it was left');

    // A window with no history to return to loads the fallback (nothing remembered but this dashboard): a page
    // window whose first address leads to the site.
    await waitFor(() => s.readState()?.lastUrl === `${APP}/dashboard`, { message: 'the remembered location' });
    mark = s.fixture.mark();
    opened = s.opened().length;
    await activateElement(win, back, await addLink(back, 'phish-blank', `/redirect?to=${encodeURIComponent(PHISH)}`, '_blank'));
    await s.waitForOpen((o) => o.url === PHISH, { after: opened });
    const fallback = await s.fixture.waitForPage(onPage('page-1', `${APP}/dashboard`), { after: mark });
    await app.waitForWindow(fallback.info.title);
    assert.ok(requestsAfter(s, mark).some((r) => r.href === PHISH), 'the site was loaded before it was left');
});

test('only the registered scheme is the shell\'s own page: an http address on its host name is another site', async (t) => {
    const s = await startSession({ t });
    const { page, win } = await launchOn(s, `${APP}/dashboard`);
    // Anything may listen on a loopback port under that name: it is handed out and left like any other site.
    const LOOPBACK = `http://qm-app.localhost:${s.fixture.proxyPort}/index.html`;
    const mark = s.fixture.mark();
    const opened = s.opened().length;
    await go(page, LOOPBACK);
    await s.waitForOpen((o) => o.url === LOOPBACK, { after: opened });
    const back = await s.fixture.waitForPage(onPage('main', `${APP}/dashboard`), { after: mark });
    await win.waitForTitle(back.info.title);
});

test('a foreign remembered location is never the fallback: leaving a site in a window without history loads the sign-in page', async (t) => {
    const s = await startSession({ t });
    // A damaged or edited state file: start-up ignores its foreign location already, and so does the fallback.
    const REMEMBERED = 'https://www.example.org/remembered';
    const app = await s.launchShell({ stateFile: { lastUrl: REMEMBERED, zoom: 1 } });
    const signIn = await s.fixture.waitForPage(onPage('main', SIGN_IN));
    const win = await app.waitForWindow(signIn.info.title);

    // A page window whose first address leads to another site has no history to return to.
    const mark = s.fixture.mark();
    const opened = s.opened().length;
    const AWAY = `${ELSEWHERE}?from=page-1`;
    await activateElement(win, signIn, await addLink(signIn, 'away-blank', `/redirect?to=${encodeURIComponent(AWAY)}`, '_blank'));
    await s.waitForOpen((o) => o.url === AWAY, { after: opened });
    const landed = await s.fixture.waitForPage(onPage('page-1', SIGN_IN), { after: mark });
    await app.waitForWindow(landed.info.title);
    // Settled: the window stays on the sign-in page and the remembered address was never loaded nor handed out.
    await new Promise((r) => setTimeout(r, 1500));
    assert.ok(landed.alive, 'the sign-in page stays');
    assert.ok(!s.fixture.requests.some((r) => r.href.startsWith(REMEMBERED)), 'the remembered address was never loaded');
    assert.deepEqual(s.opened().slice(opened).map((o) => o.url), [AWAY]);
    assert.equal(s.readState()?.lastUrl, REMEMBERED, 'the file is left as it is');
});

test('frames of an app page follow none of the window\'s own rules: no outside program without a click, and the page stays', async (t) => {
    const s = await startSession({ t });
    const FOREIGN_FRAME = 'https://www.example.org/embedded?links=0&title=Embedded';
    const FRAMED = `${APP}/reports?title=Framed&iframe=${encodeURIComponent(FOREIGN_FRAME)}`;
    const { page, win } = await launchOn(s, `${APP}/dashboard`);
    // The test hooks trust the fixture's certificate for another site once a top-level load met it: the
    // window visits that site first (and is sent back).
    let mark = s.fixture.mark();
    let opened = s.opened().length;
    await go(page, ELSEWHERE);
    await s.waitForOpen((o) => o.url === ELSEWHERE, { after: opened });
    const back = await s.fixture.waitForPage(onPage('main', `${APP}/dashboard`), { after: mark });

    mark = s.fixture.mark();
    opened = s.opened().length;
    await go(back, FRAMED);
    const framed = await s.fixture.waitForPage(onPage('main', FRAMED), { after: mark });
    await win.waitForTitle('Framed');
    // The foreign frame loads inside the page.
    const embedded = await s.fixture.waitForPage((p) => !p.isTop && p.href === FOREIGN_FRAME, { after: mark });
    assert.equal(embedded.info.title, 'Embedded');
    // Frames whose addresses belong to outside programs, made by the page's script.
    mark = s.fixture.mark();
    await framed.eval(() => {
        for (const src of ['mailto:frame@example.org', 'tel:+15550199']) {
            document.body.append(Object.assign(document.createElement('iframe'), { src, width: 200, height: 40 }));
        }
    });

    // A mail link the user follows in the page does go out: once it has, the frames' addresses had their turn.
    await activateElement(win, framed, '#mailto');
    await s.waitForOpen((o) => o.url === 'mailto:someone@example.org', { after: opened });
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(s.opened().slice(opened).map((o) => o.url), ['mailto:someone@example.org']);
    assert.deepEqual([framed.alive, await framed.eval('location.href')], [true, FRAMED]);
    assert.deepEqual([embedded.alive, await embedded.eval('location.href')], [true, FOREIGN_FRAME], 'the foreign frame stays');
    assert.equal(await win.title(), 'Framed');
    assert.ok(!requestsAfter(s, mark).some((r) => r.path === '/favicon.ico' && r.url.searchParams.has('qm-desktop-check')),
        'nothing was probed');
});
