#!/usr/bin/env bash
# Meter fan-out benchmark: the service in a board root of its own, fed by the
# simulated DSP's meter stream, with N WebSocket clients on /meter.
#
# Prints the service's processor use (per cent of one core) idle, with the
# meter stream alone and with the clients, and the frames the clients got
# (20 per second each is the target).
#
# Usage (as root): bench/meter/run.sh [BUILD_DIR] [CLIENTS] [SECONDS] [METER_HZ]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
clients=${2:-100}
seconds=${3:-10}
meter_hz=${4:-50}

scripts/build.sh "$build" >/dev/null
work=$(mktemp -d /tmp/zr56bench.XXXXXX)
root=$work/root
"$build/zr56sim" --root "$root" >/dev/null
# The DSP link and errors only: log writes would be measured too.
echo '{"DspBoardEnable": true, "LogFile": true, "LogLevel": 1}' >"$root/data/local/tmp/config.json"

service=""
peers=""
cleanup() {
  [[ -n $peers ]] && kill "$peers" 2>/dev/null || true
  [[ -n $service ]] && kill "$service" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source bench/start_service.sh
start_service

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$service/stat"; }
# Processor use of the service over $1 seconds while the caller's load runs.
cpu_over() {
  local before after
  before=$(ticks)
  sleep "$1"
  after=$(ticks)
  awk -v t="$((after - before))" -v hz="$hz" -v s="$1" 'BEGIN { printf "%.1f", t / hz / s * 100 }'
}

echo "idle:                    cpu=$(cpu_over 3)%"

"$build/zr56sim" --root "$root" --peers dsp --meter-hz "$meter_hz" --record "$work/frames.jsonl" \
  </dev/null >/dev/null 2>&1 &
peers=$!
sleep 1
echo "meter stream ${meter_hz} Hz:     cpu=$(cpu_over 3)%"

nsenter -t "$service" -n "$build/zr56_bench_meter" --clients "$clients" --seconds "$seconds" \
  >"$work/bench.out" &
bench=$!
sleep 1
cpu=$(cpu_over "$((seconds - 2))")
status=0
wait "$bench" || status=$?
echo "${clients} meter clients:       cpu=${cpu}%  $(cat "$work/bench.out")"
exit "$status"
