# Shell helpers for benchmarks: a namespaced LAN like the tests' lab.
# Source it from the tree's root; the lab itself is made only inside a fresh
# network namespace (bench_in_sandbox).
#   bench_in_sandbox "$0" "$@"  outside the sandbox: run this script again inside one
#   bench_out                $BENCH_OUT and the data folder, removed with the lab on exit
#   lab_up PREFIX LEN        bridge + scanner namespace "bs" with PREFIX.1
#   lab_host NS IP MAC       a host namespace on the bridge
#   lab_flush                forgets the scanner's neighbours (a cold start for each run)
#   lab_down                 removes everything
LAB_NS=()
LAB_PIDS=()
LAB_N=0
# Outside the sandbox: builds the release program when it is missing, then runs
# SCRIPT again with its arguments inside a fresh network namespace (and does
# not return). Inside: does nothing.
bench_in_sandbox() {  # SCRIPT ARGS...
  local script=$1; shift
  [ "${CORVANA_BENCH_INNER:-}" = 1 ] && return 0
  [ -x build/corvana ] || bash scripts/build.sh release
  exec env CORVANA_BENCH_INNER=1 scripts/in-sandbox.sh bash "$script" "$@"
}
# A temporary folder for the runs' output ($BENCH_OUT) with Corvana's data
# folder in it; on exit the lab is taken down and the folder removed.
bench_out() {
  BENCH_OUT=$(mktemp -d)
  export CORVANA_DATA_DIR=$BENCH_OUT/data; mkdir -p "$CORVANA_DATA_DIR"
  trap 'lab_down; rm -rf "$BENCH_OUT"' EXIT
}
lab_flush() { ip -n bs neigh flush all 2>/dev/null || true; }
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
