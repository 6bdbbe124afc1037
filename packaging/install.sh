#!/bin/sh
# Installs the unpacked bundle (in /opt/zr56service) as a service that starts
# at boot: a systemd unit where systemd runs, a plain init script otherwise.
set -e
DIR=$(cd "$(dirname "$0")" && pwd)
if [ "$DIR" != /opt/zr56service ]; then
  echo "install.sh: unpack the bundle into /opt (it makes /opt/zr56service)" >&2
  exit 1
fi
if [ -d /run/systemd/system ]; then
  cp "$DIR/zr56service.service" /etc/systemd/system/
  systemctl daemon-reload
  systemctl enable --now zr56service
else
  cp "$DIR/zr56service.init" /etc/init.d/zr56service
  chmod 755 /etc/init.d/zr56service
  command -v update-rc.d >/dev/null && update-rc.d zr56service defaults
  /etc/init.d/zr56service start
fi
