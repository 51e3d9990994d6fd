/*
 * Forwards channel requests to a CVideoChannelManager that the adaptor owns, turning data objects
 * into records on the way in and back on the way out. Every request that needs the manager fetches
 * it through Manager(), which checks the thread in debug builds and logs when none is set; the
 * caller then picks its own neutral answer. The two free functions at the end move whole tables:
 * one hands the adaptor a copy of a record, the other copies the adaptor's manager back over a
 * record.
 */
#include "app/adaptors/video_channel_mgr_adaptor.h"

#include <limits>
#include <utility>

#include "app/models/models_log.h"
#include "clientcommon/meetingcore/room/room_msg_writer.h"

namespace zvadaptors {

using zvmodels::ModelsLog;
using zvmodels::VideoChannelDictionary;
using zvmodels::VideoChannelObj;

// The old manager dies here, so a pointer taken earlier from videoChannelManager() must not be
// used after this call.
void VideoChannelMgrAdaptor::setVideoChannelManager(std::unique_ptr<CVideoChannelManager> manager) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  m_pManager = std::move(manager);
}

void VideoChannelMgrAdaptor::setRoomMsgWriter(IRoomMsgWriter* writer) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  m_pWriter = writer;
}

// Callers pass __func__, so the log line names the request that came too early. Null is returned
// as well as logged: each caller has to test it.
CVideoChannelManager* VideoChannelMgrAdaptor::Manager(const char* operation) const {
#ifndef NDEBUG
  if (!m_Thread.CalledOnValidThread()) meetingcore::ReportThreadCheckFailure(operation);
#endif
  if (!m_pManager) ModelsLog("VideoChannelMgrAdaptor::%s: no channel manager yet", operation);
  return m_pManager.get();
}

bool VideoChannelMgrAdaptor::isRecvVideo(uint8_t id) const {
  const CVideoChannelManager* manager = Manager(__func__);
  return manager != nullptr && manager->IsRecvVideo(id) != 0;
}

bool VideoChannelMgrAdaptor::isRecvVideo() const {
  const CVideoChannelManager* manager = Manager(__func__);
  return manager != nullptr && manager->IsRecvVideo();
}

// The object is converted before the table is touched, so a null object leaves the channels as
// they were.
bool VideoChannelMgrAdaptor::addChannel(const VideoChannelObj* channel) {
  CVideoChannelManager* manager = Manager(__func__);
  if (manager == nullptr) return false;
  VideoChannel record;
  if (!videoChannelFromObj(channel, &record)) return false;
  manager->AddChannel(record);
  return true;
}

void VideoChannelMgrAdaptor::rmvChannel(uint8_t id) {
  if (CVideoChannelManager* manager = Manager(__func__)) manager->RemoveChannel(id);
}

// The thread check is the only effect, so a call from a wrong thread still shows up in debug
// builds.
void VideoChannelMgrAdaptor::operateAllChannel(int32_t /*operation*/) { MEETINGCORE_DCHECK_THREAD(m_Thread); }

void VideoChannelMgrAdaptor::clear() {
  if (CVideoChannelManager* manager = Manager(__func__)) manager->Clear();
}

bool VideoChannelMgrAdaptor::clearStateDone(uint64_t userId) {
  const CVideoChannelManager* manager = Manager(__func__);
  if (manager == nullptr) return false;
  // Example: 4294967297 is 2^32 + 1, and its low 32 bits are 1, so the cast below would address
  // user 1.
  if (userId > std::numeric_limits<uint32_t>::max()) {
    // Cut to 32 bits it would name another participant's channels.
    ModelsLog("VideoChannelMgrAdaptor::clearStateDone: user id %llu is above the room's 32-bit ids, refused",
              static_cast<unsigned long long>(userId));
    return false;
  }
  if (m_pWriter == nullptr) {
    ModelsLog("VideoChannelMgrAdaptor::clearStateDone: no room command writer");
    return false;
  }
  // True means the request was handed on; it does not say how many commands were written.
  manager->ClearStateDone(static_cast<uint32_t>(userId), *m_pWriter);
  return true;
}

bool VideoChannelMgrAdaptor::motifyChannel(uint8_t id, const VideoChannelObj* channel) {
  CVideoChannelManager* manager = Manager(__func__);
  if (manager == nullptr) return false;
  // Without an object the channel would be overwritten with a blank record.
  VideoChannel record;
  if (!videoChannelFromObj(channel, &record)) return false;
  return manager->ModifyChannel(id, record);
}

