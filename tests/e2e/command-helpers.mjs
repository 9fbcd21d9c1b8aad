// Helpers of the host-command tests (commands*.test.mjs) and of bench/ipc: a session with the main window on
// an app page, calls through the page's IPC entry point, and the badge picture the window icon must carry.
import { statSync } from 'node:fs';
import { startSession, activateElement, waitFor } from './harness/index.mjs';

/** The service page the main window shows in these tests (an app path, so the shell keeps it). */
export const APP_PAGE = 'https://app.quillmarch.com/dashboard';

/**
 * A session with the shell showing `start` (an app URL, given as the remembered location) in the main window:
 * {s, app, win, page}. options.zoom goes into the state file with it.
 */
export async function openApp(t, { start = APP_PAGE, zoom = 1, session = {} } = {}) {
    const s = await startSession({ t, ...session });
    const app = await s.launchShell({ stateFile: { lastUrl: start, zoom } });
    const startUrl = new URL(start);
    const page = await s.fixture.waitForPage((p) => p.label === 'main' && p.url.host === startUrl.host &&
        p.url.pathname === startUrl.pathname);
    const win = await app.waitForWindow(page.info.title);
    return { s, app, win, page };
}

/**
 * Calls a host command the way the bridge does: window.__qmIpc.invoke(cmd, args) in the page. Resolves with
 * {value} (the promise resolved) or {error} (it rejected; error is what it rejected with, as text), and
 * `type`, the type of what it rejected with. Without args, invoke gets one argument only.
 */
export async function invoke(page, cmd, ...rest) {
    const r = await page.settle((c, withArgs, a) => (withArgs ? window.__qmIpc.invoke(c, a) : window.__qmIpc.invoke(c))
        .then((value) => ({ value }), (e) => ({ error: typeof e === 'string' ? e : String(e), type: typeof e })),
    cmd, rest.length > 0, rest[0]);
    if ('error' in r) throw new Error(`evaluating ${cmd} in ${page.describe()}: ${r.error}`);
    return r.value;
}

/** Opens the mini window from the main window's page (a trusted Enter on a target=_blank link to /orva-mini). */
export async function openMini(s, win, page) {
    const mark = s.fixture.mark();
    await activateElement(win, page, '#mini-blank');
    const mini = await s.fixture.waitForPage((p) => p.label === 'orva', { after: mark });
    return mini;
}

/** {ino, mtimeNs} of a file (a replacement or a rewrite changes it), or null when it does not exist. */
export function fileStamp(path) {
    try {
        const st = statSync(path, { bigint: true });
        return { ino: String(st.ino), mtimeNs: String(st.mtimeNs) };
    } catch {
        return null;
    }
}

// ---- the badge picture -----------------------------------------------------------------------------

const DISC = [229, 72, 77];
const FONT = {
    0: [7, 5, 5, 5, 7], 1: [2, 6, 2, 2, 7], 2: [7, 1, 7, 4, 7], 3: [7, 1, 7, 1, 7], 4: [5, 5, 7, 1, 1],
    5: [7, 4, 7, 1, 7], 6: [7, 4, 7, 5, 7], 7: [7, 1, 1, 1, 1], 8: [7, 5, 7, 5, 7], 9: [7, 5, 7, 1, 7],
    '+': [0, 2, 7, 2, 0],
};

/** The 32x32 badge for a count of at least 1, as [r, g, b, a] per pixel, rows from the top. */
export function badgePicture(count) {
    const px = Array.from({ length: 32 * 32 }, (_, i) => {
        const x = i % 32;
        const y = Math.floor(i / 32);
        const coverage = Math.min(1, Math.max(0, 16 - Math.hypot(x - 15.5, y - 15.5)));
        return [...DISC, Math.trunc(Math.min(255, Math.max(0, coverage * 255)))];
    });
    const text = count <= 9 ? String(count) : '9+';
    const scale = count <= 9 ? 4 : 3;
    const x0 = Math.floor((32 - (4 * text.length - 1) * scale) / 2);
    const y0 = Math.floor((32 - 5 * scale) / 2);
    [...text].forEach((ch, k) => {
        FONT[ch].forEach((bits, r) => {
            for (let c = 0; c < 3; c++) {
                if (!(bits & (4 >> c))) continue;
                for (let dy = 0; dy < scale; dy++) {
                    for (let dx = 0; dx < scale; dx++) {
                        px[(y0 + scale * r + dy) * 32 + x0 + 4 * scale * k + scale * c + dx] = [255, 255, 255, 255];
                    }
                }
            }
        });
    });
    return px;
}

/**
 * Where the window icon `icon` differs from the plain icon with `picture` (a badgePicture, or null for none)
 * drawn over its lower right 32x32 corner: a list of texts, empty when it matches. Opaque badge pixels must be
 * exact, transparent ones must leave the plain icon, and the anti-aliased edge must lie between the two.
 */
export function badgeMismatches(icon, plain, picture) {
    if (!icon) return ['no window icon'];
    if (icon.width !== plain.width || icon.height !== plain.height) {
        return [`icon size ${icon.width}x${icon.height}, plain ${plain.width}x${plain.height}`];
    }
    const out = [];
    const ox = icon.width - 32;
    const oy = icon.height - 32;
    const same = (a, b) => a.every((v, i) => v === b[i]);
    for (let y = 0; y < icon.height; y++) {
        for (let x = 0; x < icon.width; x++) {
            const got = icon.pixel(x, y);
            const base = plain.pixel(x, y);
            const b = picture && x >= ox && y >= oy ? picture[(y - oy) * 32 + x - ox] : null;
            let ok;
            if (!b || b[3] === 0) ok = same(got, base);
            else if (b[3] === 255) ok = same(got, b);
            else {
                ok = [0, 1, 2].every((i) => got[i] >= Math.min(base[i], b[i]) - 2 && got[i] <= Math.max(base[i], b[i]) + 2) &&
                    got[3] >= Math.max(base[3], b[3]) - 2;
            }
            if (!ok) out.push(`(${x},${y}) is ${got} for ${b ? `badge ${b} over ` : ''}${base}`);
        }
    }
    return out;
}

/** Waits until the window's icon is the plain icon with `picture` over its corner (null: the plain icon). */
export async function waitForIcon(win, plain, picture, what) {
    let last = [];
    await waitFor(async () => {
        last = badgeMismatches(await win.icon(), plain, picture);
        return last.length === 0;
    }, { timeout: 5000, message: () => `the window icon to show ${what}: ${last.length} pixels differ, ${last.slice(0, 4).join('; ')}` });
}
