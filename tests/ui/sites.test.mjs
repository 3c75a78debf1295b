// The sites view against `corvana serve --central URL` and a real PostgreSQL
// server that two sites pushed into (tests/app/pages_test.cpp): the sites, a
// search across them, the camera registered at both, a site's inventory and
// the events of all sites, every device text shown literally, both languages.
//   env: CORVANA_BINARY, CORVANA_LAB ({"url", "hostile"})
import {test, before} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {openServedPage, sharedHooks} from './hooks.mjs';

const lab = JSON.parse(process.env.CORVANA_LAB);
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-ui-'));
let serve, browser, page;

const cells = (id) => page.locator(`#${id} .body [role=row]`).evaluateAll(
    (rs) => rs.map((r) => [...r.querySelectorAll('[role=cell]')].map((c) => c.textContent)));

async function assertInert() {
  const found = await page.evaluate(() => ({
    pwned: window.__pwned === undefined ? null : String(window.__pwned),
    injected: [...document.querySelectorAll('#view-sites img, #view-sites b')].length,
    handlers: [...document.querySelectorAll('#view-sites *')].flatMap((n) => [...n.attributes].map((a) => a.name))
        .filter((a) => a.startsWith('on')),
  }));
  assert.deepEqual(found, {pwned: null, injected: 0, handlers: []});
}

before(async () => {
  ({serve, browser, page} = await openServedPage(dataDir, {args: ['--central', lab.url]}));
});

sharedHooks(() => ({browser, serve, page, dataDir}));

test('the sites tab lists both sites with their networks', async () => {
  await page.waitForSelector('#nav-sites:not([hidden])');
  await page.click('#nav button[data-view="sites"]');
  await page.waitForFunction(() => document.querySelectorAll('#sites-table .body [role=row]').length === 2);
  const rows = await cells('sites-table');
  assert.deepEqual(rows.map((r) => [r[0], r[1], r[2]]),
                   [['Lokacija 1', '10.61.0.0/24', '3'], ['Lokacija 2', '10.62.0.0/24', '3']]);
  assert.match(rows[0][3], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$/);
});

test('a search finds devices at every site, and the hostile name stays text', async () => {
  await page.fill('#sites-q', 'aa:00:00:00:00:01');
  await page.click('#sites-search');
  await page.waitForFunction(() => document.querySelectorAll('#sites-found .body [role=row]').length === 2);
  const found = await cells('sites-found');
  assert.deepEqual(found.map((r) => [r[0], r[2], r[8]]), [['Lokacija 1', '10.61.0.1', '2'], ['Lokacija 2', '10.62.0.1', '2']]);

  await page.fill('#sites-q', '<img');
  await page.press('#sites-q', 'Enter');
  await page.waitForFunction(() => document.querySelectorAll('#sites-found .body [role=row]').length === 1);
  assert.equal((await cells('sites-found'))[0][4], lab.hostile);
  await assertInert();
});

test('the camera registered at both sites is shown side by side with both assets', async () => {
  const shared = await cells('sites-shared');
  assert.deepEqual(shared.map((r) => [r[0], r[1], r[5]]),
                   [['AA:00:00:00:00:01', 'Lokacija 1', 'Kamera ulaz \u00b7 SN-1'],
                    ['AA:00:00:00:00:01', 'Lokacija 2', 'Kamera ulaz \u00b7 SN-2']]);
});

test('a site opens its inventory, and the events of all sites are listed', async () => {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.locator('#sites-table .body [role=row]').first().click();
  await page.waitForFunction(() => document.querySelectorAll('#sites-inventory .body [role=row]').length === 3);
  const inv = await cells('sites-inventory');
  assert.ok(inv.some((r) => r[3] === lab.hostile), JSON.stringify(inv));
  assert.ok(inv.some((r) => r[7] === 'Kamera ulaz \u00b7 SN-1'), JSON.stringify(inv));
  const events = await cells('sites-events');
  assert.deepEqual(events.map((r) => r[6]).sort(), ['<b onmouseover=1>Novi</b>', 'Novi uredaj']);
  await assertInert();
  if (process.env.CORVANA_SHOTS) {
    fs.mkdirSync(process.env.CORVANA_SHOTS, {recursive: true});
    await page.screenshot({path: path.join(process.env.CORVANA_SHOTS, 'sites-1360x860.png'), fullPage: true});
  }
});

test('the view speaks English', async () => {
  await page.selectOption('#lang', 'en');
  assert.equal(await page.textContent('#nav-sites'), 'Sites');
  assert.equal(await page.textContent('#sites-table [role=columnheader] button'), 'Site');
  await page.selectOption('#lang', 'hr');
});
