// Device data is hostile input. A web server in the test LAN (built by
// tests/app/pages_test.cpp) has a page title with markup and script; the user
// types markup into the asset form; the event log holds rows with markup.
// Every such text must appear literally, nothing of it may run or become an
// element, and the pages' scripts never parse text as HTML.
//   env: CORVANA_BINARY, CORVANA_LAB ({"subnet", "hosts": [{"ip", "mac"}]})
import {test, before} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {openServedPage, sharedHooks} from './hooks.mjs';

const lab = JSON.parse(process.env.CORVANA_LAB);
const host = lab.hosts[0];
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-ui-'));
const WEB = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');
let serve, browser, page;

const bridge = (method, ...args) => page.evaluate(([m, a]) => corvanaBridge[m](...a), [method, args]);

// Calls a bridge method as the page does; a call that throws or answers
// {ok: false} fails the step.
async function call(method, ...args) {
  const answer = await bridge(method, ...args);
  assert.ok(!(answer && answer.ok === false), `${method} failed: ${answer && answer.error}`);
  return answer;
}
const view = (name) => page.click(`#nav button[data-view="${name}"]`);

const HOSTILE = {
  name: '<img src=x onerror="window.__pwned=\'name\'">',
  owner: '<script>window.__pwned=\'owner\'</script>',
  site: '"><svg onload="window.__pwned=\'site\'">',
  notes: '<iframe srcdoc="<script>parent.__pwned=1</script>"></iframe>',
};
const CUSTOM = {'<b onmouseover="window.__pwned=1">k</b>': '<a href="javascript:window.__pwned=1">v</a>'};
const EVENT = {type: '<i>X</i>', message: '<img src=x onerror="window.__pwned=\'event\'">', mac: '<script>1</script>'};

// No injected element anywhere, nothing ran. The device page's service links
// are the page's own, built from the device's address and ports.
async function assertInert() {
  const found = await page.evaluate(() => ({
    pwned: window.__pwned === undefined ? null : String(window.__pwned),
    elements: [...document.querySelectorAll('img, iframe, script:not([src]), a[href]:not(#dev-actions > a.service), u, i:not(.sw), svg[onload]'),
               ...[...document.querySelectorAll('b')].filter((b) => /^(1\.2\.3\.4|k|Kamera)$/.test(b.textContent))]
        .map((n) => n.outerHTML.slice(0, 80)),
    handlers: [...document.querySelectorAll('*')].flatMap((n) => [...n.attributes].map((a) => a.name))
        .filter((a) => a.startsWith('on')),
  }));
  assert.deepEqual(found, {pwned: null, elements: [], handlers: []});
}

before(async () => {
  ({serve, browser, page} = await openServedPage(dataDir));
});

// Nothing may execute or be refused by the CSP in any step.
sharedHooks(() => ({browser, serve, page, dataDir}));

