// Small helpers shared by the views: building elements, device-type icons,
// IPv4 arithmetic and the texts of device records.
//
// Every text that comes from a device or from the user (host names, titles,
// banners, asset fields) becomes a text node: nothing here parses HTML.
'use strict';

const Dom = (() => {
  const SVG_NS = 'http://www.w3.org/2000/svg';

  // el('td', {class: 'x', title: 'y', on: {click: fn}}, 'text', childNode, ...)
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    if (props) {
      for (const [name, value] of Object.entries(props)) {
        if (value === undefined || value === null || value === false) continue;
        if (name === 'class') node.className = value;
        else if (name === 'on') for (const [ev, fn] of Object.entries(value)) node.addEventListener(ev, fn);
        else if (name === 'dataset') Object.assign(node.dataset, value);
        else if (name === 'value' || name === 'checked' || name === 'disabled' || name === 'hidden') node[name] = value;
        else node.setAttribute(name, value === true ? '' : String(value));
      }
    }
    append(node, children);
    return node;
  }

  function append(node, children) {
    for (const child of children) {
      if (child === null || child === undefined || child === false) continue;
      if (Array.isArray(child)) append(node, child);
      else node.appendChild(typeof child === 'string' || typeof child === 'number' ? document.createTextNode(String(child)) : child);
    }
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
  }

  function text(node, value) {
    const v = value === undefined || value === null ? '' : String(value);
    if (node.textContent !== v) node.textContent = v;
  }

  // ---- Device-type icons ------------------------------------------------------------

  // Line drawings on a 24 x 24 grid, drawn with the current colour.
  const SHAPES = {
    router: [['rect', {x: 3, y: 13, width: 18, height: 7, rx: 2}], ['path', {d: 'M7 16.5h.01M11 16.5h.01M12 13V9M8.5 7a5 5 0 0 1 7 0M6 4.5a8.5 8.5 0 0 1 12 0'}]],
    shield: [['path', {d: 'M12 3l8 3v6c0 4.5-3.4 8-8 9-4.6-1-8-4.5-8-9V6z'}], ['path', {d: 'M9 12l2 2 4-4'}]],
    switch: [['rect', {x: 2, y: 8, width: 20, height: 8, rx: 2}], ['path', {d: 'M6 12h.01M9 12h.01M12 12h.01M15 12h.01M18 12h.01'}]],
    wifi: [['path', {d: 'M4 9.5a11.5 11.5 0 0 1 16 0M7.5 13a6.5 6.5 0 0 1 9 0M10.5 16.5a2 2 0 0 1 3 0M12 20h.01'}]],
    camera: [['rect', {x: 3, y: 7, width: 13, height: 10, rx: 2}], ['path', {d: 'M16 10.5l5-3v9l-5-3'}], ['circle', {cx: 9.5, cy: 12, r: 2}]],
    recorder: [['rect', {x: 2, y: 7, width: 20, height: 10, rx: 2}], ['circle', {cx: 7, cy: 12, r: 2}], ['path', {d: 'M12 12h6'}]],
    nas: [['rect', {x: 5, y: 3, width: 14, height: 18, rx: 2}], ['path', {d: 'M9 7h6M9 11h6M12 17h.01'}]],
    server: [['rect', {x: 3, y: 4, width: 18, height: 7, rx: 1.5}], ['rect', {x: 3, y: 13, width: 18, height: 7, rx: 1.5}], ['path', {d: 'M7 7.5h.01M7 16.5h.01M11 7.5h6M11 16.5h6'}]],
    pc: [['rect', {x: 3, y: 4, width: 18, height: 12, rx: 1.5}], ['path', {d: 'M8 20h8M12 16v4'}]],
    terminal: [['rect', {x: 3, y: 4, width: 18, height: 16, rx: 2}], ['path', {d: 'M7 9l3 3-3 3M12 15h5'}]],
    printer: [['path', {d: 'M7 9V3h10v6'}], ['rect', {x: 3, y: 9, width: 18, height: 8, rx: 2}], ['rect', {x: 7, y: 14, width: 10, height: 7}]],
    phone: [['path', {d: 'M5 4h4l2 5-2.5 1.5a11 11 0 0 0 5 5L15 13l5 2v4a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2z'}]],
    mobile: [['rect', {x: 7, y: 2, width: 10, height: 20, rx: 2}], ['path', {d: 'M11 18h2'}]],
    chip: [['rect', {x: 7, y: 7, width: 10, height: 10, rx: 1}], ['path', {d: 'M10 3v4M14 3v4M10 17v4M14 17v4M3 10h4M3 14h4M17 10h4M17 14h4'}]],
    home: [['path', {d: 'M3 11l9-7 9 7M5 10v10h14V10'}], ['path', {d: 'M10 20v-5h4v5'}]],
    battery: [['rect', {x: 3, y: 7, width: 16, height: 10, rx: 2}], ['path', {d: 'M21 11v2M11 9l-2 3h4l-2 3'}]],
    plc: [['rect', {x: 3, y: 5, width: 18, height: 14, rx: 1}], ['path', {d: 'M7 9v6M11 9v6M15 9h2M15 12h2M15 15h2'}]],
    tv: [['rect', {x: 2, y: 5, width: 20, height: 13, rx: 2}], ['path', {d: 'M8 21h8'}]],
    media: [['circle', {cx: 12, cy: 12, r: 9}], ['path', {d: 'M10 8.5v7l6-3.5z'}]],
    db: [['ellipse', {cx: 12, cy: 5, rx: 8, ry: 3}], ['path', {d: 'M4 5v14c0 1.7 3.6 3 8 3s8-1.3 8-3V5M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3'}]],
    unknown: [['circle', {cx: 12, cy: 12, r: 9}], ['path', {d: 'M9.5 9a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6V14M12 17h.01'}]],
  };

  // Device type name -> [shape, colour group].
  const TYPE_ICONS = {
    'Unknown': ['unknown', 'g-muted'], 'Router': ['router', 'g-net'], 'Firewall': ['shield', 'g-net'],
    'Managed Switch': ['switch', 'g-net'], 'Switch': ['switch', 'g-net'], 'Wi-Fi Access Point': ['wifi', 'g-net'],
    'MikroTik / Router': ['router', 'g-net'], 'IP Camera': ['camera', 'g-cam'], 'NVR': ['recorder', 'g-cam'],
    'DVR': ['recorder', 'g-cam'], 'NAS': ['nas', 'g-srv'], 'Server': ['server', 'g-srv'],
    'Windows PC / Server': ['pc', 'g-pc'], 'Linux / Unix': ['terminal', 'g-pc'],
    'Domain Controller (AD)': ['server', 'g-srv'], 'Printer': ['printer', 'g-off'], 'VoIP Phone': ['phone', 'g-off'],
    'Smartphone / Tablet': ['mobile', 'g-pc'], 'IoT Device': ['chip', 'g-iot'], 'Home Assistant': ['home', 'g-iot'],
    'Proxmox Server': ['server', 'g-srv'], 'Docker Host': ['server', 'g-srv'], 'UPS': ['battery', 'g-iot'],
    'PLC': ['plc', 'g-iot'], 'Smart TV': ['tv', 'g-media'], 'Media Device': ['media', 'g-media'],
    'Database (MySQL)': ['db', 'g-srv'], 'Database (MSSQL)': ['db', 'g-srv'], 'Database (PostgreSQL)': ['db', 'g-srv'],
  };

  function icon(type) {
    const [shape, group] = TYPE_ICONS[type] || TYPE_ICONS.Unknown;
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('class', 'icon ' + group);
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('focusable', 'false');
    for (const [tag, attrs] of SHAPES[shape]) {
      const part = document.createElementNS(SVG_NS, tag);
      for (const [k, v] of Object.entries(attrs)) part.setAttribute(k, String(v));
      svg.appendChild(part);
    }
    return svg;
  }

  function svg(tag, attrs, ...children) {
    const node = document.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs || {})) node.setAttribute(k, String(v));
    for (const child of children) {
      node.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
    }
    return node;
  }

  // ---- Addresses -------------------------------------------------------------------

  const OCTET = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$/;

  // A dotted IPv4 address as a number, or null.
  function ipToInt(text) {
    if (typeof text !== 'string') return null;
    const parts = text.split('.');
    if (parts.length !== 4 || !parts.every((p) => OCTET.test(p))) return null;
    return ((+parts[0] * 256 + +parts[1]) * 256 + +parts[2]) * 256 + +parts[3];
  }

  function intToIp(n) {
    return [n >>> 24 & 255, n >>> 16 & 255, n >>> 8 & 255, n & 255].join('.');
  }

  // The sweep of one network form ("10.0.0.0/24", "10.0.0.0/255.255.255.0",
  // "10.0.0.9") as {first, count}; null when it does not read.
  function networkSpan(text) {
    const m = /^([^/]+)(?:\/(.+))?$/.exec(text);
    if (!m) return null;
    const addr = ipToInt(m[1]);
    if (addr === null) return null;
    let prefix = 32;
    if (m[2] !== undefined) {
      if (/^\d+$/.test(m[2]) && m[2].replace(/^0+(?=\d)/, '').length <= 2 && +m[2] <= 32) {
        prefix = +m[2];
      } else {
        const mask = ipToInt(m[2]);
        if (mask === null) return null;
        const ones = (bits) => (bits.toString(2).match(/1/g) || []).length;
        const inv = (~mask) >>> 0;
        if (((mask + 1) & mask) === 0 && mask !== 0xffffffff) prefix = 32 - ones(mask);       // host mask
        else if (((inv + 1) & inv) === 0) prefix = ones(mask);                                  // netmask
        else return null;
      }
    }
    const size = 2 ** (32 - prefix);
    const network = addr - (addr % size);
    if (prefix <= 30) return {first: network + 1, count: size - 2};
    return {first: network, count: size};
  }

  // A range text as the scan reads it: a network form, a start-end range
  // ("10.0.0.1-50", "10.0.0.1-10.0.0.50") or a comma list of these. Gives
  // {spans: [{first, count}] ascending and merged, count, key} (key: the
  // network text the scan stores it under), or {error, part} where error is
  // 'empty' (nothing typed, or an empty part of a list), 'order' (a
  // start-end range whose end lies before its start) or 'part' (the part
  // that does not read).
  function parseRange(input) {
    const text = String(input ?? '').trim();
    if (!text) return {error: 'empty', part: ''};
    const spans = [];
    const keys = [];
    let lone = null;
    const parts = text.split(',');
    for (const raw of parts) {
      const part = raw.trim();
      if (!part) return {error: 'empty', part: ''};
      const dash = part.split('-');
      if (dash.length === 1) {
        const span = networkSpan(part);
        if (!span) return {error: 'part', part};
        spans.push(span);
        keys.push(part);
        lone = parts.length === 1 ? text : null;
        continue;
      }
      if (dash.length !== 2) return {error: 'part', part};
      const a = dash[0].trim(), b = dash[1].trim();
      const from = ipToInt(a);
      let to = ipToInt(b);
      if (to === null && !b.includes('.') && OCTET.test(b)) to = ipToInt(a.slice(0, a.lastIndexOf('.') + 1) + b);
      if (from === null || to === null) return {error: 'part', part};
      if (to < from) return {error: 'order', part};
      spans.push({first: from, count: to - from + 1});
      keys.push(a + '-' + b);
    }
    spans.sort((x, y) => x.first - y.first);
    const merged = [];
    for (const s of spans) {
      const back = merged[merged.length - 1];
      if (back && s.first <= back.first + back.count) back.count = Math.max(back.count, s.first - back.first + s.count);
      else merged.push({first: s.first, count: s.count});
    }
    return {spans: merged, count: merged.reduce((n, s) => n + s.count, 0), key: lone ?? keys.join(', ')};
  }

  // The addresses a range text sweeps, as {first, count}, where they are one
  // run; null when it does not read or is a list with gaps.
  function rangeOf(text) {
    const r = parseRange(text);
    return r.spans && r.spans.length === 1 ? r.spans[0] : null;
  }

  // The network form of a range with a prefix length: "10.77.0.1/24" gives
  // "10.77.0.0/24"; null for anything else.
  function networkText(text) {
    const m = /^(\d+\.\d+\.\d+\.\d+)\/(\d{1,2})$/.exec(String(text || '').trim());
    if (!m || +m[2] > 32) return null;
    const addr = ipToInt(m[1]);
    if (addr === null) return null;
    const size = 2 ** (32 - +m[2]);
    return intToIp(addr - (addr % size)) + '/' + m[2];
  }

  // Sort key of a MAC address: its 48-bit value (any of the usual separators,
  // any case), anything else after them.
  function macSortKey(text) {
    const hex = String(text || '').replace(/[:\-.]/g, '');
    return /^[0-9a-fA-F]{12}$/.test(hex) ? parseInt(hex, 16) : 2 ** 49;
  }

  // Sort key of an address: dotted IPv4 by value, anything else after them.
  function ipSortKey(text) {
    const n = ipToInt(text);
    return n === null ? 2 ** 33 : n;
  }

  // The TCP ports named in a port text such as "22/SSH, 80/HTTP".
  function portsOf(portsStr) {
    const out = [];
    for (const m of String(portsStr || '').matchAll(/(\d+)\//g)) out.push(+m[1]);
    return out;
  }

  // Puts the text on the clipboard (through a selected text area where the
  // page is no secure context); a promise of whether it was copied.
  async function copyText(value) {
    try {
      if (navigator.clipboard && window.isSecureContext) {
        await navigator.clipboard.writeText(value);
        return true;
      }
      const area = el('textarea', {class: 'offscreen', readonly: true});
      area.value = value;
      document.body.appendChild(area);
      area.select();
      const done = document.execCommand('copy');
      area.remove();
      return done;
    } catch (e) {
      return false;
    }
  }

  return Object.freeze({el, append, clear, text, icon, svg, ipToInt, intToIp, rangeOf, parseRange, networkText, ipSortKey, macSortKey, portsOf,
                        copyText});
})();
