// The meeting window for the screenshots: as chair (in the three languages,
// and at 1920 x 1080), as listener, with each product type, the quit sheet
// and the removal alert, over the program's own panels and a small fixed
// meeting (meeting_panels.h).
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> FrameRenderers();

}  // namespace screenshots
