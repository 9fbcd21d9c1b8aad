// The seven host commands in the real shell, called through the page's IPC entry point as the bridge calls
// them, and what the desktop shows for each: notifications on the session bus, the window icon and the
// launcher entry, the default handlers, the launch page, the state file, the print dialog and the window state.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { REPO_ROOT, APP_ID, runCommand } from './harness/index.mjs';
import { join } from 'node:path';
import { mkdirSync } from 'node:fs';
import {
    openApp, invoke, openMini, fileStamp, badgePicture, waitForIcon,
} from './command-helpers.mjs';

const scalars = (text, n) => [...text].slice(0, n).join('');

test('desktop_notify: title cut to 200 and body to 1000 characters, body optional, title required', async (t) => {
    const { s, page } = await openApp(t);
    const latin = Array.from({ length: 300 }, (_, i) => 'Shift swap é '[i % 13]).join('');
    const astral = Array.from({ length: 250 }, (_, i) => String.fromCodePoint(0x1F600 + (i % 40))).join('');
    const longBody = Array.from({ length: 1500 }, (_, i) => 'Ré'[i % 2]).join('');
    const astralBody = Array.from({ length: 1500 }, (_, i) => String.fromCodePoint(0x1D400 + (i % 50))).join('');
    assert.equal(astral.length, 500, 'the astral title is 500 UTF-16 units in the page');

    const shown = [
        [{ title: latin, body: longBody }, scalars(latin, 200), scalars(longBody, 1000)],
        [{ title: astral, body: astralBody }, scalars(astral, 200), scalars(astralBody, 1000)],
        [{ title: 'Null body', body: null }, 'Null body', ''],
        [{ title: 'Empty body', body: '' }, 'Empty body', ''],
        [{ title: 'No body key', extra: 1 }, 'No body key', ''],
        // The service reads markup in bodies: page text is escaped so that it shows as written.
        [{ title: 'Tom & <Jerry>', body: 'Ann <b>&</b> Bob' }, 'Tom & <Jerry>', 'Ann &lt;b&gt;&amp;&lt;/b&gt; Bob'],
        // Text cut inside a surrogate pair: JSON.stringify writes the lone halves as escapes, which the
        // host reads as U+FFFD, and the call is answered.
        [{ title: 'Cut \u{1F600}'.slice(0, 5), body: '\uDE00 low half' }, 'Cut \uFFFD', '\uFFFD low half'],
    ];
    for (const [args, summary, body] of shown) {
        const before = s.notifications().length;
        assert.deepEqual(await invoke(page, 'desktop_notify', args), { value: null });
        const n = await s.waitForNotification(() => true, { after: before });
        assert.deepEqual([n.summary, n.body], [summary, body], `notification for ${JSON.stringify(args).slice(0, 40)}`);
        // The desktop's notification service gets the application's identity and nothing else.
        assert.equal(n.app_name, 'Quillmarch');
        assert.equal(n.app_icon, APP_ID);
        assert.equal(n.hints['desktop-entry'], APP_ID);
        assert.deepEqual(Object.keys(n.hints).filter((k) => !['desktop-entry', 'sender-pid'].includes(k)), []);
        assert.deepEqual(n.actions, []);
    }

    // A missing or mistyped argument fails with one string naming the command and the argument; nothing shows.
    const before = s.notifications().length;
    for (const [args, key] of [[{}, 'title'], [{ title: null }, 'title'], [{ title: 42 }, 'title'],
        [{ body: 'Only a body' }, 'title'], [{ title: 'Body is a number', body: 7 }, 'body']]) {
        const r = await invoke(page, 'desktop_notify', args);
        assert.equal(r.type, 'string', `rejected with a string for ${JSON.stringify(args)}`);
        assert.match(r.error, /desktop_notify/);
        assert.match(r.error, new RegExp(`\\b${key}\\b`));
    }
    assert.deepEqual(await invoke(page, 'desktop_notify', { title: 'After the failures' }), { value: null });
    await s.waitForNotification((n) => n.summary === 'After the failures', { after: before });
    assert.deepEqual(s.notifications().slice(before).map((n) => n.summary), ['After the failures']);
});

