// The documents view as the participant pane shows it: the room's tree with
// the file exchange under it (Upload File, Download and its status line):
// idle, a file chosen, an upload refused, an upload and a download under
// way (stood still at a known share), each in the three languages.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> DocumentsFilesRenderers();

}  // namespace screenshots
