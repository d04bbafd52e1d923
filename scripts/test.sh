#!/bin/sh
# Installs what the tests need and runs the whole suite twice, each time inside a throw-away
# session (own HOME, session bus, unlocked keyring): built under AddressSanitizer and UBSan, and
# built optimised exactly as scripts/run.sh builds the program users run. Both must pass; the
# second runs even when the first failed, so one run shows every failure.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh all
failed=""
for flavour in asan release-tests; do
  echo "=== $flavour: build"
  scripts/build.sh "$flavour"
  echo "=== $flavour: tests"
  scripts/test-session.sh ctest --test-dir "build/$flavour" --output-on-failure \
    -j "$(nproc)" --timeout 900 "$@" || failed="$failed $flavour"
done
if [ -n "$failed" ]; then
  echo "=== tests failed in:$failed" >&2
  exit 1
fi
echo "=== all tests passed in both builds"
