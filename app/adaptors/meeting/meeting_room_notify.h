// CMeetingRoomNotify: the meeting-room adaptor's sink. The conference core
// reports everything that happens in the main room through it (users, their
// states, room settings, chat, layouts, remote parameters, polls, the room's
// file list, the session's health); for each report a window needs it builds
// the data objects and calls one operation of the meeting window's
// MeetingRoomStateDelegate, through a MainThreadRelay and a weak reference.
// The other reports are dropped, each by an empty override below.
//
// Reports whose data must be converted reach the window only when the
// conversion succeeds (a user update, a private-talk change, remote
// parameters, a layout, a polling state, a file-list item); the others are
// passed on whatever the conversion made of them. When the core asks
// whether to apply audio or video parameters another participant set, the
// sink always says yes: the window is only told.
//
// Ownership: made and owned by MeetingRoomStateAdaptor; registered with the
// main-room state and the room's file-list fan-out, from both of which the
// adaptor takes it out before deleting it.
// Threads: the core calls on the main thread; see main_thread_relay.h.
#pragma once

#include <utility>

#include "app/adaptors/meeting/meeting_room_state_delegate.h"
#include "app/adaptors/state/main_thread_relay.h"
#include "app/adaptors/state/weak_delegate.h"
#include "clientcommon/meetingcore/state/state_callbacks.h"

namespace zvadaptors {

class CMeetingRoomNotify : public MainRoomConfStateCallback {
 public:
  void SetDelegate(MeetingRoomStateDelegate* delegate) {
    m_Delegate = WeakDelegate<MeetingRoomStateDelegate>(delegate);
  }

