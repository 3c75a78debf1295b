#!/usr/bin/env bash
# Configures and builds one flavour of Corvana.
#   scripts/build.sh [release|asan|tsan]   (default: release)
# release -> build/, asan -> build-asan/ (Address + UndefinedBehavior), tsan -> build-tsan/ (clang)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=${CORVANA_JOBS:-$(nproc)}
case "$flavour" in
  release) dir=build; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=build-asan; args=(-DCMAKE_BUILD_TYPE=Debug -DCORVANA_SANITIZE=address) ;;
  tsan) dir=build-tsan; args=(-DCMAKE_BUILD_TYPE=Debug -DCORVANA_SANITIZE=thread
                              -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
ninja -C "$dir" -j "$jobs"
