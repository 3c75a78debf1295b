#!/usr/bin/env bash
# Runs a command inside a fresh network namespace with only loopback (and a
# private mount namespace for the lab's named namespaces), so nothing it sends
# can reach a real network.   usage: scripts/in-sandbox.sh COMMAND [ARG...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
exec unshare --net --mount -- bash -c '
  mount --make-rprivate / 2>/dev/null || true
  mkdir -p /run/netns && mount -t tmpfs none /run/netns
  # The Windows programs of one Wine prefix share one wineserver: a private
  # folder for its socket keeps the Windows programs of this sandbox on a
  # server of their own, never one that runs in another namespace.
  wine_dir=/tmp/.wine-$(id -u)
  mkdir -p "$wine_dir" && mount -t tmpfs -o mode=0700 none "$wine_dir"
  ip link set lo up
  exec "$@"' in-sandbox "$@"
