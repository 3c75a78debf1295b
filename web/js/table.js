// KeyedTable: a sortable, filterable table whose rows follow a list of records
// by key. It is built of grid rows with table roles rather than a <table>: a
// table lays out every row again when one cell changes, grid rows lay out by
// themselves, and rows out of sight not at all. update() touches only what changed: a new key adds a row, a changed
// cell gets its new text, a vanished key loses its row, and rows move only
// where the order changed. A poll of a scan's progress therefore never
// redraws the list.
//
// Columns: {id, label (label key), text(item) -> string, sort(item) -> number
// or string (default: the text), render(td, item) (optional: builds the cell
// from scratch whenever the text changes), sub(item) (optional: a second,
// smaller line), mark(item) (optional: a short mark in an element of its own
// after the last line's text, not part of that text; '' for none), cls (cell
// class)}.
//
// Keyboard: the arrow keys move the focus from cell to cell (the open
// column's button stands for its cell), and a focused cell shows its whole
// text in a tooltip, as the pointer's hover shows its title (Escape hides it).
'use strict';

class KeyedTable {
  constructor(table, {columns, key, onOpen, openColumn, emptyNode, noMatchNode, countNode, defaultSort}) {
    this.table = table;
    table.setAttribute('role', 'table');
    this.columns = columns;
    this.key = key;
    this.onOpen = onOpen || null;
    this.openColumn = openColumn || null;
    this.emptyNode = emptyNode || null;
    this.countNode = countNode || null;
    this.noMatchNode = noMatchNode || null;  // shown when rows exist but the filter hides them all
    this.rows = new Map();  // key -> {tr, tds, texts, item, seq, shown}
    this.seq = 0;
    this.sortBy = defaultSort ? defaultSort.id : null;
    this.sortDir = defaultSort ? defaultSort.dir : 1;
    this.filter = null;
    this.collator = new Intl.Collator(undefined, {numeric: true, sensitivity: 'base'});
    this.order = [];  // entries in their displayed order
    this._buildHead();
    this.tbody = Dom.el('div', {role: 'rowgroup', class: 'body'});
    table.appendChild(this.tbody);
    this.tbody.addEventListener('keydown', (ev) => this._moveFocus(ev));
    this.tbody.addEventListener('focusin', (ev) => KeyedTable._showTip(ev.target));
    this.tbody.addEventListener('focusout', () => KeyedTable._hideTip());
    document.addEventListener('corvana:lang', () => this._labelHead());
  }

  _buildHead() {
    const thead = Dom.el('div', {role: 'rowgroup', class: 'head'});
    const tr = Dom.el('div', {role: 'row', class: 'row'});
    this.ths = [];
    for (const col of this.columns) {
      const th = Dom.el('div', {role: 'columnheader', class: ('c-' + col.id + ' ' + (col.cls || '')).trim()});
      const button = Dom.el('button', {type: 'button', class: 'sort', on: {click: () => this._toggleSort(col.id)}});
      th.appendChild(button);
      tr.appendChild(th);
      this.ths.push({th, button, col});
    }
    thead.appendChild(tr);
    this.table.appendChild(thead);
    this._labelHead();
  }

  _labelHead() {
    for (const {th, button, col} of this.ths) {
      const label = I18N.t(col.label);
      Dom.text(button, label);
      button.title = I18N.t('list.sort', {col: label});
      if (this.sortBy === col.id) th.setAttribute('aria-sort', this.sortDir > 0 ? 'ascending' : 'descending');
      else th.removeAttribute('aria-sort');
      th.classList.toggle('sorted', this.sortBy === col.id);
      th.classList.toggle('desc', this.sortBy === col.id && this.sortDir < 0);
    }
  }

  _toggleSort(id) {
    if (this.sortBy === id) this.sortDir = -this.sortDir;
    else {
      this.sortBy = id;
      this.sortDir = 1;
    }
    this._labelHead();
    this._layout();
  }

  setFilter(fn) {
    this.filter = fn;
    this._layout();
  }

