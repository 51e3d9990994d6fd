// Where a desktop-share viewer draws: the platform's window, a Qt view that
// the share tab gives the viewer. Until it is chosen the viewers draw
// nothing. Choosing it again changes nothing.
//
// Kept apart from the other sharing adaptors (in a library of its own) so
// that only the program that shows shared desktops links the viewer's
// widgets.
//
// Threads: main thread, before a viewer starts.
#pragma once

namespace zvadaptors {

void UsePlatformShareViewWindow();

}  // namespace zvadaptors
