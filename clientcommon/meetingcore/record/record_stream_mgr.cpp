/*
 * Holds the streams currently received, one entry for each user, media type and channel, and tells
 * the caller whether a report changed the list. Readers get a copy, so they can walk it without
 * holding the lock.
 */
#include "clientcommon/meetingcore/record/record_stream_mgr.h"

#include <algorithm>

bool CRecordStreamMgr::OnRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t channel, bool start, uint32_t value) {
  WBASELIB::WAutoLock hold(&m_Lock);
  auto it = std::find_if(m_lsStream.begin(), m_lsStream.end(), [&](const RecordStream& s) {
    return s.dwUserID == user_id && s.bMediaType == media_type && s.bChannel == channel;
  });
  if (start) {
    // A repeated start keeps the first entry along with its old value.
    if (it != m_lsStream.end()) return false;
    m_lsStream.push_back({user_id, value, media_type, channel});
    return true;
  }
  if (it == m_lsStream.end()) return false;
  m_lsStream.erase(it);
  return true;
}

std::vector<RecordStream> CRecordStreamMgr::Snapshot() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_lsStream;
}
