// The two arrangements of the meeting window's centre: left-right (people
// above chat on the left; data area or video area on the right; in the
// train layout a strip of video above the left column) and
// left-centre-right (people above chat, data area, and a video column as
// wide as a 4:3 tile a quarter of the column high). Frames here are in the
// parent's coordinates, origin bottom left, as (x, y, width, height).
//
// These are the arrangement rules; centre_layout_widgets.h moves the panel
// widgets into the panes accordingly.
//
// Threads: plain functions and values.
#pragma once

#include <cstdint>

#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/ui/controls/control_rect.h"

namespace zvvideowall {

using zvcontrols::ControlRect;

struct LeftColumnFrames {
  ControlRect people;  // on top
  ControlRect chat;    // below; the extra point of an odd height
};
// The left column `width` x `height` split between people and chat.
LeftColumnFrames SplitLeftColumn(double width, double height);

// The width of the left-centre-right layout's video column for a layout
// `height` high under a video title `titleHeight` high.
int64_t LcrRightWidth(double height, uint64_t titleHeight);

enum class RightPanel { kNone, kVideoArea, kDataArea };

// The left-right layout for one window state.
struct LrArrangement {
  bool train = false;
  bool leftTopVisible = false;
  ControlRect leftTop;        // the video strip (train)
  bool videoTilesInStrip = false;
  bool leftVisible = true;
  ControlRect left;
  LeftColumnFrames column;
  RightPanel right = RightPanel::kNone;
  bool showDataArea = false;
  bool videoTilesVisible = true;
};
inline constexpr double kTrainStripHeight = 180;
LrArrangement ArrangeLeftRight(const zvmodels::RoomWndStateObj& state, int32_t productType, double viewHeight,
                               double leftWidth);

// The left-centre-right layout for one window state (only layout mode 1).
struct LcrArrangement {
  bool applies = false;  // other layout modes change nothing
  bool leftVisible = true;
  bool dataVisible = true;
  bool centreChanged = false;  // `centre` is to be applied
  ControlRect centre;
};
LcrArrangement ArrangeLeftCentreRight(const zvmodels::RoomWndStateObj& state, double layoutWidth,
                                      double layoutHeight, double leftWidth, double rightWidth);

// The three columns after the layout view was resized to `width` x `height`.
struct LcrColumns {
  ControlRect left, centre, right;
};
LcrColumns ResizeLeftCentreRight(double width, double height, double leftWidth, uint64_t titleHeight);

}  // namespace zvvideowall
