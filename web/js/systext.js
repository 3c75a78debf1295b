// The program's own fixed texts in the page's language. The program produces
// them in Croatian and stores and compares them as they are: the errors of
// the engine, the tools and Wake-on-LAN, the event messages (by their type,
// with the addresses and device types in them), and the classifier's evidence
// lines. This table only changes how they are shown: a text is looked up by
// its exact Croatian form or by a pattern whose parts are carried over, and a
// text that the table does not know is shown exactly as it came.
'use strict';

const SysText = (() => {
  // Exact Croatian text -> its form in each other language.
  const EXACT = new Map(Object.entries({
    // Errors.
    'Neispravan raspon (npr. 192.168.1.0/24)': {en: 'Invalid range (e.g. 192.168.1.0/24)'},
    'Skeniranje vec traje': {en: 'A scan is already running'},
    'Neispravna MAC adresa': {en: 'Invalid MAC address'},
    'MAC adresa mora biti tekst': {en: 'The MAC address must be text'},
    'Alat mora biti zadan tekstom': {en: 'The tool must be named by text'},
    // Evidence lines (the rules and the verdict).
    'MikroTik MNDP odgovor': {en: 'MikroTik MNDP answer'},
    'Hikvision SADP odgovor': {en: 'Hikvision SADP answer'},
    'Dahua discovery odgovor': {en: 'Dahua discovery answer'},
    'ONVIF WS-Discovery odgovor': {en: 'ONVIF WS-Discovery answer'},
    'RTSP servis aktivan (554)': {en: 'RTSP service active (554)'},
    'Kamera port (554/8000/37777)': {en: 'Camera port (554/8000/37777)'},
    'Apple mobilni servis (iOS)': {en: 'Apple mobile service (iOS)'},
    'Android naznaka (hostname/mDNS)': {en: 'Android hint (host name/mDNS)'},
    'Home Assistant servis': {en: 'Home Assistant service'},
    'Shelly uredaj': {en: 'Shelly device'},
    'Sonos zvucnik': {en: 'Sonos speaker'},
    'SQL Browser odgovor': {en: 'SQL Browser answer'},
    'NAS HTTP potpis': {en: 'NAS HTTP signature'},
    'IPP / mDNS printer servis': {en: 'IPP / mDNS printer service'},
    'HTTP servis': {en: 'HTTP service'},
    'Nema dovoljno dokaza': {en: 'Not enough evidence'},
    '(nisko: prikazano kao Unknown)': {en: '(low: shown as Unknown)'},
  }));

  // Texts with parts of their own: the pattern's groups fill {1}, {2}, ...
  const PATTERNS = [
    [/^(.+) nije pronaden$/s, {en: '{1} not found'}],
    [/^Wine nije instaliran: (.*) se ne moze pokrenuti$/s, {en: 'Wine is not installed: {1} cannot be started'}],
    [/^Mobilni vendor \((.*)\), malo portova$/s, {en: 'Mobile vendor ({1}), few ports'}],
  ];

  // Event messages by their type: "Novi uredaj: IP TYPE" and so on.
  const EVENTS = {
    DEVICE_NEW: [/^Novi uredaj: (\S*) (.*)$/s, {en: 'New device: {1} {2}'}],
    IP_CHANGED: [/^IP promijenjen: (\S*) -> (\S*)$/s, {en: 'IP changed: {1} -> {2}'}],
    DEVICE_OFFLINE: [/^Nestao: (\S*) (.*)$/s, {en: 'Gone: {1} {2}'}],
    IP_CONFLICT: [/^IP konflikt: (\S*) (.*)$/s, {en: 'IP conflict: {1} {2}'}],
  };

  function fill(template, match) {
    return template.replace(/\{(\d)\}/g, (m, n) => (match[+n] === undefined ? m : match[+n]));
  }

  function byPattern(text, pattern, forms) {
    const m = pattern.exec(text);
    const template = m && forms[I18N.lang];
    return template ? fill(template, m) : null;
  }

  // The program's text in the page's language; anything unknown (or not
  // text) exactly as it came.
  function show(text) {
    if (typeof text !== 'string' || I18N.lang === 'hr') return text;
    const exact = EXACT.get(text);
    if (exact) return exact[I18N.lang] ?? text;
    for (const [pattern, forms] of PATTERNS) {
      const shown = byPattern(text, pattern, forms);
      if (shown !== null) return shown;
    }
    return text;
  }

  // An event's message in the page's language, read by the event's type.
  function eventMessage(e) {
    const text = e && e.message;
    if (typeof text !== 'string' || I18N.lang === 'hr') return text;
    const rule = EVENTS[e.type];
    const shown = rule ? byPattern(text, rule[0], rule[1]) : null;
    return shown === null ? text : shown;
  }

  return Object.freeze({show, eventMessage});
})();
