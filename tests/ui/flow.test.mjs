// The pages end to end in Chromium against `corvana serve` inside a test LAN
// (built by tests/app/pages_test.cpp, which runs this file): a refused range,
// a scan whose progress and devices arrive while it runs, a second tab that is
// refused while the scan runs and follows it, the inventory, a device with
// its asset saved and the override in the inventory, the events, the export,
// the language, and screenshots of every view at two window sizes. Cell texts
// are read as textContent: rows out of sight are not rendered, so they have no
// innerText.
//   env: CORVANA_BINARY, CORVANA_LAB ({"subnet", "hosts": [{"ip", "mac"}]}), CORVANA_SHOTS
import {test, before} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {openServedPage, sharedHooks} from './hooks.mjs';

const lab = JSON.parse(process.env.CORVANA_LAB);
const shots = process.env.CORVANA_SHOTS;
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-ui-'));
let serve, browser, page;

const text = (sel) => page.locator(sel).first().textContent();
const view = (name) => page.click(`#nav button[data-view="${name}"]`);
const rowOf = (table, ip) => page.locator(`#${table} .body [role=row]`).filter({has: page.locator(`[role=cell] >> text="${ip}"`)});
const cells = (row) => row.locator('[role=cell]').allTextContents();
const bridge = (method, ...args) => page.evaluate(([m, a]) => corvanaBridge[m](...a), [method, args]);

// Calls a bridge method as the page does; a call that throws or answers
// {ok: false} fails the step.
async function call(method, ...args) {
  const answer = await bridge(method, ...args);
  assert.ok(!(answer && answer.ok === false), `${method} failed: ${answer && answer.error}`);
  return answer;
}

before(async () => {
  ({serve, browser, page} = await openServedPage(dataDir));
});

// Nothing may execute or be refused by the CSP in any step.
sharedHooks(() => ({browser, serve, page, dataDir}));

test('the range field starts with the default network and a refused range shows its error beside it', async () => {
  const init = await bridge('get_init');
  assert.ok(init.subnet);
  assert.equal(await page.inputValue('#scan-range'), init.subnet);
  for (const bad of ['10.0.0.0/33', '192.168.01.0/24', '']) {
    await page.fill('#scan-range', bad);
    await page.click('#scan-start');
    await page.waitForFunction(() => document.getElementById('scan-error').textContent !== '');
    assert.equal(await text('#scan-error'), 'Neispravan raspon (npr. 192.168.1.0/24)');
    assert.equal(await page.getAttribute('#scan-range', 'aria-invalid'), 'true');
  }
  assert.equal((await bridge('progress')).running, false);
  await page.fill('#scan-range', lab.subnet);  // typing clears the error
  assert.equal(await text('#scan-error'), '');
});

