// End-to-end harness (full description in tests/e2e/README.md):
//   const s = await startSession({ t });            // Xvfb + openbox, private bus, XDG folders, fixture
//   const app = await s.launchShell({ stateFile });  // the shell with the test hooks
//   const win = await app.waitForWindow('Quillmarch');
//   const page = await s.fixture.waitForPage((p) => p.label === 'main' && p.url.pathname === '/login');
//   await page.eval('document.title');  s.fixture.setNetwork('hang');  await s.waitForNotification(pred);
export { startSession, Session, REPO_ROOT, APP_ID } from './session.mjs';
export { ShellProcess } from './shell.mjs';
export { XDisplay, XWindow, decodeNetWmIcon, decodeXpropString } from './x11.mjs';
export { waitFor, sleep, runCommand, processes, descendants } from './proc.mjs';
export { startFixture, Fixture } from '../fixture/server.mjs';
export { PageError, PageHandle } from '../fixture/agents.mjs';
export { DEFAULT_LINKS } from '../fixture/pages.mjs';
export { clickElement, activateElement } from './page-input.mjs';
