// The program's own fixed texts in the page's language. The program makes
// them in Croatian, stores and compares them as they are, and hands each one
// over with its code and arguments beside it (evidence_codes, details_codes,
// message_code, error_code). A text is shown by its code in the page's
// language; a text without a code, or with a code this table does not know,
// is shown exactly as it came.
'use strict';

const SysText = (() => {
  // Code -> its form in each language other than Croatian; {name} takes the
  // code's arguments in order.
  const FORMS = {
    en: {
      // Evidence lines of the rules.
      'rule.mikrotik_vendor': 'MAC vendor: MikroTik',
      'rule.mndp': 'MikroTik MNDP answer',
      'rule.winbox': 'Winbox/API port (8291/8728)',
      'rule.camera_vendor': 'MAC vendor: {vendor}',
      'rule.sadp': 'Hikvision SADP answer',
      'rule.dahua': 'Dahua discovery answer',
      'rule.onvif': 'ONVIF WS-Discovery answer',
      'rule.rtsp': 'RTSP service active (554)',
      'rule.camera_port': 'Camera port (554/8000/37777)',
      'rule.ios': 'Apple mobile service (iOS)',
      'rule.android': 'Android hint (host name/mDNS)',
      'rule.phone_vendor': 'Mobile vendor ({vendor}), few ports',
      'rule.home_assistant': 'Home Assistant service',
      'rule.ha_port': 'Port 8123 (HA)',
      'rule.esphome': 'ESPHome (Home Assistant)',
      'rule.shelly': 'Shelly device',
      'rule.iot_vendor': 'IoT vendor: {vendor}',
      'rule.cast': 'Google Cast / Chromecast',
      'rule.airplay': 'AirPlay (Apple TV/HomePod)',
      'rule.sonos': 'Sonos speaker',
      'rule.kerberos_ldap': 'Kerberos(88)+LDAP(389)',
      'rule.ldap_smb': 'LDAP(389)+SMB(445)',
      'rule.mssql_port': 'Port 1433 (MS SQL)',
      'rule.mssql': 'SQL Browser answer',
      'rule.postgresql': 'Port 5432 (PostgreSQL)',
      'rule.mysql': 'Port 3306 (MySQL/MariaDB)',
      'rule.nas_vendor': 'MAC vendor: {vendor}',
      'rule.nas_http': 'NAS HTTP signature',
      'rule.proxmox': 'Proxmox web (8006)',
      'rule.raw_print': 'Port 9100 (RAW print)',
      'rule.ipp': 'IPP / mDNS printer service',
      'rule.ubiquiti_vendor': 'MAC vendor: Ubiquiti',
      'rule.unifi': 'Ubiquiti/UniFi discovery',
      'rule.rdp': 'RDP (3389)',
      'rule.smb': 'SMB (445/139)',
      'rule.ssh_version': 'SSH (OpenSSH {version})',
      'rule.ssh_plain': 'SSH',
      'rule.http': 'HTTP service',
      // The verdict and the name source.
      'verdict.none': 'Not enough evidence',
      'verdict.vendor': 'MAC vendor: {vendor}',
      'verdict.hostname': 'Host name: {hostname}',
      'verdict.low': '(low: shown as Unknown)',
      'names.mdns': 'Name from: mDNS',
      'names.netbios': 'Name from: NetBIOS',
      // Commissioning notes.
      'commission.other_network': 'The device {address} is on another network ({network}).',
      'commission.mask': 'The device\'s mask {mask} leaves this computer out ({own}).',
      'commission.gateway': 'The gateway {gateway} is not on the device\'s network ({network}).',
      'commission.outside_range': 'The device {address} is outside the scanned range.',
      'commission.mask_assumed': 'No mask was given: 255.255.255.0 is assumed.',
      'commission.factory': 'Factory address ({factory}).',
      'commission.set': 'To reach it, add the address {set_ip} mask {set_mask} to this computer.',
      'commission.tool': 'The device\'s address is changed with {tool}.',
      'commission.conflict': 'IP conflict: the address {ip} is used by {macs}.',
      'commission.shared_expected_more': 'The same MAC also at: {addresses} and {more} more addresses (expected of a router, NAS or access point).',
      'commission.shared_more': 'The same MAC also at: {addresses} and {more} more addresses (check: a copied MAC address or proxy ARP).',
      'commission.shared_expected': 'The same MAC also at: {addresses} (expected of a router, NAS or access point).',
      'commission.shared': 'The same MAC also at: {addresses} (check: a copied MAC address or proxy ARP).',
      'commission.no_route': 'Nothing found: the range {range} is on no interface of this computer and no route leads to it.',
      'commission.interface_down': 'Nothing found: the interface {interface} on the network of the range {range} is down.',
      'commission.heard_outside': 'Nothing found in the range {range}, but discovery heard devices outside it: {heard}.',
      'commission.heard_network': 'network {network}',
      // Event messages.
      'event.new': 'New device: {ip} {type}',
      'event.ip_changed': 'IP changed: {old} -> {new}',
      'event.offline': 'Gone: {ip} {type}',
      'event.ip_conflict': 'IP conflict: {ip} {macs}',
      'event.scan_stopped': 'Scan stopped: {checked} of {total} addresses checked',
      // Alert messages.
      'alert.new_device': 'New device on the network: {device}',
      'alert.back': 'Device is back: {device}',
      'alert.gone': 'Device gone: {device}',
      'alert.conflict': 'Address {ip}: MAC {before} -> {after}',
      'alert.new_port': 'New open port on {ip}: {ports}',
      'alert.type_change': 'Type changed on {ip}: {before} -> {after}',
      // Errors.
      'error.bad_range': 'Invalid range (e.g. 192.168.1.0/24)',
      'error.busy': 'A scan is already running',
      'error.bad_mac': 'Invalid MAC address',
      'error.mac_not_text': 'The MAC address must be text',
      'error.tool_not_text': 'The tool must be named by text',
      'error.tool_missing': '{tool} not found',
      'error.no_wine': 'Wine is not installed: {path} cannot be started',
      // mDNS service labels in the details.
      'mdns.apple_mobile': 'Apple device (iPhone/iPad/Mac)',
      'mdns.apple_companion': 'Apple device (iOS/Mac)',
      'mdns.airplay': 'AirPlay (Apple TV/HomePod)',
      'mdns.raop': 'AirPlay speaker',
      'mdns.android_tv': 'Android TV',
      'mdns.android': 'Android device',
      'mdns.cast': 'Chromecast / Google',
      'mdns.home_assistant': 'Home Assistant',
      'mdns.esphome': 'ESPHome (Home Assistant)',
      'mdns.shelly': 'Shelly (smart relay)',
      'mdns.homekit': 'HomeKit device',
      'mdns.sonos': 'Sonos speaker',
      'mdns.spotify': 'Spotify device',
      'mdns.printer': 'Printer',
      'mdns.ssh': 'Linux / SSH',
      'mdns.smb': 'File sharing',
      'mdns.workstation': 'Computer',
      // The camera summary's words in the details.
      'camera.mask': 'mask {mask}',
      'camera.initialised': 'initialised',
      'camera.uninitialised': '\u26a0 NOT INITIALISED',
    },
  };

  function fill(template, args) {
    let next = 0;
    const list = Array.isArray(args) ? args : [];
    return template.replace(/\{\w+\}/g, () => String(list[next++] ?? ''));
  }

  // The text in the page's language by its code; the text as it came when
  // the page is Croatian, the code is missing or not known.
  function show(text, coded) {
    if (typeof text !== 'string' || I18N.lang === 'hr') return text;
    const code = coded && typeof coded === 'object' ? coded.code : undefined;
    const template = typeof code === 'string' ? (FORMS[I18N.lang] || {})[code] : undefined;
    return template === undefined ? text : fill(template, coded.args);
  }

  // A record's details, part by part (details_codes); its details as they
  // came when it has no parts.
  function details(d) {
    const parts = d && d.details_codes;
    if (!Array.isArray(parts)) return (d && d.details) || '';
    if (I18N.lang === 'hr') return d.details || '';
    return parts.map((p) => (typeof p === 'string' ? p : String(show(p && p.text, p) ?? ''))).join('');
  }

  // A record's evidence lines, each by its code (evidence_codes).
  function evidence(d) {
    const lines = Array.isArray(d && d.evidence) ? d.evidence : [];
    const codes = Array.isArray(d && d.evidence_codes) ? d.evidence_codes : [];
    return lines.map((line, i) => show(line, codes[i]));
  }

  // An event's message (message_code beside it).
  function eventMessage(e) {
    return e ? show(e.message, e.message_code) : e;
  }

  // A reply's error (error_code beside it).
  function error(res) {
    return res ? show(res.error, res.error_code) : undefined;
  }

  return Object.freeze({show, details, evidence, eventMessage, error, FORMS});
})();
