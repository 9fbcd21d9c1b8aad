// Downloads as a user sees them: files land in the Downloads folder under the name the site proposes, never
// over an earlier file, and each one ends with a desktop notification.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, activateElement } from './harness/index.mjs';

const DASHBOARD = 'https://app.quillmarch.com/dashboard';

test('downloads land in Downloads under their own name, never overwrite, and notify how they ended', async (t) => {
    const s = await startSession({ t });
    const app = await s.launchShell({ stateFile: { lastUrl: DASHBOARD, zoom: 1 } });
    const page = await s.fixture.waitForPage((p) => p.label === 'main' && p.href === DASHBOARD);
    const win = await app.waitForWindow(page.info.title);
    const body = (name) => readFileSync(join(s.paths.downloads, name), 'utf8');

    const cases = [
        // [control, file name, notification summary, body]
        ['#download', 'report.csv', 'Download complete', 'report.csv was saved to Downloads.'],
        ['#download', 'report (1).csv', 'Download complete', 'report (1).csv was saved to Downloads.'],
        ['#download-fail', 'broken.bin', 'Download failed', 'broken.bin could not be downloaded.'],
    ];
    for (const [control, name, summary, text] of cases) {
        const seen = s.notifications().length;
        await activateElement(win, page, control);
        const note = await s.waitForNotification((n) => n.summary === summary, { after: seen, timeout: 15000 });
        assert.equal(note.body, text, name);
        assert.equal(note.app_name, 'Quillmarch');
        assert.equal(s.notifications().length, seen + 1, `one notification for ${name}`);
    }
    assert.ok(page.alive, 'the page stayed on screen');
    // The first file is intact beside the second; the failed one left nothing behind.
    assert.deepEqual(s.downloads(), ['report (1).csv', 'report.csv']);
    assert.equal(body('report.csv'), body('report (1).csv'));
    assert.equal(body('report.csv').length, 1024);
});

test('two downloads of one address at once each keep their own file name and their own notice', async (t) => {
    const s = await startSession({ t });
    // The export answers its headers and half its body at once, the rest (or a cut) when the test says so.
    const held = [];
    const size = 4096;
    s.fixture.route('/slow-export', (req, res) => {
        res.writeHead(200, {
            'cache-control': 'no-store',
            'content-type': 'text/csv',
            'content-disposition': 'attachment; filename="week.csv"',
            'content-length': size,
        });
        res.write('a'.repeat(size / 2));
        held.push(res);
    });
    const start = `${DASHBOARD}?a=${encodeURIComponent('https://app.quillmarch.com/slow-export')}`;
    const app = await s.launchShell({ stateFile: { lastUrl: start, zoom: 1 } });
    const page = await s.fixture.waitForPage((p) => p.label === 'main' && p.href === start);
    const win = await app.waitForWindow(page.info.title);
    const until = async (what, fn) => {
        for (let end = Date.now() + 15000; !fn(); await new Promise((r) => setTimeout(r, 50)))
            if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    };
    const seen = s.notifications().length;
    const notice = (body) => s.waitForNotification((n) => n.body === body, { after: seen, timeout: 15000 });

    await activateElement(win, page, '#a-0');
    await until('the first request', () => held.length === 1);
    await activateElement(win, page, '#a-0');
    await until('the second request', () => held.length === 2);
    // WebKit reserves each destination with an empty file while the download runs.
    await until('both destinations', () => s.downloads().length === 4);
    // The first is cut off while the second runs: its notice names its own file, not the other's.
    held[0].socket.destroy();
    await notice('week.csv could not be downloaded.');
    // Its name is free again; the second one's is still taken.
    await activateElement(win, page, '#a-0');
    await until('the third request', () => held.length === 3);
    held[1].end('b'.repeat(size / 2));
    held[2].end('b'.repeat(size / 2));
    await notice('week (1).csv was saved to Downloads.');
    await notice('week.csv was saved to Downloads.');

    const notices = s.notifications().slice(seen).map((n) => `${n.summary}: ${n.body}`).sort();
    assert.deepEqual(notices, [
        'Download complete: week (1).csv was saved to Downloads.',
        'Download complete: week.csv was saved to Downloads.',
        'Download failed: week.csv could not be downloaded.',
    ]);
    assert.deepEqual(s.downloads(), ['week (1).csv', 'week.csv']);
    for (const name of s.downloads()) {
        assert.equal(readFileSync(join(s.paths.downloads, name), 'utf8'), 'a'.repeat(size / 2) + 'b'.repeat(size / 2), name);
    }
});
