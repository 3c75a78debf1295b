#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, in the build's own Wine
# prefix (made on first use):   scripts/wine-run.sh PROGRAM.exe [ARG...]
# ctest of build-windows/ runs every Windows test through it.
#
# The program may send packets (a scan, a listener), so it runs only inside a
# network namespace without a route anywhere (scripts/in-sandbox.sh, or a
# test LAN's namespace): with a default route it refuses to start.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 PROGRAM.exe [ARG...]" >&2; exit 2; }
. "$(dirname "$0")/../tests/support/programs.sh"
need ip wine wineserver
if [ -n "$(ip -4 route show default 2>/dev/null)" ] || [ -n "$(ip -6 route show default 2>/dev/null)" ]; then
  echo "wine-run: this network namespace has a route out; run it inside scripts/in-sandbox.sh" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${CORVANA_WINEPREFIX:-$here/build-windows/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No desktop integration, no Mono or Gecko installers: a bare prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=d}
mkdir -p "$WINEPREFIX"
exec wine "$@"
