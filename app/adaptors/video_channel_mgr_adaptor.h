// VideoChannelMgrAdaptor: one participant's camera channels as the windows
// see them. The video area, the participant list and the meeting window ask
// it for the channel table, the number of channels and whether a channel is
// received, and change a channel's record; it forwards each request to the
// CVideoChannelManager it owns and answers with data objects.
//
// Each user object holds one. The user conversion gives it a manager copied
// from the user's record (videoChannelMgrToObj) and copies it back
// (videoChannelMgrFromObj). Until a manager is given every query answers
// "nothing" (false, 0, state 255, device -1, an empty map) and every change
// is refused, with a log line.
//
//   VideoChannelMgrAdaptor channels;
//   videoChannelMgrToObj(&user.vclMgr, &channels);
//   if (channels.isRecvVideo(0)) ...
//
// Ownership: owns its manager (destroyed with the adaptor or when replaced);
// borrows the room command writer that clearStateDone writes through.
// Threads: main thread only, like the core's user records; debug builds
// check it.
#pragma once

#include <cstdint>
#include <memory>

#include "app/models/video/video_channel_map.h"
#include "app/models/video/video_channel_obj.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"
#include "clientcommon/meetingcore/room/video_channel_manager.h"

class IRoomMsgWriter;

namespace zvadaptors {

class VideoChannelMgrAdaptor {
 public:
  VideoChannelMgrAdaptor() = default;
  // `writer` is borrowed and must outlive the adaptor (or be replaced).
  explicit VideoChannelMgrAdaptor(IRoomMsgWriter* writer) : m_pWriter(writer) {}
  ~VideoChannelMgrAdaptor() = default;
  // A copy would be a second owner of the manager.
  VideoChannelMgrAdaptor(const VideoChannelMgrAdaptor&) = delete;
  VideoChannelMgrAdaptor& operator=(const VideoChannelMgrAdaptor&) = delete;

  // Takes ownership; the manager held before is destroyed.
  void setVideoChannelManager(std::unique_ptr<CVideoChannelManager> manager);
  CVideoChannelManager* videoChannelManager() const { return m_pManager.get(); }
  // The room command writer clearStateDone announces through (borrowed).
  void setRoomMsgWriter(IRoomMsgWriter* writer);
  IRoomMsgWriter* roomMsgWriter() const { return m_pWriter; }

  bool isRecvVideo(uint8_t id) const;
  bool isRecvVideo() const;
  // Stores the channel under its bID, replacing a channel of that id.
  // False (logged) when there is no object or no manager.
  bool addChannel(const zvmodels::VideoChannelObj* channel);
  void rmvChannel(uint8_t id);
  // Does nothing: no operation applies to all channels at once.
  void operateAllChannel(int32_t operation);
  void clear();
  // Writes, for every channel being sent, the room command that stops it
  // for `userId`; the table is not changed. False (logged, nothing
  // written) without a manager or writer, or for a user id above the
  // room's 32-bit ids.
  bool clearStateDone(uint64_t userId);
  // Replaces channel `id` with the object's fields. False, nothing changed,
  // when the channel does not exist or there is no object.
  bool motifyChannel(uint8_t id, const zvmodels::VideoChannelObj* channel);
  // Fills `channel` from channel `id`: true when it exists; otherwise the
  // object is reset to zeros and an empty name and the answer is false.
  bool getChannel(uint8_t id, zvmodels::VideoChannelObj* channel) const;
  // The channel's state, CVideoChannelManager::kNoState when absent.
  uint8_t getChannelState(uint8_t id) const;
  bool setChannelState(uint8_t id, uint8_t state);
  bool setChannelDevIndex(uint8_t id, int32_t index);
  bool hasStateDone() const;
  uint64_t getChannelCount() const;
  void setCurVirtualDev(int32_t device);
  int32_t getCurVirtualDev() const;
  // A new dictionary: one new object per channel under its id.
  zvmodels::VideoChannelDictionary getChannelMap() const;
  bool hasVideo() const;

 private:
  // The manager, or null after logging that `operation` found none.
  CVideoChannelManager* Manager(const char* operation) const;

  std::unique_ptr<CVideoChannelManager> m_pManager;
  IRoomMsgWriter* m_pWriter = nullptr;
  meetingcore::ThreadChecker m_Thread;
};

// A new manager, a copy of the record's (current virtual device and every
// channel), handed to `obj`. False, `obj` untouched, when either is null.
bool videoChannelMgrToObj(const CVideoChannelManager* record, VideoChannelMgrAdaptor* obj);

// The adaptor's manager (current virtual device and every channel) copied
// into the record's. False, record untouched, when either is null or the
// adaptor holds no manager.
bool videoChannelMgrFromObj(const VideoChannelMgrAdaptor* obj, CVideoChannelManager* record);

}  // namespace zvadaptors
