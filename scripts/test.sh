#!/bin/sh
# Installs what the tests need, builds them under AddressSanitizer and UBSan, and runs the whole
# suite inside a throw-away session (own HOME, session bus, unlocked keyring).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh all
scripts/build.sh asan
exec scripts/test-session.sh ctest --test-dir build/asan --output-on-failure \
  -j "$(nproc)" --timeout 300 "$@"
