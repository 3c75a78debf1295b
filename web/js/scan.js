// The scan view: the range and options, start and stop, the engine's refusal
// beside the field, and while a scan runs a steady poll of `progress` that
// moves the bar, fills the address map and grows the device list.
'use strict';

const ScanView = (() => {
  const POLL_MS = 500;
  const $ = (id) => document.getElementById(id);
  let table = null;
  let map = null;
  let polling = false;
  let stopping = false;
  let last = null;          // the newest snapshot
  let shownSubnet = null;   // the scan the list shows
  let shownNetwork = null;  // the network whose inventory it is stored in
  let onFinished = () => {};
  let typeFilterValues = new Set();

  const COLUMNS = [
    {id: 'ip', label: 'col.ip', text: (d) => d.ip, sort: (d) => Dom.ipSortKey(d.ip), mark: Commission.mark, cls: 'mono'},
    {id: 'mac', label: 'col.mac', text: (d) => d.mac || '', sort: (d) => Dom.macSortKey(d.mac), mark: (d) => MacInfo.privateMark(d.mac),
     cls: 'mono'},
    {id: 'vendor', label: 'col.vendor', text: (d) => MacInfo.vendorText(d), render: vendorCell, cls: 'clip vendor'},
    {id: 'hostname', label: 'col.hostname', text: hostCellText, sort: hostText, render: hostCell, cls: 'clip host'},
    {id: 'type', label: 'col.type', text: (d) => I18N.type(d.type), render: typeCell, cls: 'type'},
    {id: 'confidence', label: 'col.confidence', text: (d) => String(d.confidence ?? ''), sort: (d) => d.confidence || 0,
     render: confidenceCell, cls: 'num'},
    {id: 'rtt', label: 'col.rtt', text: rttText, sort: (d) => (typeof d.rtt_ms === 'number' ? d.rtt_ms : Infinity), cls: 'num'},
    {id: 'ports', label: 'col.ports', text: (d) => d.ports_str || '', cls: 'clip wide'},
    {id: 'sources', label: 'col.sources', text: (d) => (d.sources || []).join(', '), cls: 'clip'},
  ];

  // This computer's own addresses (get_init): the scanning computer is marked
  // as such in the list.
  let ownAddresses = new Set();
  const isThisComputer = (d) => ownAddresses.has(d.ip);

  function hostText(d) {
    return (isThisComputer(d) ? I18N.t('list.this_computer') + ' \u00b7 ' : '') +
           (d.asset_name ? d.asset_name + ' \u00b7 ' : '') + (d.hostname || '');
  }

  // The cell's whole text (the name, the details and the notes): the cell is
  // built again whenever it changes.
  function hostCellText(d) {
    return [hostText(d), SysText.details(d), ...Commission.notes(d).map((n) => n.level + ':' + n.text)].join('\u0000');
  }

  function hostCell(td, d) {
    const main = Dom.el('span');
    if (isThisComputer(d)) main.appendChild(Dom.el('span', {class: 'badge self'}, I18N.t('list.this_computer')));
    main.appendChild(document.createTextNode((d.asset_name ? d.asset_name + ' \u00b7 ' : '') + (d.hostname || '')));
    // The name and its details share the first line; notes follow below.
    td.append(Dom.el('div', {class: 'line'}, main, Dom.el('span', {class: 'sub'}, SysText.details(d))));
    for (const n of Commission.notes(d)) td.appendChild(Dom.el('span', {class: 'sub cm ' + n.level}, n.text));
  }

  // The registry's name gives way to its "[IEEE]" mark, which is never cut.
  function vendorCell(td, d) {
    if (d.vendor || !d.vendor_registry) {
      td.textContent = MacInfo.vendorText(d);
      return;
    }
    td.append(Dom.el('span', {class: 'vname'}, d.vendor_registry), Dom.el('span', {class: 'ieee'}, ' [IEEE]'));
  }

  function typeCell(td, d) {
    td.appendChild(Dom.icon(d.type));
    td.appendChild(Dom.el('span', null, I18N.type(d.type)));
    if (d.not_rechecked) td.appendChild(Dom.el('span', {class: 'mark', title: I18N.t('list.not_rechecked_hint')}, I18N.t('list.not_rechecked')));
  }

  // The echo's round-trip time with one decimal; '' for a host found without an echo.
  function rttText(d) {
    return typeof d.rtt_ms === 'number' ? d.rtt_ms.toFixed(1) : '';
  }

  function confidenceCell(td, d) {
    const c = Number(d.confidence) || 0;
    td.appendChild(Dom.el('span', {class: 'conf ' + (c >= 60 ? 'hi' : c >= 30 ? 'mid' : 'lo')}, String(c)));
  }

  function deviceKey(d) {
    return d.key || (d.mac || d.ip || '').toUpperCase();
  }

  function matches(d) {
    const type = $('scan-type-filter').value;
    if (type && d.type !== type) return false;
    const q = $('scan-filter').value.trim().toLowerCase();
    if (!q) return true;
    return [d.ip, d.mac, hostText(d), MacInfo.vendorText(d), I18N.type(d.type), d.ports_str, d.details, d.asset_name, (d.sources || []).join(' ')]
        .some((v) => v && String(v).toLowerCase().includes(q));
  }

  function options() {
    const opts = {
      ports: $('opt-ports').checked, cameras: $('opt-cameras').checked,
      mikrotik: $('opt-mikrotik').checked, snmp: $('opt-snmp').checked,
    };
    const community = $('opt-community').value;
    if (community) opts.snmp_community = community;
    return opts;
  }

  // The error beside the range field; `text` as it came (a text of the
  // program's is shown in the page's language, again after a change of it).
  let errorText = '';
  let errorCode = null;
  function showError(text, code) {
    errorText = text || '';
    errorCode = code || null;
    Dom.text($('scan-error'), SysText.show(errorText, errorCode));
    markInvalid();
  }

  // What is wrong with the range as it is typed, beside the field; nothing
  // for a range that reads (or an empty field, which is still being typed).
  let rangeProblem = null;
  function checkRange() {
    const typed = $('scan-range').value;
    const r = typed.trim() ? Dom.parseRange(typed) : {};
    rangeProblem = r.error ? r : null;
    let text = '';
    if (rangeProblem) text = I18N.t('scan.range_' + rangeProblem.error, {part: rangeProblem.part});
    Dom.text($('scan-check'), text);
    markInvalid();
  }

  function markInvalid() {
    $('scan-range').setAttribute('aria-invalid', errorText || rangeProblem ? 'true' : 'false');
  }

  // The note after a scan whose range lies inside a known network.
  function noteNetwork(snap) {
    if (snap && snap.network && !snap.running) Dom.text($('scan-note'), I18N.t('scan.into_network', {net: snap.network}));
  }

  // A range typed with host bits ("10.77.0.1/24") is the network it names
  // ("10.77.0.0/24"): one network, one inventory. Gives the text to scan and
  // says so beside the field when it differs from what was typed.
  function networkForm() {
    const typed = $('scan-range').value.trim();
    const net = Dom.networkText(typed);
    if (!net || net === typed || !typed.includes('/')) {
      Dom.text($('scan-note'), '');
      return $('scan-range').value;
    }
    $('scan-range').value = net;
    Dom.text($('scan-note'), I18N.t('scan.network_form', {net, typed}));
    return net;
  }

  async function start() {
    showError('');
    const range = networkForm();
    let res;
    try {
      res = await corvanaBridge.start_scan(range, options());
    } catch (e) {
      showError(I18N.t('common.error', {msg: e.message}));
      return;
    }
    if (!res || !res.ok) {
      if (res && res.error) showError(res.error, res.error_code);
      else showError(I18N.t('common.error', {msg: '?'}));
      // A scan that already runs (started elsewhere) is followed all the same.
      const p = await corvanaBridge.progress().catch(() => null);
      if (p && p.running) begin(p);
      return;
    }
    stopping = false;
    table.clear();
    shownSubnet = null;
    begin(null);
    $('scan-stop').focus();  // the one action left while the scan runs
  }

  async function stop() {
    stopping = true;
    renderState();
    try {
      await corvanaBridge.stop_scan();
    } catch (e) {
      showError(I18N.t('common.error', {msg: e.message}));
    }
  }

  function begin(snapshot) {
    if (snapshot) apply(snapshot);
    if (polling) return;
    polling = true;
    renderState();
    poll();
  }

  async function poll() {
    let snap = null;
    try {
      snap = await corvanaBridge.progress();
    } catch (e) {
      showError(I18N.t('common.error', {msg: e.message}));
    }
    if (snap) apply(snap);
    if (snap && !snap.running) {
      polling = false;
      stopping = false;
      renderState();
      noteNetwork(snap);
      onFinished(snap);
      return;
    }
    setTimeout(poll, POLL_MS);
  }

  // Brings the view up to the snapshot; gives nothing. Cheap when little changed.
  function apply(snap) {
    const devices = Array.isArray(snap.devices) ? snap.devices : [];
    if (snap.subnet !== shownSubnet || devices.length < table.rows.size) {
      table.clear();
      shownSubnet = snap.subnet;
      shownNetwork = snap.network || snap.subnet;
      map.setRange(Dom.rangeOf(snap.subnet));
      Dom.text($('scan-subnet'), snap.subnet || '');
    }
    last = snap;
    const total = Number(snap.total) || 0, scanned = Number(snap.scanned) || 0;
    const pct = total ? Math.min(100, Math.round((scanned / total) * 1000) / 10) : 0;
    $('scan-bar-fill').style.width = pct + '%';
    $('scan-bar').setAttribute('aria-valuenow', String(pct));
    Dom.text($('scan-checked'), I18N.t('scan.checked', {scanned, total}));
    Dom.text($('scan-found'), I18N.t('scan.found', {found: Number(snap.found) || 0}));
    const why = snap.running ? '' : Commission.nothingFound(snap);
    Dom.text($('scan-why'), why);
    $('scan-why').hidden = !why;
    map.update(scanned, devices);
    table.update(devices);
    // Columns give way by what they hold: with no name or details in the
    // list, the vendor takes the name column's room.
    $('scan-table').classList.toggle('names-empty', !devices.some((d) => hostText(d) || SysText.details(d)));
    refreshTypeFilter(devices);
    renderState();
  }

  function refreshTypeFilter(devices) {
    const select = $('scan-type-filter');
    for (const d of devices) {
      if (!d.type || typeFilterValues.has(d.type)) continue;
      typeFilterValues.add(d.type);
      select.appendChild(Dom.el('option', {value: d.type}, I18N.type(d.type)));
    }
  }

  // The type filter's choices in the page's language.
  function relabelTypeFilter() {
    for (const o of $('scan-type-filter').options) if (o.value) o.textContent = I18N.type(o.value);
  }

  // The state line: what the running scan does now (its phase after the
  // sweep), and whether a scan that ended checked every address or was stopped.
  function stateText() {
    const running = polling || (last && last.running);
    if (running) {
      if (stopping) return I18N.t('scan.state.stopping');
      const phase = last && last.running ? last.phase : '';
      if (phase === 'discovery' || phase === 'merge' || phase === 'save') return I18N.t('scan.state.' + phase);
      return I18N.t('scan.state.running');
    }
    if (!last || !last.subnet) return I18N.t('scan.state.idle');
    const total = Number(last.total) || 0, scanned = Number(last.scanned) || 0;
    if (scanned < total || last.stopped) return I18N.t('scan.state.stopped', {scanned, total});
    return I18N.t('scan.state.done');
  }

  function renderState() {
    const running = polling || (last && last.running);
    Dom.text($('scan-state'), stateText());
    $('scan-start').disabled = !!running;
    $('scan-stop').disabled = !running || stopping;
    document.getElementById('view-scan').dataset.running = running ? 'yes' : 'no';
  }

  async function init(initData, finished, openDevice) {
    onFinished = finished;
    ownAddresses = new Set(Array.isArray(initData.own_addresses) ? initData.own_addresses : []);
    $('scan-range').value = initData.subnet || '';
    map = new AddressMap($('scan-map'), [0, 1, 2, 3].map((i) => $('map-n' + i)));
    table = new KeyedTable($('scan-table'), {
      columns: COLUMNS, key: (d) => d.ip, openColumn: 'ip', emptyNode: $('scan-empty'), noMatchNode: $('scan-nomatch'),
      countNode: $('scan-shown'), defaultSort: {id: 'ip', dir: 1},
      onOpen: (d) => openDevice(shownNetwork, deviceKey(d)),
    });
    $('scan-start').addEventListener('click', start);
    $('scan-stop').addEventListener('click', stop);
    $('scan-range').addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter' && !$('scan-start').disabled) start();
    });
    $('scan-range').addEventListener('input', () => { showError(''); Dom.text($('scan-note'), ''); checkRange(); });
    $('scan-filter').addEventListener('input', () => table.setFilter(matches));
    $('scan-type-filter').addEventListener('change', () => table.setFilter(matches));
    document.addEventListener('corvana:lang', () => {
      Dom.text($('scan-error'), SysText.show(errorText, errorCode));
      checkRange();
      relabelTypeFilter();
      table.relabel();
      if (last) apply(last);
      else renderState();
    });
    table.setFilter(matches);
    renderState();
    // A scan that runs already (the page was reloaded) is followed on.
    try {
      const p = await corvanaBridge.progress();
      if (p.running) begin(p);
      else if (p.subnet) {
        apply(p);
        noteNetwork(p);
      }
    } catch (e) {
      showError(I18N.t('common.error', {msg: e.message}));
    }
  }

  return Object.freeze({
    init, apply, options,
    get last() { return last; },
    get table() { return table; },
  });
})();
