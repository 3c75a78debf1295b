// The pages' start: labels in the chosen language, the views, and switching
// between them (the address's #fragment names the view, so the browser's back
// button works).
'use strict';

const App = (() => {
  const VIEWS = ['scan', 'inventory', 'device', 'events', 'changes', 'tools', 'about'];
  const LAST_NET = 'corvana.lastNet';
  let currentView = null;
  const loaded = {inventory: null, events: null, tools: false};

  function remember(net) {
    try {
      window.localStorage.setItem(LAST_NET, net);
    } catch (e) { /* kept for this page only */ }
  }

  function recalled() {
    try {
      return window.localStorage.getItem(LAST_NET);
    } catch (e) {
      return null;
    }
  }

  // The address's fragment: the view, then the range in the field and the
  // device that is open, e.g. #device?range=10.77.0.0%2F24&net=10.77.0.0%2F24&key=AA:BB...
  // so that a reload comes back to the same place.
  function fragment() {
    const [view, query] = location.hash.slice(1).split('?');
    return {view, params: new URLSearchParams(query || '')};
  }

  function writeFragment() {
    const params = new URLSearchParams();
    const range = document.getElementById('scan-range').value;
    if (range) params.set('range', range);
    if (currentView === 'device' && DeviceView.key !== null) {
      params.set('net', DeviceView.net || '');
      params.set('key', DeviceView.key);
    }
    const query = params.toString();
    const hash = '#' + currentView + (query ? '?' + query : '');
    if (location.hash !== hash) history.replaceState(null, '', hash);
  }

  function show(view) {
    if (!VIEWS.includes(view)) view = 'scan';
    currentView = view;
    for (const v of VIEWS) document.getElementById('view-' + v).hidden = v !== view;
    for (const b of document.querySelectorAll('#nav button')) {
      if (b.dataset.view === view) b.setAttribute('aria-current', 'page');
      else b.removeAttribute('aria-current');
    }
    writeFragment();
    if (view === 'inventory') InventoryView.load();
    if (view === 'events') EventsView.load();
    if (view === 'changes') ChangesView.load();
    if (view === 'tools' && !loaded.tools) {
      loaded.tools = true;
      ToolsView.load();
    }
    document.body.dataset.view = view;
  }

  function openDevice(net, key) {
    const opened = DeviceView.open(net, key);
    show('device');
    return opened;
  }

  function scanFinished(snap) {
    if (!snap.subnet) return;
    remember(snap.subnet);
    InventoryView.setNet(snap.subnet);
    EventsView.setNet(snap.subnet);
    ChangesView.setNet(snap.subnet);
    if (currentView === 'inventory') InventoryView.load();
    if (currentView === 'events') EventsView.load();
    if (currentView === 'changes') ChangesView.load();
  }

  async function start() {
    const lang = document.getElementById('lang');
    lang.value = I18N.lang;
    lang.addEventListener('change', () => I18N.set(lang.value));
    I18N.apply();
    for (const b of document.querySelectorAll('#nav button')) b.addEventListener('click', () => show(b.dataset.view));
    document.getElementById('nav').addEventListener('keydown', (ev) => {
      // Arrow keys move between the tabs.
      if (ev.key !== 'ArrowRight' && ev.key !== 'ArrowLeft') return;
      const buttons = [...document.querySelectorAll('#nav button')];
      const i = buttons.indexOf(document.activeElement);
      if (i < 0) return;
      const next = buttons[(i + (ev.key === 'ArrowRight' ? 1 : buttons.length - 1)) % buttons.length];
      next.focus();
      show(next.dataset.view);
    });
    window.addEventListener('hashchange', () => show(fragment().view));
    document.getElementById('scan-range').addEventListener('input', () => writeFragment());
    let init;
    try {
      init = await corvanaBridge.get_init();
    } catch (e) {
      const fatal = document.getElementById('fatal');
      fatal.hidden = false;
      fatal.textContent = I18N.t('common.error', {msg: e.message});
      document.body.dataset.ready = 'error';
      return;
    }
    Dom.text(document.getElementById('app-name'), init.app || 'Corvana');
    Dom.text(document.getElementById('app-version'), init.version || '');
    const net = recalled() || init.subnet || '';
    InventoryView.init(Object.assign({}, init, {subnet: net}), openDevice);
    EventsView.init(Object.assign({}, init, {subnet: net}));
    ChangesView.init(Object.assign({}, init, {subnet: net}), openDevice);
    DeviceView.init(init);
    ToolsView.init(init);
    AboutView.init(init);
    await ScanView.init(init, scanFinished, openDevice);
    const snap = ScanView.last;
    if (snap && snap.subnet && !snap.running) scanFinished(snap);
    const {view, params} = fragment();
    if (params.get('range')) document.getElementById('scan-range').value = params.get('range');
    if (view === 'device' && params.has('key')) await openDevice(params.get('net') || '', params.get('key'));
    else show(view || 'scan');
    document.body.dataset.ready = 'yes';
  }

  start();
  return Object.freeze({show, openDevice, get view() { return currentView; }});
})();
