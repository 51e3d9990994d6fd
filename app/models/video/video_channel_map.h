// A participant's channel table as the user interface holds it: a
// dictionary from channel number to VideoChannelObj, and the conversions
// between it and the core's channel maps (the table of CVideoChannelManager
// is keyed by the 8-bit channel id; the room's video-state notices use
// 32-bit keys).
//
// Keys keep their value both ways. A dictionary key that the record's map
// cannot hold (negative, or above the key type's range) is never cut to
// fit: two keys that differ only in their high bits (5 and 5 + 2^32) would
// land on the same channel and one of them be lost or mistaken for the
// other. Such a dictionary is refused whole and logged.
//
//   VideoChannelDictionary dict;
//   videoChannelMapToDictionary(&manager.GetChannelMap(), &dict);
//
// Threads: plain values; the conversions run on the caller's thread.
#pragma once

#include <cstdint>
#include <map>

#include "app/models/video/video_channel_obj.h"

namespace zvmodels {

using VideoChannelDictionary = std::map<int64_t, VideoChannelObj>;

// Adds one new object per record, in key order, under the record's key; an
// entry already under that key is replaced, entries under other keys stay.
// False, dictionary untouched, when either is null.
bool videoChannelMapToDictionary(const std::map<uint8_t, VideoChannel>* map, VideoChannelDictionary* dict);
bool videoChannelMapToDictionary(const std::map<uint32_t, VideoChannel>* map, VideoChannelDictionary* dict);

// Replaces the map's content with one fresh record per entry, filled from
// the object, under the entry's key. False, map untouched, when either is
// null or a key does not fit the map's key type (logged).
bool videoChannelMapFromDictionary(const VideoChannelDictionary* dict, std::map<uint8_t, VideoChannel>* map);
bool videoChannelMapFromDictionary(const VideoChannelDictionary* dict, std::map<uint32_t, VideoChannel>* map);

}  // namespace zvmodels
