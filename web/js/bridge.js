// The pages' one way into the program. In the desktop window the host injects
// window.corvana; in a browser served by `corvana serve` the same methods go
// to POST /api/METHOD with the token of the page's address. Every method
// returns a promise of its JSON result, rejected with the failure's
// description.
'use strict';

const corvanaBridge = (() => {
  const METHODS = ['get_init', 'start_scan', 'stop_scan', 'progress', 'inventory', 'device', 'save_asset',
                   'get_asset', 'events', 'wol', 'open_url', 'get_tools', 'launch_tool', 'export',
                   'runs', 'diff', 'export_diff', 'alerts', 'set_alert_rule', 'presence', 'add_webhook', 'webhooks',
                   'deliver_webhooks', 'assets'];
  if (window.corvana) return window.corvana;
  const token = new URLSearchParams(window.location.search).get('token') || '';
  const bridge = {};
  for (const name of METHODS) {
    bridge[name] = async (...args) => {
      const answer = await fetch('/api/' + name, {
        method: 'POST',
        headers: {'Content-Type': 'application/json', 'X-Corvana-Token': token},
        body: JSON.stringify(args),
        cache: 'no-store',
      });
      const text = await answer.text();
      if (!answer.ok) throw new Error(text || ('HTTP ' + answer.status));
      return JSON.parse(text);
    };
  }
  // A program that serves until its page is closed learns of the closing
  // from this call; a reload's next calls keep it running.
  window.addEventListener('pagehide', () => {
    fetch('/session/close', {method: 'POST', keepalive: true, headers: {'X-Corvana-Token': token}})
      .catch(() => {});
  });
  return Object.freeze(bridge);
})();

// Served to a browser, an export answers with the address of its kept file as
// well ("download"): the browser then downloads it. The address carries the
// page's token, since a download sends no headers of the page's own. Gives
// whether a download was started.
const corvanaDownload = (address) => {
  if (typeof address !== 'string' || !address.startsWith('/exports/')) return false;
  const token = new URLSearchParams(window.location.search).get('token') || '';
  const link = document.createElement('a');
  link.href = address + '?token=' + encodeURIComponent(token);
  link.download = address.slice('/exports/'.length);
  link.hidden = true;
  document.body.appendChild(link);
  link.click();
  link.remove();
  return true;
};
