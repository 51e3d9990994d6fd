// The whiteboard tabs' pictures: a board with every shape type, a document
// converting, the documents view expanded, two boards as tabs, the
// mark-tool palette; the colour and font panels the palette opens and the
// board's save dialog (Qt's own dialogs); each in the three languages. And
// the palette's other looks (a kind chosen with a button held down, all
// disabled, the colour pop-over), in English.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> WhiteboardTabRenderers();

}  // namespace screenshots
