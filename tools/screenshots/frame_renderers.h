// The meeting window for the screenshots: as chair (English and Simplified
// Chinese) and as listener, the quit sheet and the removal alert, over the
// window's placeholder panels.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> FrameRenderers();

}  // namespace screenshots
