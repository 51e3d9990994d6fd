#include "clientcommon/meetingcore/room/meeting_room_adapters.h"

#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace {

MeetingVideoChannel ToMeeting(const VideoChannel& v) {
  MeetingVideoChannel out;
  out.bID = v.bID;
  out.bHasVideo = v.bHasVideo;
  out.bState = v.bState;
  out.bRecvVideo = v.bRecvVideo;
  out.nCapDevIndex = v.nCapDevIndex;
  out.nOperation = v.nOperation;
  out.strName = v.strName;
  return out;
}

VideoChannel FromMeeting(const MeetingVideoChannel& v) {
  VideoChannel out;
  out.bID = v.bID;
  out.bHasVideo = v.bHasVideo;
  out.bState = v.bState;
  out.bRecvVideo = v.bRecvVideo;
  out.nCapDevIndex = v.nCapDevIndex;
  out.nOperation = v.nOperation;
  out.strName = v.strName;
  return out;
}

MeetingServerEntry ToMeeting(const RoomServerEntry& e) {
  MeetingServerEntry out;
  out.guidServer = e.guid;
  out.dwCheckCode = e.dwCheckCode;
  out.wAppID = e.wAppID;
  out.strAddrLink = e.strAddrLink;
  return out;
}

}  // namespace

uint32_t MeetingUsersAdapter::GetLocalUserID() { return m_pUsers->GetLocalUserID(); }

bool MeetingUsersAdapter::IsKnownUser(uint32_t user) {
  RoomUserInfo record;
  return m_pUsers->GetUser(user, record);
}

uint8_t MeetingUsersAdapter::GetLocalDataState() {
  RoomUserInfo record;
  return m_pUsers->GetLocalUser(record) ? record.bDataState : 0;
}

bool MeetingUsersAdapter::GetAudioChannel(uint32_t user, MeetingAudioChannel* channel) {
  RoomUserInfo record;
  if (!channel || !m_pUsers->GetUser(user, record)) return false;
  channel->bHasAudio = record.audioChannel.bHasAudio;
  channel->nCapDevIndex = record.audioChannel.nCapDevIndex;
  channel->nOperation = record.audioChannel.nOperation;
  channel->dwSourceID = record.audioChannel.dwSourceID;
  return true;
}

bool MeetingUsersAdapter::SetAudioChannel(uint32_t user, const MeetingAudioChannel& channel) {
  RoomUserInfo record;
  if (!m_pUsers->GetUser(user, record)) return false;
  record.audioChannel.bHasAudio = channel.bHasAudio;
  record.audioChannel.nCapDevIndex = channel.nCapDevIndex;
  record.audioChannel.nOperation = channel.nOperation;
  record.audioChannel.dwSourceID = channel.dwSourceID;
  return m_pUsers->ModifyUser(user, record);
}

bool MeetingUsersAdapter::GetVideoChannel(uint32_t user, uint8_t id, MeetingVideoChannel* channel) {
  RoomUserInfo record;
  VideoChannel video;
  if (!channel || !m_pUsers->GetUser(user, record) || !record.vclMgr.GetChannel(id, video)) return false;
  *channel = ToMeeting(video);
  return true;
}

bool MeetingUsersAdapter::ReplaceVideoChannel(uint32_t user, uint8_t old_id, const MeetingVideoChannel& channel) {
  RoomUserInfo record;
  if (!m_pUsers->GetUser(user, record)) return false;
  record.vclMgr.RemoveChannel(old_id);
  record.vclMgr.AddChannel(FromMeeting(channel));
  return m_pUsers->ModifyUser(user, record);
}

void MeetingUsersAdapter::SetShowUserTree(bool show) { m_pUsers->SetShowUserTree(show ? 1 : 0); }

void MeetingUsersAdapter::Clear() { m_pUsers->Clear(); }

void RoomCommandWriterAdapter::SetSessionID(uint16_t session) { m_pWriter->SetSessionID(session); }

int RoomCommandWriterAdapter::WriteLogoutReq(uint32_t user, uint32_t room, const char* room_server_node) {
  return m_pWriter->WriteLogoutReq(user, room, room_server_node);
}

int RoomCommandWriterAdapter::WriteUserAudioInfo(uint32_t user, const MeetingAudioChannel& channel) {
  AudioChannel audio;
  RoomUserInfo record;
  if (m_pUsers && m_pUsers->GetUser(user, record)) audio = record.audioChannel;
  audio.bHasAudio = channel.bHasAudio;
  audio.nCapDevIndex = channel.nCapDevIndex;
  audio.nOperation = channel.nOperation;
  audio.dwSourceID = channel.dwSourceID;
  return m_pWriter->WriteUserAudioInfo(user, audio);
}

int RoomCommandWriterAdapter::WriteUserVideoInfo(uint32_t user, const MeetingVideoChannel& channel) {
  return m_pWriter->WriteUserVideoInfo(user, FromMeeting(channel));
}

int RoomCommandWriterAdapter::WriteUserVideoState(uint32_t user, uint8_t video_id, uint8_t state) {
  return m_pWriter->WriteUserVideoState(user, video_id, state);
}

int RoomCommandWriterAdapter::WriteUserMediaShare(uint32_t user, uint8_t audio_id, uint8_t video_id, uint8_t state) {
  return m_pWriter->WriteUserMediaShare(user, audio_id, video_id, state);
}

MeetingRoomServers ToMeetingRoomServers(const RoomSrvInfo& servers) {
  MeetingRoomServers out;
  out.media = ToMeeting(servers.media);
  out.vnc = ToMeeting(servers.vnc);
  out.wbDoc = ToMeeting(servers.wbDoc);
  out.webDoc = ToMeeting(servers.webDoc);
  out.wFileAppID = servers.wFileAppID;
  out.strFileAddrLink = servers.strFileAddrLink;
  return out;
}
