# Shell helpers for benchmarks: a namespaced LAN like the tests' lab.
# Source it inside a fresh network namespace (scripts/in-sandbox.sh).
#   lab_up PREFIX LEN        bridge + scanner namespace "bs" with PREFIX.1
#   lab_host NS IP MAC       a host namespace on the bridge
#   lab_down                 removes everything
LAB_NS=()
LAB_PIDS=()
LAB_N=0
lab_up() {
  LAB_PREFIX=$1; LAB_LEN=$2
  ip netns add bb; ip netns add bs
  ip -n bb link add br0 type bridge; ip -n bb link set br0 up; ip -n bb link set lo up
  ip -n bs link set lo up
  ip -n bs link add lab0 address 02:00:00:00:00:01 type veth peer name p0 netns bb
  ip -n bb link set p0 master br0 up
  ip -n bs addr add "$LAB_PREFIX.1/$LAB_LEN" dev lab0; ip -n bs link set lab0 up
  # Broadcasts and multicast joins need a route; it leads nowhere but the lab.
  ip -n bs route add default dev lab0
  LAB_NS+=(bb bs)
}
lab_host() {
  local ns=$1 ip=$2 mac=$3
  LAB_N=$((LAB_N + 1))
  ip netns add "$ns"; ip -n "$ns" link set lo up
  ip -n "$ns" link add eth0 address "$mac" type veth peer name "p$LAB_N" netns bb
  ip -n bb link set "p$LAB_N" master br0 up
  ip -n "$ns" addr add "$ip/$LAB_LEN" dev eth0; ip -n "$ns" link set eth0 up
  LAB_NS+=("$ns")
}
# A DNS server inside the lab that knows the names in HOSTS_FILE (and answers
# every other name and address at once, with no upstream), and the scanner's
# resolver pointed at it (ip netns exec bind-mounts /etc/netns/bs/resolv.conf;
# /etc/netns is a tmpfs of this private mount namespace).
lab_dns() {  # IP HOSTS_FILE
  local ip=$1 hosts=$2
  lab_host bdns "$ip" 02:00:00:00:00:35
  mkdir -p /etc/netns && mount -t tmpfs none /etc/netns && mkdir -p /etc/netns/bs
  printf 'nameserver %s\noptions timeout:1 attempts:1\n' "$ip" >/etc/netns/bs/resolv.conf
  lab_spawn bdns dnsmasq --keep-in-foreground --no-resolv --no-hosts --addn-hosts="$hosts" \
    --listen-address="$ip" --bind-interfaces --user=root --pid-file="$BENCH_OUT/dnsmasq.pid"
  sleep 0.5
}
lab_spawn() {  # NS COMMAND...
  local ns=$1; shift
  ip netns exec "$ns" "$@" >/dev/null 2>&1 &
  LAB_PIDS+=($!)
}
lab_down() {
  for p in "${LAB_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for ns in "${LAB_NS[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
}
# measure LABEL COMMAND... : prints label, wall s, cpu s, peak RSS MB; output of the command to $BENCH_OUT/LABEL.out
measure() {
  local label=$1; shift
  local out="$BENCH_OUT/$label"
  /usr/bin/time -f "%e %U %S %M" -o "$out.time" "$@" >"$out.out" 2>"$out.err" || true
  tail -n 1 "$out.time" | awk -v l="$label" '{ printf "%s %.2f %.2f %.1f\n", l, $1, $2 + $3, $4 / 1024 }'
}
