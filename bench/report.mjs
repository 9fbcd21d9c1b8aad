// Formats bench/run's table from the samples that bench/startup, bench/bridge and bench/ipc wrote, and
// measures the installed sizes itself.
//   node bench/report.mjs DIR      (DIR holds startup.json, bridge.json and ipc.json)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, lstatSync, statSync, rmSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import { join } from 'node:path';

const dir = process.argv[2];
const read = (name) => JSON.parse(readFileSync(join(dir, name), 'utf8'));
const startup = read('startup.json');
const bridge = read('bridge.json');
const ipc = read('ipc.json');

// ---- statistics --------------------------------------------------------------------------------------

const sorted = (xs) => [...xs].sort((a, b) => a - b);
function quantile(xs, q) {
    // Linear interpolation between closest ranks.
    const v = sorted(xs);
    const pos = (v.length - 1) * q;
    const lo = Math.floor(pos);
    return v[lo] + (v[Math.min(lo + 1, v.length - 1)] - v[lo]) * (pos - lo);
}
const median = (xs) => quantile(xs, 0.5);
// A value with its unit, and a spread of two values that share the unit: "1.2 MiB", "[1.1–1.4 MiB]".
const unit = (digits, suffix) => Object.assign((v) => `${v.toFixed(digits)}${suffix}`, { bare: (v) => v.toFixed(digits), suffix });
const range = (xs, f) => `[${f.bare(Math.min(...xs))}${f.sep ?? '–'}${f.bare(Math.max(...xs))}${f.suffix}]`;
const iqr = (xs, f) => `[IQR ${f.bare(quantile(xs, 0.25))}–${f.bare(quantile(xs, 0.75))}${f.suffix}]`;
const ms0 = unit(0, ' ms');
const ms3 = unit(3, ' ms');
const mibOf = unit(1, ' MiB');
const mib = (kib) => mibOf(kib / 1024);

// ---- installed size ------------------------------------------------------------------------------------

/** Apparent size in KiB of every file under a folder, each rounded up to whole KiB (as dpkg counts). */
function treeKiB(root) {
    let kib = 0;
    let files = 0;
    const walk = (d) => {
        for (const name of readdirSync(d)) {
            const p = join(d, name);
            const st = lstatSync(p);
            if (st.isDirectory()) walk(p);
            else { kib += Math.ceil(st.size / 1024); files++; }
        }
    };
    walk(root);
    return { kib, files };
}

function packageKiB(names) {
    const out = execFileSync('dpkg-query', ['-W', '-f=${Package} ${Installed-Size}\\n', ...names], { encoding: 'utf8' });
    return out.trim().split('\n').reduce((sum, line) => sum + Number(line.split(' ')[1]), 0);
}

const stage = mkdtempSync(join(tmpdir(), 'qm-bench-install-'));
let own;
try {
    execFileSync('cmake', ['--install', 'build', '--prefix', stage, '--strip'], { stdio: 'ignore' });
    own = treeKiB(stage);
} finally {
    rmSync(stage, { recursive: true, force: true });
}
const ENGINE = ['libwebkit2gtk-4.1-0', 'libjavascriptcoregtk-4.1-0'];
const CHROMIUM = ['chromium', 'chromium-common'];
const engineKiB = packageKiB(ENGINE);
const chromiumKiB = packageKiB(CHROMIUM);
const miniKiB = Math.ceil(statSync('/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser').size / 1024);

// ---- the table -----------------------------------------------------------------------------------------

const programs = ['Quillmarch', 'MiniBrowser', 'chromium --app'];
const of = (label, key) => startup.results.filter((r) => r.label === label).map((r) => r[key]);
const cell = (label, key, fmt) => { const xs = of(label, key); return `${fmt(median(xs))} ${range(xs, fmt)}`; };
const memCell = (label) => {
    const xs = of(label, 'memory').map((k) => k / 1024);
    return `${mibOf(median(xs))} ${range(xs, mibOf)}, ${median(of(label, 'processes'))} processes`;
};

const boot = bridge.boots;
const off = bridge.modes['bridge, overlay off'];
const attr = bridge.attribution['bridge, overlay off'];
const perCall = ipc.rounds.flatMap((r) => r.perCall);
const roundMedians = ipc.rounds.map((r) => median(r.perCall));
const pct = Object.assign((v) => `${v >= 0 ? '+' : '−'}${Math.abs(v * 100).toFixed(1)} %`,
    { bare: (v) => `${v >= 0 ? '+' : '−'}${Math.abs(v * 100).toFixed(1)}`, suffix: ' %', sep: ' to ' });

