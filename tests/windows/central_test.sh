#!/usr/bin/env bash
# corvana.exe's central database client under Wine, against a real PostgreSQL
# 15 server on the Linux side of the same network namespace (127.0.0.1 over
# TCP, SCRAM passwords, TLS with a test certificate authority): a site made by
# a real scan of loopback is pushed, and the central rows are read back with
# psql and compared with the site's file as sqlite3 reads it (local time
# stamps against the UTC moments and offsets of the zone, worked out here by
# Python's own zone database); a second push sends nothing; a wrong password
# ends with status 1, a clear message and the site's file as it was; TLS with
# sslmode=verify-full works with the server's authority and fails with
# another one.
#   tests/windows/central_test.sh PATH/corvana.exe     (inside scripts/in-sandbox.sh)
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tests/support/programs.sh"
need ip wine python3 sqlite3 openssl runuser psql
pgbin=/usr/lib/postgresql/15/bin
for p in initdb pg_ctl; do
  [ -x "$pgbin/$p" ] || { echo "$pgbin/$p is not installed: it comes from the Debian package postgresql-15" >&2; exit 2; }
done
run=("$here/scripts/wine-run.sh" "$exe")
work=$(mktemp -d /tmp/corvana-wine-central-XXXXXX)
chmod 755 "$work"
server_up=
as_server() { if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }
cleanup() {
  if [ -n "$server_up" ]; then as_server "$pgbin/pg_ctl" -D "$work/pg/data" -m fast -w stop >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# ---- The server: a new cluster, as nobody, on 127.0.0.1 and a socket in its folder.
mkdir "$work/pg"
password="pw$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
echo "$password" >"$work/pg/pwfile"
(
  cd "$work/pg"
  echo "subjectAltName=IP:127.0.0.1" >san.cnf
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=CorvanaTestCA -keyout ca.key -out ca.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr 2>/dev/null
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.cnf \
    -out server.pem 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=OtherCA -keyout other.key -out other.pem 2>/dev/null
  chmod 600 server.key
)
[ "$(id -u)" = 0 ] && chown -R nobody:nogroup "$work/pg"
as_server "$pgbin/initdb" -D "$work/pg/data" -U corvana --pwfile="$work/pg/pwfile" --auth-local=trust \
  --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$work/pg/initdb.log" 2>&1 ||
  fail "initdb: $(cat "$work/pg/initdb.log")"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >>"$work/pg/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$work/pg'
fsync = off
ssl = on
ssl_cert_file = '$work/pg/server.pem'
ssl_key_file = '$work/pg/server.key'
log_connections = on
EOF
as_server "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w -t 60 start >/dev/null ||
  fail "the server did not start: $(cat "$work/pg/server.log")"
server_up=1
export PGTZ=UTC
sql() { psql -X -q -v ON_ERROR_STOP=1 -h "$work/pg" -p "$port" -U corvana "$@"; }
sql -d postgres -c "CREATE DATABASE corvana" >/dev/null
url="postgresql://corvana:$password@127.0.0.1:$port/corvana"
# Windows' path of a file of the Linux side (Wine's drive Z: is /).
winpath() { echo "Z:$1"; }

# ---- The site: a real scan of loopback by corvana.exe, an asset with a name
# outside ASCII, an event of a summer day (another offset from UTC than
# winter's) and one in the hour the clock skipped in spring (no time stamp,
# kept as its bytes), in the zone of Zagreb. The Windows program takes the zone from
# Windows (which Wine takes from TZ), not from the C library's reading of TZ.
export TZ=Europe/Zagreb
mkdir "$work/data"
export CORVANA_DATA_DIR="Z:${work//\//\\}\\data" CORVANA_USAGE_URL=
"${run[@]}" scan 127.0.0.1/32 --no-cameras --no-mikrotik --no-snmp >"$work/scan.out" 2>"$work/scan.err" ||
  fail "the scan: $(cat "$work/scan.err")"
"${run[@]}" call save_asset '"AA:BB:CC:00:00:01"' '{"name": "Kamera Šibenik č", "cost": 1500}' >/dev/null 2>"$work/err" ||
  fail "save_asset: $(cat "$work/err")"
db=$(find "$work/data" -name '*.db' | head -1)
[ -n "$db" ] || fail "no database file in the data directory: $(ls -R "$work/data")"
sqlite3 -batch "$db" "INSERT INTO events (net, ts, type, severity, ip, mac, message) VALUES
  ('127.0.0.1/32', '2026-07-14 23:30:00', 'ljeto', 'info', '127.0.0.1', NULL, 'ljetni dogadaj'),
  ('127.0.0.1/32', '2026-03-29 02:30:00', 'proljece', 'info', '127.0.0.1', NULL, 'sat koji ne postoji')"
runs=$(sqlite3 -batch "$db" "SELECT count(*) FROM runs")
[ "$runs" -ge 1 ] || fail "the scan kept no run: $(cat "$work/scan.out")"
echo "ok: a site of $runs run(s), made by corvana.exe scan 127.0.0.1/32"

# ---- central init and the first push.
out=$("${run[@]}" central init "$url" 2>"$work/err" | tr -d '\r') || fail "central init: $(cat "$work/err")"
[[ $out =~ ^created\ the\ central\ schema\ \(version\ [0-9]+\)$ ]] || fail "central init printed '$out'"
out=$("${run[@]}" push "$url" --site "Šibenik" 2>"$work/err" | tr -d '\r') || fail "push: $(cat "$work/err")"
[[ $out == "pushed the site Šibenik: $runs run"* ]] || fail "push printed '$out'"
echo "ok: central init, then push: $out"
# The installation identifier, made by the first push.
site_id=$(tr -d '\r\n' <"$work/data/Corvana_id.txt")
[ -n "$site_id" ] || fail "no installation identifier in the data folder"

# Every local row is a central row of the site, value for value.
for table in runs run_devices events alerts inventory assets; do
  sql -d corvana --csv -c "SELECT * FROM corvana.$table WHERE site_id = '$site_id'" >"$work/central-$table.csv"
done
sql -d corvana --csv -c "SELECT name, utc_offset FROM corvana.sites WHERE site_id = '$site_id'" >"$work/central-sites.csv"
python3 - "$db" "$work" <<'PY' || fail "the central rows differ from the site's file"
import csv, datetime, sqlite3, sys, zoneinfo
db, work = sys.argv[1], sys.argv[2]
zone = zoneinfo.ZoneInfo("Europe/Zagreb")
local = sqlite3.connect(db)
keys = {"runs": ["id"], "run_devices": ["run", "key"], "events": ["id"], "alerts": ["id"],
        "inventory": ["net", "key"], "assets": ["mac"]}
stamps = {"started", "ended", "ts", "first_seen", "last_seen", "updated"}
offsets_seen = set()
for table, key in keys.items():
    cur = local.execute(f"SELECT * FROM {table}")
    names = [d[0] for d in cur.description]
    mine = {tuple(str(r[names.index(k)]) for k in key): dict(zip(names, r)) for r in cur.fetchall()}
    with open(f"{work}/central-{table}.csv", newline="") as f:
        theirs = {tuple(r[k] for k in key): r for r in csv.DictReader(f)}
    assert set(mine) == set(theirs), (table, sorted(mine), sorted(theirs))
    for k, row in mine.items():
        central = theirs[k]
        for name, value in row.items():
            if name in stamps:
                if value is None:
                    assert central[name] == "" and central[name + "_bytes"] == "", (table, k, name, central)
                    continue
                try:
                    at = datetime.datetime.strptime(value, "%Y-%m-%d %H:%M:%S").replace(tzinfo=zone)
                    back = at.astimezone(datetime.timezone.utc).astimezone(zone)
                    if back.replace(tzinfo=None) != at.replace(tzinfo=None):
                        raise ValueError("an hour the clock skipped")
                except ValueError:  # no time stamp: its bytes alone
                    assert central[name] == "" and central[name + "_bytes"] == "\\x" + value.encode().hex(), \
                        (table, k, name, value, central)
                    continue
                utc = datetime.datetime.strptime(central[name] + "00", "%Y-%m-%d %H:%M:%S%z")
                assert utc == at, (table, k, name, value, central[name])
                offset = int(at.utcoffset().total_seconds() // 60)
                assert central[name + "_offset"] == str(offset), (table, k, name, value, central[name + "_offset"])
                offsets_seen.add(offset)
            else:
                want = "" if value is None else str(value)
                assert central[name] == want, (table, k, name, value, central[name])
                if name + "_bytes" in central:
                    assert central[name + "_bytes"] == "", (table, k, name)
    print(f"  {table}: {len(mine)} rows alike")
assert offsets_seen >= {60, 120}, offsets_seen  # a winter and a summer stamp
with open(f"{work}/central-sites.csv", newline="") as f:
    site = list(csv.DictReader(f))
now = int(datetime.datetime.now(zone).utcoffset().total_seconds() // 60)
assert site == [{"name": "Šibenik", "utc_offset": str(now)}], site
PY
echo "ok: the central rows are the site's rows (time stamps as UTC with the zone's offset)"

# ---- A second push sends nothing.
count() { sql -d corvana -At -c "SELECT (SELECT count(*) FROM corvana.runs) + (SELECT count(*) FROM corvana.events)
  + (SELECT count(*) FROM corvana.inventory) + (SELECT count(*) FROM corvana.assets)
  + (SELECT count(*) FROM corvana.run_devices)"; }
before=$(count)
out=$("${run[@]}" push "$url" 2>"$work/err" | tr -d '\r') || fail "the second push: $(cat "$work/err")"
[ "$out" = "the central database already holds everything of the site Šibenik" ] || fail "the second push printed '$out'"
[ "$(count)" = "$before" ] || fail "the second push changed the central rows"
echo "ok: a second push sends nothing"

# ---- A wrong password (through PGPASSWORD, as libpq takes it): status 1, the
# server's reason, nothing kept in the site's file.
sum=$(sha256sum "$db" | cut -d' ' -f1)
set +e
PGPASSWORD=wrong "${run[@]}" push "postgresql://corvana@127.0.0.1:$port/corvana" --keep --site Split \
  >"$work/out" 2>"$work/err"
status=$?
set -e
[ $status -eq 1 ] || fail "a wrong password gave status $status: $(cat "$work/err")"
grep -q 'corvana push: cannot reach the central database: .*password authentication failed for user "corvana"' \
  "$work/err" || fail "a wrong password said: $(cat "$work/err")"
[ "$(sha256sum "$db" | cut -d' ' -f1)" = "$sum" ] || fail "a refused push changed the site's file"
[ "$(count)" = "$before" ] || fail "a refused push changed the central rows"
echo "ok: a wrong password gives status 1 and leaves the site's file as it was"

# ---- TLS: the server's certificate checked against the test authority.
out=$("${run[@]}" push "$url?sslmode=verify-full&sslrootcert=$(winpath "$work/pg/ca.pem")" 2>"$work/err" |
  tr -d '\r') || fail "push with sslmode=verify-full: $(cat "$work/err")"
[ "$out" = "the central database already holds everything of the site Šibenik" ] || fail "the TLS push printed '$out'"
grep -q 'connection authorized: user=corvana database=corvana.* SSL enabled' "$work/pg/server.log" ||
  fail "the server saw no TLS connection: $(grep 'connection authorized' "$work/pg/server.log")"
set +e
"${run[@]}" push "$url?sslmode=verify-full&sslrootcert=$(winpath "$work/pg/other.pem")" >"$work/out" 2>"$work/err"
status=$?
set -e
[ $status -eq 1 ] || fail "a certificate of another authority gave status $status: $(cat "$work/err")"
grep -q 'cannot reach the central database: .*certificate verify failed' "$work/err" ||
  fail "a certificate of another authority said: $(cat "$work/err")"
echo "ok: sslmode=verify-full with the server's authority, refused with another one"