test('desktop_set_badge: the window icon and the launcher entry follow the main window\'s count', async (t) => {
    const { s, app, win, page } = await openApp(t);
    const plain = await win.icon();
    assert.ok(plain && plain.width >= 32 && plain.height >= 32, 'the main window has an icon to badge');
    const launcher = () => s.launcherUpdates().map((u) => [u.app_uri, u.properties.count, u.properties['count-visible']]);
    const entry = `application://${APP_ID}.desktop`;
    const set = async (args) => assert.deepEqual(await invoke(page, 'desktop_set_badge', args), { value: null },
        `desktop_set_badge ${JSON.stringify(args)}`);

    await set({ count: 5 });
    await waitForIcon(win, plain, badgePicture(5), 'the "5" badge');
    await s.waitForLauncherUpdate(() => true);
    await set({ count: 5 });
    await set({ count: 0 });
    await waitForIcon(win, plain, null, 'no badge');
    await s.waitForLauncherUpdate(() => true, { after: 1 });
    for (const args of [{ count: -3 }, { count: null }, {}]) await set(args);
    await set({ count: 10 });
    await waitForIcon(win, plain, badgePicture(10), 'the "9+" badge');
    await s.waitForLauncherUpdate((u) => u.properties.count === 10);
    await set({ count: 12345 });
    await s.waitForLauncherUpdate((u) => u.properties.count === 12345);
    await waitForIcon(win, plain, badgePicture(12345), 'the "9+" badge');
    assert.deepEqual(badgePicture(12345), badgePicture(10));

    // A count that is not a 64-bit integer fails, naming the command and the argument, and changes nothing.
    for (const count of [2.5, '3', true, 1e20]) {
        const r = await invoke(page, 'desktop_set_badge', { count });
        assert.equal(r.type, 'string');
        assert.match(r.error, /desktop_set_badge/);
        assert.match(r.error, /\bcount\b/);
    }

    // From the mini window the call succeeds and does nothing.
    const mini = await openMini(s, win, page);
    const miniWin = await app.waitForWindow(mini.info.title);
    assert.deepEqual(await invoke(mini, 'desktop_set_badge', { count: 3 }), { value: null });
    assert.deepEqual(await invoke(mini, 'desktop_set_badge', { count: null }), { value: null });
    await waitForIcon(miniWin, plain, null, 'no badge on the mini window');

    // The last call of the main window clears the badge; the launcher entry saw one update per change.
    await waitForIcon(win, plain, badgePicture(10), 'the "9+" badge still');
    await set({ count: null });
    await waitForIcon(win, plain, null, 'no badge');
    await s.waitForLauncherUpdate(() => true, { after: 4 });
    assert.deepEqual(launcher(), [[entry, 5, true], [entry, 0, false], [entry, 10, true], [entry, 12345, true],
        [entry, 0, false]]);
});

