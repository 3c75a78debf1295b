#!/usr/bin/env bash
# Host-name benchmark: a namespaced /24 with 9 live hosts, two answering NetBIOS
# (Samba's nmbd), two answering reverse mDNS (avahi-daemon), two that drop UDP 137
# and 5353 silently (the whole 700 ms wait), the rest refusing both ports, and a
# DNS server (dnsmasq) that gives h7 its PTR name. Corvana's
# full scan and sweep with and without the extra names (--dns-names-only), side
# by side with `nmap -sn` in the same run. Each row runs ROUNDS times (default 3);
# the median wall time is shown.
#   sudo bench/names_bench.sh [ROUNDS]      (runs itself inside a fresh network namespace)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lab.sh
bench_in_sandbox "$0" "$@"
ROUNDS=${1:-3}
bench_out
lab_up 10.88.0 24
for i in 1 2 3 4 5 6 7 8 9; do lab_host "h$i" "10.88.0.$((i * 10))" "$(printf 'F4:F5:D8:00:00:%02X' "$i")"; done

# nmbd on h1 and h2.
for i in 1 2; do
  d=$BENCH_OUT/nmbd$i; mkdir -p "$d"/{pid,lock,state,cache,private,ncalrpc,sock,log}
  cat >"$d/smb.conf" <<CONF
[global]
netbios name = BENCH$i
workgroup = BENCHGRP
interfaces = 10.88.0.$((i * 10))/24
bind interfaces only = yes
local master = no
domain master = no
preferred master = no
pid directory = $d/pid
lock directory = $d/lock
state directory = $d/state
cache directory = $d/cache
private dir = $d/private
ncalrpc dir = $d/ncalrpc
nmbd:socket dir = $d/sock
log file = $d/log/nmbd.log
CONF
  lab_spawn "h$i" nmbd --foreground --no-process-group -s "$d/smb.conf"
done
# avahi on h3 and h4, each in a private mount namespace for its runtime folders.
for i in 3 4; do
  d=$BENCH_OUT/avahi$i; mkdir -p "$d/run" "$d/services"
  printf '[server]\nhost-name=bench%s\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=no\n[publish]\npublish-addresses=yes\n' "$i" >"$d/avahi.conf"
  lab_spawn "h$i" unshare --mount --propagation private sh -c \
    "mkdir -p /run/avahi-daemon && mount --bind $d/run /run/avahi-daemon && mount --bind $d/services /etc/avahi/services && exec avahi-daemon -f $d/avahi.conf --no-drop-root --no-chroot --no-rlimits"
done
# h5 and h6 drop the name questions without a word.
for i in 5 6; do
  ip netns exec "h$i" nft add table ip quiet
  ip netns exec "h$i" nft "add chain ip quiet in { type filter hook input priority 0; }"
  ip netns exec "h$i" nft add rule ip quiet in udp dport '{ 137, 5353 }' drop
done
# A DNS server in the lab that knows h7 by name and answers every other
# address at once: without one, each reverse lookup would wait for the
# resolver's time-out, which no real LAN's scan does.
echo "10.88.0.70 h7.lab" >"$BENCH_OUT/hosts"
lab_dns 10.88.0.253 "$BENCH_OUT/hosts"
sleep 4  # avahi probes its name before it answers

# row LABEL COMMAND... : median wall of ROUNDS runs, and the sweep time Corvana prints.
row() {
  local label=$1; shift
  local walls=() sweeps=()
  for r in $(seq 1 "$ROUNDS"); do
    lab_flush
    local line; line=$(measure "$label" ip netns exec bs "$@")
    walls+=("$(echo "$line" | awk '{ print $2 }')")
    sweeps+=("$(grep -E '^sweep' "$BENCH_OUT/$label.err" | awk '{ print $2 }' || true)")
  done
  local wall; wall=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  local sweep; sweep=$(printf '%s\n' "${sweeps[@]}" | grep . | sort -n | awk '{ a[NR] = $1 } END { print (NR ? a[int((NR + 1) / 2)] : "-") }')
  local names; names=$(grep -cE 'BENCH[12]|bench[34]\.local' "$BENCH_OUT/$label.out" || true)
  printf '%-26s %8s %8s %6s\n' "$label" "$wall" "$sweep" "$names"
}
echo "Host-name benchmark: /24, 9 live hosts (2 nmbd, 2 avahi, 2 silent) and a DNS server, $ROUNDS rounds, $(nproc) cores"
printf '%-26s %8s %8s %6s\n' run wall_s sweep_s names
row corvana-full build/corvana scan 10.88.0.0/24
row corvana-full-dns-only build/corvana scan 10.88.0.0/24 --dns-names-only
row corvana-sweep build/corvana scan 10.88.0.0/24 --no-ports --no-snmp
row corvana-sweep-dns-only build/corvana scan 10.88.0.0/24 --no-ports --no-snmp --dns-names-only
row nmap-sn nmap -sn -n 10.88.0.0/24 || true
echo "(median wall time of the whole run; sweep_s is Corvana's own sweep time; names = hosts shown with their"
echo " NetBIOS or mDNS name, of 4)"
