// One shell per user: a later launch hands its command line to the running shell over the user's
// private socket and ends with status 0 before it needs a display; the running shell brings its main
// window forward and follows a quillmarch: link. Also the installed desktop entry (xdg-open), many
// launches at once, a shell that was killed, and other users.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, waitFor, runCommand, REPO_ROOT, APP_ID } from './harness/index.mjs';
import { spawnTracked, stopProcess } from './harness/proc.mjs';

const DASHBOARD = 'https://quillmarch.com/dashboard';
const SOCKET = `${APP_ID}-sic`;
const LOCK = `${APP_ID}-sim`;
const CLIENT = join(REPO_ROOT, 'tests/e2e/harness/second-launch-client.py');
const NOBODY = { user: 'nobody', group: 'nogroup' };
const ROOT_MESSAGES = join(REPO_ROOT, 'tests/e2e/harness/x-root-messages.py');

const mainPage = (path, host = 'quillmarch.com') => (p) => p.label === 'main' && p.url.pathname === path && p.url.host === host;
const mainAt = (href) => (p) => p.label === 'main' && p.href === href;

/** A later launch with these arguments, without a display: it must end with 0 and say nothing. Returns its run time. */
async function secondLaunch(s, args = [], env = {}) {
    const started = Date.now();
    const later = await s.launchShell({ args, env: { DISPLAY: '', ...env } });
    const exit = await later.exit;
    assert.deepEqual([exit.code, exit.signal, exit.stderr], [0, null, ''], `the later launch ${JSON.stringify(args)} ended with 0`);
    return Date.now() - started;
}

/** Sends records ([[identifier, text], ...]) over the shell's socket, as this user or as another one ({user, group}). */
async function sendRecords(s, records, { user, group } = {}) {
    const socket = join(s.paths.runtime, SOCKET);
    const python = ['/usr/bin/python3', CLIENT, socket, JSON.stringify(records)];
    const [cmd, ...args] = user ? ['setpriv', `--reuid=${user}`, `--regid=${group}`, '--clear-groups', ...python] : python;
    const r = await s.run(cmd, args, { timeout: 30000 });
    assert.equal(r.code, 0, r.stderr);
    return JSON.parse(r.stdout.trim());
}

/** Records the client messages sent to the root window (harness/x-root-messages.py). */
function recordRootMessages(s, t) {
    const proc = spawnTracked('/usr/bin/python3', [ROOT_MESSAGES], { env: s.env, stdio: ['ignore', 'pipe', 'pipe'] });
    t.after(() => stopProcess(proc));
    const messages = [];
    let buffer = '';
    proc.stdout.setEncoding('utf8');
    proc.stdout.on('data', (chunk) => {
        buffer += chunk;
        for (let nl = buffer.indexOf('\n'); nl >= 0; nl = buffer.indexOf('\n')) {
            messages.push(JSON.parse(buffer.slice(0, nl)));
            buffer = buffer.slice(nl + 1);
        }
    });
    return {
        waitFor: (pred) => waitFor(() => messages.find(pred), { timeout: 10000,
            message: () => `a message to the root window; have ${JSON.stringify(messages).slice(0, 1500)}` }),
        /** The whole startup-notification messages, each sent in 20-byte pieces from a window of its own. */
        startupMessages: () => {
            const texts = new Map();
            for (const m of messages) {
                if (m.type === '_NET_STARTUP_INFO_BEGIN') texts.set(m.window, m.text);
                else if (m.type === '_NET_STARTUP_INFO' && texts.has(m.window)) texts.set(m.window, texts.get(m.window) + m.text);
            }
            return [...texts.values()].map((text) => text.split('\0')[0]);
        },
    };
}

async function minimize(win) {
    await win.minimize();
    await win.waitFor(async (w) => (await w.states()).hidden, { message: 'minimized' });
}

/** Waits until the window is un-minimized, mapped and has the focus. */
async function waitForFront(s, win) {
    await win.waitFor(async (w) => !(await w.states()).hidden && await w.viewable() &&
        (await s.x.activeWindow())?.id === w.id, { timeout: 15000, message: 'restored, shown and focused' });
}

