#!/usr/bin/env bash
# `corvana watch` between runs: its processor time per idle hour and its
# resident memory. Starts a watcher of loopback's one address (inside a
# network namespace with only loopback), waits for its first run to be
# stored, then samples /proc over an idle stretch (default 120 s) and
# scales the processor time to an hour.
#   bench/watch_bench.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
idle=${1:-120}
jobs=${CORVANA_JOBS:-2}
[ -f build/build.ninja ] || bash scripts/build.sh release >/dev/null
ninja -C build -j "$jobs" corvana >/dev/null
data=$(mktemp -d /tmp/corvana-bench-XXXXXX)
trap 'rm -rf "$data"' EXIT
scripts/in-sandbox.sh bash -c '
  set -euo pipefail
  data=$1 idle=$2
  CORVANA_DATA_DIR=$data build/corvana watch 127.0.0.1/32 --every 1h --no-ports --no-cameras --no-mikrotik \
    --no-snmp --dns-names-only >"$data/log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do grep -q "next run at" "$data/log" && break; sleep 0.2; done
  ticks() { awk "{print \$14 + \$15}" "/proc/$pid/stat"; }
  hz=$(getconf CLK_TCK)
  t0=$(ticks)
  sleep "$idle"
  t1=$(ticks)
  rss=$(awk "/VmRSS/ {print \$2}" "/proc/$pid/status")
  kill "$pid"
  wait "$pid" || true
  awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$idle" -v rss="$rss" \
    "BEGIN { printf \"watch idle: %.3f CPU-s over %d s, %.3f CPU-s per hour; RSS %.1f MB\n\", d / hz, s, d / hz * 3600 / s, rss / 1024 }"
' watch-bench "$data" "$idle"
