#!/usr/bin/env bash
# corvana.exe as a whole program under Wine, driven from the Linux side of the
# same network namespace: the version, bridge calls through `corvana.exe call`
# (UTF-8 arguments and output, the store on a real file that the sqlite3
# command then reads), and `corvana.exe serve --until-closed` answering curl on
# loopback with its token, Host and Origin checks, then ending on a close call.
#   tests/windows/program_test.sh PATH/corvana.exe     (inside scripts/in-sandbox.sh)
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tests/support/programs.sh"
need ip wine python3 sqlite3 curl
run=("$here/scripts/wine-run.sh" "$exe")
work=$(mktemp -d /tmp/corvana-wine-XXXXXX)
serve_pid=
cleanup() {
  if [ -n "$serve_pid" ] && kill -0 "$serve_pid" 2>/dev/null; then kill "$serve_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$work/data"
export CORVANA_DATA_DIR="Z:${work//\//\\}\\data" CORVANA_USAGE_URL=

# Wine writes its own notes to standard error: only standard output is compared.
version=$("${run[@]}" --version 2>"$work/err" | tr -d '\r') || fail "--version: $(cat "$work/err")"
[[ $version =~ ^Corvana\ [0-9]+\.[0-9]+ ]] || fail "--version printed '$version'"
echo "ok: $version"

out=$("${run[@]}" call save_asset '"AA:BB:CC:00:00:01"' '{"name": "Kamera Šibenik \u010d", "cost": 1500}' 2>"$work/err" |
  tr -d '\r') || fail "save_asset: $(cat "$work/err")"
[ "$out" = '{"ok":true}' ] || fail "save_asset printed '$out'"
out=$("${run[@]}" call get_asset '"AA:BB:CC:00:00:01"' 2>"$work/err" | tr -d '\r') || fail "get_asset: $(cat "$work/err")"
python3 - "$out" <<'PY' || fail "get_asset printed '$out'"
import json, sys
asset = json.loads(sys.argv[1])
assert asset["name"] == "Kamera Šibenik č", asset["name"]
assert asset["cost"] == "1500" and len(asset) == 17, asset
assert "Kamera Šibenik č" in sys.argv[1]  # UTF-8 on standard output, not escaped
PY
db=$(find "$work/data" -name '*.db' -o -name '*.sqlite' | head -1)
[ -n "$db" ] || fail "no database file in the data directory: $(ls -R "$work/data")"
name=$(sqlite3 -batch "$db" "select name from assets where mac = 'AA:BB:CC:00:00:01'" 2>&1) || true
[ "$name" = "Kamera Šibenik č" ] || fail "the store file read by sqlite3 gave '$name'"
echo "ok: call save_asset / get_asset, the store file read by sqlite3"

set +e
"${run[@]}" call save_asset '"AA"' '[1, 2]' >/dev/null 2>&1; status=$?
"${run[@]}" call inventory 'not json' >/dev/null 2>&1; status2=$?
set -e
[ $status -eq 1 ] && [ $status2 -eq 2 ] || fail "exit statuses $status and $status2, not 1 and 2"
echo "ok: call failures give 1, arguments that are not JSON give 2"

"${run[@]}" serve --until-closed >"$work/serve.out" 2>"$work/serve.err" &
serve_pid=$!
address=
for _ in $(seq 1 200); do
  address=$(grep -ao 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$work/serve.out" | head -1) || true
  [ -n "$address" ] && break
  kill -0 "$serve_pid" 2>/dev/null || fail "serve ended: $(cat "$work/serve.err")"
  sleep 0.1
done
[ -n "$address" ] || fail "serve printed no address"
port=${address#http://127.0.0.1:}; port=${port%%/*}
token=${address#*token=}
base=http://127.0.0.1:$port
code() { curl -s -o "$work/body" -w '%{http_code}' "$@"; }
[ "$(code -X POST -H "X-Corvana-Token: $token" -H 'Content-Type: application/json' -d '[]' "$base/api/get_init")" = 200 ] ||
  fail "get_init: $(cat "$work/body")"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert "127.0.0.1" in d["own_addresses"], d' "$work/body" ||
  fail "get_init answered $(cat "$work/body")"
[ "$(code -X POST -H "X-Corvana-Token: $token" -H 'Content-Type: application/json' -d '["AA:BB:CC:00:00:01"]' "$base/api/get_asset")" = 200 ] ||
  fail "get_asset over HTTP"
grep -q 'Kamera Šibenik č' "$work/body" || fail "get_asset over HTTP answered $(cat "$work/body")"
[ "$(code -X POST -H 'Content-Type: application/json' -d '[]' "$base/api/get_init")" = 403 ] || fail "a call without the token was not refused"
[ "$(code -X POST -H "X-Corvana-Token: $token" -H 'Host: evil.example' -d '[]' "$base/api/get_init")" = 403 ] ||
  fail "a call for another host was not refused"
[ "$(code -X POST -H "X-Corvana-Token: $token" -H 'Origin: http://evil.example' -d '[]' "$base/api/get_init")" = 403 ] ||
  fail "a call from another origin was not refused"
[ "$(code "$base/?token=$token")" = 200 ] && grep -q '<html' "$work/body" || fail "the page was not served"
[ "$(code -X POST "$base/session/close")" = 403 ] || fail "a close without the token was not refused"
echo "ok: serve answers with its token, refuses without it, another Host or Origin"
c=$(code -X POST -H "X-Corvana-Token: $token" -d "" "$base/session/close")
[ "$c" = 204 ] || fail "the close call gave $c: $(cat "$work/body")"
for _ in $(seq 1 300); do kill -0 "$serve_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$serve_pid" 2>/dev/null; then fail "serve --until-closed still runs 30 s after the close call"; fi
wait "$serve_pid" && status=0 || status=$?
serve_pid=
[ $status -eq 0 ] || fail "serve ended with $status: $(cat "$work/serve.err")"
echo "ok: the close call ended serve --until-closed with status 0"