  // Follows the records; gives nothing.
  update(items) {
    const seen = new Set();
    for (const item of items) {
      const k = this.key(item);
      if (seen.has(k)) continue;
      seen.add(k);
      let entry = this.rows.get(k);
      if (!entry) {
        entry = this._newRow(k, item);
        this.rows.set(k, entry);
      }
      entry.item = item;
      this._fill(entry);
    }
    for (const [k, entry] of this.rows) {
      if (!seen.has(k)) {
        entry.tr.remove();
        this.rows.delete(k);
      }
    }
    this._layout();
  }

  clear() {
    this.update([]);
    this.seq = 0;
  }

  _newRow(k, item) {
    const tr = Dom.el('div', {role: 'row', class: 'row'});
    const tds = this.columns.map((col) => {
      const td = Dom.el('div', {role: 'cell', class: col.cls || null, tabindex: -1});
      tr.appendChild(td);
      return td;
    });
    const entry = {k, tr, tds, texts: new Array(this.columns.length).fill(null), item, seq: this.seq++, shown: true};
    if (this.onOpen) {
      tr.classList.add('openable');
      // A press that drags (selecting text in the row) selects, it does not
      // open; so does one that ends with new text selected.
      let down = null;
      const selected = () => String(window.getSelection() || '');
      tr.addEventListener('mousedown', (ev) => { down = {x: ev.clientX, y: ev.clientY, text: selected()}; });
      tr.addEventListener('click', (ev) => {
        if (ev.target.closest('button, a, input, select')) return;
        const from = down;
        down = null;
        if (from && Math.hypot(ev.clientX - from.x, ev.clientY - from.y) > 4) return;
        const text = selected();
        if (text && (!from || text !== from.text)) return;
        this.onOpen(entry.item);
      });
    }
    return entry;
  }

  _fill(entry) {
    const {item} = entry;
    for (let i = 0; i < this.columns.length; i++) {
      const col = this.columns[i];
      const main = col.text(item);
      const mark = col.mark ? col.mark(item) : '';
      const value = (col.sub ? main + '\u0000' + col.sub(item) : main) + (mark ? '\u0001' + mark : '');
      if (value === entry.texts[i]) continue;
      entry.texts[i] = value;
      const td = entry.tds[i];
      // The whole text on hover, for a cell too narrow to show it.
      const full = col.sub ? [main, col.sub(item)].filter((t) => t).join('\n') : main;
      if (full) td.title = full;
      else td.removeAttribute('title');
      if (col.id === this.openColumn && this.onOpen) {
        if (!entry.openButton) {
          Dom.clear(td);
          entry.openButton = Dom.el('button', {type: 'button', class: 'link', on: {click: () => this.onOpen(entry.item)}});
          td.appendChild(entry.openButton);
          if (col.sub) {
            entry.sub = Dom.el('span', {class: 'sub'});
            td.appendChild(entry.sub);
          }
        }
        Dom.text(entry.openButton, main);
        if (col.sub) KeyedTable._line(entry.sub, col.sub(item), mark);
        else if (col.mark) {
          if (!entry.markAfter) td.appendChild(entry.markAfter = Dom.el('span'));
          KeyedTable._line(entry.markAfter, '', mark);
        }
      } else if (col.render) {
        Dom.clear(td);
        col.render(td, item);
      } else if (col.sub) {
        Dom.clear(td);
        td.append(Dom.el('span', null, main), KeyedTable._line(Dom.el('span', {class: 'sub'}), col.sub(item), mark));
      } else if (mark) {
        Dom.clear(td);
        KeyedTable._line(td, main, mark);
      } else {
        td.textContent = main;
      }
    }
  }

  // Fills an element with a text and, when there is one, the mark after it;
  // gives the element.
  static _line(node, text, mark) {
    Dom.clear(node);
    if (text) node.appendChild(document.createTextNode(text));
    if (mark) node.appendChild(Dom.el('span', {class: 'mark'}, mark));
    return node;
  }

