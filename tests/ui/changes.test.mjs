// The changes page, a device's presence and the alerts among the events, in
// Chromium against `corvana serve` on loopback: three runs of a network are
// written into the data file, then the page compares them, opens a device
// from a row, draws the runs and the presence, exports the changes and lists
// the alerts beside the events, in both languages.
//   env: CORVANA_BINARY, CORVANA_SQLITE3
import {test, before} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {openServedPage, sharedHooks} from './hooks.mjs';

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-ui-'));
const NET = '10.91.0.0/24';
let serve, browser, page;

const view = (name) => page.click(`#nav button[data-view="${name}"]`);
const rows = () => page.locator('#chg-table .body [role=row]');
const sql = (text) => execFileSync(process.env.CORVANA_SQLITE3 || 'sqlite3', [path.join(dataDir, 'Corvana_data.db'), text]);

before(async () => {
  ({serve, browser, page} = await openServedPage(dataDir));
  // Three runs, a day apart: the camera is replaced by another at .5, the
  // printer opens a port, the laptop misses the last two runs (gone).
  const dev = (run, key, ip, type, ports) =>
    `INSERT INTO run_devices VALUES (${run}, '${key}', '${ip}', '${key}', '', 'Vendor', '${type}', 80, '${ports}');`;
  sql("INSERT INTO runs VALUES (1, '" + NET + "', '2026-12-01 10:00:00', '2026-12-01 10:00:05', 'finished', 254, 3, '5.1');" +
      "INSERT INTO runs VALUES (2, '" + NET + "', '2026-12-02 10:00:00', '2026-12-02 10:00:05', 'stopped', 120, 2, '5.1');" +
      "INSERT INTO runs VALUES (3, '" + NET + "', '2026-12-03 10:00:00', '2026-12-03 10:00:05', 'finished', 254, 2, '5.1');" +
      dev(1, 'AA:00:00:00:00:05', '10.91.0.5', 'IP Camera', '80/HTTP, 554/RTSP') +
      dev(1, 'AA:00:00:00:00:07', '10.91.0.7', 'Printer', '80/HTTP') +
      dev(1, 'AA:00:00:00:00:09', '10.91.0.9', 'Windows PC / Server', '') +
      dev(2, 'AA:00:00:00:00:05', '10.91.0.5', 'IP Camera', '80/HTTP, 554/RTSP') +
      dev(2, 'AA:00:00:00:00:07', '10.91.0.7', 'Printer', '80/HTTP') +
      dev(3, 'BB:00:00:00:00:05', '10.91.0.5', 'IP Camera', '80/HTTP, 554/RTSP') +
      dev(3, 'AA:00:00:00:00:07', '10.91.0.7', 'Printer', '80/HTTP, 631/IPP') +
      "INSERT INTO inventory (net, key, ip, mac, host, vendor, type, conf, first_seen, last_seen, online, ports, info, evidence) " +
      "VALUES ('" + NET + "', 'AA:00:00:00:00:07', '10.91.0.7', 'AA:00:00:00:00:07', '', 'Vendor', 'Printer', 80, " +
      "'2026-12-01 10:00:00', '2026-12-03 10:00:00', 1, '80/HTTP, 631/IPP', '', '[]');" +
      "INSERT INTO inventory (net, key, ip, mac, host, vendor, type, conf, first_seen, last_seen, online, ports, info, evidence) " +
      "VALUES ('" + NET + "', 'AA:00:00:00:00:09', '10.91.0.9', 'AA:00:00:00:00:09', '', 'Vendor', 'Windows PC / Server', 80, " +
      "'2026-12-01 10:00:00', '2026-12-01 10:00:00', 0, '', '', '[]');" +
      "INSERT INTO alerts (net, ts, run, kind, key, ip, mac, message) VALUES ('" + NET + "', '2026-12-03 10:00:05', 3, " +
      "'new_port', 'AA:00:00:00:00:07', '10.91.0.7', 'AA:00:00:00:00:07', 'Novi otvoreni port na 10.91.0.7: 631/IPP');");
});

sharedHooks(() => ({browser, serve, page, dataDir}));

