#!/usr/bin/env bash
# Formats the C++ sources with .clang-format: the layered folders, sim/,
# tests/unit/, tests/fuzz/ and the benchmarks. With --check, lists the files it would
# change and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

folders=(platform logger board web data dsp cb mqttBroker mqtt system_state msg surface fx scene media osc service sim tests/unit tests/fuzz)
mapfile -t files < <(
  find "${folders[@]}" -path '*/node_modules' -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print
  find bench -type f -name '*.cpp'
)

if [[ ${1:-} == --check ]]; then
  changed=0
  for f in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$f" 2>/dev/null; then
      echo "$f"
      changed=1
    fi
  done
  exit $changed
fi
clang-format -i "${files[@]}"
