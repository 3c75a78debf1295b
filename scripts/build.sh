#!/usr/bin/env bash
# Configures and builds one flavour of Corvana.
#   scripts/build.sh [release|asan|tsan|fuzz|package|windows]   (default: release)
# release -> build/, asan -> build-asan/ (Address + UndefinedBehavior),
# tsan -> build-tsan/ (clang), fuzz -> build-fuzz/ (clang, libFuzzer harnesses),
# package -> build-package/ (the release flavour without tests and without the
# window's test hooks: what the packages ship), windows -> build-windows/
# (cross-built with mingw-w64; its libraries from scripts/windows-deps.sh).
# Every flavour compiles through ccache when it is installed. The cache keys
# leave out where the tree lies (paths are taken relative to the tree, the
# working folder is not hashed), so a fresh clone reuses an earlier clone's
# objects.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=${CORVANA_JOBS:-$(nproc)}
case "$flavour" in
  release) dir=build; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=build-asan; args=(-DCMAKE_BUILD_TYPE=Debug -DCORVANA_SANITIZE=address) ;;
  tsan) dir=build-tsan; args=(-DCMAKE_BUILD_TYPE=Debug -DCORVANA_SANITIZE=thread
                              -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  fuzz) dir=build-fuzz; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANA_SANITIZE=address
                              -DCORVANA_FUZZ=ON -DCORVANA_TESTS=OFF
                              -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  windows) dir=build-windows; bash scripts/windows-deps.sh "$dir/deps"
           args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake) ;;
  package) dir=build-package; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANA_TESTS=OFF -DCORVANA_TEST_HOOKS=OFF) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
ninja -C "$dir" -j "$jobs"
