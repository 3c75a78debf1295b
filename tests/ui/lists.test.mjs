// The lists and the device page as a technician uses them, in Chromium
// against `corvana serve` inside a test LAN (built by tests/app/pages_test.cpp):
// text in a row is selected without opening the device, MACs sort by their
// value, a cut cell shows its whole text on hover, the views and the open
// device are history entries, the device page leads back to its list as it
// was left, the IP and MAC copy buttons, the service links, the device
// types in Croatian, a focused cell's tooltip, and the inventory's search,
// exports and copy of the list over the assets.
//   env: CORVANA_BINARY, CORVANA_LAB ({"subnet", "camera": {"ip", "mac"}, "hosts": [{"ip", "mac"}]})
import {test, before} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {openServedPage, sharedHooks} from './hooks.mjs';

const lab = JSON.parse(process.env.CORVANA_LAB);
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-lists-'));
let serve, browser, page;

const rowOf = (ip) => page.locator('#scan-table .body [role=row]').filter({has: page.locator(`[role=cell] >> text="${ip}"`)});
const view = () => page.evaluate(() => document.body.dataset.view);

before(async () => {
  ({serve, browser, page} = await openServedPage(dataDir));
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], {origin: new URL(serve.url).origin});
  await page.selectOption('#lang', 'hr');
  await page.fill('#scan-range', lab.subnet);
  await page.click('#scan-start');
  await page.waitForSelector('#view-scan[data-running="yes"]');
  await page.waitForSelector('#view-scan[data-running="no"]', {timeout: 120000});
});

sharedHooks(() => ({browser, serve, page, dataDir}));

test('MACs sort by their value, and a cut cell shows its whole text on hover', async () => {
  await page.click('#scan-table [role=columnheader].c-mac .sort');
  assert.equal(await page.getAttribute('#scan-table [role=columnheader].c-mac', 'aria-sort'), 'ascending');
  const ips = await page.locator('#scan-table .body [role=row] [role=cell]:first-child').allTextContents();
  const want = [...lab.hosts].sort((a, b) => parseInt(a.mac.replace(/:/g, ''), 16) - parseInt(b.mac.replace(/:/g, ''), 16))
      .map((h) => h.ip);
  assert.deepEqual(ips.filter((ip) => want.includes(ip)), want);
  assert.deepEqual(want.map((ip) => lab.hosts.find((h) => h.ip === ip).mac.slice(0, 5)),
                   ['00:0C', '00:11', '00:1E', '44:19', '4C:5E']);
  const vendor = rowOf(lab.camera.ip).locator('[role=cell]').nth(2);
  assert.equal(await vendor.getAttribute('title'), await vendor.textContent());
  await page.click('#scan-table [role=columnheader].c-ip .sort');
});

test('a cell reached by the keyboard shows its whole text in a tooltip', async () => {
  await rowOf(lab.camera.ip).locator('button.link').focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  const vendor = rowOf(lab.camera.ip).locator('[role=cell]').nth(2);
  assert.equal(await vendor.evaluate((td) => td === document.activeElement), true);
  assert.equal(await page.locator('#cell-tip').isVisible(), true);
  assert.equal(await page.locator('#cell-tip').textContent(), await vendor.getAttribute('title'));
  assert.equal(await vendor.getAttribute('aria-describedby'), 'cell-tip');
  await page.keyboard.press('ArrowLeft');
  const mac = rowOf(lab.camera.ip).locator('[role=cell]').nth(1);
  assert.equal(await page.locator('#cell-tip').textContent(), lab.camera.mac);
  assert.equal(await vendor.getAttribute('aria-describedby'), null);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#cell-tip').isVisible(), false);
  assert.equal(await mac.getAttribute('aria-describedby'), null);
});

test('selecting a MAC in the list does not open the device; a plain click does', async () => {
  const mac = rowOf(lab.camera.ip).locator('[role=cell]').nth(1);
  const box = await mac.boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, {steps: 8});
  await page.mouse.up();
  assert.match(await page.evaluate(() => window.getSelection().toString()), /44:19:B6/);
  assert.equal(await view(), 'scan');
  await mac.click();
  await page.waitForSelector('#dev-body:not([hidden])');
  assert.equal(await view(), 'device');
  assert.equal(await page.locator('#dev-mac').textContent(), lab.camera.mac);
});

