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

# The static libzip the board binary links, from Debian's source package; kept
# outside the checkout so fresh clones on this machine reuse it.
libzip=${ZR56_LIBZIP_PREFIX:-/var/cache/zr56/libzip-armhf}
scripts/build-libzip-board.sh "$libzip"

# No debug lines: the shipped binary is stripped anyway.
scripts/build.sh "$dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf-toolchain.cmake" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DZR56_HOST_BUILD_DIR="$repo/build" \
  -DZR56_LIBZIP_PREFIX="$libzip"

# The C++ runtime's wall clock is built with a 32-bit time_t and fails past
# 2038; our code reads the time through platform/wall_clock.h instead.
if arm-linux-gnueabihf-nm -uC "$dir/libzr56core.a" | grep -q 'system_clock::now()'; then
  echo "build-armhf: code of ours calls std::chrono::system_clock::now(); use platform::WallClockNow()" >&2
  exit 1
fi

version=$(sed -n 's/.*VER_\([HML]\) = \([0-9]*\);.*/\2/p' service/version.h | paste -sd.)
name=zr56service-$version-armhf
stage=$dir/bundle/$name
rm -rf "$dir/bundle"
mkdir -p "$stage/bin" "$stage/web/vendor"
# The board tests run the binary as shipped, from here.
ln -sfn "$name" "$dir/bundle/current"

# The shipped binary keeps no debug lines: they are for the build machine.
arm-linux-gnueabihf-strip -o "$stage/bin/zr56service" "$dir/zr56service"

# The board's C library is not known: the binary must start without a loader
# or any shared library.
headers=$(arm-linux-gnueabihf-readelf -lW "$stage/bin/zr56service")
dynamic=$(arm-linux-gnueabihf-readelf -dW "$stage/bin/zr56service")
if grep -q INTERP <<<"$headers" || grep -q '(NEEDED)' <<<"$dynamic"; then
  echo "build-armhf: the board binary is not static:" >&2
  grep -E 'INTERP|interpreter' <<<"$headers" >&2 || true
  grep '(NEEDED)' <<<"$dynamic" >&2 || true
  exit 1
fi

cp -R web/console/. "$stage/web/"
rm -rf "$stage/web/tests"
cp web/node_modules/mqtt/dist/mqtt.min.js "$stage/web/vendor/mqtt.min.js"
cp packaging/zr56service.service packaging/zr56service.init packaging/install.sh packaging/install-web.sh "$stage/"

tar -C "$dir/bundle" --owner=0 --group=0 -czf "$dir/$name.tar.gz" "$name"
echo "build-armhf: $dir/$name.tar.gz ($(du -k "$dir/$name.tar.gz" | cut -f1) KiB)"
