#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Corvana needs.
# Services that packages would start (nginx, sshd, snmpd, avahi, mactelnetd, mariadb)
# are kept from starting while they are installed, by a policy-rc.d guard: some of
# them announce themselves on the network, and the tests start their own copies
# inside private network namespaces. The guard is put back as it was found. No
# process that this script did not start is ever stopped.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || SUDO=sudo
SUDO=${SUDO:-}
export DEBIAN_FRONTEND=noninteractive

BUILD_PKGS=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libpcre2-dev libutf8proc-dev libssl-dev
  libcurl4-openssl-dev uuid-dev libgtk-3-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev
  libcli11-dev libgtest-dev googletest zlib1g-dev ccache libpq-dev)
# Every program a test starts is listed with its package in
# tests/outside_programs.txt, and a unit test checks that each such package is
# in one of these lists (the essential ones too, which every Debian system has).
TEST_PKGS=(bash dash coreutils findutils grep sed hostname dpkg iproute2 nftables
  iputils-ping procps util-linux mount libcap2-bin dnsmasq-base openssh-server openssh-client nginx
  mariadb-server mariadb-server-core mariadb-client-core snmpd snmp avahi-daemon
  python3 python3-minimal python3-zeroconf mactelnet-server xvfb xauth x11-utils
  chromium openssl nmap fping arp-scan time psmisc ieee-data samba lintian systemd
  postgresql-15 postgresql-client-common tzdata dbus-daemon dbus-bin notification-daemon)

# The Windows cross build (scripts/build.sh windows): the compiler, and what
# builds its libraries from Debian's source packages (tclsh makes SQLite's
# one-file form; perl runs OpenSSL's Configure and makes PostgreSQL's
# generated headers; libpq's release needs no bison or flex); Wine, which runs its tests, and curl, which drives its serve
# mode from the Linux side; NSIS and zip, which make its installer and its
# portable zip.
WINDOWS_PKGS=(g++-mingw-w64-x86-64-posix dpkg-dev make perl tcl8.6 xz-utils wine wine64 curl nsis zip)

want=("${BUILD_PKGS[@]}")
case "${1:-}" in
  --build-only) ;;
  --windows) want=("${WINDOWS_PKGS[@]}") ;;
  *) want+=("${TEST_PKGS[@]}") ;;
esac
# Node.js may come from elsewhere on a developer's machine; Debian's is used only when none is there.
if [ -z "${1:-}" ] && ! command -v npm >/dev/null 2>&1; then want+=(nodejs npm); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # No service may start during the install. An existing guard is kept aside and
  # restored afterwards, byte for byte.
  guard=/usr/sbin/policy-rc.d
  saved=""
  if $SUDO test -e "$guard"; then
    saved=$($SUDO mktemp /usr/sbin/.policy-rc.d.corvana.XXXXXX)
    $SUDO cp -a "$guard" "$saved"
  fi
  restore_guard() {
    if [ -n "$saved" ]; then $SUDO mv -f "$saved" "$guard"; else $SUDO rm -f "$guard"; fi
  }
  trap restore_guard EXIT
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$guard" >/dev/null
  $SUDO chmod +x "$guard"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The Windows libraries are built from source packages: apt needs a deb-src
# entry for the suites it installs from. When there is none, one is made from
# the machine's own Debian entries (their URIs, suites, components and keyring),
# so that a machine behind its own mirror or proxy fetches the sources from it.
if [ "${1:-}" = "--windows" ]; then
  if ! apt-get indextargets --no-release-info 'Created-By: Sources' 2>/dev/null | grep -q .; then
    entries=$(bash "$(dirname "$0")/deb-src-entries.sh")
    if [ -z "$entries" ]; then
      echo "install-deps: no Debian entry for this release in the apt sources to take a deb-src entry from" >&2
      exit 1
    fi
    printf '%s\n' "$entries" | $SUDO tee /etc/apt/sources.list.d/corvana-deb-src.sources >/dev/null
    $SUDO apt-get update -qq
  fi
  exit 0
fi
# The browser tests' driver, playwright-core, at the version of its lock file
# (the browser is Debian's chromium). Installed here, never at test time: the
# tests run without a network.
if [ "${1:-}" != "--build-only" ]; then
  ui="$(cd "$(dirname "$0")/.." && pwd)/tests/ui"
  want_pw=$(node -p "require('$ui/package-lock.json').packages['node_modules/playwright-core'].version")
  have_pw=$(node -p "try { require('$ui/node_modules/playwright-core/package.json').version } catch (e) { '' }")
  if [ "$want_pw" != "$have_pw" ]; then
    (cd "$ui" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
  fi
fi
exit 0
