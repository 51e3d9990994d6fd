#!/usr/bin/env bash
# One entry point for building and running the project.
#
#   scripts/dev.sh run     install dependencies, build the meeting service and
#                          the headless core client alone (optimised), hold a
#                          whole meeting of two participants on loopback and
#                          summarise it (tools/meeting_road/meeting_road.py;
#                          extra arguments go to it, e.g. --seconds 30)
#   scripts/dev.sh test    install dependencies, check the lock annotations of
#                          the libraries with locks (clang
#                          -Wthread-safety, errors), build with
#                          AddressSanitizer and UndefinedBehaviorSanitizer,
#                          run every test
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

build() {  # build <dir> <sanitizer> <build type> [targets]
  local dir=$root/build/$1
  cmake -S "$root" -B "$dir" -G Ninja -DZORVEX_SANITIZER="$2" -DCMAKE_BUILD_TYPE="$3" >/dev/null
  shift 3
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j "$jobs" --target "$@"
  else
    cmake --build "$dir" -j "$jobs"
  fi
}

# The libraries with locks carry Clang thread-safety annotations
# (GUARDED_BY, REQUIRES, ...). This builds just those libraries (every one
# that calls zorvex_thread_safety(), and what they link) with clang and the
# analysis on, its warnings as errors: cheap, and it fails before any test
# runs when a lock rule is broken.
thread_safety_check() {
  local dir=$root/build/tsa
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZORVEX_THREAD_SAFETY=ON -DZORVEX_BUILD_TESTS=OFF -DZORVEX_BUILD_BENCH=OFF -DZORVEX_BUILD_FUZZ=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" --target thread_safety_libs
}

run_tests() {  # run_tests <dir> [ctest args]
  local dir=$root/build/$1
  shift
  # Tests must not touch the user's own data folder. The folder goes on
  # every way out (failed tests end this script through set -e, Ctrl-C).
  data=$(mktemp -d /tmp/zorvex-test-data.XXXXXX)
  trap 'rm -rf "$data"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  ZORVEX_DATA_DIR=$data ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

case "$cmd" in
  run)
    deps
    # Only what runs: the tests and benchmarks are the test command's.
    build release "" RelWithDebInfo zorvex_meeting_server zorvex_core_client
    exec python3 "$root/tools/meeting_road/meeting_road.py" "$root/build/release" "$@"
    ;;
  test)
    deps
    thread_safety_check
    build asan asan Debug
    # intercept_strndup=0: with strict string checks, strndup is checked up to
    # a terminating zero, and libxkbcommon-x11 (under Qt's start-up)
    # duplicates X atom names, which carry none, by their length.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_strndup=0}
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
    # The whole meeting on loopback (its figures need the service and two
    # drivers; see the script's help).
    echo "== meeting_figures"
    python3 "$root/bench/meeting_figures.py" "$root/build/release"
    ;;
  *)
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
