// The demo service (demo/, what `scripts/run --demo` shows) in the real shell: it starts on its sign-in page,
// its pages carry the navigation links that the section jumps look for in both web apps, its notification
// button reaches the desktop's notification service, its unread counts (the classic app's title, the group
// app's navigator.setAppBadge) reach the launcher entry, and Orva's links go to the main window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, clickElement } from './harness/index.mjs';
import { startDemoService } from '../../demo/service.mjs';

const onPage = (label, path, host) => (p) => p.label === label && p.url.pathname === path && (!host || p.url.host === host);
const GROUP = '/g/lakeshore-radiology';

/** A session on a fresh demo service whose pages carry the fixture's page agent; the shell starts at `start`. */
async function openDemo(t, start) {
    const fixture = await startDemoService({ agent: true });
    t.after(() => fixture.close());
    const s = await startSession({ t, fixture });
    const mark = fixture.mark();
    const app = await s.launchShell({ stateFile: start ? { lastUrl: start, zoom: 1 } : null });
    const url = new URL(start ?? 'https://quillmarch.com/login');
    const page = await fixture.waitForPage(onPage('main', url.pathname, url.host), { after: mark, timeout: 20000 });
    const win = await app.waitForWindow(page.info.title);
    return { s, app, win, page };
}

test('without a remembered location the demo starts on its sign-in page, and signing in opens the dashboard', async (t) => {
    const { s, win, page } = await openDemo(t, null);
    assert.equal(page.info.href, 'https://quillmarch.com/login');
    assert.equal(page.info.title, 'Sign in · Quillmarch');
    const mark = s.fixture.mark();
    await clickElement(win, page, 'form button[type=submit]');
    const dashboard = await s.fixture.waitForPage(onPage('main', '/dashboard', 'quillmarch.com'), { after: mark });
    assert.equal(dashboard.info.title, '(3) Dashboard · Quillmarch');
    // The form sent no password.
    const post = s.fixture.requests.find((r) => r.method === 'POST' && r.path === '/login');
    assert.deepEqual([...new URLSearchParams(post.body).keys()], ['email']);
});

test('section jumps click the demo\'s own navigation links in both web apps', async (t) => {
    const { s, win, page } = await openDemo(t, 'https://quillmarch.com/dashboard');
    const rows = [
        // [keys, path the jump reaches, host]
        ['ctrl+2', '/schedules', 'quillmarch.com'],
        ['ctrl+3', '/availability', 'quillmarch.com'],
        ['ctrl+4', '/radiologists', 'quillmarch.com'],
        ['ctrl+comma', '/profile', 'quillmarch.com'],
        ['ctrl+1', '/dashboard', 'quillmarch.com'],
        [null, GROUP, 'groups.quillmarch.com'],      // the sidebar's link to the group app
        ['ctrl+2', `${GROUP}/schedules`, 'groups.quillmarch.com'],
        ['ctrl+3', `${GROUP}/me/availability`, 'groups.quillmarch.com'],
        ['ctrl+4', `${GROUP}/users`, 'groups.quillmarch.com'],
        ['ctrl+comma', `${GROUP}/profile`, 'groups.quillmarch.com'],
        ['ctrl+1', GROUP, 'groups.quillmarch.com'],
    ];
    let current = page;
    for (const [keys, path, host] of rows) {
        // Note which link a click follows; the next page of the same origin reads it back.
        await current.eval(() => {
            sessionStorage.removeItem('clicked');
            document.addEventListener('click', (e) => {
                const a = e.target.closest && e.target.closest('a[href]');
                if (a) sessionStorage.setItem('clicked', a.getAttribute('href'));
            }, true);
        });
        const mark = s.fixture.mark();
        if (keys) await win.key(keys);
        else await clickElement(win, current, `a[href="https://groups.quillmarch.com${GROUP}"]`);
        current = await s.fixture.waitForPage(onPage('main', path, host), { after: mark });
        assert.doesNotMatch(current.info.title, /Not found/, `${keys} → ${path}`);
        if (keys) assert.equal(await current.eval(() => sessionStorage.getItem('clicked')), path, `${keys} clicked the page's link`);
    }
});

test('the test notification becomes a desktop notification and the unread count the badge, in both apps', async (t) => {
    const { s, win, page } = await openDemo(t, 'https://quillmarch.com/dashboard');
    const entry = 'application://com.quillmarch.desktop.desktop';
    const counts = () => s.launcherUpdates().map((u) => [u.properties.count, u.properties['count-visible']]);
    await s.waitForLauncherUpdate((u) => u.properties.count === 3);

    const notes = s.notifications().length;
    await clickElement(win, page, '[data-action=notify]');
    const note = await s.waitForNotification((n) => n.summary === 'Shift swap request', { after: notes });
    assert.match(note.body, /Dr\. Tomas Lindqvist asks to swap/);
    await s.waitForLauncherUpdate((u) => u.properties.count === 4);
    assert.equal(await page.eval(() => document.title), '(4) Dashboard · Quillmarch');

    await clickElement(win, page, '#notifications [data-action=read-all]');
    await s.waitForLauncherUpdate((u) => u.properties['count-visible'] === false);
    assert.equal(await page.eval(() => document.title), 'Dashboard · Quillmarch');

    // The group app reports its count with navigator.setAppBadge.
    const mark = s.fixture.mark();
    await page.fire(() => location.assign('https://groups.quillmarch.com/g/lakeshore-radiology'));
    const group = await s.fixture.waitForPage(onPage('main', GROUP, 'groups.quillmarch.com'), { after: mark });
    const before = s.notifications().length;
    await clickElement(win, group, '.demo-box [data-action=notify]');
    await s.waitForNotification((n) => n.summary === 'Coverage alert: Eastgate Clinic', { after: before });
    await s.waitForLauncherUpdate((u) => u.properties.count === 1);
    assert.equal(await group.eval(() => document.querySelector('button.bell').getAttribute('aria-label')), 'Notifications (1 unread)');
    assert.ok(s.launcherUpdates().every((u) => u.app_uri === entry));
    assert.deepEqual(counts(), [[3, true], [4, true], [0, false], [1, true]]);
});

test('Orva opens in the mini window on the host of the app in use, and its links to app pages open in the main window', async (t) => {
    const { s, win } = await openDemo(t, 'https://app.quillmarch.com/radiologists');
    let mark = s.fixture.mark();
    await win.key('ctrl+shift+a');
    const mini = await s.fixture.waitForPage((p) => p.label === 'orva', { after: mark });
    assert.equal(mini.info.href, 'https://app.quillmarch.com/orva-mini');
    const miniWin = await s.x.waitForWindow({ name: 'Orva' });
    await mini.eval(() => {
        document.getElementById('ask').value = 'Which shifts are still open?';
        document.getElementById('composer').requestSubmit();
    });
    await mini.eval(() => new Promise((resolve) => {
        const check = () => (document.querySelector('.msg.bot a[href="/schedules"]') ? resolve(true) : setTimeout(check, 50));
        check();
    }));
    assert.match(await mini.eval(() => document.querySelector('#chat').textContent), /2 shifts are still open this week/);
    mark = s.fixture.mark();
    await clickElement(miniWin, mini, '.msg.bot a[href="/schedules"]');
    await s.fixture.waitForPage(onPage('main', '/schedules', 'app.quillmarch.com'), { after: mark });
    assert.equal(mini.alive, true, 'the mini window stays on Orva');
});
