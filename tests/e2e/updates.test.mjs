// Signed updates in the real shell: the start-up check against the update server on the fixture, the
// "Update Available" dialog answered with real key presses, the installation into ROOT/<version> with
// ROOT/current switched over, the restart into the new version, and releases that must not be installed
// (among them correctly signed ones whose signature labels another version, platform or product, or none).
// The manual check ("You're up to date", "Update Check Failed") is chosen from the Help menu with the keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, waitFor, sleep } from './harness/index.mjs';
import {
    UPDATE_HOST, BUILD, FEED_ENDPOINT, tempFolder, makeKey, sign, releaseLabel, installTree, listing, writeTar,
    releaseEntries, feedFor, serveUpdates, writeUpdaterConfig,
} from './fixture/releases.mjs';

const RELEASE_PATH = '/files/quillmarch-2.0.8-linux-x86_64.tar';
const RELEASE_URL = `https://${UPDATE_HOST}${RELEASE_PATH}`;
const DIALOG_TITLES = ['Update Available', "You're up to date", 'Update Check Failed'];
/** The "Update Available" dialog for an offered version. */
const available = (version) => ({
    title: 'Update Available',
    message: `Quillmarch ${version} is available (you have 2.0.7). Install it now? Quillmarch will restart.`,
    buttons: ['Later', 'Install and Restart'],
});

// ---- what the shell logs with the test hooks ------------------------------------------------------------

function hookLines(app, prefix) {
    return app.stderr.split('\n').filter((l) => l.startsWith(prefix)).map((l) => l.slice(prefix.length));
}
const dialogsShown = (app) => hookLines(app, 'qm-test dialog shown: ').map((l) => JSON.parse(l));
const dialogAnswers = (app) => hookLines(app, 'qm-test dialog answered: ').map((l) => JSON.parse(l));
const updaterLines = (app) => hookLines(app, 'qm-test updater: ');

function waitForUpdaterLine(app, pattern, { timeout = 30000 } = {}) {
    return waitFor(() => updaterLines(app).find((l) => pattern.test(l)), {
        timeout, message: () => `an updater line ${pattern}; have:\n${updaterLines(app).join('\n')}\n${app.stderr.slice(-2000)}`,
    });
}

/** Dialog windows of the shell now on screen (by their X window title). */
async function dialogWindows(app) {
    return app.windows({ name: (title) => DIALOG_TITLES.includes(title) });
}

// ---- one installation and one release -----------------------------------------------------------------

let releaseCache = null;

/** The signed release of build/quillmarch-next, made once: {dir, key, otherKey, tar, bytes, signature}. */
async function release() {
    if (!releaseCache) {
        releaseCache = (async () => {
            const dir = tempFolder();
            const key = await makeKey(dir, 'release');
            const otherKey = await makeKey(dir, 'other');
            const tar = await writeTar(join(dir, 'quillmarch-2.0.8.tar'), releaseEntries());
            return { dir, key, otherKey, tar, bytes: readFileSync(tar), signature: await sign(key, tar) };
        })();
    }
    return releaseCache;
}

/**
 * A fresh installation ROOT/2.0.7 + ROOT/current, the update server offering what `offer` says, and the
 * shell started as the launcher starts it (ROOT/current/quillmarch). offer: {feed(url), files}.
 */
async function launchInstalled(s, offer, { pubkey } = {}) {
    const r = await release();
    const dir = tempFolder();
    const root = installTree(join(dir, 'opt'));
    const server = serveUpdates(s.fixture, offer);
    const config = writeUpdaterConfig(dir, { endpoints: [FEED_ENDPOINT], pubkey: pubkey ?? r.key.publicKeyText });
    const app = await s.launchShell({ binary: join(root, 'current', 'quillmarch'), env: { QM_TEST_UPDATER_CONFIG: config } });
    return { app, root, dir, server, before: listing(root) };
}

/** The feed offering a version (2.0.8 unless said) at RELEASE_URL with the given signature and size. */
function offering(signature, size, version = '2.0.8') {
    return () => feedFor(version, { url: RELEASE_URL, signature, size });
}

