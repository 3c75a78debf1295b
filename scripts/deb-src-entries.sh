#!/usr/bin/env bash
# Prints deb-src entries (deb822 form) made from the machine's own binary apt
# entries for its Debian release: the same URIs, the suites of this release
# (bookworm, bookworm-updates, bookworm-security, ...), the same components and
# Signed-By. Entries of other suites (another vendor's repository) are left out.
#   usage: scripts/deb-src-entries.sh [ROOT]   (ROOT: a folder holding etc/, for tests)
set -euo pipefail
root=${1:-}
codename=$(. "$root/etc/os-release" && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || { echo "deb-src-entries: no VERSION_CODENAME in $root/etc/os-release" >&2; exit 1; }
files=()
[ -f "$root/etc/apt/sources.list" ] && files+=("$root/etc/apt/sources.list")
for f in "$root"/etc/apt/sources.list.d/*.list "$root"/etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && files+=("$f")
done
[ ${#files[@]} -gt 0 ] || exit 0
awk -v codename="$codename" '
  function ours(suite) { return suite == codename || index(suite, codename "-") == 1 }
  function emit(uris, suites, comps, signed,   n, i, s, kept) {
    n = split(suites, s, /[ \t]+/); kept = ""
    for (i = 1; i <= n; i++) if (s[i] != "" && ours(s[i])) kept = kept (kept == "" ? "" : " ") s[i]
    if (kept == "" || uris == "" || comps == "") return
    if (printed++) print ""
    print "Types: deb-src"; print "URIs: " uris; print "Suites: " kept; print "Components: " comps
    if (signed != "") print "Signed-By: " signed
  }
  function flush() {
    if (is822 && types ~ /(^|[ \t])deb([ \t]|$)/ && tolower(enabled) != "no") emit(uris, suites, comps, signed)
    types = uris = suites = comps = signed = enabled = ""
  }
  FNR == 1 { flush(); is822 = FILENAME ~ /\.sources$/ }
  is822 {
    if ($0 ~ /^[ \t]*$/) { flush(); next }
    if ($0 ~ /^#/) next
    key = $0; sub(/:.*/, "", key); val = $0; sub(/^[^:]*:[ \t]*/, "", val)
    if (key == "Types") types = val
    else if (key == "URIs") uris = val
    else if (key == "Suites") suites = val
    else if (key == "Components") comps = val
    else if (key == "Enabled") enabled = val
    else if (key == "Signed-By" && val !~ /^[ \t]*$/) signed = val
    next
  }
  # One-line form: deb [options] URI SUITE COMPONENT...
  $1 == "deb" {
    i = 2; signed = ""
    if ($2 ~ /^\[/) {
      opts = ""
      for (; i <= NF; i++) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } }
      if (match(opts, /signed-by=[^] \t]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
    }
    uri = $i; suite = $(i + 1); comps = ""
    for (j = i + 2; j <= NF && $j !~ /^#/; j++) comps = comps (comps == "" ? "" : " ") $j
    emit(uri, suite, comps, signed)
    signed = ""
  }
  END { flush() }
' "${files[@]}"
