// Runs the WinHTTP client's tests (qm_winhttp_tests.exe) under Wine against the end-to-end fixture
// service: its HTTPS server behind its proxy, with the routes below under /qm-winhttp/. Afterwards it
// checks what reached the fixture: every request came through the proxy's tunnel, and none asked
// for /qm-winhttp/never (the tests' plain-http and refused addresses).
// Usage: node tests/win32/winhttp-fixture.mjs WINE TESTS_EXE [GTEST_ARGS...]   (with Wine's environment)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startFixture } from '../e2e/fixture/server.mjs';

const [wine, exe, ...gtestArgs] = process.argv.slice(2);
if (!wine || !exe) {
    console.error('usage: winhttp-fixture.mjs WINE TESTS_EXE [GTEST_ARGS...]');
    process.exit(2);
}

const windowsPath = (path) => `Z:${path.replaceAll('/', '\\')}`;
const pattern = (n) => Buffer.from(Array.from({ length: n }, (_, i) => 97 + (i % 26)));

const fixture = await startFixture();
const held = [];
fixture.route((url) => url.pathname.startsWith('/qm-winhttp/'), async (req, res, url) => {
    const path = url.pathname.slice('/qm-winhttp/'.length);
    let m;
    if ((m = /^bytes\/(\d+)$/.exec(path))) {
        const body = pattern(Number(m[1]));
        res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length });
        res.end(body);
    } else if ((m = /^chunked\/(\d+)$/.exec(path))) {
        const body = pattern(Number(m[1]));
        res.writeHead(200, { 'content-type': 'application/octet-stream' });   // no length: chunked
        for (let at = 0; at < body.length; at += 7919) res.write(body.subarray(at, at + 7919));
        res.end();
    } else if ((m = /^status\/(\d+)$/.exec(path))) {
        res.writeHead(Number(m[1]), { 'content-length': 0 });
        res.end();
    } else if (path === 'redirect') {
        const headers = { 'content-length': 0 };
        if (url.searchParams.has('to')) headers.location = url.searchParams.get('to');
        res.writeHead(Number(url.searchParams.get('status')), headers);
        res.end();
    } else if ((m = /^hops\/(\d+)$/.exec(path))) {
        const left = Number(m[1]);
        if (left === 0) {
            res.writeHead(200, { 'content-length': 7 });
            res.end('arrived');
        } else {
            res.writeHead(302, { location: String(left - 1), 'content-length': 0 });
            res.end();
        }
    } else if (path.startsWith('echo')) {
        // The path and query as they arrived (Wine sends the absolute form inside the tunnel too).
        const body = `${url.pathname}${url.search}\n${req.headers['user-agent'] || ''}`;
        res.writeHead(200, { 'content-length': Buffer.byteLength(body) });
        res.end(body);
    } else if (path === 'stall-body') {
        res.writeHead(200, { 'content-length': 100 });
        res.write(pattern(10));
        held.push(res);
    } else if (path === 'stall-headers') {
        held.push(res);
    } else if (path === 'cut') {
        res.writeHead(200, { 'content-length': 100 });
        res.write(pattern(10));
        setTimeout(() => req.socket.destroy(), 200);
    } else {
        res.writeHead(404, { 'content-length': 0 });
        res.end();
    }
});

const certDir = mkdtempSync(join(tmpdir(), 'qm-winhttp-'));
const otherCert = join(certDir, 'other.pem');
execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', join(certDir, 'other-key.pem'), '-out', otherCert, '-days', '2', '-subj', '/CN=updates.quillmarch.com',
    '-addext', 'subjectAltName=DNS:updates.quillmarch.com,DNS:groups.quillmarch.com'], { stdio: 'ignore' });

// The system's verification is tested in a process of its own: Wine lets a later session reuse what
// an earlier one set up with the test certificate trusted.
const FIRST = 'WinHttp.TheSystemRefusesTheTestCertificate';
const runTests = (filter) => new Promise((resolve) => {
    const child = spawn(wine, [exe, `--gtest_filter=${filter}`, ...gtestArgs], {
        stdio: 'inherit',
        env: {
            ...process.env,
            QM_WINHTTP_TEST_PROXY: fixture.proxyUrl,
            QM_WINHTTP_TEST_CERT: windowsPath(fixture.certFile),
            QM_WINHTTP_TEST_OTHER_CERT: windowsPath(otherCert),
        },
    });
    child.on('exit', (code, signal) => resolve(code ?? (signal ? 128 : 1)));
});
const status = (await runTests(FIRST)) || (await runTests(`-${FIRST}`));
for (const res of held) res.destroy();
await fixture.close();
rmSync(certDir, { recursive: true, force: true });

const failures = [];
const never = fixture.requests.filter((r) => r.path === '/qm-winhttp/never');
if (never.length) failures.push(`refused addresses reached the fixture: ${never.map((r) => `${r.href} (${r.via})`).join(', ')}`);
const direct = fixture.requests.filter((r) => r.via !== 'tunnel');
if (direct.length) failures.push(`requests outside the proxy's tunnel: ${direct.map((r) => r.href).join(', ')}`);
if (!fixture.requests.length) failures.push('no request reached the fixture');
for (const f of failures) console.error(`winhttp-fixture: ${f}`);
console.log(`winhttp-fixture: ${fixture.requests.length} requests through ${fixture.connects.length} tunnels; ` +
    `none for the refused addresses${failures.length ? ' — FAILED' : ''}`);
process.exit(status !== 0 ? status : failures.length ? 1 : 0);
