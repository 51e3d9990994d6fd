// The meeting's two faces toward the user interface while a room runs.
//
// IConfMainAction: every command the user interface gives inside a meeting.
// Each operation writes one room command through the meeting data's command
// writer and returns the writer's result: 0 when the session took it, the
// session manager's error or 0x80004005 otherwise. A command that was not
// sent is never reported as sent. The defaults here belong to a room without
// a live action (tests, the silent shells): they send nothing and answer
// kNoMeetingAction.
//
// IConfMainNotify: what the meeting tells the user interface: users and
// their states, room settings, chat, parameters asked and set by other
// participants, polls, group rooms, calls, session troubles, the room's file
// list. Every operation has an empty default (the two "set" questions answer
// false: nothing is applied unless the user interface says so).
//
// Threads: main thread only, both directions, synchronously. Records passed
// by reference live during the call only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "baselib/wguid.h"
#include "clientcommon/meetingcore/config/conf_records.h"
#include "clientcommon/meetingcore/filelist/file_list_notify.h"
#include "clientcommon/meetingcore/room/meeting_wnd_state.h"
#include "clientcommon/meetingcore/room/room_msg_writer.h"
#include "clientcommon/meetingcore/room/room_records.h"
#include "clientcommon/meetingcore/roomops/room_ops_records.h"
#include "clientcommon/meetingcore/roomops/vote_info.h"
#include "clientcommon/meetingcore/state/state_callbacks.h"

class IConfMainAction {
 public:
  // What an operation answers when no live meeting action stands behind it.
  static constexpr int kNoMeetingAction = static_cast<int>(0x80004005u);

  virtual ~IConfMainAction() = default;