test('a scan shows its progress and its devices as they arrive, without redrawing the list', async () => {
  const other = await browser.context.newPage();  // a second tab that does not know of the scan
  await other.goto(serve.url);
  await other.waitForSelector('body[data-ready="yes"]');

  // Every state the page draws, recorded by the page as it draws it: a sample
  // taken from here, one round trip at a time, misses a state that the page
  // replaces within that time, as it does on a loaded machine.
  await page.evaluate(() => {
    window.__drawn = [];
    const bar = document.getElementById('scan-bar');
    new MutationObserver(() => {
      window.__drawn.push({running: document.getElementById('view-scan').dataset.running === 'yes',
                           pct: Number(bar.getAttribute('aria-valuenow')),
                           rows: document.querySelectorAll('#scan-table .body [role=row]').length});
    }).observe(bar, {attributes: true, attributeFilter: ['aria-valuenow']});
  });
  await page.click('#scan-start');
  await page.waitForSelector('#view-scan[data-running="yes"]');
  assert.equal(await page.isDisabled('#scan-start'), true);

  // The other tab is refused, says so beside its field, and follows the scan.
  await other.fill('#scan-range', lab.subnet);
  await other.click('#scan-start');
  await other.waitForFunction(() => document.getElementById('scan-error').textContent !== '');
  assert.equal(await other.locator('#scan-error').innerText(), 'Skeniranje vec traje');
  await other.waitForSelector('#view-scan[data-running="yes"]');

  const samples = [];
  let marked = 0;
  for (let i = 0; i < 1200; i++) {
    const s = await page.evaluate(() => {
      const rows = document.querySelectorAll('#scan-table .body [role=row]');
      return {running: document.getElementById('view-scan').dataset.running === 'yes',
              pct: Number(document.getElementById('scan-bar').getAttribute('aria-valuenow')),
              rows: rows.length, checked: document.getElementById('scan-checked').textContent};
    });
    samples.push(s);
    if (!marked && s.rows > 0) {
      // Every row shown so far; rows arrive in the order their checks end,
      // which is not always their address order, so a later row may sort first.
      marked = await page.evaluate(() => {
        const rows = document.querySelectorAll('#scan-table .body [role=row]');
        for (const row of rows) row.__early = true;
        return rows.length;
      });
    }
    if (!s.running) break;
    await page.waitForTimeout(100);
  }
  const last = samples[samples.length - 1];
  assert.equal(last.running, false, 'the scan ended');
  const drawn = await page.evaluate(() => window.__drawn);
  const seen = JSON.stringify(drawn.map((s) => [s.running ? 1 : 0, s.pct, s.rows]));
  // A sanitizer build of the program builds each record many times slower, and
  // the count of checked addresses follows the records' publication in order:
  // there the bar may go from 0 to 100 between two of the page's polls. The
  // release build checks that the bar moves.
  if (process.env.CORVANA_SANITIZED !== '1') {
    assert.ok(drawn.some((s) => s.running && s.pct > 0 && s.pct < 100), `progress was seen between 0 and 100: ${seen}`);
  }
  assert.ok(drawn.some((s) => s.running && s.rows > 0 && s.pct < 100),
            `devices were listed while the sweep ran: ${seen}`);
  for (let i = 1; i < drawn.length; i++) assert.ok(drawn[i].rows >= drawn[i - 1].rows, `the list only grows: ${seen}`);
  assert.equal(drawn[drawn.length - 1].pct, 100);
  assert.equal(last.pct, 100);

  const snap = await bridge('progress');
  assert.match(last.checked, new RegExp(`^Provjereno ${snap.total} od ${snap.total} adresa$`));
  assert.equal(await text('#scan-found'), `Pronađeno uređaja: ${snap.found}`);
  // The rows shown early are still the same elements: rows were updated, not redrawn.
  assert.ok(marked > 0);
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('#scan-table .body [role=row]')]
    .filter((row) => row.__early).length), marked);
  const shown = await page.locator('#scan-table .body [role=row]').count();
  assert.equal(shown, snap.devices.length);
  for (const host of lab.hosts) {
    const d = snap.devices.find((x) => x.ip === host.ip);
    assert.ok(d, `the scan found ${host.ip}`);
    const c = await cells(rowOf('scan-table', host.ip));
    assert.deepEqual(c.slice(0, 3), [host.ip, host.mac, d.vendor]);
    assert.equal(c[4], await page.evaluate((t) => I18N.type(t), d.type));
    assert.equal(c[5], String(d.confidence));
    assert.equal(c[6], typeof d.rtt_ms === 'number' ? d.rtt_ms.toFixed(1) : '');
    assert.equal(c[7], d.ports_str);
    assert.equal(c[8], d.sources.join(', '));
    assert.equal(await rowOf('scan-table', host.ip).locator('svg.icon').count(), 1);
  }
  // The map: every address checked, the live ones marked.
  const live = snap.devices.filter((d) => d.sources.includes('scan')).length;
  assert.equal(await text('#map-n0'), '0');
  assert.equal(await text('#map-n2'), String(live));
  assert.equal(Number(await text('#map-n1')) + live + Number(await text('#map-n3')), snap.total);

  // Sorting and filtering: the list starts in address order, and one click on
  // the address column turns it round.
  assert.equal(await page.getAttribute('#scan-table [role=columnheader].c-ip', 'aria-sort'), 'ascending');
  await page.click('#scan-table [role=columnheader].c-ip .sort');  // descending
  const ips = await page.locator('#scan-table .body [role=row] [role=cell]:first-child').allTextContents();
  const byNumber = [...ips].sort((a, b) => b.split('.').reduce((x, o) => x * 256 + +o, 0) - a.split('.').reduce((x, o) => x * 256 + +o, 0));
  assert.deepEqual(ips, byNumber);
  assert.equal(await page.getAttribute('#scan-table [role=columnheader].c-ip', 'aria-sort'), 'descending');
  await page.fill('#scan-filter', lab.hosts[1].mac.toLowerCase());
  assert.equal(await page.locator('#scan-table .body [role=row]:visible').count(), 1);
  assert.equal(await text('#scan-shown'), `Prikazano 1 od ${shown}`);
  await page.fill('#scan-filter', '');

  await other.waitForSelector('#view-scan[data-running="no"]');
  assert.equal(await other.locator('#scan-table .body [role=row]').count(), shown);
  await other.close();
});