test('desktop_open_external hands web, mail and telephone links to the default handler and nothing else', async (t) => {
    const { s, page } = await openApp(t);
    // The URL parser's own description of a text that is no absolute URL.
    const parser = await runCommand(join(REPO_ROOT, 'build', 'qm-url'), ['not a url']);
    const parserText = /^qm-url: (.+)$/m.exec(parser.stderr)?.[1];
    assert.ok(parserText, `qm-url names the problem: ${parser.stderr}`);

    // A link whose text is also the name of a folder in the shell's working folder is still a link.
    mkdirSync(join(s.paths.home, 'mailto:team@example.org'));
    const opened = [
        ['mailto:team@example.org', 'mailto:team@example.org'],
        ['mailto:someone@example.org?subject=Shift swap', 'mailto:someone@example.org?subject=Shift%20swap'],
        ['tel:+15550100', 'tel:+15550100'],
        ['https://www.example.org/elsewhere?q=1', 'https://www.example.org/elsewhere?q=1'],
        ['HTTPS://App.Quillmarch.com:443/dashboard', 'https://app.quillmarch.com/dashboard'],
    ];
    for (const [url, handed] of opened) {
        assert.deepEqual(await invoke(page, 'desktop_open_external', { url }), { value: null }, url);
        await s.waitForOpen((o) => o.url === handed);
    }

    const cannot = "This link can't be opened.";
    const refused = [
        ['javascript:alert(1)', cannot],
        ['file:///etc/hostname', cannot],
        [`file://${s.paths.downloads}`, cannot],
        ['qm-app://localhost/index.html', cannot],
        ['data:text/html,hello', cannot],
        ['not a url', parserText],
        [s.paths.downloads, parserText],
    ];
    for (const [url, text] of refused) {
        assert.deepEqual(await invoke(page, 'desktop_open_external', { url }), { error: text, type: 'string' }, url);
    }
    const missing = await invoke(page, 'desktop_open_external', {});
    assert.match(missing.error, /desktop_open_external/);
    assert.match(missing.error, /\burl\b/);

    // Nothing refused reached a handler or the file manager.
    assert.deepEqual(await invoke(page, 'desktop_open_external', { url: 'mailto:last@example.org' }), { value: null });
    await s.waitForOpen((o) => o.url === 'mailto:last@example.org');
    assert.deepEqual(s.opened().map((o) => o.url).sort(), [...opened.map(([, h]) => h), 'mailto:last@example.org'].sort());
    assert.deepEqual(s.fileManagerCalls(), []);
});

test('desktop_offline sends the calling window to the offline launch page, which returns to the target', async (t) => {
    const { s, app, win, page } = await openApp(t);
    const mini = await openMini(s, win, page);
    const miniWin = await app.waitForWindow(mini.info.title);
    // While the target's host does not answer, the launch page stays on screen.
    s.fixture.setNetwork('hang', { hosts: ['app.quillmarch.com', 'quillmarch.com'] });

    // The main window: the target keeps its path, query and fragment through the launch page's query.
    const reported = 'https://APP.quillmarch.com:443/schedules/week 2?site=North & South&q=ä+1#today';
    const target = new URL(reported).href;
    assert.equal(target, 'https://app.quillmarch.com/schedules/week%202?site=North%20&%20South&q=%C3%A4+1#today');
    let mark = s.fixture.mark();
    // The answer is kept in the tab's session storage of the app's origin, where the returned page finds it.
    await page.fire((url) => {
        window.__qmIpc.invoke('desktop_offline', { url }).then(
            (value) => sessionStorage.setItem('offline-answer', JSON.stringify({ value })),
            (error) => sessionStorage.setItem('offline-answer', JSON.stringify({ error })));
    }, reported);
    await win.waitForTitle('Quillmarch — Offline');
    await s.fixture.waitForRequest((r) => r.host === 'app.quillmarch.com' && r.path === '/favicon.ico' &&
        r.url.searchParams.has('qm-desktop-check'), { after: mark });
    assert.equal(await miniWin.title(), mini.info.title, 'the mini window stays where it was');
    s.fixture.setNetwork('up');
    const back = await s.fixture.waitForPage((p) => p.label === 'main', { after: mark });
    assert.equal(back.info.href, target);
    assert.deepEqual(JSON.parse(await back.eval(() => sessionStorage.getItem('offline-answer'))), { value: null });

    // The mini window: a URL that is not a service URL gives the sign-in page as the target.
    s.fixture.setNetwork('hang', { hosts: ['app.quillmarch.com', 'quillmarch.com'] });
    mark = s.fixture.mark();
    await mini.fire(() => { window.__qmIpc.invoke('desktop_offline', { url: 'http://app.quillmarch.com/dashboard' }); });
    await miniWin.waitForTitle('Quillmarch — Offline');
    await s.fixture.waitForRequest((r) => r.host === 'quillmarch.com' && r.path === '/favicon.ico', { after: mark });
    s.fixture.setNetwork('up');
    const signIn = await s.fixture.waitForPage((p) => p.label === 'orva', { after: mark });
    assert.equal(signIn.info.href, 'https://quillmarch.com/login');
    assert.equal((await back.refresh()).href, target, 'the main window stays where it was');

    // A call without a URL fails and moves nothing.
    const r = await invoke(back, 'desktop_offline', {});
    assert.match(r.error, /desktop_offline/);
    assert.match(r.error, /\burl\b/);
    assert.equal((await back.refresh()).href, target);
});

