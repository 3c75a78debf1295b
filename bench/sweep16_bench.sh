#!/usr/bin/env bash
# Large-range sweep benchmark: a pair of namespaces, the scanner and one host
# holding LIVE addresses (default 40) spread over 10.88.0.0/16, all on one link.
# Side by side in one run: Corvana with raw ARP at the default rate and at
# --rate 10000, Corvana as an unprivileged user (the neighbour table paces it;
# over a /20, to give addresses per second), arp-scan at about the same frame
# rate, and nmap -sn -T4 cut off after NMAP_S seconds (default 120). Prints wall
# time, CPU, peak memory, peak thread count, the frames the scanner's interface
# sent and how many live hosts each found. LIVE=1000 gives a busy network. The
# host serves a web page on port 80 and takes connections on 22 at every
# address; the corvana-full row is the whole default scan (ports, titles,
# SNMP, names), the others the sweep alone.
#   sudo bench/sweep16_bench.sh [LIVE] [NMAP_S]   (runs itself inside a fresh network namespace)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lab.sh
bench_in_sandbox "$0" "$@"
LIVE=${1:-40}
NMAP_S=${2:-120}
bench_out
lab_up 10.88.0 16
lab_host h1 10.88.0.2 B8:27:EB:00:00:02
expected=()
for i in $(seq 1 "$LIVE"); do
  n=$((i * 65521 / (LIVE + 1)))
  ip=10.88.$((n / 256)).$((n % 256 == 0 ? 1 : n % 256))
  [ "$ip" = 10.88.0.1 ] && continue
  ip -n h1 addr add "$ip/16" dev eth0 2>/dev/null || continue
  expected+=("$ip")
done
# The host answers on two ports for every address it holds: a web page on 80
# (with a title) and SSH's port 22, which takes a connection and closes it.
mkdir -p "$BENCH_OUT/www"
printf '<!doctype html><html><head><title>Bench camera</title></head><body>ok</body></html>\n' >"$BENCH_OUT/www/index.html"
lab_spawn h1 python3 -m http.server 80 --bind 0.0.0.0 --directory "$BENCH_OUT/www"
lab_spawn h1 python3 tests/lab/tcp_listen.py 22
# A DNS server in the lab that answers every reverse lookup at once (without
# one the scanner's resolver would wait out every lookup of a live host).
: >"$BENCH_OUT/hosts"
lab_dns 10.88.255.253 "$BENCH_OUT/hosts"
sleep 1
found() {  # FILE: how many of the expected addresses it names
  local n=0
  for ip in "${expected[@]}"; do grep -qw -- "$ip" "$1" && n=$((n + 1)); done
  echo "$n/${#expected[@]}"
}
# peak_threads PID FILE: the most threads the process had, sampled every 20 ms
peak_threads() {
  local pid=$1 out=$2 peak=0 t
  while kill -0 "$pid" 2>/dev/null; do
    for p in $(pgrep -P "$pid") "$pid"; do
      t=$(awk '/^Threads:/ { print $2 }' "/proc/$p/status" 2>/dev/null || echo 0)
      [ "${t:-0}" -gt "$peak" ] && peak=$t
    done
    sleep 0.02
  done
  echo "$peak" >"$out"
}
# Frames the scanner's interface has sent so far.
tx_frames() { ip netns exec bs cat /sys/class/net/lab0/statistics/tx_packets; }
row() {  # LABEL COMMAND...
  local label=$1; shift
  lab_flush
  local tx0
  tx0=$(tx_frames)
  /usr/bin/time -f "%e %U %S %M" -o "$BENCH_OUT/$label.time" "$@" >"$BENCH_OUT/$label.out" 2>"$BENCH_OUT/$label.err" &
  local pid=$!
  peak_threads "$pid" "$BENCH_OUT/$label.threads" &
  local sampler=$!
  wait "$pid" || true
  wait "$sampler" || true
  read -r wall u s rss < <(tail -n 1 "$BENCH_OUT/$label.time") || true
  [ -s "$BENCH_OUT/$label.err" ] && sed -n '1,3p' "$BENCH_OUT/$label.err" | sed "s/^/  $label: /" >&2
  printf '%-22s %8s %7.2f %8.1f %8s %8s  %s\n' "$label" "$wall" "$(awk -v a="$u" -v b="$s" 'BEGIN { print a + b }')" \
    "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')" "$(cat "$BENCH_OUT/$label.threads")" $(($(tx_frames) - tx0)) \
    "$(found "$BENCH_OUT/$label.out")"
}
chmod 711 "$BENCH_OUT"
mkdir -m 700 "$BENCH_OUT/user-data" && chown nobody "$BENCH_OUT/user-data"
echo "Large-range sweep: ${#expected[@]} live addresses over 10.88.0.0/16 ($(nproc) cores)"
printf '%-22s %8s %7s %8s %8s %8s  %s\n' tool wall_s cpu_s peak_MB threads frames found
row corvana-arp-2000 ip netns exec bs build/corvana scan 10.88.0.0/16 --no-ports --no-snmp
row corvana-arp-10000 ip netns exec bs build/corvana scan 10.88.0.0/16 --no-ports --no-snmp --rate 10000
# The whole default scan: every live host's 26 ports, its web page's title,
# SNMP, names.
row corvana-full ip netns exec bs build/corvana scan 10.88.0.0/16
row arp-scan-1M ip netns exec bs arp-scan -I lab0 -B 1M 10.88.0.0/16
row nmap-sn-T4-cut ip netns exec bs timeout "$NMAP_S" nmap -sn -n -T4 10.88.0.0/16
# Unprivileged: the neighbour table paces the sweep; a /20 gives its rate.
# First as on a Debian desktop, where every user may open an ICMP datagram
# socket (systemd's sysctl default; set here for the scanner's namespace
# only), then with no echo socket at all, where the ping command does each
# echo check.
user_row() {  # LABEL
  row "$1" ip netns exec bs runuser -u nobody -- env CORVANA_DATA_DIR="$BENCH_OUT/user-data" \
    build/corvana scan 10.88.0.0/20 --no-ports --no-snmp
  local wall
  wall=$(tail -n 1 "$BENCH_OUT/$1.time" | cut -d" " -f1)
  echo "  $1: 4096 addresses in $wall s = $(awk -v w="$wall" 'BEGIN { if (w > 0) printf "%.0f", 4096 / w; else print "?" }') addresses/s (whole scan, with the 3 s listening window)"
}
ip netns exec bs sysctl -qw net.ipv4.ping_group_range="0 2147483647"
user_row corvana-user-20
ip netns exec bs sysctl -qw net.ipv4.ping_group_range="1 0"
user_row corvana-user-20-ping
