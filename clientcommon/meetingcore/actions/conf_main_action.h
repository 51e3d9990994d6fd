// LiveConfMainAction: the action of the main-room state, alive from the
// start of a meeting until it is left. It is at once
//  - the state's IAction (StartMeetingRoom runs Excute, ExitMeetingRoom runs
//    Cancel: the room is left and the action detached),
//  - the meeting's command face IConfMainAction: every operation writes its
//    command through the meeting data's writer and returns the writer's
//    result (a command the session refused is reported, never hidden),
//  - the room session's IConfEventCallback: every server event brings the
//    meeting data up to date (room users, the current room record, the
//    configuration, audio reception, the recorder, whiteboard access, the
//    call book) and then reaches the MainRoomConfStateCallback. Requests of
//    another participant for this client's device parameters are answered
//    at once.
//
// The engines behind a meeting (media transport, audio and video devices,
// whiteboard) are reached through IConfMainMedia; by default it forwards to
// the meeting data container, tests give a recording fake.
//
//   LiveConfMainAction action(context);          // the factory makes it
//   action.SetNotify(&sink);
//   action.SetEventProcessor(processor);
//   action.StartMeetingRoom();                   // now the room's callback
//   if (action.RoomLock(1) != 0) ...             // not sent
//   action.ExitMeetingRoom();
//
// The sources are split by concern: conf_main_action.cpp (life cycle,
// session and user events), conf_main_action_room.cpp (room settings,
// parameters, group rooms, calls and the events only passed on) and
// conf_main_action_commands.cpp (the commands).
//
// Ownership: the container, user managers, media face and notify are
// borrowed and outlive the action; the action owns its bus handler.
// Threads: main thread only. The private-talk queue guards against re-entry
// from inside a notification on that thread, not against other threads.
// A notification may leave the meeting, even delete the action: handlers
// that carry on after notifying stop there (see Life()).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "Client/public_zodivi/include/zodivi/iaudio_device.h"
#include "Client/public_zodivi/include/zodivi/ivideo_device.h"
#include "clientcommon/meetingcore/actions/live_actions.h"
#include "clientcommon/meetingcore/bus/common_msg_handler.h"
#include "clientcommon/meetingcore/protocol/conf_event_callback.h"
#include "clientcommon/meetingcore/state/conf_actions.h"

class CConfDataContainer;
class IUserManager;
class ICallUserManager;
class IConfRecorder;
class CConfMsgProcessor;

namespace meetingcore {

// What the main room does to the meeting's engines. Each may be missing:
// then the getters answer null/false/0 and the operations do nothing.
class IConfMainMedia {
 public:
  virtual ~IConfMainMedia() = default;
  virtual bool HasMediaTransport() = 0;
  virtual void StartRecvUserAudio(uint32_t user) = 0;
  virtual void StopRecvUserAudio(uint32_t user) = 0;
  // The local user's capture in the energy monitor.
  virtual void AddEnergyUser(const RoomUserInfo& user) = 0;
  virtual void RemoveEnergyUser(uint32_t user) = 0;
  virtual void UpdateWBAccessMode() = 0;
  virtual IAudioDevice* GetAudioDevice() = 0;
  // The camera component of a media id; null when there is none.
  virtual IVideoDevice* GetVideoDevice(int media) = 0;
  virtual int GetVideoDevCount() = 0;
  virtual bool ApplyAudioParam(AudioParam& param, uint32_t source) = 0;
  virtual bool ApplyRemoteVideoParam(VideoParam& param, uint32_t source) = 0;
  virtual bool ApplyCameraParam(const CameraParam& param, int media) = 0;
  virtual bool ApplyNetParam(const NetworkParam& param) = 0;
};

class LiveConfMainAction : public CConfMainAction, public IConfEventCallback {
 public:
  // The most cameras a video parameter reply describes.
  static constexpr int kMaxReportedCameras = 6;
  // The VNC audio id the command writes: the desktop goes without audio.
  static constexpr uint8_t kVncNoAudio = 253;

  explicit LiveConfMainAction(const LiveActionContext& context);
  ~LiveConfMainAction() override;
  LiveConfMainAction(const LiveConfMainAction&) = delete;
  LiveConfMainAction& operator=(const LiveConfMainAction&) = delete;

