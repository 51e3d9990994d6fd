// What a task bar does with a window and reads of it, through Xlib on a
// display of the test's own: whether the window manager holds a window
// iconic (its WM_STATE), and asking it to bring a window back to the front
// (_NET_ACTIVE_WINDOW with the source of a pager or task bar). Kept apart
// from the tests' Qt code: Xlib's macros clash with Qt's names.
#pragma once

#include <cstdint>
#include <optional>

namespace frame_x11 {

// The window's WM_STATE as the window manager set it: true iconic, false
// normal; nothing when it has none (not managed, or unknown).
std::optional<bool> IsIconic(const char* display, uint64_t window);
// Asks the window manager to activate the window as a task bar does (which
// brings an iconic window back). False when the request could not be sent.
bool ActivateAsTaskBar(const char* display, uint64_t window);

}  // namespace frame_x11
