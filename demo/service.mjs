// The demo service: a small stand-in of the Quillmarch web apps, served on loopback through the
// end-to-end fixture's HTTPS server and proxy (the shell reaches it with its test hooks QM_TEST_PROXY
// and QM_TEST_TRUST_CERT). Its pages are its own; only the network plumbing is shared.
//
//   node demo/service.mjs     prints {"proxyUrl", "certFile", "spki"} as one JSON line, then serves until stopped
import { readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { dirname, join } from 'node:path';
import { startFixture } from '../tests/e2e/fixture/server.mjs';
import { SIGN_IN_HOSTS } from '../tests/e2e/fixture/cert.mjs';
import { seedNotifications } from './data.mjs';
import * as pages from './pages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const TYPES = { css: 'text/css; charset=utf-8', js: 'text/javascript; charset=utf-8', svg: 'image/svg+xml' };

// The assets, read once: only these names are served.
const ASSETS = new Map(readdirSync(join(here, 'assets'))
    .filter((name) => /^[a-z0-9-]+\.(css|js|svg)$/.test(name))
    .map((name) => [name, readFileSync(join(here, 'assets', name))]));

// What the notification button sends, in turn.
const TEST_NOTES = [
    { title: 'Shift swap request', body: 'Dr. Tomas Lindqvist asks to swap his Wednesday late shift for your Friday CT reading.' },
    { title: 'Coverage alert: Eastgate Clinic', body: 'No ultrasound coverage on Sunday, 08:00–16:00.' },
    { title: 'Open shift claimed', body: 'Dr. Hiro Tanaka took Saturday’s CT reading at Main campus.' },
    { title: 'Schedule change', body: 'Your Sunday on-call moved to Saturday, 17:00–08:00.' },
];

function send(res, status, type, body, headers = {}) {
    res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store', 'content-length': Buffer.byteLength(body), ...headers });
    res.end(body);
}

const json = (res, value) => send(res, 200, 'application/json', JSON.stringify(value));
const redirect = (res, location) => { res.writeHead(303, { location, 'cache-control': 'no-store' }); res.end(); };

export class DemoService {
    /** options.agent: add the fixture's page agent to every page, so that tests can drive the pages. */
    constructor({ agent = false } = {}) {
        this.agent = agent;
        this.notifications = seedNotifications();
        this.nextId = 4;
        this.sent = 0;
    }

    unread() { return this.notifications.filter((n) => !n.read).length; }

    /** Answers one request for any host (the fixture's proxy sends every host here). */
    handle(req, res, url) {
        const host = url.hostname.toLowerCase();
        const path = url.pathname;
        if (path === '/favicon.ico' || path === '/favicon.svg') {
            // The shell's reachability probe asks for /favicon.ico; any answer will do.
            send(res, 200, TYPES.svg, ASSETS.get('logo.svg'));
            return;
        }
        if (path.startsWith('/assets/')) {
            const name = path.slice('/assets/'.length);
            const body = ASSETS.get(name);
            if (!body) { send(res, 404, 'text/plain', 'not found\n'); return; }
            send(res, 200, TYPES[name.split('.').pop()], body);
            return;
        }
        if (path.startsWith('/api/')) { this.api(req, res, path); return; }
        if (SIGN_IN_HOSTS.includes(host)) { this.html(res, pages.providerPage(host, url)); return; }
        if (host !== 'quillmarch.com' && !host.endsWith('.quillmarch.com')) {
            this.html(res, pages.notFoundPage(url.href), 404);
            return;
        }
        if (path === '/orva-mini') { this.html(res, pages.orvaPage()); return; }
        if (path === '/support') { this.html(res, pages.supportPage()); return; }
        if (path === '/login') {
            // The demo takes any sign-in; the form sends no password.
            if (req.method === 'POST') redirect(res, '/post-login');
            else this.html(res, pages.loginPage());
            return;
        }
        if (path === '/forgot-password') { this.html(res, pages.forgotPage()); return; }
        if (host === pages.GROUP_HOST) this.group(req, res, url);
        else this.classic(req, res, url);
    }

    /** An HTML page, with the page agent when asked for. */
    html(res, body, status = 200) {
        send(res, status, 'text/html; charset=utf-8',
            this.agent ? body.replace('</body>', '<script src="/__fixture/agent.js"></script>\n</body>') : body);
    }

    classic(req, res, url) {
        const path = url.pathname.replace(/\/+$/, '') || '/';
        switch (path) {
            case '/': case '/post-login': redirect(res, '/dashboard'); return;
            case '/dashboard': case '/home': this.html(res, pages.classicDashboard(this)); return;
            case '/schedules': case '/my-schedule': case '/site-schedule': this.html(res, pages.classicSchedule(this, url)); return;
            case '/availability': case '/my-availability': this.html(res, pages.classicAvailability(this)); return;
            case '/radiologists': this.html(res, pages.classicPeople(this)); return;
            case '/profile': case '/my-profile': this.html(res, pages.classicProfile(this)); return;
            default: this.html(res, pages.notFoundPage(url.pathname), 404);
        }
    }

    group(req, res, url) {
        const path = url.pathname.replace(/\/+$/, '') || '/';
        const base = pages.GROUP_BASE;
        if (path === '/') { this.html(res, pages.groupPicker()); return; }
        if (path === '/post-login') { redirect(res, base); return; }
        switch (path.startsWith(base) ? path.slice(base.length) || '/' : null) {
            case '/': this.html(res, pages.groupHome(this)); return;
            case '/schedules': case '/me/schedule': this.html(res, pages.groupSchedules(this, url)); return;
            case '/me/availability': case '/time-off': this.html(res, pages.groupAvailability(this)); return;
            case '/users': this.html(res, pages.groupUsers(this)); return;
            case '/profile': case '/me/profile': this.html(res, pages.groupProfile(this)); return;
            default: this.html(res, pages.notFoundPage(url.pathname), 404);
        }
    }

    api(req, res, path) {
        if (path === '/api/notifications' && req.method === 'GET') {
            json(res, { unread: this.unread(), html: pages.notificationItems(this.notifications) });
            return;
        }
        if (path === '/api/notifications/test' && req.method === 'POST') {
            const note = TEST_NOTES[this.sent++ % TEST_NOTES.length];
            const item = { id: this.nextId++, ...note, time: Date.now(), read: false };
            this.notifications.unshift(item);
            this.notifications.length = Math.min(this.notifications.length, 12);
            json(res, { unread: this.unread(), item, html: pages.notificationItems(this.notifications) });
            return;
        }
        if (path === '/api/notifications/read' && req.method === 'POST') {
            for (const n of this.notifications) n.read = true;
            json(res, { unread: 0, html: pages.notificationItems(this.notifications) });
            return;
        }
        send(res, 404, 'application/json', '{"error":"not found"}');
    }
}

/**
 * Starts the demo on a fresh fixture service (its proxy and certificate). Resolves with the fixture,
 * whose proxyUrl and certFile the shell needs, and the service behind it as `demo`. options: {agent}.
 */
export async function startDemoService(options = {}) {
    const fixture = await startFixture();
    const demo = new DemoService(options);
    // Everything but the fixture's own agent script.
    fixture.route((url) => !url.pathname.startsWith('/__fixture/'), (req, res, url) => demo.handle(req, res, url));
    fixture.demo = demo;
    return fixture;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
    const fixture = await startDemoService();
    process.stdout.write(`${JSON.stringify({ proxyUrl: fixture.proxyUrl, certFile: fixture.certFile, spki: fixture.spki })}\n`);
    const stop = async () => {
        await fixture.close();
        process.exit(0);
    };
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
}
