#!/usr/bin/env bash
# Builds an installable package of Corvana from the release build.
#   scripts/package.sh deb   -> build-package/corvana_VERSION-1_amd64.deb, checked by lintian
# The package is built from its own tree without tests, so that the window's
# test hooks are not compiled into what is shipped.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-deb}
[ "$kind" = deb ] || { echo "usage: $0 deb" >&2; exit 2; }
bash scripts/build.sh package >/dev/null
# CPack writes the files as root's inside the package, whoever builds it.
(cd build-package && cpack -G DEB -B "$PWD" >/dev/null)
deb=$(ls -t build-package/corvana_*_amd64.deb | head -1)
echo "$deb"
if command -v lintian >/dev/null 2>&1; then lintian --info "$deb" || true; fi