test('the inventory after the scan lists its devices with counts and a chart of types', async (t) => {
  await call('inventory', lab.subnet);
  await view('inventory');
  assert.equal(await page.inputValue('#inv-net'), lab.subnet);
  const inv = await bridge('inventory', lab.subnet);
  await page.waitForFunction((n) => document.querySelectorAll('#inv-table .body [role=row]').length === n, inv.length);
  assert.ok(inv.length >= lab.hosts.length);
  assert.equal(await text('#inv-n-total'), String(inv.length));
  assert.equal(await text('#inv-n-online'), String(inv.length));
  assert.equal(await text('#inv-n-offline'), '0');
  for (const e of inv) {
    const c = await cells(rowOf('inv-table', e.ip));
    assert.equal(c[0], 'Na mreži');
    // The scanner's own MAC (02:00:00:00:00:01 in the lab) is a private one:
    // its mark follows the MAC in an element of its own.
    const local = /^[0-9a-f]([26ae])[:-]/i.test(e.mac);
    assert.equal(c[1], e.ip + e.mac + (local ? 'privatna' : ''));
    assert.equal(c[2], (e.asset_name || e.hostname || '\u2014') + (e.vendor || (e.vendor_registry ? e.vendor_registry + ' [IEEE]' : '')));
    assert.equal(c[3], await page.evaluate((t) => I18N.type(t), e.type));
    assert.equal(c[8], e.last_seen.slice(0, 16) + e.first_seen.slice(0, 16));
  }
  const types = new Map();
  for (const e of inv) {
    const shown = await page.evaluate((t) => I18N.type(t), e.type);
    types.set(shown, (types.get(shown) || 0) + 1);
  }
  const legend = await page.locator('#inv-chart .chart-legend li').allTextContents();
  assert.deepEqual(legend.sort(), [...types].map(([t, n]) => `${t}${n}`).sort());
  assert.equal(await page.locator('#inv-chart svg rect').count(), types.size);
  // The filters.
  await page.selectOption('#inv-online', 'off');
  assert.equal(await page.locator('#inv-table .body [role=row]:visible').count(), 0);
  await page.selectOption('#inv-online', '');
  const printer = lab.hosts[1];
  await page.fill('#inv-search', printer.mac);
  assert.equal(await page.locator('#inv-table .body [role=row]:visible').count(), 1);
  await page.fill('#inv-search', '');
});

const ASSET = {
  name: 'Pisac 2. kat', owner: 'Ana Kovac', department: 'Racunovodstvo', site: 'HQ', room: '', rack: 'R2',
  serial: 'SN-4411', model: 'VersaLink C405', warranty_until: '2027-03-31', purchase_date: '2024-03-31', cost: '1500',
  status: 'active', type_override: 'NAS', notes: 'Toner u ormaru.\nDrugi red.',
};

