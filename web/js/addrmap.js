// The address map of the scan view: one cell per address of the range (or per
// block of addresses, for ranges of more than 1,024), coloured as not checked,
// checked, live (answered the sweep) or found by discovery only. Drawn on a
// canvas; only cells whose state changed are painted again.
//
// The progress record says how many addresses were checked, not which: the
// sweep queues them in ascending order and takes them as they complete, so the
// map counts the first `scanned` addresses as checked.
'use strict';

class AddressMap {
  constructor(canvas, counters) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.counters = counters;  // four elements for the counts of the four states
    this.range = null;
    this.states = null;        // per cell: 0 not checked, 1 checked, 2 live, 3 discovery only
    this.colors = ['#1e293b', '#334155', '#34d399', '#a78bfa'];
    canvas.addEventListener('mousemove', (ev) => this._hover(ev));
    window.addEventListener('resize', () => this._resize());
  }

  // A new range: {first, count} of Dom.rangeOf, or null to show nothing.
  setRange(range) {
    this.range = range;
    if (!range || range.count <= 0) {
      this.cells = 0;
      this.states = null;
      this.canvas.hidden = true;
      return;
    }
    this.canvas.hidden = false;
    this.cells = Math.min(range.count, 1024);
    this.block = Math.ceil(range.count / this.cells);
    this.cells = Math.ceil(range.count / this.block);
    this.states = new Uint8Array(this.cells);
    this._resize();
  }

  _resize() {
    if (!this.states) return;
    const width = Math.max(160, Math.floor(this.canvas.parentElement.clientWidth || 320));
    // In a short window the map is wide and flat, at most FLAT_HEIGHT high,
    // so that the list below keeps its rows.
    const flat = window.matchMedia(AddressMap.FLAT_QUERY).matches;
    this.cols = Math.min(this.cells, this.cells > 256 || flat ? 64 : 32);
    this.rows = Math.ceil(this.cells / this.cols);
    this.size = Math.max(4, Math.min(14, Math.floor(width / this.cols)));
    if (flat) this.size = Math.max(3, Math.min(this.size, Math.floor(AddressMap.FLAT_HEIGHT / this.rows)));
    const ratio = window.devicePixelRatio || 1;
    this.canvas.style.width = this.cols * this.size + 'px';
    this.canvas.style.height = this.rows * this.size + 'px';
    this.canvas.width = Math.round(this.cols * this.size * ratio);
    this.canvas.height = Math.round(this.rows * this.size * ratio);
    this.ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    this._paintAll();
  }

  static get FLAT_QUERY() { return '(max-height: 760px)'; }
  static get FLAT_HEIGHT() { return 64; }

  _paintAll() {
    this.ctx.clearRect(0, 0, this.cols * this.size, this.rows * this.size);
    for (let i = 0; i < this.cells; i++) this._paint(i);
  }

  _paint(i) {
    const s = this.size, gap = s >= 8 ? 2 : 1;
    const x = (i % this.cols) * s, y = Math.floor(i / this.cols) * s;
    this.ctx.fillStyle = this.colors[this.states[i]];
    this.ctx.fillRect(x, y, s - gap, s - gap);
  }

  // The snapshot's progress: scanned count and devices.
  update(scanned, devices) {
    if (!this.states) return;
    const next = new Uint8Array(this.cells);
    const checkedCells = Math.min(this.cells, Math.floor(Math.min(scanned, this.range.count) / this.block));
    next.fill(1, 0, checkedCells);
    for (const d of devices) {
      const n = Dom.ipToInt(d.ip);
      if (n === null) continue;
      const idx = n - this.range.first;
      if (idx < 0 || idx >= this.range.count) continue;
      const cell = Math.floor(idx / this.block);
      const state = Array.isArray(d.sources) && d.sources.includes('scan') ? 2 : 3;
      if (state === 2 || next[cell] < 2) next[cell] = state;
    }
    const counts = [0, 0, 0, 0];
    for (let i = 0; i < this.cells; i++) {
      counts[next[i]]++;
      if (next[i] !== this.states[i]) {
        this.states[i] = next[i];
        this._paint(i);
      }
    }
    if (this.block > 1) for (let k = 0; k < 4; k++) counts[k] *= this.block;
    this.counts = counts;
    this.counters.forEach((node, k) => Dom.text(node, String(counts[k])));
  }

  _hover(ev) {
    if (!this.states) return;
    const rect = this.canvas.getBoundingClientRect();
    const col = Math.floor((ev.clientX - rect.left) / this.size);
    const row = Math.floor((ev.clientY - rect.top) / this.size);
    const i = row * this.cols + col;
    if (col < 0 || col >= this.cols || i < 0 || i >= this.cells) return;
    const names = ['map.unchecked', 'map.checked', 'map.live', 'map.discovery'];
    const first = this.range.first + i * this.block;
    const last = Math.min(first + this.block, this.range.first + this.range.count) - 1;
    const where = this.block > 1 ? I18N.t('map.block', {first: Dom.intToIp(first), last: Dom.intToIp(last)}) : Dom.intToIp(first);
    this.canvas.title = where + ': ' + I18N.t(names[this.states[i]]);
  }
}
