#!/usr/bin/env bash
# Runs the README's two commands as a new user would: on a Debian 12 tree
# made anew (debootstrap, minimal variant), into which the repository is
# cloned fresh, as root. A green run on a developer's machine can hide a
# package that only happens to be installed there; this cannot.
#
#   scripts/fresh-machine.sh [--cores N] [--ref REF] [--keep] [--folder DIR] [--only run|test|package] [--reuse]
#   scripts/fresh-machine.sh --deb FILE
#
#   --cores N     run both commands on N cores only (taskset), e.g. 2 for
#                 the smallest CI machine
#   --ref REF     the commit to clone (default: HEAD of this checkout)
#   --keep        keep the tree afterwards (default: removed)
#   --folder DIR  where to make the tree (default: a new folder in /var/tmp)
#   --only CMD    run only the run command, only the test command, or only
#                 the package step (below)
#   --reuse       use the tree a kept run left in --folder: no new debootstrap
#                 (its packages stay installed; the clone is checked out anew
#                 at REF and its build folder removed)
#   --deb FILE    only install a package made before (scripts/dev.sh
#                 package) into a new minimal tree and check it as below
#
# First the package command makes the Debian package in the tree, and a
# second new tree (minimal, none of the project's packages) installs it with
# apt as a user would. There the program and its launcher start
# (--version), the help shows none of the program's switches for tests, the
# package has its copyright file, the desktop entry validates, and the
# desktop database names it for both its link schemes. Any of these failing
# fails the run.
#
# Each command runs after the install script has run in the tree with the
# machine's network, in a network namespace of its own with only loopback:
# its tests cannot meet servers that other work on the machine starts.
# Needs root (debootstrap, chroot, mounts) and Debian's package archive.
# Everything it mounts lives in a private mount namespace of its own, so
# nothing stays mounted however it ends. At the end it prints each step's
# time, the meeting's last line and the tests' summary, and exits 0 only
# when both commands succeeded.
set -euo pipefail

cores=""
ref=HEAD
keep=0
folder=""
only=""
reuse=0
deb_only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --ref) ref=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --folder) folder=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --reuse) reuse=1; keep=1; shift ;;
    --deb) deb_only=$(realpath "$2"); shift 2 ;;
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "fresh-machine.sh: unknown option \"$1\" (see --help)" >&2; exit 2 ;;
  esac
done
case "$only" in "" | run | test | package) ;; *) echo "fresh-machine.sh: --only takes run, test or package" >&2; exit 2 ;; esac
if [ -n "$deb_only" ] && [ ! -f "$deb_only" ]; then
  echo "fresh-machine.sh: --deb: no file $deb_only" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine.sh: run as root (debootstrap, chroot and mounts need it)" >&2
  exit 1
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse --verify "$ref^{commit}")

# Once more inside a private mount namespace: the mounts below never reach
# the machine's own mount table, and go when the namespace's last process ends.
if [ "${ZORVEX_FRESH_IN_NS:-0}" != 1 ]; then
  exec env ZORVEX_FRESH_IN_NS=1 unshare --mount --propagation private -- "$0" \
    ${cores:+--cores "$cores"} --ref "$commit" ${folder:+--folder "$folder"} ${only:+--only "$only"} \
    $([ "$keep" = 1 ] && echo --keep) $([ "$reuse" = 1 ] && echo --reuse) ${deb_only:+--deb "$deb_only"}
fi

if ! command -v debootstrap >/dev/null; then
  echo "Installing debootstrap on this machine…"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >/dev/null
fi

if [ "$reuse" = 1 ] && [ ! -d "$folder/root/root/zorvex" ]; then
  echo "fresh-machine.sh: --reuse needs --folder with a kept tree" >&2
  exit 2
fi
if [ -z "$folder" ]; then
  folder=$(mktemp -d /var/tmp/zorvex-fresh.XXXXXX)
else
  mkdir -p "$folder"
fi
tree=$folder/root
report=$folder/report.txt
: >"$report"
say() { echo "$*" | tee -a "$report"; }