  // Null: back to the container's engines.
  void SetMedia(IConfMainMedia* media);
  // The call book and the recorder (borrowed, may be null); by default the
  // container's.
  void SetCallUsers(ICallUserManager* calls) { m_pCalls = calls; }
  void SetRecorder(IConfRecorder* recorder) { m_pRecorder = recorder; }

  // ---- IAction / the state's operations ----
  void StartMeetingRoom() override { Excute(); }
  void ExitMeetingRoom() override { Cancel(); }
  bool Excute() override;
  void Cancel() override;
  void Done() override;

  // ---- session events (the room session only) and internal messages ----
  void OnSessionReconnecting(uint16_t session) override;
  void OnSessionReconnected(uint16_t session) override;
  void OnSessionClosed(uint16_t session) override;
  void OnTimer(uint32_t timerId) override;

  // ---- the room's file list ----
  void OnAddFile(const WFILELISTITEM* item);
  void OnDelFile(const _GUID* id);
  void OnAddDir(const WFILELISTITEM* item);
  void OnDelDir(const _GUID* id);
  void OnRenameRep(const _GUID& id, const wchar_t* name, uint16_t result);
  void OnMoveFileRep(const _GUID& id, const _GUID& parent, uint16_t result);

  // ---- user events ----
  void OnQueryDeptListRep(std::list<DeptNodeInfo>& depts, int8_t last) override;
  void OnUserEnter(std::vector<RoomUserInfo>& users) override;
  void OnUserLeave(uint32_t user) override;
  void OnUserKicked(uint32_t kicker, uint32_t user) override;
  void OnUserAVInfoState(uint32_t user, int8_t hasAudio, int8_t hasVideo, int8_t hasDefDevice, AudioChannel& audio,
                         int defVideoDevId, std::map<uint32_t, VideoChannel>& videos) override;
  void OnUserAudioState(uint32_t user, uint8_t audioId, uint8_t state) override;
  void OnUserDataState(uint32_t user, uint8_t state) override;
  void OnUserVideoState(uint32_t user, std::map<uint32_t, VideoChannel>& videos) override;
  void OnUserVNCState(uint32_t user, uint8_t state) override;
  void OnUserVNCAudioState(uint32_t user, uint8_t audioId) override;
  void OnUserMediaShare(uint32_t source, uint32_t user, uint8_t audioShareId, uint8_t videoShareId,
                        uint8_t state) override;
  void OnUserAudioOutMute(uint32_t user, uint8_t mute) override;
  void OnUserPrivateTalkState(uint32_t operatorId, uint32_t user, uint32_t partner, uint8_t state) override;
  void OnUserUpdateInfo(const RoomUserInfo& user) override;
  void OnUserWBMarkState(uint32_t user, uint8_t state) override;
  void OnUserRight(uint32_t user, uint8_t right) override;
  void OnUserEnableChat(uint32_t user, int8_t enable) override;
  void OnUserGroupStateMsg(uint32_t user, uint8_t state) override;

  // ---- room settings ----
  void OnSetRoomMode(uint8_t mode) override;
  void OnSetRoomLock(uint8_t lock) override;
  void OnSetRoomRecord(uint8_t record) override;
  void OnRoomEnableChatCheck(int8_t enable) override;
  void OnRoomEnableChat(int8_t enable) override;
  void OnRoomEnableP2PChat(int8_t enable) override;
  void OnRoomEnablePubChat(int8_t enable) override;
  void OnRoomEnableSendFile(int8_t enable) override;
  void OnRoomEnableSaveWB(int8_t enable) override;
  void OnRoomReservePresenterVideo(int8_t enable) override;
  void OnRoomEnableVoiceMotivation(int8_t enable) override;
  void OnH323ModeNotify(int mode, int count) override;

