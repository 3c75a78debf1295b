// The scan view under a large scan: 2,000 devices in a /21, published 50 per
// poll, then polls of the full list with a few records changed (as merging
// does), then the end. Runs in Chromium; the pages come from a small loopback
// server that answers the bridge's `progress` with the generated snapshots
// over HTTP, as `corvana serve` does (the same headers), and get_init like it.
// Prints, per phase, the time per poll-and-update: the bridge call, JSON
// parsing, the view's update and the layout that follows it.
//   node bench/ui_bench.mjs [DEVICES]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {openBrowser} from '../tests/ui/browser.mjs';

const WEB = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'web');
const DEVICES = Number(process.argv[2] || 2000);
const PER_POLL = 50;
const STEADY = 40;
const TYPES = ['Router', 'Managed Switch', 'IP Camera', 'Printer', 'Windows PC / Server', 'Linux / Unix', 'NAS',
               'IoT Device', 'VoIP Phone', 'Unknown'];

function device(i, round) {
  const ip = `10.20.${Math.floor((i + 1) / 256)}.${(i + 1) % 256}`;
  const mac = `02:00:00:${(i >> 8 & 255).toString(16).padStart(2, '0')}:${(i & 255).toString(16).padStart(2, '0')}:01`.toUpperCase();
  const changed = round > 0 && i % 100 === round % 100;
  return {
    ip, mac, hostname: `host-${i}.site.lan`, vendor: ['Hikvision', 'Cisco', 'HP', 'Raspberry Pi'][i % 4],
    ports: [22, 80, 443].slice(0, i % 4), ports_str: ['', '22/SSH', '22/SSH, 80/HTTP', '22/SSH, 80/HTTP, 443/HTTPS'][i % 4],
    details: changed ? `Title: Device ${i} (round ${round})` : `Title: Device ${i}`,
    sources: changed ? ['scan', 'mdns'] : ['scan'], type: TYPES[(i + (changed ? 1 : 0)) % TYPES.length],
    confidence: (i * 7) % 100, evidence: ['MAC vendor: x', 'HTTP title'],
  };
}

function snapshots() {
  const out = [];
  const total = 2046;
  for (let n = PER_POLL; n <= DEVICES; n += PER_POLL) {
    const devices = Array.from({length: n}, (_, i) => device(i, 0));
    out.push({phase: 'growing', text: JSON.stringify({running: true, total, scanned: Math.round(total * n / DEVICES) - 1,
                                                       found: n, subnet: '10.20.0.0/21', devices})});
  }
  for (let r = 1; r <= STEADY; r++) {
    const devices = Array.from({length: DEVICES}, (_, i) => device(i, r));
    out.push({phase: 'full list', text: JSON.stringify({running: r < STEADY, total, scanned: total, found: DEVICES,
                                                         subnet: '10.20.0.0/21', devices})});
  }
  return out;
}

function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return {n: s.length, median: q(0.5), p95: q(0.95), max: s[s.length - 1]};
}

const CSP = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; " +
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
const TYPES_ALL = ['Unknown', 'Router', 'Firewall', 'Managed Switch', 'Switch', 'IP Camera', 'Printer', 'NAS'];
const snaps = snapshots();
let next = 0;
const server = http.createServer((req, res) => {
  const send = (type, body) => {
    res.writeHead(200, {'Content-Type': type, 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store'});
    res.end(body);
  };
  if (req.method === 'POST') {
    req.resume();
    const method = req.url.slice('/api/'.length);
    if (method === 'progress') return send('application/json', snaps[Math.min(next, snaps.length - 1)].text);
    if (method === 'get_init') {
      return send('application/json', JSON.stringify({brand: 'Powered by Feldmark', app: 'Corvana', version: '5.1', email: '',
                                                      website: '', subnet: '10.20.0.0/21', device_types: TYPES_ALL}));
    }
    return send('application/json', '[]');
  }
  const rel = (req.url.split('?')[0] === '/' ? '/index.html' : req.url.split('?')[0]).replace(/\.\./g, '');
  const type = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'}[path.extname(rel)];
  fs.readFile(path.join(WEB, rel), (err, body) => {
    if (err || !type) {
      res.writeHead(404);
      return res.end();
    }
    send(type, body);
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/?token=bench`;
const browser = await openBrowser({width: 1360, height: 860});
try {
  const {page} = browser;
  await page.goto(url);
  await page.waitForSelector('body[data-ready="yes"]');

  // Each poll as the page makes it, timed inside the page.
  const times = {growing: [], 'full list': []}, bridge = {growing: [], 'full list': []};
  for (next = 0; next < snaps.length; next++) {
    const [total, call] = await page.evaluate(async () => {
      const t0 = performance.now();
      const snap = await corvanaBridge.progress();
      const t1 = performance.now();
      ScanView.apply(snap);
      document.getElementById('scan-table').getBoundingClientRect();  // style and layout
      return [performance.now() - t0, t1 - t0];
    });
    times[snaps[next].phase].push(total);
    bridge[snaps[next].phase].push(call);
  }
  const rows = await page.evaluate(() => document.querySelectorAll('#scan-table .body [role=row]').length);

  // The page's own share of it (parse, update, layout), without the transport.
  const steady = snaps.filter((s) => s.phase === 'full list').slice(0, 10).map((s) => s.text);
  const local = await page.evaluate(async (texts) => {
    const out = [];
    for (let r = 0; r < 30; r++) {
      const t0 = performance.now();
      ScanView.apply(JSON.parse(texts[r % texts.length]));
      document.getElementById('scan-table').getBoundingClientRect();
      out.push(performance.now() - t0);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return out;
  }, steady);

  // Another scan's snapshot: the list is emptied and all 2,000 rows are built at once.
  const other = snaps[snaps.length - 1].text.replaceAll('10.20.0.0/21', '10.30.0.0/21');
  const first = await page.evaluate(async (text) => {
    const snap = JSON.parse(text);
    const t0 = performance.now();
    ScanView.apply(snap);
    document.getElementById('scan-table').getBoundingClientRect();
    return performance.now() - t0;
  }, other);

  const fmt = (s) => `median ${s.median.toFixed(1)} ms, p95 ${s.p95.toFixed(1)} ms, max ${s.max.toFixed(1)} ms (${s.n} polls)`;
  console.log(`Chromium ${browser.context.browser()?.version() || ''}, ${DEVICES} devices, ${rows} rows in the list`);
  console.log(`poll-and-update while devices arrive (${PER_POLL} per poll):  ${fmt(stats(times.growing))}`);
  console.log(`  of which the bridge call (HTTP and JSON parsing):        ${fmt(stats(bridge.growing))}`);
  console.log(`poll-and-update of the full list, a few records changed:  ${fmt(stats(times['full list']))}`);
  console.log(`  of which the bridge call (HTTP and JSON parsing):        ${fmt(stats(bridge['full list']))}`);
  console.log(`  of which parse + update + layout in the page:           ${fmt(stats(local))}`);
  console.log(`a new scan's list of ${DEVICES} devices built at once:          ${first.toFixed(1)} ms`);
  console.log('target: below 30 ms per poll-and-update');
} finally {
  await browser.close();
  server.close();
}
