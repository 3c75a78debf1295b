// What a technician relies on in the scan and device views, in Chromium against
// `corvana serve` inside a test LAN (built by tests/app/pages_test.cpp): a
// range typed with host bits is scanned as its network, the steps after the
// sweep are named while they run, the list is in address order, a filter that
// matches nothing says so, the range and the open device survive a reload,
// focus follows Start and the opened device, a stopped scan says how far it
// got, and the page has its icon.
//   env: CORVANA_BINARY, CORVANA_LAB ({"subnet", "hosts": [{"ip", "mac"}]})
import {test, before} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {openServedPage, sharedHooks} from './hooks.mjs';

const lab = JSON.parse(process.env.CORVANA_LAB);
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-ui-'));
const prefix = lab.subnet.replace(/\.0\/24$/, '');
let serve, browser, page;
const requested = [];

const ipKey = (ip) => ip.split('.').reduce((n, o) => n * 256 + Number(o), 0);
const listed = () => page.evaluate(() => [...document.querySelectorAll('#scan-table .body [role=row]')]
    .filter((r) => !r.hidden).map((r) => r.querySelector('[role=cell]').textContent.trim()));

before(async () => {
  // No vendor tool is installed: an empty Wine prefix of the test's own.
  ({serve, browser, page} = await openServedPage(dataDir, {
    env: {WINEPREFIX: path.join(dataDir, 'wine')},
    onPage: (p) => p.on('request', (r) => requested.push(new URL(r.url()).pathname)),
  }));
});

// Nothing may execute or be refused by the CSP in any step.
sharedHooks(() => ({browser, serve, page, dataDir}));

test('a range with host bits is scanned as its network; the steps after the sweep are named; focus goes to Stop',
     async () => {
  await page.fill('#scan-range', prefix + '.1/24');
  await page.click('#scan-start');
  await page.waitForSelector('#view-scan[data-running="yes"]');
  assert.equal(await page.inputValue('#scan-range'), lab.subnet);
  assert.equal(await page.locator('#scan-note').textContent(),
               `Skenira se mreža ${lab.subnet} (upisano: ${prefix}.1/24).`);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'scan-stop');
  const states = [];
  for (let i = 0; i < 600; i++) {
    const s = await page.evaluate(() => ({state: document.getElementById('scan-state').textContent,
                                          running: document.getElementById('view-scan').dataset.running}));
    if (states[states.length - 1] !== s.state) states.push(s.state);
    if (s.running === 'no') break;
    await page.waitForTimeout(50);
  }
  assert.equal(states[0], 'Skeniranje traje...');
  assert.equal(states[states.length - 1], 'Skeniranje završeno', states.join(' | '));
  // Only those, in their order. Which of the steps after the sweep a poll
  // catches depends on how long each takes (the engine's own test sees each);
  // none may be named out of turn.
  const order = ['Skeniranje traje...', 'Čekanje odgovora otkrivanja...', 'Spajanje rezultata...',
                 'Spremanje inventara...', 'Skeniranje završeno'];
  const at = states.map((s) => order.indexOf(s));
  assert.ok(at.every((x, i) => x >= 0 && (i === 0 || x > at[i - 1])), states.join(' | '));
  const snap = await page.evaluate(() => corvanaBridge.progress());
  assert.equal(snap.subnet, lab.subnet);
  assert.equal(snap.phase, '');
});

test('the list is in address order, whatever order the devices arrived in', async () => {
  const ips = await listed();
  assert.deepEqual([...ips].sort((a, b) => ipKey(a) - ipKey(b)), ips);
  assert.deepEqual(new Set(ips), new Set(lab.hosts.map((h) => h.ip).concat([prefix + '.1'])));
  const arrival = (await page.evaluate(() => corvanaBridge.progress())).devices.map((d) => d.ip);
  assert.notDeepEqual(arrival, ips, 'the lab makes the arrival order differ from the address order');
});

