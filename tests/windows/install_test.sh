#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh temporary prefix: a silent
# install into Program Files and one into a folder given with /D=, the
# installed program run with --version from its folder, the files, the
# Start-menu shortcut and the Uninstall key checked, then a silent uninstall
# after which none of them is left.
#   scripts/in-sandbox.sh bash tests/windows/install_test.sh [SETUP.EXE]
# (default: build-windows/package/Corvana-VERSION-setup.exe from
# scripts/package.sh windows). With CORVANA_WINDOWS_EXE set, the package holds
# that program in corvana.exe's place: then --version is only checked to reach
# it (print_argv.exe echoes its arguments).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. "$root/tests/support/programs.sh"
need ip wine wineserver wineboot
if ip -o link show | grep -qv ': lo:'; then
  echo "install_test.sh: not in a sandbox with only loopback; use scripts/in-sandbox.sh" >&2
  exit 2
fi
version=$(sed -n 's/.*APP_VERSION = "\([0-9.]*\)".*/\1/p' src/app/version.hpp)
setup=${1:-$root/build-windows/package/Corvana-$version-setup.exe}
[ -f "$setup" ] || { echo "no $setup: scripts/package.sh windows" >&2; exit 2; }

export WINEPREFIX=$(mktemp -d) WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
drive=$WINEPREFIX/drive_c
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvana'
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvana.lnk"
wineboot -i >/dev/null 2>&1 || true
wineserver -w

# A Linux path as Wine's Z: drive names it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# A Windows folder (C:\...) as a path in the prefix.
unix_of() { local p=${1#C:}; printf '%s%s' "$drive" "${p//\\//}"; }

check_install() {  # WINDOWS_FOLDER ARGS...
  local win=$1; shift
  local dir; dir=$(unix_of "$win")
  # Through cmd, so that /D= reaches the installer unquoted, as NSIS wants it
  # (the last option, spaces and all).
  wine cmd /c "$(winpath "$setup") /S $*"
  wineserver -w
  for f in corvana.exe corvana.ico uninstall.exe web/index.html web/js/app.js web/css/app.css web/data/rules.tsv \
           ieee-data/oui.csv ieee-data/mam.csv ieee-data/oui36.csv ieee-data/iab.csv; do
    [ -f "$dir/$f" ] || fail "$win: $f was not installed"
  done
  [ -f "$shortcut" ] || fail "no Start-menu shortcut"
  # The link keeps its names as UTF-16: drop the zero bytes to read them.
  tr -d '\0' <"$shortcut" 2>/dev/null | grep -qaF "$win\corvana.ico" || fail "the shortcut does not carry the icon"
  local reg; reg=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
  grep -q "DisplayName.*Corvana $version" <<<"$reg" || fail "$win: no Uninstall key with the display name"
  grep -qF "UninstallString    REG_SZ    \"$win\\uninstall.exe\"" <<<"$reg" || fail "$win: Uninstall key without the uninstaller's path: $reg"
  # The installed program, from its folder.
  local out rc=0
  out=$(cd "$dir" && wine ./corvana.exe --version 2>/dev/null | tr -d '\r' | tr '\0' '\n') || rc=$?
  if [ -n "${CORVANA_WINDOWS_EXE:-}" ]; then
    grep -qx -- "--version" <<<"$out" || fail "the stand-in program did not run from $win"
  else
    [ "$rc" = 0 ] || fail "corvana.exe --version ended with $rc"
    grep -q "$version" <<<"$out" || fail "corvana.exe --version printed: $out"
  fi
  # Silent uninstall: the uninstaller runs from a copy of itself; wait for it.
  wine "$dir/uninstall.exe" /S
  wineserver -w
  [ ! -e "$dir" ] || fail "$win is left after uninstalling: $(find "$dir" | head -5)"
  [ ! -e "$shortcut" ] || fail "the shortcut is left after uninstalling"
  if wine reg query "$key" >/dev/null 2>&1; then fail "the Uninstall key is left after uninstalling"; fi
}

check_install 'C:\Program Files\Corvana'
check_install 'C:\Alati za mrezu\Corvana' '/D=C:\Alati za mrezu\Corvana'
[ -d "$drive/Alati za mrezu" ] && rmdir "$drive/Alati za mrezu" 2>/dev/null || true

if [ "$failures" = 0 ]; then echo "install_test: all checks passed"; else echo "install_test: $failures failed" >&2; exit 1; fi
