// The room's user manager, command writer and login reply as the meeting
// data container and the AV device manager see them (meeting_room_links.h):
// narrow adapters, so those parts need not know the room's own records.
//
//   CUserManager users;
//   MeetingUsersAdapter users_link(&users);
//   RoomCommandWriterAdapter writer_link(&writer, &users);
//   container.SetUserManagers(&users_link, nullptr);
//   container.SetRoomCommandWriter(&writer_link);
//
// Ownership: the adapters borrow what they wrap, which must outlive them.
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "clientcommon/meetingcore/container/meeting_room_links.h"
#include "clientcommon/meetingcore/room/room_records.h"

class IUserManager;
class CConfMsgProcessor;

class MeetingUsersAdapter : public IMeetingUsers {
 public:
  explicit MeetingUsersAdapter(IUserManager* users) : m_pUsers(users) {}
  uint32_t GetLocalUserID() override;
  bool IsKnownUser(uint32_t user) override;
  uint8_t GetLocalDataState() override;
  bool GetAudioChannel(uint32_t user, MeetingAudioChannel* channel) override;
  bool SetAudioChannel(uint32_t user, const MeetingAudioChannel& channel) override;
  bool GetVideoChannel(uint32_t user, uint8_t id, MeetingVideoChannel* channel) override;
  bool ReplaceVideoChannel(uint32_t user, uint8_t old_id, const MeetingVideoChannel& channel) override;
  void SetShowUserTree(bool show) override;
  void Clear() override;

 private:
  IUserManager* m_pUsers;
};

class RoomCommandWriterAdapter : public IRoomCommandWriter {
 public:
  // `users` (may be null) gives the audio channel's id and name, which the
  // container's narrow record does not carry.
  RoomCommandWriterAdapter(CConfMsgProcessor* writer, IUserManager* users) : m_pWriter(writer), m_pUsers(users) {}
  void SetSessionID(uint16_t session) override;
  int WriteLogoutReq(uint32_t user, uint32_t room, const char* room_server_node) override;
  int WriteUserAudioInfo(uint32_t user, const MeetingAudioChannel& channel) override;
  int WriteUserVideoInfo(uint32_t user, const MeetingVideoChannel& channel) override;
  int WriteUserVideoState(uint32_t user, uint8_t video_id, uint8_t state) override;
  int WriteUserMediaShare(uint32_t user, uint8_t audio_id, uint8_t video_id, uint8_t state) override;

 private:
  CConfMsgProcessor* m_pWriter;
  IUserManager* m_pUsers;
};

// The servers of a room login reply as the container keeps them.
MeetingRoomServers ToMeetingRoomServers(const RoomSrvInfo& servers);
