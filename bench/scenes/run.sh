#!/usr/bin/env bash
# Scene benchmark and crash-safety run.
#
# 1. Time and peak memory of a scene save and load of the full store, and of
#    the export and import of a pack of 50 scenes (zr56_bench_scenes).
# 2. SIGKILL at random moments during 100 scene saves and 100 library saves;
#    every file must hold old or new content, whole (crash_safety.py).
#
# Usage (as root): bench/scenes/run.sh [BUILD_DIR] [LIVES] [SAVES_PER_LIFE]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
scripts/build.sh "$build" >/dev/null
"$build/zr56_bench_scenes"
/usr/bin/python3 bench/scenes/crash_safety.py "$build" "${2:-10}" "${3:-10}"