/**
 * Waits for the "Update Available" dialog of the offered version, checks it, and answers it with real
 * keys: 'Install and Restart' or 'Later'.
 */
async function answerUpdateAvailable(app, button, offered = '2.0.8') {
    const dialog = await app.waitForWindow('Update Available', { timeout: 30000 });
    assert.deepEqual(dialogsShown(app), [available(offered)]);
    if (button === 'Install and Restart') {
        await dialog.key('Return');                 // the default button
    } else {
        await dialog.key('Tab');                    // focus moves to the first button, "Later"
        await dialog.key('space');
    }
    await waitFor(() => dialogAnswers(app).length === 1, { timeout: 10000, message: 'the dialog to be answered' });
    assert.deepEqual(dialogAnswers(app), [{ title: 'Update Available', button }]);
    await dialog.waitForClosed();
}

async function mainPage(s, version, options = {}) {
    return s.fixture.waitForPage((p) => p.label === 'main' && p.url.pathname === '/login' && p.config?.version === version,
        { timeout: 30000, ...options });
}

// ---- the tests ------------------------------------------------------------------------------------------

test('dormant unless an https endpoint is configured: no request, no dialog; configured: a silent start-up check', async (t) => {
    const s = await startSession({ t });
    const r = await release();
    const dir = tempFolder();
    const serverUp = serveUpdates(s.fixture, { feed: () => ({ version: '2.0.7' }) });
    const cases = [
        { name: 'no updater section', config: null, requests: 0 },
        { name: 'an empty section file', config: '', requests: 0 },
        { name: 'only an http endpoint', config: { endpoints: [`http://${UPDATE_HOST}/feed/{{target}}.json`], pubkey: r.key.publicKeyText }, requests: 0 },
        { name: 'a placeholder endpoint', config: { endpoints: [`https://${UPDATE_HOST}/REPLACE_WITH_FEED/{{target}}.json`], pubkey: r.key.publicKeyText }, requests: 0 },
        // With an https endpoint the start-up check runs: nothing newer, or the server down, shows nothing.
        { name: 'configured, nothing newer', config: { endpoints: [FEED_ENDPOINT], pubkey: r.key.publicKeyText }, requests: 1 },
        { name: 'configured, server down', config: { endpoints: [FEED_ENDPOINT], pubkey: r.key.publicKeyText }, requests: 1, down: true },
    ];
    for (const c of cases) {
        const mark = s.fixture.mark();
        const connectsBefore = s.fixture.connects.length;
        if (c.down) s.fixture.setNetwork('refuse', { hosts: [UPDATE_HOST] });
        const env = c.config === null ? {} : { QM_TEST_UPDATER_CONFIG: writeUpdaterConfig(dir, c.config) };
        const app = await s.launchShell({ env });
        await app.waitForWindow('Quillmarch');
        await mainPage(s, '2.0.7', { after: mark });
        if (c.requests) {
            // The check starts with the main window, before the sign-in page is asked for.
            const feed = await s.fixture.waitForRequest((q) => q.host === UPDATE_HOST, { after: mark });
            const login = s.fixture.requests.find((q) => q.seq > mark && q.path === '/login');
            assert.ok(!login || feed.seq < login.seq, `${c.name}: the check ran at start-up`);
            assert.equal(feed.href, 'https://updates.quillmarch.com/feed/linux/x86_64/tar/2.0.7.json', c.name);
            await waitForUpdaterLine(app, c.down ? /^start-up check failed: / : /^start-up check: up to date$/);
        }
        await sleep(1500);
        const toUpdates = s.fixture.requests.filter((q) => q.seq > mark && q.host === UPDATE_HOST);
        const connects = s.fixture.connects.slice(connectsBefore).filter((x) => x.host === UPDATE_HOST);
        assert.equal(toUpdates.length, c.requests, `${c.name}: requests to the update server`);
        assert.equal(connects.length, c.requests, `${c.name}: connections to the update server`);
        if (!c.requests) assert.deepEqual(updaterLines(app), [], `${c.name}: no update component`);
        assert.deepEqual(dialogsShown(app), [], `${c.name}: no dialog`);
        assert.deepEqual(await dialogWindows(app), [], `${c.name}: no dialog window`);
        assert.ok(app.running, `${c.name}: the shell runs`);
        if (c.down) s.fixture.setNetwork('up');
        await app.kill();
    }
    assert.equal(serverUp.fileRequests(RELEASE_PATH).length, 0);
});

