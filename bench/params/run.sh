#!/usr/bin/env bash
# Heap taken by the parameter store's maps and the cost of the lookups that a
# parameter change makes (zr56_bench_params). Run it a few times: the lookup
# figures move with the machine's load.
#
# Usage: bench/params/run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
scripts/build.sh "$build" >/dev/null
for _ in 1 2 3; do "$build/zr56_bench_params"; done
