/*
 * Claims a numbered slot by making a window the owner of an X selection. Atom and Owner each wait
 * for a server reply; ClaimDisplayPlace tries the slots in order with them, and the overload
 * without an argument hands it Qt's connection. The window is kept when a slot is won, since the
 * ownership hangs on it, and destroyed otherwise.
 */
#include "app/shell/display_place.h"

#include <QGuiApplication>

#include <cstdlib>
#include <string>

namespace zvshell {

namespace {

// The 0 lets the server create the atom when no program has named it yet. A missing reply gives
// XCB_ATOM_NONE, which makes the caller skip the slot.
xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// A missing reply looks like a free slot, but the second check after claiming then fails, because
// XCB_WINDOW_NONE is not the holder.
xcb_window_t Owner(xcb_connection_t* connection, xcb_atom_t selection) {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  const xcb_window_t owner = reply != nullptr ? reply->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
  std::free(reply);
  return owner;
}

}  // namespace

int ClaimDisplayPlace(xcb_connection_t* connection) {
  if (connection == nullptr || xcb_connection_has_error(connection) != 0) return 0;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen == nullptr) return 0;
  // The holder: never mapped, it lives as long as the connection.
  const xcb_window_t holder = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, holder, screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  for (int place = 0; place < kDisplayPlaces; ++place) {
    const xcb_atom_t selection = Atom(connection, "_ZORVEX_PLACE_" + std::to_string(place));
    if (selection == XCB_ATOM_NONE || Owner(connection, selection) != XCB_WINDOW_NONE) continue;
    xcb_set_selection_owner(connection, holder, selection, XCB_CURRENT_TIME);
    // Two programs may have found it free at once: the one the server
    // names owner afterwards has it, the other tries the next.
    if (Owner(connection, selection) == holder) return place;
  }
  xcb_destroy_window(connection, holder);
  // No reply is awaited after the destroy request, so it has to be flushed out of the buffer.
  xcb_flush(connection);
  return 0;
}

int ClaimDisplayPlace() {
  // On a platform other than X11 the interface is null, and the place is 0.
  auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return ClaimDisplayPlace(x11 != nullptr ? x11->connection() : nullptr);
}

}  // namespace zvshell
