// The vendor and MAC marks in Chromium against `corvana serve` inside a test
// LAN (built by tests/app/pages_test.cpp, which runs this file): where the
// built-in table has no vendor the IEEE registry's name is shown marked
// "[IEEE]", a table name is shown plain, and a MAC the device chose itself
// carries the mark "privatna" in an element of its own beside the MAC, in the
// scan list, the inventory list and the device detail.
//   env: CORVANA_BINARY, CORVANA_LAB ({"subnet", "cases": [{"ip", "mac", "vendor", "marked"}]})
import {test, before} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {openServedPage, sharedHooks} from './hooks.mjs';

const lab = JSON.parse(process.env.CORVANA_LAB);
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-ui-'));
let serve, browser, page;

const view = (name) => page.click(`#nav button[data-view="${name}"]`);
const rowOf = (table, ip) => page.locator(`#${table} .body [role=row]`).filter({has: page.locator(`[role=cell] >> text="${ip}"`)});
const bridge = (method, ...args) => page.evaluate(([m, a]) => corvanaBridge[m](...a), [method, args]);
const expectedMark = (c) => (c.marked ? 'privatna' : '');

// The MAC's own text (the text before any element) and the marks beside it,
// in one element of a row.
const macParts = (locator) => locator.evaluate((node) => ({
  own: [...node.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.nodeValue).join(''),
  marks: [...node.querySelectorAll('.mark')].map((m) => m.textContent),
}));

before(async () => {
  ({serve, browser, page} = await openServedPage(dataDir));
  await page.fill('#scan-range', lab.subnet);
  await page.click('#scan-start');
  await page.waitForSelector('#view-scan[data-running="yes"]');
  await page.waitForSelector('#view-scan[data-running="no"]', {timeout: 120000});
});

// Nothing may execute or be refused by the CSP in any step.
sharedHooks(() => ({browser, serve, page, dataDir}));

test('the scan list: registry vendor marked, table vendor plain, private MAC marked beside the MAC', async () => {
  for (const c of lab.cases) {
    const row = rowOf('scan-table', c.ip);
    assert.equal(await row.count(), 1, c.ip);
    const cells = await row.locator('[role=cell]').allTextContents();
    assert.deepEqual(cells.slice(0, 3), [c.ip, c.mac + expectedMark(c), c.vendor], c.mac);
    assert.deepEqual(await macParts(row.locator('[role=cell]').nth(1)), {own: c.mac, marks: c.marked ? ['privatna'] : []},
                     c.mac);
  }
});

test('the inventory list: the same vendors and marks, the registry name from the view', async () => {
  await view('inventory');
  const inv = await bridge('inventory', lab.subnet);
  await page.waitForFunction((n) => document.querySelectorAll('#inv-table .body [role=row]').length === n, inv.length);
  for (const c of lab.cases) {
    const e = inv.find((x) => x.ip === c.ip);
    assert.ok(e, c.ip);
    // The bridge's entry: the table's name, else the registry's, else none.
    assert.equal(e.vendor || (e.vendor_registry && e.vendor_registry + ' [IEEE]'), c.vendor, c.mac);
    const row = rowOf('inv-table', c.ip);
    const cells = await row.locator('[role=cell]').allTextContents();
    assert.equal(cells[1], c.ip + c.mac + expectedMark(c), c.mac);
    assert.deepEqual(await macParts(row.locator('[role=cell]').nth(1).locator('.sub')),
                     {own: c.mac, marks: c.marked ? ['privatna'] : []}, c.mac);
    assert.equal(cells[2], (e.asset_name || e.hostname || '\u2014') + c.vendor, c.mac);
  }
});

test('the device detail: the MAC alone in its element, the mark beside it, the vendor among the facts', async () => {
  for (const c of lab.cases) {
    await view('inventory');
    await rowOf('inv-table', c.ip).locator('button.link').click();
    await page.waitForSelector('#dev-body:not([hidden])');
    await page.waitForFunction((ip) => document.getElementById('dev-ip').textContent === ip, c.ip);
    assert.equal(await page.locator('#dev-mac').textContent(), c.mac);
    assert.equal(await page.isVisible('#dev-mac-mark'), c.marked, c.mac);
    if (c.marked) assert.equal(await page.locator('#dev-mac-mark').textContent(), 'privatna');
    const facts = await page.evaluate(() => [...document.querySelectorAll('#dev-facts dt')]
        .map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));
    assert.deepEqual(facts.find(([label]) => label === 'Proizvođač'), ['Proizvođač', c.vendor || '\u2014'], c.mac);
  }
});
