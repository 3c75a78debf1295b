// The sites view (serve mode with a central database): every site with its
// last push and networks, a search across all sites by MAC, IP, name or
// vendor, the devices seen at more than one site, a site's inventory as the
// local pages show it, and the events and alerts of all sites. Read only.
// Every text from a device is put in as text, never as markup.
'use strict';

const SitesView = (() => {
  const $ = (id) => document.getElementById(id);
  let sites = [];
  let tables = null;
  let available = null;  // null: not asked yet

  const str = (v) => (v === null || v === undefined ? '' : String(v));
  const typeText = (t) => I18N.type(t);

  const SITE_COLUMNS = [
    {id: 'name', label: 'sites.col.site', text: (s) => str(s.name), cls: 'clip'},
    {id: 'nets', label: 'sites.col.networks', text: (s) => s.networks.map((n) => n.net).join(', '), cls: 'mono clip wide'},
    {id: 'devices', label: 'sites.col.devices', text: (s) => str(s.devices), sort: (s) => Number(s.devices) || 0},
    {id: 'push', label: 'sites.col.last_push', text: (s) => str(s.last_push) + ' UTC', cls: 'mono time'},
    {id: 'offset', label: 'sites.col.offset', text: (s) => 'UTC' + str(s.utc_offset), cls: 'mono'},
  ];
  const DEVICE_COLUMNS = [
    {id: 'site', label: 'sites.col.site', text: (d) => str(d.site), cls: 'clip'},
    {id: 'net', label: 'col.net', text: (d) => str(d.net), cls: 'mono'},
    {id: 'ip', label: 'col.ip', text: (d) => str(d.ip), sort: (d) => Dom.ipSortKey(d.ip), cls: 'mono'},
    {id: 'mac', label: 'col.mac', text: (d) => str(d.mac), sort: (d) => Dom.macSortKey(d.mac), cls: 'mono'},
    {id: 'host', label: 'col.name', text: (d) => str(d.host), cls: 'clip'},
    {id: 'vendor', label: 'col.vendor', text: (d) => str(d.vendor), cls: 'clip'},
    {id: 'type', label: 'col.type', text: (d) => typeText(d.type), cls: 'clip'},
    {id: 'seen', label: 'sites.col.last_seen', text: (d) => str(d.last_seen), cls: 'mono time'},
    {id: 'many', label: 'sites.col.sites_with_mac', text: (d) => (d.sites_with_mac > 1 ? String(d.sites_with_mac) : '')},
  ];
  const SHARED_COLUMNS = [
    {id: 'mac', label: 'col.mac', text: (d) => str(d.mac), sort: (d) => Dom.macSortKey(d.mac), cls: 'mono'},
    {id: 'site', label: 'sites.col.site', text: (d) => str(d.site), cls: 'clip'},
    {id: 'net', label: 'col.net', text: (d) => str(d.net), cls: 'mono'},
    {id: 'ip', label: 'col.ip', text: (d) => str(d.ip), cls: 'mono'},
    {id: 'host', label: 'col.name', text: (d) => str(d.host), cls: 'clip'},
    {id: 'asset', label: 'sites.col.asset', text: (d) => [d.asset_name, d.serial].filter(Boolean).join(' \u00b7 '), cls: 'clip'},
  ];
  const INVENTORY_COLUMNS = [
    {id: 'state', label: 'sites.col.state', text: (d) => I18N.t(d.online ? 'sites.online' : 'sites.offline'), cls: 'state'},
    {id: 'ip', label: 'col.ip', text: (d) => str(d.ip), sort: (d) => Dom.ipSortKey(d.ip), cls: 'mono'},
    {id: 'mac', label: 'col.mac', text: (d) => str(d.mac), sort: (d) => Dom.macSortKey(d.mac), cls: 'mono'},
    {id: 'host', label: 'col.name', text: (d) => str(d.host), cls: 'clip'},
    {id: 'vendor', label: 'col.vendor', text: (d) => str(d.vendor), cls: 'clip'},
    {id: 'type', label: 'col.type', text: (d) => typeText(d.type), cls: 'clip'},
    {id: 'ports', label: 'col.ports', text: (d) => str(d.ports), cls: 'mono clip'},
    {id: 'asset', label: 'sites.col.asset', text: (d) => (d.asset ? [d.asset.name, d.asset.serial, d.asset.room].filter(Boolean).join(' \u00b7 ') : ''), cls: 'clip'},
    {id: 'seen', label: 'sites.col.last_seen', text: (d) => str(d.last_seen), cls: 'mono time'},
  ];
  const EVENT_COLUMNS = [
    {id: 'site', label: 'sites.col.site', text: (e) => str(e.site), cls: 'clip'},
    {id: 'time', label: 'col.time', text: (e) => str(e.ts) + ' (UTC' + str(e.offset) + ')', cls: 'mono time'},
    {id: 'source', label: 'sites.col.source', text: (e) => I18N.t(e.source === 'alert' ? 'sites.alert' : 'sites.event')},
    {id: 'type', label: 'col.event', text: (e) => str(e.type), cls: 'clip'},
    {id: 'ip', label: 'col.ip', text: (e) => str(e.ip), cls: 'mono'},
    {id: 'mac', label: 'col.mac', text: (e) => str(e.mac), cls: 'mono'},
    {id: 'message', label: 'col.message', text: (e) => str(e.message), cls: 'clip wide'},
  ];

  function say(text) { Dom.text($('sites-message'), text); }

  function failed(answer) {
    if (answer && answer.error) {
      say(I18N.t('common.error', {msg: answer.error}));
      return true;
    }
    return false;
  }

  // Whether the program reads a central database: the view's tab shows then.
  async function probe() {
    try {
      const answer = await corvanaBridge.sites();
      available = !answer.error;
    } catch (e) {
      available = false;
    }
    $('nav-sites').hidden = !available;
    return available;
  }

  async function load() {
    say('');
    const answer = await corvanaBridge.sites();
    if (failed(answer)) return;
    sites = answer.sites || [];
    tables.sites.update(sites);
    tables.shared.update((answer.shared || []).flatMap((d) => d.sites.map((s) => ({mac: d.mac, ...s}))));
    Dom.text($('sites-count'), I18N.t('sites.count', {n: sites.length}));
    const events = await corvanaBridge.sites_events();
    if (!failed(events)) tables.events.update(events.events || []);
  }

  async function search() {
    const q = $('sites-q').value.trim();
    const answer = await corvanaBridge.search_sites(q);
    if (failed(answer)) return;
    tables.found.update(answer.rows || []);
    say(I18N.t(answer.more ? 'sites.found_more' : 'sites.found', {n: (answer.rows || []).length}));
  }

  function openSite(site) {
    const select = $('sites-net');
    select.replaceChildren();
    for (const n of site.networks) select.appendChild(Dom.el('option', {value: n.net}, n.net + ' (' + n.devices + ')'));
    select.dataset.site = site.site_id;
    Dom.text($('sites-inv-title'), I18N.t('sites.inventory_of', {site: str(site.name)}));
    $('sites-inv').hidden = false;
    return loadInventory();
  }

  async function loadInventory() {
    const select = $('sites-net');
    if (!select.value) return tables.inventory.update([]);
    const answer = await corvanaBridge.site_inventory(select.dataset.site, select.value);
    if (failed(answer)) return;
    tables.inventory.update(answer.rows || []);
  }

  function init() {
    const make = (id, columns, key, extra = {}) =>
      new KeyedTable($(id), {columns, key, emptyNode: $(id + '-empty'), ...extra});
    tables = {
      sites: make('sites-table', SITE_COLUMNS, (s) => s.site_id, {onOpen: (s) => openSite(s)}),
      found: make('sites-found', DEVICE_COLUMNS, (d) => d.site_id + '\u0000' + d.net + '\u0000' + d.key),
      shared: make('sites-shared', SHARED_COLUMNS, (d) => d.mac + '\u0000' + d.site_id + '\u0000' + d.net),
      inventory: make('sites-inventory', INVENTORY_COLUMNS, (d) => d.key),
      events: make('sites-events', EVENT_COLUMNS, (e) => e.site_id + '\u0000' + e.source + '\u0000' + e.ts + '\u0000' + e.type + '\u0000' + e.message),
    };
    $('sites-search').addEventListener('click', search);
    $('sites-q').addEventListener('keydown', (ev) => { if (ev.key === 'Enter') search(); });
    $('sites-net').addEventListener('change', loadInventory);
    document.addEventListener('corvana:lang', () => {
      for (const t of Object.values(tables)) t.relabel();
      Dom.text($('sites-count'), I18N.t('sites.count', {n: sites.length}));
    });
    probe();
  }

  return Object.freeze({init, load, probe, get available() { return available; }});
})();
