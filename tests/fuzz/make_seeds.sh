#!/usr/bin/env bash
# Writes the seed corpora (tests/fuzz/corpus/) with the project's own encoders,
# from the address build made with clang. Regression cases (regress-*) are
# added by hand when a fault is fixed and are left alone here.
# Usage: tests/fuzz/make_seeds.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-asan}
"$build/zr56_fuzz_seeds" tests/fuzz/corpus
