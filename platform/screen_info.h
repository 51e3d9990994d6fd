// The size of the main screen, for code that sizes recordings and captures
// after it.
//
// On X11 the answer is the primary output's mode (XRandR), else the first
// active output's, else the default screen's size, in pixels. The X
// libraries are loaded when first needed, so a machine without them or
// without a display ($DISPLAY unset or unreachable) answers 0 x 0.
//
// Thread safety: any thread; each call opens and closes its own display
// connection.
#pragma once

namespace platform {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

ScreenSize MainScreenSize();

}  // namespace platform