test('the scanning computer is marked as this computer in the list, and only it', async () => {
  const self = prefix + '.1';  // the lab's scanner
  const init = await page.evaluate(() => corvanaBridge.get_init());
  assert.ok(init.own_addresses.includes(self), init.own_addresses.join(' '));
  const marks = () => page.evaluate(() => [...document.querySelectorAll('#scan-table .body [role=row]')]
      .filter((r) => r.querySelector('.badge.self'))
      .map((r) => [r.querySelector('[role=cell]').textContent.trim(), r.querySelector('.badge.self').textContent]));
  assert.deepEqual(await marks(), [[self, 'ovo računalo']]);
  assert.ok((await listed()).length > 1);
  await page.selectOption('#lang', 'en');
  assert.deepEqual(await marks(), [[self, 'this computer']]);
  await page.selectOption('#lang', 'hr');
  // The filter finds it by the mark.
  await page.fill('#scan-filter', 'ovo računalo');
  assert.deepEqual(await listed(), [self]);
  await page.fill('#scan-filter', '');
});

// What is in sight: a rectangle inside the viewport and inside its scrolled box.
const inSight = (sel) => page.evaluate((s) => {
  const node = document.querySelector(s);
  const r = node.getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  return {top: r.top, bottom: r.bottom, height: window.innerHeight,
          inside: r.top >= 0 && r.bottom <= window.innerHeight && r.width > 0,
          onTop: document.elementFromPoint(x, y) === node || node.contains(document.elementFromPoint(x, y))};
}, sel);

test('at 1024 x 640 the list shows at least eight rows and the asset form keeps its Save in sight', async () => {
  const shots = process.env.CORVANA_SHOTS;
  fs.mkdirSync(shots, {recursive: true});
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.mouse.move(0, 0);
  await page.screenshot({path: path.join(shots, 'scan-1360x860.png')});
  await page.setViewportSize({width: 1024, height: 640});
  await page.waitForTimeout(200);  // the map follows the resize
  assert.ok((await listed()).length >= 8, 'the lab gives enough devices');
  const rows = await page.evaluate(() => {
    const wrap = document.querySelector('#scan-table').closest('.table-wrap').getBoundingClientRect();
    return [...document.querySelectorAll('#scan-table .body [role=row]')].filter((r) => {
      const b = r.getBoundingClientRect();
      return !r.hidden && b.height > 0 && b.top >= wrap.top && b.bottom <= wrap.bottom + 0.5 && b.bottom <= window.innerHeight;
    }).length;
  });
  assert.ok(rows >= 8, `${rows} rows in sight`);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= 1024), true);
  // No MAC is cut, and a registry's name gives way to its "[IEEE]" mark.
  const cut = await page.evaluate(() => {
    const out = [];
    const inside = (node, td) => {
      const range = document.createRange();
      range.selectNodeContents(node);
      const cell = td.getBoundingClientRect();
      return range.getBoundingClientRect().right <= cell.right - parseFloat(getComputedStyle(td).paddingRight) + 0.5;
    };
    for (const row of document.querySelectorAll('#scan-table .body [role=row]')) {
      const [, mac, vendor] = row.querySelectorAll('[role=cell]');
      const text = [...mac.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent);
      if (text && !inside(text, mac)) out.push('MAC ' + text.textContent);
      const ieee = vendor.querySelector('.ieee');
      if (ieee && !inside(ieee, vendor)) out.push('vendor ' + vendor.textContent);
    }
    return out;
  });
  assert.deepEqual(cut, []);
  assert.ok(await page.locator('#scan-table .body .vendor .ieee').count() > 0, 'the lab has registry vendors');
  await page.screenshot({path: path.join(shots, 'scan-1024x640.png')});

  // A long form: many extra fields and long notes; Save stays in sight at the
  // top, in the middle and at the foot of the page, and nothing covers it.
  const target = lab.hosts[lab.hosts.length - 1];
  await page.locator('#scan-table .body [role=row]').filter({has: page.locator(`text="${target.ip}"`)})
      .locator('button.link').click();
  await page.waitForSelector('#dev-body:not([hidden])');
  for (let i = 0; i < 12; i++) await page.click('#asset-add');
  await page.fill('#asset-notes', 'red\n'.repeat(20));
  for (const where of ['top', 'middle', 'bottom']) {
    await page.evaluate((w) => {
      const main = document.getElementById('main');
      main.scrollTop = w === 'top' ? 0 : w === 'middle' ? (main.scrollHeight - main.clientHeight) / 2 : main.scrollHeight;
    }, where);
    assert.ok(await page.evaluate(() => document.getElementById('main').scrollHeight >
                                        document.getElementById('main').clientHeight + 300), 'the form is long');
    const save = await inSight('#asset-save');
    assert.ok(save.inside && save.onTop, `${where}: Save at ${save.top}-${save.bottom} of ${save.height}`);
  }
  await page.screenshot({path: path.join(shots, 'device-long-1024x640.png')});
  await page.setViewportSize({width: 1360, height: 860});
  await page.reload();  // the extra fields were not saved
  await page.waitForSelector('body[data-ready="yes"]');
  await page.click('#nav button[data-view="scan"]');
});

