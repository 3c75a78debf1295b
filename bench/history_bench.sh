#!/usr/bin/env bash
# Scan history: builds bench/history_bench.cpp in the release build and runs
# it inside a network namespace with only loopback, on a database in a fresh
# temporary folder. Prints one line per figure.
#   bench/history_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CORVANA_JOBS:-2}
[ -f build/build.ninja ] || bash scripts/build.sh release >/dev/null
ninja -C build -j "$jobs" history_bench >/dev/null
data=$(mktemp -d /tmp/corvana-bench-XXXXXX)
trap 'rm -rf "$data"' EXIT
echo "history bench: $(nproc) cores, SQLite $(sqlite3 --version | cut -d' ' -f1), data in $data"
scripts/in-sandbox.sh env CORVANA_DATA_DIR="$data" build/bench/history_bench
