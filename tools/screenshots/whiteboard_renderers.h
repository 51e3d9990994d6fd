// The whiteboard tabs' pictures: a board with every shape type, a document
// converting, the documents view expanded, two boards as tabs; each in the
// three languages.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> WhiteboardTabRenderers();

}  // namespace screenshots
