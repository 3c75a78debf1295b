// The pages' start: labels in the chosen language, the views, and switching
// between them (the address's #fragment names the view, so the browser's back
// button works).
'use strict';

const App = (() => {
  const VIEWS = ['scan', 'inventory', 'device', 'events', 'changes', 'sites', 'tools', 'about'];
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

  // The fragment of the place the page shows now.
  function hashNow() {
    const params = new URLSearchParams();
    const range = document.getElementById('scan-range').value;
    if (range) params.set('range', range);
    if (currentView === 'device' && DeviceView.key !== null) {
      params.set('net', DeviceView.net || '');
      params.set('key', DeviceView.key);
    }
    const query = params.toString();
    return '#' + currentView + (query ? '?' + query : '');
  }

  // Keeps the address in step with the page: a new place (another view,
  // another device) is a new history entry, so Back and Forward go through
  // the views and devices; anything else (the range typed) amends the entry.
  let entries = 0;  // entries this page added on top of the one it was opened with
  function writeFragment(push) {
    const hash = hashNow();
    if (location.hash === hash) return;
    if (push) {
      history.pushState({corvana: ++entries}, '', hash);
    } else {
      history.replaceState(history.state, '', hash);
    }
  }

  // Where each list was scrolled to when the page left it.
  const scrolled = {};
  let fromView = 'scan';  // the list the open device was opened from

  function show(view, push = true) {
    if (!VIEWS.includes(view)) view = 'scan';
    const previous = currentView;
    if (previous && previous !== view) scrolled[previous] = window.scrollY;
    if (view === 'device' && previous && previous !== 'device') fromView = previous;
    currentView = view;
    for (const v of VIEWS) document.getElementById('view-' + v).hidden = v !== view;
    for (const b of document.querySelectorAll('#nav button')) {
      if (b.dataset.view === view) b.setAttribute('aria-current', 'page');
      else b.removeAttribute('aria-current');
    }
    writeFragment(push && previous !== null);
    if (previous !== view) window.scrollTo(0, scrolled[view] || 0);
    if (view === 'inventory') InventoryView.load();
    if (view === 'events') EventsView.load();
    if (view === 'changes') ChangesView.load();
    if (view === 'sites') SitesView.load();
    if (view === 'tools' && !loaded.tools) {
      loaded.tools = true;
      ToolsView.load();
    }
    document.body.dataset.view = view;
  }

  function openDevice(net, key, push = true) {
    const opened = DeviceView.open(net, key);
    show('device', push);
    if (currentView === 'device') writeFragment(push);
    return opened;
  }

  // Back from the device to the list it was opened from, as it was left
  // (its filter and scroll): the browser's Back where this page made the
  // entry, else the list itself.
  function backToList() {
    if (history.state && history.state.corvana) history.back();
    else show(fromView);
  }

  // The place a fragment names (typed into the address bar, or reached with
  // Back and Forward), shown without a new history entry.
  async function follow() {
    const {view, params} = fragment();
    if (params.has('range') && params.get('range') !== document.getElementById('scan-range').value)
      document.getElementById('scan-range').value = params.get('range');
    if (view === 'device' && params.has('key')) {
      if (DeviceView.key !== params.get('key') || DeviceView.net !== (params.get('net') || ''))
        await openDevice(params.get('net') || '', params.get('key'), false);
      else show('device', false);
    } else {
      show(view || 'scan', false);
    }
  }

  // The inventory the scan went into: its own range's, or that of the known
  // network its range lies inside.
  function scanFinished(snap) {
    if (!snap.subnet) return;
    const net = snap.network || snap.subnet;
    remember(net);
    InventoryView.setNet(net);
    EventsView.setNet(net);
    ChangesView.setNet(net);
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
    window.addEventListener('popstate', () => follow());
    window.addEventListener('hashchange', () => follow());
    document.getElementById('scan-range').addEventListener('input', () => writeFragment(false));
    document.getElementById('dev-back').addEventListener('click', backToList);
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
    SitesView.init();
    WatchingView.init(() => ScanView.options());
    DeviceView.init(init);
    ToolsView.init(init);
    AboutView.init(init);
    await ScanView.init(init, scanFinished, openDevice);
    const snap = ScanView.last;
    if (snap && snap.subnet && !snap.running) scanFinished(snap);
    const {view, params} = fragment();
    if (params.get('range')) document.getElementById('scan-range').value = params.get('range');
    if (view === 'device' && params.has('key')) await openDevice(params.get('net') || '', params.get('key'), false);
    else show(view || 'scan', false);
    document.body.dataset.ready = 'yes';
  }

  start();
  return Object.freeze({show, openDevice, backToList, get view() { return currentView; }, get fromView() { return fromView; }});
})();
