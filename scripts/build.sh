#!/bin/sh
# Configures and builds one flavour of the project.
#   scripts/build.sh release   optimised program (build/release)
#   scripts/build.sh asan      tests under AddressSanitizer and UBSan (build/asan)
#   scripts/build.sh release-tests   tests built with the release flags (build/release-tests)
#   scripts/build.sh bench     optimised benchmarks (build/bench)
set -eu
cd "$(dirname "$0")/.."

flavour="${1:-release}"
case "$flavour" in
  release) args="-DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF" ;;
  asan) args="-DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF" ;;
  release-tests) args="-DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=OFF" ;;
  bench) args="-DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF" ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

# shellcheck disable=SC2086
cmake -S . -B "build/$flavour" -G Ninja $args >/dev/null
cmake --build "build/$flavour"
