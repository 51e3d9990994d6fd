#!/usr/bin/env bash
# The installed tree: `cmake --install` to a fresh prefix puts the program,
# the product's files, a valid desktop entry, the icon and the package's
# copyright file in place, the program's help shows the user none of its
# switches for tests, and the desktop's link handling names the entry for
# both link schemes.
#   install_test.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install test: $*" >&2; exit 1; }
[ -x "$prefix/bin/zorvex" ] || fail "no bin/zorvex"
for f in share/zorvex/config.xml share/zorvex/lang/en.qm share/zorvex/lang/zh-Hans.qm share/zorvex/lang/zh-Hant.qm \
         share/applications/zorvex.desktop share/icons/hicolor/scalable/apps/zorvex.svg share/doc/zorvex/copyright; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
"$prefix/bin/zorvex" --version | grep -q '^zorvex ' || fail "zorvex --version from the prefix"
help=$("$prefix/bin/zorvex" --help) || fail "zorvex --help from the prefix"
if grep -q 'ZORVEX_TEST_' <<<"$help"; then fail "zorvex --help shows switches for tests: $(grep 'ZORVEX_TEST_' <<<"$help")"; fi
# The desktop entry's program: it reaches the client beside it, and a
# clicked link loads none of the client's libraries.
exec_line=$(grep '^Exec=' "$prefix/share/applications/zorvex.desktop")
launcher=${exec_line#Exec=}; launcher=${launcher%% *}
[ -x "$prefix/bin/$launcher" ] || fail "the desktop entry starts $launcher, which is not in bin"
"$prefix/bin/$launcher" --version | grep -q '^zorvex ' || fail "$launcher --version does not reach the client"
if readelf -d "$prefix/bin/$launcher" | grep NEEDED | grep -Eqi 'qt|x11|xcb|av|crypto'; then
  fail "$launcher loads the client's libraries: $(readelf -d "$prefix/bin/$launcher" | grep NEEDED)"
fi
# The meeting modules' library where the program looks for it, every
# library it needs found, and none of it naming the program.
modules=$prefix/lib/zorvex/libzorvex_meeting_modules.so
[ -f "$modules" ] || fail "missing lib/zorvex/libzorvex_meeting_modules.so"
if ldd "$modules" | grep -q 'not found'; then fail "libraries of the meeting modules not found: $(ldd "$modules" | grep 'not found')"; fi
if readelf -d "$modules" | grep NEEDED | grep -q zorvex; then fail "the meeting modules' library names the program as a needed library"; fi
desktop-file-validate "$prefix/share/applications/zorvex.desktop" || fail "the desktop entry is not valid"

# A private XDG tree: the desktop database learns of the entry, and the
# link schemes resolve to it.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$prefix/share
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
update-desktop-database "$prefix/share/applications"
for scheme in zorvex launcher.zvent; do
  got=$(xdg-mime query default "x-scheme-handler/$scheme")
  [ "$got" = zorvex.desktop ] || fail "x-scheme-handler/$scheme is handled by \"$got\", not zorvex.desktop"
done
echo "install test: passed"
