// How the lists show a MAC and a vendor: a MAC that the device chose itself
// (the locally administered bit of a unicast address, as phones and laptops
// use for privacy) carries the mark "privatna" ("private" in English), in an element of its own
// beside the MAC (the MAC's own text stays the address), and where the
// built-in vendor table has no name, the IEEE registry's name is shown marked
// "[IEEE]".
'use strict';

const MacInfo = (() => {
  // Six hex pairs joined by ':' or '-'; the second-lowest bit of the first
  // byte set and the lowest (multicast) clear.
  function isPrivate(mac) {
    const m = /^([0-9a-f]{2})([:-])[0-9a-f]{2}(\2[0-9a-f]{2}){4}$/i.exec(String(mac || ''));
    if (!m) return false;
    const first = parseInt(m[1], 16);
    return (first & 2) !== 0 && (first & 1) === 0;
  }

  // The mark's text for a table column's mark(), '' for a MAC the maker assigned.
  function privateMark(mac) {
    return isPrivate(mac) ? I18N.t('mac.private') : '';
  }

  // Shows the mark in `node` (an element beside the MAC's own) or hides it.
  function showPrivateMark(node, mac) {
    Dom.text(node, privateMark(mac));
    node.hidden = !isPrivate(mac);
  }

  function vendorText(d) {
    if (d.vendor) return d.vendor;
    return d.vendor_registry ? d.vendor_registry + ' [IEEE]' : '';
  }

  return {isPrivate, privateMark, showPrivateMark, vendorText};
})();
