#!/usr/bin/env bash
# Installs what is needed, builds Corvana three times (plain, with Address and
# UndefinedBehavior sanitizers, with ThreadSanitizer), runs the whole test suite of
# each build inside a fresh network namespace, so that no test can reach a real
# network, and gives each fuzz harness a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
bash scripts/build.sh asan
bash scripts/build.sh tsan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp}
scripts/in-sandbox.sh bash -c '
  set -e
  echo "== tests (release)"
  ctest --test-dir build -j2 --output-on-failure
  echo "== tests (address + undefined-behaviour sanitizers)"
  ctest --test-dir build-asan -j2 --output-on-failure
  echo "== tests (thread sanitizer)"
  ctest --test-dir build-tsan -j2 --output-on-failure
'
if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "== fuzz harnesses (short run of each)"
  scripts/in-sandbox.sh bash scripts/fuzz.sh "${CORVANA_FUZZ_SECONDS:-5}"
fi
