// The IPC round trip in the real shell: window.__qmIpc.invoke('desktop_remember', {url}) from the main window's
// page to the host and back, with a URL the host does not remember (the sign-in page), so the call does the
// whole permission check and argument reading and writes nothing. Timed in the page with performance.now().
//
// WebKit gives pages a clock of 1 ms ticks, far coarser than one call. The calls therefore run back to back in
// batches (QM_BENCH_BATCH, default 10): a batch's time divided by its size is one sample of the time per call,
// with a resolution of 1 ms / batch size. Median and 99th percentile are taken over those samples. Each call is
// also timed on its own: that reading only says how many tick boundaries the call crossed, so its p99 and max
// show the slow calls to within a tick, and the crossings summed over all calls estimate the mean. The whole
// measurement runs QM_BENCH_ROUNDS times (default 3) in one session, one table row per round.
// QM_BENCH_JSON=FILE also writes every sample there as JSON.
import { writeFileSync } from 'node:fs';
import { openApp, fileStamp } from '../../tests/e2e/command-helpers.mjs';
import { runCommand } from '../../tests/e2e/harness/index.mjs';

const CALLS = Number(process.env.QM_BENCH_CALLS) || 1000;
const BATCH = Number(process.env.QM_BENCH_BATCH) || 10;
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS) || 3;
const WARM_UP = 100;
const NOT_REMEMBERED = 'https://quillmarch.com/login';

// Runs in the page.
async function measure(calls, batch, warmUp, url) {
    const ipc = window.__qmIpc;
    const now = () => performance.now();
    // The clock's tick: the smallest step seen between two different readings.
    let tick = Infinity;
    for (let i = 0; i < 5; i++) {
        const a = now();
        let b = a;
        while (b === a) b = now();
        tick = Math.min(tick, b - a);
    }
    let failures = 0;
    const check = (v) => { if (v !== null) failures++; };
    for (let i = 0; i < warmUp; i++) check(await ipc.invoke('desktop_remember', { url }).catch(() => 'failed'));
    const perCall = [];
    const single = [];
    for (let done = 0; done < calls; done += batch) {
        const start = now();
        for (let j = 0; j < batch; j++) {
            const t0 = now();
            check(await ipc.invoke('desktop_remember', { url }).catch(() => 'failed'));
            single.push(now() - t0);
        }
        perCall.push((now() - start) / batch);
    }
    return { tick, perCall, single, failures };
}

function percentile(sorted, p) {
    // Nearest rank.
    return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(p / 100 * sorted.length) - 1))];
}

const ms = (v) => `${v.toFixed(3)} ms`;

async function main() {
    const contexts = [];
    const t = { name: 'bench-ipc', after: (fn) => contexts.push(fn) };
    let exitCode = 0;
    try {
        const { s, page } = await openApp(t);
        const stampBefore = fileStamp(s.paths.stateFile);
        const engine = (await runCommand('pkg-config', ['--modversion', 'webkit2gtk-4.1'])).stdout.trim() || '?';
        const text = `(${measure.toString()})(${CALLS}, ${BATCH}, ${WARM_UP}, ${JSON.stringify(NOT_REMEMBERED)})`;
        const rounds = [];
        for (let i = 0; i < ROUNDS; i++) rounds.push(await page.eval(text, { timeout: 120000 }));
        const untouched = JSON.stringify(fileStamp(s.paths.stateFile)) === JSON.stringify(stampBefore);

        console.log(`IPC round trip in the real shell (page -> host -> page), WebKitGTK ${engine}`);
        console.log(`command: desktop_remember {url: "${NOT_REMEMBERED}"}: not remembered, the state file was ${untouched ? 'not written' : 'WRITTEN'}`);
        console.log(`page clock: performance.now() ticks of ${ms(rounds[0].tick)}; per round ${WARM_UP} warm-up calls, then ` +
            `${CALLS} calls in batches of ${BATCH} back-to-back calls`);
        console.log('');
        console.log('         per call (means of batches)         single calls (page clock)    mean from');
        console.log('round    median     p99        max           p99        max               tick crossings');
        let failures = 0;
        const medians = [];
        rounds.forEach((r, i) => {
            failures += r.failures;
            const samples = [...r.perCall].sort((a, b) => a - b);
            const single = [...r.single].sort((a, b) => a - b);
            // A call read as k ticks crossed k tick boundaries; on average a call crosses duration / tick of them.
            const crossings = r.single.reduce((n, v) => n + Math.round(v / r.tick), 0);
            const median = percentile(samples, 50);
            medians.push(median);
            console.log(`${String(i + 1).padEnd(8)} ${ms(median).padEnd(10)} ${ms(percentile(samples, 99)).padEnd(10)} ` +
                `${ms(samples[samples.length - 1]).padEnd(13)} ${ms(percentile(single, 99)).padEnd(10)} ` +
                `${ms(single[single.length - 1]).padEnd(17)} ${ms(crossings * r.tick / r.single.length)}`);
        });
        console.log('');
        const worst = Math.max(...medians);
        if (process.env.QM_BENCH_JSON) {
            writeFileSync(process.env.QM_BENCH_JSON, JSON.stringify({ engine, calls: CALLS, batch: BATCH, warmUp: WARM_UP, untouched, failures,
                rounds: rounds.map((r) => ({ tick: r.tick, perCall: r.perCall, single: r.single })) }));
        }
        console.log(`failed calls: ${failures}; target median under 1 ms: ${worst < 1 ? 'met' : 'NOT met'} (worst round ${ms(worst)})`);
        if (failures > 0 || !untouched) exitCode = 1;
    } catch (e) {
        console.error(e.stack || String(e));
        exitCode = 1;
    } finally {
        for (const fn of contexts.reverse()) await fn();
    }
    process.exit(exitCode);
}

main();
