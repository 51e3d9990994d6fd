#!/usr/bin/env bash
# One entry point for building and running the project.
#
#   scripts/dev.sh run     install dependencies, build the meeting service
#                          and zorvex (optimised) and hold a whole meeting of
#                          two participants, alice and bob, on loopback in
#                          two zorvex programs' own windows: on $DISPLAY when
#                          set, else on a private X server with a window
#                          manager, driven through the windows, with
#                          screenshots (tools/windowed_road/windowed_road.py;
#                          extra arguments go to it, e.g. --seconds 30);
#                          run --headless: the same meeting held by two
#                          headless core clients
#                          (tools/meeting_road/meeting_road.py)
#   scripts/dev.sh test    install dependencies, check the program's code
#                          with GCC (front end only, warnings as errors),
#                          build with clang, AddressSanitizer and
#                          UndefinedBehaviorSanitizer, the lock annotations
#                          of the libraries with locks checked as it
#                          compiles (-Wthread-safety, errors), check the
#                          benchmarks' code through clang's front end
#                          (warnings as errors; `dev.sh bench` builds and
#                          runs them), run every test
#   scripts/dev.sh tsan    the same under ThreadSanitizer
#   scripts/dev.sh bench   build optimised (build/bench) and run every benchmark
#   scripts/dev.sh screenshots [DIR]
#                          build the screenshots tool (optimised, build/release)
#                          and render every window in each state that matters,
#                          at 1x and 2x scale, under a private X server with a
#                          window manager, into PNG files in DIR (default
#                          build/screenshots); prints each file's path
#   scripts/dev.sh package build zorvex optimised (build/package) and make
#                          its Debian package with CPack: the program, the
#                          desktop entry with the link schemes, the icon and
#                          the product's files, dependencies from the shared
#                          libraries it links; prints the package's path
#   scripts/dev.sh soak [N] the test build's whole suite N times (default 10)
#                          at twice the cores, no re-runs, while a clean
#                          optimised build of the tree (no compiler cache)
#                          compiles beside it again and again; one line per
#                          run in build/soak/summary.txt, with its failures
#
#   scripts/dev.sh help    this text
#
# Each step prints one line; the tools' own output goes to build/logs/, and
# a failing step shows the end of its log. Set ZORVEX_SKIP_DEPS=1 to skip
# the dependency step (it needs root). Extra arguments after "test"/"tsan"
# (and after soak's N) are passed to ctest (e.g. -L baselib). The tests
# must leave nothing behind in /tmp, /dev/shm or the home folder: the test
# command fails when they do (ZORVEX_LEFTOVER_CHECK=0 skips that check).
# Each test suite runs in one process; ZORVEX_TEST_PER_CASE=ON gives each
# test case a process of its own instead.
# scripts/fresh-machine.sh runs both README commands on a new Debian 12 tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmd=${1:-}
shift || true
jobs=$(nproc)
# Tests at once: half as many again as the cores. Most suites spend much of
# their run waiting (real-time media, windows drawn by another process,
# servers starting), and with one test per core the cores were busy only
# about 70 % of the test step (1,067 s on two cores; at three tests 856 s,
# the cores 90 % busy). The roads take half of these slots
# (ZORVEX_TEST_JOBS, given to CMake). ZORVEX_TEST_JOBS=N sets another
# number.
test_jobs=${ZORVEX_TEST_JOBS:-$(( jobs + (jobs + 1) / 2 ))}
logs=$root/build/logs
# Clones in other folders share compiled objects through ccache. In its
# depend mode a miss costs only the compile: ccache takes the headers from
# the compiler's dependency file (ninja asks for one) instead of running
# the preprocessor first, which a new machine's first build (every file a
# miss) paid on every file.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1

# The comment block at the top of this file.
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }

