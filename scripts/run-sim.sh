#!/usr/bin/env bash
# Runs the service against a simulated board on this machine.
# Usage: scripts/run-sim.sh [--config FILE] [ROOT]   (ROOT defaults to /tmp/zr56root)
# The board root keeps its files between runs, as the board does; delete it
# to start from factory state. No config.json is written unless --config is given.
# With ZR56_BUILD_DIR set, that existing build is run and nothing is built.
set -euo pipefail
cd "$(dirname "$0")/.."

config=""
root=/tmp/zr56root
while (($# > 0)); do
  case $1 in
    --config)
      config=${2:?--config needs a file}
      shift 2
      ;;
    -h | --help)
      sed -n '2,6p' "$0"
      exit 0
      ;;
    *)
      root=$1
      shift
      ;;
  esac
done

if [[ $(id -u) -ne 0 ]]; then
  echo "run-sim.sh: run as root (the service mounts a tmpfs in a private mount namespace)" >&2
  exit 1
fi

build=${ZR56_BUILD_DIR:-}
if [[ -z $build ]]; then
  # Only the two programs it runs: the tests and benchmarks wait for test.sh.
  ZR56_TARGETS="zr56service zr56sim" scripts/build.sh build
  build=build
fi

mkdir -p "$root"
root=$(cd "$root" && pwd)
"$build/zr56sim" --root "$root"

cfg_path=$root/data/local/tmp/config.json
if [[ -n $config ]]; then
  install -m 0644 "$config" "$cfg_path"
elif [[ -e $cfg_path ]]; then
  echo "note: using the config.json left in $cfg_path by an earlier run"
fi

cat <<INFO

zr56service on the simulated board root $root
  service log:              $root/data/local/tmp/serviceLog
  shared tables:            $root/data/local/tmp/data/
  MQTT:                     localhost:1883
  MQTT over WebSocket:      ws://localhost:1888/ws
  web mixer console:        http://localhost:8888
  meter WebSocket:          ws://localhost:1889/meter
  broker management:        http://localhost:8080
Apps publish on /client/<id>/dataChange/_<module>/_<submodule>/<para>; the
service's own client is "dm". The meter stream shows zeros until the DSP is
played: in a second shell run
  $build/zr56sim --root $root --peers dsp,ui
Stop the service with Ctrl-C.

INFO

# A private mount namespace: the tmpfs the service mounts under the root goes
# away with the process instead of piling up in the host's mount table.
exec unshare -m --propagation private env ZR56_ROOT="$root" "$build/zr56service"