test('desktop_remember: the main window stores an app location and writes the state file only when it changes', async (t) => {
    // A service page outside the app paths: the shell and the bridge remember nothing of it by themselves.
    const start = 'https://app.quillmarch.com/e2e/remember';
    const { s, win, page } = await openApp(t, { start, zoom: 1.25 });
    const file = s.paths.stateFile;
    assert.deepEqual(s.readState(), { lastUrl: start, zoom: 1.25 });
    const remember = async (p, url) => assert.deepEqual(await invoke(p, 'desktop_remember', { url }), { value: null }, url);

    const before = fileStamp(file);
    await remember(page, 'https://app.quillmarch.com/schedules/week?site=1#today');
    assert.deepEqual(s.readState(), { lastUrl: 'https://app.quillmarch.com/schedules/week', zoom: 1.25 });
    const written = fileStamp(file);
    assert.notDeepEqual(written, before, 'the state file was written');

    // The same location again, and pages that are not app locations, leave the file alone.
    for (const url of ['https://app.quillmarch.com/schedules/week', 'https://app.quillmarch.com/schedules/week?other=2',
        'https://quillmarch.com/login', 'https://www.example.org/dashboard', 'http://app.quillmarch.com/rules',
        'not a url']) {
        await remember(page, url);
    }
    const missing = await invoke(page, 'desktop_remember', {});
    assert.match(missing.error, /desktop_remember/);
    assert.match(missing.error, /\burl\b/);

    // Another window's calls store nothing.
    const mini = await openMini(s, win, page);
    await remember(mini, 'https://app.quillmarch.com/rules');
    assert.deepEqual(fileStamp(file), written, 'the state file was not written again');
    assert.deepEqual(s.readState(), { lastUrl: 'https://app.quillmarch.com/schedules/week', zoom: 1.25 });

    await remember(page, 'https://groups.quillmarch.com/g/north/schedule');
    assert.deepEqual(s.readState(), { lastUrl: 'https://groups.quillmarch.com/g/north/schedule', zoom: 1.25 });
});

test('desktop_print opens the print dialog and answers at once; desktop_titlebar_double_click toggles maximized', async (t) => {
    const { app, win, page } = await openApp(t);
    const pid = app.pid;
    assert.deepEqual(await invoke(page, 'desktop_print'), { value: null });
    const dialog = await app.waitForWindow('Print');
    assert.equal(await dialog.pid(), pid);
    // The page keeps answering while the dialog is open; the dialog goes away when cancelled.
    assert.equal(await page.eval('1 + 1'), 2);
    await dialog.key('Escape');
    await dialog.waitForClosed();

    assert.equal((await win.states()).maximized, false);
    assert.deepEqual(await invoke(page, 'desktop_titlebar_double_click'), { value: null });
    await win.waitFor(async (w) => (await w.states()).maximized, { message: 'maximized' });
    assert.deepEqual(await invoke(page, 'desktop_titlebar_double_click', {}), { value: null });
    await win.waitFor(async (w) => !(await w.states()).maximized, { message: 'restored' });
});
