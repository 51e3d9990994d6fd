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
#   scripts/dev.sh soak [N] the test build's whole suite N times (default 10)
#                          at twice the cores, no re-runs, while a clean
#                          optimised build of the tree (no compiler cache)
#                          compiles beside it again and again; one line per
#                          run in build/soak/summary.txt, with its failures
#
# Set ZORVEX_SKIP_DEPS=1 to skip the dependency step (it needs root).
# Extra arguments after "test"/"tsan" (and after soak's N) are passed to
# ctest (e.g. -L baselib).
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

run_tests() {  # run_tests <dir> [ctest args]; ctest_jobs, if set, replaces the core count
  local dir=$root/build/$1
  shift
  # Tests must not touch the user's own data folder. The folder goes on
  # every way out (failed tests end this script through set -e, Ctrl-C).
  data=$(mktemp -d /tmp/zorvex-test-data.XXXXXX)
  trap 'rm -rf "$data"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  ZORVEX_DATA_DIR=$data ctest --test-dir "$dir" --output-on-failure -j "${ctest_jobs:-$jobs}" "$@"
}

# What the test command and the soak share: dependencies, the lock check,
# the sanitizer build and its options.
asan_setup() {
  deps
  thread_safety_check
  build asan asan Debug
  # intercept_strndup=0: with strict string checks, strndup is checked up to
  # a terminating zero, and libxkbcommon-x11 (under Qt's start-up)
  # duplicates X atom names, which carry none, by their length.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_strndup=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
}

beside_builds() {  # beside_builds <root> <folder> <jobs>: clean optimised builds, one after another, until <folder>/done
  while [ ! -f "$2/done" ]; do
    rm -rf "$2/beside"
    CCACHE_DISABLE=1 cmake -S "$1" -B "$2/beside" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DZORVEX_BUILD_TESTS=OFF -DZORVEX_BUILD_BENCH=OFF -DZORVEX_BUILD_FUZZ=OFF >/dev/null 2>&1 || true
    CCACHE_DISABLE=1 cmake --build "$2/beside" -j "$3" >"$2/beside.log" 2>&1 || true
  done
}

case "$cmd" in
  run)
    deps
    # Only what runs: the tests and benchmarks are the test command's.
    build release "" RelWithDebInfo zorvex_meeting_server zorvex_core_client
    exec python3 "$root/tools/meeting_road/meeting_road.py" "$root/build/release" "$@"
    ;;
  test)
    asan_setup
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
  soak)
    asan_setup
    runs=${1:-10}
    shift || true
    out=$root/build/soak
    mkdir -p "$out"
    summary=$out/summary.txt
    echo "start $(date +%T) at $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')" >"$summary"
    rm -f "$out/done"
    # In a session of its own, so that the whole build stops with the soak.
    setsid bash -c "$(declare -f beside_builds); beside_builds '$root' '$out' $(( (jobs + 1) / 2 ))" &
    beside=$!
    trap 'touch "$out/done"; kill -- -$beside 2>/dev/null; while kill -0 -- -$beside 2>/dev/null; do sleep 0.2; done
          rm -rf "$out/beside"' EXIT
    failed=0
    for i in $(seq 1 "$runs"); do
      start=$(date +%s)
      rc=0
      ( ctest_jobs=$(( 2 * jobs )) run_tests asan "$@" ) >"$out/run$i.log" 2>&1 || rc=$?
      echo "run $i rc=$rc $(( $(date +%s) - start ))s $(grep -E 'tests passed|tests failed' "$out/run$i.log")" >>"$summary"
      grep -E '^\s+[0-9]+ - ' "$out/run$i.log" | grep -v Skipped >>"$summary" || true
      [ "$rc" = 0 ] || failed=$((failed + 1))
    done
    cat "$summary"
    [ "$failed" = 0 ]
    ;;
  *)
    sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