# step <log name> <what> <command...>: one line saying what happens, the
# tools' own output in build/logs/<log name>.log; on failure the log's end
# and its path, and the script stops.
step() {
  local log=$logs/$1.log what=$2
  shift 2
  mkdir -p "$logs"
  echo "$what… (log: ${log#"$root"/})"
  local start=$SECONDS rc=0
  : >"$log"
  show_progress "$log" &
  local watcher=$!
  "$@" >"$log" 2>&1 || rc=$?
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  [ ! -t 1 ] || printf '\r\033[K'
  if [ "$rc" != 0 ]; then
    echo "--- the last lines of ${log#"$root"/}:"
    tail -n 40 "$log"
    echo "$what failed after $((SECONDS - start)) s; the whole log is ${log#"$root"/}."
    exit 1
  fi
  echo "    done in $((SECONDS - start)) s"
}

# Where a long step stands, read from its log: ninja's "[done/total]", or
# apt's download (what its "Get:" lines began of the "Need to get" total;
# on a new machine that is most of the step) and its packages set up
# against those it installs.
progress_of() {
  local log=$1 line
  line=$(tail -c 65536 "$log" 2>/dev/null | grep -o '^\[[0-9]*/[0-9]*\]' | tail -n 1) || true
  if [ -n "$line" ]; then
    echo "step ${line//[\[\]]/}"
    return
  fi
  awk '
    function bytes(n, unit) { gsub(",", "", n); return n * (unit == "kB" ? 1e3 : unit == "MB" ? 1e6 : unit == "GB" ? 1e9 : 1) }
    # The install: what came before it (the package lists) is not counted.
    / newly installed/ { total = $0; sub(/ newly installed.*/, "", total); sub(/.* /, "", total); need = 0; got = 0; fetched = 0; set_up = 0 }
    total != "" && /^Need to get / { split($5, u, "/"); need = bytes($4, u[1]) }
    total != "" && /^Get:[0-9]+ / && match($0, /\[[0-9.,]+ [kMG]?B\]$/) { split(substr($0, RSTART + 1, RLENGTH - 2), a, " "); got += bytes(a[1], a[2]) }
    total != "" && /^Fetched / { fetched = 1 }
    total != "" && /^Setting up / { set_up++ }
    END {
      if (total == "") exit
      if (need > 0 && !fetched) printf "downloading %.0f of %.0f MB, ", got / 1e6, need / 1e6
      printf "%d of %d packages set up\n", set_up, total
    }' "$log" 2>/dev/null || true
  return 0
}

# Runs beside a step until killed: on a terminal one line that updates every
# second; elsewhere (CI's log) a line a minute, so that a long build or
# install is never silent for long.
show_progress() {
  local log=$1 start=$SECONDS p
  if [ -t 1 ]; then
    while sleep 1; do
      p=$(progress_of "$log") || p=""
      printf '\r\033[K    %s s%s' "$((SECONDS - start))" "${p:+, $p}"
    done
  else
    # Short sleeps: a sleep left running once the step ends would hold
    # the output open behind it.
    local n=0
    while sleep 1; do
      n=$((n + 1))
      [ $((n % 60)) = 0 ] || continue
      p=$(progress_of "$log") || p=""
      echo "    … $((SECONDS - start)) s${p:+, $p}"
    done
  fi
}

# step_beside <log name> <what> <command...> starts a step in the background
# (one line says so), and step_joined waits for it with the same lines as
# step's end. For a step that keeps only one core busy, run while others
# work.
step_beside() {
  beside_log=$logs/$1.log beside_what=$2 beside_start=$SECONDS
  shift 2
  mkdir -p "$logs"
  echo "$beside_what, beside the next steps… (log: ${beside_log#"$root"/})"
  "$@" >"$beside_log" 2>&1 &
  beside_pid=$!
  # A step that fails meanwhile stops the script: this one goes with it.
  trap 'kill "$beside_pid" 2>/dev/null || true' EXIT
}

