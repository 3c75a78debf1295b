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
  const DATE_FIELDS = ['warranty_until', 'purchase_date'];
  const CURRENCY = 'corvana.currency';
  const CURRENCIES = ['EUR', 'USD', 'GBP', 'CHF', 'BAM', 'RSD'];

  // A calendar date in the stored form, YYYY-MM-DD.
  function isDate(text) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
    if (!m) return false;
    const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
    return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
  }

  // A cost: a number with at most two decimals, a comma or a point before them.
  function costValue(text) {
    const t = text.replace(/\s/g, '');
    return /^\d+(?:[.,]\d{1,2})?$/.test(t) ? t.replace(',', '.') : null;
  }

  function currency() {
    try {
      const c = window.localStorage.getItem(CURRENCY);
      return CURRENCIES.includes(c) ? c : 'EUR';
    } catch (e) {
      return 'EUR';
    }
  }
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
                         deviceTypes.map((t) => Dom.el('option', {value: t}, I18N.type(t))));
      } else if (f === 'status') {
        control = Dom.el('select', {id}, Dom.el('option', {value: ''}, '\u2014'),
                         STATUS_SUGGESTIONS.map((s) => Dom.el('option', {value: s}, I18N.t('asset.status.' + s))));
      } else if (DATE_FIELDS.includes(f)) {
        control = Dom.el('input', {id, type: 'date', autocomplete: 'off'});
      } else if (f === 'cost') {
        control = Dom.el('input', {id, type: 'text', inputmode: 'decimal', autocomplete: 'off', spellcheck: 'false',
                                   placeholder: '0,00'});
      } else if (f === 'notes') {
        control = Dom.el('textarea', {id, rows: 3, spellcheck: 'false'});
      } else {
        control = Dom.el('input', {id, type: 'text', autocomplete: 'off', spellcheck: 'false'});
      }
      inputs[f] = control;
      const field = Dom.el('div', {class: 'field' + (f === 'notes' ? ' span2' : '')},
                           Dom.el('label', {for: id, 'data-i18n': 'asset.f.' + f}, I18N.t('asset.f.' + f)), control);
      if (f === 'cost') {
        const unit = Dom.el('select', {id: 'asset-currency', 'aria-label': I18N.t('asset.currency')},
                            CURRENCIES.map((c) => Dom.el('option', {value: c}, c)));
        unit.value = currency();
        unit.addEventListener('change', () => {
          try {
            window.localStorage.setItem(CURRENCY, unit.value);
          } catch (e) { /* kept for this page only */ }
        });
        field.appendChild(unit);
      }
      grid.appendChild(field);
    }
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
    for (const f of DATE_FIELDS) {
      // A stored text that is no date stays visible (as text) until it is mended.
      const v = a[f] == null ? '' : String(a[f]);
      inputs[f].type = v && !isDate(v) ? 'text' : 'date';
    }
    for (const f of FIELDS) inputs[f].value = a[f] == null ? '' : String(a[f]);
    for (const f of ['type_override', 'status']) {
      if (a[f] && inputs[f].value !== String(a[f])) {
        inputs[f].appendChild(Dom.el('option', {value: a[f]}, String(a[f])));
        inputs[f].value = a[f];
      }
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

  // What is wrong with the form, naming the field and the value; null when
  // it may be saved. The fields are left as they are either way.
  function refusal(fields) {
    for (const f of DATE_FIELDS) {
      const v = fields[f].trim();
      if (v && !isDate(v)) return [f, I18N.t('asset.bad_date', {field: I18N.t('asset.f.' + f), value: v})];
    }
    const cost = fields.cost.trim();
    if (cost && costValue(cost) === null) return ['cost', I18N.t('asset.bad_cost', {value: cost})];
    return null;
  }

  async function save(ev) {
    ev.preventDefault();
    if (!current || !current.entry.mac) return;
    const out = $('asset-result');
    out.className = 'note';
    const fields = collect();
    for (const f of FIELDS) inputs[f].removeAttribute('aria-invalid');
    const wrong = refusal(fields);
    if (wrong) {
      out.className = 'note error';
      Dom.text(out, wrong[1]);
      inputs[wrong[0]].setAttribute('aria-invalid', 'true');
      inputs[wrong[0]].focus();
      return;
    }
    if (fields.cost.trim()) fields.cost = costValue(fields.cost.trim());
    try {
      const res = await corvanaBridge.save_asset(current.entry.mac, fields);
      if (!res || !res.ok) {
        out.className = 'note error';
        Dom.text(out, SysText.error(res) || I18N.t('asset.not_saved'));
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
    if (!snap || (snap.network || snap.subnet) !== current.net) return null;
    const hit = (snap.devices || []).find((x) => (x.key || (x.mac || x.ip || '').toUpperCase()) === d.key);
    return hit ? hit.sources || [] : null;
  }

  function renderHead(d) {
    const box = $('dev-icon');
    Dom.clear(box);
    box.appendChild(Dom.icon(d.type));
    Dom.text($('dev-name'), d.asset_name || d.hostname || d.ip || d.key);
    Dom.text($('dev-ip'), d.ip || '');
    $('dev-copy-ip').hidden = !d.ip;
    $('dev-copy-mac').hidden = !d.mac;
    Dom.text($('dev-mac'), d.mac || '');
    MacInfo.showPrivateMark($('dev-mac-mark'), d.mac);
    const badge = $('dev-online');
    badge.className = 'badge ' + (d.online ? 'on' : 'off');
    Dom.text(badge, I18N.t(d.online ? 'inv.online' : 'inv.offline'));
  }

  function renderFacts(d) {
    const dl = $('dev-facts');
    Dom.clear(dl);
    fact(dl, 'col.type', I18N.type(d.type));
    fact(dl, 'col.confidence', d.confidence);
    fact(dl, 'col.hostname', d.hostname);
    fact(dl, 'col.vendor', MacInfo.vendorText(d));
    fact(dl, 'col.ports', d.ports_str, 'mono');
    fact(dl, 'dev.details', SysText.details(d), 'pre');
    const sources = sourcesOf(d);
    fact(dl, 'dev.sources', sources ? sources.join(', ') : I18N.t('dev.sources_unknown'));
    fact(dl, 'col.first_seen', d.first_seen, 'mono');
    fact(dl, 'col.last_seen', d.last_seen, 'mono');
    fact(dl, 'dev.network', current.net, 'mono');
    fact(dl, 'dev.key', d.key, 'mono');
    const ev = $('dev-evidence');
    Dom.clear(ev);
    const lines = SysText.evidence(d);
    if (!lines.length) ev.appendChild(Dom.el('li', {class: 'muted'}, I18N.t('dev.evidence_none')));
    for (const line of lines) ev.appendChild(Dom.el('li', null, String(line)));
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
      else result(SysText.error(res) || I18N.t('common.error', {msg: '?'}), true);
    } catch (e) {
      result(I18N.t('common.error', {msg: e.message}), true);
    }
  }

  function renderActions(d) {
    const box = $('dev-actions');
    Dom.clear(box);
    const ports = Dom.portsOf(d.ports_str);
    // The services the device offers, as links built from its address and
    // open ports. Served to a browser they are real links (the browser opens,
    // copies or middle-clicks them); in the window they go to the bridge,
    // which decides which schemes may leave the program.
    const service = (scheme, list, dflt, label, path = '/') => {
      const port = list.find((p) => ports.includes(p));
      if (port === undefined || Dom.ipToInt(d.ip) === null) return;
      const url = `${scheme}://${d.ip}${port === dflt ? '' : ':' + port}${path}`;
      if (!window.corvana) {
        box.appendChild(Dom.el('a', {class: 'btn service', href: url, target: '_blank', rel: 'noopener noreferrer', title: url},
                               I18N.t(label)));
        return;
      }
      box.appendChild(Dom.el('button', {type: 'button', class: 'btn service', title: url,
                                        on: {click: () => act(() => corvanaBridge.open_url(url), () => I18N.t('dev.opened', {url}))}},
                             I18N.t(label)));
    };
    service('http', HTTP_PORTS, 80, 'dev.open_http');
    service('https', HTTPS_PORTS, 443, 'dev.open_https');
    service('rtsp', [554], 554, 'dev.open_rtsp');
    service('ssh', [22], 22, 'dev.open_ssh', '');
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

  // The presence of a device, or null when the history cannot tell.
  async function fetchPresence(net, key) {
    try {
      return await corvanaBridge.presence(net, key);
    } catch (e) {
      return null;
    }
  }

  // Puts the text on the clipboard; says so (or why not) beside the actions.
  async function copyText(text) {
    if (await Dom.copyText(text)) result(I18N.t('dev.copied', {text}), false);
    else result(I18N.t('dev.copy_failed', {text}), true);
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
    // The device and its presence are asked together and shown together, so
    // the page never changes under the reader once it is shown, and an answer
    // for a device asked before this one is dropped.
    const wanted = asked;
    let d, p;
    try {
      [d, p] = await Promise.all([corvanaBridge.device(net, key), fetchPresence(net, key)]);
    } catch (e) {
      if (asked !== wanted) return;
      message(I18N.t('common.error', {msg: e.message}));
      return;
    }
    if (asked !== wanted) return;
    if (!d || !d.key) {
      message(I18N.t('dev.not_found', {key, net}));
      current = {net, key, entry: null};
      return;
    }
    current = {net, key, entry: d};
    presence = p;
    message('');
    renderHead(d);
    renderFacts(d);
    renderActions(d);
    buildForm();
    fillAsset(d.asset);
    const noMac = !d.mac;
    $('asset-no-mac').hidden = !noMac;
    for (const c of $('asset-form').querySelectorAll('input, select, textarea, button')) c.disabled = noMac;
    renderPresence();
    $('dev-body').hidden = false;
    $('dev-name').focus();  // the name heads what was opened; Tab goes on to its actions
  }

  function init(initData) {
    deviceTypes = Array.isArray(initData.device_types) ? initData.device_types : [];
    $('asset-form').addEventListener('submit', save);
    $('dev-copy-ip').addEventListener('click', () => current && current.entry && copyText(current.entry.ip));
    $('dev-copy-mac').addEventListener('click', () => current && current.entry && copyText(current.entry.mac));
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
