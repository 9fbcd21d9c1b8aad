// An end-to-end session: a private X display (Xvfb + openbox), a private D-Bus session bus with stand-in
// desktop services, fresh XDG folders with a recording default handler, and the fixture service.
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, existsSync, chmodSync, rmSync, copyFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { spawnTracked, stopProcess, registerTempDir, removeTempDir, runCommand, waitFor } from './proc.mjs';
import { XDisplay } from './x11.mjs';
import { startFixture } from '../fixture/server.mjs';
import { ShellProcess } from './shell.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = resolve(here, '../../..');
export const APP_ID = 'com.quillmarch.desktop';
const SYSTEM_PYTHON = '/usr/bin/python3';

// Schemes and types the recording default handler claims.
const HANDLED_TYPES = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'x-scheme-handler/tel',
    'x-scheme-handler/sms', 'x-scheme-handler/maps', 'x-scheme-handler/webcal', 'x-scheme-handler/webcals',
    'x-scheme-handler/facetime', 'x-scheme-handler/facetime-audio', 'inode/directory', 'text/plain', 'text/csv',
    'application/octet-stream', 'application/pdf'];

const OPENBOX_RC = `<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse><focusLast>yes</focusLast></focus>
  <placement><policy>Smart</policy><center>yes</center><monitor>Primary</monitor></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout><animateIconify>no</animateIconify></theme>
  <desktops><number>4</number><firstdesk>1</firstdesk><popupTime>0</popupTime></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <dragThreshold>1</dragThreshold><doubleClickTime>500</doubleClickTime>
    <context name="Frame"><mousebind button="A-Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind></context>
    <context name="Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
      <mousebind button="Left" action="DoubleClick"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Client"><mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind></context>
    <context name="Close"><mousebind button="Left" action="Click"><action name="Close"/></mousebind></context>
    <context name="Maximize"><mousebind button="Left" action="Click"><action name="ToggleMaximize"/></mousebind></context>
    <context name="Iconify"><mousebind button="Left" action="Click"><action name="Iconify"/></mousebind></context>
  </mouse>
  <applications/>
</openbox_config>
`;

