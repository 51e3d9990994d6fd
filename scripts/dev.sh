#!/usr/bin/env bash
# One entry point for building and running the project.
#
#   scripts/dev.sh run     install dependencies, build (optimised), run the core's
#                          road against the loopback meeting service
#   scripts/dev.sh test    install dependencies, build with AddressSanitizer and
#                          UndefinedBehaviorSanitizer, run every test
#   scripts/dev.sh tsan    the same under ThreadSanitizer
#   scripts/dev.sh bench   build optimised and run every benchmark
#
# Set ZORVEX_SKIP_DEPS=1 to skip the dependency step (it needs root).
# Extra arguments after "test"/"tsan" are passed to ctest (e.g. -L baselib).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmd=${1:-}
shift || true
jobs=$(nproc)

deps() {
  if [ "${ZORVEX_SKIP_DEPS:-0}" != 1 ]; then
    bash "$root/scripts/install-deps.sh"
  fi
}

build() {  # build <dir> <sanitizer> <build type>
  local dir=$root/build/$1
  cmake -S "$root" -B "$dir" -G Ninja -DZORVEX_SANITIZER="$2" -DCMAKE_BUILD_TYPE="$3" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_tests() {  # run_tests <dir> [ctest args]
  local dir=$root/build/$1
  shift
  # Tests must not touch the user's own data folder.
  local data
  data=$(mktemp -d /tmp/zorvex-test-data.XXXXXX)
  ZORVEX_DATA_DIR=$data ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
  local rc=$?
  rm -rf "$data"
  return $rc
}

case "$cmd" in
  run)
    deps
    build release "" RelWithDebInfo
    exec bash "$root/scripts/core-road.sh" "$root/build/release"
    ;;
  test)
    deps
    build asan asan Debug
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    run_tests asan "$@"
    ;;
  tsan)
    deps
    build tsan tsan Debug
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
    run_tests tsan "$@"
    ;;
  bench)
    deps
    build release "" Release
    for b in "$root"/build/release/bench/bench_*; do
      [ -x "$b" ] || continue
      echo "== $(basename "$b")"
      "$b" "$@"
    done
    ;;
  *)
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
