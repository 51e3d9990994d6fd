// How many media units this process's media transports handed to the QoS
// layer to send, and how many they received from it, per media type (audio,
// video): one process-wide tally, read by tools that report what a meeting
// carried (the headless driver's result lines). Counting is one relaxed
// atomic increment per unit.
//
// Threads: any.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/imultiavmp.h"  // the media type constants

namespace wmultiavmp {

struct MediaUnitCounts {
  uint64_t sent = 0;
  uint64_t received = 0;
};

// Media types other than audio and video are not counted (all zero).
MediaUnitCounts CountedMediaUnits(uint8_t media_type);
void CountSentMediaUnit(uint8_t media_type);
void CountReceivedMediaUnit(uint8_t media_type);

}  // namespace wmultiavmp
