#!/usr/bin/env bash
# Store and bridge read paths: builds bench/store_bench.cpp in the release
# build and runs it, inside a network
# namespace with only loopback, on a database in a fresh temporary folder on
# the same file system as /tmp. Prints one line per figure.
#   bench/store_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CORVANA_JOBS:-2}
[ -f build/build.ninja ] || bash scripts/build.sh release >/dev/null
ninja -C build -j "$jobs" store_bench >/dev/null
data=$(mktemp -d /tmp/corvana-bench-XXXXXX)
trap 'rm -rf "$data"' EXIT
echo "store bench: $(nproc) cores, SQLite $(sqlite3 --version | cut -d' ' -f1), data in $data ($(df -T "$data" | awk 'NR==2 {print $2}'))"
scripts/in-sandbox.sh env CORVANA_DATA_DIR="$data" build/bench/store_bench
echo "database file: $(du -h "$data/Corvana_data.db" | cut -f1)"