stop_tree_processes() {
  # Whatever still runs with its root inside the tree (a server a test left).
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$tree" ] && kill -KILL "${p#/proc/}" 2>/dev/null
  done
  return 0
}
cleanup() {
  stop_tree_processes
  umount -R "$tree" 2>/dev/null || umount -l -R "$tree" 2>/dev/null || true
  umount -R "$folder/second" 2>/dev/null || umount -l -R "$folder/second" 2>/dev/null || true
  rm -rf "$folder/second"
  if [ "$keep" = 1 ]; then
    echo "The tree is kept in $tree; the report in $report."
  else
    rm -rf "$tree"
    echo "The report is in $report."
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failed=0
# The package installed into a second new tree by apt (which brings what it
# depends on from the archive), and what a user meets there checked.
# install_check <deb>; sets failed=1 when any check fails.
install_check() {
  local deb=$1 rc=0 t0=$SECONDS second=$folder/second
  echo "Installing $(basename "$deb") into a new minimal tree (output: $folder/install.log)…"
  {
    debootstrap --variant=minbase bookworm "$second" "$mirror" &&
      { ! ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1 ||
        { rm -f "$second/etc/apt/sources.list" && cp /etc/apt/sources.list.d/*.sources "$second/etc/apt/sources.list.d/"; }; } &&
      cp /etc/resolv.conf "$second/etc/resolv.conf" && cp "$deb" "$second/root/" &&
      mount -t proc proc "$second/proc" &&
      chroot "$second" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -c "
        set -euo pipefail
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /root/$(basename "$deb")
        export QT_QPA_PLATFORM=offscreen
        zorvex --version
        # The desktop entry starts the launcher, which finds the program beside it.
        zorvex-launch --version
        help=\$(zorvex --help)
        if grep -n 'ZORVEX_TEST_' <<<\"\$help\"; then echo 'the help shows switches for tests'; exit 1; fi
        test -s /usr/share/doc/zorvex/copyright || { echo 'no /usr/share/doc/zorvex/copyright'; exit 1; }
        desktop-file-validate /usr/share/applications/zorvex.desktop
        for scheme in zorvex launcher.zvent; do
          grep -q \"^x-scheme-handler/\$scheme=.*zorvex.desktop\" /usr/share/applications/mimeinfo.cache ||
            { echo \"the link scheme \$scheme is not registered\"; exit 1; }
        done
        echo 'started; help, copyright file, desktop entry and both link schemes as they should be'"
  } >"$folder/install.log" 2>&1 || rc=$?
  umount "$second/proc" 2>/dev/null || true
  say "package: installed into a new minimal tree and checked: exit $rc after $((SECONDS - t0)) s"
  if [ "$rc" != 0 ]; then
    tail -n 20 "$folder/install.log"
    failed=1
  fi
  rm -rf "$second"
}

mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)\/* *$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
if [ -n "$deb_only" ]; then
  start=$SECONDS
  install_check "$deb_only"
  say "fresh machine (package only): $([ "$failed" = 0 ] && echo passed || echo FAILED) in $((SECONDS - start)) s"
  exit "$failed"
fi
say "Fresh Debian 12 tree in $tree (commit $(git -C "$repo" rev-parse --short "$commit")${cores:+, $cores cores})"

start=$SECONDS
if [ "$reuse" = 0 ]; then
  start=$SECONDS
  echo "Making the tree (debootstrap --variant=minbase bookworm $mirror)…"
  debootstrap --variant=minbase bookworm "$tree" "$mirror" >"$folder/debootstrap.log" 2>&1 || {
    tail -n 20 "$folder/debootstrap.log"
    say "debootstrap failed; its log is $folder/debootstrap.log"
    exit 1
  }
  # The same archive sections (updates, security) as this machine.
  if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    rm -f "$tree/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/*.sources "$tree/etc/apt/sources.list.d/"
  fi
  cp /etc/resolv.conf "$tree/etc/resolv.conf" 2>/dev/null || true
  say "tree made in $((SECONDS - start)) s"
fi

# What the tests need of a machine: /proc, /sys, devices, a pty file system,
# a shared-memory file system of its own, and / as a mount point (the proxy
# tests' private mount namespaces).
mount --bind "$tree" "$tree"
mount -t proc proc "$tree/proc"
mount -t sysfs sysfs "$tree/sys"
mount --bind /dev "$tree/dev"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$tree/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$tree/dev/shm"

if [ "$reuse" = 0 ]; then
  git clone --quiet --no-hardlinks "$repo" "$tree/root/zorvex"
else
  git -C "$tree/root/zorvex" fetch --quiet "$repo" "$commit"
  rm -rf "$tree/root/zorvex/build"
fi
git -C "$tree/root/zorvex" checkout --quiet "$commit"

# A login's environment, nothing of this one's. in_tree <own network 0|1>
# <command>: with 1, the command runs in a network namespace of its own
# with only loopback up. The tree's X servers, sound servers and test peers
# then cannot meet this machine's: abstract sockets (X's among them) and
# loopback ports belong to a network namespace, not to a file system, so a
# test in the tree could otherwise reach a server that a test on the
# machine started, or find its port taken.
in_tree() {
  local pin=() net=()
  [ -z "$cores" ] || pin=(taskset -c "0-$((cores - 1))")
  [ "$1" = 0 ] || net=(unshare --net -- /bin/sh -c 'ip link set lo up && exec "$@"' sh)
  "${pin[@]}" "${net[@]}" chroot "$tree" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb USER=root \
    LOGNAME=root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/zorvex && $2"
}

# The package command in the tree, then install_check on what it made.
package_step() {
  local rc=0 t0=$SECONDS
  echo "Installing the packages in the tree (output: $folder/package-deps.log)…"
  in_tree 0 "bash scripts/install-deps.sh" >"$folder/package-deps.log" 2>&1 </dev/null || rc=$?
  if [ "$rc" = 0 ]; then
    echo "Running \"bash scripts/dev.sh package\" in the tree (output: $folder/package.log)…"
    in_tree 1 "bash scripts/dev.sh package" >"$folder/package.log" 2>&1 </dev/null || rc=$?
  fi
  say "package: \"bash scripts/dev.sh package\" exit $rc after $((SECONDS - t0)) s"
  # No package is a failure of its own (and not a stop of the whole script
  # through set -e, which left the report without its last line).
  local deb=""
  deb=$(find "$tree/root/zorvex/build/package" -maxdepth 1 -name 'zorvex_*.deb' 2>/dev/null | head -n 1) || true
  if [ "$rc" != 0 ] || [ -z "$deb" ]; then
    [ -n "$deb" ] || say "package: no package was made"
    tail -n 20 "$folder/package.log" 2>/dev/null || true
    failed=1
    return
  fi
  install_check "$deb"
}

run_readme_command() {  # run_readme_command <name> <command>
  local name=$1 command=$2 rc=0
  # The packages come first, with the machine's network: the command itself
  # runs with loopback only (above), where its own install step finds
  # everything installed and the package lists fresh, and asks no server.
  echo "Installing the packages in the tree (output: $folder/$name-deps.log)…"
  local t0=$SECONDS
  in_tree 0 "bash scripts/install-deps.sh" >"$folder/$name-deps.log" 2>&1 </dev/null || rc=$?
  say "$name: packages installed (exit $rc) in $((SECONDS - t0)) s"
  if [ "$rc" != 0 ]; then
    tail -n 20 "$folder/$name-deps.log"
    failed=1
    return
  fi
  echo "Running \"$command\" in the tree, loopback only (output: $folder/$name.log)…"
  t0=$SECONDS
  in_tree 1 "$command" >"$folder/$name.log" 2>&1 </dev/null || rc=$?
  say "$name: \"$command\" exit $rc after $((SECONDS - t0)) s"
  [ "$rc" = 0 ] || failed=1
}

if [ -z "$only" ] || [ "$only" = package ]; then
  package_step
  stop_tree_processes
fi
if [ "$only" != test ] && [ "$only" != package ]; then
  run_readme_command run "bash scripts/dev.sh run"
  grep -E '^The (meeting|windowed) road|done in|failed' "$folder/run.log" | sed 's/^/    /' | tee -a "$report" || true
  stop_tree_processes
fi
if [ "$only" != run ] && [ "$only" != package ]; then
  run_readme_command test "bash scripts/dev.sh test"
  grep -E 'done in|tests passed|tests failed|Total Test time|left these behind|^\s+[0-9]+ - .*(Failed|Timeout|Exception)|skipped inside the suites|^    skipped: |more, all in' \
    "$folder/test.log" | sed 's/^/    /' | tee -a "$report" || true
  stop_tree_processes
fi
say "fresh machine: $([ "$failed" = 0 ] && echo passed || echo FAILED) in $((SECONDS - start)) s"
# The logs stay beside the report; the tree itself goes unless --keep.
exit "$failed"