  virtual int SendFileInfo(std::list<uint32_t>& users, const _GUID& fileId, const char* name, uint32_t size,
                           uint32_t checkCode, uint16_t srvAppId, const char* srvAddrLink) {
    return kNoMeetingAction;
  }
  virtual int TransDataReceiveInfo(uint32_t src, uint32_t dst, const _GUID& fileId, uint8_t state) {
    return kNoMeetingAction;
  }
  virtual int CmdMeetingChar(uint32_t duration, const char* content, int rollTime, uint32_t fontColor, int fontSize) {
    return kNoMeetingAction;
  }
  virtual int CmdCloseMeetingChar() { return kNoMeetingAction; }
  virtual int CmdSilent() { return kNoMeetingAction; }
  virtual int AllowKnockNotify(uint32_t user, int8_t allow) { return kNoMeetingAction; }
  virtual int VNCControlState(uint32_t src, uint32_t dst, uint8_t state) { return kNoMeetingAction; }
  virtual int ControlCamera(uint32_t src, uint32_t dst, uint8_t command, uint8_t cameraId) {
    return kNoMeetingAction;
  }
  virtual int AudioParamReq(uint32_t src, uint32_t dst) { return kNoMeetingAction; }
  virtual int AudioParamRep(uint32_t src, uint32_t dst, RemoteAudioParam& param) { return kNoMeetingAction; }
  virtual int SetAudioParam(uint32_t src, uint32_t dst, AudioParam& param) { return kNoMeetingAction; }
  virtual int VideoParamReq(uint32_t src, uint32_t dst) { return kNoMeetingAction; }
  virtual int VideoParamRep(uint32_t src, uint32_t dst, RemoteVideoParam& param) { return kNoMeetingAction; }
  virtual int SetVideoParam(uint32_t src, uint32_t dst, VideoParam& param, int8_t qosOn) { return kNoMeetingAction; }
  virtual int SetVVDev(uint32_t src, uint32_t dst, int device) { return kNoMeetingAction; }
  virtual int CameraParamReq(uint32_t src, uint32_t dst) { return kNoMeetingAction; }
  virtual int CameraParamRep(uint32_t src, uint32_t dst, std::list<RemoteCameraParam>& cameras) {
    return kNoMeetingAction;
  }
  virtual int SetCameraParam(uint32_t src, uint32_t dst, RemoteCameraParam& camera) { return kNoMeetingAction; }
  // `perScreen` is the user interface's own: the command has no field for it.
  virtual int WndState(const MeetingWndState& state, int8_t validFullMode, int8_t perScreen) {
    return kNoMeetingAction;
  }
  virtual int WndState(const std::vector<MeetingWndState>& states, int8_t validFullMode, int8_t perScreen) {
    return kNoMeetingAction;
  }
  virtual int ChatMsg(const ChatMsgInfo& message) { return kNoMeetingAction; }
  virtual int ChatMsgCheck(const ChatMsgInfo& message, int8_t result) { return kNoMeetingAction; }
  virtual int RoomLock(uint8_t lock) { return kNoMeetingAction; }
  virtual int RoomMode(uint8_t mode) { return kNoMeetingAction; }
  virtual int RoomRecord(uint8_t record) { return kNoMeetingAction; }
  virtual int UserDataState(uint32_t user, uint8_t state) { return kNoMeetingAction; }
  // The VNC audio id goes out as 253 ("no audio with the desktop").
  virtual int UserVNCState(uint32_t user, uint8_t state) { return kNoMeetingAction; }
  virtual int UserMediaShare(uint32_t user, uint8_t audioShareId, uint8_t videoShareId, uint8_t state) {
    return kNoMeetingAction;
  }
  virtual int UserAudioOutMute(uint32_t user, uint8_t mute) { return kNoMeetingAction; }
  virtual int UserPrivateTalkState(uint32_t user, uint32_t partner, uint8_t state) { return kNoMeetingAction; }
  virtual int UserVideoState(uint32_t user, uint8_t id, uint8_t state) { return kNoMeetingAction; }
  virtual int UserAudioState(uint32_t user, uint8_t id, uint8_t state) { return kNoMeetingAction; }
  virtual int UserAvInfo(uint32_t user, AudioChannel& audio, int defVideoDevId,
                         std::map<uint8_t, VideoChannel>& videos) {
    return kNoMeetingAction;
  }
  virtual int UserUpdateInfo(const RoomUserInfo& user) { return kNoMeetingAction; }
  virtual int UserWBMarkState(uint32_t user, uint8_t state) { return kNoMeetingAction; }
  virtual int CloseRoom(int reason, const char* description) { return kNoMeetingAction; }
  virtual int KickUser(uint32_t operatorId, uint32_t user) { return kNoMeetingAction; }
  virtual int InitComplete() { return kNoMeetingAction; }
  virtual int ReqOfflines() { return kNoMeetingAction; }
  virtual int LogoutReq(uint32_t user, uint32_t room, const char* roomSrvNodeId) { return kNoMeetingAction; }
  virtual int LoginReq(const RoomLoginRequest& login) { return kNoMeetingAction; }
  virtual int AVMixParamReq() { return kNoMeetingAction; }
  virtual int SetAVMixParam(int8_t defaultOn, const AudioMixParam& audio, const VideoMixParam& video) {
    return kNoMeetingAction;
  }
  virtual int SetOSDParam(const VideoOSDParam& osd) { return kNoMeetingAction; }
  virtual int StartQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId,
                                 uint32_t duration) {
    return kNoMeetingAction;
  }
  virtual int StopQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId) {
    return kNoMeetingAction;
  }
  virtual int AckQuickRollCall(uint32_t src, uint32_t dst, const _GUID& rollCallId) { return kNoMeetingAction; }
  virtual int ReqChairRight(uint8_t chairRight, const char* password) { return kNoMeetingAction; }
  virtual int RoomEnableChat(uint8_t enable) { return kNoMeetingAction; }
  virtual int RoomEnableP2PChat(uint8_t enable) { return kNoMeetingAction; }
  virtual int RoomEnablePubChat(uint8_t enable) { return kNoMeetingAction; }
  virtual int RoomEnableSendFile(uint8_t enable) { return kNoMeetingAction; }
  virtual int RoomEnableSaveWB(uint8_t enable) { return kNoMeetingAction; }
  virtual int RoomReservePresenterVideo(uint8_t enable) { return kNoMeetingAction; }
  virtual int RoomEnableVoiceMotivation(uint8_t enable) { return kNoMeetingAction; }
  virtual int UserEnableChat(uint32_t user, uint8_t enable) { return kNoMeetingAction; }
  virtual int VideoPollPreNotify(uint32_t src, uint32_t user, uint8_t mediaId, uint32_t remainTime) {
    return kNoMeetingAction;
  }
  virtual int StartVote(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) { return kNoMeetingAction; }
  virtual int StopVote(uint32_t src, uint32_t voteId) { return kNoMeetingAction; }
  virtual int CloseVote(uint32_t src, uint32_t voteId) { return kNoMeetingAction; }
  virtual int BrdVoteResult(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) {
    return kNoMeetingAction;
  }
  virtual int VoteResult(uint32_t src, uint32_t dst, uint32_t voteId, int8_t giveUp,
                         const std::list<VoteItemResult>& answers) {
    return kNoMeetingAction;
  }
  virtual int CreateGroupRoom(std::list<GroupRoomInfo>& rooms) { return kNoMeetingAction; }
  virtual int EnterGroupRoomReq(uint32_t roomId, const std::map<uint32_t, GroupRoomUser>& users) {
    return kNoMeetingAction;
  }
  virtual int EnterMainRoomReq(const std::list<uint32_t>& users) { return kNoMeetingAction; }
  virtual int UserGroupState(uint32_t user, uint8_t state) { return kNoMeetingAction; }
  // Goes out on `sessionId` (the main room's session).
  virtual int CloseGroupRoom(std::list<uint32_t>& roomIds, uint16_t sessionId) { return kNoMeetingAction; }
  virtual int ClientWaterMark(uint32_t src) { return kNoMeetingAction; }
  virtual int ClientWaterMarkRet(uint32_t src, uint32_t dst) { return kNoMeetingAction; }
  virtual int WaterMarkStat(bool state, int timer) { return kNoMeetingAction; }
  virtual int CallInvitation(const std::list<CallUserInfo>& callees, int callType) { return kNoMeetingAction; }
  virtual int Hangup(const std::list<CallUserInfo>& callees, int callType) { return kNoMeetingAction; }
  virtual int CallList(uint32_t caller, uint32_t roomId, int callType) { return kNoMeetingAction; }
  virtual int SendInvitationCodeCmd() { return kNoMeetingAction; }
};

