/*
 * Remembers which of a participant's own microphone and cameras were in use, and after the room is
 * entered again sorts each one against the new entry: ask for it now, let it wait for its device,
 * or drop it because it is already back.
 */
#include "app/ui/meeting/frame/reconnect_keep.h"

#include "app/ui/meeting/frame/rights_rules.h"

namespace zvframe {

OwnMedia OwnMediaOf(const zvmodels::RoomUserInfoObj& local) {
  OwnMedia had;
  had.speak = local.audioChannel.bHasAudio != 0 &&
              (local.audioChannel.bState == kAudioApplied || local.audioChannel.bState == kAudioSpeaking);
  if (local.vclMgr) {
    for (const auto& [id, channel] : local.vclMgr->GetChannelMap()) {
      if (channel.bState == CVideoChannelManager::kStateDone) had.cameras.push_back(id);
    }
  }
  return had;
}

Restore RestoreOwnMedia(const OwnMedia& had, const zvmodels::RoomUserInfoObj& now) {
  Restore out;
  // Not in the room yet: everything waits.
  if (now.dwUserID == 0) {
    out.waiting = had;
    return out;
  }
  // What a listener had is dropped, not put into waiting, so a later look with that result asks
  // for nothing either.
  if (now.bUserRight == kRightListener) return out;
  if (had.speak) {
    if (now.audioChannel.bHasAudio == 0) {
      // Applied or speaking already: neither asked nor kept waiting.
      out.waiting.speak = true;
    } else if (now.audioChannel.bState == kAudioClosed) {
      out.asks.push_back({MediaAsk::Kind::kAudio, now.audioChannel.bID, kAudioApplied});
    }
  }
  for (uint8_t id : had.cameras) {
    // 255: no such camera (yet) in this entry.
    const uint8_t state = now.vclMgr ? now.vclMgr->GetChannelState(id) : CVideoChannelManager::kNoState;
    if (state == CVideoChannelManager::kNoState) {
      out.waiting.cameras.push_back(id);
    } else if (state != CVideoChannelManager::kStateDone) {
      out.asks.push_back({MediaAsk::Kind::kVideo, id, CVideoChannelManager::kStateDone});
    }
  }
  return out;
}

}  // namespace zvframe