step_joined() {
  local rc=0
  wait "$beside_pid" || rc=$?
  beside_pid=
  trap - EXIT
  if [ "$rc" != 0 ]; then
    echo "--- the last lines of ${beside_log#"$root"/}:"
    tail -n 40 "$beside_log"
    echo "$beside_what failed after $((SECONDS - beside_start)) s; the whole log is ${beside_log#"$root"/}."
    exit 1
  fi
  echo "$beside_what: done in $((SECONDS - beside_start)) s"
}

deps() {
  if [ "${ZORVEX_SKIP_DEPS:-0}" != 1 ]; then
    step deps "Installing dependencies (apt-get)" bash "$root/scripts/install-deps.sh"
  fi
}

configure() {  # configure <dir> <sanitizer> <build type> [cmake options]
  local dir=$root/build/$1 san=$2 type=$3
  shift 3
  local args=(-S "$root" -B "$dir" -G Ninja -DZORVEX_SANITIZER="$san" -DCMAKE_BUILD_TYPE="$type" "$@")
  # A tree configured before with the same options and compiler needs no
  # new configure (over a minute): ninja runs CMake again by itself when a
  # CMakeLists.txt changed.
  local stamp=$dir/.zorvex-configure-args
  local want
  want=$(printf '%s\n' "${args[@]}" "CC=${CC:-}" "CXX=${CXX:-}")
  if [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    echo "(configured before with the same options; ninja configures again if a CMakeLists.txt changed)"
    return 0
  fi
  rm -f "$stamp"
  cmake "${args[@]}"
  printf '%s\n' "$want" >"$stamp"
}

# One process per test suite, or with ZORVEX_TEST_PER_CASE=ON one per case
# (to run a case alone, or to tell whether a case fails only after another
# in its process). Given on every configure, so that a tree configured
# before keeps no other mode in its cache.
test_mode=(-DZORVEX_TEST_PER_CASE="${ZORVEX_TEST_PER_CASE:-OFF}")

# build <dir> <what> [targets]: the line counts the commands of the whole
# build from ninja's graph (the compiler cache or an earlier build may leave
# fewer to run).
build() {
  local dir=$root/build/$1 what=$2
  shift 2
  local steps
  # A target that a changed CMakeLists.txt adds is not in the tree's graph
  # until the build configures again: it is counted as nothing, not a stop.
  steps=$({ ninja -C "$dir" -t commands "$@" 2>/dev/null || true; } | wc -l)
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  local count=""
  [ "$steps" = 0 ] || count=" ($steps steps)"
  step "build-$(basename "$dir")" "Building $what$count" cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

# The sanitizer tree is compiled by clang (about half GCC's time for the
# same files with the sanitizers), with clang's lock analysis on: the
# libraries with locks carry thread-safety annotations (GUARDED_BY,
# REQUIRES, ...), and every file of the libraries that call
# zorvex_thread_safety() is compiled with the analysis's warnings as
# errors, so the build fails when a lock rule is broken. The optimised
# trees (the run command's, the benchmarks') are compiled by GCC: the
# program's own code goes through GCC's front end too, its warnings as
# errors, without generating code (scripts/syntax_check.py), so that
# neither compiler's errors nor warnings go unseen.
# Its batches are twice the build's (32 files): a front end alone spends
# most of a batch parsing the headers its files share, so half the batches
# take about a seventh less time (155 s against 181 s on three cores), where
# the build's code generation gains nothing from larger batches.
gcc_check() {
  local dir=$root/build/gcc-check
  step configure-gcc-check "Configuring the GCC check" env CC=gcc CXX=g++ \
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVEX_UNITY_LIBRARIES=ON \
    -DZORVEX_UNITY_BATCH_SIZE=32 -DZORVEX_BUILD_TESTS=OFF -DZORVEX_BUILD_BENCH=OFF -DZORVEX_BUILD_FUZZ=OFF
  step gcc-check "Checking the program's code with GCC (front end only, warnings as errors)" \
    python3 "$root/scripts/syntax_check.py" "$dir" "$jobs" --werror --name "GCC check"
}

configure_asan() {
  local dir=$root/build/asan
  # A tree first configured with another compiler is configured anew:
  # CMake keeps the compiler a tree was made with.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  # The benchmarks are configured, not built: no test runs them (see
  # bench_check).
  CC=clang CXX=clang++ configure asan asan Debug -DZORVEX_THREAD_SAFETY=ON -DZORVEX_BUILD_FUZZ=OFF \
    -DZORVEX_BENCH_IN_ALL=OFF -DZORVEX_TEST_JOBS="$test_jobs" "${test_mode[@]}"
}

# The benchmarks' code through clang's front end in the sanitizer tree, its
# warnings as errors: what building them there checked, at half the cost
# of compiling and linking programs that no test runs. `dev.sh bench`
# builds (GCC, optimised) and runs them. It runs before the tests, not
# beside them: one file at a time at nice 10 beside three tests on two
# cores, the run's share-road host started its sound more than a second
# late once (a real-time wait of its driver, lengthened since).
bench_check() {
  step bench-check "Checking the benchmarks' code (clang front end, warnings as errors)" \
    python3 "$root/scripts/syntax_check.py" "$root/build/asan" "$jobs" --under bench --werror --name "benchmark check"
}

# What stays behind a test run: new entries of /tmp, /dev/shm and the
# user's home (three levels, the compiler cache left out).
leftovers_snapshot() {
  {
    find /tmp /dev/shm -mindepth 1 -maxdepth 1
    find "$HOME" -mindepth 1 -maxdepth 3 -not -path "$HOME/.cache/ccache*" -not -path "$HOME/.cache" \
      -not -path "$HOME/.config/ccache*"
  } 2>/dev/null | sort
}

# CTest counts a test per suite, and a suite whose cases passed beside a
# skipped one passes: the cases GoogleTest skipped inside the suites (a
# proxy test without a private mount namespace, a sound test without its
# server) are counted nowhere else. Each test program appends its skipped
# cases to the run's list (tools/testing/skipped_cases.cpp); this says at
# the run's end how many and why, and keeps the whole list.
# skipped_cases <list> <copy kept>
skipped_cases() {
  local list=$1 kept=$2 shown=40
  [ -s "$list" ] || { rm -f "$kept"; return 0; }
  mkdir -p "$(dirname "$kept")"
  # A case run twice (a repeated run) is one case.
  sort -t "$(printf '\t')" -u -k1,1 "$list" >"$kept"
  local n
  n=$(wc -l <"$kept")
  echo "$n test case$([ "$n" = 1 ] || echo s) skipped inside the suites (each with its reason):"
  head -n "$shown" "$kept" | awk -F '\t' '{ printf "    skipped: %s: %s\n", $1, $2 }'
  [ "$n" -le "$shown" ] || echo "    … and $((n - shown)) more, all in ${kept#"$root"/}"
}

run_tests() {  # run_tests <dir> [ctest args]; ctest_jobs, if set, replaces test_jobs
  local dir=$root/build/$1
  shift
  # Every test runs inside one folder of the run's: each test program makes
  # its home, XDG folders, data folder and TMPDIR below it
  # (tools/testing/test_process_env.cpp), and the other tests (scripts) get
  # the run's own. It goes on every way out (failed tests, Ctrl-C, a test
  # killed by its time limit).
  local before
  before=$(leftovers_snapshot)
  run=$(mktemp -d /tmp/zorvex-test-run.XXXXXX)
  trap 'rm -rf "$run"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$run/home" "$run/runtime" "$run/cache" "$run/config" "$run/share" "$run/data" "$run/tmp"
  # Open to others as /tmp is: servers that tests start may drop root for
  # their own user (squid runs as "proxy").
  chmod 755 "$run"
  chmod 1777 "$run/tmp"
  chmod 700 "$run/runtime"
  # JACK's registry of shared memory and its metadata database are made by
  # the first JACK server or client on the machine (PortAudio's JACK host
  # makes them while it probes for a server) and left there by the last
  # (a server's clean exit takes the database with it, a probing client's
  # does not): the run removes those its tests made, once no JACK server
  # runs.
  local jack_registry=/dev/shm/jack-shm-registry jack_registry_was_there=0
  [ ! -e "$jack_registry" ] || jack_registry_was_there=1
  local jack_db=/dev/shm/jack_db-$(id -u) jack_db_was_there=0
  [ ! -e "$jack_db" ] || jack_db_was_there=1
  # Every X server the tests start makes X's shared socket folder when the
  # machine has none yet (a new machine or container without a desktop):
  # the run takes it away again, once empty, when it was not there before.
  local x_sockets=/tmp/.X11-unix x_sockets_were_there=0
  [ ! -e "$x_sockets" ] || x_sockets_were_there=1
  # CTest starts the longest tests first only when it knows their times
  # from an earlier run in this tree; a new tree (CI's) would otherwise run
  # the windowed roads and the large screenshot suites last, one or two at
  # a time, while the other cores idle. The times of a whole run, kept in
  # the repository, stand in until the tree has its own.
  local costs=$dir/Testing/Temporary/CTestCostData.txt
  if [ ! -s "$costs" ] && [ -f "$root/tools/testing/test_costs.txt" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$root/tools/testing/test_costs.txt" "$costs"
  fi
  local total rc=0
  total=$(ctest --test-dir "$dir" -N "$@" | sed -n 's/^Total Tests: //p')
  echo "Running ${total:-the} tests ($(( ${ctest_jobs:-$test_jobs} )) at a time on $jobs cores)…"
  HOME=$run/home XDG_RUNTIME_DIR=$run/runtime XDG_CACHE_HOME=$run/cache XDG_CONFIG_HOME=$run/config \
    XDG_DATA_HOME=$run/share ZORVEX_DATA_DIR=$run/data TMPDIR=$run/tmp ZORVEX_TEST_ROOT=$run \
    ZORVEX_TEST_SKIPPED_CASES=$run/skipped-cases.txt \
    ctest --test-dir "$dir" --output-on-failure -j "${ctest_jobs:-$test_jobs}" "$@" || rc=$?
  skipped_cases "$run/skipped-cases.txt" "$dir/Testing/Temporary/SkippedCases.txt"
  rm -rf "$run"
  # Why each failed test failed, where the run ends: its whole output is far
  # up, among thousands of lines.
  [ "$rc" = 0 ] || python3 "$root/scripts/failed_tests_digest.py" "$dir" || true
  if ! pgrep -x jackd >/dev/null; then
    [ "$jack_registry_was_there" = 1 ] || rm -f "$jack_registry"
    [ "$jack_db_was_there" = 1 ] || rm -rf "$jack_db"
  fi
  [ "$x_sockets_were_there" = 1 ] || rmdir "$x_sockets" 2>/dev/null || true
  if [ "${ZORVEX_LEFTOVER_CHECK:-1}" = 1 ]; then
    local new
    new=$(comm -13 <(printf '%s\n' "$before") <(leftovers_snapshot))
    if [ -n "$new" ]; then
      echo "The tests left these behind (in /tmp, /dev/shm or $HOME):"
      printf '    %s\n' $new
      echo "Tests must leave the machine as they found it. (ZORVEX_LEFTOVER_CHECK=0 skips this check, e.g. while other work runs on the machine.)"
      [ "$rc" != 0 ] || rc=1
    fi
  fi
  return "$rc"
}

# What the test command and the soak share: dependencies, the GCC check,
# the sanitizer build (with the lock check) and its options.
asan_setup() {
  deps
  # Configuring takes half a minute on one core (CMake's own work); the
  # GCC check's configure and check keep the other cores busy meanwhile.
  step_beside configure-asan "Configuring the sanitizer tree (clang)" configure_asan
  gcc_check
  step_joined
  build asan "the sanitizer tree (clang, AddressSanitizer and UndefinedBehaviorSanitizer, lock analysis: libraries, tools and tests)"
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
    step configure-release "Configuring the optimised tree" configure release "" RelWithDebInfo
    # The meeting is held in zorvex's windows; --headless holds it with
    # the headless core clients (--windows, the earlier switch, is the
    # default now).
    headless=0
    args=()
    for a in "$@"; do
      case "$a" in
        --headless) headless=1 ;;
        --windows) headless=0 ;;
        *) args+=("$a") ;;
      esac
    done
    if [ "$headless" = 1 ]; then
      build release "the meeting service, the headless participants and zorvex" zorvex_meeting_server zorvex_core_client zorvex
      echo "Holding the meeting…"
      exec python3 "$root/tools/meeting_road/meeting_road.py" "$root/build/release" "${args[@]}"
    fi
    build release "the meeting service and zorvex" zorvex_meeting_server zorvex
    echo "Holding the meeting in zorvex's windows…"
    exec python3 "$root/tools/windowed_road/windowed_road.py" "$root/build/release" "${args[@]}"
    ;;
  test)
    asan_setup
    bench_check
    run_tests asan "$@"
    ;;
  tsan)
    deps
    step configure-tsan "Configuring the ThreadSanitizer tree" configure tsan tsan Debug -DZORVEX_BENCH_IN_ALL=OFF \
      -DZORVEX_TEST_JOBS="$test_jobs" "${test_mode[@]}"
    build tsan "the ThreadSanitizer tree"
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
    run_tests tsan "$@"
    ;;
  bench)
    deps
    step configure-bench "Configuring the optimised tree for benchmarks" configure bench "" Release
    build bench "the benchmarks"
    for b in "$root"/build/bench/bench_*; do
      [ -x "$b" ] || continue
      echo "== $(basename "$b")"
      "$b" "$@"
    done
    # The whole meeting on loopback (its figures need the service and two
    # drivers; see the script's help).
    echo "== meeting_figures"
    python3 "$root/bench/meeting_figures.py" "$root/build/bench"
    ;;
  screenshots)
    deps
    out=${1:-$root/build/screenshots}
    step configure-release "Configuring the optimised tree" configure release "" RelWithDebInfo
    build release "the screenshots tool" zorvex_screenshots
    mkdir -p "$out"
    # Pictures of an earlier run would pass for this run's.
    rm -f "$out"/*@*x.png
    log=$logs/screenshots.log
    echo "Rendering every window… (log: ${log#"$root"/})"
    if ! "$root/build/release/tools/screenshots/zorvex_screenshots" "$out" 2>"$log"; then
      echo "--- the last lines of ${log#"$root"/}:"
      tail -n 40 "$log"
      echo "Rendering failed; the whole log is ${log#"$root"/}."
      exit 1
    fi
    ;;
  package)
    deps
    # Only what the package holds is built (zorvex_installed: every target
    # the install rules name, cmake/InstalledTargets.cmake), not the whole
    # tree: installing does not build it first.
    step configure-package "Configuring the package tree" configure package "" Release \
      -DZORVEX_BUILD_TESTS=OFF -DZORVEX_BUILD_BENCH=OFF -DZORVEX_BUILD_FUZZ=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
    build package "what the package holds (zorvex, its launcher, modules and language tables)" zorvex_installed
    rm -f "$root"/build/package/zorvex_*.deb
    step cpack "Making the Debian package (cpack)" bash -c "cd '$root/build/package' && cpack -G DEB"
    ls "$root"/build/package/zorvex_*.deb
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
  help | -h | --help)
    usage
    ;;
  "")
    usage
    exit 2
    ;;
  *)
    echo "scripts/dev.sh: unknown command \"$cmd\"; the commands are:" >&2
    usage >&2
    exit 2
    ;;
esac
