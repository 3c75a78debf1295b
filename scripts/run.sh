#!/usr/bin/env bash
# Installs what is needed, builds Corvana and runs it. Arguments go to the
# program; without any it scans the computer's own /24.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --build-only
bash scripts/build.sh release >/dev/null
if [ $# -eq 0 ]; then
  range=$(./build/corvana default-range 2>/dev/null || echo 192.168.1.0/24)
  exec ./build/corvana scan "$range"
fi
exec ./build/corvana "$@"
