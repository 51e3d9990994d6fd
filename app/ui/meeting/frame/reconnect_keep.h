// What a person keeps of their own microphone and cameras when the
// meeting's connection is lost and the room is entered again. The new entry
// starts with everything off (the room forgot the old session); what the
// person had is asked of the room again with the commands a person uses on
// a first entry (an application for the floor, the state of their own
// camera), so the room's rules and the chair still decide what comes back.
//
//   OwnMedia had = OwnMediaOf(localUserAtLoss);
//   ...the room is entered again...
//   Restore r = RestoreOwnMedia(had, localUserNow);
//   for (const MediaAsk& ask : r.asks) send(ask);
//   had = r.waiting;   // looked at again once the devices are reported
//
// Threads: any (values and pure functions).
#pragma once

#include <cstdint>
#include <vector>

#include "app/models/room/room_user_info_obj.h"

namespace zvframe {

struct OwnMedia {
  // Had the floor, or had applied for it.
  bool speak = false;
  // The video channels the room was being sent.
  std::vector<uint8_t> cameras;
  bool empty() const { return !speak && cameras.empty(); }
  bool operator==(const OwnMedia&) const = default;
};

OwnMedia OwnMediaOf(const zvmodels::RoomUserInfoObj& local);

struct MediaAsk {
  enum class Kind { kAudio, kVideo };
  Kind kind = Kind::kAudio;
  uint8_t id = 0;     // the audio channel's or the camera's id
  uint8_t state = 0;  // applied (audio) or sent (video)
  bool operator==(const MediaAsk&) const = default;
};

// What to ask so that `now` (the local participant in the room entered
// again) gets back what `had` held: an application for the floor when it
// had or asked for it and is silent now, and each camera that was sent and
// is not sent now. What `now` has already is not asked again; what it
// lacks the channel for yet (its devices not reported yet) waits for a
// later look. Nothing for a listener, who may neither speak nor send.
struct Restore {
  std::vector<MediaAsk> asks;
  OwnMedia waiting;
  bool operator==(const Restore&) const = default;
};
Restore RestoreOwnMedia(const OwnMedia& had, const zvmodels::RoomUserInfoObj& now);

}  // namespace zvframe
