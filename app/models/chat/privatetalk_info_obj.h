// One change of a user's private-talk state, as the meeting room notify sink
// reports it to the meeting window: who changed it, whose state it is, the
// talk partner and the new state.
//
// Threads: a value; whoever holds a copy owns it.
#pragma once

#include <cstdint>

namespace zvmodels {

struct PrivatetalkInfoObj {
  uint64_t dwOptUserID = 0;
  uint64_t dwStateUserID = 0;
  uint64_t dwDstUserID = 0;
  uint8_t bPrivateTalkState = 0;
  bool operator==(const PrivatetalkInfoObj&) const = default;
};

}  // namespace zvmodels