  // ---- remote device parameters ----
  void OnAudioParamReq(uint32_t source, uint32_t destination) override;
  void OnAudioParamRep(uint32_t source, uint32_t destination, RemoteAudioParam& param) override;
  void OnSetAudioParam(uint32_t source, uint32_t destination, AudioParam& param) override;
  void OnVideoParamReq(uint32_t source, uint32_t destination) override;
  void OnVideoParamRep(uint32_t source, uint32_t destination, RemoteVideoParam& param) override;
  void OnSetVideoParam(uint32_t source, uint32_t destination, int8_t qosOn, VideoParam& param) override;
  void OnSetVVDev(uint32_t source, uint32_t destination, int device) override {}
  void OnCameraParamReq(uint32_t source, uint32_t destination) override;
  void OnCameraParamRep(uint32_t source, uint32_t destination, std::list<RemoteCameraParam>& cameras) override;
  void OnSetCameraParam(uint32_t source, uint32_t destination, RemoteCameraParam& camera) override;
  void OnVNCControlState(uint32_t source, uint32_t destination, uint8_t state) override;
  void OnControlCamera(uint32_t source, uint32_t destination, uint8_t command, uint8_t cameraId) override;

  // ---- overlay, mixing, chat, notices, chair ----
  void OnOSDParamNoitfy(const VideoOSDParam& osd) override;
  void OnAVMixParamRep(const AudioMixParam& audio, const VideoMixParam& video) override;
  void OnChatMsg(const ChatMsgInfo& message) override;
  void OnChatCheckeResult(uint32_t serialNumber, uint32_t checkUser, int8_t result) override;
  void OnMeetingCharNotify(std::string content, int rollTime, uint32_t fontColor, int fontSize) override;
  void OnMeetingCharClose() override;
  void OnSilentNotify() override;
  void OnSysMsg(int type, const char* text) override;
  void OnReqChairRightRet(uint8_t chairRight, int result) override;
  void OnCloseRoom(int reason) override;
  void OnWndState(const std::vector<MeetingWndState>& states, int8_t validFullMode, bool perScreenForm) override;
  void OnGetWndStateReq(uint32_t src, uint32_t dst) override;
  void OnSetWndStateRep(const std::vector<MeetingWndState>& states) override;
  void OnKnockUserNotify(uint32_t user, const char* displayName, const char* nickName, int8_t online) override;
  void OnAllowKnockUserNotify(uint32_t user, int8_t allow) override {}
  void OnSendFileNotify(uint32_t srcUser, _GUID& fileId, std::string& name, uint32_t size, uint32_t checkCode,
                        uint16_t srvAppId, std::string& srvAddrLink) override;
  void OnTransDataFileStatus(uint32_t src, uint32_t dst, _GUID& fileId, uint8_t recvState) override;
  void OnStartQuickRollCall(uint32_t src, const _GUID& rollCallId, uint32_t duration) override;
  void OnStopQuickRollCall(uint32_t src, const _GUID& rollCallId) override;
  void OnAckQuickRollCall(uint32_t src, uint32_t dst, const _GUID& rollCallId) override;
  void OnSendWaterMark(uint32_t src) override {}
  void OnRetWaterMark(uint32_t src) override {}
  void OnSetWaterMark(bool state, int timer) override {}
  void OnStartVote(uint32_t src, const CVoteInfo& vote) override;
  void OnStopVote(uint32_t src, uint32_t voteId) override;
  void OnCloseVote(uint32_t src, uint32_t voteId) override;
  void OnBrdVoteResult(uint32_t src, const CVoteInfo& vote) override;
  void OnVoteResult(uint32_t src, uint32_t voteId, int8_t giveUp, const std::list<VoteItemResult>& answers) override;
  void OnVideoPollPreNotify(uint32_t src, uint32_t user, uint8_t mediaId, uint32_t remainTime) override;
  void OnVideoPollingStateNotify(const VideoPollingState& state) override;
  void OnGetVideoPollingReq(uint32_t src, uint32_t dst) override;
  void OnSetVideoPollingRep(const std::list<VideoPollingParam>& lists) override;
  void OnInvitationCodeReq(const char* code) override;

  // ---- group rooms ----
  void OnCreateGroupRoomMsg(const std::list<GroupRoomInfo>& rooms) override;
  void OnUserEnterGroupRoomRep(uint32_t source, const GroupRoomInfo& room, uint8_t right) override;
  void OnUserEnterMainRoomRep(uint32_t source) override;
  void OnCloseGroupRoomMsg(std::list<uint32_t>& roomIds) override;

