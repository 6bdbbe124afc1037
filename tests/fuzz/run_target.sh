#!/usr/bin/env bash
# Runs one fuzz target as the test command does: every input of its corpus
# first (the regression cases among them), then fuzzing from there for
# SECONDS. A crash, a leak, a failed check or a hang fails it; the input is
# kept under $ZR56_FUZZ_ARTIFACTS/NAME/. New inputs go to $ZR56_FUZZ_CORPUS
# when set (long runs keep it between runs), else to a scratch corpus; never
# into the repository.
# Usage: tests/fuzz/run_target.sh BINARY NAME SECONDS
set -euo pipefail
bin=$1 name=$2 seconds=$3
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus/$name
[[ -d $corpus ]] || { echo "run_target: no corpus at $corpus" >&2; exit 1; }
artifacts=${ZR56_FUZZ_ARTIFACTS:-$PWD/fuzz-artifacts}/$name
mkdir -p "$artifacts"
if [[ -n ${ZR56_FUZZ_CORPUS:-} ]]; then
  work=$ZR56_FUZZ_CORPUS
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
  -artifact_prefix="$artifacts/")
[[ -f $here/dict/$name.dict ]] && options+=(-dict="$here/dict/$name.dict")
# The broker's doors take a packet with a 64 KiB topic, 32,000 levels deep:
# their inputs may be that long, with room for the CONNECT and the framing.
case $name in
  mqtt_packet | broker_session | ws) options+=(-max_len=72000) ;;
esac
# The first directory takes what the run finds; the seeds are only read.
"$bin" "${options[@]}" "$work" "$corpus"
