// The commissioning notes in Chromium against `corvana serve` inside a test
// LAN (built by tests/app/pages_test.cpp, which runs this file): a camera
// answering discovery from another network is marked in the scan list with
// its fix, in both languages, and a scan of an empty part of the LAN says
// that discovery heard it outside the range; a range behind a router that
// refuses everything says how; a live host's echo time is in its column.
//   env: CORVANA_BINARY, CORVANA_LAB ({"subnet", "empty", "camera", "live", "refused", "router"})
import {test, before} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {openServedPage, sharedHooks} from './hooks.mjs';

const lab = JSON.parse(process.env.CORVANA_LAB);
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-ui-'));
let serve, browser, page;

const rowOf = (ip) => page.locator('#scan-table .body [role=row]').filter({has: page.locator(`[role=cell] >> text="${ip}"`)});

async function scan(range) {
  await page.fill('#scan-range', range);
  await page.click('#scan-start');
  await page.waitForSelector('#view-scan[data-running="yes"]');
  await page.waitForSelector('#view-scan[data-running="no"]', {timeout: 120000});
}

before(async () => {
  ({serve, browser, page} = await openServedPage(dataDir));
  await scan(lab.subnet);
});

sharedHooks(() => ({browser, serve, page, dataDir}));

test('a camera of another network: the mark beside its address and the fix below its name, in both languages', async () => {
  const row = rowOf(lab.camera);
  assert.equal(await row.count(), 1);
  const ipCell = row.locator('[role=cell]').nth(0);
  assert.deepEqual(await ipCell.locator('.mark').allTextContents(), ['druga mreža']);
  const note = row.locator('.sub.cm');
  assert.equal(await note.count(), 1);
  assert.equal(await note.textContent(),
               `Uređaj ${lab.camera} je u drugoj mreži (192.168.1.0/24). Tvornička adresa (Hikvision). ` +
               'Za pristup dodajte ovom računalu adresu 192.168.1.254 maska 255.255.255.0. ' +
               'Adresu uređaja mijenja SADP Tool (Hikvision).');
  assert.equal(await page.isVisible('#scan-why'), false);
  await page.selectOption('#lang', 'en');
  assert.deepEqual(await ipCell.locator('.mark').allTextContents(), ['other network']);
  assert.equal(await row.locator('.sub.cm').textContent(),
               `The device ${lab.camera} is on another network (192.168.1.0/24). Factory address (Hikvision). ` +
               'To reach it, add the address 192.168.1.254 mask 255.255.255.0 to this computer. ' +
               'The device\'s address is changed with SADP Tool (Hikvision).');
  await page.selectOption('#lang', 'hr');
  // Only the camera is marked.
  assert.equal(await page.locator('#scan-table .sub.cm').count(), 1);
});

test('a scan that finds nothing in its range names what discovery heard outside it', async () => {
  await scan(lab.empty);
  assert.equal(await page.locator('#scan-why').textContent(),
               `Ništa nije pronađeno u rasponu ${lab.empty}, ali otkrivanje je čulo uređaje izvan njega: ` +
               `${lab.camera} Hikvision (mreža 192.168.1.0/24).`);
  await page.selectOption('#lang', 'en');
  assert.equal(await page.locator('#scan-why').textContent(),
               `Nothing found in the range ${lab.empty}, but discovery heard devices outside it: ` +
               `${lab.camera} Hikvision (network 192.168.1.0/24).`);
  await page.selectOption('#lang', 'hr');
  // A new scan with devices in its range clears the explanation.
  await scan(lab.subnet);
  assert.equal(await page.isVisible('#scan-why'), false);
});

test('the echo time of a live host in its own column', async () => {
  assert.equal(await page.textContent('#scan-table [role=columnheader].c-rtt'), 'Odziv (ms)');
  const rtt = await rowOf(lab.live).locator('[role=cell]').nth(6).textContent();
  assert.match(rtt, /^\d+\.\d$/);
  // The camera heard only by discovery has none.
  assert.equal(await rowOf(lab.camera).locator('[role=cell]').nth(6).textContent(), '');
  await page.selectOption('#lang', 'en');
  assert.equal(await page.textContent('#scan-table [role=columnheader].c-rtt'), 'Ping (ms)');
  await page.selectOption('#lang', 'hr');
});

test('a range that a router refuses whole says how, in both languages', async () => {
  // Without the camera listeners nothing is heard outside the range.
  await page.uncheck('#opt-cameras');
  await scan(lab.refused);
  assert.equal(await page.locator('#scan-why').textContent(),
               `Ništa nije pronađeno: sve adrese raspona ${lab.refused} (6) odbijene su na isti način: ` +
               `${lab.router} javlja: promet administrativno zabranjen (ICMP 3/13).`);
  await page.selectOption('#lang', 'en');
  assert.equal(await page.locator('#scan-why').textContent(),
               `Nothing found: every address of the range ${lab.refused} (6) was refused the same way: ` +
               `${lab.router} reports: communication administratively prohibited (ICMP 3/13).`);
  await page.selectOption('#lang', 'hr');
  await page.check('#opt-cameras');
});
