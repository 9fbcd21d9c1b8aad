// Real user input into page elements: a click at the element's place on the screen, or focus + Enter.
// Both are trusted input for the engine (xdotool uses XTEST), so they count as user gestures (window.open).

/**
 * Where an element's centre is inside the window's client area. Assumes the web view spans the client
 * area's full width and sits at its bottom (a menu bar, if any, above it), which holds for the shell's windows.
 */
export async function elementPoint(win, page, selector) {
    const r = await page.eval((sel) => {
        const el = document.querySelector(sel);
        if (!el) throw new Error(`no element ${sel}`);
        el.scrollIntoView({ block: 'center', inline: 'center' });
        const b = el.getBoundingClientRect();
        return { x: b.left + b.width / 2, y: b.top + b.height / 2, vw: window.innerWidth, vh: window.innerHeight };
    }, selector);
    const g = await win.geometry();
    const scale = g.inner.width / r.vw;
    return { x: r.x * scale, y: g.inner.height - (r.vh - r.y) * scale };
}

/** Clicks the element matched by selector in the page shown by win. */
export async function clickElement(win, page, selector, options) {
    const p = await elementPoint(win, page, selector);
    await win.activate();
    await win.click(p.x, p.y, options);
}

/** Focuses the element in the page, then presses Enter in the window (activates links and buttons). */
export async function activateElement(win, page, selector, key = 'Return') {
    await win.activate();
    await page.eval((sel) => {
        const el = document.querySelector(sel);
        if (!el) throw new Error(`no element ${sel}`);
        el.focus();
        return document.activeElement === el;
    }, selector);
    await win.display.key(key);
}
