// The last picture of a MemoryTarget as a QImage, for the widgets that show
// a render's pictures (video tiles, the settings preview).
//
// Threads: any thread; `index` and `picture` belong to the caller.
#pragma once

#include <QImage>

#include <cstdint>

#include "platform/ui/memory_target.h"

namespace platform::ui {

// Converts the target's last picture into `*picture` when one newer than
// `*index` was drawn, straight from the target's pixels (no copy of them
// first) and into the same image when its size is unchanged, and moves
// `*index` on to it. A picture with too few bytes leaves a null image.
// Nothing changes when no newer picture was drawn.
void ReadLastFrameInto(const MemoryTarget& target, uint64_t* index, QImage* picture);

}  // namespace platform::ui