test('a second launch without arguments brings the main window forward, changes nothing else and needs no display', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({ stateFile: { lastUrl: DASHBOARD, zoom: 1.25 } });
    const page = await s.fixture.waitForPage(mainPage('/dashboard'));
    const win = await app.waitForWindow('quillmarch.com/dashboard');
    const before = { inner: (await win.geometry()).inner, title: await win.title(), state: s.readStateText() };
    await minimize(win);
    assert.notEqual((await s.x.activeWindow())?.id, win.id);

    const mark = s.fixture.mark();
    const took = await secondLaunch(s);
    t.diagnostic(`the later launch ended after ${took} ms`);
    await waitForFront(s, win);

    // The same page, not loaded again; the same place, title and state file; still one window.
    assert.ok(page.alive);
    assert.equal(await page.eval('location.href'), DASHBOARD);
    assert.ok(!s.fixture.requests.some((r) => r.seq > mark && r.path === '/dashboard'), 'nothing was loaded');
    assert.deepEqual((await win.geometry()).inner, before.inner);
    assert.equal(await win.title(), before.title);
    assert.equal(s.readStateText(), before.state);
    assert.deepEqual((await s.x.windows()).map((w) => w.id), [win.id]);
    assert.ok(app.running);
});

test('a later launch with an app link sends the main window there; any other command line only brings it forward', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({ stateFile: { lastUrl: DASHBOARD, zoom: 1 } });
    let page = await s.fixture.waitForPage(mainPage('/dashboard'));
    const win = await app.waitForWindow('quillmarch.com/dashboard');

    const cases = [
        { args: ['quillmarch://schedules/2024?week=3#top'], href: 'https://quillmarch.com/schedules/2024?week=3#top' },
        { args: ['https://quillmarch.com/other-scheme'], never: '/other-scheme' },
        { args: ['quillmarch://www.example.org/foreign-host'], never: '/foreign-host' },
        { args: ['quillmarch://two-arguments', 'quillmarch://second'], never: '/two-arguments' },
        { args: ['quillmarch://two-arguments', '--verbose'], never: '/two-arguments' },
        // A service host in any letter case keeps its host, in lower case, and loses the port.
        { args: ['quillmarch://APP.Quillmarch.com:8443/g/team?x=1'], href: 'https://app.quillmarch.com/g/team?x=1' },
    ];
    const start = s.fixture.mark();
    for (const c of cases) {
        await minimize(win);
        const mark = s.fixture.mark();
        await secondLaunch(s, c.args);
        await waitForFront(s, win);
        if (c.href) {
            page = await s.fixture.waitForPage(mainAt(c.href), { after: mark, timeout: 15000 });
        } else {
            assert.ok(page.alive, `${JSON.stringify(c.args)} left the page on screen`);
        }
    }
    // Each ignored launch was handled before the next one began, and a link after them all arrived: none of
    // them sent the window anywhere.
    for (const c of cases.filter((x) => x.never)) {
        assert.ok(!s.fixture.requests.some((r) => r.seq > start && r.path === c.never), `${JSON.stringify(c.args)} loaded nothing`);
    }
    assert.deepEqual((await s.x.windows()).map((w) => w.id), [win.id]);
});

test('the running shell reads the older message form, skips unknown identifiers and takes the launcher\'s startup token', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({ stateFile: { lastUrl: DASHBOARD, zoom: 1 } });
    await s.fixture.waitForPage(mainPage('/dashboard'));
    const win = await app.waitForWindow('quillmarch.com/dashboard');

    await minimize(win);
    const mark = s.fixture.mark();
    // 1541 is no known identifier: the whole message is ignored.
    assert.deepEqual(await sendRecords(s, [[1541, '/home\0/usr/bin/quillmarch\0quillmarch://unknown-identifier']]),
        { connected: true, closed: true });
    // 1542: read up to the first zero byte, split at "|".
    assert.deepEqual(await sendRecords(s, [[1542, '/home|/usr/bin/quillmarch|quillmarch://older-form\0quillmarch://x']]),
        { connected: true, closed: true });
    await waitForFront(s, win);
    await s.fixture.waitForPage(mainAt('https://quillmarch.com/older-form'), { after: mark });
    assert.ok(!s.fixture.requests.some((r) => r.seq > mark && r.path === '/unknown-identifier'));
    // A message cut off inside a record is ignored too.
    const cut = await s.run('/usr/bin/python3', ['-c', `
import socket, struct, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(struct.pack('<II', 1543, 100) + b'/\\0quillmarch\\0quillmarch://cut-off'); s.shutdown(socket.SHUT_WR)
s.settimeout(15); print(s.recv(1) == b'')`, join(s.paths.runtime, SOCKET)]);
    assert.equal(cut.stdout.trim(), 'True', cut.stderr);

    // The launcher's startup-notification token travels with the launch. On X11 it carries the time of the
    // user's action: the shell asks the window manager for the focus with that time, puts the token on its
    // windows' leader and ends the launcher's startup sequence with it.
    const root = recordRootMessages(s, t);
    const now = (await root.waitFor((m) => 'time' in m)).time;
    await minimize(win);
    const token = `qm-e2e-${process.pid}-launch_TIME${now}`;
    await secondLaunch(s, ['quillmarch://after-token'], { DESKTOP_STARTUP_ID: token });
    await waitForFront(s, win);
    await s.fixture.waitForPage(mainAt('https://quillmarch.com/after-token'), { after: mark });
    assert.ok(!s.fixture.requests.some((r) => r.seq > mark && r.path === '/cut-off'));
    const activation = await root.waitFor((m) => m.type === '_NET_ACTIVE_WINDOW' && m.window === win.id);
    assert.deepEqual(activation.data.slice(0, 2), [1, now], 'an application\'s focus request at the launch\'s time');
    await root.waitFor(() => root.startupMessages().includes(`remove: ID="${token}"`));
    const leader = /0x[0-9a-f]+/i.exec((await s.x.run('xprop', ['-id', String(win.id), 'WM_CLIENT_LEADER'])).stdout)?.[0];
    assert.ok(leader, 'the main window names its leader');
    const startupId = await s.x.run('xprop', ['-id', leader, '-notype', '_NET_STARTUP_ID']);
    assert.match(startupId.stdout, new RegExp(`_NET_STARTUP_ID = "${token}"`));
});

