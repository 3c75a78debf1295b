// The events view: the newest 200 events of one network or of all networks,
// with severity, time, address, MAC and message, and beside them the newest
// 200 alerts (severity "ALERT", type ALERT_KIND); filtered by type.
'use strict';

const EventsView = (() => {
  const $ = (id) => document.getElementById(id);
  let table = null;
  let events = [];
  const known = new Set();

  const typeLabel = (type) => {
    const key = 'evtype.' + type;
    const label = I18N.t(key);
    return label === key ? String(type || '') : label;
  };

  const COLUMNS = [
    {id: 'severity', label: 'col.severity', text: (e) => String(e.severity || ''), render: severityCell, cls: 'state'},
    {id: 'time', label: 'col.time', text: (e) => String(e.ts || ''), sort: (e) => Number(e.id) || 0, cls: 'mono time'},
    {id: 'type', label: 'col.event', text: (e) => typeLabel(e.type), cls: 'clip'},
    {id: 'net', label: 'col.net', text: (e) => String(e.net || ''), cls: 'col-net mono'},
    {id: 'ip', label: 'col.ip', text: (e) => String(e.ip || ''), sort: (e) => Dom.ipSortKey(e.ip), cls: 'mono'},
    {id: 'mac', label: 'col.mac', text: (e) => String(e.mac || ''), sort: (e) => Dom.macSortKey(e.mac), cls: 'mono'},
    {id: 'message', label: 'col.message', text: (e) => String(SysText.eventMessage(e) || ''), cls: 'clip wide'},
  ];

  function severityCell(td, e) {
    const s = String(e.severity || '');
    td.appendChild(Dom.el('span', {class: 'sev sev-' + s.toLowerCase().replace(/[^a-z]/g, '')}, s));
  }

  function matches(e) {
    const type = $('ev-type').value;
    return !type || e.type === type;
  }

  function refreshTypes() {
    const select = $('ev-type');
    for (const t of ['DEVICE_NEW', 'IP_CHANGED', 'DEVICE_OFFLINE', 'IP_CONFLICT', ...events.map((e) => e.type)]) {
      if (!t || known.has(t)) continue;
      known.add(t);
      select.appendChild(Dom.el('option', {value: t, 'data-type': t}, typeLabel(t)));
    }
    for (const o of select.options) if (o.dataset.type) Dom.text(o, typeLabel(o.dataset.type));
  }

  async function load() {
    const all = $('ev-all').checked;
    $('ev-net').disabled = all;
    try {
      const net = all ? '' : $('ev-net').value;
      const [list, alerts] = await Promise.all([corvanaBridge.events(net), corvanaBridge.alerts(net)]);
      const evs = Array.isArray(list) ? list : [];
      // Alerts have ids of their own: keyed apart from the events.
      const als = (Array.isArray(alerts) ? alerts : []).map((a) => ({
        id: 'a' + a.id, net: a.net, ts: a.ts, type: 'ALERT_' + String(a.kind || '').toUpperCase(),
        severity: 'ALERT', ip: a.ip, mac: a.mac, message: a.message, message_code: a.message_code}));
      // Both lists come newest first: merged by time, each keeping its own order.
      events = [];
      let i = 0, j = 0;
      while (i < evs.length || j < als.length) {
        const takeAlert = j < als.length && (i >= evs.length || String(als[j].ts || '') > String(evs[i].ts || ''));
        events.push(takeAlert ? als[j++] : evs[i++]);
      }
    } catch (e) {
      events = [];
      Dom.text($('ev-shown'), I18N.t('common.error', {msg: e.message}));
    }
    document.getElementById('view-events').classList.toggle('all-nets', all);
    refreshTypes();
    table.update(events);
    if (events.length) Dom.text($('ev-shown'), I18N.t('ev.count', {n: events.length}) + ' \u00b7 ' + I18N.t('list.shown', {shown: table.shown, total: events.length}));
  }

  function init(initData) {
    $('ev-net').value = initData.subnet || '';
    table = new KeyedTable($('ev-table'), {columns: COLUMNS, key: (e) => e.id, emptyNode: $('ev-empty'), noMatchNode: $('ev-nomatch')});
    table.setFilter(matches);
    refreshTypes();
    $('ev-load').addEventListener('click', load);
    $('ev-all').addEventListener('change', load);
    $('ev-net').addEventListener('keydown', (ev) => { if (ev.key === 'Enter') load(); });
    $('ev-type').addEventListener('change', () => {
      table.setFilter(matches);
      if (events.length) Dom.text($('ev-shown'), I18N.t('ev.count', {n: events.length}) + ' \u00b7 ' + I18N.t('list.shown', {shown: table.shown, total: events.length}));
    });
    document.addEventListener('corvana:lang', () => {
      refreshTypes();
      table.relabel();
      if (events.length) Dom.text($('ev-shown'), I18N.t('ev.count', {n: events.length}) + ' \u00b7 ' + I18N.t('list.shown', {shown: table.shown, total: events.length}));
    });
  }

  return Object.freeze({init, load, setNet(net) { $('ev-net').value = net; }});
})();
