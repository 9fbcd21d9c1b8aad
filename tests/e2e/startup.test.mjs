// Start-up of the real shell: the first run opens the main window on the launch page, which waits for the
// service and then replaces itself with the sign-in page, where the bridge carries the main window's configuration.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession } from './harness/index.mjs';

test('first run without a state file: the main window opens and the sign-in page gets the bridge configuration', async (t) => {
    const s = await startSession({ t });
    // The sign-in page answers only when the test says so, so that the launch page is on screen until then.
    let answerSignIn;
    const signInAnswered = new Promise((resolve) => { answerSignIn = resolve; });
    s.fixture.route('/login', async (req, res, url, fixture) => {
        await signInAnswered;
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(fixture.html({ title: 'Sign in' }));
    });

    const app = await s.launchShell({ stateFile: null, geometryFile: null });
    const win = await app.waitForWindow('Quillmarch');
    const { inner } = await win.geometry();
    assert.deepEqual([inner.width, inner.height], [1360, 880]);
    assert.ok(Math.abs(inner.x + inner.width / 2 - 960) <= 30 && Math.abs(inner.y + inner.height / 2 - 540) <= 30,
        `the main window is centred (at ${inner.x},${inner.y})`);

    // The launch page checked that the service answers before it asked for the start location.
    const login = await s.fixture.waitForRequest((r) => r.href === 'https://quillmarch.com/login');
    const probe = s.fixture.requests.find((r) => r.host === 'quillmarch.com' && r.path === '/favicon.ico' &&
        r.url.searchParams.has('qm-desktop-check'));
    assert.ok(probe && probe.seq < login.seq, 'the launch page probed the service first');
    answerSignIn();

    const page = await s.fixture.waitForPage((p) => p.label === 'main' && p.url.pathname === '/login');
    const { config } = page.info;
    assert.equal(page.info.href, 'https://quillmarch.com/login');
    assert.deepEqual({ ...config, platform: undefined }, {
        apexDomain: 'quillmarch.com',
        authHosts: ['accounts.google.com', 'accounts.youtube.com', 'login.microsoftonline.com', 'login.microsoft.com',
            'login.live.com', 'account.live.com', 'appleid.apple.com'],
        defaultStart: 'https://quillmarch.com/login', groupHost: 'groups.quillmarch.com', label: 'main',
        lightsBottom: 46, lightsMiddle: 26, lightsRight: 90, mini: false, miniPath: '/orva-mini',
        miniStays: ['/login', '/register', '/setup-account', '/forgot-password', '/reset-password', '/post-login', '/api/'],
        overlay: false, platform: undefined,
        sections: {
            availability: { classic: ['/availability', '/my-availability'], group: ['{g}/me/availability', '{g}/time-off'] },
            home: { classic: ['/dashboard', '/home', '/site-schedule'], classicFallback: '/post-login', group: ['{g}'] },
            people: { classic: ['/radiologists'], group: ['{g}/users'] },
            schedule: { classic: ['/schedules', '/my-schedule', '/site-schedule'], group: ['{g}/schedules', '{g}/me/schedule'] },
            settings: { classic: ['/profile', '/my-profile'], group: ['{g}/profile', '{g}/me/profile'] },
        },
        start: 'https://quillmarch.com/login',
        systemSchemes: ['mailto', 'tel', 'sms', 'maps', 'webcal', 'webcals', 'facetime', 'facetime-audio'],
        version: '2.0.7', zoom: 1,
    });
    assert.equal(typeof config.platform, 'string');
    assert.equal(page.info.root['data-qm-desktop'], config.platform);
    assert.deepEqual(page.info.identity, { version: '2.0.7', platform: config.platform });
    assert.match(page.info.userAgent, / QuillmarchDesktop\/2\.0\.7$/);
    assert.equal(page.info.hasIpc, 'object');
    assert.equal(await page.eval('typeof window.__qmIpc.invoke'), 'function');
    await win.waitForTitle('Sign in');

    // Closing the last window ends the shell normally.
    await win.close();
    const exit = await app.exit;
    assert.deepEqual([exit.code, exit.signal], [0, null], exit.stderr);
});