test('the changes page compares the last two runs and any two chosen', async () => {
  await view('changes');
  await page.fill('#chg-net', NET);
  await page.click('#chg-load');
  await page.waitForFunction(() => document.querySelectorAll('#chg-table .body [role=row]').length === 4);
  assert.equal(await page.inputValue('#chg-a'), '2');
  assert.equal(await page.inputValue('#chg-b'), '3');
  const texts = await rows().evaluateAll((rs) => rs.map((r) => [...r.querySelectorAll('[role=cell]')].map((c) => c.textContent)));
  assert.deepEqual(texts, [
    ['Novi uređaj', '10.91.0.5', 'BB:00:00:00:00:05', '', 'IP Camera'],
    ['Nestao', '10.91.0.5', 'AA:00:00:00:00:05', 'IP Camera', ''],
    ['Druga MAC adresa na IP adresi', '10.91.0.5', 'BB:00:00:00:00:05', 'AA:00:00:00:00:05', 'BB:00:00:00:00:05'],
    ['Otvoreni portovi', '10.91.0.7', 'AA:00:00:00:00:07', '', '631/IPP'],
  ]);
  assert.match(await page.textContent('#chg-summary'), /^4 promjena \(skeniranje #2 → #3\)$/);
  // The chart: one point per run, the stopped one marked; the first point opens nothing.
  assert.equal(await page.locator('#chg-chart circle').count(), 3);
  assert.equal(await page.locator('#chg-chart circle.stopped').count(), 1);
  // The second point: run 2 against run 1, where the laptop went missing.
  await page.locator('#chg-chart circle').nth(1).click();
  await page.waitForFunction(() => document.getElementById('chg-summary').textContent.includes('#1'));
  assert.deepEqual(await rows().evaluateAll((rs) => rs.map((r) => r.querySelector('[role=cell]').textContent)), ['Nestao']);
  // English labels.
  await page.selectOption('#lang', 'en');
  assert.equal(await page.textContent('#nav button[data-view="changes"]'), 'Changes');
  assert.equal(await rows().first().locator('[role=cell]').first().textContent(), 'Gone');
  await page.selectOption('#lang', 'hr');
});

test('a row of the changes opens its device, with its presence over the runs', async () => {
  await page.selectOption('#chg-a', '1');
  await page.selectOption('#chg-b', '3');
  await page.click('#chg-compare');
  await page.waitForFunction(() => [...document.querySelectorAll('#chg-table [role=cell]')].some((c) => c.textContent === '10.91.0.9'));
  await rows().filter({has: page.locator('[role=cell] >> text="10.91.0.9"')}).locator('button.link').click();
  await page.waitForSelector('#view-device:not([hidden])');
  await page.waitForFunction(() => document.querySelectorAll('#dev-presence rect').length === 3);
  assert.deepEqual(await page.locator('#dev-presence rect').evaluateAll((rs) => rs.map((r) => r.getAttribute('class'))),
                   ['p-seen', 'p-missed', 'p-gone']);
});

test('the changes are exported as CSV, and the alerts are listed among the events', async () => {
  await view('changes');
  const download = page.waitForEvent('download');
  await page.click('#chg-export');
  const file = await (await download).path();
  const csv = fs.readFileSync(file, 'utf8');
  assert.ok(csv.startsWith('\ufeffPromjena;IP;MAC;Kljuc;Prije;Poslije\r\n'), csv);
  assert.match(csv, /\r\ngone;10\.91\.0\.9;AA:00:00:00:00:09;AA:00:00:00:00:09;Windows PC \/ Server;\r\n/);
  await view('events');
  await page.fill('#ev-net', NET);
  await page.click('#ev-load');
  await page.waitForFunction(() => [...document.querySelectorAll('#ev-table [role=cell]')].some((c) => c.textContent.includes('631/IPP')));
  const cells = await page.locator('#ev-table .body [role=row]').first().locator('[role=cell]').allTextContents();
  assert.deepEqual(cells, ['ALERT', '2026-12-03 10:00:05', 'Upozorenje: novi otvoreni port', NET, '10.91.0.7', 'AA:00:00:00:00:07',
                           'Novi otvoreni port na 10.91.0.7: 631/IPP']);
  // In English the alert's message too, by its code.
  await page.selectOption('#lang', 'en');
  const english = await page.locator('#ev-table .body [role=row]').first().locator('[role=cell]').allTextContents();
  assert.equal(english[6], 'New open port on 10.91.0.7: 631/IPP');
  await page.selectOption('#lang', 'hr');
});
