#!/usr/bin/env bash
# Web console benchmark: the service in a board root of its own, the console
# in Debian's chromium (playwright-core) inside the service's network
# namespace, zr56sim playing the DSP. Prints the delay from an app's change to
# the page's fader having moved (p50/p99 over CHANGES changes) and the page's
# frame rate while the 27 strip meters update at 20 frames a second, for the
# main mix and for bus 3's mix on the faders; then the EQ curve's redraw time
# per band change.
#
# Usage (as root): bench/web/run.sh [BUILD_DIR] [CHANGES] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
changes=${2:-500}
seconds=${3:-10}

scripts/build.sh "$build" >/dev/null
work=$(mktemp -d /tmp/zr56bench.XXXXXX)
root=$work/root
"$build/zr56sim" --root "$root" >/dev/null
# Errors only: log writes would be measured too.
echo '{"MqttBrokerEnable": true, "MqttClientEnable": true, "DspBoardEnable": true, "LogFile": true, "LogLevel": 1}' \
  >"$root/data/local/tmp/config.json"

service=""
cleanup() {
  [[ -n $service ]] && kill "$service" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source bench/start_service.sh
start_service

sim=$(cd "$build" && pwd)/zr56sim
nsenter -t "$service" -n node bench/web/page_bench.mjs "$root" "$sim" "$changes" "$seconds"
