#!/usr/bin/env bash
# Builds an installable package of Corvana.
#   scripts/package.sh deb      -> build-package/corvana_VERSION-1_amd64.deb, checked by lintian
#   scripts/package.sh windows  -> build-windows/package/Corvana-VERSION-setup.exe (NSIS) and
#                                  build-windows/package/Corvana-VERSION-portable.zip
# The Debian package is built from its own tree without tests, so that the
# window's test hooks are not compiled into what is shipped. The Windows
# packages hold one folder: corvana.exe, its icon and the pages (web\), which
# the program reads from its own folder, and the IEEE registries (ieee-data\). CORVANA_WINDOWS_EXE names another
# program to package in corvana.exe's place (for the installer's own tests).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-deb}
case "$kind" in
  deb) ;;
  windows)
    version=$(sed -n 's/.*APP_VERSION = "\([0-9.]*\)".*/\1/p' src/app/version.hpp)
    bash scripts/build.sh windows >/dev/null
    exe=${CORVANA_WINDOWS_EXE:-build-windows/corvana.exe}
    [ -f "$exe" ] || { echo "no $exe (scripts/build.sh windows makes it)" >&2; exit 1; }
    out=$PWD/build-windows/package
    stage=$out/Corvana
    rm -rf "$stage" && mkdir -p "$stage"
    cp "$exe" "$stage/corvana.exe"
    # The build keeps its debugging information; the package does not.
    x86_64-w64-mingw32-strip "$stage/corvana.exe"
    cp -r web "$stage/web"
    find "$stage/web" -name .keep -delete
    # The IEEE registries of Debian's ieee-data, so that vendors are named as on Linux.
    mkdir "$stage/ieee-data"
    for f in oui.csv mam.csv oui36.csv iab.csv; do cp "/usr/share/ieee-data/$f" "$stage/ieee-data/$f"; done
    python3 dist/windows/make_ico.py dist/corvana.svg "$stage/corvana.ico"
    # What the uninstaller removes: every installed file, then every folder,
    # deepest first, each by its name (never a whole tree).
    (cd "$stage" && {
      find . -type f | LC_ALL=C sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
      find . -mindepth 1 -type d | LC_ALL=C sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
    }) >"$out/uninstall_files.nsh"
    setup=$out/Corvana-$version-setup.exe
    zip=$out/Corvana-$version-portable.zip
    makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DUNLIST="$out/uninstall_files.nsh" \
      -DOUTFILE="$setup" dist/windows/corvana.nsi
    rm -f "$zip"
    (cd "$out" && zip -qrX "$zip" Corvana)
    echo "$setup"
    echo "$zip"
    exit 0 ;;
  *) echo "usage: $0 deb|windows" >&2; exit 2 ;;
esac
bash scripts/build.sh package >/dev/null
# CPack writes the files as root's inside the package, whoever builds it.
(cd build-package && cpack -G DEB -B "$PWD" >/dev/null)
deb=$(ls -t build-package/corvana_*_amd64.deb | head -1)
echo "$deb"
if command -v lintian >/dev/null 2>&1; then lintian --info "$deb" || true; fi