bool VideoChannelMgrAdaptor::getChannel(uint8_t id, VideoChannelObj* channel) const {
  const CVideoChannelManager* manager = Manager(__func__);
  if (channel == nullptr) {
    ModelsLog("VideoChannelMgrAdaptor::getChannel: no object to fill");
    return false;
  }
  VideoChannel record;
  const bool found = manager != nullptr && manager->GetChannel(id, record);
  // Runs even when nothing was found: the blank record then overwrites whatever an earlier call
  // left in the caller's object.
  videoChannelToObj(&record, channel);
  return found;
}

// kNoState stands for a missing manager too, so the caller cannot tell that from a missing
// channel.
uint8_t VideoChannelMgrAdaptor::getChannelState(uint8_t id) const {
  const CVideoChannelManager* manager = Manager(__func__);
  return manager == nullptr ? CVideoChannelManager::kNoState : manager->GetChannelState(id);
}

bool VideoChannelMgrAdaptor::setChannelState(uint8_t id, uint8_t state) {
  CVideoChannelManager* manager = Manager(__func__);
  return manager != nullptr && manager->SetChannelState(id, state);
}

bool VideoChannelMgrAdaptor::setChannelDevIndex(uint8_t id, int32_t index) {
  CVideoChannelManager* manager = Manager(__func__);
  return manager != nullptr && manager->SetChannelDevIndex(id, index);
}

bool VideoChannelMgrAdaptor::hasStateDone() const {
  const CVideoChannelManager* manager = Manager(__func__);
  return manager != nullptr && manager->HasStateDone();
}

uint64_t VideoChannelMgrAdaptor::getChannelCount() const {
  const CVideoChannelManager* manager = Manager(__func__);
  return manager == nullptr ? 0 : manager->GetChannelCount();
}

void VideoChannelMgrAdaptor::setCurVirtualDev(int32_t device) {
  if (CVideoChannelManager* manager = Manager(__func__)) manager->SetCurVirtualDev(device);
}

int32_t VideoChannelMgrAdaptor::getCurVirtualDev() const {
  const CVideoChannelManager* manager = Manager(__func__);
  return manager == nullptr ? CVideoChannelManager::kNoVirtualDev : manager->GetCurVirtualDev();
}

// Without a manager the dictionary comes back empty. Editing its objects does not alter the table;
// a change has to go through motifyChannel.
VideoChannelDictionary VideoChannelMgrAdaptor::getChannelMap() const {
  VideoChannelDictionary dict;
  if (const CVideoChannelManager* manager = Manager(__func__))
    zvmodels::videoChannelMapToDictionary(&manager->GetChannelMap(), &dict);
  return dict;
}

// Counts channels whatever their state, so it can be true while nothing is being received.
bool VideoChannelMgrAdaptor::hasVideo() const {
  const CVideoChannelManager* manager = Manager(__func__);
  return manager != nullptr && manager->GetChannelCount() != 0;
}

bool videoChannelMgrToObj(const CVideoChannelManager* record, VideoChannelMgrAdaptor* obj) {
  if (record == nullptr || obj == nullptr) {
    ModelsLog("videoChannelMgrToObj: no %s", record == nullptr ? "record" : "adaptor");
    return false;
  }
  // The adaptor gets its own copy: later changes made through it reach the record only when
  // videoChannelMgrFromObj is called.
  obj->setVideoChannelManager(std::make_unique<CVideoChannelManager>(*record));
  return true;
}

bool videoChannelMgrFromObj(const VideoChannelMgrAdaptor* obj, CVideoChannelManager* record) {
  if (obj == nullptr || record == nullptr) {
    ModelsLog("videoChannelMgrFromObj: no %s", obj == nullptr ? "adaptor" : "record");
    return false;
  }
  const CVideoChannelManager* manager = obj->videoChannelManager();
  if (manager == nullptr) {
    ModelsLog("videoChannelMgrFromObj: the adaptor holds no channel manager, record kept");
    return false;
  }
  // The record may be the adaptor's own manager, which already holds the wanted contents, so the
  // copy is skipped.
  if (manager != record) *record = *manager;
  return true;
}

}  // namespace zvadaptors
