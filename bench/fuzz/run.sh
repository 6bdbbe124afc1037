#!/usr/bin/env bash
# Long fuzzing runs of the targets built in clang's address build
# (scripts/build.sh build-asan -DZR56_SANITIZE=address
# -DCMAKE_CXX_COMPILER=clang++-14), one target at a time, nice'd. Each run
# keeps what it finds in build-asan/fuzz-corpus/NAME and starts from there
# and the seeds next time; a crash's input lands in build-asan/fuzz-artifacts/NAME/.
# Prints per target: executions, executions per second, edges covered, corpus size.
# Usage: bench/fuzz/run.sh [TARGET [SECONDS]]   (all targets, 600 s each, by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
build=${ZR56_BUILD_DIR:-$repo/build-asan}
target=${1:-}
seconds=${2:-600}

names=()
if [[ -n $target ]]; then
  names=("$target")
else
  for bin in "$build"/zr56_fuzz_*; do
    name=${bin##*/zr56_fuzz_}
    [[ $name == seeds ]] || names+=("$name")
  done
fi
((${#names[@]} > 0)) || { echo "run.sh: no fuzz targets in $build" >&2; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}

printf '%-16s %12s %10s %8s %8s %s\n' target executions exec/s edges corpus result
status=0
for name in "${names[@]}"; do
  bin=$build/zr56_fuzz_$name
  [[ -x $bin ]] || { echo "run.sh: $bin not built" >&2; exit 1; }
  corpus=$build/fuzz-corpus/$name
  log=$build/fuzz-artifacts/$name.log
  mkdir -p "$build/fuzz-artifacts"
  result=ok
  ZR56_FUZZ_CORPUS=$corpus ZR56_FUZZ_ARTIFACTS=$build/fuzz-artifacts \
    nice -n 10 tests/fuzz/run_target.sh "$bin" "$name" "$seconds" >"$log" 2>&1 || {
    result="FAILED (see $log)"
    status=1
  }
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  # -a: a log may quote an input's raw bytes
  edges=$(grep -ao 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  size=$(find "$corpus" "tests/fuzz/corpus/$name" -type f | wc -l)
  printf '%-16s %12s %10s %8s %8s %s\n' "$name" "${execs:--}" "${rate:--}" "${edges:--}" "$size" "$result"
done
exit $status
