#!/bin/sh
# Builds and runs the fuzz targets of fuzz/ with clang, libFuzzer, ASan and UBSan (build/fuzz).
#   scripts/fuzz.sh build                     configure and build every target
#   scripts/fuzz.sh list                      the target names
#   scripts/fuzz.sh replay [target...]        run each target once over its corpus
#   scripts/fuzz.sh run SECONDS [target...]   fuzz each target for SECONDS
# Without target names every target is taken. `run` fuzzes FUZZ_JOBS targets at a time (default
# 4), keeps what it learns in build/fuzz/corpus/<target>/ (fuzz/corpus/ is only read) and writes
# crashing inputs and logs to build/fuzz/findings/<target>/. It ends with one line per target:
# runs made and whether it broke.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/fuzz"

targets() {
  if [ $# -gt 0 ]; then
    echo "$@"
  else
    for source in fuzz/targets/*.cpp; do basename "$source" .cpp; done
  fi
}

build_targets() {
  scripts/install-deps.sh fuzz
  cmake -S . -B "$build" -G Ninja -DVELMORA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}"
}

# Some parsers log through Qt; keep the output to libFuzzer's own lines.
export QT_LOGGING_RULES="*.debug=false;*.info=false;*.warning=false"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"

command="${1:-}"
[ $# -gt 0 ] && shift
case "$command" in
  build)
    build_targets
    ;;
  list)
    targets | tr ' ' '\n'
    ;;
  replay)
    build_targets >/dev/null
    failed=0
    for target in $(targets "$@"); do
      if "$build/fuzz/velmora_fuzz_$target" -runs=0 "fuzz/corpus/$target" >"$build/replay-$target.log" 2>&1; then
        echo "$target: ok"
      else
        echo "$target: FAILED (see $build/replay-$target.log)"
        failed=1
      fi
    done
    exit $failed
    ;;
  run)
    seconds="${1:?how many seconds per target}"
    shift
    build_targets >/dev/null
    for target in $(targets "$@"); do echo "$target"; done |
      xargs -P "${FUZZ_JOBS:-4}" -I{} sh -c '
        target={}; work="$0/corpus/$target"; findings="$0/findings/$target"
        mkdir -p "$work" "$findings"
        "$0/fuzz/velmora_fuzz_$target" -max_total_time="$1" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" \
          >"$findings/log.txt" 2>&1 && result=clean || result="BROKE: see $findings/log.txt"
        runs=$(sed -n "s/^stat::number_of_executed_units: *//p" "$findings/log.txt" | tail -n 1)
        echo "$target: ${runs:-?} runs, $result"' "$build" "$seconds"
    ;;
  *)
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
