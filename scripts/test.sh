#!/usr/bin/env bash
# Builds and runs every test three times: plain, under ThreadSanitizer and
# under AddressSanitizer with UndefinedBehaviorSanitizer (with clang, and the
# fuzz targets); and the board's
# (armhf) build with its unit tests and a smoke test under emulation. Stops at the first
# failure. Run as root: the black-box tests start the service in namespaces of
# its own (unshare) where it mounts a tmpfs.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
supp=$repo/tests/sanitizers

if [[ $(id -u) -ne 0 ]]; then
  echo "test.sh: run as root (the black-box tests need unshare and mount)" >&2
  exit 1
fi

# Everything up front, the board's cross toolchain too: installing it later could
# update headers that earlier stages compiled against.
scripts/install-deps.sh --board

# The black-box tests need Debian's python3, which has the packages installed
# above, not another interpreter that comes first in PATH.
export PATH="/usr/bin:$PATH"

started=$SECONDS
stage=""
report() {
  local rc=$?
  if ((rc != 0)); then
    echo >&2
    echo "test.sh: FAILED in stage: ${stage:-setup} (exit $rc, after $((SECONDS - started)) s)" >&2
  fi
}
trap report EXIT

run_stage() {
  local name=$1 dir=$2
  shift 2  # the rest: cmake options of the stage
  stage="$name: build"
  echo "=== $name: build ($dir) ==="
  scripts/build.sh "$dir" "$@"
  stage="$name: tests"
  echo "=== $name: tests ==="
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$(nproc)")
  echo "=== $name: passed ($((SECONDS - started)) s so far) ==="
}

# A sanitizer report must fail the run, never scroll past.
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:check_initialization_order=1:suppressions=$supp/asan.supp"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp"

stage="layers"
echo "=== layers ==="
scripts/check-layers.sh

run_stage "plain" build -DZR56_SANITIZE=

# The board's build (32-bit ARM) and its tests under emulation; its smoke test
# plays the board with the plain build's zr56sim.
stage="board (armhf): build"
echo "=== board (armhf): build (build-armhf) ==="
scripts/build-armhf.sh build-armhf
stage="board (armhf): tests under emulation"
echo "=== board (armhf): tests under emulation ==="
(cd build-armhf && ctest --output-on-failure --no-tests=error -j"$(nproc)")
echo "=== board (armhf): passed ($((SECONDS - started)) s so far) ==="
# The benchmarks run against the plain build only.
run_stage "thread sanitizer" build-tsan -DZR56_SANITIZE=thread -DZR56_BENCHES=OFF
# Built with clang, whose address build also carries libFuzzer's coverage
# hooks: its tests include the fuzz targets (label "fuzz"), each replaying its
# corpus and fuzzing on for a short time.
run_stage "address+undefined sanitizer" build-asan -DZR56_SANITIZE=address -DZR56_BENCHES=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14

stage="done"
echo "test.sh: all stages passed in $((SECONDS - started)) s"
