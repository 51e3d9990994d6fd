// Where the media transport copies every media unit it sends or receives,
// for the local recording. Borrowed by the media transport: its owner keeps
// it alive until it has been taken back.
//
// Threads: called on the media sessions' threads.
#pragma once

#include <cstdint>

class IMediaDataSink {
 public:
  // One media unit of (media type, media id) from `user_id`, with the user
  // value the sink was set with.
  virtual void OnMediaData(uint8_t media_type, uint8_t media_id, const uint8_t* data, uint32_t length,
                           uint32_t user_id, uint64_t user_value) = 0;

  virtual ~IMediaDataSink() = default;
};
