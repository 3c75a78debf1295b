// The commissioning notes of a scan in the page's language: a device heard on
// another network (with the fix: its network, an address and mask to give
// this computer, the maker's tool, its factory address), an address that two
// MACs answer for, a MAC held at several addresses, and why a scan found
// nothing. The program sends the facts as fields; the texts are built here
// from them (the program's own Croatian text of each is for the command line).
'use strict';

const Commission = (() => {
  const list = (v) => (Array.isArray(v) ? v.map(String) : []);

  // The short mark beside the address: '' for none.
  function mark(d) {
    if (d.ip_conflict) return I18N.t('cm.mark.conflict');
    if (d.wrong_subnet) return I18N.t(d.wrong_subnet.reason === 'outside_range' ? 'cm.mark.outside' : 'cm.mark.subnet');
    if (d.shared_mac) return I18N.t('cm.mark.shared');
    return '';
  }

  function subnetText(w) {
    const parts = [I18N.t('cm.ws.' + (w.reason || 'other_network'), w)];
    if (w.mask_assumed && w.reason === 'other_network') parts.push(I18N.t('cm.ws.assumed'));
    if (w.factory) parts.push(I18N.t('cm.ws.factory', w));
    if (w.set_ip) parts.push(I18N.t('cm.ws.set', w));
    if (w.tool && w.reason !== 'outside_range') parts.push(I18N.t('cm.ws.tool', w));
    return parts.join(' ');
  }

  // The notes of one device: [{text, level}] with level 'bad', 'warn' or 'info'.
  function notes(d) {
    const out = [];
    if (d.wrong_subnet) out.push({text: subnetText(d.wrong_subnet), level: 'warn'});
    if (d.ip_conflict) out.push({text: I18N.t('cm.conflict', {ip: d.ip, macs: list(d.ip_conflict.macs).join(', ')}), level: 'bad'});
    if (d.shared_mac) {
      const s = d.shared_mac;
      // A long list comes cut, with the count of the addresses left out.
      const more = Number(s.more) > 0;
      const key = (s.expected ? 'cm.shared.expected' : 'cm.shared') + (more ? '.more' : '');
      out.push({text: I18N.t(key, {addresses: list(s.addresses).join(', '), more: String(s.more)}),
                level: s.expected ? 'info' : 'warn'});
    }
    return out;
  }

  // The devices heard outside the range, as the program names them: address,
  // maker or name, and the network of a device on another one.
  function heardOutside(devices) {
    return devices.filter((d) => d && d.outside_range)
        .sort((a, b) => Dom.ipSortKey(a.ip) - Dom.ipSortKey(b.ip))
        .map((d) => {
          const who = d.vendor || d.hostname || '';
          const w = d.wrong_subnet;
          const net = w && w.reason !== 'outside_range' ? ' (' + I18N.t('cm.none.network', w) + ')' : '';
          return String(d.ip) + (who ? ' ' + who : '') + net;
        }).join('; ');
  }

  // The label of the key, or of `fallback` where the key has none.
  const labelOr = (key, fallback, values) => I18N.t(I18N.LABELS.hr[key] === undefined ? fallback : key, values);

  // How every address was refused: the sender of the ICMP errors and what
  // they say, or the send error of this computer.
  function refusalText(r) {
    const code = String(r.code || '');
    if (r.kind === 'send') return I18N.t('cm.refusal.send', {what: labelOr('cm.send.' + code, 'cm.send.other'), code});
    const what = labelOr('cm.icmp.' + code, code.startsWith('3/') ? 'cm.icmp.3' : 'cm.icmp.other');
    return I18N.t('cm.refusal.icmp', {from: r.from || I18N.t('cm.refusal.several'), what, code});
  }

  // Why the ended scan found nothing, or ''.
  function nothingFound(snap) {
    const n = snap && snap.nothing_found;
    if (!n || typeof n !== 'object') return '';
    const r = n.refusal;
    if (n.reason === 'all_refused' && r && typeof r === 'object') {
      return I18N.t(r.refused === r.checked ? 'cm.none.all_refused' : 'cm.none.some_refused',
                    {range: snap.subnet || '', refused: String(r.refused), checked: String(r.checked), how: refusalText(r)});
    }
    const key = 'cm.none.' + n.reason;
    if (I18N.LABELS.hr[key] === undefined) return String(n.text || '');
    const devices = Array.isArray(snap.devices) ? snap.devices : [];
    return I18N.t(key, {range: snap.subnet || '', interface: n.interface || '', heard: heardOutside(devices)});
  }

  return Object.freeze({mark, notes, nothingFound});
})();
