#!/usr/bin/env bash
# Broker benchmark: the service's embedded broker and Debian's mosquitto side
# by side on this machine, driven by the same load generator (loadgen.cpp).
# Throughput (QoS 0, 1, 2; one-to-one, fan-in, fan-out), latency (one message
# in flight) and memory per connected client. Not part of the test suite.
#
# With --access it compares instead our broker with logins and an ACL of
# 100 rules on against the same broker with them off (throughput and latency):
# the cost of the checks.
#
# Usage: bench/broker/run.sh [--access] [BUILD_DIR]    (default: build; must hold zr56service and zr56sim)
# Run as root: the service runs in a mount namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
access=false
if [[ ${1:-} == --access ]]; then
  access=true
  shift
fi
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

# Our broker: the service with only the broker enabled, no WebSocket or HTTP
# listener; NAME names its root and output, the rest are broker options.
# With isolate set, in a network namespace of its own (two services would
# both want the web server's ports).
isolate=""
start_ours() {
  local name=$1
  shift
  "$build/zr56sim" --root "$work/$name" >/dev/null
  mkdir -p "$work/$name/data/local/tmp"
  echo '{"MqttBrokerEnable": true, "LogFile": true, "LogLevel": 1}' > "$work/$name/data/local/tmp/config.json"
  if [[ -n $isolate ]]; then
    ZR56_ROOT=$work/$name unshare -n -m --propagation private sh -c 'ip link set lo up && exec "$@"' sh \
      "$build/zr56service" "$@" </dev/zero >"$work/$name.out" 2>&1 &
  else
    ZR56_ROOT=$work/$name unshare -m --propagation private "$build/zr56service" "$@" </dev/zero >"$work/$name.out" 2>&1 &
  fi
  started_pid=$!
  pids+=("$started_pid")
}
# Runs a command in the network namespace of process $1 ("" for this one).
in_net() {
  local pid=$1
  shift
  if [[ -n $pid ]]; then nsenter --net="/proc/$pid/ns/net" "$@"; else "$@"; fi
}

wait_port() {
  for _ in $(seq 100); do
    in_net "${2:-}" bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "run.sh: nothing listens on port $1" >&2
  exit 1
}
# The port opens early in the service's start-up; its end is marked by
# "Service started" on its standard error.
wait_started() {
  for _ in $(seq 600); do
    grep -q ' Service started$' "$work/$2.out" && break
    sleep 0.1
  done
}

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
rows=()
row() { rows+=("$(printf '%-34s %14s %14s %8s' "$@")"); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# Throughput and latency of two brokers driven alike: run_a and run_b run the
# load generator (mode first, host and port added) against broker a and b.
# Message counts are divided by the third argument.
compare_load() {
  local la=$1 lb=$2 div=$3 qos n m scenario a b stat
  echo "Throughput (messages delivered per second; ratio = $la / $lb, higher is better)"
  for qos in 0 1 2; do
    case $qos in 0) n=200000 ;; 1) n=100000 ;; 2) n=50000 ;; esac
    n=$((n / div))
    for scenario in one-to-one fan-in fan-out; do
      m=$n
      [[ $scenario == fan-out ]] && m=$((n / 10))
      a=$(run_a throughput "$scenario" "$qos" "$m" 10 64 | field msgs_per_s)
      b=$(run_b throughput "$scenario" "$qos" "$m" 10 64 | field msgs_per_s)
      row "throughput $scenario QoS $qos" "$a" "$b" "$(ratio "$a" "$b")"
      echo "  $scenario QoS $qos: $la $a, $lb $b"
    done
  done
  echo "Latency (microseconds, one message in flight; ratio = $lb / $la, higher is better)"
  for qos in 0 1 2; do
    a=$(run_a latency "$qos" 3000 64)
    b=$(run_b latency "$qos" 3000 64)
    for stat in p50_us p99_us; do
      row "latency $stat QoS $qos" "$(echo "$a" | field "$stat")" "$(echo "$b" | field "$stat")" \
        "$(ratio "$(echo "$b" | field "$stat")" "$(echo "$a" | field "$stat")")"
    done
    echo "  QoS $qos: $la $a; $lb $b"
  done
}

if $access; then
  # Logins from Debian's password tool; 100 rules for the benchmark's user,
  # every one looked at when a topic is decided: the ones its topics need
  # come last, after rules for other topics and two patterns.
  locked_port=18832
  mosquitto_passwd -c -b "$work/passwords" bench "bench password"
  {
    echo "user bench"
    for i in $(seq 95); do echo "topic readwrite other/$i/#"; done
    echo "topic readwrite bench/#"
    echo "topic readwrite lat/#"
    echo "topic readwrite idle/#"
    echo "pattern read status/%c"
    echo "pattern write log/%u/#"
  } > "$work/acl"
  cat > "$work/locked.json" <<JSON
{"host": "127.0.0.1", "port": "$locked_port", "passwordFile": "$work/passwords", "aclFile": "$work/acl"}
JSON
  isolate=1
  start_ours open --host 127.0.0.1 -p "$ours_port" -ws "" -hp ""
  open_pid=$started_pid
  start_ours locked -c "$work/locked.json"
  locked_pid=$started_pid
  wait_port "$ours_port" "$open_pid"
  wait_port "$locked_port" "$locked_pid"
  wait_started "$open_pid" open
  wait_started "$locked_pid" locked

  # The check alone, without the noise of a shared machine.
  g++ -O2 -std=c++20 -I"$repo" "$repo/bench/broker/acl_cost.cpp" "$repo/mqttBroker/vesk-zr56/broker/acl.cpp" \
    "$repo/mqttBroker/vesk-zr56/broker/topic.cpp" -o "$work/acl_cost"
  echo "One check with 100 rules (nanoseconds): $("$work/acl_cost")"

  # a: checks on, b: checks off.
  run_a() {
    LOADGEN_USER=bench LOADGEN_PASSWORD="bench password" in_net "$locked_pid" "$loadgen" "$1" 127.0.0.1 "$locked_port" "${@:2}"
  }
  run_b() { in_net "$open_pid" "$loadgen" "$1" 127.0.0.1 "$ours_port" "${@:2}"; }
  compare_load "checks on" "checks off" 2
  echo
  printf '%-34s %14s %14s %8s\n' "measure" "checks on" "checks off" "ratio"
  printf '%s\n' "${rows[@]}"
  echo "(throughput ratio: on / off; latency ratio: off / on; 0.90 is a cost of 10 %)"
  exit 0
fi

start_ours root --host 127.0.0.1 -p "$ours_port" -ws "" -hp ""
ours_pid=$started_pid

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

wait_port "$ours_port"
wait_port "$peer_port"
wait_started "$ours_pid" root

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

run_a() { "$loadgen" "$1" 127.0.0.1 "$ours_port" "${@:2}"; }
run_b() { "$loadgen" "$1" 127.0.0.1 "$peer_port" "${@:2}"; }
compare_load ours mosquitto 1

echo
printf '%-34s %14s %14s %8s\n' "measure" "zr56 broker" "mosquitto" "ratio"
printf '%s\n' "${rows[@]}"
echo "(throughput ratio: ours / mosquitto; latency and memory ratio: mosquitto / ours; above 1 means ours is better)"
