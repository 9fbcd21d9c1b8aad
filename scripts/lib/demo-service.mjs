// The local demo service: the end-to-end fixture service on loopback, standing in for the
// service's web apps and sign-in hosts. Prints one JSON line with its proxy and certificate,
// then serves until it is stopped.
import { startFixture } from '../../tests/e2e/fixture/server.mjs';

const fixture = await startFixture();
process.stdout.write(`${JSON.stringify({ proxyUrl: fixture.proxyUrl, certFile: fixture.certFile })}\n`);
const stop = async () => {
    await fixture.close();
    process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
