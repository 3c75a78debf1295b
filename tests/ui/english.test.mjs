// The pages in English over a test LAN (built by tests/app/pages_test.cpp)
// whose devices make the program's fixed texts: an mDNS printer, a Hikvision
// camera that is not initialised, hosts with SSH and a print port, and a web
// server with a hostile title. In English no Croatian text of the program's
// is left on the scan list, on any device page or on the events page; in
// Croatian every one of those pages shows exactly what it showed before.
//   env: CORVANA_BINARY, CORVANA_LAB ({"subnet", "hosts": [{"ip", "mac"}]})
import {test, before} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {openServedPage, sharedHooks} from './hooks.mjs';

const lab = JSON.parse(process.env.CORVANA_LAB);
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-ui-'));
let serve, browser, page;

before(async () => {
  ({serve, browser, page} = await openServedPage(dataDir));
});

sharedHooks(() => ({browser, serve, page, dataDir}));

// The words of the program's Croatian texts (evidence, details, events,
// errors, mDNS labels, camera words) and the Croatian letters with
// diacritics of the pages' own labels.
const CROATIAN = new RegExp(
    '\\b(uredaj|odgovor|servis|aktivan|mobilni|naznaka|portova|zvucnik|potpis|dokaza|nisko|prikazano|Izvor|naziva|' +
    'Novi|promijenjen|Nestao|Neispravn\\w*|Skeniranje|pronaden|Pisac|Racunalo|Dijeljenje|datoteka|pametni|relej|' +
    'maska|inicijalizirana|NEINICIJALIZIRANA|Kamera port)\\b|[čćžšđČĆŽŠĐ]', 'i');

const view = (name) => page.click(`#nav button[data-view="${name}"]`);
// The texts in sight in an element: its visible text nodes, those of the
// lists to choose from left out (they hold the device types, whose names are
// the same in every language).
const text = (sel) => page.evaluate((s) => {
  const out = [];
  const walk = document.createTreeWalker(document.querySelector(s), NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const el = n.parentElement;
    if (el.closest('select, datalist') || !el.checkVisibility()) continue;
    if (n.textContent.trim()) out.push(n.textContent.trim());
  }
  return out.join('\n');
}, sel);

let devices = [];
const shown = {};  // page -> its text in Croatian

async function pages() {
  const out = {};
  await view('scan');
  out.list = await text('#scan-table');
  for (const d of devices) {
    await page.evaluate(([net, key]) => App.openDevice(net, key), [lab.subnet, d.key]);
    await page.waitForFunction((k) => document.querySelector('#view-device:not([hidden]) #dev-body:not([hidden])') &&
                                     document.getElementById('dev-facts').textContent.includes(k), d.key);
    out['device ' + d.ip] = await text('#view-device');
  }
  await view('events');
  await page.waitForFunction(() => document.querySelectorAll('#ev-table .body [role=row]').length > 0);
  out.events = await text('#view-events');
  await view('scan');
  return out;
}

test('a scan of the lab in Croatian', async () => {
  await page.fill('#scan-range', lab.subnet);
  await page.click('#scan-start');
  await page.waitForSelector('#view-scan[data-running="yes"]');
  await page.waitForSelector('#view-scan[data-running="no"]', {timeout: 120000});
  devices = (await page.evaluate(() => corvanaBridge.progress())).devices;
  for (const h of lab.hosts) assert.ok(devices.some((d) => d.ip === h.ip), h.ip);
  Object.assign(shown, await pages());
  // The lab makes the texts this test is about.
  const all = Object.values(shown).join('\n');
  for (const word of ['Pisac', 'maska', 'NEINICIJALIZIRANA', 'Novi uredaj', 'Nema dovoljno dokaza'])
    assert.ok(all.includes(word), word);
});

test('in English no Croatian text of the program is left on the list, the device pages or the events', async () => {
  await page.selectOption('#lang', 'en');
  try {
    const english = await pages();
    for (const [name, content] of Object.entries(english)) {
      const m = CROATIAN.exec(content);
      assert.equal(m, null, `${name}: "${m && content.slice(Math.max(0, m.index - 40), m.index + 40)}"`);
    }
    const all = Object.values(english).join('\n');
    for (const words of ['mDNS Printer MF640C Series', 'mask 255.255.255.0', '\u26a0 NOT INITIALISED', 'New device: ',
                         'Not enough evidence'])
      assert.ok(all.includes(words), words);
  } finally {
    await page.selectOption('#lang', 'hr');
  }
  assert.deepEqual(await pages(), shown);
});
