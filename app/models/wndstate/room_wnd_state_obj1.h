// The older form of the meeting-window state: window mode, full-screen and
// data-area flags, the video relay and the user and medium shown full
// screen.
//
// Threads: main thread, like the meeting window that holds it.
#pragma once

#include <cstdint>

namespace zvmodels {

// One user's medium.
struct RecordMediaItemObj {
  uint64_t dwUserID = 0;
  uint8_t bMediaID = 0;
};

struct RoomWndStateObj1 {
  uint8_t bMode = 2;
  uint8_t bFull = 0;
  uint8_t bDataActive = 1;
  uint8_t bVideoRelayID = 1;
  RecordMediaItemObj fullVideoMedia;

  bool isEqualTo(const RoomWndStateObj1& other) const {
    return bMode == other.bMode && bFull == other.bFull && bDataActive == other.bDataActive &&
           bVideoRelayID == other.bVideoRelayID && fullVideoMedia.bMediaID == other.fullVideoMedia.bMediaID &&
           fullVideoMedia.dwUserID == other.fullVideoMedia.dwUserID;
  }
  // Writes this state's values into `other` (note the direction).
  void copyTo(RoomWndStateObj1& other) const {
    other.bMode = bMode;
    other.bFull = bFull;
    other.bDataActive = bDataActive;
    other.bVideoRelayID = bVideoRelayID;
    other.fullVideoMedia.bMediaID = fullVideoMedia.bMediaID;
    other.fullVideoMedia.dwUserID = fullVideoMedia.dwUserID;
  }
};

}  // namespace zvmodels
