// A program served until its page is closed (the Windows desktop's mode): a
// reload keeps it, closing the page ends it, and with status 0.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {startServe, openBrowser} from './browser.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('closing the page ends the program, a reload does not', async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-closing-'));
  const serve = await startServe(process.env.CORVANA_BINARY, dataDir, {}, ['--until-closed']);
  const browser = await openBrowser();
  try {
    const page = browser.page;
    await page.goto(serve.url);
    await page.waitForSelector('body[data-ready="yes"]');
    await page.reload();
    await page.waitForSelector('body[data-ready="yes"]');
    // Longer than the grace period after the reload's close call.
    await sleep(5000);
    assert.ok(serve.running(), 'the reload ended the program');
    assert.deepEqual(page.problems, []);
    await page.close();
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(() => resolve('still running'), 30000); });
    const code = await Promise.race([serve.exited, late]);
    clearTimeout(timer);
    assert.equal(code, 0);
  } finally {
    await browser.close();
    await serve.stop();
    fs.rmSync(dataDir, {recursive: true, force: true});
  }
});
