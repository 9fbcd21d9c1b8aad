// Closing windows: a window that is gone never runs a handler again, and every window object is
// released before the process exits. scripts/test runs this file a second time with the shell built
// under AddressSanitizer (QM_E2E_SHELL=build-asan/quillmarch), where a handler of a released window
// would be a use after free.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, activateElement } from './harness/index.mjs';

const SLOW = 'https://app.quillmarch.com/week?delay=2500';
const START = `https://app.quillmarch.com/dashboard?blank=${encodeURIComponent(SLOW)}`;

test('windows closed in any order, one of them while its page loads, release every window; exit 0', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({
        stateFile: { lastUrl: START, zoom: 1 },
        env: { ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=0:halt_on_error=1', UBSAN_OPTIONS: 'print_stacktrace=1' },
    });
    const page = await s.fixture.waitForPage((p) => p.label === 'main' && p.href === START, { timeout: 30000 });
    const win = await app.waitForWindow(page.info.title, { timeout: 30000 });

    await activateElement(win, page, '#plain-blank');
    const pageWin = await app.waitForWindow('app.quillmarch.com/schedules', { timeout: 30000 });
    await activateElement(win, page, '#mini-blank');
    const miniWin = await app.waitForWindow('app.quillmarch.com/orva-mini', { timeout: 30000 });

    // A page window closed while its page is still on the way: the load, title and policy events
    // that follow find no handler of the released window.
    const mark = s.fixture.mark();
    await activateElement(win, page, '#blank-0');
    const slowWin = await app.waitForWindow('Quillmarch', { timeout: 30000 });
    await s.fixture.waitForRequest((r) => r.path === '/week', { after: mark, timeout: 30000 });
    await slowWin.close();
    await slowWin.waitForClosed();
    await new Promise((r) => setTimeout(r, 3500));   // the slow page answers meanwhile

    await pageWin.close();
    await miniWin.close();
    assert.ok(app.running, 'the main window keeps the shell running');
    await win.close();
    const exit = await app.exit;
    const problems = exit.stderr.split('\n').filter((l) => /AddressSanitizer|runtime error:|LeakSanitizer/.test(l));
    assert.deepEqual(problems, []);
    assert.equal(exit.code, 0, exit.stderr.slice(-2000));
    assert.match(exit.stderr, /qm-test: shell windows alive at exit: 0\n/);
});
