#!/usr/bin/env bash
# Hostile-neighbour benchmark: a namespaced /24 with the usual lab hosts (some
# with web, SSH or database ports open), scanned by `corvana scan` three times:
# without the hostile neighbour, with it, and with it and an interrupt (Ctrl-C)
# after STOP_AFTER seconds. Prints wall time, peak RSS and devices found of
# each run, and the time from the interrupt to the program's exit.
#   sudo bench/hostile_bench.sh [LIVE] [STOP_AFTER]   (runs itself inside a fresh network namespace)
#
# Hostile services are shell functions named hostile_*: each adds its host(s)
# to the lab and starts what misbehaves there. Add one by defining a function
# and naming it in HOSTILE.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lab.sh
bench_in_sandbox "$0" "$@"
LIVE=${1:-9}
STOP_AFTER=${2:-3}
bench_out

# A web server on port 80 that sends its headers, then its page one byte a second.
hostile_trickle_web() {
  lab_host evil1 10.90.0.201 02:00:00:00:66:01
  python3 - "$BENCH_OUT/trickle.json" <<'PY'
import json, sys
rest = "\r\n<html><title>" + "x" * 3600 + "</title></html>"
json.dump({"log": sys.argv[1] + ".log",
           "tcp": [{"ip": "10.90.0.201", "port": 80, "mode": "trickle",
                    "answer": b"HTTP/1.0 200 OK\r\nServer: Trickle\r\n".hex(),
                    "rest": rest.encode().hex(), "interval": 1.0}]}, open(sys.argv[1], "w"))
PY
  lab_spawn evil1 python3 tests/discovery/probes/probe_fixture.py "$BENCH_OUT/trickle.json"
}
# A forged SADP neighbour: answers the scanner's inquiry with 10,000 ProbeMatch
# datagrams, each with its own key (and some with keys or MACs of a wrong form).
hostile_sadp_flood() {
  lab_host evil2 10.90.0.202 02:00:00:00:66:02
  ip -n evil2 route add default dev eth0  # the multicast join needs a route
  lab_spawn evil2 python3 tests/lab/sadp_flood.py 10000
}

# An mDNS bomb: 9 KB datagrams whose names are chains of compression pointers,
# sent to the scanner's mDNS port for the whole scan.
hostile_mdns_bomb() {
  lab_host evil3 10.90.0.203 02:00:00:00:66:03
  python3 - "$BENCH_OUT/bomb.bin" <<'PY'
import struct, sys
body = bytearray(b"\x01a\x00")          # the first name, at offset 12
starts = [12]
records = 0
while len(body) < 9000:
    start = 12 + len(body)
    # A one-label name that continues at the previous name: each name is one
    # label longer than the one before it.
    body += b"\x01b" + struct.pack(">H", 0xC000 | starts[-1])
    body += struct.pack(">HHIH", 12, 1, 120, 2) + struct.pack(">H", 0xC000 | start)  # PTR to itself
    starts.append(start)
    records += 1
header = struct.pack(">HHHHHH", 0, 0x8400, 0, records, 0, 0)
open(sys.argv[1], "wb").write(header + bytes(body))
PY
  lab_spawn evil3 python3 tests/lab/udp_flood.py 10.90.0.1 5353 "$BENCH_OUT/bomb.bin" 60
}
HOSTILE=(hostile_trickle_web hostile_sadp_flood hostile_mdns_bomb)

lab_up 10.90.0 24
for i in $(seq 1 "$LIVE"); do
  ip=10.90.0.$((i * 8 % 250 + 2))
  lab_host "h$i" "$ip" "$(printf 'B8:27:EB:00:%02X:%02X' $((i / 256)) $((i % 256)))"
  case $((i % 3)) in
    0) lab_spawn "h$i" python3 tests/lab/tcp_listen.py 22 80 ;;
    1) lab_spawn "h$i" python3 tests/lab/tcp_listen.py 3306 5432 ;;
  esac
done
for i in $(seq 1 "$LIVE"); do echo "10.90.0.$((i * 8 % 250 + 2)) host$i.lab"; done >"$BENCH_OUT/hosts"
lab_dns 10.90.0.253 "$BENCH_OUT/hosts"
sleep 1

devices() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["devices"]))' "$1" 2>/dev/null || echo "?"; }
scan() {  # LABEL: one whole scan; prints label, wall s, peak MB, devices
  local label=$1
  lab_flush
  /usr/bin/time -f "%e %M" -o "$BENCH_OUT/$label.time" ip netns exec bs build/corvana scan 10.90.0.0/24 --json \
    >"$BENCH_OUT/$label.out" 2>"$BENCH_OUT/$label.err" || true
  read -r wall rss <"$BENCH_OUT/$label.time"
  printf '%-22s %8s %9.1f %8s\n' "$label" "$wall" "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')" "$(devices "$BENCH_OUT/$label.out")"
}
stopped_scan() {  # LABEL: a scan interrupted after STOP_AFTER s; also prints stop to exit
  local label=$1
  lab_flush
  /usr/bin/time -f "%e %M" -o "$BENCH_OUT/$label.time" ip netns exec bs build/corvana scan 10.90.0.0/24 --json \
    >"$BENCH_OUT/$label.out" 2>"$BENCH_OUT/$label.err" &
  local timer=$!
  sleep "$STOP_AFTER"
  # The scanner is the only child of this run's `time` (ip netns exec replaces itself by it).
  local scanner; scanner=$(pgrep -P "$timer" | head -1)
  local t_stop; t_stop=$(date +%s.%N)
  kill -INT "$scanner"
  while kill -0 "$scanner" 2>/dev/null; do sleep 0.005; done
  local t_end; t_end=$(date +%s.%N)
  wait "$timer" || true
  read -r wall rss <"$BENCH_OUT/$label.time"
  printf '%-22s %8s %9.1f %8s   stop to exit %.3f s\n' "$label" "$wall" "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')" \
    "$(devices "$BENCH_OUT/$label.out")" "$(awk -v a="$t_end" -v b="$t_stop" 'BEGIN { print a - b }')"
}

echo "Hostile-neighbour benchmark: /24, $LIVE live hosts plus the scanner ($(nproc) cores); hostile: ${HOSTILE[*]}"
printf '%-22s %8s %9s %8s\n' run wall_s peak_MB devices
scan normal
for h in "${HOSTILE[@]}"; do "$h"; done
sleep 1
scan hostile
python3 -c 'import json,sys
for d in json.load(open(sys.argv[1]))["devices"]:
    if d["ip"] == "10.90.0.201": print("  hostile host: ports %r, details %r" % (d["ports_str"], d["details"]))' "$BENCH_OUT/hostile.out" || true
stopped_scan "hostile-stop-${STOP_AFTER}s"
