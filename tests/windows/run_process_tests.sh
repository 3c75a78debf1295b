#!/usr/bin/env bash
# Runs the Windows process, tool search and HTTPS tests (corvana_win_process_tests.exe)
# under Wine, with the loopback HTTPS servers that the HTTPS tests talk to.
#   scripts/in-sandbox.sh bash tests/windows/run_process_tests.sh [GTEST ARGS...]
# Inside the sandbox only: it refuses to run where any interface but loopback
# exists. WINEPREFIX defaults to build-windows/wine-prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. "$root/tests/support/programs.sh"
need ip wine openssl python3 mount umount
if ip -o link show | grep -qv ': lo:'; then
  echo "run_process_tests.sh: not in a sandbox with only loopback; use scripts/in-sandbox.sh" >&2
  exit 2
fi
exe=$root/build-windows/corvana_win_process_tests.exe
[ -f "$exe" ] || { echo "no $exe: bash scripts/build.sh windows" >&2; exit 2; }
export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wine-prefix} WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d)
bundle=
pids=()
cleanup() {
  # Only the servers this script started, by their process ids.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  umount "$bundle" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A Linux path as Wine's Z: drive names it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The trusted authority's certificate for 127.0.0.1, and one that nobody
# trusts. The address is named by the subject alone: Wine 8's host name check
# does not read IP addresses in subjectAltName (CERT_E_CN_NO_MATCH), and a
# name other than the address would need a name lookup.
for name in trusted untrusted; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
    -keyout "$work/$name.key" -out "$work/$name.pem" 2>/dev/null
done
# Wine trusts the host's certificate bundle: inside this private mount
# namespace the bundle gains the test authority, outside it nothing changes.
bundle=/etc/ssl/certs/ca-certificates.crt
cat "$bundle" "$work/trusted.pem" >"$work/bundle.crt"
mount --bind "$work/bundle.crt" "$bundle" ||
  { echo "cannot add the test authority to $bundle (not in scripts/in-sandbox.sh?)" >&2; exit 2; }

start_server() {  # MODE CERTNAME VARIABLE
  local mode=$1 cert=$2 var=$3 dir=$work/$3
  mkdir -p "$dir"
  python3 "$root/tests/app/https_server.py" "$work/$cert.pem" "$work/$cert.key" "$dir/requests.log" "$mode" \
    >"$dir/port" 2>"$dir/err" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$dir/port" ] && break; sleep 0.1; done
  [ -s "$dir/port" ] || { echo "HTTPS server ($mode) did not start: $(cat "$dir/err")" >&2; exit 1; }
  touch "$dir/requests.log"
  export "CORVANA_TEST_HTTPS_${var}_URL=https://127.0.0.1:$(head -1 "$dir/port")/api/ping.php"
  export "CORVANA_TEST_HTTPS_${var}_LOG=$(winpath "$dir/requests.log")"
}
start_server ok trusted OK
start_server error trusted ERROR
start_server redirect trusted REDIRECT
start_server silent trusted SILENT
start_server ok untrusted UNTRUSTED

wine "$exe" "$@"
