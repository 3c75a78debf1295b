// Watching a network and its alerts, a section of the changes view: "Watch
// this network" (the schedule of `corvana watch` while the program is open,
// with the time of the next scan), each alert kind and the desktop channel
// switched on or off for the network, and its webhooks (HTTPS only; a
// secret is entered once and never shown again) with the outbox's length and
// how many were dropped.
'use strict';

const WatchingView = (() => {
  const $ = (id) => document.getElementById(id);
  let net = '';
  let scanOptions = () => ({});
  let polling = null;
  // The latest question of each kind: an answer to an earlier one (two loads
  // at once, or a rule switched while its list was asked for) is dropped.
  const asked = {watch: 0, rules: 0, hooks: 0};

  function message(text, error) {
    const out = $('wt-message');
    out.className = 'note' + (error ? ' error' : '');
    Dom.text(out, text || '');
  }

  const failed = (e) => message(I18N.t('common.error', {msg: e.message}), true);

  async function showWatch() {
    const mineAsk = ++asked.watch;
    let state;
    try {
      state = await corvanaBridge.watch_state();
    } catch (e) {
      failed(e);
      return;
    }
    if (mineAsk !== asked.watch) return;
    const mine = state.watching && state.network === net;
    $('wt-toggle').dataset.on = mine ? '1' : '';
    Dom.text($('wt-toggle'), I18N.t(mine ? 'wt.stop' : 'wt.start'));
    let text = '';
    if (state.watching && !mine) text = I18N.t('wt.other', {net: state.network});
    else if (mine) text = state.next ? I18N.t('wt.next', {at: state.next, every: state.every}) : I18N.t('wt.first');
    Dom.text($('wt-state'), text);
  }

  async function toggleWatch() {
    message('');
    try {
      const res = $('wt-toggle').dataset.on
        ? await corvanaBridge.watch_stop()
        : await corvanaBridge.watch_start(net, $('wt-every').value.trim(), scanOptions());
      if (res && !res.ok) message(res.error, true);
    } catch (e) {
      failed(e);
    }
    await showWatch();
  }

  function ruleBox(kind, on) {
    const box = Dom.el('input', {type: 'checkbox', 'data-kind': kind});
    box.checked = on;
    box.addEventListener('change', async () => {
      ++asked.rules;  // a list asked for before this change would undo it on the page
      message('');
      try {
        const res = await corvanaBridge.set_alert_rule(net, kind, box.checked);
        if (!res || !res.ok) {
          message(res && res.error, true);
          box.checked = !box.checked;
        }
      } catch (e) {
        failed(e);
        box.checked = !box.checked;
      }
    });
    return Dom.el('label', {class: 'inline'}, box, ' ', Dom.el('span', {}, I18N.t('wt.rule.' + kind)));
  }

  async function showRules() {
    const list = $('wt-rules');
    const mineAsk = ++asked.rules;
    let rules;
    try {
      rules = await corvanaBridge.alert_rules(net);
    } catch (e) {
      failed(e);
      return;
    }
    if (mineAsk !== asked.rules) return;
    Dom.clear(list);
    const off = new Set(rules.off || []);
    for (const kind of [...(rules.kinds || []), ...(rules.channels || [])]) list.appendChild(ruleBox(kind, !off.has(kind)));
  }

  async function showHooks() {
    const list = $('wt-hooks');
    const mineAsk = ++asked.hooks;
    let answer;
    try {
      answer = await corvanaBridge.webhooks(net);
    } catch (e) {
      failed(e);
      return;
    }
    if (mineAsk !== asked.hooks) return;
    Dom.clear(list);
    for (const hook of answer.webhooks || []) {
      const remove = Dom.el('button', {type: 'button', class: 'btn', 'data-hook': String(hook.id)}, I18N.t('wt.remove'));
      remove.addEventListener('click', async () => {
        try {
          await corvanaBridge.remove_webhook(hook.id);
        } catch (e) {
          failed(e);
        }
        await showHooks();
      });
      list.appendChild(Dom.el('li', {}, Dom.el('span', {class: 'mono'}, String(hook.url)), ' ', remove));
    }
    if (!list.children.length) list.appendChild(Dom.el('li', {class: 'muted'}, I18N.t('wt.no_hooks')));
    Dom.text($('wt-outbox'), I18N.t('wt.outbox', {n: answer.outbox || 0, dropped: answer.dropped || 0}));
  }

  async function addHook() {
    message('');
    try {
      const res = await corvanaBridge.add_webhook(net, $('wt-url').value.trim(), $('wt-secret').value);
      if (!res || !res.ok) {
        message(res && res.error, true);
        return;
      }
      // The secret is not kept in the page once it is stored.
      $('wt-url').value = '';
      $('wt-secret').value = '';
      message(I18N.t('wt.added'));
    } catch (e) {
      failed(e);
    }
    await showHooks();
  }

  async function load(network) {
    // Another network's switches and webhooks go at once, so that none of
    // them is switched for this one while its own are asked for.
    if (network !== net) {
      Dom.clear($('wt-rules'));
      Dom.clear($('wt-hooks'));
    }
    net = network;
    Dom.text($('wt-net'), net);
    message('');
    await Promise.all([showWatch(), showRules(), showHooks()]);
  }

  function init(options) {
    scanOptions = options || scanOptions;
    $('wt-toggle').addEventListener('click', () => toggleWatch());
    $('wt-add').addEventListener('click', () => addHook());
    document.addEventListener('corvana:lang', () => { if (net) load(net); });
    // The next run's time moves on while the section is shown.
    polling = setInterval(() => { if (net && !$('view-changes').hidden) showWatch(); }, 5000);
  }

  return Object.freeze({init, load});
})();
