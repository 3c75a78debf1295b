// The inventory view: the stored devices of one network joined with their
// assets; search, filters by type, status and online state, sorting, counts,
// a chart of device types, export as CSV or JSON (the inventory, or the
// inventory with every asset field), and a copy of the list for a
// spreadsheet; the search reaches every asset field, custom fields included.
'use strict';

const InventoryView = (() => {
  const $ = (id) => document.getElementById(id);
  let table = null;
  let items = [];
  let assets = new Map();  // MAC text -> the stored asset (AssetRecord)
  let shownNet = null;
  let openDevice = () => {};
  const NO_STATUS = '\u0001';  // the status filter's choice for devices without a status

  const short = (ts) => String(ts || '').slice(0, 16);  // without the seconds

  const COLUMNS = [
    {id: 'online', label: 'col.online', text: (e) => I18N.t(e.online ? 'inv.online' : 'inv.offline'),
     sort: (e) => (e.online ? 0 : 1), render: onlineCell, cls: 'state'},
    {id: 'ip', label: 'col.ip', text: (e) => e.ip || e.key, sort: (e) => Dom.ipSortKey(e.ip), sub: (e) => e.mac || '',
     mark: (e) => MacInfo.privateMark(e.mac), cls: 'mono'},
    {id: 'name', label: 'col.name', text: (e) => e.asset_name || e.hostname || '\u2014', sub: (e) => MacInfo.vendorText(e),
     cls: 'clip'},
    {id: 'type', label: 'col.type', text: (e) => I18N.type(e.type), render: typeCell, cls: 'type'},
    {id: 'owner', label: 'col.owner', text: (e) => e.owner || '', cls: 'clip narrow'},
    {id: 'location', label: 'col.location', text: (e) => e.location || '', cls: 'clip'},
    {id: 'status', label: 'col.status', text: (e) => statusText(e.status), cls: 'clip narrow'},
    {id: 'warranty', label: 'col.warranty', text: (e) => e.warranty_until || '', cls: 'clip narrow'},
    {id: 'seen', label: 'col.seen', text: (e) => short(e.last_seen) + '\n' + short(e.first_seen), sort: (e) => e.last_seen || '',
     render: seenCell, cls: 'mono time'},
  ];

  // An asset status in the page's language where it is one of the form's.
  function statusText(status) {
    const key = 'asset.status.' + (status || '');
    const shown = status ? I18N.t(key) : '';
    return shown === key ? status : shown;
  }

  function onlineCell(td, e) {
    td.appendChild(Dom.el('span', {class: 'dot ' + (e.online ? 'on' : 'off'), 'aria-hidden': 'true'}));
    td.appendChild(Dom.el('span', null, I18N.t(e.online ? 'inv.online' : 'inv.offline')));
  }

  function seenCell(td, e) {
    td.appendChild(Dom.el('span', {title: I18N.t('col.last_seen')}, short(e.last_seen)));
    td.appendChild(Dom.el('span', {class: 'sub', title: I18N.t('col.first_seen')}, short(e.first_seen)));
  }

  function typeCell(td, e) {
    td.appendChild(Dom.icon(e.type));
    td.appendChild(Dom.el('span', null, I18N.type(e.type)));
  }

  // The texts of the device's asset that the list's columns do not show:
  // every field and the custom fields' names and values.
  function assetTexts(e) {
    const a = e.mac ? assets.get(e.mac) : null;
    if (!a) return [];
    const texts = ['name', 'department', 'site', 'room', 'rack', 'serial', 'model', 'purchase_date', 'cost', 'notes',
                   'type_override'].map((f) => a[f]);
    if (a.type_override) texts.push(I18N.type(a.type_override));
    try {
      const custom = JSON.parse(a.custom || '{}');
      if (custom && typeof custom === 'object' && !Array.isArray(custom)) {
        for (const [k, v] of Object.entries(custom)) texts.push(k, typeof v === 'string' ? v : JSON.stringify(v));
      }
    } catch (err) { /* a custom text that is no JSON has nothing to find */ }
    return texts;
  }

  function matches(e) {
    const type = $('inv-type').value, status = $('inv-status').value, online = $('inv-online').value;
    if (type && e.type !== type) return false;
    if (status === NO_STATUS ? e.status : status && e.status !== status) return false;
    if (online === 'on' && !e.online) return false;
    if (online === 'off' && e.online) return false;
    const q = $('inv-search').value.trim().toLowerCase();
    if (!q) return true;
    return [e.ip, e.mac, e.hostname, MacInfo.vendorText(e), I18N.type(e.type), e.asset_name, e.owner, e.location, e.status, statusText(e.status), e.warranty_until,
            e.ports_str, e.details, ...assetTexts(e)].some((v) => v && String(v).toLowerCase().includes(q));
  }

  // Keeps a select's choice while its options follow the data.
  function fillSelect(select, values, extra, label) {
    const keep = select.value;
    while (select.options.length > 1) select.remove(1);
    for (const [value, label] of extra || []) select.appendChild(Dom.el('option', {value}, label));
    for (const v of values) select.appendChild(Dom.el('option', {value: v}, label ? label(v) : v));
    select.value = [...select.options].some((o) => o.value === keep) ? keep : '';
  }

  function countBy(list, fn) {
    const m = new Map();
    for (const x of list) m.set(fn(x), (m.get(fn(x)) || 0) + 1);
    return [...m.entries()].sort((a, b) => b[1] - a[1] || String(a[0]).localeCompare(String(b[0])));
  }

  // One bar split by device type (the largest first), with a legend that
  // names each part; a click on a part filters the list by that type.
  const CHART_COLOURS = ['#38bdf8', '#34d399', '#a78bfa', '#fbbf24', '#f472b6', '#fb923c', '#60a5fa', '#4ade80',
                         '#c084fc', '#facc15'];
  function drawChart() {
    const box = $('inv-chart');
    Dom.clear(box);
    let counts = countBy(items, (e) => e.type || 'Unknown');
    if (!counts.length) return;
    if (counts.length > CHART_COLOURS.length) {
      const rest = counts.slice(CHART_COLOURS.length - 1).reduce((n, [, c]) => n + c, 0);
      counts = counts.slice(0, CHART_COLOURS.length - 1).concat([[I18N.t('inv.other'), rest, true]]);
    }
    const width = 1000, total = items.length;
    const bar = Dom.svg('svg', {viewBox: `0 0 ${width} 14`, preserveAspectRatio: 'none', class: 'stack', role: 'img',
                                'aria-label': I18N.t('inv.chart')});
    const legend = Dom.el('ul', {class: 'chart-legend'});
    let x = 0;
    counts.forEach(([type, n, other], i) => {
      const w = (width * n) / total;
      const part = Dom.svg('rect', {x: x.toFixed(2), y: 0, width: Math.max(0, w - 2).toFixed(2), height: 14, rx: 2,
                                    fill: CHART_COLOURS[i]});
      const shown = other ? type : I18N.type(type);
      part.appendChild(Dom.svg('title', {}, `${shown}: ${n}`));
      bar.appendChild(part);
      x += w;
      const swatch = Dom.el('i', {class: 'sw'});
      swatch.style.background = CHART_COLOURS[i];
      const label = Dom.el('button', {type: 'button', class: 'link', disabled: !!other,
                                      on: {click: () => { $('inv-type').value = type; table.setFilter(matches); }}},
                           swatch, Dom.el('span', null, shown), Dom.el('b', null, String(n)));
      legend.appendChild(Dom.el('li', null, label));
    });
    box.append(bar, legend);
  }

  function render() {
    table.update(items);
    const online = items.filter((e) => e.online).length;
    Dom.text($('inv-n-total'), String(items.length));
    Dom.text($('inv-n-online'), String(online));
    Dom.text($('inv-n-offline'), String(items.length - online));
    Dom.text($('inv-n-assets'), String(items.filter((e) => e.has_asset).length));
    fillSelect($('inv-type'), countBy(items, (e) => e.type || '').map(([t]) => t).filter(Boolean).sort(), [], I18N.type);
    const statuses = countBy(items, (e) => e.status || '').map(([s]) => s);
    fillSelect($('inv-status'), statuses.filter(Boolean).sort(),
               statuses.includes('') ? [[NO_STATUS, I18N.t('inv.no_status')]] : [], statusText);
    drawChart();
  }

  async function load(net) {
    const text = net === undefined ? $('inv-net').value : net;
    $('inv-net').value = text;
    Dom.text($('inv-export-result'), '');
    try {
      const list = await corvanaBridge.inventory(text);
      items = Array.isArray(list) ? list : [];
      const all = await corvanaBridge.assets();
      assets = new Map((Array.isArray(all) ? all : []).map((a) => [a.mac, a]));
    } catch (e) {
      items = [];
      Dom.text($('inv-export-result'), I18N.t('common.error', {msg: e.message}));
    }
    if (text !== shownNet) table.clear();
    shownNet = text;
    render();
  }

  // A written export: where it was kept, and in a browser its download.
  function exported(out, res) {
    const downloading = corvanaDownload(res.download);
    Dom.text(out, I18N.t(downloading ? 'inv.downloaded' : 'inv.exported', {path: res.path}));
  }

  async function exportAs(fmt) {
    const out = $('inv-export-result');
    out.className = 'note';
    Dom.text(out, I18N.t('common.loading'));
    try {
      const options = {kind: $('inv-export-kind').value};
      if ($('inv-only-shown').checked) options.only = table.listed(true).map((e) => e.key);
      const res = await corvanaBridge.export($('inv-net').value, fmt, options);
      if (res && res.ok) exported(out, res);
      else if (res && res.error) {
        out.className = 'note error';
        Dom.text(out, SysText.error(res));
      } else Dom.text(out, I18N.t('inv.export_cancelled'));
    } catch (e) {
      out.className = 'note error';
      Dom.text(out, I18N.t('common.error', {msg: e.message}));
    }
  }

  // The list as tab-separated lines with a header line, which a spreadsheet
  // takes as its columns: every row, or the rows the list shows.
  const COPIED = [['col.ip', (e) => e.ip || e.key], ['col.mac', (e) => e.mac], ['col.name', (e) => e.asset_name || e.hostname],
                  ['col.vendor', (e) => MacInfo.vendorText(e)], ['col.type', (e) => I18N.type(e.type)],
                  ['col.owner', (e) => e.owner], ['col.location', (e) => e.location], ['col.status', (e) => statusText(e.status)],
                  ['col.warranty', (e) => e.warranty_until], ['col.last_seen', (e) => e.last_seen],
                  ['col.first_seen', (e) => e.first_seen]];
  async function copyList() {
    const out = $('inv-export-result');
    const rows = table.listed($('inv-only-shown').checked);
    const line = (cells) => cells.map((c) => String(c || '').replace(/[\t\r\n]+/g, ' ')).join('\t');
    const text = [line(COPIED.map(([label]) => I18N.t(label)))].concat(rows.map((e) => line(COPIED.map(([, f]) => f(e)))))
                     .join('\n') + '\n';
    const done = await Dom.copyText(text);
    out.className = done ? 'note' : 'note error';
    Dom.text(out, done ? I18N.t('inv.copied', {n: rows.length}) : I18N.t('inv.copy_failed'));
  }

  function init(initData, open) {
    openDevice = open;
    $('inv-net').value = initData.subnet || '';
    table = new KeyedTable($('inv-table'), {
      columns: COLUMNS, key: (e) => e.key, openColumn: 'ip', emptyNode: $('inv-empty'), noMatchNode: $('inv-nomatch'), countNode: $('inv-shown'),
      onOpen: (e) => openDevice(shownNet, e.key), defaultSort: null,
    });
    table.setFilter(matches);
    $('inv-load').addEventListener('click', () => load());
    $('inv-net').addEventListener('keydown', (ev) => { if (ev.key === 'Enter') load(); });
    for (const id of ['inv-search', 'inv-type', 'inv-status', 'inv-online']) {
      $(id).addEventListener(id === 'inv-search' ? 'input' : 'change', () => table.setFilter(matches));
    }
    $('inv-export-csv').addEventListener('click', () => exportAs('csv'));
    $('inv-export-json').addEventListener('click', () => exportAs('json'));
    $('inv-copy').addEventListener('click', () => copyList());
    document.addEventListener('corvana:lang', () => {
      table.relabel();
      render();
    });
  }

  return Object.freeze({init, load, get net() { return shownNet; }, setNet(net) { $('inv-net').value = net; }});
})();
