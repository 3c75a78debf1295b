#!/usr/bin/env bash
# Sweep benchmark: a namespaced /24 with LIVE hosts (default 30, a third with web,
# SSH or database ports open), scanned by Corvana in its modes and, side by side in
# the same run, by nmap, fping and arp-scan. Prints wall time, CPU seconds and peak
# memory of each, the ratio against `nmap -sn`, and whether each found every live
# host. Then a /16 scan stopped after 5 s: peak memory and time from stop to exit.
#   sudo bench/sweep_bench.sh [LIVE]      (runs itself inside a fresh network namespace)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lab.sh
bench_in_sandbox "$0" "$@"
LIVE=${1:-30}
bench_out
lab_up 10.88.0 24
expected=(10.88.0.1)
for i in $(seq 1 "$LIVE"); do
  ip=10.88.0.$((i * 8 % 250 + 2))
  mac=$(printf 'B8:27:EB:00:%02X:%02X' $((i / 256)) $((i % 256)))
  lab_host "h$i" "$ip" "$mac"
  expected+=("$ip")
  if [ $((i % 3)) -eq 0 ]; then
    case $((i % 9)) in
      0) ports="80 443" ;; 3) ports="22" ;; *) ports="3306 5432" ;;
    esac
    lab_spawn "h$i" python3 tests/lab/tcp_listen.py $ports
  fi
done
for i in $(seq 1 "$LIVE"); do echo "10.88.0.$((i * 8 % 250 + 2)) host$i.lab"; done >"$BENCH_OUT/hosts"
lab_dns 10.88.0.253 "$BENCH_OUT/hosts"
expected+=(10.88.0.253)
sleep 1
PORTS=21,22,23,53,80,88,139,389,443,445,554,636,1433,3268,3306,3389,5000,5432,8000,8080,8123,8291,8443,8728,9100,37777
found_all() {  # FILE: does it name every expected live host?
  local missing=0
  for ip in "${expected[@]}"; do grep -qw -- "$ip" "$1" || missing=$((missing + 1)); done
  [ "$missing" -eq 0 ] && echo yes || echo "no ($missing missing)"
}
run() {  # LABEL COMMAND...
  local label=$1; shift
  lab_flush
  local line; line=$(measure "$label" ip netns exec bs "$@")
  printf '%s %s\n' "$line" "$(found_all "$BENCH_OUT/$label.out")"
}
{
  run corvana-full build/corvana scan 10.88.0.0/24
  run corvana-thorough build/corvana scan 10.88.0.0/24 --thorough
  run corvana-sweep build/corvana scan 10.88.0.0/24 --no-ports --no-snmp
  run corvana-sweep-10000 build/corvana scan 10.88.0.0/24 --no-ports --no-snmp --rate 10000
  run nmap-sn nmap -sn -n 10.88.0.0/24
  run nmap-sT nmap -sT -n -p "$PORTS" --open 10.88.0.0/24
  run fping fping -a -q -g 10.88.0.0/24
  run arp-scan arp-scan -I lab0 10.88.0.0/24
} >"$BENCH_OUT/rows"
nmap_wall=$(awk '$1 == "nmap-sn" { print $2 }' "$BENCH_OUT/rows")
echo "Sweep benchmark: /24, $LIVE live hosts plus the scanner ($(nproc) cores)"
printf '%-18s %8s %8s %9s %9s  %s\n' tool wall_s cpu_s peak_MB vs_nmap-sn found_all
while read -r label wall cpu rss found; do
  printf '%-18s %8s %8s %9s %9.2f  %s\n' "$label" "$wall" "$cpu" "$rss" "$(awk -v a="$wall" -v b="$nmap_wall" 'BEGIN { print a / b }')" "$found"
done <"$BENCH_OUT/rows"
for label in corvana-full corvana-thorough corvana-sweep corvana-sweep-10000; do
  line=$(grep -E '^(sweep|zaust)' "$BENCH_OUT/$label.err" | tail -1)
  sweep=$(echo "$line" | awk '/^sweep/ { print $2 }')
  echo "$label: $line; sweep vs nmap -sn: $(awk -v a="$sweep" -v b="$nmap_wall" 'BEGIN { printf "%.2f", a / b }')"
done
echo "(the sweep runs from the start until every address is handled and every live host published;"
echo " the whole scan adds the discovery listeners' fixed 3-second window and the store)"

# A name server that is gone (an address beyond the lab that nobody holds, as when a
# laptop comes from another office): each reverse question to it ends only
# when the neighbour's resolution fails, about 3 s later.
cp /etc/netns/bs/resolv.conf "$BENCH_OUT/resolv.conf"
printf 'nameserver 10.99.0.1\noptions timeout:5 attempts:2\n' >/etc/netns/bs/resolv.conf
lab_flush
gone=$(measure corvana-dns-gone ip netns exec bs build/corvana scan 10.88.0.0/24)
cp "$BENCH_OUT/resolv.conf" /etc/netns/bs/resolv.conf
printf '%-18s %8s %8s %9s  (name server gone: the whole default scan)\n' $gone

# A /16 stopped after 5 s.
ip -n bs addr add 10.89.0.1/16 dev lab0
lab_flush
/usr/bin/time -f "%e %M" -o "$BENCH_OUT/big.time" ip netns exec bs build/corvana scan 10.89.0.0/16 --no-snmp \
  >"$BENCH_OUT/big.out" 2>"$BENCH_OUT/big.err" &
pid=$!
sleep 5
t_stop=$(date +%s.%N)
# The scan is the child of the time process started above; nothing else is signalled.
scan_pid=$(pgrep -P "$pid" | head -1 || true)
if [ -n "$scan_pid" ]; then kill -INT "$scan_pid" 2>/dev/null || true; fi
wait "$pid" || true
t_end=$(date +%s.%N)
read -r big_wall big_rss <"$BENCH_OUT/big.time"
echo "/16 stopped after 5 s: stop to exit $(awk -v a="$t_end" -v b="$t_stop" 'BEGIN { printf "%.2f", a - b }') s, peak $(awk -v r="$big_rss" 'BEGIN { printf "%.1f", r / 1024 }') MB; $(tail -1 "$BENCH_OUT/big.out")"
