// What a new whiteboard shape starts with, as the whiteboard component gives
// it: line style and width, fill mode and style, and the line, fill and text
// colours as colour references (0x00BBGGRR). The windows' shapes take these
// so that a shape drawn here and one made by the component agree.
//
// Kept in a library of its own, so that only what draws the whiteboard
// links its component.
//
// Threads: any; no state.
#pragma once

#include <cstdint>

namespace zvadaptors {

struct WhiteboardShapeDefaults {
  int32_t lineStyle = 0;
  uint8_t lineWidth = 0;
  uint32_t lineColor = 0;
  int32_t fillMode = 0;
  int32_t fillStyle = 0;
  uint32_t fillColor = 0;
  uint32_t textColor = 0;
};

WhiteboardShapeDefaults WhiteboardDefaults();

}  // namespace zvadaptors
