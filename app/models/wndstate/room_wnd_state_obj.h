// What every participant's meeting window shows, as the chair sets it: the
// layout, the full-screen area, the tab area and the split area with their
// items, and the item shown full screen. The meeting room notify sink fills
// one from the core's MeetingWndState (wndStateToObj, wnd_state_conversions.h)
// and the meeting room adaptor sends one back (wndStateFromObj).
//
// copy keeps the receiver's own areas and takes the other state's values
// into them (the items of the areas are shared, see area_data_obj.h).
//
// Threads: main thread, like the meeting window that holds it.
#pragma once

#include <cstdint>

#include "app/models/wndstate/area_data_obj.h"
#include "app/models/wndstate/data_block_obj.h"
#include "app/models/wndstate/full_area_obj.h"

namespace zvmodels {

struct RoomWndStateObj {
  RoomWndStateObj();

  uint8_t screenID = 0;
  int32_t layoutMode = 1;
  FullAreaObj fullArea;
  AreaDataObj tabArea;    // id 1, style 1
  AreaDataObj splitArea;  // id 2, style 2
  DataBlockObj fullDataBlock;  // dataType 6, a user's video

  void copy(const RoomWndStateObj& other);
  bool isEqualTo(const RoomWndStateObj& other) const;
  // Something is shown full screen.
  bool IsHaveFullArea() const { return !fullArea.idSet.empty(); }
};

}  // namespace zvmodels
