// A plain-text picture of the program's visible windows, for tests that
// drive the zorvex program from outside (under a private X server) and
// need to know what it shows: which windows are open, where a control sits
// to be clicked, what the lists and text views hold. Written only when the
// environment variable ZORVEX_TEST_WIDGET_DUMP names a file and the program
// receives SIGUSR1; it then prints "zorvex: widget tree written #N".
//
// One line per item, fields separated by tabs, texts with tabs and line
// breaks turned into spaces:
//   W <x window id> <class> <object name> <title> <width> <height>
//   C <x window id> <class> <object name> <x> <y> <width> <height> <text>
//   R <x window id> <object name of the list> <x> <y> <width> <height>
//     <row's display text>
//   K <x window id> <object name of the list> <row> <column> <x> <y>
//     <width> <height> <cell's display text>
//   S <x window id> <object name> <checked 0/1>
//   A <x window id> <object name of the menu> <x> <y> <width> <height>
//     <enabled 0/1> <checked 0/1> <entry's text>
//   F <x window id> <class> <object name> <x> <y> <width> <height>
//   B <x window id> <object name of the menu bar> <highlighted title>
// W starts a visible top-level window; its visible widgets follow as C
// lines (x, y in the window's coordinates; text: a label's, button's,
// tool bar item's, line edit's or text view's plain text; "turning" for a
// loading indicator that turns); a button that can stay down (checkable)
// follows its C line with an S line telling whether it is down; every row
// of a visible list or table follows as an R line (its first cell's place in the window; a row
// scrolled out of sight has a place outside the list), and each further
// cell of the row (a table's other columns) as a K line after it. An open
// menu is a window of its own; its visible entries follow it as A lines (a
// menu's entries are not widgets, so they have no C line to be clicked by).
// A window's menu bar is a C line followed by an A line per menu title, in
// the window's coordinates, named after the bar. After the windows, one F
// line names the widget that has the keyboard focus (if any), and a B line
// each menu bar that has a title highlighted (an open menu's, or the one
// the keyboard is on).
//
// Threads: main thread only.
#pragma once

#include <string>

namespace zvshell {

// The environment variable naming the file.
inline constexpr const char* kWidgetDumpVariable = "ZORVEX_TEST_WIDGET_DUMP";

std::string DumpVisibleWidgets();

// Writes DumpVisibleWidgets() to `path` (replacing it whole: written to a
// neighbour and renamed); false when it cannot.
bool WriteWidgetDump(const std::string& path);

}  // namespace zvshell
