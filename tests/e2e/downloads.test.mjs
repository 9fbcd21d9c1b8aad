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
