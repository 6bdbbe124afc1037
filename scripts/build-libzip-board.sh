#!/usr/bin/env bash
# Builds a static libzip for the board from Debian's own source package,
# since Debian ships libzip for armhf as a shared library only. Built with a
# 64-bit time_t and file offsets like the rest of the board binary: libzip's
# interface passes time_t (entry times), so both sides must agree.
# Usage: scripts/build-libzip-board.sh PREFIX
# PREFIX gets include/ and lib/libzip.a. Kept when it was built from the same
# source version with the same options, so a fresh checkout reuses it.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

if (($# != 1)); then
  echo "usage: scripts/build-libzip-board.sh PREFIX" >&2
  exit 2
fi
prefix=$1

version=$(dpkg-query -W -f='${source:Version}' libzip-dev:armhf)
flags="-O2 -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64"
# Only deflate: the packs the mixer writes and reads use nothing else, and
# every further method would bring its own library into the binary.
options=(-DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF)
stamp="libzip $version; $flags; ${options[*]}"
if [[ -f $prefix/lib/libzip.a && $(cat "$prefix/stamp" 2>/dev/null) == "$stamp" ]]; then
  exit 0
fi

# Source packages come through apt, which checks them against Debian's
# signed index; their own checksums are checked again when unpacked.
sources=/etc/apt/sources.list.d/zr56-debian-src.sources
if [[ ! -f $sources ]]; then
  cat >"$sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt fetches as its own unprivileged user where it can write.
if id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
(cd "$work" && apt-get source -qq "libzip=$version" >/dev/null)
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libzip-*' | head -n1)
if [[ -z $src ]]; then
  echo "build-libzip-board: the source package libzip $version did not unpack" >&2
  exit 1
fi

cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf-toolchain.cmake" -DCMAKE_C_FLAGS_RELEASE="$flags" \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -Wno-dev "${options[@]}" >/dev/null
cmake --build "$work/build" -j"$(nproc)" >/dev/null
rm -rf "$prefix"
cmake --install "$work/build" >/dev/null
echo "$stamp" >"$prefix/stamp"
echo "build-libzip-board: libzip $version in $prefix"