  // An arrow key moves the focus to the next cell of the row, or to the same
  // cell of the next row the filter shows.
  _moveFocus(ev) {
    if (ev.key === 'Escape' && KeyedTable.tipFor) {
      KeyedTable._hideTip();
      return;
    }
    const step = {ArrowRight: [0, 1], ArrowLeft: [0, -1], ArrowDown: [1, 0], ArrowUp: [-1, 0]}[ev.key];
    const td = step && ev.target.closest('[role=cell]');
    if (!td || ev.altKey || ev.ctrlKey || ev.metaKey || ev.shiftKey) return;
    let row = td.parentElement;
    const col = Array.prototype.indexOf.call(row.children, td) + step[1];
    if (step[0]) {
      do row = step[0] > 0 ? row.nextElementSibling : row.previousElementSibling; while (row && row.hidden);
    }
    if (!row || col < 0 || col >= row.children.length) return;
    const cell = row.children[col];
    (cell.querySelector(':scope > button.link') || cell).focus();
    ev.preventDefault();
  }

  // The one tooltip of the lists: the focused cell's whole text (its title)
  // below it, and the focused element described by it.
  static _showTip(target) {
    KeyedTable._hideTip();
    const td = target.closest('[role=cell]');
    if (!td || !td.title) return;
    let tip = document.getElementById('cell-tip');
    if (!tip) document.body.appendChild(tip = Dom.el('div', {id: 'cell-tip', class: 'tip', role: 'tooltip', hidden: true}));
    Dom.text(tip, td.title);
    tip.hidden = false;
    const box = td.getBoundingClientRect();
    tip.style.left = Math.max(4, Math.min(box.left, window.innerWidth - tip.offsetWidth - 4)) + 'px';
    const below = box.bottom + 4;
    tip.style.top = (below + tip.offsetHeight > window.innerHeight ? box.top - tip.offsetHeight - 4 : below) + 'px';
    target.setAttribute('aria-describedby', 'cell-tip');
    KeyedTable.tipFor = target;
  }

  static _hideTip() {
    const tip = document.getElementById('cell-tip');
    if (tip) tip.hidden = true;
    if (KeyedTable.tipFor) KeyedTable.tipFor.removeAttribute('aria-describedby');
    KeyedTable.tipFor = null;
  }

  _sortValue(entry, col) {
    return col.sort ? col.sort(entry.item) : col.text(entry.item);
  }

  // Shows and hides rows by the filter and puts them in order, moving only
  // the rows that are out of place.
  _layout() {
    const entries = Array.from(this.rows.values());
    const col = this.columns.find((c) => c.id === this.sortBy);
    if (col) {
      const keys = new Map(entries.map((e) => [e, this._sortValue(e, col)]));
      const dir = this.sortDir;
      entries.sort((a, b) => {
        const x = keys.get(a), y = keys.get(b);
        let c;
        if (typeof x === 'number' && typeof y === 'number') c = x - y;
        else c = this.collator.compare(String(x), String(y));
        return c !== 0 ? c * dir : a.seq - b.seq;
      });
    } else {
      entries.sort((a, b) => a.seq - b.seq);
    }
    let shown = 0;
    for (const e of entries) {
      const visible = !this.filter || this.filter(e.item);
      if (visible !== e.shown) {
        e.shown = visible;
        e.tr.hidden = !visible;
      }
      if (visible) shown++;
    }
    let cursor = this.tbody.firstChild;
    for (const e of entries) {
      if (e.tr === cursor) cursor = cursor.nextSibling;
      else this.tbody.insertBefore(e.tr, cursor);
    }
    this.order = entries;
    if (this.emptyNode) this.emptyNode.hidden = entries.length !== 0;
    if (this.noMatchNode) this.noMatchNode.hidden = !(entries.length !== 0 && shown === 0);
    if (this.countNode) Dom.text(this.countNode, entries.length ? I18N.t('list.shown', {shown, total: entries.length}) : '');
    this.shown = shown;
  }

  // The records in their displayed order: all of them, or with shownOnly
  // only those the filter shows.
  listed(shownOnly) {
    return this.order.filter((e) => !shownOnly || e.shown).map((e) => e.item);
  }

  relabel() {
    this._labelHead();
    for (const entry of this.rows.values()) {
      entry.texts.fill(null);
      this._fill(entry);
    }
    this._layout();
  }
}