test('the device page: copy buttons, and service links built from the address and the open ports', async () => {
  await page.click('#dev-copy-mac');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), lab.camera.mac);
  await page.click('#dev-copy-ip');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), lab.camera.ip);
  assert.equal(await page.locator('#dev-action-result').textContent(), `Kopirano: ${lab.camera.ip}`);
  const links = await page.locator('#dev-actions a.service').evaluateAll((as) => as.map((a) => [a.getAttribute('href'),
                                                                                                 a.target, a.rel]));
  assert.deepEqual(links, [[`http://${lab.camera.ip}/`, '_blank', 'noopener noreferrer'],
                           [`rtsp://${lab.camera.ip}/`, '_blank', 'noopener noreferrer'],
                           [`ssh://${lab.camera.ip}`, '_blank', 'noopener noreferrer']]);
  // Shown in Croatian, stored as the classifier named it.
  assert.ok((await page.locator('#dev-facts dd').allTextContents()).includes('IP kamera'));
});

test('Back and Forward go through the views and the device; the device page leads back to its list', async () => {
  await page.goBack();
  await page.waitForFunction(() => document.body.dataset.view === 'scan');
  await page.goForward();
  await page.waitForFunction(() => document.body.dataset.view === 'device');
  assert.equal(await page.locator('#dev-mac').textContent(), lab.camera.mac);
  await page.click('#nav button[data-view="inventory"]');
  await page.click('#nav button[data-view="events"]');
  await page.goBack();
  await page.waitForFunction(() => document.body.dataset.view === 'inventory');
  await page.goBack();
  await page.waitForFunction(() => document.body.dataset.view === 'device');
  await page.goBack();
  await page.waitForFunction(() => document.body.dataset.view === 'scan');
  // A fragment typed into the address bar is honoured, not rewritten.
  await page.evaluate(() => { location.hash = '#events'; });
  await page.waitForFunction(() => document.body.dataset.view === 'events');
  assert.match(await page.evaluate(() => location.hash), /^#events/);
  await page.evaluate(() => { location.hash = '#scan'; });
  await page.waitForFunction(() => document.body.dataset.view === 'scan');

  // From a filtered list to the device and back: the filter stays, so does the scroll.
  await page.fill('#scan-filter', lab.camera.ip);
  await page.evaluate(() => window.scrollTo(0, 40));
  const scrolled = await page.evaluate(() => window.scrollY);
  await rowOf(lab.camera.ip).locator('button.link').click();
  await page.waitForFunction(() => document.body.dataset.view === 'device');
  await page.click('#dev-back');
  await page.waitForFunction(() => document.body.dataset.view === 'scan');
  assert.equal(await page.inputValue('#scan-filter'), lab.camera.ip);
  assert.equal(await page.locator('#scan-table .body [role=row]:visible').count(), 1);
  assert.equal(await page.evaluate(() => window.scrollY), scrolled);
  await page.fill('#scan-filter', '');
});

test('the Croatian type filter and search find the camera by the shown word', async () => {
  const options = await page.locator('#scan-type-filter option').allTextContents();
  assert.ok(options.includes('IP kamera'), options.join('|'));
  await page.fill('#scan-filter', 'kamera');
  const shown = await page.locator('#scan-table .body [role=row]:visible [role=cell]:first-child').allTextContents();
  assert.deepEqual(shown, [lab.camera.ip]);
  await page.fill('#scan-filter', '');
  await page.selectOption('#scan-type-filter', 'IP Camera');
  assert.deepEqual(await page.locator('#scan-table .body [role=row]:visible [role=cell]:first-child').allTextContents(),
                   [lab.camera.ip]);
  await page.selectOption('#lang', 'en');
  assert.ok((await page.locator('#scan-type-filter option').allTextContents()).includes('IP Camera'));
  await page.selectOption('#scan-type-filter', '');
});

test('the asset form refuses a date that is none and a cost that is no number, naming them, and loses nothing', async () => {
  const bridge = (method, ...args) => page.evaluate(([m, a]) => corvanaBridge[m](...a), [method, args]);
  await page.selectOption('#lang', 'hr');
  // A date stored as free text before: shown as it is, refused until mended.
  assert.deepEqual(await bridge('save_asset', lab.camera.mac, {warranty_until: '31.12.2027.'}), {ok: true});
  await rowOf(lab.camera.ip).locator('button.link').click();
  await page.waitForSelector('#dev-body:not([hidden])');
  assert.equal(await page.inputValue('#asset-warranty_until'), '31.12.2027.');
  assert.equal(await page.getAttribute('#asset-purchase_date', 'type'), 'date');
  await page.fill('#asset-name', 'Kamera ulaz');
  await page.fill('#asset-cost', '1250,50');
  await page.selectOption('#asset-status', 'spare');
  await page.click('#asset-save');
  assert.equal(await page.locator('#asset-result').textContent(),
               'Nije spremljeno: Garancija do nije datum: 31.12.2027. (npr. 2027-12-31)');
  assert.equal(await page.getAttribute('#asset-warranty_until', 'aria-invalid'), 'true');
  assert.equal(await page.inputValue('#asset-name'), 'Kamera ulaz');
  assert.equal((await bridge('get_asset', lab.camera.mac)).name, '');
  for (const bad of ['2024-13-45', '2023-02-29']) {
    await page.fill('#asset-warranty_until', bad);
    await page.click('#asset-save');
    assert.equal(await page.locator('#asset-result').textContent(), `Nije spremljeno: Garancija do nije datum: ${bad} (npr. 2027-12-31)`);
  }
  await page.fill('#asset-warranty_until', '2027-12-31');
  await page.fill('#asset-cost', '12,5 kn');
  await page.click('#asset-save');
  assert.equal(await page.locator('#asset-result').textContent(), 'Nije spremljeno: cijena nije broj: 12,5 kn (npr. 1250,00)');
  await page.fill('#asset-cost', '1250,50');
  await page.click('#asset-save');
  await page.waitForFunction(() => /^Spremljeno/.test(document.getElementById('asset-result').textContent));
  const stored = await bridge('get_asset', lab.camera.mac);
  assert.deepEqual([stored.name, stored.warranty_until, stored.cost, stored.status], ['Kamera ulaz', '2027-12-31', '1250.50', 'spare']);
  assert.equal(await page.getAttribute('#asset-warranty_until', 'type'), 'date');
  assert.equal(await page.locator('#asset-status option:checked').textContent(), 'rezerva');
});

test('the inventory: found by its serial and a custom field; exports and the copy follow the list when asked', async () => {
  const bridge = (method, ...args) => page.evaluate(([m, a]) => corvanaBridge[m](...a), [method, args]);
  await page.selectOption('#lang', 'hr');
  assert.deepEqual(await bridge('save_asset', lab.camera.mac, {name: 'Kamera ulaz', serial: 'SN-LAB-4711', cost: '1250.50',
                                                              custom: {'Inventarni broj': 'INV-42'}}), {ok: true});
  await page.click('#nav button[data-view="inventory"]');
  await page.fill('#inv-net', lab.subnet);
  await page.click('#inv-load');
  const shown = () => page.locator('#inv-table .body [role=row]:visible [role=cell]:nth-child(2)').allTextContents();
  const total = (await bridge('inventory', lab.subnet)).length;
  await page.waitForFunction((n) => document.querySelectorAll('#inv-table .body [role=row]').length === n, total);
  for (const q of ['sn-lab-4711', 'INV-42', 'inventarni']) {
    await page.fill('#inv-search', q);
    assert.deepEqual((await shown()).map((t) => t.split(lab.camera.mac)[0]), [lab.camera.ip], q);
  }
  // The inventory with its assets, only what the list shows.
  await page.check('#inv-only-shown');
  await page.selectOption('#inv-export-kind', 'assets');
  const exported = async (button) => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    return fs.readFileSync(await download.path()).toString('utf8');
  };
  let lines = (await exported('#inv-export-csv')).split('\r\n');
  assert.equal(lines.length, 3);
  assert.ok(lines[0].endsWith(';Naziv;Odjel;Objekt;Prostorija;Ormar;Serijski broj;Model;Datum kupnje;Cijena;Tip (rucno);' +
                              'Biljeske;Azurirano;Inventarni broj'), lines[0]);
  assert.ok(lines[1].startsWith(`${lab.camera.ip};${lab.camera.mac};`), lines[1]);
  assert.match(lines[1], /;Kamera ulaz;;;;;SN-LAB-4711;;;"1250,50";;;\d{4}-\d\d-\d\d [^;]+;INV-42$/);
  const json = JSON.parse(await exported('#inv-export-json'));
  assert.deepEqual(json.devices.map((d) => [d.ip, d.asset.serial, d.asset.custom]),
                   [[lab.camera.ip, 'SN-LAB-4711', {'Inventarni broj': 'INV-42'}]]);
  // The copy of the list: the shown rows, or with the box cleared every row.
  await page.click('#inv-copy');
  lines = (await page.evaluate(() => navigator.clipboard.readText())).trimEnd().split('\n');
  assert.equal(lines.length, 2);
  assert.equal(lines[0].split('\t').slice(0, 3).join('|'), 'IP|MAC|Naziv');
  assert.deepEqual(lines[1].split('\t').slice(0, 3), [lab.camera.ip, lab.camera.mac, 'Kamera ulaz']);
  assert.equal(await page.locator('#inv-export-result').textContent(), 'Kopirano redaka: 1');
  await page.uncheck('#inv-only-shown');
  await page.click('#inv-copy');
  lines = (await page.evaluate(() => navigator.clipboard.readText())).trimEnd().split('\n');
  assert.equal(lines.length, 1 + total);
  const all = (await exported('#inv-export-csv')).split('\r\n');
  assert.equal(all.length, 2 + total);
  await page.fill('#inv-search', '');
});
