#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each on a copy of its seed corpus for the given number of seconds
# (default 10), two at a time. An input that fails a harness is kept under
# build-fuzz/test-output/fuzz/NAME/.
#   scripts/fuzz.sh [SECONDS] [NAME...]
# A longer run, e.g. scripts/fuzz.sh 600, is the documented deep run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}; shift || true
bash scripts/build.sh fuzz >/dev/null
cmake -S . -B build-fuzz -DCORVANA_FUZZ_SECONDS="$seconds" >/dev/null
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
filter=()
if [ $# -gt 0 ]; then
  names=("$@")
  filter=(-R "^fuzz\\.($(IFS='|'; echo "${names[*]%_fuzz}"))\$")
fi
ctest --test-dir build-fuzz -L fuzz -j "${CORVANA_JOBS:-$(nproc)}" --output-on-failure "${filter[@]}"
