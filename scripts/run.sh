#!/bin/sh
# Installs what Velmora needs, builds it and starts it.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh release
exec build/release/src/velmora "$@"
