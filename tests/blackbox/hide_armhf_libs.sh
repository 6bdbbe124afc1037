#!/bin/sh
# Runs a command (the emulator and the board's binary) in a mount namespace of
# its own where this machine's armhf loader and libraries are hidden, as on a
# board whose C library is unknown. qemu falls back to the host's own paths
# for whatever its -L root lacks, so the libraries must be out of sight, not
# merely left out of a root.
# Usage: hide_armhf_libs.sh COMMAND [ARG...]
set -eu
if [ "${ZR56_ARMHF_HIDDEN:-}" != 1 ]; then
  ZR56_ARMHF_HIDDEN=1 exec unshare -m --propagation private "$0" "$@"
fi
# An empty tmpfs over each: nothing is left behind when the namespace goes.
for dir in /usr/lib/arm-linux-gnueabihf /usr/arm-linux-gnueabihf; do
  if [ -d "$dir" ]; then mount -t tmpfs -o size=64k,mode=0755 empty "$dir"; fi
done
if [ -e /usr/lib/arm-linux-gnueabihf/ld-linux-armhf.so.3 ] || [ -e /lib/ld-linux-armhf.so.3 ]; then
  echo "hide_armhf_libs: the armhf loader is still visible" >&2
  exit 1
fi
exec "$@"
