// The hooks every page test file shares. After each step nothing was refused
// by the page's CSP and nothing was raised on the page (errors, dialogs); at
// the end the browser and the serve child are stopped and the data folder is
// removed. `state` gives the file's current {browser, serve, page, dataDir}.
import {after, afterEach} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

export function sharedHooks(state) {
  after(async () => {
    const {browser, serve, dataDir} = state();
    if (browser) await browser.close();
    if (serve) await serve.stop();
    fs.rmSync(dataDir, {recursive: true, force: true});
  });
  afterEach(async () => {
    const {page} = state();
    assert.deepEqual(page.problems, []);
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  });
}
