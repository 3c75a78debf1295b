// The device view: everything `device` gives for one stored device (ports,
// details, evidence, first and last seen; its sources from the last scan),
// its actions (web page, Wake-on-LAN, the camera vendor's tool) and its asset
// form: the fourteen fields, the type override as a choice of the device
// types, and free extra fields as name and value pairs (saved as "custom").
'use strict';

const DeviceView = (() => {
  const $ = (id) => document.getElementById(id);
  const FIELDS = ['name', 'owner', 'department', 'site', 'room', 'rack', 'serial', 'model', 'warranty_until',
                  'purchase_date', 'cost', 'status', 'type_override', 'notes'];
  const STATUS_SUGGESTIONS = ['active', 'spare', 'repair', 'retired'];
  const HTTP_PORTS = [80, 8080, 8000, 8081, 8888];
  const HTTPS_PORTS = [443, 8443];
  let deviceTypes = [];
  let current = null;  // {net, key, entry}
  let inputs = {};

  function buildForm() {
    const grid = $('asset-fields');
    Dom.clear(grid);
    inputs = {};
    for (const f of FIELDS) {
      const id = 'asset-' + f;
      let control;
      if (f === 'type_override') {
        control = Dom.el('select', {id}, Dom.el('option', {value: ''}, I18N.t('asset.auto')),
                         deviceTypes.map((t) => Dom.el('option', {value: t}, t)));
      } else if (f === 'notes') {
        control = Dom.el('textarea', {id, rows: 3, spellcheck: 'false'});
      } else {
        control = Dom.el('input', {id, type: 'text', autocomplete: 'off', spellcheck: 'false',
                                   list: f === 'status' ? 'asset-status-list' : null});
      }
      inputs[f] = control;
      grid.appendChild(Dom.el('div', {class: 'field' + (f === 'notes' ? ' span2' : '')},
                              Dom.el('label', {for: id, 'data-i18n': 'asset.f.' + f}, I18N.t('asset.f.' + f)), control));
    }
    grid.appendChild(Dom.el('datalist', {id: 'asset-status-list'}, STATUS_SUGGESTIONS.map((s) => Dom.el('option', {value: s}))));
  }

  function customRow(name, value) {
    const row = Dom.el('div', {class: 'custom-row'});
    const n = Dom.el('input', {type: 'text', class: 'custom-name', value: name || '', autocomplete: 'off',
                               'aria-label': I18N.t('asset.custom_name'), placeholder: I18N.t('asset.custom_name')});
    const v = Dom.el('input', {type: 'text', class: 'custom-value', value: value || '', autocomplete: 'off',
                               'aria-label': I18N.t('asset.custom_value'), placeholder: I18N.t('asset.custom_value')});
    const remove = Dom.el('button', {type: 'button', class: 'btn small', on: {click: () => row.remove()}},
                          I18N.t('asset.remove'));
    row.append(n, v, remove);
    return row;
  }

  // The stored "custom" JSON text as pairs; anything but an object gives none.
  function customPairs(text) {
    try {
      const v = typeof text === 'string' ? JSON.parse(text || '{}') : text;
      if (v && typeof v === 'object' && !Array.isArray(v)) {
        return Object.entries(v).map(([k, x]) => [k, typeof x === 'string' ? x : JSON.stringify(x)]);
      }
    } catch (e) { /* shown as no extra fields */ }
    return [];
  }

  function fillAsset(asset) {
    const a = asset || {};
    for (const f of FIELDS) inputs[f].value = a[f] == null ? '' : String(a[f]);
    if (a.type_override && !deviceTypes.includes(a.type_override)) {
      inputs.type_override.appendChild(Dom.el('option', {value: a.type_override}, a.type_override));
      inputs.type_override.value = a.type_override;
    }
    const list = $('asset-custom');
    Dom.clear(list);
    for (const [k, v] of customPairs(a.custom)) list.appendChild(customRow(k, v));
    Dom.text($('asset-result'), a.updated ? I18N.t('asset.updated', {time: a.updated}) : '');
  }

  function collect() {
    const fields = {};
    for (const f of FIELDS) fields[f] = inputs[f].value;
    const custom = {};
    for (const row of $('asset-custom').querySelectorAll('.custom-row')) {
      const name = row.querySelector('.custom-name').value.trim();
      if (name) custom[name] = row.querySelector('.custom-value').value;
    }
    fields.custom = custom;
    return fields;
  }

  async function save(ev) {
    ev.preventDefault();
    if (!current || !current.entry.mac) return;
    const out = $('asset-result');
    out.className = 'note';
    try {
      const res = await corvanaBridge.save_asset(current.entry.mac, collect());
      if (!res || !res.ok) {
        out.className = 'note error';
        Dom.text(out, (res && res.error) || I18N.t('asset.not_saved'));
        return;
      }
      // Read back what was stored; the header follows the saved name and type.
      const stored = await corvanaBridge.get_asset(current.entry.mac);
      const d = await corvanaBridge.device(current.net, current.key);
      if (d && d.key) {
        current.entry = d;
        renderHead(d);
        renderFacts(d);
      }
      fillAsset(stored);
      Dom.text(out, I18N.t('asset.saved', {time: stored.updated || ''}));
    } catch (e) {
      out.className = 'note error';
      Dom.text(out, I18N.t('common.error', {msg: e.message}));
    }
  }

  function fact(dl, label, value, cls) {
    dl.appendChild(Dom.el('dt', null, I18N.t(label)));
    dl.appendChild(Dom.el('dd', {class: cls || null}, value === undefined || value === null || value === '' ? '\u2014' : String(value)));
  }

  function sourcesOf(d) {
    const snap = ScanView.last;
    if (!snap || snap.subnet !== current.net) return null;
    const hit = (snap.devices || []).find((x) => (x.key || (x.mac || x.ip || '').toUpperCase()) === d.key);
    return hit ? hit.sources || [] : null;
  }

  function renderHead(d) {
    const box = $('dev-icon');
    Dom.clear(box);
    box.appendChild(Dom.icon(d.type));
    Dom.text($('dev-name'), d.asset_name || d.hostname || d.ip || d.key);
    Dom.text($('dev-ip'), d.ip || '');
    Dom.text($('dev-mac'), d.mac || '');
    MacInfo.showPrivateMark($('dev-mac-mark'), d.mac);
    const badge = $('dev-online');
    badge.className = 'badge ' + (d.online ? 'on' : 'off');
    Dom.text(badge, I18N.t(d.online ? 'inv.online' : 'inv.offline'));
  }

  function renderFacts(d) {
    const dl = $('dev-facts');
    Dom.clear(dl);
    fact(dl, 'col.type', d.type);
    fact(dl, 'col.confidence', d.confidence);
    fact(dl, 'col.hostname', d.hostname);
    fact(dl, 'col.vendor', MacInfo.vendorText(d));
    fact(dl, 'col.ports', d.ports_str, 'mono');
    fact(dl, 'dev.details', d.details, 'pre');
    const sources = sourcesOf(d);
    fact(dl, 'dev.sources', sources ? sources.join(', ') : I18N.t('dev.sources_unknown'));
    fact(dl, 'col.first_seen', d.first_seen, 'mono');
    fact(dl, 'col.last_seen', d.last_seen, 'mono');
    fact(dl, 'dev.network', current.net, 'mono');
    fact(dl, 'dev.key', d.key, 'mono');
    const ev = $('dev-evidence');
    Dom.clear(ev);
    const lines = Array.isArray(d.evidence) ? d.evidence : [];
    if (!lines.length) ev.appendChild(Dom.el('li', {class: 'muted'}, I18N.t('dev.evidence_none')));
    for (const line of lines) ev.appendChild(Dom.el('li', null, String(SysText.show(line))));
  }

  function result(text, isError) {
    const out = $('dev-action-result');
    out.className = 'note' + (isError ? ' error' : '');
    Dom.text(out, text);
  }

  async function act(call, okText) {
    try {
      const res = await call();
      if (res && res.ok) result(okText(res), false);
      else result(SysText.show(res && res.error) || I18N.t('common.error', {msg: '?'}), true);
    } catch (e) {
      result(I18N.t('common.error', {msg: e.message}), true);
    }
  }

  function renderActions(d) {
    const box = $('dev-actions');
    Dom.clear(box);
    const ports = Dom.portsOf(d.ports_str);
    const web = (scheme, list, dflt, label) => {
      const port = list.find((p) => ports.includes(p));
      if (port === undefined || !d.ip) return;
      const url = `${scheme}://${d.ip}${port === dflt ? '' : ':' + port}/`;
      box.appendChild(Dom.el('button', {type: 'button', class: 'btn', title: url,
                                        on: {click: () => act(() => corvanaBridge.open_url(url), () => I18N.t('dev.opened', {url}))}},
                             I18N.t(label)));
    };
    web('http', HTTP_PORTS, 80, 'dev.open_http');
    web('https', HTTPS_PORTS, 443, 'dev.open_https');
    if (d.mac) {
      box.appendChild(Dom.el('button', {type: 'button', class: 'btn',
                                        on: {click: () => act(() => corvanaBridge.wol(d.mac), () => I18N.t('dev.wol_sent'))}},
                             I18N.t('dev.wol')));
    }
    const camera = /camera|nvr|dvr/i.test(d.type || '') || /hikvision|dahua/i.test(d.vendor || '');
    if (camera) {
      const tools = [];
      if (!/dahua/i.test(d.vendor || '')) tools.push(['sadp', 'Hikvision SADP']);
      if (!/hikvision/i.test(d.vendor || '')) tools.push(['configtool', 'Dahua ConfigTool']);
      for (const [key, name] of tools) {
        box.appendChild(Dom.el('button', {type: 'button', class: 'btn',
                                          on: {click: () => act(() => corvanaBridge.launch_tool(key),
                                                                (r) => I18N.t('dev.tool_started', {path: r.path}))}},
                               I18N.t('dev.tool', {name})));
      }
    }
  }

  function message(text) {
    Dom.text($('dev-message'), text);
    $('dev-message').hidden = !text;
  }

  let asked = {net: null, key: null};
  let presence = null;

  // The device's presence over the network's kept runs, oldest on the left:
  // one square per run, seen, missed (not yet gone) or gone.
  function renderPresence() {
    const box = $('dev-presence');
    Dom.clear(box);
    const runs = presence && Array.isArray(presence.runs) ? presence.runs : [];
    $('dev-presence-card').hidden = runs.length === 0;
    if (!runs.length) return;
    const size = 10, gap = 2, shown = runs.slice(-120);
    const svg = Dom.svg('svg', {viewBox: `0 0 ${shown.length * (size + gap)} ${size}`, class: 'presence',
                                role: 'img', 'aria-label': I18N.t('dev.presence')});
    shown.forEach((r, i) => {
      const state = ['seen', 'missed', 'gone'].includes(r.state) ? r.state : 'gone';
      svg.appendChild(Dom.svg('rect', {x: i * (size + gap), y: 0, width: size, height: size, rx: 2,
                                       class: 'p-' + state, 'data-run': r.id},
                              Dom.svg('title', {}, '#' + r.id + ' ' + String(r.started || '') + ': ' + I18N.t('presence.' + state))));
    });
    box.appendChild(svg);
  }

  async function loadPresence(net, key) {
    presence = null;
    try {
      presence = await corvanaBridge.presence(net, key);
    } catch (e) {
      presence = null;
    }
    renderPresence();
  }

  async function open(net, key) {
    asked = {net: net ?? null, key: key ?? null};
    current = null;
    $('dev-body').hidden = true;
    result('', false);
    if (key === undefined || key === null) {
      message(I18N.t('dev.none'));
      return;
    }
    message(I18N.t('common.loading'));
    let d;
    try {
      d = await corvanaBridge.device(net, key);
    } catch (e) {
      message(I18N.t('common.error', {msg: e.message}));
      return;
    }
    if (!d || !d.key) {
      message(I18N.t('dev.not_found', {key, net}));
      current = {net, key, entry: null};
      return;
    }
    current = {net, key, entry: d};
    message('');
    renderHead(d);
    renderFacts(d);
    renderActions(d);
    buildForm();
    fillAsset(d.asset);
    const noMac = !d.mac;
    $('asset-no-mac').hidden = !noMac;
    for (const c of $('asset-form').querySelectorAll('input, select, textarea, button')) c.disabled = noMac;
    $('dev-body').hidden = false;
    loadPresence(net, key);
    $('dev-name').focus();  // the name heads what was opened; Tab goes on to its actions
  }

  function init(initData) {
    deviceTypes = Array.isArray(initData.device_types) ? initData.device_types : [];
    $('asset-form').addEventListener('submit', save);
    $('asset-add').addEventListener('click', () => {
      const row = customRow('', '');
      $('asset-custom').appendChild(row);
      row.querySelector('input').focus();
    });
    document.addEventListener('corvana:lang', () => {
      if (current && current.entry) {
        const kept = collect();
        renderHead(current.entry);
        renderFacts(current.entry);
        renderActions(current.entry);
        buildForm();
        fillAsset(Object.assign({}, current.entry.asset, kept, {custom: kept.custom}));
        renderPresence();
      } else if (current) {
        message(I18N.t('dev.not_found', {key: current.key, net: current.net}));
      } else {
        message(I18N.t('dev.none'));
      }
    });
    message(I18N.t('dev.none'));
  }

  return Object.freeze({
    init, open, get current() { return current; },
    // The device asked for last (also while it loads): the page's address keeps it.
    get net() { return asked.net; },
    get key() { return asked.key; },
  });
})();
