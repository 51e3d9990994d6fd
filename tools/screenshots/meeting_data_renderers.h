// Screenshots of the meeting data area (a desktop tab, a whiteboard tab and
// a poll tab) and of the status bar in each role and network level, in
// each language.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> MeetingDataRenderers();

}  // namespace screenshots
