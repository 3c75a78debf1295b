#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each on its seed corpus for the given number of seconds (default 10).
#   scripts/fuzz.sh [SECONDS] [NAME...]
# A longer run, e.g. scripts/fuzz.sh 600, is the documented deep run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}; shift || true
dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANA_SANITIZE=address \
  -DCORVANA_FUZZ=ON -DCORVANA_TESTS=OFF -DCORVANA_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$dir" -j "${CORVANA_JOBS:-$(nproc)}" >/dev/null
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do [ -e "$f" ] && names+=("$(basename "$f" .cpp)"); done
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for name in "${names[@]}"; do
  seeds=fuzz/corpus/${name%_fuzz}
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
  echo "== $name (${seconds}s)"
  rc=0
  "$dir/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 "$work" >"$work.log" 2>&1 || rc=$?
  grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' "$work.log" || true
  if [ "$rc" -ne 0 ]; then tail -40 "$work.log" >&2; echo "fuzzer $name failed" >&2; exit 1; fi
  rm -rf "$work" "$work.log"
done
