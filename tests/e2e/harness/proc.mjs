// Process helpers for the end-to-end harness: tracked child processes that are always torn down,
// temporary folders removed at exit, polling waits and small command runners.
import { spawn, execFile } from 'node:child_process';
import { readFileSync, readdirSync, rmSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

const live = new Set();      // child processes still running (each leads its own process group)
const tempDirs = new Set();  // folders removed when the test process ends
const keep = !!process.env.QM_E2E_KEEP;

function killAllNow() {
    for (const child of live) {
        try { process.kill(-child.pid, 'SIGKILL'); } catch { try { child.kill('SIGKILL'); } catch { /* gone */ } }
    }
    live.clear();
    if (!keep) for (const dir of tempDirs) { try { rmSync(dir, { recursive: true, force: true }); } catch { /* ignore */ } }
    tempDirs.clear();
}

process.on('exit', killAllNow);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.once(sig, () => { killAllNow(); process.exit(128 + ({ SIGINT: 2, SIGTERM: 15, SIGHUP: 1 })[sig]); });
}

export function registerTempDir(dir) { tempDirs.add(dir); }

export function removeTempDir(dir) {
    tempDirs.delete(dir);
    if (!keep) rmSync(dir, { recursive: true, force: true });
}

/** Spawns a process in a process group of its own, tracked so that it is killed at the latest when the test process ends. */
export function spawnTracked(cmd, args, options = {}) {
    const child = spawn(cmd, args, { ...options, detached: true });
    live.add(child);
    child.exited = new Promise((resolve) => {
        child.once('exit', (code, signal) => { live.delete(child); resolve({ code, signal }); });
        child.once('error', (error) => { live.delete(child); resolve({ code: null, signal: null, error }); });
    });
    return child;
}

/** Ends a tracked process and its group: SIGTERM (or the given signal), then SIGKILL after the grace time. */
export async function stopProcess(child, { signal = 'SIGTERM', grace = 3000 } = {}) {
    if (!child || child.exitCode !== null || child.signalCode !== null) { if (child) await child.exited; return; }
    const signalGroup = (sig) => { try { process.kill(-child.pid, sig); } catch { try { child.kill(sig); } catch { /* gone */ } } };
    signalGroup(signal);
    const done = await Promise.race([child.exited.then(() => true), sleep(grace).then(() => false)]);
    if (!done) { signalGroup('SIGKILL'); await child.exited; }
    // Whatever else is left in the group (helpers the process started) goes too.
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* group empty */ }
}

/** Runs a command to completion: {code, stdout, stderr}; never throws for a non-zero status. */
export function runCommand(cmd, args, { env, timeout = 15000, input, encoding = 'utf8', maxBuffer = 64 << 20 } = {}) {
    return new Promise((resolve) => {
        const child = execFile(cmd, args, { env, timeout, encoding, maxBuffer }, (error, stdout, stderr) => {
            const code = error ? (typeof error.code === 'number' ? error.code : null) : 0;
            resolve({ code, signal: error?.signal ?? null, stdout, stderr, error: code === 0 ? null : error });
        });
        if (input !== undefined) child.stdin.end(input);
    });
}

/** Like runCommand, but throws with the command's stderr when it fails. */
export async function mustRun(cmd, args, options) {
    const r = await runCommand(cmd, args, options);
    if (r.code !== 0) throw new Error(`${cmd} ${args.join(' ')} failed (${r.code ?? r.signal}): ${String(r.stderr).trim()}`);
    return r.stdout;
}

/**
 * Polls fn until it returns a value other than undefined, null or false, and returns that value.
 * Throws an Error with the message (a string or a function giving one) after the timeout.
 */
export async function waitFor(fn, { timeout = 10000, interval = 50, message = 'condition' } = {}) {
    const deadline = Date.now() + timeout;
    let lastError;
    for (;;) {
        try {
            const v = await fn();
            if (v !== undefined && v !== null && v !== false) return v;
        } catch (e) { lastError = e; }
        if (Date.now() >= deadline) {
            const text = typeof message === 'function' ? message() : message;
            throw new Error(`timed out after ${timeout} ms waiting for ${text}` +
                (lastError ? ` (last error: ${lastError.message ?? lastError})` : ''));
        }
        await sleep(interval);
    }
}

export { sleep };

/** {pid, ppid, comm} of every process. */
export function processes() {
    const list = [];
    for (const name of readdirSync('/proc')) {
        if (!/^\d+$/.test(name)) continue;
        try {
            const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
            const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
            const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
            list.push({ pid: Number(name), ppid, comm });
        } catch { /* ended meanwhile */ }
    }
    return list;
}

/** The processes that descend from pid, each with the chain of its ancestors' names up to pid. */
export function descendants(pid) {
    const all = processes();
    const byPid = new Map(all.map((p) => [p.pid, p]));
    return all.flatMap((p) => {
        const chain = [];
        for (let q = byPid.get(p.ppid); q; q = byPid.get(q.ppid)) {
            if (q.pid === pid) return [{ ...p, chain }];
            chain.push(q.comm);
        }
        return [];
    });
}
