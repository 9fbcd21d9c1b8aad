// Web content runs in the engine's sandbox: every web process of the shell is a child of bubblewrap, in
// namespaces of its own (PID, network, mounts), and sees the web-process extension's folder but not the rest
// of the checkout or the user's files. The page still reaches the host through the extension.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readlinkSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, descendants, REPO_ROOT, APP_ID } from './harness/index.mjs';

const namespace = (pid, kind) => readlinkSync(`/proc/${pid}/ns/${kind}`);

test('every web process runs inside bubblewrap, in namespaces of its own, and still reaches the host', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({ stateFile: { lastUrl: 'https://app.quillmarch.com/dashboard', zoom: 1 } });
    const page = await s.fixture.waitForPage((p) => p.label === 'main' && p.url.pathname === '/dashboard');
    await app.waitForWindow(page.info.title);
    // The extension loaded inside the sandbox: the page has the IPC entry point and the host answers it.
    assert.equal(page.info.hasIpc, 'object');
    assert.deepEqual(await page.settle(() => window.__qmIpc.invoke('desktop_remember', { url: location.href })
        .then(() => 'answered', (e) => `refused: ${e}`)), { value: 'answered' });

    const web = descendants(app.pid).filter((p) => p.comm.startsWith('WebKitWebProces'));
    assert.ok(web.length >= 1, `the shell has web processes: ${JSON.stringify(descendants(app.pid))}`);
    const build = join(REPO_ROOT, 'build');
    for (const p of web) {
        assert.ok(p.chain.includes('bwrap'), `web process ${p.pid} runs under bwrap (ancestors: ${p.chain.join(' < ')})`);
        // (A user namespace of its own only when the shell is not root: root needs none to make the others.)
        for (const kind of ['pid', 'net', 'mnt', 'uts']) {
            assert.notEqual(namespace(p.pid, kind), namespace(app.pid, kind), `web process ${p.pid} has its own ${kind} namespace`);
        }
        // Its file system: the extension's folder, not the rest of the checkout or of the build.
        const root = `/proc/${p.pid}/root`;
        assert.ok(existsSync(join(root, build, 'webext', 'libqm-webext.so')), 'the extension is in the sandbox');
        // Nor the user's files, nor the second-launch socket (a socket can be connected to through a
        // read-only mount, and the running shell trusts every peer of its own user).
        const socket = join(s.paths.runtime, `${APP_ID}-sic`);
        for (const hidden of [join(REPO_ROOT, 'README.md'), join(build, 'CMakeCache.txt'), s.paths.stateFile, socket]) {
            assert.ok(existsSync(hidden) && !existsSync(join(root, hidden)), `${hidden} is outside the sandbox`);
        }
    }
    t.diagnostic(`web processes ${web.map((p) => `${p.pid} (${p.chain.join(' < ')})`).join(', ')}`);
    const seen = (dir) => { try { return readdirSync(join(`/proc/${web[0].pid}/root`, dir)).join(' '); } catch (e) { return e.code; } };
    t.diagnostic(`in the sandbox: home: ${seen(s.paths.home)}; ~/.config: ${seen(s.paths.config)}; ~/.cache: ${seen(s.paths.cache)}; runtime: ${seen(s.paths.runtime)}`);
});
