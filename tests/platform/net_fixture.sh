#!/usr/bin/env bash
# Runs a command with the network fixture of tests/platform/sockets_test.cpp:
# an `openssl s_server -www` on loopback with a throw-away key, and a veth
# pair with an address and a permanent neighbour entry, all inside the
# sandbox's own namespace (nothing is sent anywhere else). The Windows test
# program under Wine reads them from the environment:
#   scripts/in-sandbox.sh tests/platform/net_fixture.sh \
#     env WINEPREFIX=$PWD/build-windows/wine-prefix WINEDEBUG=-all wine build-windows/corvana_win_net_tests.exe
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
. "$(dirname "$0")/../../tests/support/programs.sh"
need ip openssl
# Only in a namespace of its own: one with no interface but loopback.
if ip -o link show | grep -qv ': lo:'; then
  echo "$0: run it inside scripts/in-sandbox.sh (this namespace has interfaces besides loopback)" >&2
  exit 2
fi
tmp=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  ip link del cvt0 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=corvana-test \
  -keyout "$tmp/key.pem" -out "$tmp/cert.pem" 2>/dev/null
openssl s_server -accept 127.0.0.1:0 -cert "$tmp/cert.pem" -key "$tmp/key.pem" -www \
  >"$tmp/server.out" 2>&1 </dev/null &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "$0: the TLS server did not start" >&2; cat "$tmp/server.out" >&2; exit 1; }

ip link add cvt0 type veth peer name cvt1
ip addr add 10.200.0.1/24 dev cvt0
ip link set cvt0 up
ip link set cvt1 up
ip neigh add 10.200.0.5 lladdr 02:00:00:00:00:05 dev cvt0 nud permanent

export CORVANA_TEST_TLS_PORT=$port
export CORVANA_TEST_LAN="10.200.0.1/24 10.200.0.5 02:00:00:00:00:05"
"$@"
