// The load watchdog as a user sees it: a navigation that never starts loading while the service is gone ends
// on the offline launch page of that window, which comes back by itself; a slow service is left alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, activateElement, waitFor } from './harness/index.mjs';

const APP = 'https://app.quillmarch.com';
const OFFLINE_TITLE = 'Quillmarch — Offline';
const SIGN_IN = 'https://quillmarch.com/login';

const onPage = (label, href) => (p) => p.label === label && p.href === href;
/** The fixture's requests logged after a mark. */
const requestsAfter = (s, mark) => s.fixture.requests.filter((r) => r.seq > mark);
const isProbe = (host) => (r) => r.host === host && r.path === '/favicon.ico' && r.url.searchParams.has('qm-desktop-check');

async function launchOn(s, lastUrl) {
    const app = await s.launchShell({ stateFile: { lastUrl, zoom: 1 } });
    const page = await s.fixture.waitForPage(onPage('main', lastUrl));
    const win = await app.waitForWindow(page.info.title);
    return { app, page, win };
}

const go = (page, href) => page.fire((u) => { location.href = u; }, href);

/** Records a window's titles until stopped: () => the titles seen. */
function watchTitles(win) {
    const seen = new Set();
    let running = true;
    const loop = (async () => {
        while (running) {
            seen.add(await win.title());
            await new Promise((r) => setTimeout(r, 100));
        }
    })();
    return async () => { running = false; await loop; return [...seen]; };
}

test('a slow page loads normally; with the service gone a stalled navigation goes offline and comes back by itself', async (t) => {
    const s = await startSession({ t });
    const { page, win } = await launchOn(s, `${APP}/dashboard`);

    // A page that answers after 5 s while the service is up: the watchdog looks at 3.5 s and leaves it alone.
    const titles = watchTitles(win);
    let mark = s.fixture.mark();
    const slowHref = `${APP}/schedules?delay=5000&title=Slow%20schedules`;
    await go(page, slowHref);
    await s.fixture.waitForRequest(isProbe('app.quillmarch.com'), { after: mark, timeout: 8000 });
    const slow = await s.fixture.waitForPage(onPage('main', slowHref), { after: mark });
    await win.waitForTitle('Slow schedules');
    assert.ok(!(await titles()).includes(OFFLINE_TITLE), 'the offline page never showed');

    // The service stops answering: the next navigation never starts loading.
    s.fixture.setNetwork('hang');
    mark = s.fixture.mark();
    const stalled = `${APP}/reports?week=12&title=Reports`;
    await go(slow, stalled);
    await win.waitForTitle(OFFLINE_TITLE, { timeout: 20000 });
    const shownAt = Date.now();
    // The launch page checks the stalled page's service, and says "offline" at once: its first check goes out
    // as it loads, not one check's time-out (8 s) before the title changes.
    await s.fixture.waitForRequest((r) => isProbe('app.quillmarch.com')(r) && r.time > shownAt - 3000, { after: mark, timeout: 3000 });
    const checks = requestsAfter(s, mark).filter(isProbe('app.quillmarch.com'));
    assert.ok(checks.length >= 2, `the host's check, then the launch page's (${checks.length})`);

    // Back online: the window returns to the stalled address by itself.
    mark = s.fixture.mark();
    s.fixture.setNetwork('up');
    await s.fixture.waitForRequest((r) => r.href === stalled, { after: mark, timeout: 20000 });
    await s.fixture.waitForPage(onPage('main', stalled), { after: mark });
    await win.waitForTitle('Reports');
});

