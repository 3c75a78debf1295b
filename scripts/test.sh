#!/usr/bin/env bash
# Installs what is missing, builds Corvana and runs its tests inside a fresh
# network namespace, so that no test can reach a real network.
#
#   scripts/test.sh          the release build and the whole suite: unit, lab,
#                            browser, window and stress tests, and every fuzz
#                            harness over its seeds
#   scripts/test.sh --full   the same, then the whole suite again under
#                            AddressSanitizer + UndefinedBehaviorSanitizer and
#                            under ThreadSanitizer, and a short run of each
#                            fuzz harness (CORVANA_FUZZ_SECONDS, default 5),
#                            and the Windows cross build with its tests under
#                            Wine (label windows)
#
# Extra arguments after the tier go to ctest, e.g. scripts/test.sh -L unit.
set -euo pipefail
cd "$(dirname "$0")/.."
full=0
if [ "${1:-}" = "--full" ]; then full=1; shift; fi
ctest_args=("$@")

bash scripts/install-deps.sh
started=$SECONDS
stamp() { printf '== %s (%ds)\n' "$1" $((SECONDS - started)); }

stamp "build (release)"
bash scripts/build.sh release
if [ $full -eq 1 ]; then
  stamp "build (address + undefined-behaviour sanitizers)"
  bash scripts/build.sh asan
  stamp "build (thread sanitizer)"
  bash scripts/build.sh tsan
  stamp "build (Windows, cross-compiled)"
  bash scripts/install-deps.sh --windows
  bash scripts/build.sh windows
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A scan joins every thread it started before it ends, so thread leaks are
# reported like races.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp}
jobs=${CORVANA_JOBS:-$(nproc)}
run_suite() {  # run_suite NAME BUILD_DIR
  stamp "tests ($1)"
  scripts/in-sandbox.sh ctest --test-dir "$2" -j "$jobs" --output-on-failure "${ctest_args[@]}"
}
run_suite release build
if [ $full -eq 1 ]; then
  run_suite "address + undefined-behaviour sanitizers" build-asan
  run_suite "thread sanitizer" build-tsan
  stamp "fuzz harnesses (short run of each)"
  scripts/in-sandbox.sh bash scripts/fuzz.sh "${CORVANA_FUZZ_SECONDS:-5}"
  # The Wine prefix is made once, before tests start in it side by side.
  stamp "Wine prefix"
  scripts/in-sandbox.sh bash scripts/wine-run.sh wineboot --init
  run_suite "Windows, under Wine" build-windows
fi
stamp "all passed"
