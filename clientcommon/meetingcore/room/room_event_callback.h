// IRoomMsgReadCallback: what the command reader calls for the room server's
// login, user-list, user-state, transparent-data (remote device) and
// group-room commands. IConfMsgReadCallback derives from it, so every
// action of the conference state machine can override what its stage needs.
//
// Every operation has an empty default. Records passed by reference live
// during the call only.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "clientcommon/meetingcore/config/conf_records.h"
#include "clientcommon/meetingcore/protocol/front_records.h"
#include "clientcommon/meetingcore/room/room_records.h"

class IRoomMsgReadCallback {
 public:
  virtual ~IRoomMsgReadCallback() = default;

  // 6601: the room login reply; a failure comes with empty records.
  virtual void OnLoginRep(int result, std::list<DeptNodeInfo>& nodes, std::list<DeptNodeInfo>& depts, RoomInfo& room,
                          RoomConfig& config, RoomUserInfo& self, VideoParam& video, RoomSrvInfo& servers) {}
  // 6628: one part of the department list; `last` 1 on the final part.
  virtual void OnQueryDeptListRep(std::list<DeptNodeInfo>& depts, int8_t last) {}
  // 6602 (entered users, also the initial list) and 6603 (offline members).
  virtual void OnUserEnter(std::vector<RoomUserInfo>& users) {}
  virtual void OnUserLeave(uint32_t user) {}
  virtual void OnUserKicked(uint32_t kicker, uint32_t user) {}
  virtual void OnCloseRoom(int reason) {}
  virtual void OnUserAVInfoState(uint32_t user, int8_t hasAudio, int8_t hasVideo, int8_t hasDefDevice,
                                 AudioChannel& audio, int defVideoDevId, std::map<uint32_t, VideoChannel>& videos) {}
  // 6609, one operation per state present.
  virtual void OnUserAudioState(uint32_t user, uint8_t audioId, uint8_t state) {}
  virtual void OnUserDataState(uint32_t user, uint8_t state) {}
  virtual void OnUserVideoState(uint32_t user, std::map<uint32_t, VideoChannel>& videos) {}
  virtual void OnUserVNCState(uint32_t user, uint8_t state) {}
  virtual void OnUserVNCAudioState(uint32_t user, uint8_t audioId) {}
  virtual void OnUserMediaShare(uint32_t source, uint32_t user, uint8_t audioShareId, uint8_t videoShareId,
                                uint8_t state) {}
  virtual void OnUserAudioOutMute(uint32_t user, uint8_t mute) {}
  virtual void OnUserPrivateTalkState(uint32_t operatorId, uint32_t user, uint32_t partner, uint8_t state) {}
  virtual void OnUserUpdateInfo(const RoomUserInfo& user) {}
  virtual void OnUserWBMarkState(uint32_t user, uint8_t state) {}
  virtual void OnUserRight(uint32_t user, uint8_t right) {}
  virtual void OnUserEnableChat(uint32_t user, int8_t enable) {}
  virtual void OnUserGroupStateMsg(uint32_t user, uint8_t state) {}

  // 6700: transparent data between participants (remote devices).
  virtual void OnVNCControlState(uint32_t source, uint32_t destination, uint8_t state) {}
  virtual void OnControlCamera(uint32_t source, uint32_t destination, uint8_t command, uint8_t cameraId) {}
  virtual void OnAudioParamReq(uint32_t source, uint32_t destination) {}
  virtual void OnAudioParamRep(uint32_t source, uint32_t destination, RemoteAudioParam& param) {}
  virtual void OnSetAudioParam(uint32_t source, uint32_t destination, AudioParam& param) {}
  virtual void OnSetVVDev(uint32_t source, uint32_t destination, int device) {}
  virtual void OnVideoParamReq(uint32_t source, uint32_t destination) {}
  virtual void OnVideoParamRep(uint32_t source, uint32_t destination, RemoteVideoParam& param) {}
  virtual void OnSetVideoParam(uint32_t source, uint32_t destination, int8_t qosOn, VideoParam& param) {}
  virtual void OnCameraParamReq(uint32_t source, uint32_t destination) {}
  virtual void OnCameraParamRep(uint32_t source, uint32_t destination, std::list<RemoteCameraParam>& cameras) {}
  virtual void OnSetCameraParam(uint32_t source, uint32_t destination, RemoteCameraParam& camera) {}

  // 6623–6626: group rooms.
  virtual void OnCreateGroupRoomMsg(const std::list<GroupRoomInfo>& rooms) {}
  virtual void OnUserEnterGroupRoomRep(uint32_t source, const GroupRoomInfo& room, uint8_t right) {}
  virtual void OnUserEnterMainRoomRep(uint32_t source) {}
  virtual void OnCloseGroupRoomMsg(std::list<uint32_t>& roomIds) {}

  // 6634: the room's invitation code.
  virtual void OnInvitationCodeReq(const char* code) {}
};
