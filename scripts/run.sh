#!/usr/bin/env bash
# Installs what is needed, builds Corvana and runs it. Arguments go to the
# program. Without any it opens the desktop window where a display exists
# (DISPLAY or WAYLAND_DISPLAY), and otherwise serves the same pages to a
# browser on this computer (`corvana serve`, which prints the address to open).
set -euo pipefail
cd "$(dirname "$0")/.."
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
