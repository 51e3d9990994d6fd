// The user interface's copy of one of a participant's camera channels (the
// core's VideoChannel record), and the two conversions between them.
//
// The object mirrors the record: after videoChannelToObj it holds the
// record's values and nothing of what it held before, so an object reused
// for another channel never keeps the previous channel's name. The record's
// second text (strReserved) belongs to the core and is not carried.
//
// Threads: plain values; the conversions run on the caller's thread.
#pragma once

#include <cstdint>
#include <string>

#include "clientcommon/meetingcore/room/video_channel_manager.h"

namespace zvmodels {

struct VideoChannelObj {
  int32_t nCapDevIndex = 0;
  int32_t nOperation = 0;
  uint8_t bID = 0;      // the channel id, the key of the user's channel table
  uint8_t bState = 0;   // 2: the channel is being sent
  uint8_t bHasVideo = 0;
  uint8_t bRecvVideo = 0;  // the local client receives this channel
  std::string strName;  // UTF-8
  bool operator==(const VideoChannelObj&) const = default;
};

// Record into object, every field. A record name that is not UTF-8 leaves
// the name empty (logged). False, object untouched, when either is null.
bool videoChannelToObj(const VideoChannel* record, VideoChannelObj* obj);

// Object into record; strReserved keeps its value. False, record untouched,
// when either is null.
bool videoChannelFromObj(const VideoChannelObj* obj, VideoChannel* record);

}  // namespace zvmodels
