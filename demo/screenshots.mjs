// Takes the README's pictures of the real shell with the demo service: each window with its frame and
// menu bar, under Xvfb with openbox (the end-to-end harness's session). Run through scripts/screenshots.
//   node demo/screenshots.mjs [DIR]     (default docs/)
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { startSession, sleep, waitFor, REPO_ROOT } from '../tests/e2e/harness/index.mjs';
import { startDemoService } from './service.mjs';

const out = resolve(process.argv[2] ?? join(REPO_ROOT, 'docs'));
mkdirSync(out, { recursive: true });

const onPage = (label, path, host) => (p) => p.label === label && p.url.pathname === path && (!host || p.url.host === host);

// The page agent lets the script wait for each page to be loaded; it adds nothing visible.
const fixture = await startDemoService({ agent: true });
const s = await startSession({ name: 'screenshots', fixture, screen: '1600x1000x24' });

/** A picture of one window with the window manager's frame around it. */
async function shoot(win, name, what) {
    const file = join(out, name);
    const r = await s.run('import', ['-frame', '-window', String(win.id), file], { timeout: 30000 });
    if (r.code !== 0) throw new Error(`import failed for ${name}: ${r.stderr}`);
    console.log(`${file}: ${what}`);
}

/** Starts the shell with a fresh profile (no saved geometry), at `lastUrl` or, when null, at the sign-in page. */
async function launch(lastUrl) {
    return s.launchShell({ stateFile: lastUrl ? { lastUrl, zoom: 1 } : null, geometryFile: null });
}

/** Waits for a page of the main window, then for its window to show that page's title, then for the paint. */
async function showing(app, path, host) {
    const page = await fixture.waitForPage(onPage('main', path, host), { timeout: 20000 });
    const win = await app.waitForWindow(page.info.title);
    await page.eval(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))));
    await sleep(1500);
    return { page, win };
}

try {
    // The launch page while the service does not answer yet: its spinner shows after 700 ms.
    fixture.setNetwork('hang');
    const mark = fixture.mark();
    let app = await launch(null);
    let win = await app.waitForWindow('Quillmarch');
    await fixture.waitForRequest((r) => r.url.searchParams.has('qm-desktop-check'), { after: mark, timeout: 20000 });
    await sleep(1500);
    await shoot(win, 'launch.png', 'the launch page waiting for the service (spinner)');
    fixture.setNetwork('up');
    await app.kill();

    // The offline page: the service refuses every connection.
    fixture.setNetwork('refuse');
    app = await launch(null);
    win = await app.waitForWindow('Quillmarch — Offline');
    await sleep(800);
    await shoot(win, 'offline.png', 'the offline page ("You’re offline", Try Again)');
    fixture.setNetwork('up');
    await app.kill();

    // The classic app: the week's schedule.
    app = await launch('https://quillmarch.com/schedules');
    ({ win } = await showing(app, '/schedules', 'quillmarch.com'));
    await shoot(win, 'classic-app.png', 'the classic app on quillmarch.com: the week\'s schedule');

    // The group app: a group's home page, with its notification bell.
    const page = await fixture.waitForPage(onPage('main', '/schedules', 'quillmarch.com'));
    await page.fire(() => location.assign('https://groups.quillmarch.com/g/lakeshore-radiology'));
    ({ win } = await showing(app, '/g/lakeshore-radiology', 'groups.quillmarch.com'));
    await shoot(win, 'group-app.png', 'the group app on groups.quillmarch.com: a group\'s home page');

    // Mini Orva: the assistant window, after one question.
    await win.key('ctrl+shift+a');
    const mini = await fixture.waitForPage((p) => p.label === 'orva', { timeout: 20000 });
    const miniWin = await s.x.waitForWindow({ name: 'Orva' });
    await mini.eval(() => {
        document.getElementById('ask').value = 'Who is on call tonight?';
        document.getElementById('composer').requestSubmit();
    });
    await waitFor(() => mini.eval(() => document.querySelectorAll('.msg.bot').length >= 2 && !document.querySelector('.typing')));
    await mini.eval(() => document.getElementById('ask').blur());
    await sleep(500);
    await shoot(miniWin, 'mini-orva.png', 'the Mini Orva window (always on top) after a question');
    await app.kill();
} finally {
    await s.stop();
    await fixture.close();
}
