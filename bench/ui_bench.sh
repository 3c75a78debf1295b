#!/usr/bin/env bash
# Page benchmark: the scan view polling a 2,000-device scan in Chromium (the
# pages and generated progress answers from a loopback server); prints
# the time per poll-and-update.   bench/ui_bench.sh [DEVICES]
# Needs the browser-test packages (scripts/install-deps.sh installs them) and
# runs inside a fresh network namespace with only loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d tests/ui/node_modules/playwright-core ] || { echo "run scripts/install-deps.sh first (playwright-core)" >&2; exit 1; }
exec scripts/in-sandbox.sh node bench/ui_bench.mjs "${1:-2000}"
