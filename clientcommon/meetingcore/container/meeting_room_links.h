// What the meeting data container and the AV device manager need of the
// room's participants, of the room's commands and of the room login reply,
// declared narrowly here so that the container does not depend on how the
// room's user manager and command writer are built.
//
// IMeetingUsers is answered by an adapter over the room user manager (one
// for the current room, one for the main room kept during a group room);
// IRoomCommandWriter by an adapter over the command writer, which sends on
// the session it was last pointed at. Both are borrowed by the container and
// must outlive their use (or be set back to null).
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "baselib/wguid.h"

// The local user's audio channel, as far as device choice touches it.
struct MeetingAudioChannel {
  uint8_t bHasAudio = 0;
  int32_t nCapDevIndex = 0;
  int32_t nOperation = 0;  // 1 added, 2 changed, 3 removed
  uint32_t dwSourceID = 0;  // playback source of a received user's audio
};

// One of a user's camera channels.
struct MeetingVideoChannel {
  uint8_t bID = 0;  // media id = the camera's device id
  uint8_t bHasVideo = 0;
  uint8_t bState = 0;  // being sent
  uint8_t bRecvVideo = 0;
  int32_t nCapDevIndex = 0;
  int32_t nOperation = 0;  // 1 added, 2 changed, 3 removed
  std::string strName;
};

class IMeetingUsers {
 public:
  virtual ~IMeetingUsers() = default;
  // 0 while the local user is not known.
  virtual uint32_t GetLocalUserID() = 0;
  virtual bool IsKnownUser(uint32_t user) = 0;
  // The local user's data state (2: presenter).
  virtual uint8_t GetLocalDataState() = 0;
  virtual bool GetAudioChannel(uint32_t user, MeetingAudioChannel* channel) = 0;
  // Replaces the user's audio channel (and so the user's record).
  virtual bool SetAudioChannel(uint32_t user, const MeetingAudioChannel& channel) = 0;
  virtual bool GetVideoChannel(uint32_t user, uint8_t id, MeetingVideoChannel* channel) = 0;
  // Removes the channel `old_id` (when present) and adds `channel` under its
  // own id; replaces the user's record.
  virtual bool ReplaceVideoChannel(uint32_t user, uint8_t old_id, const MeetingVideoChannel& channel) = 0;
  virtual void SetShowUserTree(bool show) = 0;
  virtual void Clear() = 0;
};

class IRoomCommandWriter {
 public:
  virtual ~IRoomCommandWriter() = default;
  // The session the next commands go out on.
  virtual void SetSessionID(uint16_t session) = 0;
  // Room logout, 6505.
  virtual int WriteLogoutReq(uint32_t user, uint32_t room, const char* room_server_node) = 0;
  // User information, 6508.
  virtual int WriteUserAudioInfo(uint32_t user, const MeetingAudioChannel& channel) = 0;
  virtual int WriteUserVideoInfo(uint32_t user, const MeetingVideoChannel& channel) = 0;
  // User state, 6509.
  virtual int WriteUserVideoState(uint32_t user, uint8_t video_id, uint8_t state) = 0;
  virtual int WriteUserMediaShare(uint32_t user, uint8_t audio_id, uint8_t video_id, uint8_t state) = 0;
};

// One server entry of the room login reply.
struct MeetingServerEntry {
  _GUID guidServer{};
  uint32_t dwCheckCode = 0;
  uint16_t wAppID = 0;
  std::string strAddrLink;
};

// The servers of the room login reply that the room's components log in to.
struct MeetingRoomServers {
  MeetingServerEntry media;
  MeetingServerEntry vnc;
  MeetingServerEntry wbDoc;
  MeetingServerEntry webDoc;
  uint16_t wFileAppID = 0;
  std::string strFileAddrLink;
};
