#!/usr/bin/env bash
# Soak: the whole mixer under a show's load (see soak.py for what runs and
# what is checked). Needs most of a 2-core machine for the whole run.
#
# Usage (as root): bench/soak/run.sh MINUTES [--split-seconds S]   (ZR56_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
minutes=${1:-60}
shift || true
build=${ZR56_BUILD_DIR:-build}
scripts/build.sh "$build" >/dev/null
ZR56_BUILD_DIR=$build exec /usr/bin/python3 bench/soak/soak.py --minutes "$minutes" "$@"