test('a filter that matches nothing says so, in the scan list and the inventory', async () => {
  for (const [view, filter, message] of [['scan', '#scan-filter', '#scan-nomatch'],
                                        ['inventory', '#inv-search', '#inv-nomatch']]) {
    await page.click(`#nav button[data-view="${view}"]`);
    if (view === 'inventory') await page.waitForSelector('#inv-table .body [role=row]');
    assert.equal(await page.isVisible(message), false, view);
    await page.fill(filter, 'no-such-device-zz');
    await page.waitForSelector(message, {state: 'visible'});
    assert.equal(await page.locator(message).textContent(), 'Nijedan uređaj ne odgovara filtru.');
    await page.fill(filter, '');
    await page.waitForSelector(message, {state: 'hidden'});
  }
  await page.click('#nav button[data-view="scan"]');
});

test('the typed range and the open device survive a reload; focus goes to the opened device', async () => {
  await page.fill('#scan-range', prefix + '.128/25');
  await page.reload();
  await page.waitForSelector('body[data-ready="yes"]');
  assert.equal(await page.inputValue('#scan-range'), prefix + '.128/25');

  const target = lab.hosts[0];
  await page.locator('#scan-table .body [role=row]').filter({has: page.locator(`text="${target.ip}"`)})
      .locator('button.link').click();
  await page.waitForSelector('#dev-body:not([hidden])');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dev-name');
  assert.match(await page.evaluate(() => location.hash), /^#device\?/);
  await page.reload();
  await page.waitForSelector('body[data-ready="yes"]');
  await page.waitForSelector('#dev-body:not([hidden])');
  assert.equal(await page.evaluate(() => document.body.dataset.view), 'device');
  assert.equal(await page.locator('#dev-ip').textContent(), target.ip);
  assert.equal(await page.inputValue('#scan-range'), prefix + '.128/25');
});

test('a stopped scan says so, with the addresses checked', async () => {
  await page.click('#nav button[data-view="scan"]');
  await page.fill('#scan-range', lab.subnet);
  await page.click('#scan-start');
  await page.waitForSelector('#view-scan[data-running="yes"]');
  await page.click('#scan-stop');
  await page.waitForSelector('#view-scan[data-running="no"]', {timeout: 60000});
  const snap = await page.evaluate(() => corvanaBridge.progress());
  assert.ok(snap.scanned < snap.total, `stopped after ${snap.scanned} of ${snap.total}`);
  assert.equal(await page.locator('#scan-state').textContent(),
               `Skeniranje zaustavljeno: provjereno ${snap.scanned} od ${snap.total} adresa`);
  await page.selectOption('#lang', 'en');
  assert.equal(await page.locator('#scan-state').textContent(),
               `Scan stopped: ${snap.scanned} of ${snap.total} addresses checked`);
  await page.selectOption('#lang', 'hr');
});

test('the page has its icon and never asks for a missing favicon.ico', async () => {
  assert.ok(requested.includes('/favicon.svg'), requested.join(' '));
  assert.ok(!requested.includes('/favicon.ico'), requested.join(' '));
  const icon = await page.evaluate(async () => {
    const r = await fetch(document.querySelector('link[rel=icon]').href);
    return {status: r.status, type: r.headers.get('content-type'), body: await r.text()};
  });
  assert.equal(icon.status, 200);
  assert.equal(icon.type, 'image/svg+xml');
  assert.match(icon.body, /<svg/);
});

test('a failed launch of a vendor tool keeps its error beside the tool when the list is built again', async () => {
  await page.click('#nav button[data-view="tools"]');
  await page.waitForSelector('#tools-list > .tool[data-tool="sadp"]');
  const loads = async () => Number(await page.getAttribute('#tools-list', 'data-loads'));
  const note = page.locator('#tools-list > .tool[data-tool="sadp"] .note[role=status]');
  const other = page.locator('#tools-list > .tool[data-tool="configtool"] .note[role=status]');
  const expectKept = async (when) => {
    assert.equal(await note.textContent(), 'Hikvision SADP nije pronaden', when);
    assert.match(await note.getAttribute('class'), /\berror\b/, when);
    assert.equal(await other.textContent(), '', when);
  };
  // The launch itself builds the list again; then the refresh button does.
  let before = await loads();
  await page.locator('#tools-list > .tool[data-tool="sadp"] button').click();
  await page.waitForFunction((n) => Number(document.getElementById('tools-list').dataset.loads) > n, before);
  await expectKept('after the launch');
  before = await loads();
  await page.click('#tools-refresh');
  await page.waitForFunction((n) => Number(document.getElementById('tools-list').dataset.loads) > n, before);
  await expectKept('after the refresh');
  await page.click('#nav button[data-view="scan"]');
});

test("the Croatian labels have their diacritics; the program's own texts come as they are", async () => {
  const labels = [
    ['#nav button[data-view="device"]', 'Uređaj'], ['#nav button[data-view="events"]', 'Događaji'],
    ['label[for="inv-net"]', 'Mreža'], ['#inv-load', 'Prikaži'], ['#scan-table [role=columnheader].c-vendor', 'Proizvođač'],
    ['label:has(#ev-type) > span', 'Događaj'], ['#tools-refresh', 'Ponovno potraži'],
    ['#scan-found', /^Pronađeno uređaja: \d+$/],
  ];
  for (const [sel, want] of labels) {
    const got = await page.locator(sel).first().textContent();
    if (want instanceof RegExp) assert.match(got, want, sel);
    else assert.equal(got, want, sel);
  }
  assert.equal(await page.getAttribute('#scan-filter', 'placeholder'), 'IP, MAC, ime, proizvođač...');
  // The refusal of the engine is its own text, without diacritics.
  await page.fill('#scan-range', '10.0.0.0/33');
  await page.click('#scan-start');
  await page.waitForFunction(() => document.getElementById('scan-error').textContent !== '');
  assert.equal(await page.locator('#scan-error').textContent(), 'Neispravan raspon (npr. 192.168.1.0/24)');
  await page.fill('#scan-range', lab.subnet);
});

test('in English the program\'s fixed texts are shown in English; a text the page does not know comes as it is',
     async () => {
  await page.selectOption('#lang', 'en');
  try {
    // The page's table, case by case: a text is shown by the code beside it,
    // with its arguments; a text without a code, or with a code the table
    // does not know, comes as it is.
    const c = (code, ...args) => ({code, args});
    const cases = [
      ['Skeniranje vec traje', c('error.busy'), 'A scan is already running'],
      ['Neispravna MAC adresa', c('error.bad_mac'), 'Invalid MAC address'],
      ['Hikvision SADP nije pronaden', c('error.tool_missing', 'Hikvision SADP'), 'Hikvision SADP not found'],
      ['Wine nije instaliran: C:/x/SADP.exe se ne moze pokrenuti', c('error.no_wine', 'C:/x/SADP.exe'),
       'Wine is not installed: C:/x/SADP.exe cannot be started'],
      ['Hikvision SADP odgovor', c('rule.sadp'), 'Hikvision SADP answer'],
      ['Mobilni vendor (Apple), malo portova', c('rule.phone_vendor', 'Apple'), 'Mobile vendor (Apple), few ports'],
      ['Nema dovoljno dokaza', c('verdict.none'), 'Not enough evidence'],
      ['MAC vendor: <b>x</b>', c('verdict.vendor', '<b>x</b>'), 'MAC vendor: <b>x</b>'],
      ['Novi uredaj: 10.0.0.5 IP Camera', c('event.new', '10.0.0.5', 'IP Camera'), 'New device: 10.0.0.5 IP Camera'],
      ['Novi uredaj: 10.0.0.5', c('event.new', '10.0.0.5'), 'New device: 10.0.0.5 '],
      ['Skeniranje vec traje', null, 'Skeniranje vec traje'],
      ['Skeniranje vec traje', {args: []}, 'Skeniranje vec traje'],
      ['Nešto posve novo <b>x</b>', c('no.such.code'), 'Nešto posve novo <b>x</b>'],
      ['Permission denied', undefined, 'Permission denied'],
    ];
    for (const [text, coded, want] of cases) {
      assert.equal(await page.evaluate(([t, k]) => SysText.show(t, k), [text, coded]), want, text);
      assert.equal(await page.evaluate(([t, k]) => SysText.eventMessage({message: t, message_code: k}), [text, coded]),
                   want, text);
    }
    // Details part by part: the device's own texts stay as they are.
    const details = {details: 'mDNS Pisac Pisac 2   SADP X maska 1.2.3.4 inicijalizirana',
                     details_codes: ['mDNS ', {code: 'mdns.printer', args: [], text: 'Pisac'}, ' Pisac 2   SADP X ',
                                     {code: 'camera.mask', args: ['1.2.3.4'], text: 'maska 1.2.3.4'}, ' ',
                                     {code: 'camera.initialised', args: [], text: 'inicijalizirana'}]};
    assert.equal(await page.evaluate((d) => SysText.details(d), details),
                 'mDNS Printer Pisac 2   SADP X mask 1.2.3.4 initialised');
    assert.equal(await page.evaluate((d) => SysText.details({details: d.details}), details), details.details);

    // The real texts where the page shows them: the engine's refusal beside the range ...
    await page.fill('#scan-range', '10.0.0.0/33');
    await page.click('#scan-start');
    await page.waitForFunction(() => document.getElementById('scan-error').textContent !== '');
    assert.equal(await page.locator('#scan-error').textContent(), 'Invalid range (e.g. 192.168.1.0/24)');
    await page.selectOption('#lang', 'hr');
    assert.equal(await page.locator('#scan-error').textContent(), 'Neispravan raspon (npr. 192.168.1.0/24)');
    await page.selectOption('#lang', 'en');
    await page.fill('#scan-range', lab.subnet);

    // ... the events of the scans, by their type and arguments ...
    const events = await page.evaluate((net) => corvanaBridge.events(net), lab.subnet);
    assert.ok(events.some((e) => e.type === 'DEVICE_NEW'));
    await page.click('#nav button[data-view="events"]');
    await page.waitForFunction((n) => document.querySelectorAll('#ev-table .body [role=row]').length === n, events.length);
    const english = {DEVICE_NEW: [/^Novi uredaj: /, 'New device: '], IP_CHANGED: [/^IP promijenjen: /, 'IP changed: '],
                     DEVICE_OFFLINE: [/^Nestao: /, 'Gone: '],
                     SCAN_STOPPED: [/^Skeniranje zaustavljeno: provjereno (\d+) od (\d+) adresa$/,
                                    'Scan stopped: $1 of $2 addresses checked']};
    const rows = page.locator('#ev-table .body [role=row]');
    for (let i = 0; i < events.length; i++) {
      const [from, to] = english[events[i].type];
      assert.match(events[i].message, from);
      assert.equal((await rows.nth(i).locator('[role=cell]').allTextContents())[6], events[i].message.replace(from, to));
    }

    // ... the evidence lines of a device ...
    const late = lab.hosts[0];
    const d = await page.evaluate(([net, key]) => corvanaBridge.device(net, key), [lab.subnet, late.mac]);
    const lines = {'HTTP servis': 'HTTP service', '(nisko: prikazano kao Unknown)': '(low: shown as Unknown)'};
    assert.ok(d.evidence.some((l) => l in lines), d.evidence.join(' | '));
    await page.evaluate(([net, key]) => App.openDevice(net, key), [lab.subnet, late.mac]);
    await page.waitForSelector('#dev-body:not([hidden])');
    assert.deepEqual(await page.locator('#dev-evidence li').allTextContents(), d.evidence.map((l) => lines[l] ?? l));

    // ... and the failed launch of a vendor tool.
    await page.click('#nav button[data-view="tools"]');
    await page.waitForSelector('#tools-list > .tool[data-tool="sadp"] .note.error');
    assert.equal(await page.locator('#tools-list > .tool[data-tool="sadp"] .note[role=status]').textContent(),
                 'Hikvision SADP not found');
  } finally {
    await page.selectOption('#lang', 'hr');
    await page.click('#nav button[data-view="scan"]');
  }
});