  void OnActionResult(int) override {}
  void OnUserOnline(const RoomUserInfo& user) override;
  void OnUserEnter(const RoomUserInfo& user) override;
  // Each user in order through OnUserEnter (also an override of it).
  void OnUserListEnter(const std::vector<RoomUserInfo>& users) override;
  void OnUserLeave(uint32_t user) override;
  void OnSyncOver(uint32_t value) override;
  void OnUserAVInfoState(uint32_t user) override;
  void OnUserAudioState(uint32_t user, uint8_t audioId, uint8_t state) override;
  void OnUserDataState(uint32_t user, uint8_t state) override;
  void OnUserVideoState(uint32_t user, uint8_t state, uint8_t channelId) override;
  void OnUserVNCState(uint32_t user, uint8_t state) override;
  void OnUserVNCAudioState(uint32_t user, uint8_t audioId) override;
  void OnUserMediaShare(uint32_t source, uint32_t user, uint8_t audioShareId, uint8_t videoShareId,
                        uint8_t state) override;
  void OnUserAudioOutMute(uint32_t user, uint8_t mute) override;
  void OnUserPrivateTalkState(uint32_t operatorId, uint32_t user, uint32_t partner, uint8_t state,
                              uint8_t oldState) override;
  void OnProprcessUserPrivateTalkState(PrivateTalkEvent event) override;
  void OnUserUpdateInfo(const RoomUserInfo& user) override;
  void OnUserWBMarkState(uint32_t user, uint8_t state) override;
  void OnSetRoomMode(uint8_t mode) override;
  void OnSetRoomLock(uint8_t lock) override;
  void OnSetRoomRecord(uint8_t record) override;
  void OnChatCheckeResult(uint32_t, uint32_t, int8_t) override {}
  void OnMeetingCharNotify(std::string, int, uint32_t, int) override {}
  void OnMeetingCharClose() override {}
  void OnWndState(const std::vector<MeetingWndState>& states, int8_t validFullMode, bool perScreenForm) override;
  void OnChatMsg(const ChatMsgInfo& message) override;
  void OnVNCControlState(uint32_t source, uint32_t destination, uint8_t state) override;
  void OnAudioParamRep(uint32_t source, uint32_t destination, RemoteAudioParam& param) override;
  void OnVideoParamRep(uint32_t source, uint32_t destination, RemoteVideoParam& param) override;
  bool OnSetAudioParam(AudioParam& param) override;
  bool OnSetVideoParam(VideoParam& param) override;
  void OnCameraParamRep(uint32_t, uint32_t, std::list<RemoteCameraParam>&) override {}
  void OnKnockUserNotify(uint32_t user, const char* displayName, const char* nickName, int8_t online) override;
  void OnSendFileNotify(uint32_t, _GUID&, std::string&, uint32_t, uint32_t, uint16_t, std::string&) override {}
  void OnTransDataFileStatus(uint32_t, uint32_t, _GUID&, uint8_t) override {}
  void OnAVMixParamRep(const AudioMixParam&, const VideoMixParam&) override {}
  void OnSysMsg(int type, const char* text) override;
  void OnStartQuickRollCall(uint32_t, const _GUID&, uint32_t) override {}
  void OnStopQuickRollCall(uint32_t, const _GUID&) override {}
  void OnAckQuickRollCall(uint32_t, uint32_t, const _GUID&) override {}
  void OnUserRight(uint32_t user, uint8_t right) override;
  void OnReqChairRightRet(uint8_t chairRight, int result) override;
  void OnRoomEnableChatCheck(int8_t) override {}
  void OnRoomEnableChat(int8_t enable) override;
  void OnRoomEnableP2PChat(int8_t enable) override;
  void OnRoomEnablePubChat(int8_t enable) override;
  void OnRoomEnableSendFile(int8_t enable) override;
  void OnRoomEnableSaveWB(int8_t enable) override;
  void OnRoomReservePresenterVideo(int8_t enable) override;
  void OnRoomEnableVoiceMotivation(int8_t enable) override;
  void OnUserEnableChat(uint32_t user, int8_t enable) override;
  void OnVideoPollPreNotify(uint32_t source, uint32_t user, uint8_t mediaId, uint32_t remainTime) override;
  void OnOSDParamNoitfy(const VideoOSDParam&) override {}
  void OnSilentNotify() override;
  void OnUserKicked(uint32_t kicker) override;
  void OnCloseRoom(int reason) override;
  void OnStartVote(uint32_t source, const CVoteInfo& vote) override;
  void OnStopVote(uint32_t source, uint32_t voteId) override;
  void OnCloseVote(uint32_t source, uint32_t voteId) override;
  void OnBrdVoteResult(uint32_t source, const CVoteInfo& vote) override;
  void OnVoteResult(uint32_t source, uint32_t voteId, int8_t giveUp, const std::list<VoteItemResult>& answers) override;
  void OnAddFile(const WFILELISTITEM* item) override;
  void OnDelFile(const _GUID* id) override;
  void OnAddDir(const WFILELISTITEM* item) override;
  void OnDelDir(const _GUID* id) override;
  void OnRenameRep(const _GUID& id, const wchar_t* newName, uint16_t result) override;
  void OnMoveFileRep(const _GUID& id, const _GUID& newParent, uint16_t result) override;
  void OnCreateGroupRoomMsg(const std::list<GroupRoomInfo>&) override {}
  void OnUserGroupStateMsg(uint32_t user, uint8_t state) override;
  void OnUserEnterGroupRoomRep(uint32_t, const GroupRoomInfo&, uint8_t) override {}
  void OnUserEnterMainRoomRep(uint32_t source) override;
  void OnCloseGroupRoomMsg(std::list<uint32_t>&) override {}
  void OnSessionReconnecting(uint16_t session) override;
  void OnSessionReconnected(uint16_t session) override;
  void OnSessionClosed(uint16_t session) override;
  void OnAVMPLoginResult(int result) override;
  void OnMainRoomUserOnline(const RoomUserInfo& user) override;
  void OnMainRoomUserEnter(const RoomUserInfo& user) override;
  void OnMainRoomUserLeave(uint32_t user) override;
  void OnMainRoomUserAVInfoState(uint32_t user) override;
  void OnSetWaterMark(uint32_t value, int time) override;
  void OnGetWndStateReq(uint32_t, uint32_t) override {}
  void OnSetWndStateRep(const std::vector<MeetingWndState>&) override {}
  void OnCallInvitationReq(std::list<CallUserInfo>&) override {}
  void OnHangupReq(CallUserInfo&) override {}
  void OnCallStateNotify(CallUserInfo&) override {}
  void OnCallListReq(CallUserInfo&) override {}
  void OnH323CallReq(uint32_t, std::list<CallUserInfo>&) override {}
  void OnH323HangupReq(uint32_t, CallUserInfo&) override {}
  void OnH323ModeNotify(int, int) override {}
  void OnH323CallStateNotify(uint32_t, int, const std::string&) override {}
  void OnControlCamera(uint32_t, uint32_t, uint8_t, uint8_t) override {}
  void OnVideoPollingStateNotify(const VideoPollingState& state) override;
  void OnGetVideoPollingReq(uint32_t, uint32_t) override {}
  void OnSetVideoPollingRep(const std::list<VideoPollingParam>&) override {}
  void OnInvitationCodeReq(const char*) override {}
  void OnMainRoomStarted() override {}
  void OnMainRoomEvent14() override {}
  void OnMainRoomEvent15() override {}
  void OnMainRoomExited() override {}

 private:
  // Calls `call` with the delegate on the main thread, if it still lives.
  template <class Call>
  void Tell(const char* what, Call call) {
    m_Relay.Deliver(
        [weak = m_Delegate, call = std::move(call)] {
          if (MeetingRoomStateDelegate* delegate = weak.Lock()) call(*delegate);
        },
        what);
  }

  WeakDelegate<MeetingRoomStateDelegate> m_Delegate;
  MainThreadRelay m_Relay;
};

}  // namespace zvadaptors
