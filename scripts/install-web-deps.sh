#!/usr/bin/env bash
# Installs the npm packages of web/ exactly as web/package-lock.json pins them:
# the MQTT.js browser bundle the console loads, and playwright-core, which the
# browser tests and the web benchmark use to drive Debian's chromium.
# Idempotent: npm runs only when the lockfile differs from the last install.
set -euo pipefail
cd "$(dirname "$0")/../web"

stamp=node_modules/.installed-package-lock.json
if [[ -f $stamp ]] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "install-web-deps: npm is missing; run scripts/install-deps.sh as root" >&2
  exit 1
fi
echo "install-web-deps: npm ci in web/"
npm ci --no-audit --no-fund --ignore-scripts
cp package-lock.json "$stamp"