test('two quick navigations are probed once, for the later one; a window closed before the delay is never probed', async (t) => {
    const s = await startSession({ t });
    const { app, page: main, win } = await launchOn(s, `${APP}/dashboard`);

    // A page window on the group app.
    let mark = s.fixture.mark();
    const team = 'https://groups.quillmarch.com/g/team?title=Team%20page';
    await main.eval((href) => {
        const a = Object.assign(document.createElement('a'), { id: 'team', href, target: '_blank', textContent: 'team' });
        document.getElementById('controls').append(a);
    }, team);
    await activateElement(win, main, '#team');
    const teamPage = await s.fixture.waitForPage(onPage('page-1', team), { after: mark });
    const teamWin = await app.waitForWindow('Team page');

    s.fixture.setNetwork('hang', { hosts: ['groups.quillmarch.com', 'app.quillmarch.com', 'quillmarch.com'] });
    mark = s.fixture.mark();
    // The page window starts a navigation that stalls, and is closed well before 3.5 s.
    const rota = 'https://groups.quillmarch.com/g/team/rota';
    await go(teamPage, rota);
    const started = (await s.fixture.waitForRequest((r) => r.href === rota, { after: mark })).time;
    await teamWin.close();
    await teamWin.waitForClosed();
    assert.ok(Date.now() - started < 2500, `closed ${Date.now() - started} ms after the navigation`);

    // Two navigations in quick succession in the main window, both stalled, to two service hosts: the probe
    // (of the stalled address's origin) tells which watchdog asked.
    const first = 'https://quillmarch.com/schedules?n=1';
    const second = `${APP}/reports?n=2`;
    await go(main, first);
    await s.fixture.waitForRequest((r) => r.href === first, { after: mark });
    await go(main, second);
    const secondAt = (await s.fixture.waitForRequest((r) => r.href === second, { after: mark })).time;

    // The first watchdog and the closed window's are due before the second's: once it has probed, they have had their turn.
    const probe = await s.fixture.waitForRequest(isProbe('app.quillmarch.com'), { after: mark, timeout: 8000 });
    assert.ok(probe.time - secondAt >= 3000, `probed ${probe.time - secondAt} ms after the second navigation`);
    assert.equal(requestsAfter(s, mark).filter(isProbe('app.quillmarch.com')).length, 1);
    assert.ok(!requestsAfter(s, mark).some(isProbe('quillmarch.com')), 'nothing probed the first navigation\'s host');
    assert.ok(!requestsAfter(s, mark).some(isProbe('groups.quillmarch.com')), 'nothing probed the closed window\'s service');
});

test('a stalled load in the mini window takes the mini window offline, not the main window', async (t) => {
    const s = await startSession({ t });
    const { app, page: main, win } = await launchOn(s, `${APP}/dashboard`);
    let mark = s.fixture.mark();
    await activateElement(win, main, '#mini-open');
    const mini = await s.fixture.waitForPage(onPage('orva', `${APP}/orva-mini`), { after: mark });
    const miniWin = await app.waitForWindow(mini.info.title);

    s.fixture.setNetwork('hang');
    mark = s.fixture.mark();
    const thread = `${APP}/orva-mini?thread=7`;
    await go(mini, thread);
    await miniWin.waitForTitle(OFFLINE_TITLE, { timeout: 20000 });
    assert.equal(await win.title(), main.info.title);
    assert.deepEqual([main.alive, await main.eval('location.href')], [true, `${APP}/dashboard`]);

    mark = s.fixture.mark();
    s.fixture.setNetwork('up');
    await s.fixture.waitForPage(onPage('orva', thread), { after: mark, timeout: 20000 });
    assert.equal(await win.title(), main.info.title);
});

test('an app page whose embedded frame stalls on another service host stays on screen', async (t) => {
    const s = await startSession({ t });
    const { page, win } = await launchOn(s, `${APP}/dashboard`);
    s.fixture.setNetwork('hang', { hosts: ['groups.quillmarch.com'] });
    const mark = s.fixture.mark();
    const withFrame = `${APP}/reports?title=Reports&iframe=${encodeURIComponent('https://groups.quillmarch.com/g/team/embed')}`;
    await go(page, withFrame);
    await win.waitForTitle('Reports');
    await s.fixture.waitForRequest((r) => r.host === 'groups.quillmarch.com' && r.path === '/g/team/embed', { after: mark });
    // Well past the watchdog's delay and a probe's time limit (the page's load event waits for the frame,
    // so the page agent cannot report: the window title and the fixture tell what happened).
    const titles = watchTitles(win);
    await new Promise((r) => setTimeout(r, 11000));
    assert.deepEqual(await titles(), ['Reports']);
    assert.ok(!requestsAfter(s, mark).some((r) => r.path === '/favicon.ico' && r.url.searchParams.has('qm-desktop-check')),
        'nothing was probed');
});

