// Start-up time and memory of the shell, side by side with the engine's own MiniBrowser and with Chromium's
// app mode (chromium --app=URL) loading the same page from the same local fixture service, in one session
// (one display, one bus, one fixture). Each program starts once unmeasured first, so every measured start
// finds its caches and profile in place; then the programs take turns, RUNS times each.
//   time to window: exec -> first mapped window of the process
//   time to page:   exec -> the start location's page reports its load event (the page agent)
//   memory:         summed PSS of the process and every process it started (web, network, GPU processes),
//                   read 1.5 s after the page loaded
// QM_BENCH_JSON=FILE also writes every sample there as JSON.
import { readFileSync, readdirSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { startSession, sleep, runCommand } from '../../tests/e2e/harness/index.mjs';
import { spawnTracked, stopProcess, registerTempDir } from '../../tests/e2e/harness/proc.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const START = 'https://quillmarch.com/dashboard';
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const CHROMIUM = '/usr/bin/chromium';

function descendants(pid) {
    const children = new Map();
    for (const entry of readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
            const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
            if (!children.has(ppid)) children.set(ppid, []);
            children.get(ppid).push(Number(entry));
        } catch { /* gone */ }
    }
    const all = [pid];
    for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
    return all;
}

/** Summed PSS (KiB) of the process tree, and how many processes it has. */
function pssKiB(pid) {
    let total = 0;
    let count = 0;
    for (const p of descendants(pid)) {
        try {
            const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
            if (m) { total += Number(m[1]); count++; }
        } catch { /* gone */ }
    }
    return { total, count };
}

async function mapped(s, pid, deadline) {
    while (performance.now() < deadline) {
        if ((await s.x.windows({ pid, visible: true })).length) return performance.now();
        await sleep(10);
    }
    throw new Error(`no window for ${pid}`);
}

async function measure(s, label, start) {
    const mark = s.fixture.mark();
    const t0 = performance.now();
    const proc = await start();
    try {
        const windowAt = await mapped(s, proc.pid, t0 + 30000);
        const page = await s.fixture.waitForPage((p) => p.href === START, { after: mark, timeout: 30000 });
        const pageAt = performance.now();
        await sleep(1500);   // settle before reading memory
        const memory = pssKiB(proc.pid);
        await page.settle('1');
        return { label, window: windowAt - t0, page: pageAt - t0, memory: memory.total, processes: memory.count };
    } finally {
        await proc.stop();
    }
}

const median = (xs) => { const v = [...xs].sort((a, b) => a - b); const m = v.length >> 1; return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2; };
const spread = (xs) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;

const s = await startSession({ name: 'bench-startup' });
try {
    const proxy = s.fixture.proxyUrl;
    const chromiumProfile = mkdtempSync(join(tmpdir(), 'qm-bench-chromium-'));
    registerTempDir(chromiumProfile);
    const env = { ...s.env, http_proxy: proxy, https_proxy: proxy };
    const programs = [
        ['Quillmarch', async () => {
            const shell = await s.launchShell({ stateFile: { lastUrl: START, zoom: 1 }, geometryFile: null });
            return { pid: shell.pid, stop: () => shell.kill() };
        }],
        ['MiniBrowser', () => {
            const child = spawnTracked(MINIBROWSER, [`--proxy=${proxy}`, '--ignore-tls-errors', START], { env, stdio: 'ignore' });
            return { pid: child.pid, stop: () => stopProcess(child) };
        }],
        ['chromium --app', () => {
            // Its own profile folder (kept across the runs), the fixture's certificate trusted by its key, and
            // none of its background traffic (updates, sync, field trials), which the others do not have either.
            const args = [`--app=${START}`, `--user-data-dir=${chromiumProfile}`, `--proxy-server=${proxy}`,
                `--ignore-certificate-errors-spki-list=${s.fixture.spki}`, '--no-first-run', '--no-default-browser-check',
                '--disable-background-networking', '--disable-component-update', '--disable-sync', '--password-store=basic',
                '--window-size=1360,880'];
            if (process.getuid?.() === 0) args.push('--no-sandbox');
            const child = spawnTracked(CHROMIUM, args, { env, stdio: 'ignore' });
            return { pid: child.pid, stop: () => stopProcess(child) };
        }],
    ];
    for (const [label, start] of programs) await measure(s, label, start);   // warm-up, not counted
    const results = [];
    for (let i = 0; i < RUNS; i++) {
        for (const [label, start] of programs) results.push(await measure(s, label, start));
    }
    const versions = {
        webkit: (await runCommand('pkg-config', ['--modversion', 'webkit2gtk-4.1'])).stdout.trim(),
        chromium: (await runCommand(CHROMIUM, ['--version'])).stdout.trim(),
    };
    if (process.env.QM_BENCH_JSON) writeFileSync(process.env.QM_BENCH_JSON, JSON.stringify({ runs: RUNS, start: START, versions, results }, null, 2));

    console.log(`Start-up over ${RUNS} runs each after one unmeasured start (medians, [min–max]), same display, bus and fixture service:\n`);
    console.log('| program | exec → window mapped | exec → start page loaded | memory (PSS, all processes) |');
    console.log('|---|---|---|---|');
    for (const [label] of programs) {
        const r = results.filter((x) => x.label === label);
        const mem = r.map((x) => x.memory / 1024);
        console.log(`| ${label} | ${median(r.map((x) => x.window)).toFixed(0)} ms [${spread(r.map((x) => x.window))}] | ` +
            `${median(r.map((x) => x.page)).toFixed(0)} ms [${spread(r.map((x) => x.page))}] | ` +
            `${median(mem).toFixed(1)} MiB [${spread(mem)}], ${median(r.map((x) => x.processes))} processes |`);
    }
} finally {
    await s.stop();
}