test('a newer release at start-up, "Later": nothing more happens', async (t) => {
    const s = await startSession({ t });
    const r = await release();
    const { app, root, server, before } = await launchInstalled(s, {
        feed: offering(r.signature, r.bytes.length), files: { [RELEASE_PATH]: r.bytes },
    });
    const page = await mainPage(s, '2.0.7');
    await answerUpdateAvailable(app, 'Later');
    await waitForUpdaterLine(app, /^update declined$/);
    await sleep(2000);
    assert.equal(server.fileRequests(RELEASE_PATH).length, 0, 'nothing was downloaded');
    assert.deepEqual(listing(root), before);
    assert.deepEqual(dialogsShown(app).length, 1);
    assert.deepEqual(await dialogWindows(app), []);
    assert.ok(app.running);
    assert.equal(await page.eval('window.__qmDesktop.config.version'), '2.0.7', 'the same page of the same version');
});

test('a newer release at start-up, "Install and Restart": installed, the shell restarts into it, the previous version stays', async (t) => {
    const s = await startSession({ t });
    const r = await release();
    // After the restart the new version checks too: the feed then offers nothing newer.
    const { app, root, server } = await launchInstalled(s, {
        feed: offering(r.signature, r.bytes.length), files: { [RELEASE_PATH]: r.bytes },
    });
    const oldPage = await mainPage(s, '2.0.7');
    assert.match(oldPage.info.userAgent, / QuillmarchDesktop\/2\.0\.7$/);
    const mark = s.fixture.mark();
    await answerUpdateAvailable(app, 'Install and Restart');

    // The new version's pages report it, in the bridge configuration and in the user agent.
    const newPage = await mainPage(s, '2.0.8', { after: mark, timeout: 60000 });
    assert.match(newPage.info.userAgent, / QuillmarchDesktop\/2\.0\.8$/);
    assert.deepEqual(newPage.info.identity.version, '2.0.8');
    await oldPage.waitForGone();
    // The same process (the same pid), replaced by the new program.
    assert.ok(app.running);

    assert.equal(server.fileRequests(RELEASE_PATH).length, 1);
    assert.deepEqual(listing(root), [
        '2.0.7/', '2.0.7/quillmarch (' + readFileSync(join(BUILD, 'quillmarch')).length + ')', '2.0.7/webext/',
        `2.0.7/webext/libqm-webext.so (${readFileSync(join(BUILD, 'webext', 'libqm-webext.so')).length})`,
        '2.0.8/', `2.0.8/quillmarch (${readFileSync(join(BUILD, 'quillmarch-next')).length})`, '2.0.8/webext/',
        `2.0.8/webext/libqm-webext.so (${readFileSync(join(BUILD, 'webext', 'libqm-webext.so')).length})`,
        'current -> 2.0.8',
    ]);
    assert.ok(readFileSync(join(root, '2.0.8', 'quillmarch')).equals(readFileSync(join(BUILD, 'quillmarch-next'))));

    // The new version's own start-up check asks with its version and finds nothing newer: no dialog.
    const recheck = await s.fixture.waitForRequest((q) => q.host === UPDATE_HOST && q.path.endsWith('/2.0.8.json'), { after: mark });
    assert.equal(recheck.href, 'https://updates.quillmarch.com/feed/linux/x86_64/tar/2.0.8.json');
    await waitForUpdaterLine(app, /^start-up check: up to date$/);
    assert.equal(dialogsShown(app).length, 1, app.stderr.slice(-2000));
    assert.deepEqual(await dialogWindows(app), []);
});

