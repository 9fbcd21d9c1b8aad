// One run of the shell (build/quillmarch) inside an end-to-end session.
import { createWriteStream } from 'node:fs';
import { spawnTracked, stopProcess } from './proc.mjs';

export class ShellProcess {
    constructor(session, binary, args, env, logPrefix) {
        this.session = session;
        this.binary = binary;
        this.args = args;
        this.stdoutText = '';
        this.stderrText = '';
        const proc = this.proc = spawnTracked(binary, args, { env, cwd: session.paths.home, stdio: ['ignore', 'pipe', 'pipe'] });
        this.pid = proc.pid;
        const outLog = createWriteStream(`${logPrefix}.stdout.log`);
        const errLog = createWriteStream(`${logPrefix}.stderr.log`);
        proc.stdout.on('data', (c) => { this.stdoutText += c; outLog.write(c); });
        proc.stderr.on('data', (c) => { this.stderrText += c; errLog.write(c); });
        const streamsDone = Promise.all([
            new Promise((r) => proc.stdout.once('close', r)), new Promise((r) => proc.stderr.once('close', r)),
        ]);
        /** Resolves when the process has ended: {code, signal, stdout, stderr}. */
        this.exit = proc.exited.then(async ({ code, signal, error }) => {
            await Promise.race([streamsDone, new Promise((r) => setTimeout(r, 1000))]);
            outLog.end();
            errLog.end();
            if (error) this.stderrText += `\n[spawn failed: ${error.message}]`;
            return { code, signal, stdout: this.stdoutText, stderr: this.stderrText };
        });
    }

    get stdout() { return this.stdoutText; }

    get stderr() { return this.stderrText; }

    get running() { return this.proc.exitCode === null && this.proc.signalCode === null; }

    /** Ends the shell (SIGTERM, then SIGKILL after 3 s) with the processes it started; resolves with its exit. */
    async kill(signal = 'SIGTERM') {
        await stopProcess(this.proc, { signal });
        return this.exit;
    }

    /** The shell's client windows (managed by the window manager); filter: {name, visible}. */
    windows(filter = {}) {
        return this.session.x.windows({ ...filter, pid: this.pid });
    }

    /**
     * Waits until a window of this shell is mapped whose title matches (text, RegExp or predicate; any title
     * when omitted), and returns it. Fails early when the shell exits.
     */
    async waitForWindow(title, { timeout = 20000 } = {}) {
        const exited = this.exit.then((r) => {
            throw new Error(`the shell exited (${r.code ?? r.signal}) before showing a window ${title ?? ''}\n${r.stderr.slice(-3000)}`);
        });
        exited.catch(() => {});
        return Promise.race([this.session.x.waitForWindow({ pid: this.pid, name: title }, { timeout }), exited]);
    }
}
