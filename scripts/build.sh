#!/usr/bin/env bash
# Configures (when needed) and builds one build directory.
# Usage: scripts/build.sh DIR [extra cmake -D options]
# ZR56_TARGETS="a b" builds only those targets (default: everything).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 1)); then
  echo "usage: scripts/build.sh DIR [cmake options]" >&2
  exit 2
fi
dir=$1
shift

scripts/install-deps.sh

# Re-running cmake on a configured tree is cheap and picks up changed options;
# ninja then rebuilds only what changed. ccache keeps compiled objects across
# fresh clones on the same machine (CI runs in one), per build variant.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# Precompiled headers: ccache may reuse a compile that used one as long as the
# header's own hash matches, whatever its time stamps.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Line tables only (-g1): enough for backtraces, sanitizer reports and
# profiles, and full debug information made the heavy headers compile three
# times slower.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
targets=()
for target in ${ZR56_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