test('a release that fails any check is not installed, and nothing is shown after the answer', async (t) => {
    const s = await startSession({ t });
    const r = await release();
    const dir = tempFolder();
    const escaping = await writeTar(join(dir, 'escaping.tar'), [
        ...releaseEntries(), { name: '../../escaped-by-release', data: 'outside' },
    ]);
    const escapingBytes = readFileSync(escaping);
    const tampered = Buffer.from(r.bytes);
    tampered[tampered.length >> 1] ^= 0x20;
    // An older release: the running program's own tree, as 2.0.6 was.
    const older = await writeTar(join(dir, 'older.tar'), [
        { name: 'quillmarch', file: join(BUILD, 'quillmarch'), mode: 0o755 }, ...releaseEntries().slice(1),
    ]);
    const olderBytes = readFileSync(older);
    // Correctly signed by the release key, but what the signature says of the release is not what is
    // offered: nothing is downloaded.
    const mislabelled = [
        { name: 'a signed older release offered as newer', file: older, bytes: olderBytes,
            comment: releaseLabel({ version: '2.0.6' }), reason: /the feed offers 2\.0\.8, but the release is signed as 2\.0\.6/ },
        { name: 'a signed 2.0.8 offered as 9.9.9', offered: '9.9.9',
            comment: releaseLabel(), reason: /the feed offers 9\.9\.9, but the release is signed as 2\.0\.8/ },
        { name: 'a signed archive for another target', comment: releaseLabel({ platform: 'linux-aarch64-tar' }),
            reason: /signed for linux-aarch64-tar, not for linux-x86_64-tar/ },
        { name: 'a trusted comment of another product', comment: releaseLabel({ product: 'Quillnote' }),
            reason: /signed for another product: Quillnote/ },
        { name: 'a release signed without the release fields', comment: null,
            reason: /carries no label .*sign it again with: minisign -S -t "product:Quillmarch version:2\.0\.8 platform:linux-x86_64-tar" -m FILE/ },
    ].map((c) => ({ bytes: r.bytes, ...c, sig: () => sign(r.key, c.file ?? r.tar, { comment: c.comment }), downloads: 0 }));
    const cases = [
        ...mislabelled,
        { name: 'signed with another key', sig: () => sign(r.otherKey, r.tar), bytes: r.bytes, reason: /signed with another key/, downloads: 0 },
        { name: 'tampered archive', sig: async () => r.signature, bytes: tampered, reason: /signature does not match/ },
        {
            name: 'truncated download', sig: async () => r.signature, bytes: r.bytes, reason: /download failed/,
            serve: (req, res) => {
                res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': r.bytes.length });
                res.write(r.bytes.subarray(0, r.bytes.length >> 1), () => setTimeout(() => res.socket?.destroy(), 200));
            },
        },
        { name: 'a path that leaves its folder', sig: () => sign(r.key, escaping), bytes: escapingBytes, reason: /leaves its folder/ },
        { name: 'a feed that is not JSON', feed: () => ({ status: 200, body: '<html><body>Maintenance</body></html>' }), reason: /not JSON/, noDialog: true },
    ];
    // Each case on its own, so that each one's outcome is reported.
    for (const c of cases) {
        await t.test(c.name, async () => {
            const signature = c.sig ? await c.sig() : '';
            const mark = s.fixture.mark();
            const offered = c.offered ?? '2.0.8';
            const { app, root, server, before, dir: caseDir } = await launchInstalled(s, {
                feed: c.feed ?? offering(signature, c.bytes.length, offered),
                files: { [RELEASE_PATH]: c.serve ?? c.bytes },
            });
            try {
                const page = await mainPage(s, '2.0.7', { after: mark });
                if (c.noDialog) {
                    await waitForUpdaterLine(app, /^start-up check failed: /);
                    assert.match(updaterLines(app).join('\n'), c.reason);
                } else {
                    await answerUpdateAvailable(app, 'Install and Restart', offered);
                    const failure = await waitForUpdaterLine(app, /^install failed: /);
                    assert.match(failure, c.reason);
                    // Said in every build, not only with the test hooks.
                    const said = app.stderr.split('\n')
                        .filter((l) => l.startsWith(`Quillmarch: the update to ${offered} was not installed: `));
                    assert.equal(said.length, 1, 'one line on the standard error stream');
                    assert.match(said[0], c.reason);
                }
                await sleep(1500);
                assert.deepEqual(listing(root), before, 'the installation is untouched, no stray files');
                assert.ok(!existsSync(join(caseDir, 'escaped-by-release')) && !existsSync(join(root, 'escaped-by-release')));
                assert.equal(dialogsShown(app).length, c.noDialog ? 0 : 1, 'no dialog after the answer');
                assert.deepEqual(await dialogWindows(app), []);
                assert.ok(app.running);
                assert.equal(await page.eval('window.__qmDesktop.config.version'), '2.0.7', 'the same page runs on');
                assert.equal(server.fileRequests(RELEASE_PATH).length, c.noDialog ? 0 : (c.downloads ?? 1), 'downloads');
            } finally {
                server.remove();
                await app.kill();
            }
        });
    }
});

