#!/bin/sh
# Installs what the tests need and runs the whole suite twice, each time inside a throw-away
# session (own HOME, session bus, unlocked keyring): built under AddressSanitizer and UBSan, and
# built optimised exactly as scripts/run.sh builds the program users run. Both must pass; the
# second runs even when the first failed, so one run shows every failure.
# Each stage ends with a line of how long it took, so a slow one shows in CI's log.
set -eu
cd "$(dirname "$0")/.."

# Prints "=== <stage> took <minutes>m<seconds>s" for a stage that began at $1 (date +%s).
took() {
  elapsed=$(($(date +%s) - $1))
  printf '=== %s took %dm%02ds\n' "$2" $((elapsed / 60)) $((elapsed % 60))
}

started=$(date +%s)
scripts/install-deps.sh all
took "$started" "install"
failed=""
for flavour in asan release-tests; do
  echo "=== $flavour: build"
  started=$(date +%s)
  scripts/build.sh "$flavour"
  took "$started" "$flavour: build"
  echo "=== $flavour: tests"
  started=$(date +%s)
  # Twice as many tests as cores: most of a test's time is spent waiting (for a lab host, a
  # router's time-out, a program's quit), and the tests wait for conditions, not for times.
  scripts/test-session.sh ctest --test-dir "build/$flavour" --output-on-failure \
    -j "$(($(nproc) * 2))" --timeout 900 "$@" || failed="$failed $flavour"
  took "$started" "$flavour: tests"
done
if [ -n "$failed" ]; then
  echo "=== tests failed in:$failed" >&2
  exit 1
fi
echo "=== all tests passed in both builds"
