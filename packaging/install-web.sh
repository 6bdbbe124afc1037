#!/bin/sh
# Puts the browser console where the service's web server reads it.
set -e
DIR=$(cd "$(dirname "$0")" && pwd)
WEB=${ZR56_ROOT:-/}/data/local/tmp/web/zr56
mkdir -p "$WEB"
cp -R "$DIR/web/." "$WEB/"