test('an updater section that cannot be set up ends start-up with status 101', async (t) => {
    const s = await startSession({ t });
    const dir = tempFolder();
    // Usable endpoints, so updates are on, but no public key text to check releases with.
    const config = writeUpdaterConfig(dir, { endpoints: [FEED_ENDPOINT], pubkey: 42 });
    const app = await s.launchShell({ env: { QM_TEST_UPDATER_CONFIG: config } });
    const exit = await app.exit;
    assert.equal(exit.code, 101, exit.stderr);
    assert.match(exit.stderr, /^Failed to setup app: the update component: the updater configuration has no pubkey$/m);
    assert.equal(s.fixture.requests.filter((q) => q.host === UPDATE_HOST).length, 0);
});

/** Help > Check for Updates… with the keyboard: F10 opens File, four steps right reach Help, its second item. */
async function chooseCheckForUpdates(win) {
    await win.activate();
    await win.display.key('F10');
    for (let i = 0; i < 4; i++) await win.display.key('Right');
    await win.display.key('Down');
    await win.display.key('Down');
    await win.display.key('Return');
}

test('a check chosen from the menu reports every outcome: up to date with the running version, or failed', async (t) => {
    const s = await startSession({ t });
    const r = await release();
    const dir = tempFolder();
    const server = serveUpdates(s.fixture, { feed: () => ({ version: '2.0.7' }) });
    const config = writeUpdaterConfig(dir, { endpoints: [FEED_ENDPOINT], pubkey: r.key.publicKeyText });
    const app = await s.launchShell({ env: { QM_TEST_UPDATER_CONFIG: config } });
    const page = await mainPage(s, '2.0.7');
    const win = await app.waitForWindow(page.info.title);
    await waitForUpdaterLine(app, /^start-up check: up to date$/);
    assert.deepEqual(dialogsShown(app), [], 'the start-up check says nothing');

    const cases = [
        { title: "You're up to date", message: 'Quillmarch 2.0.7 is the latest version.', line: /^manual check: up to date$/ },
        { title: 'Update Check Failed', message: "Quillmarch couldn't check for updates. Try again later.",
            line: /^manual check failed: /, down: true },
    ];
    for (const [i, c] of cases.entries()) {
        if (c.down) s.fixture.setNetwork('refuse', { hosts: [UPDATE_HOST] });
        const asked = server.feedRequests().length;
        await chooseCheckForUpdates(win);
        const dialog = await app.waitForWindow(c.title, { timeout: 30000 });
        assert.deepEqual(dialogsShown(app)[i], { title: c.title, message: c.message, buttons: ['OK'] }, c.title);
        assert.ok(updaterLines(app).some((l) => c.line.test(l)), c.title);
        if (!c.down) assert.equal(server.feedRequests().length, asked + 1, 'the menu check asked the server');
        await dialog.key('Return');
        await dialog.waitForClosed();
        assert.deepEqual(dialogAnswers(app)[i], { title: c.title, button: 'OK' });
        if (c.down) s.fixture.setNetwork('up');
    }
    assert.ok(app.running);
});
