// The range field checks what is typed, before Start: a text that reads as a
// range (a network, a start-end range, a comma list) shows nothing, any other
// names its wrong part beside the field, in the page's language; Start with
// such a text gets the engine's refusal all the same.
//   env: CORVANA_BINARY
import {test, before} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {openServedPage, sharedHooks} from './hooks.mjs';

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-ranges-'));
let serve, browser, page;

before(async () => {
  ({serve, browser, page} = await openServedPage(dataDir));
});

sharedHooks(() => ({browser, serve, page, dataDir}));

// [typed, Croatian message ('' for a range that reads), English message]
const CASES = [
  ['10.77.0.0/24', '', ''],
  ['10.77.0.1-50', '', ''],
  [' 10.77.0.1 - 10.77.0.50 ', '', ''],
  ['10.77.0.0/24, 10.77.1.0/24', '', ''],
  ['10.77.0.0/24,10.77.1.5-9, 10.77.2.7', '', ''],
  ['192.168.1.0/255.255.255.0', '', ''],
  ['10.77.0.50-1', 'Kraj raspona je prije početka: 10.77.0.50-1', 'The range ends before it starts: 10.77.0.50-1'],
  ['10.77.0.1-256', 'Ovo nije raspon: 10.77.0.1-256 (npr. 192.168.1.0/24, 192.168.1.1-50, 10.0.0.1-10.0.0.9)',
   'This is no range: 10.77.0.1-256 (e.g. 192.168.1.0/24, 192.168.1.1-50, 10.0.0.1-10.0.0.9)'],
  ['10.77.0.0/24, 10.77.1.0 /24', 'Ovo nije raspon: 10.77.1.0 /24 (npr. 192.168.1.0/24, 192.168.1.1-50, 10.0.0.1-10.0.0.9)',
   'This is no range: 10.77.1.0 /24 (e.g. 192.168.1.0/24, 192.168.1.1-50, 10.0.0.1-10.0.0.9)'],
  ['10.77.0.0/24,', 'Prazan dio popisa raspona (dijelove odvaja zarez)',
   'An empty part in the list of ranges (a comma separates the parts)'],
  ['192.168.01.0/24', 'Ovo nije raspon: 192.168.01.0/24 (npr. 192.168.1.0/24, 192.168.1.1-50, 10.0.0.1-10.0.0.9)',
   'This is no range: 192.168.01.0/24 (e.g. 192.168.1.0/24, 192.168.1.1-50, 10.0.0.1-10.0.0.9)'],
  ['', '', ''],  // still being typed
];

test('each range text is checked as it is typed, in both languages', async () => {
  for (const [lang, column] of [['hr', 1], ['en', 2]]) {
    await page.selectOption('#lang', lang);
    for (const c of CASES) {
      await page.fill('#scan-range', '');
      await page.locator('#scan-range').pressSequentially(c[0]);
      assert.equal(await page.locator('#scan-check').textContent(), c[column], JSON.stringify(c[0]));
      assert.equal(await page.getAttribute('#scan-range', 'aria-invalid'), c[column] ? 'true' : 'false', c[0]);
    }
  }
  // The message follows a change of language.
  await page.fill('#scan-range', '10.0.0.9-1');
  await page.selectOption('#lang', 'hr');
  assert.equal(await page.locator('#scan-check').textContent(), 'Kraj raspona je prije početka: 10.0.0.9-1');
});

test('Start with a wrong list gets the engine refusal, and nothing runs', async () => {
  await page.fill('#scan-range', '10.0.0.0/24,,10.0.1.0/24');
  await page.click('#scan-start');
  await page.waitForFunction(() => document.getElementById('scan-error').textContent !== '');
  assert.equal(await page.locator('#scan-error').textContent(), 'Neispravan raspon (npr. 192.168.1.0/24)');
  assert.equal(await page.locator('#scan-check').textContent(), 'Prazan dio popisa raspona (dijelove odvaja zarez)');
  assert.equal((await page.evaluate(() => corvanaBridge.progress())).running, false);
  // The bridge takes what the page takes.
  const res = await page.evaluate(() => corvanaBridge.start_scan('127.0.0.1-127.0.0.2, 127.0.0.5', {ports: false, cameras: false,
                                                                  mikrotik: false, snmp: false}));
  assert.deepEqual(res, {ok: true, total: 3});
  let snap = null;
  for (let i = 0; i < 600; ++i) {
    snap = await page.evaluate(() => corvanaBridge.progress());
    if (!snap.running) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(snap.running, false);
  assert.equal(snap.subnet, '127.0.0.1-127.0.0.2, 127.0.0.5');
  assert.equal(snap.scanned, 3);
});
