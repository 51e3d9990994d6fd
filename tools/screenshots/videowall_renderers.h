// The video wall's windows for the screenshots: the video area in every
// split with pictures in its tiles, picture in picture, one video alone,
// the layout window at each of its thresholds, and the two centre layouts.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> VideowallRenderers();

}  // namespace screenshots