test('a stalled sign-in host while the service answers: through the offline page back to the service\'s sign-in page', async (t) => {
    const s = await startSession({ t });
    const { page: signIn, win } = await launchOn(s, SIGN_IN);

    s.fixture.setNetwork('hang', { hosts: ['accounts.google.com'] });
    const mark = s.fixture.mark();
    await activateElement(win, signIn, '#auth');
    const started = (await s.fixture.waitForRequest((r) => r.host === 'accounts.google.com', { after: mark })).time;
    const back = await s.fixture.waitForPage(onPage('main', SIGN_IN), { after: mark, timeout: 20000 });
    await win.waitForTitle(back.info.title);
    assert.ok(Date.now() - started < 15000, `back on the sign-in page ${Date.now() - started} ms after the stall began`);
    // The stalled host's origin was asked (and never answered), then the launch page found the service.
    const after = requestsAfter(s, mark);
    assert.ok(after.some(isProbe('accounts.google.com')), 'the stalled host was probed');
    assert.ok(after.some(isProbe('quillmarch.com')), 'the launch page checked the service');
});

test('frames do not touch the window\'s own watch: a frame that keeps navigating leaves the stalled top-level load watched', async (t) => {
    const s = await startSession({ t });
    const { page, win } = await launchOn(s, `${APP}/dashboard`);
    // The page on screen re-navigates an app frame on another service host every 300 ms.
    await page.eval(() => {
        const frame = Object.assign(document.createElement('iframe'), { width: 200, height: 40 });
        document.body.append(frame);
        let n = 0;
        setInterval(() => { frame.src = `https://groups.quillmarch.com/g/team/embed?links=0&n=${++n}`; }, 300);
    });
    await s.fixture.waitForRequest((r) => r.host === 'groups.quillmarch.com' && r.path === '/g/team/embed');

    // A slow app page (the service answers, after 9 s): the watchdog asks its origin once, at 3.5 s, and
    // leaves it.
    const titles = watchTitles(win);
    const mark = s.fixture.mark();
    const slowHref = `${APP}/schedules?delay=9000&title=Slow%20schedules`;
    const sent = Date.now();
    await go(page, slowHref);
    const probe = await s.fixture.waitForRequest(isProbe('app.quillmarch.com'), { after: mark, timeout: 8000 });
    assert.ok(probe.time - sent >= 3000, `probed ${probe.time - sent} ms after the navigation`);
    assert.ok(requestsAfter(s, mark).some((r) => r.host === 'groups.quillmarch.com'), 'the frame navigated meanwhile');
    await win.waitForTitle('Slow schedules', { timeout: 15000 });
    assert.ok(!(await titles()).includes(OFFLINE_TITLE), 'the offline page never showed');
    assert.ok(!requestsAfter(s, mark).some(isProbe('groups.quillmarch.com')), 'the frame\'s service was never probed');
    assert.equal(requestsAfter(s, mark).filter(isProbe('app.quillmarch.com')).length, 1, 'one probe');
});

test('a service page that redirects to a stalled sign-in host: the sign-in host is the one probed', async (t) => {
    const s = await startSession({ t });
    const { page: signIn, win } = await launchOn(s, SIGN_IN);

    s.fixture.setNetwork('hang', { hosts: ['login.microsoftonline.com'] });
    const mark = s.fixture.mark();
    const provider = 'https://login.microsoftonline.com/common/oauth2/authorize';
    await go(signIn, `https://quillmarch.com/redirect?to=${encodeURIComponent(provider)}`);
    await s.fixture.waitForRequest((r) => r.href === provider, { after: mark });
    const back = await s.fixture.waitForPage(onPage('main', SIGN_IN), { after: mark, timeout: 20000 });
    await win.waitForTitle(back.info.title);
    assert.ok(requestsAfter(s, mark).some(isProbe('login.microsoftonline.com')), 'the stalled host was probed');
});
