#!/usr/bin/env bash
# Discovery benchmark: parse throughput of each discovery parser on its seed
# corpus, then the mDNS listener (3.0 s window) under 50,000 datagrams sent to
# it over loopback, once as a burst and once spread over 2.4 s: how many were
# received and parsed, when the window ended, and the listener's CPU time.
#   sudo bench/discovery_bench.sh [COUNT] [DURATION]   (runs inside a fresh network namespace)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${CORVANA_BENCH_INNER:-}" != 1 ]; then
  [ -x build/bench/discovery_bench ] || bash scripts/build.sh release
  exec env CORVANA_BENCH_INNER=1 scripts/in-sandbox.sh bash "$0" "$@"
fi
# Multicast (the listener's group and its own query) stays on loopback.
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo
build/bench/discovery_bench fuzz/corpus "${1:-50000}" "${2:-3.0}"
