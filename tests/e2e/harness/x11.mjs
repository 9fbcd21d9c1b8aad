// X11 helpers for end-to-end sessions, built on xdotool, xprop, xwininfo, wmctrl and ImageMagick's import.
import { runCommand, mustRun, waitFor, sleep } from './proc.mjs';

/** Decodes the quoted text that xprop prints (C escapes, octal bytes, raw UTF-8) into a string. */
export function decodeXpropString(quoted) {
    const bytes = [];
    const s = quoted.replace(/^"/, '').replace(/"$/, '');
    for (let i = 0; i < s.length; i++) {
        const c = s[i];
        if (c === '\\' && i + 1 < s.length) {
            const next = s[i + 1];
            const oct = /^[0-7]{1,3}/.exec(s.slice(i + 1));
            if (oct) { bytes.push(parseInt(oct[0], 8)); i += oct[0].length; continue; }
            const simple = { n: 10, t: 9, r: 13, '\\': 92, '"': 34 }[next];
            bytes.push(simple ?? next.charCodeAt(0));
            i++;
            continue;
        }
        bytes.push(...Buffer.from(c, 'utf8'));
    }
    return Buffer.from(bytes).toString('utf8');
}

/** Splits _NET_WM_ICON cardinals into [{width, height, rgba}] (rgba: Buffer, 4 bytes per pixel, not premultiplied). */
export function decodeNetWmIcon(values) {
    const icons = [];
    let i = 0;
    while (i + 2 <= values.length) {
        const width = values[i];
        const height = values[i + 1];
        i += 2;
        const n = width * height;
        if (!width || !height || i + n > values.length) break;
        const rgba = Buffer.alloc(n * 4);
        for (let p = 0; p < n; p++) {
            const v = values[i + p] >>> 0;
            rgba[p * 4] = (v >>> 16) & 255;
            rgba[p * 4 + 1] = (v >>> 8) & 255;
            rgba[p * 4 + 2] = v & 255;
            rgba[p * 4 + 3] = (v >>> 24) & 255;
        }
        icons.push({ width, height, rgba, pixel: (x, y) => [...rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 4)] });
        i += n;
    }
    return icons;
}

function titleMatches(title, match) {
    if (match === undefined || match === null) return true;
    if (typeof match === 'function') return !!match(title);
    if (match instanceof RegExp) return match.test(title);
    return title === match;
}

export class XDisplay {
    constructor(env) {
        this.env = { ...env, LC_ALL: 'C.UTF-8' };
    }

    run(cmd, args, options = {}) { return runCommand(cmd, args, { env: this.env, ...options }); }

    must(cmd, args, options = {}) { return mustRun(cmd, args, { env: this.env, ...options }); }

    window(id) { return new XWindow(this, id); }

    /**
     * Client windows, newest first. filter: {pid, name (text, RegExp or function on the title), managed (default
     * true: only windows the window manager manages, mapped or iconified), visible (only mapped ones)}.
     */
    async windows({ pid, name, managed = true, visible = false } = {}) {
        const args = ['search'];
        if (visible) args.push('--onlyvisible');
        if (pid !== undefined) args.push('--pid', String(pid)); else args.push('--name', '');
        const r = await this.run('xdotool', args);
        const ids = r.stdout.split(/\s+/).filter(Boolean).map(Number);
        const out = [];
        for (const id of ids.reverse()) {
            const w = this.window(id);
            if (managed && !(await w.managed())) continue;
            if (name !== undefined && !titleMatches(await w.title(), name)) continue;
            out.push(w);
        }
        return out;
    }

    /** Waits until a matching window is mapped (viewable) and returns it. Filter as for windows(). */
    async waitForWindow(filter = {}, { timeout = 15000 } = {}) {
        return waitFor(async () => {
            for (const w of await this.windows(filter)) if (await w.viewable()) return w;
            return null;
        }, { timeout, interval: 100, message: () => `a mapped window ${describeFilter(filter)}` });
    }

    /** The window that has the input focus according to the window manager, or null. */
    async activeWindow() {
        const r = await this.run('xdotool', ['getactivewindow']);
        const id = Number(r.stdout.trim());
        return r.code === 0 && id ? this.window(id) : null;
    }

    /** Sends keys (xdotool key names, e.g. 'ctrl+plus', 'F11', 'Return') to whatever has the focus. */
    async key(...keys) { await this.must('xdotool', ['key', '--clearmodifiers', ...keys]); }

    async type(text) { await this.must('xdotool', ['type', '--clearmodifiers', '--delay', '20', text]); }

    /** Switches the window manager to workspace n (0-based). */
    async switchDesktop(n) { await this.must('wmctrl', ['-s', String(n)]); }

    async currentDesktop() {
        const r = await this.must('xprop', ['-root', '-notype', '_NET_CURRENT_DESKTOP']);
        return Number(/=\s*(\d+)/.exec(r)?.[1]);
    }

    /** Saves a picture of the whole screen (PNG, or whatever the path's extension names). */
    async screenshot(path) { await this.must('import', ['-window', 'root', path], { timeout: 30000 }); return path; }
}

