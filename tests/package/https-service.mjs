// The service for the package test: the end-to-end fixture service (tests/e2e/fixture), reached the way the
// installed program reaches the real one, on port 443 of the host names, with no proxy. The test root's
// /etc/hosts sends the service's hosts to 127.0.0.1 and its trust store holds the fixture's certificate.
//
//   node tests/package/https-service.mjs CERT_OUT REQUEST_LOG
//
// Writes the certificate to CERT_OUT and prints "certificate" at once; opens 127.0.0.1:443 only when a line
// "listen" arrives on standard input, then prints "listening". Every request is appended to REQUEST_LOG as
// a JSON line {method, href}. Ends when standard input closes.
import net from 'node:net';
import { appendFileSync, copyFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { startFixture } from '../e2e/fixture/server.mjs';

const [certOut, requestLog] = process.argv.slice(2);
if (!certOut || !requestLog) {
    console.error('usage: https-service.mjs CERT_OUT REQUEST_LOG');
    process.exit(2);
}

const fixture = await startFixture();
copyFileSync(fixture.certFile, certOut);
writeFileSync(requestLog, '');
let logged = 0;
const flush = () => {
    for (; logged < fixture.requests.length; logged++) {
        const r = fixture.requests[logged];
        appendFileSync(requestLog, `${JSON.stringify({ method: r.method, href: r.href })}\n`);
    }
};
const timer = setInterval(flush, 100);
console.log('certificate');

// Port 443 passes each connection on to the fixture's own HTTPS server.
const front = net.createServer((client) => {
    const upstream = net.connect(fixture.httpsPort, '127.0.0.1');
    client.on('error', () => upstream.destroy());
    upstream.on('error', () => client.destroy());
    client.pipe(upstream).pipe(client);
});

const input = createInterface({ input: process.stdin });
input.on('line', (line) => {
    if (line.trim() === 'listen' && !front.listening) {
        front.listen(443, '127.0.0.1', () => console.log('listening'));
    }
});
input.on('close', async () => {
    clearInterval(timer);
    flush();
    front.close();
    await fixture.close?.();
    process.exit(0);
});
