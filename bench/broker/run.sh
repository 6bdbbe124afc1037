#!/usr/bin/env bash
# Broker benchmark: the service's embedded broker and Debian's mosquitto side
# by side on this machine, driven by the same load generator (loadgen.cpp).
# Throughput (QoS 0, 1, 2; one-to-one, fan-in, fan-out), latency (one message
# in flight) and memory per connected client. Not part of the test suite.
#
# Usage: bench/broker/run.sh [BUILD_DIR]    (default: build; must hold zr56service and zr56sim)
# Run as root: the service runs in a mount namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
build=${1:-build}
[[ -x $build/zr56service && -x $build/zr56sim ]] || { echo "run.sh: build first ($build/zr56service)" >&2; exit 1; }
command -v mosquitto >/dev/null || PATH=$PATH:/usr/sbin
command -v mosquitto >/dev/null || { echo "run.sh: mosquitto is missing (scripts/install-deps.sh)" >&2; exit 1; }

ours_port=18830
peer_port=18831
idle_clients=${IDLE_CLIENTS:-2000}
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

g++ -O2 -std=c++20 -pthread "$repo/bench/broker/loadgen.cpp" -o "$work/loadgen"
loadgen=$work/loadgen

# Our broker: the service with only the broker enabled, no WebSocket or HTTP listener.
"$build/zr56sim" --root "$work/root" >/dev/null
mkdir -p "$work/root/data/local/tmp"
echo '{"MqttBrokerEnable": true, "LogFile": true, "LogLevel": 1}' > "$work/root/data/local/tmp/config.json"
ZR56_ROOT=$work/root unshare -m --propagation private "$build/zr56service" \
  --host 127.0.0.1 -p "$ours_port" -ws "" -hp "" </dev/zero >"$work/ours.out" 2>&1 &
ours_pid=$!
pids+=("$ours_pid")

# The peer, with the same limits as ours: no cap on queued or in-flight messages.
cat > "$work/mosquitto.conf" <<CONF
listener $peer_port 127.0.0.1
allow_anonymous true
persistence false
max_queued_messages 0
max_inflight_messages 0
set_tcp_nodelay true
log_dest none
CONF
mosquitto -c "$work/mosquitto.conf" >"$work/peer.out" 2>&1 &
peer_pid=$!
pids+=("$peer_pid")

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "run.sh: nothing listens on port $1" >&2
  exit 1
}
wait_port "$ours_port"
wait_port "$peer_port"
# The port opens early in the service's start-up; its end is marked by
# "Service started" on standard error.
for _ in $(seq 600); do
  grep -q ' Service started$' "$work/ours.out" && break
  sleep 0.1
done

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# RSS once it has stopped moving (three equal readings half a second apart, or
# after a minute): a reading taken while start-up or the clients' arrival is
# still settling would charge that work to the clients, or miss part of theirs.
settled_rss_kb() {
  local pid=$1 last=-1 now same=0
  for _ in $(seq 120); do
    now=$(rss_kb "$pid")
    if [[ $now == "$last" ]]; then
      same=$((same + 1))
      ((same >= 2)) && break
    else
      same=0
    fi
    last=$now
    sleep 0.5
  done
  echo "$now"
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

rows=()
row() { rows+=("$(printf '%-34s %14s %14s %8s' "$@")"); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# Memory first, while both processes are fresh: after the loads their heaps
# hold freed memory that new clients would reuse.
echo "Memory per connected client ($idle_clients idle clients with one subscription each)"
memory() {
  local pid=$1 port=$2 before after
  before=$(settled_rss_kb "$pid")
  coproc IDLE { "$loadgen" idle 127.0.0.1 "$port" "$idle_clients"; }
  read -r _ <&"${IDLE[0]}"
  after=$(settled_rss_kb "$pid")
  exec {IDLE[1]}>&-
  wait "$IDLE_PID" 2>/dev/null || true
  awk -v a="$after" -v b="$before" -v n="$idle_clients" 'BEGIN { printf "%.0f", (a - b) * 1024 / n }'
}
ours=$(memory "$ours_pid" "$ours_port")
peer=$(memory "$peer_pid" "$peer_port")
row "bytes of memory per client" "$ours" "$peer" "$(ratio "$peer" "$ours")"

echo "Throughput (messages delivered per second; ratio = ours / mosquitto, higher is better)"
for qos in 0 1 2; do
  case $qos in 0) n=200000 ;; 1) n=100000 ;; 2) n=50000 ;; esac
  for scenario in one-to-one fan-in fan-out; do
    m=$n
    [[ $scenario == fan-out ]] && m=$((n / 10))
    ours=$("$loadgen" throughput 127.0.0.1 "$ours_port" "$scenario" "$qos" "$m" 10 64 | field msgs_per_s)
    peer=$("$loadgen" throughput 127.0.0.1 "$peer_port" "$scenario" "$qos" "$m" 10 64 | field msgs_per_s)
    row "throughput $scenario QoS $qos" "$ours" "$peer" "$(ratio "$ours" "$peer")"
    echo "  $scenario QoS $qos: ours $ours, mosquitto $peer"
  done
done

echo "Latency (microseconds, one message in flight; ratio = mosquitto / ours, higher is better)"
for qos in 0 1 2; do
  ours=$("$loadgen" latency 127.0.0.1 "$ours_port" "$qos" 3000 64)
  peer=$("$loadgen" latency 127.0.0.1 "$peer_port" "$qos" 3000 64)
  for stat in p50_us p99_us; do
    o=$(echo "$ours" | field "$stat")
    p=$(echo "$peer" | field "$stat")
    row "latency $stat QoS $qos" "$o" "$p" "$(ratio "$p" "$o")"
  done
  echo "  QoS $qos: ours $ours; mosquitto $peer"
done


echo
printf '%-34s %14s %14s %8s\n' "measure" "zr56 broker" "mosquitto" "ratio"
printf '%s\n' "${rows[@]}"
echo "(throughput ratio: ours / mosquitto; latency and memory ratio: mosquitto / ours; above 1 means ours is better)"