function describeFilter(f) {
    const parts = [];
    if (f.pid !== undefined) parts.push(`of pid ${f.pid}`);
    if (f.name !== undefined) parts.push(`titled ${typeof f.name === 'function' ? '(predicate)' : String(f.name)}`);
    return parts.join(' ') || '(any)';
}

export class XWindow {
    constructor(display, id) {
        this.display = display;
        this.id = id;
        this.hex = `0x${id.toString(16)}`;
    }

    toString() { return `window ${this.hex}`; }

    async prop(name, format) {
        const args = ['-id', String(this.id), '-notype'];
        if (format) args.push('-f', name, format);
        args.push(name);
        const r = await this.display.run('xprop', args);
        if (r.code !== 0) throw new Error(`xprop ${name} on ${this.hex}: ${r.stderr.trim()}`);
        const m = new RegExp(`^${name}\\s*=\\s?(.*)$`, 's').exec(r.stdout.trim());
        return m ? m[1] : null;
    }

    /** The title: _NET_WM_NAME (UTF-8), else WM_NAME; '' when there is none. */
    async title() {
        const r = await this.display.run('xprop', ['-id', String(this.id), '-notype', '_NET_WM_NAME', 'WM_NAME']);
        if (r.code !== 0) return '';
        for (const key of ['_NET_WM_NAME', 'WM_NAME']) {
            const m = new RegExp(`^${key}\\s*=\\s*(".*")\\s*$`, 'm').exec(r.stdout);
            if (m) return decodeXpropString(m[1]);
        }
        return '';
    }

    async pid() {
        const v = await this.prop('_NET_WM_PID').catch(() => null);
        return v ? Number(v) : null;
    }

    async wmClass() {
        const v = await this.prop('WM_CLASS').catch(() => null);
        return v ? [...v.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => decodeXpropString(m[1])) : [];
    }

    /** True when the window manager manages the window (it has WM_STATE, normal or iconic). */
    async managed() {
        const r = await this.display.run('xprop', ['-id', String(this.id), '-notype', 'WM_STATE']);
        return r.code === 0 && /window state:\s*(Normal|Iconic)/i.test(r.stdout);
    }

    async info() {
        const r = await this.display.run('xwininfo', ['-id', String(this.id)]);
        if (r.code !== 0) throw new Error(`xwininfo on ${this.hex}: ${r.stderr.trim()}`);
        const num = (label) => Number(new RegExp(`${label}:\\s*(-?\\d+)`).exec(r.stdout)?.[1]);
        return {
            x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height'),
            mapState: /Map State:\s*(\w+)/.exec(r.stdout)?.[1],
        };
    }

    async viewable() {
        try { return (await this.info()).mapState === 'IsViewable'; } catch { return false; }
    }

    async exists() {
        const r = await this.display.run('xwininfo', ['-id', String(this.id)]);
        return r.code === 0;
    }

    /**
     * {inner: {x, y, width, height}: the client area on the screen; frame: {left, right, top, bottom} from
     * _NET_FRAME_EXTENTS; outer: the inner box grown by the frame}.
     */
    async geometry() {
        const inner = await this.info();
        let frame = { left: 0, right: 0, top: 0, bottom: 0 };
        const extents = await this.prop('_NET_FRAME_EXTENTS').catch(() => null);
        if (extents) {
            const [left, right, top, bottom] = extents.split(',').map((v) => Number(v.trim()));
            frame = { left, right, top, bottom };
        }
        const box = { x: inner.x, y: inner.y, width: inner.width, height: inner.height };
        return {
            inner: box,
            frame,
            outer: { x: box.x - frame.left, y: box.y - frame.top, width: box.width + frame.left + frame.right,
                height: box.height + frame.top + frame.bottom },
            mapState: inner.mapState,
        };
    }

    /**
     * _NET_WM_STATE as flags: above, below, sticky, maximized (both directions), maximizedVert, maximizedHorz,
     * fullscreen, hidden, shaded, skipTaskbar, demandsAttention, focused; atoms: the raw atom names; and
     * allDesktops from _NET_WM_DESKTOP (openbox shows a window on every workspace that way, without STICKY).
     */
    async states() {
        const desktop = await this.desktop();
        const v = await this.prop('_NET_WM_STATE').catch(() => null);
        const atoms = v ? v.split(',').map((a) => a.trim()).filter(Boolean) : [];
        const has = (a) => atoms.includes(`_NET_WM_STATE_${a}`);
        return {
            atoms,
            above: has('ABOVE'), below: has('BELOW'), sticky: has('STICKY'),
            maximizedVert: has('MAXIMIZED_VERT'), maximizedHorz: has('MAXIMIZED_HORZ'),
            maximized: has('MAXIMIZED_VERT') && has('MAXIMIZED_HORZ'),
            fullscreen: has('FULLSCREEN'), hidden: has('HIDDEN'), shaded: has('SHADED'),
            skipTaskbar: has('SKIP_TASKBAR'), demandsAttention: has('DEMANDS_ATTENTION'), focused: has('FOCUSED'),
            allDesktops: desktop === 0xFFFFFFFF,
        };
    }

