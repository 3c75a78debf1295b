// What every page test file shares: the served page it starts with, and its
// closing hooks. After each step nothing was refused
// by the page's CSP and nothing was raised on the page (errors, dialogs); at
// the end the browser and the serve child are stopped and the data folder is
// removed. `state` gives the file's current {browser, serve, page, dataDir}.
import {after, afterEach} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {startServe, openBrowser} from './browser.mjs';

// `corvana serve` on its own data folder (with `env` added to its
// environment and `args` after "serve") and a fresh browser at 1360x860 with the page loaded and ready;
// `onPage` sees the page before it loads. Gives {serve, browser, page}.
export async function openServedPage(dataDir, {env = {}, args = [], onPage = () => {}} = {}) {
  const serve = await startServe(process.env.CORVANA_BINARY, dataDir, env, args);
  const browser = await openBrowser({width: 1360, height: 860});
  const page = browser.page;
  onPage(page);
  await page.goto(serve.url);
  await page.waitForSelector('body[data-ready="yes"]');
  return {serve, browser, page};
}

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