function dbusConfig(socket) {
    return `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;
}

function readJsonLines(file) {
    let text;
    try { text = readFileSync(file, 'utf8'); } catch { return []; }
    const out = [];
    for (const line of text.split('\n')) {
        if (!line.trim()) continue;
        try { out.push(JSON.parse(line)); } catch { /* a line being written */ }
    }
    return out;
}

function readLine(stream, timeout, what) {
    return new Promise((resolveLine, reject) => {
        let buffer = '';
        const timer = setTimeout(() => { cleanup(); reject(new Error(`${what}: no answer within ${timeout} ms`)); }, timeout);
        const onData = (chunk) => {
            buffer += chunk;
            const nl = buffer.indexOf('\n');
            if (nl >= 0) { cleanup(); resolveLine(buffer.slice(0, nl).trim()); }
        };
        const onEnd = () => { cleanup(); reject(new Error(`${what}: ended before answering`)); };
        const cleanup = () => { clearTimeout(timer); stream.off('data', onData); stream.off('end', onEnd); };
        stream.setEncoding('utf8');
        stream.on('data', onData);
        stream.on('end', onEnd);
    });
}

export class Session {
    constructor(options = {}) {
        this.options = options;
        this.name = options.name ?? options.t?.name ?? 'session';
        this.shells = [];
        this.processes = {};
        this.stopped = false;
        this.shellCount = 0;
    }

    async start() {
        const dir = mkdtempSync(join(tmpdir(), 'qm-e2e-'));
        registerTempDir(dir);
        this.dir = dir;
        const home = join(dir, 'home');
        const p = this.paths = {
            dir, home,
            config: join(home, '.config'), data: join(home, '.local/share'), cache: join(home, '.cache'),
            state: join(home, '.local/state'), runtime: join(dir, 'run'), downloads: join(home, 'Downloads'),
            logs: join(dir, 'logs'),
        };
        p.appDir = join(p.config, APP_ID);
        p.stateFile = join(p.appDir, 'desktop-state.json');
        p.geometryFile = join(p.appDir, '.window-state.json');
        p.events = join(p.logs, 'desktop-events.jsonl');
        p.openLog = join(p.logs, 'opened.jsonl');
        for (const d of [p.config, p.data, p.cache, p.state, p.downloads, p.logs, join(p.data, 'applications'), join(p.config, 'openbox')]) {
            mkdirSync(d, { recursive: true });
        }
        mkdirSync(p.runtime, { mode: 0o700 });
        chmodSync(p.runtime, 0o700);
        writeFileSync(join(p.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
        writeFileSync(join(p.config, 'openbox', 'rc.xml'), OPENBOX_RC);
        writeFileSync(p.events, '');
        writeFileSync(p.openLog, '');
        const recorder = join(p.logs, 'record-open.py');
        copyFileSync(join(here, 'record-open.py'), recorder);
        writeFileSync(join(p.data, 'applications', 'qm-e2e-open.desktop'), [
            '[Desktop Entry]', 'Type=Application', 'Name=End-to-end URL recorder', 'NoDisplay=true',
            `Exec=${SYSTEM_PYTHON} ${recorder} ${p.openLog} %u`, `MimeType=${HANDLED_TYPES.join(';')};`, '',
        ].join('\n'));
        writeFileSync(join(p.config, 'mimeapps.list'),
            ['[Default Applications]', ...HANDLED_TYPES.map((t) => `${t}=qm-e2e-open.desktop`), ''].join('\n'));

        this.env = {
            PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: home, USER: process.env.USER ?? 'root',
            XDG_CONFIG_HOME: p.config, XDG_DATA_HOME: p.data, XDG_CACHE_HOME: p.cache, XDG_STATE_HOME: p.state,
            XDG_RUNTIME_DIR: p.runtime, XDG_DATA_DIRS: '/usr/local/share:/usr/share', XDG_CONFIG_DIRS: '/etc/xdg',
            XDG_SESSION_TYPE: 'x11', GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', GTK_A11Y: 'none', GSETTINGS_BACKEND: 'memory',
            GIO_USE_VFS: 'local', LIBGL_ALWAYS_SOFTWARE: '1',
            ...(this.options.env ?? {}),
        };

        const fixture = this.options.fixture instanceof Object && this.options.fixture.proxyUrl
            ? this.options.fixture : null;
        const [fx] = await Promise.all([
            fixture ? Promise.resolve(fixture) : startFixture(),
            this.startDisplay(),
            this.startBus(),
        ]);
        this.fixture = fx;
        this.ownsFixture = !fixture;
        await Promise.all([this.startWindowManager(), this.startDesktopServices()]);
        return this;
    }

    async startDisplay() {
        const screen = this.options.screen ?? '1920x1080x24';
        const xvfb = spawnTracked('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset',
            '+extension', 'RANDR'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'], env: this.env });
        this.processes.xvfb = xvfb;
        let stderr = '';
        xvfb.stderr.on('data', (c) => { stderr += c; });
        const number = await readLine(xvfb.stdio[3], 10000, 'Xvfb').catch((e) => {
            throw new Error(`${e.message}\n${stderr}`);
        });
        this.display = `:${number}`;
        this.env.DISPLAY = this.display;
        this.x = new XDisplay(this.env);
    }

    async startBus() {
        const socket = join(this.paths.runtime, 'bus');
        const conf = join(this.paths.logs, 'dbus-session.conf');
        writeFileSync(conf, dbusConfig(socket));
        const bus = spawnTracked('dbus-daemon', [`--config-file=${conf}`, '--nofork', '--print-address=1'],
            { stdio: ['ignore', 'pipe', 'pipe'], env: this.env });
        this.processes.bus = bus;
        const address = await readLine(bus.stdout, 10000, 'dbus-daemon');
        this.env.DBUS_SESSION_BUS_ADDRESS = address;
        this.busAddress = address;
    }

    async startWindowManager() {
        if (this.options.windowManager === false) return;
        const wm = spawnTracked('openbox', ['--sm-disable', '--config-file', join(this.paths.config, 'openbox', 'rc.xml')],
            { stdio: ['ignore', 'ignore', 'pipe'], env: this.env });
        this.processes.wm = wm;
        let stderr = '';
        wm.stderr.on('data', (c) => { stderr += c; });
        await waitFor(async () => {
            if (wm.exitCode !== null) throw new Error(`openbox exited: ${stderr}`);
            const r = await this.x.run('xprop', ['-root', '-notype', '_NET_SUPPORTING_WM_CHECK']);
            const id = /window id # (0x[0-9a-f]+)/i.exec(r.stdout)?.[1];
            if (!id) return false;
            const name = await this.x.run('xprop', ['-id', id, '-notype', '_NET_WM_NAME']);
            return /Openbox/.test(name.stdout);
        }, { timeout: 10000, message: () => `openbox to manage the display ${stderr}` });
    }

    async startDesktopServices() {
        const args = [join(here, 'notifyd.py'), '--events', this.paths.events];
        if (this.options.fileManager === false) args.push('--no-file-manager');
        const services = spawnTracked(SYSTEM_PYTHON, args, { stdio: ['ignore', 'pipe', 'pipe'], env: this.env });
        this.processes.services = services;
        let stderr = '';
        services.stderr.on('data', (c) => { stderr += c; });
        const line = await readLine(services.stdout, 10000, 'notification stand-in').catch((e) => {
            throw new Error(`${e.message}\n${stderr}`);
        });
        if (line !== 'ready') throw new Error(`notification stand-in: ${line}\n${stderr}`);
    }

    // ---- the shell ---------------------------------------------------------------------------------

    /**
     * Writes the state files (when given), then starts the shell with the session environment and the
     * test hooks. options: args, env, stateFile / geometryFile (object → JSON, text as is, null → removed,
     * undefined → left alone), binary (default $QM_E2E_SHELL, else build/quillmarch; it must carry the
     * test hooks, or it would go out to the real hosts).
     */
    async launchShell({ args = [], env = {}, stateFile, geometryFile, binary } = {}) {
        const bin = binary ?? process.env.QM_E2E_SHELL ?? join(REPO_ROOT, 'build', 'quillmarch');
        if (!existsSync(bin)) throw new Error(`${bin} is missing: build it with scripts/build --test-hooks`);
        // A shell without the hooks would ignore the fixture and go out to the real hosts.
        if (!hasTestHooks(bin)) throw new Error(`${bin} was built without the test hooks: scripts/build --test-hooks`);
        this.writeStateFile(stateFile);
        this.writeGeometryFile(geometryFile);
        // The usual proxy variables too, so that helpers the shell starts stay on the fixture as well.
        const proxyUrl = this.fixture.proxyUrl;
        const hooks = {
            QM_TEST_PROXY: proxyUrl, QM_TEST_TRUST_CERT: this.fixture.certFile,
            http_proxy: proxyUrl, https_proxy: proxyUrl, HTTP_PROXY: proxyUrl, HTTPS_PROXY: proxyUrl, no_proxy: '',
        };
        const n = ++this.shellCount;
        const shell = new ShellProcess(this, bin, args, { ...this.env, ...hooks, ...env },
            join(this.paths.logs, `shell-${n}`));
        this.shells.push(shell);
        return shell;
    }

    writeStateFile(content) { writeOptional(this.paths.stateFile, content); }

    writeGeometryFile(content) { writeOptional(this.paths.geometryFile, content); }

    /** desktop-state.json as text, or null when it does not exist. */
    readStateText() { return readOptional(this.paths.stateFile); }

    /** desktop-state.json parsed, or null when it does not exist. */
    readState() { const t = this.readStateText(); return t === null ? null : JSON.parse(t); }

    /** .window-state.json parsed, or null when it does not exist. */
    readGeometry() { const t = readOptional(this.paths.geometryFile); return t === null ? null : JSON.parse(t); }

    // ---- what the desktop saw ----------------------------------------------------------------------

    /** Everything the stand-in services recorded: [{kind: 'notify' | 'close' | 'launcher' | 'file-manager', time, ...}]. */
    events(kind) {
        const all = readJsonLines(this.paths.events);
        return kind ? all.filter((e) => e.kind === kind) : all;
    }

    /** Notify calls: [{id, app_name, app_icon, summary, body, hints, actions, expire_timeout, replaces_id}]. */
    notifications() { return this.events('notify'); }

    /** LauncherEntry Update signals: [{app_uri, properties: {count, 'count-visible', ...}}]. */
    launcherUpdates() { return this.events('launcher'); }

    /** FileManager1 calls: [{method: 'ShowItems' | 'ShowFolders' | 'ShowItemProperties', uris, startup_id}]. */
    fileManagerCalls() { return this.events('file-manager'); }

    /** URLs handed to the default handler: [{url, urls, time}]. */
    opened() { return readJsonLines(this.paths.openLog); }

    /** Files in the Downloads folder (names). */
    downloads() { try { return readdirSync(this.paths.downloads).sort(); } catch { return []; } }

    waitForNotification(pred = () => true, options) { return this.waitInList(() => this.notifications(), pred, options, 'a notification'); }

    waitForLauncherUpdate(pred = () => true, options) { return this.waitInList(() => this.launcherUpdates(), pred, options, 'a launcher-entry update'); }

    waitForFileManagerCall(pred = () => true, options) { return this.waitInList(() => this.fileManagerCalls(), pred, options, 'a file-manager call'); }

    waitForOpen(pred = () => true, options) { return this.waitInList(() => this.opened(), pred, options, 'a URL handed to the default handler'); }

    /** Waits for a file in Downloads: name (text, RegExp or predicate); returns its name. */
    waitForDownload(match, { timeout = 15000 } = {}) {
        const test = typeof match === 'function' ? match : match instanceof RegExp ? (n) => match.test(n) : (n) => n === match;
        return waitFor(() => this.downloads().find(test), { timeout, message: () => `a download ${String(match)} (have: ${this.downloads().join(', ') || 'none'})` });
    }

    /**
     * Polls a recorded list for the first entry at index >= after (default 0) for which pred holds.
     * options: a timeout number, or {timeout, after}; pass after: list().length to see only new entries.
     */
    waitInList(list, pred, options = {}, what = 'an entry') {
        const { timeout = 10000, after = 0 } = typeof options === 'number' ? { timeout: options } : options;
        return waitFor(() => list().slice(after).find((e) => { try { return pred(e); } catch { return false; } }), {
            timeout,
            message: () => `${what}; recorded: ${JSON.stringify(list().slice(after).map(summary)).slice(0, 2000)}`,
        });
    }

    // ---- misc ----------------------------------------------------------------------------------------

    /** Runs a command in the session environment (display, bus, XDG folders): {code, stdout, stderr}. */
    run(cmd, args, options = {}) { return runCommand(cmd, args, { ...options, env: { ...this.env, ...(options.env ?? {}) } }); }

    /** Saves a picture of the whole screen. */
    screenshot(path) { return this.x.screenshot(path); }

    /** Ends every process of the session and removes its folders. Safe to call more than once. */
    async stop() {
        if (this.stopped) return;
        this.stopped = true;
        const artifacts = process.env.QM_E2E_ARTIFACTS;
        if (artifacts && this.x) await this.saveArtifacts(artifacts).catch(() => {});
        await Promise.all(this.shells.map((s) => s.kill().catch(() => {})));
        const { services, wm, bus, xvfb } = this.processes;
        await Promise.all([services, wm].filter(Boolean).map((p) => stopProcess(p, { grace: 2000 })));
        await Promise.all([bus, xvfb].filter(Boolean).map((p) => stopProcess(p, { grace: 2000 })));
        if (this.fixture && this.ownsFixture) await this.fixture.close();
        if (this.dir) removeTempDir(this.dir);
    }

    async saveArtifacts(root) {
        const safe = this.name.replace(/[^\w.-]+/g, '_').slice(0, 80);
        const out = join(root, `${safe}-${Date.now()}`);
        mkdirSync(out, { recursive: true });
        await this.x.screenshot(join(out, 'screen.png')).catch(() => {});
        for (const f of readdirSync(this.paths.logs)) {
            try { copyFileSync(join(this.paths.logs, f), join(out, f)); } catch { /* skip */ }
        }
        if (this.fixture) {
            writeFileSync(join(out, 'requests.txt'), this.fixture.requests.map((r) => `${r.method} ${r.href} (${r.via})`).join('\n') + '\n');
        }
    }
}

function summary(e) {
    const { time, hints, ...rest } = e;
    void time; void hints;
    return rest;
}

const hookChecks = new Map();

/** True when the binary carries the test hooks (it reads QM_TEST_PROXY). */
function hasTestHooks(bin) {
    const key = `${bin}:${statSync(bin).mtimeMs}`;
    if (!hookChecks.has(key)) hookChecks.set(key, readFileSync(bin).includes('QM_TEST_PROXY'));
    return hookChecks.get(key);
}

function writeOptional(file, content) {
    if (content === undefined) return;
    if (content === null) { rmSync(file, { force: true }); return; }
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content, null, 2));
}

function readOptional(file) {
    try { return readFileSync(file, 'utf8'); } catch { return null; }
}

/**
 * Starts a fresh session. options: t (a node:test context: the session stops after the test), name, env
 * (extra environment for everything), fixture (a running Fixture to share), fileManager (default true: own
 * org.freedesktop.FileManager1), windowManager (default true), screen (default '1920x1080x24').
 */
export async function startSession(options = {}) {
    const session = new Session(options);
    if (options.t) options.t.after(() => session.stop());
    try {
        await session.start();
    } catch (e) {
        await session.stop();
        throw e;
    }
    return session;
}
