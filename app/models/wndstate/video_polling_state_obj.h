// The server's video-polling state (which user a polling list shows now and
// next, on which screen and position), as the meeting room notify sink hands
// it to the meeting window. Filled by videoPollingStateToObj
// (wnd_state_conversions.h).
//
// Threads: a value; whoever holds a copy owns it.
#pragma once

#include <cstdint>

namespace zvmodels {

struct VideoPollingStateObj {
  uint8_t id = 0;
  int32_t operate = 0;
  uint8_t screen = 0;
  uint8_t position = 0;
  int64_t interval = 0;
  int64_t current_user = 0;
  int64_t next_user = 0;
  uint64_t mediaID = 0;  // set and read by the user interface only
  bool operator==(const VideoPollingStateObj&) const = default;
};

}  // namespace zvmodels
