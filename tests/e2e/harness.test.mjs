// Self-test of the end-to-end harness, without the shell: the fixture service through headless Chromium and
// curl, and a session's display, bus, stand-in services and default handler through small desktop tools.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import tls from 'node:tls';
import { mkdtempSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startFixture, startSession, runCommand, PageError } from './harness/index.mjs';
import { spawnTracked, stopProcess, registerTempDir } from './harness/proc.mjs';

async function withFixture(t) {
    const fixture = await startFixture();
    t.after(() => fixture.close());
    return fixture;
}

function chromium(fixture, url) {
    const profile = mkdtempSync(join(tmpdir(), 'qm-e2e-chromium-'));
    registerTempDir(profile);
    return spawnTracked('/usr/bin/chromium', ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic', `--proxy-server=${fixture.proxyUrl}`,
        `--ignore-certificate-errors-spki-list=${fixture.spki}`, `--user-data-dir=${profile}`, url],
    { stdio: 'ignore' });
}

function curl(fixture, url, extra = []) {
    return runCommand('curl', ['-sS', '--proxy', fixture.proxyUrl, '--cacert', fixture.certFile, ...extra, url], { timeout: 20000 });
}

test('the page agent reports pages and evaluates scripts in them (headless Chromium through the proxy)', async (t) => {
    const fixture = await withFixture(t);
    // A page that records every error that reaches it, to show that the agent never throws into the page.
    fixture.route('/watched', (req, res, url, fx) => {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(fx.html({
            title: 'Watched',
            iframe: url.searchParams.get('iframe'),
            body: `<script>window.__errors = [];
                addEventListener('error', (e) => __errors.push(String(e.message)));
                addEventListener('unhandledrejection', (e) => __errors.push(String(e.reason)));</script>`,
        }));
    });
    const browser = chromium(fixture, 'https://app.quillmarch.com/watched?iframe=https://www.example.org/inner%3Ftitle%3DInner');
    t.after(() => stopProcess(browser));

    const page = await fixture.waitForPage((p) => p.url.pathname === '/watched' && p.isTop, { timeout: 30000 });
    assert.equal(page.info.title, 'Watched');
    assert.equal(page.info.label, null);
    assert.equal(page.info.hasIpc, 'undefined');
    assert.equal(page.info.root.lang, 'en');
    assert.match(page.info.userAgent, /Chrome\//);

    const frame = await fixture.waitForPage((p) => p.url.hostname === 'www.example.org' && !p.isTop);
    assert.equal(frame.info.title, 'Inner');

    const cases = [
        ['an expression', 'document.title', { value: 'Watched' }],
        ['an awaited promise', 'new Promise((r) => setTimeout(() => r([1, "two"]), 50))', { value: [1, 'two'] }],
        ['undefined', 'void 0', { value: undefined }],
        ['a thrown error', 'throw new TypeError("bad input")', { error: 'TypeError: bad input' }],
        ['a rejected promise', 'Promise.reject("refused")', { error: 'refused' }],
        ['a value that is not JSON', 'document.body', { value: '[object HTMLBodyElement]' }],
    ];
    for (const [name, script, expected] of cases) {
        assert.deepEqual(await page.settle(script), expected, name);
    }
    assert.equal(await page.eval((a, b) => a * b, 6, 7), 42);
    await assert.rejects(page.eval('missingFunction()'), (e) => e instanceof PageError && /ReferenceError/.test(e.pageError));
    assert.deepEqual(await page.eval('window.__errors'), []);

    // The agent keeps answering while the page's host is unreachable; the page's own requests are not answered.
    const fetchResult = 'fetch("/probe", { signal: AbortSignal.timeout(700) }).then(() => "answered", () => "failed")';
    for (const mode of ['hang', 'refuse', 'up']) {
        fixture.setNetwork(mode);
        assert.equal(await page.eval(fetchResult), mode === 'up' ? 'answered' : 'failed', `a page request under ${mode}`);
        assert.equal(await page.eval('document.title'), 'Watched', `the agent under ${mode}`);
    }

    const pageRequest = await fixture.waitForRequest((r) => r.path === '/watched');
    assert.equal(pageRequest.via, 'tunnel');
    assert.equal(pageRequest.host, 'app.quillmarch.com');
    assert.ok(fixture.requests.every((r) => !r.path.startsWith('/__qm-agent/')), 'agent traffic stays out of the request log');

    // A page that navigates away stops answering, and its handle says so.
    const mark = fixture.mark();
    await page.fire('location.href = "/schedules?title=Next"');
    const next = await fixture.waitForPage((p) => p.url.pathname === '/schedules', { after: mark });
    assert.equal(next.info.title, 'Next');
    await page.waitForGone(5000);
    await assert.rejects(page.eval('1'), /navigated away or closed/);
    assert.equal(await next.eval('history.length'), 2);
});

test('the proxy serves downloads and plain http, and the unreachable modes hang or refuse', async (t) => {
    const fixture = await withFixture(t);

    const download = await curl(fixture, 'https://app.quillmarch.com/download/report.csv?size=100', ['-D', '-', '-o', '/dev/null']);
    assert.equal(download.code, 0);
    assert.match(download.stdout, /content-disposition: attachment; filename="report.csv"/i);
    assert.match(download.stdout, /content-length: 100/i);
    const broken = await curl(fixture, 'https://app.quillmarch.com/download-fail/broken.bin', ['-o', '/dev/null']);
    assert.equal(broken.code, 18, 'the failing download ends before its announced length');

    const plain = await curl(fixture, 'http://quillmarch.com/login?title=Plain');
    assert.match(plain.stdout, /<title>Plain<\/title>/);
    assert.equal((await fixture.waitForRequest((r) => r.href === 'http://quillmarch.com/login?title=Plain')).via, 'proxy');

    const cases = [
        // mode, url, expected: curl exit code and whether it failed fast
        ['hang', 'https://app.quillmarch.com/login', { code: 28, slow: true }],
        ['hang', 'http://quillmarch.com/login', { code: 28, slow: true }],
        ['refuse', 'https://app.quillmarch.com/login', { failsFast: true }],
        ['refuse', 'http://quillmarch.com/login', { failsFast: true }],
        ['up', 'https://groups.quillmarch.com/g/demo/schedules', { code: 0 }],
    ];
    for (const [mode, url, expected] of cases) {
        fixture.setNetwork(mode);
        const started = Date.now();
        const r = await curl(fixture, url, ['--max-time', '1.5', '-o', '/dev/null']);
        const took = Date.now() - started;
        if (expected.code !== undefined) assert.equal(r.code, expected.code, `${mode} ${url}: ${r.stderr}`);
        if (expected.slow) assert.ok(took >= 1400, `${mode} ${url} answered after ${took} ms`);
        if (expected.failsFast) {
            assert.notEqual(r.code, 0, `${mode} ${url} succeeded`);
            assert.ok(took < 1000, `${mode} ${url} took ${took} ms`);
        }
    }

    // A connection opened while the service is up stalls in 'hang', is answered when it is back, and is cut by 'refuse'.
    const tunnel = await openTunnel(fixture, 'app.quillmarch.com');
    t.after(() => tunnel.destroy());
    assert.match(await tunnel.get('/one', 2000), /^HTTP\/1.1 200/);
    fixture.setNetwork('hang');
    const stalled = tunnel.get('/two', 5000);
    assert.equal(await Promise.race([stalled.then(() => 'answered'), new Promise((r) => setTimeout(() => r('stalled'), 700))]), 'stalled');
    fixture.setNetwork('up');
    assert.match(await stalled, /^HTTP\/1.1 200/);
    fixture.setNetwork('refuse');
    await new Promise((resolve) => (tunnel.destroyed ? resolve() : tunnel.once('close', resolve)));
    fixture.setNetwork('up');
});

/** A keep-alive TLS connection through a CONNECT tunnel of the fixture's proxy, with get(path) → response head. */
function openTunnel(fixture, host) {
    return new Promise((resolve, reject) => {
        const req = http.request({ host: '127.0.0.1', port: fixture.proxyPort, method: 'CONNECT', path: `${host}:443` });
        req.on('error', reject);
        req.on('connect', (res, socket) => {
            // Verified against the fixture's certificate: its names must cover the host.
            const secure = tls.connect({ socket, servername: host, ca: readFileSync(fixture.certFile) });
            secure.on('error', reject);
            secure.get = (path, timeout) => new Promise((ok, fail) => {
                let data = '';
                const onData = (c) => {
                    data += c;
                    if (/\r\n\r\n/.test(data) && /content-length: (\d+)/i.test(data)) {
                        const length = Number(/content-length: (\d+)/i.exec(data)[1]);
                        if (Buffer.byteLength(data.split('\r\n\r\n').slice(1).join('\r\n\r\n')) >= length) done(null);
                    }
                };
                const timer = setTimeout(() => done(new Error(`no answer for ${path} within ${timeout} ms`)), timeout);
                const done = (err) => { clearTimeout(timer); secure.off('data', onData); err ? fail(err) : ok(data); };
                secure.on('data', onData);
                secure.write(`GET ${path} HTTP/1.1\r\nHost: ${host}\r\nConnection: keep-alive\r\n\r\n`);
            });
            secure.once('secureConnect', () => resolve(secure));
        });
        req.end();
    });
}

test('a session has a display with a window manager, a private bus with stand-in services, and a default handler', async (t) => {
    const s = await startSession({ t });

    // Notifications and the launcher-entry signal on the private bus.
    assert.equal((await s.run('notify-send', ['-a', 'Quillmarch', '-i', 'dialog-information', 'Download complete', 'report.csv was saved to Downloads.'])).code, 0);
    const note = await s.waitForNotification((n) => n.summary === 'Download complete');
    assert.equal(note.app_name, 'Quillmarch');
    assert.equal(note.app_icon, 'dialog-information');
    assert.equal(note.body, 'report.csv was saved to Downloads.');
    const emitted = await s.run('gdbus', ['emit', '--session', '--object-path', '/com/canonical/unity/launcherentry/1',
        '--signal', 'com.canonical.Unity.LauncherEntry.Update', 'application://com.quillmarch.desktop.desktop',
        "{'count': <int64 7>, 'count-visible': <true>}"]);
    assert.equal(emitted.code, 0, emitted.stderr);
    const update = await s.waitForLauncherUpdate();
    assert.deepEqual([update.app_uri, update.properties], ['application://com.quillmarch.desktop.desktop', { count: 7, 'count-visible': true }]);

    // The default handler of the session's XDG folders, and its Downloads folder as GLib sees it.
    for (const url of ['https://www.example.org/elsewhere', 'mailto:someone@example.org', `file://${s.paths.downloads}`]) {
        const before = s.opened().length;
        assert.equal((await s.run('gio', ['open', url])).code, 0);
        assert.equal((await s.waitForOpen(() => true, { after: before })).url, url);
    }
    const downloadDir = await s.run('/usr/bin/python3', ['-c',
        'from gi.repository import GLib; print(GLib.get_user_special_dir(GLib.UserDirectory.DIRECTORY_DOWNLOAD))']);
    assert.equal(downloadDir.stdout.trim(), s.paths.downloads);

    // A small X program: found by title, its geometry and states read, its icon decoded, closed politely.
    const xmessage = spawnTracked('xmessage', ['-title', 'qm-probe', '-geometry', '300x120+40+50', 'probe'], { env: s.env, stdio: 'ignore' });
    t.after(() => stopProcess(xmessage));
    const win = await s.x.waitForWindow({ name: 'qm-probe' });
    const g = await win.geometry();
    assert.deepEqual([g.inner.width, g.inner.height, g.outer.x, g.outer.y], [300, 120, 40, 50]);
    assert.ok(g.frame.top > 0, 'openbox decorates the window');
    await s.x.must('xprop', ['-id', String(win.id), '-f', '_NET_WM_ICON', '32c', '-set', '_NET_WM_ICON', '2,1,0xffff0000,0x800000ff']);
    const icon = await win.icon();
    assert.deepEqual([icon.width, icon.height, icon.pixel(0, 0), icon.pixel(1, 0)], [2, 1, [255, 0, 0, 255], [0, 0, 255, 128]]);
    await win.maximize();
    await win.waitFor(async (w) => (await w.states()).maximized, { message: 'maximized' });
    const shot = await s.screenshot(join(s.paths.logs, 'screen.png'));
    assert.ok(statSync(shot).size > 1000);
    await win.close();
    assert.equal((await xmessage.exited).code, 1, 'xmessage ends as for WM_DELETE_WINDOW');

    // Everything the session started ends with it.
    const pids = Object.values(s.processes).map((p) => p.pid);
    await s.stop();
    for (const pid of pids) assert.throws(() => process.kill(pid, 0), /ESRCH/, `process ${pid} still runs`);
});
