#!/usr/bin/env bash
# Cross-builds the service for the mixer's board (32-bit ARM, hard float) and
# packs the install bundle: build-armhf/zr56service-<version>-armhf.tar.gz.
# Usage: scripts/build-armhf.sh [DIR]   (DIR defaults to build-armhf)
# Its tests (unit tests and a smoke test under qemu) run with
# `ctest` in DIR, once a native build/ exists for the simulated board.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
dir=${1:-build-armhf}

scripts/install-deps.sh --board

# No debug lines: the shipped binary is stripped anyway.
scripts/build.sh "$dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf-toolchain.cmake" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DZR56_HOST_BUILD_DIR="$repo/build"

version=$(sed -n 's/.*VER_\([HML]\) = \([0-9]*\);.*/\2/p' service/version.h | paste -sd.)
name=zr56service-$version-armhf
stage=$dir/bundle/$name
rm -rf "$dir/bundle"
mkdir -p "$stage/bin" "$stage/lib" "$stage/web/vendor"

# The shipped binary keeps no debug lines: they are for the build machine.
arm-linux-gnueabihf-strip -o "$stage/bin/zr56service" "$dir/zr56service"

# The libraries the binary needs beyond the C and C++ runtime, and theirs.
runtime='^(libc|libm|libpthread|libdl|librt|libstdc\+\+|libgcc_s)\.so|^ld-linux-armhf\.so'
needed() { arm-linux-gnueabihf-readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
queue=("$stage/bin/zr56service")
while ((${#queue[@]})); do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for lib in $(needed "$file"); do
    [[ $lib =~ $runtime || -e $stage/lib/$lib ]] && continue
    src=/usr/lib/arm-linux-gnueabihf/$lib
    [[ -e $src ]] || src=/lib/arm-linux-gnueabihf/$lib
    cp -L "$src" "$stage/lib/$lib"
    arm-linux-gnueabihf-strip --strip-unneeded "$stage/lib/$lib"
    queue+=("$stage/lib/$lib")
  done
done

# Check it as the board's loader sees it: every library beyond the C runtime
# comes from the bundle, also those the shipped libraries need themselves.
stage_abs=$(cd "$stage" && pwd)
stray=$(qemu-arm-static /lib/ld-linux-armhf.so.3 --list "$stage_abs/bin/zr56service" |
  awk '$2 == "=>" {print $1, $3}' | grep -Ev '^(libc|libm|libpthread|libdl|librt)\.so' |
  grep -v " $stage_abs/bin/../lib/" || true)
if [[ -n $stray ]]; then
  echo "build-armhf: the binary would load libraries from outside the bundle:" >&2
  echo "$stray" >&2
  exit 1
fi

cp -R web/console/. "$stage/web/"
rm -rf "$stage/web/tests"
cp web/node_modules/mqtt/dist/mqtt.min.js "$stage/web/vendor/mqtt.min.js"
cp packaging/zr56service.service packaging/zr56service.init packaging/install.sh packaging/install-web.sh "$stage/"

tar -C "$dir/bundle" --owner=0 --group=0 -czf "$dir/$name.tar.gz" "$name"
echo "build-armhf: $dir/$name.tar.gz ($(du -k "$dir/$name.tar.gz" | cut -f1) KiB)"
