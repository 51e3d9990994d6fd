// One item of a meeting-window area: what is shown (a user's video, a
// document) at which position. Items are shared between the window states
// that show them: areas hold them through std::shared_ptr and compare them
// by identity (area_data_obj.h), so a copy of an area shows the very same
// items as its original.
//
// Threads: main thread, like the meeting window that holds the items.
#pragma once

#include <cstdint>

namespace zvmodels {

struct DataBlockObj {
  uint8_t pos = 0;  // position of the item in its area
  int32_t dataType = 0;
  uint64_t dataID = 0;  // the user or document shown
  uint32_t userData = 0;
  // The video-polling state the item belongs to; set by the meeting window,
  // not part of the core's record and neither compared nor copied.
  uint64_t pollStateID = 0;

  // Equal in pos, dataType, dataID and userData.
  bool isEqualTo(const DataBlockObj& other) const {
    return pos == other.pos && dataType == other.dataType && dataID == other.dataID && userData == other.userData;
  }
  // Takes pos, dataType, dataID and userData from `other`.
  void copy(const DataBlockObj& other) {
    pos = other.pos;
    dataType = other.dataType;
    dataID = other.dataID;
    userData = other.userData;
  }
};

}  // namespace zvmodels