test('xdg-open starts the installed shell with a quillmarch: link and hands later links to it', async (t) => {
    const s = await startSession({ t });
    // Installed into the session's own XDG data folder, the way `cmake --install` lays it out.
    const prefix = join(s.paths.home, '.local');
    const install = await runCommand('cmake', ['--install', join(REPO_ROOT, 'build'), '--prefix', prefix], { timeout: 120000 });
    assert.equal(install.code, 0, install.stderr);
    const entryFile = join(s.paths.data, 'applications', `${APP_ID}.desktop`);
    for (const file of [join(prefix, 'bin/quillmarch'), join(prefix, 'lib/quillmarch/webext/libqm-webext.so'), entryFile]) {
        assert.ok(existsSync(file), `${file} is installed`);
    }
    for (const size of [32, 128, 256]) {
        const png = readFileSync(join(s.paths.data, `icons/hicolor/${size}x${size}/apps/${APP_ID}.png`));
        assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `the ${size} px icon`);
    }
    const entry = Object.fromEntries(readFileSync(entryFile, 'utf8').split('\n').filter((l) => l.includes('='))
        .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
    assert.deepEqual({ Name: entry.Name, Exec: entry.Exec, MimeType: entry.MimeType, Icon: entry.Icon, StartupNotify: entry.StartupNotify },
        { Name: 'Quillmarch', Exec: 'quillmarch %u', MimeType: 'x-scheme-handler/quillmarch;', Icon: APP_ID, StartupNotify: 'true' });
    const env = {
        ...s.env, PATH: `${join(prefix, 'bin')}:${s.env.PATH}`,
        QM_TEST_PROXY: s.fixture.proxyUrl, QM_TEST_TRUST_CERT: s.fixture.certFile,
    };
    const query = await runCommand('xdg-mime', ['query', 'default', 'x-scheme-handler/quillmarch'], { env });
    assert.equal(query.stdout.trim(), `${APP_ID}.desktop`);

    // No shell runs: xdg-open starts the installed one on the link (xdg-open waits for it to end).
    s.writeStateFile({ lastUrl: DASHBOARD, zoom: 1 });
    const opener = spawnTracked('xdg-open', ['quillmarch://schedules'], { env, cwd: s.paths.home, stdio: ['ignore', 'pipe', 'pipe'] });
    t.after(() => stopProcess(opener));
    let openerErr = '';
    opener.stderr.on('data', (c) => { openerErr += c; });
    const page = await s.fixture.waitForPage(mainPage('/schedules'), { timeout: 30000 });
    // The installed program found its web-process extension: the page reaches the host.
    assert.equal(page.info.hasIpc, 'object');
    const win = await s.x.waitForWindow({ name: 'quillmarch.com/schedules' }, { timeout: 20000 });
    const [, wmClass] = await win.wmClass();
    assert.equal(entry.StartupWMClass, wmClass, 'StartupWMClass names the main window\'s class');

    // A second xdg-open reaches the running shell and ends.
    await minimize(win);
    const mark = s.fixture.mark();
    const second = await runCommand('xdg-open', ['quillmarch://g/team'], { env, timeout: 30000 });
    assert.equal(second.code, 0, second.stderr);
    await s.fixture.waitForPage(mainAt('https://quillmarch.com/g/team'), { after: mark });
    await waitForFront(s, win);
    assert.equal((await s.x.windows()).length, 1);

    await win.close();
    const ended = await opener.exited;
    assert.equal(ended.code, 0, openerErr);
});