    /** The workspace the window is on (0-based); 0xFFFFFFFF means all workspaces. */
    async desktop() {
        const v = await this.prop('_NET_WM_DESKTOP').catch(() => null);
        return v === null ? null : Number(v);
    }

    /** _NET_WM_ALLOWED_ACTIONS as short names: ['move', 'resize', 'maximize_horz', 'close', ...]. */
    async allowedActions() {
        const v = await this.prop('_NET_WM_ALLOWED_ACTIONS').catch(() => null);
        return v ? v.split(',').map((a) => a.trim().replace(/^_NET_WM_ACTION_/, '').toLowerCase()).filter(Boolean) : [];
    }

    /** Size hints from WM_NORMAL_HINTS: {minWidth, minHeight, maxWidth, maxHeight} (null where not given). */
    async sizeHints() {
        const r = await this.display.run('xprop', ['-id', String(this.id), 'WM_NORMAL_HINTS']);
        const size = (what) => {
            const m = new RegExp(`program specified ${what} size: (\\d+) by (\\d+)`).exec(r.stdout);
            return m ? [Number(m[1]), Number(m[2])] : [null, null];
        };
        const [minWidth, minHeight] = size('minimum');
        const [maxWidth, maxHeight] = size('maximum');
        return { minWidth, minHeight, maxWidth, maxHeight };
    }

    /** Every picture in _NET_WM_ICON: [{width, height, rgba, pixel(x, y) -> [r, g, b, a]}]. */
    async icons() {
        const v = await this.prop('_NET_WM_ICON', '32c').catch(() => null);
        if (!v || /not found|no such atom/.test(v)) return [];
        return decodeNetWmIcon(v.split(',').map((n) => Number(n.trim())));
    }

    /** The largest picture of the window icon, or null. */
    async icon() {
        const all = await this.icons();
        return all.sort((a, b) => b.width * b.height - a.width * a.height)[0] ?? null;
    }

    /** Asks the window manager to activate the window (raise and focus) and waits until it has the focus. */
    async activate({ timeout = 5000 } = {}) {
        await this.display.run('xdotool', ['windowactivate', String(this.id)]);
        await waitFor(async () => (await this.display.activeWindow())?.id === this.id,
            { timeout, message: `${this} to become the active window` });
    }

    /** Activates the window, then sends keys (xdotool key names) to it. */
    async key(...keys) {
        await this.activate();
        await this.display.key(...keys);
    }

    async type(text) {
        await this.activate();
        await this.display.type(text);
    }

    /** Moves the pointer to (x, y) inside the client area and clicks (button 1 unless told). */
    async click(x, y, { button = 1, repeat = 1 } = {}) {
        await this.display.must('xdotool', ['mousemove', '--window', String(this.id), '--sync', String(Math.round(x)),
            String(Math.round(y)), 'click', '--repeat', String(repeat), String(button)]);
    }

    /** Asks the window to close the polite way (the window manager sends WM_DELETE_WINDOW). */
    async close() { await this.display.must('wmctrl', ['-i', '-c', this.hex]); }

    async minimize() { await this.display.must('xdotool', ['windowminimize', String(this.id)]); }

    /** Moves the frame's top-left corner to (x, y). */
    async move(x, y) { await this.display.must('xdotool', ['windowmove', '--sync', String(this.id), String(x), String(y)]); }

    /** Resizes the client area. */
    async resize(width, height) {
        await this.display.must('xdotool', ['windowsize', '--sync', String(this.id), String(width), String(height)]);
    }

    /** Changes _NET_WM_STATE through the window manager: action 'add' | 'remove' | 'toggle', states like 'maximized_vert'. */
    async setState(action, ...states) {
        await this.display.must('wmctrl', ['-i', '-r', this.hex, '-b', [action, ...states].join(',')]);
    }

    async maximize() { await this.setState('add', 'maximized_vert', 'maximized_horz'); }

    async unmaximize() { await this.setState('remove', 'maximized_vert', 'maximized_horz'); }

    /** Moves the window to workspace n (0-based). */
    async toDesktop(n) { await this.display.must('wmctrl', ['-i', '-r', this.hex, '-t', String(n)]); }

    /** Saves a picture of the window's client area. */
    async screenshot(path) { await this.display.must('import', ['-window', String(this.id), path], { timeout: 30000 }); return path; }

    /** Waits until the window no longer exists (destroyed). */
    async waitForClosed({ timeout = 10000 } = {}) {
        await waitFor(async () => !(await this.exists()), { timeout, message: `${this} to be destroyed` });
    }

    /** Waits until fn(window) gives a truthy value and returns it (e.g. a title or a state). */
    async waitFor(fn, { timeout = 10000, message = 'window condition' } = {}) {
        return waitFor(() => fn(this), { timeout, message: `${this}: ${message}` });
    }

    /** Waits until the title matches (text, RegExp or predicate) and returns it. */
    async waitForTitle(match, { timeout = 10000 } = {}) {
        let last = '';
        return waitFor(async () => { last = await this.title(); return titleMatches(last, match) ? last : null; },
            { timeout, message: () => `${this} title ${String(match)} (last "${last}")` });
    }
}

export { sleep };
