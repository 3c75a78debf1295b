// The changes view: the kept runs of one network, two of them chosen (by
// default the last two), the differences between them, a chart of the devices
// found per run (each point opens that run's differences from the run before
// it), and the differences as a CSV file. A row opens its device.
'use strict';

const ChangesView = (() => {
  const $ = (id) => document.getElementById(id);
  let table = null;
  let runs = [];  // newest first, as the bridge gives them
  let shownNet = '';
  let openDevice = () => {};

  const kindLabel = (kind) => I18N.t('chg.kind.' + kind);

  const COLUMNS = [
    {id: 'kind', label: 'chg.col.kind', text: (c) => kindLabel(c.kind), render: kindCell, cls: 'clip'},
    {id: 'ip', label: 'col.ip', text: (c) => String(c.ip || ''), sort: (c) => Dom.ipSortKey(c.ip), cls: 'mono'},
    {id: 'mac', label: 'col.mac', text: (c) => String(c.mac || ''), cls: 'mono'},
    {id: 'before', label: 'chg.col.before', text: (c) => String(c.before || ''), cls: 'clip'},
    {id: 'after', label: 'chg.col.after', text: (c) => String(c.after || ''), cls: 'clip'},
  ];

  function kindCell(td, c) {
    td.appendChild(Dom.el('span', {class: 'chg chg-' + String(c.kind || '').replace(/[^a-z_]/g, '')}, kindLabel(c.kind)));
  }

  function runLabel(r) {
    const parts = ['#' + r.id, String(r.started || ''), I18N.t('chg.run_found', {n: r.found})];
    if (r.outcome === 'stopped') parts.push(I18N.t('chg.run_stopped'));
    return parts.join(' \u00b7 ');
  }

  function fillSelects() {
    for (const id of ['chg-a', 'chg-b']) {
      const select = $(id);
      const keep = select.value;
      Dom.clear(select);
      for (const r of runs) select.appendChild(Dom.el('option', {value: String(r.id)}, runLabel(r)));
      if (keep && runs.some((r) => String(r.id) === keep)) select.value = keep;
    }
  }

  // Devices found per run, oldest on the left; a point opens that run against
  // the one before it.
  function drawChart() {
    const box = $('chg-chart');
    Dom.clear(box);
    if (runs.length < 2) return;
    const list = runs.slice().reverse();
    const W = 600, H = 90, pad = 8;
    const most = Math.max(1, ...list.map((r) => Number(r.found) || 0));
    const x = (i) => pad + (W - 2 * pad) * (list.length === 1 ? 0.5 : i / (list.length - 1));
    const y = (n) => H - pad - (H - 2 * pad) * ((Number(n) || 0) / most);
    const svg = Dom.svg('svg', {viewBox: `0 0 ${W} ${H}`, class: 'runs-chart', role: 'img',
                                'aria-label': I18N.t('chg.chart')});
    svg.appendChild(Dom.svg('polyline', {class: 'line', fill: 'none',
                                         points: list.map((r, i) => `${x(i).toFixed(1)},${y(r.found).toFixed(1)}`).join(' ')}));
    list.forEach((r, i) => {
      const point = Dom.svg('circle', {cx: x(i).toFixed(1), cy: y(r.found).toFixed(1), r: 4,
                                       class: 'point' + (r.outcome === 'stopped' ? ' stopped' : ''),
                                       tabindex: i > 0 ? 0 : -1, 'data-run': r.id},
                            Dom.svg('title', {}, runLabel(r)));
      if (i > 0) {
        const open = () => {
          $('chg-a').value = String(list[i - 1].id);
          $('chg-b').value = String(r.id);
          compare();
        };
        point.addEventListener('click', open);
        point.addEventListener('keydown', (ev) => { if (ev.key === 'Enter' || ev.key === ' ') open(); });
      }
      svg.appendChild(point);
    });
    box.appendChild(svg);
  }

  function message(text, error) {
    const out = $('chg-message');
    out.className = 'note' + (error ? ' error' : '');
    Dom.text(out, text || '');
  }

  async function load(net) {
    const text = net === undefined ? $('chg-net').value : net;
    $('chg-net').value = text;
    message('');
    try {
      const list = await corvanaBridge.runs(text);
      runs = Array.isArray(list) ? list : [];
    } catch (e) {
      runs = [];
      message(I18N.t('common.error', {msg: e.message}), true);
    }
    // The same network shown again keeps the two runs chosen, while both are kept.
    const chosen = text === shownNet ? [$('chg-a').value, $('chg-b').value] : ['', ''];
    shownNet = text;
    WatchingView.load(text);
    $('chg-a').value = '';
    $('chg-b').value = '';
    fillSelects();
    const kept = (id) => runs.some((r) => String(r.id) === id);
    if (kept(chosen[0]) && kept(chosen[1])) {
      $('chg-a').value = chosen[0];
      $('chg-b').value = chosen[1];
    } else if (runs.length >= 2) {
      $('chg-a').value = String(runs[1].id);
      $('chg-b').value = String(runs[0].id);
    }
    drawChart();
    table.clear();
    Dom.text($('chg-summary'), '');
    if (runs.length < 2) {
      if (!$('chg-message').textContent) message(I18N.t('chg.too_few'));
      return;
    }
    await compare();
  }

  async function compare() {
    message('');
    let answer;
    try {
      answer = await corvanaBridge.diff(shownNet, Number($('chg-a').value), Number($('chg-b').value));
    } catch (e) {
      message(I18N.t('common.error', {msg: e.message}), true);
      return;
    }
    if (!answer || !answer.ok) {
      table.clear();
      message(answer && answer.error, true);
      return;
    }
    const changes = Array.isArray(answer.changes) ? answer.changes : [];
    table.clear();
    table.update(changes.map((c, i) => Object.assign({n: i}, c)));
    Dom.text($('chg-summary'), I18N.t('chg.summary', {n: changes.length, a: answer.a.id, b: answer.b.id}));
    for (const p of document.querySelectorAll('#chg-chart .point')) {
      p.classList.toggle('chosen', p.dataset.run === String(answer.b.id));
    }
  }

  async function exportCsv() {
    message(I18N.t('common.loading'));
    try {
      const res = await corvanaBridge.export_diff(shownNet, Number($('chg-a').value), Number($('chg-b').value));
      if (res && res.ok) {
        const downloading = corvanaDownload(res.download);
        message(I18N.t(downloading ? 'inv.downloaded' : 'inv.exported', {path: res.path}));
      } else if (res && res.error) message(res.error, true);
      else message(I18N.t('inv.export_cancelled'));
    } catch (e) {
      message(I18N.t('common.error', {msg: e.message}), true);
    }
  }

  function init(initData, open) {
    openDevice = open;
    $('chg-net').value = initData.subnet || '';
    table = new KeyedTable($('chg-table'), {
      columns: COLUMNS, key: (c) => c.n, openColumn: 'ip', emptyNode: $('chg-empty'),
      onOpen: (c) => openDevice(shownNet, c.key), defaultSort: null,
    });
    $('chg-load').addEventListener('click', () => load());
    $('chg-net').addEventListener('keydown', (ev) => { if (ev.key === 'Enter') load(); });
    $('chg-compare').addEventListener('click', () => compare());
    $('chg-export').addEventListener('click', () => exportCsv());
    document.addEventListener('corvana:lang', () => {
      table.relabel();
      fillSelects();
      drawChart();
    });
  }

  return Object.freeze({init, load, get net() { return shownNet; }, setNet(net) { $('chg-net').value = net; }});
})();
