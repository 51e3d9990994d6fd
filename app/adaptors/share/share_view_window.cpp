/*
 * Passes the choice of window on to the viewer library's own registration.
 */
#include "app/adaptors/share/share_view_window.h"

#include "Client/public_zodivi/ZODivi/WVncMP/mac/view_window_mac.h"

namespace zvadaptors {

void UsePlatformShareViewWindow() { vncview::mac::RegisterViewWindow(); }

}  // namespace zvadaptors
