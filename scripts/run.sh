#!/usr/bin/env bash
# Installs what is needed, builds Corvana and runs it. Arguments go to the
# program. Without any it opens the desktop window where a display exists
# (DISPLAY or WAYLAND_DISPLAY), and otherwise serves the same pages to a
# browser on this computer (`corvana serve`, which prints the address to open).
#
# Run it as yourself, not with sudo: the program and its window run as the user
# who started this script. sudo is asked for only when Debian packages are
# missing (to install them). Echo checks without root use the system's
# unprivileged ICMP socket, or the ping command where that is off.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ] && [ -e build ] && ! [ -w build ]; then
  echo "build/ belongs to $(stat -c %U build) (an earlier run with sudo?) and cannot be written;" >&2
  echo "remove it once with: sudo rm -rf $(pwd)/build" >&2
  exit 1
fi
bash scripts/install-deps.sh --build-only
bash scripts/build.sh release >/dev/null
if [ $# -eq 0 ]; then
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/corvana
  fi
  echo "No display found: serving the pages to a browser instead." >&2
  exec ./build/corvana serve
fi
exec ./build/corvana "$@"