const rows = [
    ['start → window shown', ...programs.map((p) => cell(p, 'window', ms0))],
    ['start → start page loaded', ...programs.map((p) => cell(p, 'page', ms0))],
    ['memory: PSS summed over the process tree', ...programs.map(memCell)],
    ['installed: own files', `${mib(own.kib)} (${own.files} files)`, `${mib(miniKiB)} (the MiniBrowser binary)`, `${mib(chromiumKiB)} (${CHROMIUM.join(' + ')})`],
    ['installed: with the web engine', `${mib(own.kib + engineKiB)}`, `${mib(miniKiB + engineKiB)}`, `${mib(chromiumKiB)}`],
    ['bridge: script time per page load', `${ms3(median(boot))} ${iqr(boot, ms3)}`, '—', '—'],
    ['bridge: its own code under heavy page work', `${pct(attr.bridge / (attr.busy - attr.bridge))} of the page's main-thread time`, '—', '—'],
    ['bridge: main thread with vs. without it', `${pct(median(off.taskRatio) - 1)} ${range(off.taskRatio.map((r) => r - 1), pct)}`, '—', '—'],
    ['IPC round trip (page → host → page)', `${ms3(median(roundMedians))} ${range(roundMedians, ms3)}; p99 ${ms3(quantile(perCall, 0.99))}`, '—', '—'],
];

const chromiumVersion = /\d+(\.\d+)+/.exec(startup.versions.chromium)?.[0] ?? '?';
const header = ['', 'Quillmarch 2.0.7', `MiniBrowser (WebKitGTK ${startup.versions.webkit})`, `chromium --app (${chromiumVersion})`];
const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
const line = (cells) => `| ${cells.map((c, i) => c.padEnd(widths[i])).join(' | ')} |`;

console.log(`Quillmarch next to WebKitGTK's MiniBrowser and Chromium's app mode, on ${cpus().length} CPUs under Xvfb.`);
console.log(`Medians, with [min–max] over the runs unless marked IQR. Start-up and memory: ${startup.runs} starts of each program`);
console.log(`after one unmeasured start, in turn, loading ${startup.start} from the same local fixture service.\n`);
console.log(line(header));
console.log(line(widths.map((w) => '-'.repeat(w))));
for (const r of rows) console.log(line(r));
console.log(`
How each figure is taken:
- start → window shown: from exec to the first mapped window of the process (the shell keeps its main
  window hidden until the launch page has loaded, or 1.5 s). start → start page loaded: from exec to the
  page's load event, reported by the page's agent over a WebSocket; the shell goes through its launch
  page, which checks that the service answers before it opens the page. Both bench/startup.
- memory: PSS (proportional set size: shared pages split among the processes sharing them) from
  /proc/PID/smaps_rollup, summed over the program and every process it started (web, network, GPU
  processes), 1.5 s after the page loaded. bench/startup.
- installed, own files: the shell's tree from \`cmake --install build --strip\` (this build has the test
  hooks; each file's size rounded up to whole KiB, as dpkg counts); for the others dpkg's Installed-Size
  of their packages. "with the web engine" adds ${ENGINE.join(' + ')} (dpkg Installed-Size), which the
  shell and MiniBrowser use and Chromium does not; libraries all three share (GTK, GStreamer, ICU…) are
  not counted.
- bridge: bench/bridge in headless Chromium ${bridge.chromium} (the Windows engine's kind), with the
  configuration of the Windows and Linux builds (no overlay title bar): the injected script's own time at
  document start over ${boot.length} loads; a page with a 1500-link sidebar under ${bridge.iterations} steps of DOM changes
  and route changes, where the CPU profiler attributes to the bridge's own code (and what it calls) the
  share shown of the rest of the main thread's busy time (summed over ${attr.runs} run${attr.runs > 1 ? 's' : ''}); and that page's
  main-thread CPU time (CDP TaskDuration) with the bridge against without it in the same round, over
  ${bridge.rounds} rounds: this one moves with whatever else the machine is doing, the profiler's share does not.
- IPC: bench/ipc in the real shell (WebKitGTK ${ipc.engine}): desktop_remember with an address it does not
  keep, ${ipc.calls} calls per round in batches of ${ipc.batch} (the page's clock ticks in ${ipc.rounds[0].tick.toFixed(3)} ms), ${ipc.rounds.length} rounds;
  median per call of each round, [min–max] of those, p99 over all batches; ${ipc.failures} failed calls.
- Raw samples and each part's own report: ${dir}/.`);
