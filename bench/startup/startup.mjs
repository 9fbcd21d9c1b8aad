// Start-up time and memory of the shell, side by side with the engine's own MiniBrowser loading the
// same page from the same local fixture service, in one session (one display, one bus, one fixture).
//   time to window: exec -> first mapped window of the process
//   time to page:   exec -> the start location's page reports its load event (the page agent)
//   memory:         summed PSS of the process and every process it started (web, network processes)
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { startSession, sleep } from '../../tests/e2e/harness/index.mjs';
import { spawnTracked, stopProcess } from '../../tests/e2e/harness/proc.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const START = 'https://quillmarch.com/dashboard';
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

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

function pssKiB(pid) {
    let total = 0;
    for (const p of descendants(pid)) {
        try {
            const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
            if (m) total += Number(m[1]);
        } catch { /* gone */ }
    }
    return total;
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
    const windowAt = await mapped(s, proc.pid, t0 + 30000);
    const page = await s.fixture.waitForPage((p) => p.href === START, { after: mark, timeout: 30000 });
    const pageAt = performance.now();
    await sleep(1500);   // settle before reading memory
    const memory = pssKiB(proc.pid);
    await page.settle('1');
    await proc.stop();
    return { label, window: windowAt - t0, page: pageAt - t0, memory };
}

const median = (xs) => { const v = [...xs].sort((a, b) => a - b); return v[Math.floor(v.length / 2)]; };

const s = await startSession({ name: 'bench-startup' });
try {
    const results = [];
    for (let i = 0; i < RUNS; i++) {
        results.push(await measure(s, 'Quillmarch', async () => {
            const shell = await s.launchShell({ stateFile: { lastUrl: START, zoom: 1 }, geometryFile: null });
            return { pid: shell.pid, stop: () => shell.kill() };
        }));
        results.push(await measure(s, 'MiniBrowser', () => {
            const env = { ...s.env, http_proxy: s.fixture.proxyUrl, https_proxy: s.fixture.proxyUrl };
            const child = spawnTracked(MINIBROWSER, [`--proxy=${s.fixture.proxyUrl}`, '--ignore-tls-errors', START],
                { env, stdio: 'ignore' });
            return { pid: child.pid, stop: () => stopProcess(child) };
        }));
    }
    const rows = ['Quillmarch', 'MiniBrowser'].map((label) => {
        const r = results.filter((x) => x.label === label);
        return { label, window: median(r.map((x) => x.window)), page: median(r.map((x) => x.page)),
            memory: median(r.map((x) => x.memory)) };
    });
    const [q, m] = rows;
    console.log(`Start-up over ${RUNS} runs each (medians), same display, bus and fixture service:\n`);
    console.log('| program | exec → window mapped | exec → start page loaded | memory (PSS, all processes) |');
    console.log('|---|---|---|---|');
    for (const r of rows) {
        console.log(`| ${r.label} | ${r.window.toFixed(0)} ms | ${r.page.toFixed(0)} ms | ${(r.memory / 1024).toFixed(1)} MiB |`);
    }
    console.log(`| ratio | ${(q.window / m.window).toFixed(2)}x | ${(q.page / m.page).toFixed(2)}x | ${(q.memory / m.memory).toFixed(2)}x |`);
} finally {
    await s.stop();
}