test('twenty launches at once leave exactly one shell, and the other nineteen end with 0', async (t) => {
    const s = await startSession({ t });
    s.writeStateFile({ lastUrl: DASHBOARD, zoom: 1 });
    const shells = await Promise.all(Array.from({ length: 20 }, () => s.launchShell()));
    await waitFor(() => shells.filter((x) => !x.running).length >= 19, { timeout: 60000, interval: 100,
        message: () => `nineteen launches to end (${shells.filter((x) => !x.running).length} ended)` });
    const running = shells.filter((x) => x.running);
    assert.equal(running.length, 1);
    const win = await running[0].waitForWindow('quillmarch.com/dashboard', { timeout: 30000 });
    for (const other of shells.filter((x) => x !== running[0])) {
        const exit = await other.exit;
        assert.deepEqual([exit.code, exit.signal, exit.stderr], [0, null, ''], `launch ${other.pid}`);
    }
    assert.deepEqual((await s.x.windows()).map((w) => w.id), [win.id]);
    assert.equal((await s.x.windows({ pid: running[0].pid })).length, 1);
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(running[0].running, 'the one shell keeps running');
});

test('after the shell is killed, the next launch is the running shell at once', async (t) => {
    const s = await startSession({ t });
    const first = await s.launchShell({ stateFile: { lastUrl: DASHBOARD, zoom: 1 } });
    await first.waitForWindow('quillmarch.com/dashboard');
    // Only the shell's own process dies; its web processes live on for a moment, as after a crash.
    process.kill(first.pid, 'SIGKILL');
    assert.equal((await first.exit).signal, 'SIGKILL');
    assert.ok(statSync(join(s.paths.runtime, SOCKET)).isSocket(), 'the dead shell left its socket behind');

    const mark = s.fixture.mark();
    const next = await s.launchShell();
    const win = await next.waitForWindow('quillmarch.com/dashboard');
    await s.fixture.waitForPage(mainPage('/dashboard'), { after: mark });
    assert.ok(next.running);
    // And it receives the launches after it.
    await minimize(win);
    await secondLaunch(s, ['quillmarch://after-crash']);
    await s.fixture.waitForPage(mainAt('https://quillmarch.com/after-crash'), { after: mark });
    await waitForFront(s, win);
});

test('another user can neither reach the socket nor hand a launch over', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({ stateFile: { lastUrl: DASHBOARD, zoom: 1 } });
    await s.fixture.waitForPage(mainPage('/dashboard'));
    await app.waitForWindow('quillmarch.com/dashboard');
    const runtime = s.paths.runtime;
    const socket = join(runtime, SOCKET);
    assert.equal(statSync(runtime).mode & 0o777, 0o700);
    assert.ok(statSync(socket).isSocket());
    assert.equal(statSync(socket).mode & 0o777, 0o600, 'the socket is the user\'s only');
    assert.equal(statSync(join(runtime, LOCK)).mode & 0o777, 0o600);

    // Let other users through the folders, so that only the socket's own mode stands in the way.
    const opened = [s.dir, runtime];
    for (const dir of opened) chmodSync(dir, 0o711);
    const mark = s.fixture.mark();
    assert.deepEqual(await sendRecords(s, [[1543, '/\0quillmarch\0quillmarch://from-nobody']], NOBODY),
        { connected: false, error: 'EACCES' });

    // With the socket opened up as well, the shell still ignores a peer of another user.
    chmodSync(socket, 0o666);
    assert.deepEqual(await sendRecords(s, [[1543, '/\0quillmarch\0quillmarch://from-nobody']], NOBODY),
        { connected: true, closed: true });
    assert.deepEqual(await sendRecords(s, [[1543, '/\0quillmarch\0quillmarch://from-owner']]), { connected: true, closed: true });
    await s.fixture.waitForPage(mainAt('https://quillmarch.com/from-owner'), { after: mark });
    assert.ok(!s.fixture.requests.some((r) => r.seq > mark && r.path === '/from-nobody'), 'the other user\'s link was ignored');
    for (const dir of opened) chmodSync(dir, 0o700);
});
