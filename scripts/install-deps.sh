#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the service.
# Idempotent: apt is only touched when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git ccache
  # the address build and its fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
  # libraries
  libboost1.81-dev nlohmann-json3-dev libfmt-dev libzip-dev zlib1g-dev libre2-dev
  libpaho-mqtt-dev libssl-dev
  # tests
  libgtest-dev googletest python3 python3-pytest python3-paho-mqtt mosquitto-clients
  # an independent OSC peer for the OSC gateway's tests
  python3-liblo liblo-tools
  # WebSocket client for the web server tests
  python3-websocket
  # the broker benchmark's peer (bench/broker)
  mosquitto
  # counting instructions and system calls (bench/cost)
  valgrind strace
  # certificates for the broker's TLS tests
  openssl
  # running the service in its own namespaces, archives
  iproute2 util-linux zip unzip
  # the browser console: npm for its pinned packages (scripts/install-web-deps.sh),
  # and the browser its tests drive
  nodejs chromium
)

# --board: also the cross toolchain, the board's (armhf) libraries and the
# emulator that runs its tests (scripts/build-armhf.sh).
BOARD_PACKAGES=(
  g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user-static file
  libboost1.81-dev:armhf libfmt-dev:armhf libzip-dev:armhf zlib1g-dev:armhf libre2-dev:armhf
  libpaho-mqtt-dev:armhf libssl-dev:armhf libgtest-dev:armhf
)
board=0
if [[ ${1:-} == --board ]]; then
  board=1
  PACKAGES+=("${BOARD_PACKAGES[@]}")
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

# Node's own builds bring npm inside the nodejs package; Debian's is apart.
if ! command -v npm >/dev/null; then
  missing+=(npm)
fi

if ((${#missing[@]} == 0)); then
  exec "$(dirname "$0")/install-web-deps.sh"
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ((board)) && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  dpkg --add-architecture armhf
fi
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"

"$(dirname "$0")/install-web-deps.sh"
