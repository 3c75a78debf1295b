// The tools view (the two camera vendors' tools: where each was found, and a
// start button) and the about view.
'use strict';

const ToolsView = (() => {
  const $ = (id) => document.getElementById(id);

  function note(node, text, isError) {
    node.className = 'note' + (isError ? ' error' : '');
    Dom.text(node, text);
  }

  // The outcome of each tool's last launch, by tool key: {text() -> string,
  // isError}. The list is built again after every launch (a tool chosen in
  // the dialog is found from then on) and on a change of language; the
  // outcome, a failure above all, stays beside its tool until the next launch.
  const outcomes = new Map();

  function showOutcome(key, out) {
    const kept = outcomes.get(key);
    if (kept) note(out, kept.text(), kept.isError);
  }

  async function launch(key, out) {
    outcomes.delete(key);
    note(out, I18N.t('common.loading'), false);
    let outcome;
    try {
      const res = await corvanaBridge.launch_tool(key);
      if (res && res.ok) outcome = {text: () => I18N.t('tools.started', {path: res.path}), isError: false};
      else outcome = {text: () => SysText.error(res) || I18N.t('common.error', {msg: '?'}), isError: true};
    } catch (e) {
      outcome = {text: () => I18N.t('common.error', {msg: e.message}), isError: true};
    }
    outcomes.set(key, outcome);
    note(out, outcome.text(), outcome.isError);
    load();
  }

  let loading = null;
  async function load() {
    const list = $('tools-list');
    if (loading) return loading;
    if (!list.childElementCount) list.appendChild(Dom.el('p', {class: 'note'}, I18N.t('tools.searching')));
    loading = (async () => {
      let tools;
      try {
        tools = await corvanaBridge.get_tools();
      } catch (e) {
        tools = {ok: false, error: I18N.t('common.error', {msg: e.message})};
      }
      Dom.clear(list);
      if (!tools || typeof tools !== 'object' || tools.ok === false) {
        list.appendChild(Dom.el('p', {class: 'note error'}, (tools && tools.error) || '?'));
        return;
      }
      for (const [key, tool] of Object.entries(tools)) {
        const out = Dom.el('p', {class: 'note', role: 'status'});
        showOutcome(key, out);
        const found = tool && tool.path;
        list.appendChild(Dom.el('div', {class: 'tool card-inner', 'data-tool': key},
          Dom.el('div', {class: 'tool-text'},
            Dom.el('h3', null, String((tool && tool.name) || key)),
            Dom.el('p', {class: found ? 'mono path' : 'muted'},
                   found ? I18N.t('tools.found', {path: tool.path}) : I18N.t('tools.missing')),
            out),
          Dom.el('button', {type: 'button', class: 'btn primary', on: {click: () => launch(key, out)}},
                 I18N.t('tools.start'))));
      }
    })();
    try {
      await loading;
    } finally {
      loading = null;
      list.dataset.loads = String(Number(list.dataset.loads || 0) + 1);  // lists built so far
    }
  }

  function init() {
    $('tools-refresh').addEventListener('click', load);
    document.addEventListener('corvana:lang', () => {
      if ($('tools-list').childElementCount) load();
    });
  }

  return Object.freeze({init, load});
})();

const AboutView = (() => {
  const $ = (id) => document.getElementById(id);

  async function open(url) {
    const out = $('about-result');
    try {
      const res = await corvanaBridge.open_url(url);
      out.className = 'note' + (res && res.ok ? '' : ' error');
      Dom.text(out, res && res.ok ? I18N.t('dev.opened', {url}) : (res && res.error) || '?');
    } catch (e) {
      out.className = 'note error';
      Dom.text(out, I18N.t('common.error', {msg: e.message}));
    }
  }

  function init(initData) {
    Dom.text($('about-app'), initData.app || '');
    Dom.text($('about-version'), initData.version || '');
    Dom.text($('about-brand'), initData.brand || '');
    Dom.text($('about-email'), initData.email || '');
    Dom.text($('about-website'), initData.website || '');
    $('about-email').addEventListener('click', () => open('mailto:' + initData.email));
    $('about-website').addEventListener('click', () => open(initData.website));
  }

  return Object.freeze({init});
})();
