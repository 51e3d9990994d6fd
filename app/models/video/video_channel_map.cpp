/*
 * Converts channel tables to and from the dictionary with one template for each direction; the
 * public overloads only choose the key type. ToDictionary writes straight into the caller's
 * dictionary, while FromDictionary builds a new map and moves it over the old one at the end.
 */
#include "app/models/video/video_channel_map.h"

#include <limits>

#include "app/models/models_log.h"

namespace zvmodels {

namespace {

template <typename Key>
bool ToDictionary(const std::map<Key, VideoChannel>* map, VideoChannelDictionary* dict) {
  if (map == nullptr || dict == nullptr) {
    ModelsLog("videoChannelMapToDictionary: no %s", map == nullptr ? "map" : "dictionary");
    return false;
  }
  for (const auto& [key, record] : *map) {
    VideoChannelObj obj;
    videoChannelToObj(&record, &obj);
    (*dict)[static_cast<int64_t>(key)] = std::move(obj);
  }
  return true;
}

template <typename Key>
bool FromDictionary(const VideoChannelDictionary* dict, std::map<Key, VideoChannel>* map) {
  if (dict == nullptr || map == nullptr) {
    ModelsLog("videoChannelMapFromDictionary: no %s", dict == nullptr ? "dictionary" : "map");
    return false;
  }
  // 255 for the 8-bit map and 4294967295 for the 32-bit one. Both fit int64_t, so the comparison
  // below is made without narrowing the key.
  constexpr int64_t kMaxKey = std::numeric_limits<Key>::max();
  // All keys are checked before any record is built, so the cast further down cannot change a key.
  for (const auto& [key, obj] : *dict) {
    if (key < 0 || key > kMaxKey) {
      ModelsLog("videoChannelMapFromDictionary: channel key %lld outside 0..%lld, dictionary refused",
                static_cast<long long>(key), static_cast<long long>(kMaxKey));
      return false;
    }
  }
  std::map<Key, VideoChannel> out;
  for (const auto& [key, obj] : *dict) {
    VideoChannel record;
    videoChannelFromObj(&obj, &record);
    // Dictionary keys are unique and keep their value, so emplace never meets an occupied key and
    // drops no record.
    out.emplace(static_cast<Key>(key), std::move(record));
  }
  *map = std::move(out);
  return true;
}

}  // namespace

bool videoChannelMapToDictionary(const std::map<uint8_t, VideoChannel>* map, VideoChannelDictionary* dict) {
  return ToDictionary(map, dict);
}

bool videoChannelMapToDictionary(const std::map<uint32_t, VideoChannel>* map, VideoChannelDictionary* dict) {
  return ToDictionary(map, dict);
}

bool videoChannelMapFromDictionary(const VideoChannelDictionary* dict, std::map<uint8_t, VideoChannel>* map) {
  return FromDictionary(dict, map);
}

bool videoChannelMapFromDictionary(const VideoChannelDictionary* dict, std::map<uint32_t, VideoChannel>* map) {
  return FromDictionary(dict, map);
}

}  // namespace zvmodels
