// CRecordStreamMgr: the media streams the client receives now, so that a
// recording started later can ask the media transport for each of them.
// A stream is identified by (user id, media type, channel).
//
// Threads: any; every operation takes the list's lock, which is a leaf:
// callers walk a Snapshot, never call out under it (the media transport's
// sink lock and the recorder's lock are taken around it both ways).
#pragma once

#include <cstdint>
#include <vector>

#include "baselib/wlock.h"

struct RecordStream {
  uint32_t dwUserID = 0;
  uint32_t dwValue = 0;
  uint8_t bMediaType = 0;
  uint8_t bChannel = 0;
};

class CRecordStreamMgr {
 public:
  // Start: adds the stream unless listed (true when added). Stop: removes
  // it (true when it was listed).
  bool OnRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t channel, bool start, uint32_t value);
  std::vector<RecordStream> Snapshot();

 private:
  WBASELIB::WPlainLock m_Lock;
  std::vector<RecordStream> m_lsStream GUARDED_BY(m_Lock);
};
