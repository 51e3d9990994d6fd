/*
 * Builds a window state with its two areas already numbered, and copies or compares states by
 * handing each part to that part's own method. A copied state therefore has its own lists but
 * shares the area items, and equality checks those items by identity. The full-screen block is
 * copied and compared by value, without its pollStateID.
 */
#include "app/models/wndstate/room_wnd_state_obj.h"

namespace zvmodels {

namespace {

constexpr uint8_t kTabAreaId = 1;
constexpr int32_t kTabAreaStyle = 1;
constexpr uint8_t kSplitAreaId = 2;
constexpr int32_t kSplitAreaStyle = 2;
constexpr int32_t kUserVideoBlock = 6;

}  // namespace

RoomWndStateObj::RoomWndStateObj() {
  tabArea.id = kTabAreaId;
  tabArea.style = kTabAreaStyle;
  splitArea.id = kSplitAreaId;
  splitArea.style = kSplitAreaStyle;
  fullDataBlock.dataType = kUserVideoBlock;
}

void RoomWndStateObj::copy(const RoomWndStateObj& other) {
  screenID = other.screenID;
  layoutMode = other.layoutMode;
  fullArea.copy(other.fullArea);
  tabArea.copy(other.tabArea);
  splitArea.copy(other.splitArea);
  fullDataBlock.copy(other.fullDataBlock);
}

bool RoomWndStateObj::isEqualTo(const RoomWndStateObj& other) const {
  return screenID == other.screenID && layoutMode == other.layoutMode && fullArea.isEqualTo(other.fullArea) &&
         tabArea.isEqualTo(other.tabArea) && splitArea.isEqualTo(other.splitArea) &&
         fullDataBlock.isEqualTo(other.fullDataBlock);
}

}  // namespace zvmodels