test('a device opened from the inventory shows its detail; its saved asset reads back and overrides the inventory', async (t) => {
  await call('device', lab.subnet, '');
  await call('get_asset', '');
  const printer = lab.hosts[1];
  await rowOf('inv-table', printer.ip).locator('button.link').click();
  await page.waitForSelector('#dev-body:not([hidden])');
  const d = await bridge('device', lab.subnet, printer.mac);
  assert.equal(await text('#dev-ip'), printer.ip);
  assert.equal(await text('#dev-mac'), printer.mac);
  const facts = await page.locator('#dev-facts dd').allTextContents();
  assert.ok(facts.includes(d.ports_str) && facts.includes(d.first_seen) && facts.includes(d.last_seen), facts.join('|'));
  assert.ok(facts.includes('scan'), 'the sources of the last scan');
  assert.deepEqual(await page.locator('#dev-evidence li').allTextContents(), d.evidence.length ? d.evidence : ['Nema dokaza.']);
  assert.ok(await page.locator('#dev-actions button', {hasText: 'Wake-on-LAN'}).count());

  // The fourteen fields, the type override among the device types, two extra fields.
  const types = await page.locator('#asset-type_override option').allTextContents();
  assert.equal(types.length, 30);
  for (const [f, v] of Object.entries(ASSET)) {
    if (f === 'type_override' || f === 'status') await page.selectOption(`#asset-${f}`, v);
    else await page.fill(`#asset-${f}`, v);
  }
  for (const [k, v] of [['inventarni broj', 'A-17'], ['VLAN', '20']]) {
    await page.click('#asset-add');
    await page.locator('.custom-row').last().locator('.custom-name').fill(k);
    await page.locator('.custom-row').last().locator('.custom-value').fill(v);
  }
  await page.click('#asset-add');  // an empty pair is left out
  await page.click('#asset-save');
  await page.waitForFunction(() => /^Spremljeno/.test(document.getElementById('asset-result').textContent));

  const stored = await bridge('get_asset', printer.mac);
  for (const [f, v] of Object.entries(ASSET)) assert.equal(stored[f], v, f);
  assert.deepEqual(JSON.parse(stored.custom), {'inventarni broj': 'A-17', VLAN: '20'});
  assert.equal(await text('#dev-name'), ASSET.name);

  // Read back when the device is opened again.
  await view('scan');
  await rowOf('scan-table', printer.ip).locator('button.link').click();
  await page.waitForSelector('#dev-body:not([hidden])');
  for (const [f, v] of Object.entries(ASSET)) assert.equal(await page.inputValue(`#asset-${f}`), v, f);
  assert.deepEqual(await page.locator('.custom-row .custom-name').evaluateAll((n) => n.map((x) => x.value)),
                   ['inventarni broj', 'VLAN']);

  await view('inventory');
  await page.waitForFunction((n) => document.getElementById('inv-n-assets').textContent === '1');
  const c = await cells(rowOf('inv-table', printer.ip));
  const entry = (await bridge('inventory', lab.subnet)).find((e) => e.ip === printer.ip);
  assert.deepEqual([c[2], c[3], c[4], c[5], c[6], c[7]],
                   [ASSET.name + entry.vendor, 'NAS', ASSET.owner, 'HQ / R2', 'u upotrebi', ASSET.warranty_until]);
  await page.selectOption('#inv-type', 'NAS');
  assert.equal(await page.locator('#inv-table .body [role=row]:visible').count(), 1);
  await page.selectOption('#inv-type', '');
});

test('the events of the scan, newest first, filtered by type', async (t) => {
  await call('events', lab.subnet);
  await view('events');
  const events = await bridge('events', lab.subnet);
  assert.ok(events.length >= lab.hosts.length);
  await page.waitForFunction((n) => document.querySelectorAll('#ev-table .body [role=row]').length === n, events.length);
  const rows = page.locator('#ev-table .body [role=row]');
  for (let i = 0; i < events.length; i++) {
    const c = await rows.nth(i).locator('[role=cell]').allTextContents();
    const e = events[i];
    assert.deepEqual(c, [e.severity, e.ts, 'Novi uređaj', e.net, e.ip, e.mac, e.message]);
  }
  const snap = await bridge('progress');
  for (const host of lab.hosts) {
    const d = snap.devices.find((x) => x.ip === host.ip);
    assert.ok(events.some((e) => e.type === 'DEVICE_NEW' && e.message === `Novi uredaj: ${host.ip} ${d.type}`), host.ip);
  }
  await page.selectOption('#ev-type', 'IP_CHANGED');
  assert.equal(await page.locator('#ev-table .body [role=row]:visible').count(), 0);
  await page.selectOption('#ev-type', 'DEVICE_NEW');
  assert.equal(await page.locator('#ev-table .body [role=row]:visible').count(), events.length);
  await page.selectOption('#ev-type', '');
  await page.check('#ev-all');
  await page.waitForSelector('#view-events.all-nets');
  assert.equal(await page.locator('#ev-table .body [role=row] .col-net:visible').count(), events.length);
  await page.uncheck('#ev-all');
});

