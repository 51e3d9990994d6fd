// IRoomOpsCallback: what the command reader calls for the room's running
// commands: settings and chair right, captions and notices, mixing and
// overlay, chat, knocking and file offers, roll call and watermark, polls,
// window layouts, calls and video polling.
//
// It is a base of IConfMsgReadCallback, so every action of the state
// machine receives these operations and overrides only what it needs; each
// has an empty default. Records and texts passed by reference or pointer
// live only during the call: copy what is kept.
//
// Threads: called on the main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "baselib/wguid.h"
#include "clientcommon/meetingcore/config/conf_records.h"
#include "clientcommon/meetingcore/room/meeting_wnd_state.h"
#include "clientcommon/meetingcore/roomops/room_ops_records.h"
#include "clientcommon/meetingcore/roomops/vote_info.h"

class IRoomOpsCallback {
 public:
  virtual ~IRoomOpsCallback() = default;

  // Room settings (6610): one call per setting the message carries.
  virtual void OnSetRoomMode(uint8_t mode) {}
  virtual void OnSetRoomLock(uint8_t lock) {}
  virtual void OnSetRoomRecord(uint8_t record) {}
  virtual void OnRoomEnableChatCheck(int8_t enable) {}
  virtual void OnRoomEnableChat(int8_t enable) {}
  virtual void OnRoomEnableP2PChat(int8_t enable) {}
  virtual void OnRoomEnablePubChat(int8_t enable) {}
  virtual void OnRoomEnableSendFile(int8_t enable) {}
  virtual void OnRoomEnableSaveWB(int8_t enable) {}
  virtual void OnRoomReservePresenterVideo(int8_t enable) {}
  virtual void OnRoomEnableVoiceMotivation(int8_t enable) {}
  // -1 stands for the one of the two the message did not carry.
  virtual void OnH323ModeNotify(int mode, int count) {}
  // 6611
  virtual void OnReqChairRightRet(uint8_t chairRight, int result) {}
  // 6614, 6615, 6650, 6617, 6618
  virtual void OnSilentNotify() {}
  virtual void OnMeetingCharNotify(std::string content, int rollTime, uint32_t fontColor, int fontSize) {}
  virtual void OnMeetingCharClose() {}
  virtual void OnRoomLockedWaiting() {}
  virtual void OnSysMsg(int type, const char* text) {}
  // 6620, 6622
  virtual void OnAVMixParamRep(const AudioMixParam& audio, const VideoMixParam& video) {}
  virtual void OnOSDParamNoitfy(const VideoOSDParam& osd) {}

  // Chat (6612, 6629).
  virtual void OnChatMsg(const ChatMsgInfo& message) {}
  virtual void OnChatCheckeResult(uint32_t serialNumber, uint32_t checkUser, int8_t result) {}

  // Knocking (6604, 6504) and file offers (6616, 6700/6706).
  virtual void OnKnockUserNotify(uint32_t user, const char* displayName, const char* nickName, int8_t online) {}
  virtual void OnAllowKnockUserNotify(uint32_t user, int8_t allow) {}
  virtual void OnSendFileNotify(uint32_t srcUser, _GUID& fileId, std::string& name, uint32_t size,
                                uint32_t checkCode, uint16_t srvAppId, std::string& srvAddrLink) {}
  virtual void OnTransDataFileStatus(uint32_t src, uint32_t dst, _GUID& fileId, uint8_t recvState) {}

  // Roll call and watermark (6700/6721-6723, 6748, 6749).
  virtual void OnStartQuickRollCall(uint32_t src, const _GUID& rollCallId, uint32_t duration) {}
  virtual void OnStopQuickRollCall(uint32_t src, const _GUID& rollCallId) {}
  virtual void OnAckQuickRollCall(uint32_t src, uint32_t dst, const _GUID& rollCallId) {}
  virtual void OnSendWaterMark(uint32_t src) {}
  virtual void OnRetWaterMark(uint32_t src) {}
  // Fired by no server command; kept for the actions that use it.
  virtual void OnSetWaterMark(bool state, int timer) {}

  // Polls (6700/6739-6743).
  virtual void OnStartVote(uint32_t src, const CVoteInfo& vote) {}
  virtual void OnStopVote(uint32_t src, uint32_t voteId) {}
  virtual void OnCloseVote(uint32_t src, uint32_t voteId) {}
  virtual void OnBrdVoteResult(uint32_t src, const CVoteInfo& vote) {}
  virtual void OnVoteResult(uint32_t src, uint32_t voteId, int8_t giveUp, const std::list<VoteItemResult>& answers) {}

  // Window layouts (6613, 6700/6752, 6754).
  virtual void OnWndState(const std::vector<MeetingWndState>& states, int8_t validFullMode, bool perScreenForm) {}
  virtual void OnGetWndStateReq(uint32_t src, uint32_t dst) {}
  virtual void OnSetWndStateRep(const std::vector<MeetingWndState>& states) {}

  // Calls: no server command fires these; the actions' call handling
  // overrides them.
  virtual void OnCallInvitationReq(uint32_t, std::list<CallUserInfo>&) {}
  virtual void OnHangupReq(uint32_t, CallUserInfo&) {}
  virtual void OnCallStateNotify(uint32_t, const std::string&) {}
  virtual void OnCallListReq(uint32_t, std::list<CallUserInfo>&) {}
  virtual void OnH323CallReq(uint32_t, std::list<CallUserInfo>&) {}
  virtual void OnH323HangupReq(uint32_t, CallUserInfo&) {}
  virtual void OnH323CallStateNotify(uint32_t, int, const std::string&) {}
  virtual void OnH323CallListReq(uint32_t, std::list<CallUserInfo>&) {}

  // Video polling (6633, 6700/6738, 6755, 6757).
  virtual void OnVideoPollPreNotify(uint32_t src, uint32_t user, uint8_t mediaId, uint32_t remainTime) {}
  virtual void OnVideoPollingStateNotify(const VideoPollingState& state) {}
  virtual void OnGetVideoPollingReq(uint32_t src, uint32_t dst) {}
  virtual void OnSetVideoPollingRep(const std::list<VideoPollingParam>& lists) {}
};