  // ---- calls ----
  void OnCallInvitationReq(uint32_t result, std::list<CallUserInfo>& callees) override;
  void OnHangupReq(uint32_t reason, CallUserInfo& callee) override;
  void OnCallStateNotify(uint32_t state, const std::string& number) override;
  void OnCallListReq(uint32_t kind, std::list<CallUserInfo>& callees) override;
  void OnH323CallReq(uint32_t result, std::list<CallUserInfo>& callees) override;
  void OnH323HangupReq(uint32_t reason, CallUserInfo& callee) override;
  void OnH323CallStateNotify(uint32_t state, int value, const std::string& number) override;
  void OnH323CallListReq(uint32_t, std::list<CallUserInfo>&) override {}

  // ---- IConfMainAction ----
  int SendFileInfo(std::list<uint32_t>& users, const _GUID& fileId, const char* name, uint32_t size,
                   uint32_t checkCode, uint16_t srvAppId, const char* srvAddrLink) override;
  int TransDataReceiveInfo(uint32_t src, uint32_t dst, const _GUID& fileId, uint8_t state) override;
  int CmdMeetingChar(uint32_t duration, const char* content, int rollTime, uint32_t fontColor, int fontSize) override;
  int CmdCloseMeetingChar() override;
  int CmdSilent() override;
  int AllowKnockNotify(uint32_t user, int8_t allow) override;
  int VNCControlState(uint32_t src, uint32_t dst, uint8_t state) override;
  int ControlCamera(uint32_t src, uint32_t dst, uint8_t command, uint8_t cameraId) override;
  int AudioParamReq(uint32_t src, uint32_t dst) override;
  int AudioParamRep(uint32_t src, uint32_t dst, RemoteAudioParam& param) override;
  int SetAudioParam(uint32_t src, uint32_t dst, AudioParam& param) override;
  int VideoParamReq(uint32_t src, uint32_t dst) override;
  int VideoParamRep(uint32_t src, uint32_t dst, RemoteVideoParam& param) override;
  int SetVideoParam(uint32_t src, uint32_t dst, VideoParam& param, int8_t qosOn) override;
  int SetVVDev(uint32_t src, uint32_t dst, int device) override;
  int CameraParamReq(uint32_t src, uint32_t dst) override;
  int CameraParamRep(uint32_t src, uint32_t dst, std::list<RemoteCameraParam>& cameras) override;
  int SetCameraParam(uint32_t src, uint32_t dst, RemoteCameraParam& camera) override;
  int WndState(const MeetingWndState& state, int8_t validFullMode, int8_t perScreen) override;
  int WndState(const std::vector<MeetingWndState>& states, int8_t validFullMode, int8_t perScreen) override;
  int ChatMsg(const ChatMsgInfo& message) override;
  int ChatMsgCheck(const ChatMsgInfo& message, int8_t result) override;
  int RoomLock(uint8_t lock) override;
  int RoomMode(uint8_t mode) override;
  int RoomRecord(uint8_t record) override;
  int UserDataState(uint32_t user, uint8_t state) override;
  int UserVNCState(uint32_t user, uint8_t state) override;
  int UserMediaShare(uint32_t user, uint8_t audioShareId, uint8_t videoShareId, uint8_t state) override;
  int UserAudioOutMute(uint32_t user, uint8_t mute) override;
  int UserPrivateTalkState(uint32_t user, uint32_t partner, uint8_t state) override;
  int UserVideoState(uint32_t user, uint8_t id, uint8_t state) override;
  int UserAudioState(uint32_t user, uint8_t id, uint8_t state) override;
  int UserAvInfo(uint32_t user, AudioChannel& audio, int defVideoDevId,
                 std::map<uint8_t, VideoChannel>& videos) override;
  int UserUpdateInfo(const RoomUserInfo& user) override;
  int UserWBMarkState(uint32_t user, uint8_t state) override;
  int CloseRoom(int reason, const char* description) override;
  int KickUser(uint32_t operatorId, uint32_t user) override;
  int InitComplete() override;
  int ReqOfflines() override;
  int LogoutReq(uint32_t user, uint32_t room, const char* roomSrvNodeId) override;
  int LoginReq(const RoomLoginRequest& login) override;
  int AVMixParamReq() override;
  int SetAVMixParam(int8_t defaultOn, const AudioMixParam& audio, const VideoMixParam& video) override;
  int SetOSDParam(const VideoOSDParam& osd) override;
  int StartQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId,
                         uint32_t duration) override;
  int StopQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId) override;
  int AckQuickRollCall(uint32_t src, uint32_t dst, const _GUID& rollCallId) override;
  int ReqChairRight(uint8_t chairRight, const char* password) override;
  int RoomEnableChat(uint8_t enable) override;
  int RoomEnableP2PChat(uint8_t enable) override;
  int RoomEnablePubChat(uint8_t enable) override;
  int RoomEnableSendFile(uint8_t enable) override;
  int RoomEnableSaveWB(uint8_t enable) override;
  int RoomReservePresenterVideo(uint8_t enable) override;
  int RoomEnableVoiceMotivation(uint8_t enable) override;
  int UserEnableChat(uint32_t user, uint8_t enable) override;
  int VideoPollPreNotify(uint32_t src, uint32_t user, uint8_t mediaId, uint32_t remainTime) override;
  int StartVote(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) override;
  int StopVote(uint32_t src, uint32_t voteId) override;
  int CloseVote(uint32_t src, uint32_t voteId) override;
  int BrdVoteResult(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) override;
  int VoteResult(uint32_t src, uint32_t dst, uint32_t voteId, int8_t giveUp,
                 const std::list<VoteItemResult>& answers) override;
  int CreateGroupRoom(std::list<GroupRoomInfo>& rooms) override;
  int EnterGroupRoomReq(uint32_t roomId, const std::map<uint32_t, GroupRoomUser>& users) override;
  int EnterMainRoomReq(const std::list<uint32_t>& users) override;
  int UserGroupState(uint32_t user, uint8_t state) override;
  int CloseGroupRoom(std::list<uint32_t>& roomIds, uint16_t sessionId) override;
  int ClientWaterMark(uint32_t src) override;
  int ClientWaterMarkRet(uint32_t src, uint32_t dst) override;
  int WaterMarkStat(bool state, int timer) override;
  int CallInvitation(const std::list<CallUserInfo>& callees, int callType) override;
  int Hangup(const std::list<CallUserInfo>& callees, int callType) override;
  int CallList(uint32_t caller, uint32_t roomId, int callType) override;
  int SendInvitationCodeCmd() override;

 private:
  struct PrivateTalk {
    uint32_t dwOperator;
    uint32_t dwUser;
    uint32_t dwPartner;
    uint8_t bState;
  };
  class ContainerMedia;

  // The server mixes the room's audio: no per-user reception.
  bool MixedAudioMode();
  ClientConfig ReadClient();
  CConfMsgProcessor& Writer();
  bool IsLocal(uint32_t user);
  static bool AudioOpen(const RoomUserInfo& user) { return user.audioChannel.bState == 2; }
  // Copy, change, store back; false (nothing stored) for an unknown user.
  template <class Change>
  bool ChangeUser(uint32_t user, Change change);
  void OnUserPrivateTalkState2(const PrivateTalk& event);
  // A room setting: stored in the current room record, then told.
  template <class Field, class Value>
  void StoreRoomSetting(Field RoomInfo::*field, Value value, void (IConfMainNotify::*tell)(Value)) {
    CurrentRoom().*field = static_cast<Field>(value);
    if (m_pNotify) (m_pNotify->*tell)(value);
  }
  RoomInfo& CurrentRoom();
  void ReplayRoomSettings();
  void HearOpenMicrophones();
  // A notification may end the meeting before it returns: the user
  // interface leaves (Done) or the state deletes the action. A handler that
  // goes on after notifying takes this token first and stops once it has
  // expired; it must then touch no member.
  std::weak_ptr<char> Life() const { return m_pLife; }

  LiveActionContext m_Context;
  std::unique_ptr<ContainerMedia> m_pContainerMedia;
  IConfMainMedia* m_pMedia;
  ICallUserManager* m_pCalls = nullptr;
  IConfRecorder* m_pRecorder = nullptr;
  std::unique_ptr<CommonMsgHandler> m_pMsgHandler;
  std::deque<PrivateTalk> m_PrivateTalks;
  // Replaced by Done, so the tokens handed out before it expire.
  std::shared_ptr<char> m_pLife = std::make_shared<char>(0);
};

}  // namespace meetingcore