test('export is a browser download, kept under exports with the network and the time in its name', async (t) => {
  await call('inventory', lab.subnet);
  await view('inventory');
  const net = lab.subnet.replace('/', '_');
  for (const [button, ext] of [['#inv-export-csv', 'csv'], ['#inv-export-json', 'json']]) {
    await page.evaluate(() => { document.getElementById('inv-export-result').textContent = ''; });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    await page.waitForFunction(() => /^Preuzimanje pokrenuto; /.test(document.getElementById('inv-export-result').textContent));
    const kept = (await text('#inv-export-result')).replace(/^Preuzimanje pokrenuto; spremljeno i u: /, '');
    assert.equal(path.dirname(kept), path.join(dataDir, 'exports'));
    const name = path.basename(kept);
    assert.match(name, new RegExp(`^corvana-${net.replace(/\./g, '\\.')}-\\d{8}-\\d{6}(-\\d+)?\\.${ext}$`));
    assert.equal(download.suggestedFilename(), name);
    assert.equal(await download.failure(), null);
    const got = fs.readFileSync(await download.path());
    assert.ok(got.length > 100, `${ext}: ${got.length} bytes`);
    assert.ok(got.equals(fs.readFileSync(kept)), `${ext}: the download holds the kept file's bytes`);
    if (ext === 'csv') {
      assert.deepEqual([...got.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
      assert.equal(got.subarray(3, 30).toString(), 'IP;MAC;Ime;Proizvodac;Tip;P');
    } else {
      const json = got.toString('utf8');
      assert.ok(json.startsWith('{\n  "network": '), json.slice(0, 40));
      const parsed = JSON.parse(json);
      assert.equal(parsed.network, lab.subnet);
      assert.equal(parsed.devices.length, (await bridge('inventory', lab.subnet)).length);
    }
  }
  // Both files are kept side by side; nothing went to the old fixed name.
  const files = fs.readdirSync(path.join(dataDir, 'exports'));
  assert.ok(!files.includes('corvana.csv') && !files.includes('corvana.json'), files.join(' '));
});

test('the language switches to English and back, and the choice survives a reload', async () => {
  await page.selectOption('#lang', 'en');
  assert.equal(await text('#nav button[data-view="inventory"]'), 'Inventory');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  await page.reload();
  await page.waitForSelector('body[data-ready="yes"]');
  assert.equal(await page.inputValue('#lang'), 'en');
  assert.equal(await text('#scan-start'), 'Start scan');
  assert.equal(await text('#scan-table [role=columnheader].c-vendor'), 'Vendor');
  assert.equal(await text('#scan-checked'), (await text('#scan-checked')).replace(/^Provjereno/, 'Checked'));
  assert.match(await text('#scan-checked'), /^Checked \d+ of \d+ addresses$/);
  await page.selectOption('#lang', 'hr');
  assert.equal(await text('#nav button[data-view="inventory"]'), 'Inventar');
  assert.match(await text('#scan-checked'), /^Provjereno \d+ od \d+ adresa$/);
  assert.equal(await page.evaluate(() => localStorage.getItem('corvana.lang')), 'hr');
});

test('every view at 1360 x 860 and 1024 x 640 fits the window', async () => {
  fs.mkdirSync(shots, {recursive: true});
  const printer = lab.hosts[1];
  const storeBuilt = await bridge('inventory', lab.subnet).then(() => true, () => false);
  for (const [w, h] of [[1360, 860], [1024, 640]]) {
    await page.setViewportSize({width: w, height: h});
    for (const name of ['scan', 'inventory', 'device', 'events', 'tools', 'about']) {
      if (name === 'device' && storeBuilt) {
        await view('inventory');
        await rowOf('inv-table', printer.ip).locator('button.link').click();
        await page.waitForSelector('#dev-body:not([hidden])');
      } else {
        await view(name);
      }
      if (name === 'tools') await page.waitForSelector('#tools-list > .tool, #tools-list > .note.error', {timeout: 60000});
      await page.waitForTimeout(250);
      // Nothing sticks out sideways, the tabs and the view's first control are in sight.
      const fit = await page.evaluate(() => ({
        width: document.documentElement.scrollWidth, tabs: document.getElementById('nav').getBoundingClientRect().right,
      }));
      assert.ok(fit.width <= w, `${name} at ${w}: page is ${fit.width} wide`);
      assert.ok(fit.tabs <= w, `${name} at ${w}: the tabs end at ${fit.tabs}`);
      await page.screenshot({path: path.join(shots, `${name}-${w}x${h}.png`)});
    }
  }
  await page.setViewportSize({width: 1360, height: 860});
});
