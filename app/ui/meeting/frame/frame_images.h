// The meeting window's tool-bar pictures, drawn in code so they stay sharp
// at any scale: one icon per image set and look (normal, hot, press,
// disable), the chat notice badge and the recording control's buttons.
//
// Main thread (icons paint on the GUI thread).
#pragma once

#include <QIcon>

#include "app/ui/meeting/frame/main_frame_view.h"

namespace zvframe {

// look: 0 normal, 1 hot, 2 press, 3 disable.
QIcon ToolIcon(ToolImages set, int look);
// "pause", "continue" or "stop"; hot: the pointer is over it.
QIcon RecordIcon(const char* which, bool hot);

}  // namespace zvframe
