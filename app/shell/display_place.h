// This program's place among the zorvex programs on one X display: the
// first of kDisplayPlaces slots that no other program holds. A slot is an X
// selection ("_ZORVEX_PLACE_<n>") owned by a small unmapped window of the
// program's own connection, so it is free again the moment that program
// ends, however it ends. The place moves the program's windows (see
// zvcontrols::WindowPlacementOffset): two programs started side by side no
// longer open their windows exactly over each other.
//
// Main thread (the thread that owns `connection`).
#pragma once

#include <xcb/xcb.h>

namespace zvshell {

inline constexpr int kDisplayPlaces = 8;

// Claims the first free place on `connection`'s display and answers it;
// 0 when every place is taken or the display does not answer (windows then
// open where the first program's do).
int ClaimDisplayPlace(xcb_connection_t* connection);

// The same through Qt's own connection, for the running program.
int ClaimDisplayPlace();

}  // namespace zvshell