test('the pages never parse text as HTML', () => {
  for (const file of fs.readdirSync(path.join(WEB, 'js'))) {
    const src = fs.readFileSync(path.join(WEB, 'js', file), 'utf8');
    assert.doesNotMatch(src, /innerHTML|outerHTML|insertAdjacentHTML|document\.write|createContextualFragment|\beval\(|new Function/, file);
  }
  const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  assert.doesNotMatch(html, /<script>|<script(?![^>]*\ssrc=)[^>]*>|\sstyle=|\son[a-z]+=/i);
});

test('a scanned web title with markup shows literally in the list and the device view', async (t) => {
  await page.fill('#scan-range', host.ip);
  await page.click('#scan-start');
  await page.waitForSelector('#view-scan[data-running="yes"]');
  await page.waitForSelector('#view-scan[data-running="no"]', {timeout: 60000});
  const snap = await bridge('progress');
  const d = snap.devices.find((x) => x.ip === host.ip);
  assert.ok(d, 'the web host was found');
  assert.match(d.details, /<b>Kamera<\/b><img src=x/, 'the title reached the details with its markup');
  await page.fill('#scan-filter', 'Kamera');
  assert.equal(await page.locator('#scan-table .body [role=row]:visible').count(), 1);
  await page.fill('#scan-filter', '');
  const cells = await rowOf(host.ip).locator('[role=cell]').allTextContents();
  assert.equal(cells[3], d.hostname + d.details);  // the details under the host name, as text
  assert.equal(await rowOf(host.ip).locator('.sub').textContent(), d.details);
  await assertInert();
  await call('device', host.ip, '');
  await rowOf(host.ip).locator('button.link').click();
  await page.waitForSelector('#dev-body:not([hidden])');
  const facts = await page.locator('#dev-facts dd').allTextContents();
  assert.ok(facts.includes(d.details), `details shown as text: ${facts.join(' | ')}`);
  await assertInert();
});

function rowOf(ip) {
  return page.locator('#scan-table .body [role=row]').filter({has: page.locator(`[role=cell] >> text="${ip}"`)});
}

test('asset fields with markup are saved and shown as typed', async (t) => {
  await call('device', host.ip, '');
  await call('inventory', host.ip);
  for (const [f, v] of Object.entries(HOSTILE)) await page.fill(`#asset-${f}`, v);
  for (const [k, v] of Object.entries(CUSTOM)) {
    await page.click('#asset-add');
    await page.locator('.custom-row').last().locator('.custom-name').fill(k);
    await page.locator('.custom-row').last().locator('.custom-value').fill(v);
  }
  await page.click('#asset-save');
  await page.waitForFunction(() => /^Spremljeno/.test(document.getElementById('asset-result').textContent));
  const stored = await bridge('get_asset', host.mac);
  for (const [f, v] of Object.entries(HOSTILE)) assert.equal(stored[f], v);
  assert.deepEqual(JSON.parse(stored.custom), CUSTOM);
  assert.equal(await page.locator('#dev-name').textContent(), HOSTILE.name);

  await page.reload();
  await page.waitForSelector('body[data-ready="yes"]');
  await view('inventory');
  await page.fill('#inv-net', host.ip);
  await page.click('#inv-load');
  await page.waitForFunction(() => document.querySelectorAll('#inv-table .body [role=row]').length === 1);
  const cells = await page.locator('#inv-table .body [role=row] [role=cell]').allTextContents();
  assert.ok(cells.some((c) => c.startsWith(HOSTILE.name)), cells.join(' | '));
  assert.ok(cells.includes(HOSTILE.owner));
  assert.ok(cells.includes(HOSTILE.site));
  await page.locator('#inv-table .body [role=row] button.link').click();
  await page.waitForSelector('#dev-body:not([hidden])');
  assert.equal(await page.inputValue('#asset-notes'), HOSTILE.notes);
  assert.equal(await page.locator('.custom-row .custom-name').inputValue(), Object.keys(CUSTOM)[0]);
  await assertInert();
});

test('stored events with markup show literally', async (t) => {
  await call('events', host.ip);
  const db = path.join(dataDir, 'Corvana_data.db');
  const q = (s) => "'" + s.replaceAll("'", "''") + "'";
  execFileSync(process.env.CORVANA_SQLITE3 || 'sqlite3', [db, `INSERT INTO events (net, ts, type, severity, ip, mac, message) VALUES (${q(host.ip)}, ` +
    `'2024-05-01 08:00:05', ${q(EVENT.type)}, ${q('<u>HIGH</u>')}, ${q('<b>1.2.3.4</b>')}, ${q(EVENT.mac)}, ${q(EVENT.message)})`]);
  await view('events');
  await page.check('#ev-all');
  await page.waitForFunction((m) => [...document.querySelectorAll('#ev-table [role=cell]')].some((c) => c.textContent === m),
                              EVENT.message);
  const cells = await page.locator('#ev-table .body [role=row]').first().locator('[role=cell]').allTextContents();
  assert.deepEqual(cells, ['<u>HIGH</u>', '2024-05-01 08:00:05', EVENT.type, host.ip, '<b>1.2.3.4</b>', EVENT.mac, EVENT.message]);
  assert.deepEqual(await page.locator('#ev-type option').allTextContents().then((o) => o.includes(EVENT.type)), true);
  await assertInert();
});
