// The poll windows' screenshots (poll_renderers.cpp), added to the table of
// renderers.cpp.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> PollRenderers();

}  // namespace screenshots