class IConfMainNotify : public IActionNotify, public IConfFileListNotify {
 public:
  // Users.
  virtual void OnUserOnline(const RoomUserInfo& user) {}
  virtual void OnUserEnter(const RoomUserInfo& user) {}
  virtual void OnUserListEnter(const std::vector<RoomUserInfo>& users) {}
  virtual void OnUserLeave(uint32_t user) {}
  virtual void OnSyncOver(uint32_t value) {}
  virtual void OnUserAVInfoState(uint32_t user) {}
  virtual void OnUserAudioState(uint32_t user, uint8_t audioId, uint8_t state) {}
  virtual void OnUserDataState(uint32_t user, uint8_t state) {}
  // Once per channel.
  virtual void OnUserVideoState(uint32_t user, uint8_t state, uint8_t channelId) {}
  virtual void OnUserVNCState(uint32_t user, uint8_t state) {}
  virtual void OnUserVNCAudioState(uint32_t user, uint8_t audioId) {}
  virtual void OnUserMediaShare(uint32_t source, uint32_t user, uint8_t audioShareId, uint8_t videoShareId,
                                uint8_t state) {}
  virtual void OnUserAudioOutMute(uint32_t user, uint8_t mute) {}
  virtual void OnUserPrivateTalkState(uint32_t operatorId, uint32_t user, uint32_t partner, uint8_t state,
                                      uint8_t oldState) {}
  // One private-talk change as it arrives, before it is processed.
  struct PrivateTalkEvent {
    uint32_t dwOperator = 0;
    uint32_t dwUser = 0;
    uint32_t dwPartner = 0;
    uint8_t bState = 0;
  };
  virtual void OnProprcessUserPrivateTalkState(PrivateTalkEvent event) {}
  virtual void OnUserUpdateInfo(const RoomUserInfo& user) {}
  virtual void OnUserWBMarkState(uint32_t user, uint8_t state) {}
  // Room settings.
  virtual void OnSetRoomMode(uint8_t mode) {}
  virtual void OnSetRoomLock(uint8_t lock) {}
  virtual void OnSetRoomRecord(uint8_t record) {}
  virtual void OnChatCheckeResult(uint32_t serialNumber, uint32_t checkUser, int8_t result) {}
  virtual void OnMeetingCharNotify(std::string content, int rollTime, uint32_t fontColor, int fontSize) {}
  virtual void OnMeetingCharClose() {}
  virtual void OnWndState(const std::vector<MeetingWndState>& states, int8_t validFullMode, bool perScreenForm) {}
  virtual void OnChatMsg(const ChatMsgInfo& message) {}
  virtual void OnVNCControlState(uint32_t source, uint32_t destination, uint8_t state) {}
  // Parameters of another participant's devices, and parameters another
  // participant sets on ours (true: apply them).
  virtual void OnAudioParamRep(uint32_t source, uint32_t destination, RemoteAudioParam& param) {}
  virtual void OnVideoParamRep(uint32_t source, uint32_t destination, RemoteVideoParam& param) {}
  virtual bool OnSetAudioParam(AudioParam& param) { return false; }
  virtual bool OnSetVideoParam(VideoParam& param) { return false; }
  virtual void OnCameraParamRep(uint32_t source, uint32_t destination, std::list<RemoteCameraParam>& cameras) {}
  virtual void OnKnockUserNotify(uint32_t user, const char* displayName, const char* nickName, int8_t online) {}
  virtual void OnSendFileNotify(uint32_t srcUser, _GUID& fileId, std::string& name, uint32_t size,
                                uint32_t checkCode, uint16_t srvAppId, std::string& srvAddrLink) {}
  virtual void OnTransDataFileStatus(uint32_t source, uint32_t destination, _GUID& fileId, uint8_t recvState) {}
  virtual void OnAVMixParamRep(const AudioMixParam& audio, const VideoMixParam& video) {}
  virtual void OnSysMsg(int type, const char* text) {}
  virtual void OnStartQuickRollCall(uint32_t source, const _GUID& rollCallId, uint32_t duration) {}
  virtual void OnStopQuickRollCall(uint32_t source, const _GUID& rollCallId) {}
  virtual void OnAckQuickRollCall(uint32_t source, uint32_t destination, const _GUID& rollCallId) {}
  virtual void OnUserRight(uint32_t user, uint8_t right) {}
  virtual void OnReqChairRightRet(uint8_t chairRight, int result) {}
  virtual void OnRoomEnableChatCheck(int8_t enable) {}
  virtual void OnRoomEnableChat(int8_t enable) {}
  virtual void OnRoomEnableP2PChat(int8_t enable) {}
  virtual void OnRoomEnablePubChat(int8_t enable) {}
  virtual void OnRoomEnableSendFile(int8_t enable) {}
  virtual void OnRoomEnableSaveWB(int8_t enable) {}
  virtual void OnRoomReservePresenterVideo(int8_t enable) {}
  virtual void OnRoomEnableVoiceMotivation(int8_t enable) {}
  virtual void OnUserEnableChat(uint32_t user, int8_t enable) {}
  virtual void OnVideoPollPreNotify(uint32_t source, uint32_t user, uint8_t mediaId, uint32_t remainTime) {}
  virtual void OnOSDParamNoitfy(const VideoOSDParam& osd) {}
  virtual void OnSilentNotify() {}
  virtual void OnUserKicked(uint32_t kicker) {}
  virtual void OnCloseRoom(int reason) {}
  // Polls.
  virtual void OnStartVote(uint32_t source, const CVoteInfo& vote) {}
  virtual void OnStopVote(uint32_t source, uint32_t voteId) {}
  virtual void OnCloseVote(uint32_t source, uint32_t voteId) {}
  virtual void OnBrdVoteResult(uint32_t source, const CVoteInfo& vote) {}
  virtual void OnVoteResult(uint32_t source, uint32_t voteId, int8_t giveUp,
                            const std::list<VoteItemResult>& answers) {}
  // The room's file list: IConfFileListNotify's operations.
  // Group rooms.
  virtual void OnCreateGroupRoomMsg(const std::list<GroupRoomInfo>& rooms) {}
  virtual void OnUserGroupStateMsg(uint32_t user, uint8_t state) {}
  virtual void OnUserEnterGroupRoomRep(uint32_t source, const GroupRoomInfo& room, uint8_t right) {}
  virtual void OnUserEnterMainRoomRep(uint32_t source) {}
  virtual void OnCloseGroupRoomMsg(std::list<uint32_t>& roomIds) {}
  // The room session.
  virtual void OnSessionReconnecting(uint16_t session) {}
  virtual void OnSessionReconnected(uint16_t session) {}
  virtual void OnSessionClosed(uint16_t session) {}
  virtual void OnAVMPLoginResult(int result) {}
  virtual void OnMainRoomUserOnline(const RoomUserInfo& user) {}
  virtual void OnMainRoomUserEnter(const RoomUserInfo& user) {}
  virtual void OnMainRoomUserLeave(uint32_t user) {}
  virtual void OnMainRoomUserAVInfoState(uint32_t user) {}
  virtual void OnSetWaterMark(uint32_t value, int time) {}
  // Window layouts.
  virtual void OnGetWndStateReq(uint32_t source, uint32_t destination) {}
  virtual void OnSetWndStateRep(const std::vector<MeetingWndState>& states) {}
  // Calls.
  virtual void OnCallInvitationReq(std::list<CallUserInfo>& callees) {}
  virtual void OnHangupReq(CallUserInfo& callee) {}
  virtual void OnCallStateNotify(CallUserInfo& callee) {}
  virtual void OnCallListReq(CallUserInfo& callee) {}
  virtual void OnH323CallReq(uint32_t result, std::list<CallUserInfo>& callees) {}
  virtual void OnH323HangupReq(uint32_t reason, CallUserInfo& callee) {}
  virtual void OnH323ModeNotify(int mode, int count) {}
  virtual void OnH323CallStateNotify(uint32_t state, int value, const std::string& number) {}
  virtual void OnControlCamera(uint32_t source, uint32_t destination, uint8_t command, uint8_t cameraId) {}
  // Video polling.
  virtual void OnVideoPollingStateNotify(const VideoPollingState& state) {}
  virtual void OnGetVideoPollingReq(uint32_t source, uint32_t destination) {}
  virtual void OnSetVideoPollingRep(const std::list<VideoPollingParam>& lists) {}
  virtual void OnInvitationCodeReq(const char* code) {}
};

// The main-room state's sink: the meeting's notify plus the state's own
// hooks (started, events 14 and 15, exited).
class MainRoomConfStateCallback : public IConfMainNotify {
 public:
  virtual void OnMainRoomStarted() {}
  virtual void OnMainRoomEvent14() {}
  virtual void OnMainRoomEvent15() {}
  virtual void OnMainRoomExited() {}
};
