// What the meeting window implements to hear from the running meeting: the
// operations its notify sink (CMeetingRoomNotify) calls. Every operation has
// an empty default, so a window (or one of its panels) overrides what it
// shows.
//
// Called on the main thread, in the core's order, each with data objects
// made for that call; a window that has gone away is skipped. Unsigned ids
// arrive widened to 64 bits, signed values with their sign; 8-bit values
// stay 8-bit. File and folder identifiers arrive as GUID texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/adaptors/state/weak_delegate.h"
#include "app/models/chat/chat_msg_info_obj.h"
#include "app/models/chat/privatetalk_info_obj.h"
#include "app/models/params/av_param_objs.h"
#include "app/models/params/file_list_item_obj.h"
#include "app/models/params/remote_param_objs.h"
#include "app/models/params/vote_objs.h"
#include "app/models/room/room_user_info_obj.h"
#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/models/wndstate/video_polling_state_obj.h"

namespace zvadaptors {

class MeetingRoomStateDelegate : public LiveDelegate {
 public:
  using RoomUserInfoObj = zvmodels::RoomUserInfoObj;

  // Participants.
  virtual void OnUserOnline(const RoomUserInfoObj&) {}
  virtual void OnUserEnter(const RoomUserInfoObj&) {}
  virtual void OnUserLeave(uint64_t) {}
  virtual void OnSyncOver(bool) {}
  virtual void OnUserAVInfoState(uint64_t) {}
  virtual void OnUserAudioState(uint64_t, uint8_t /*mediaId*/, uint8_t /*audioState*/) {}
  virtual void OnUserDataState(uint64_t, uint8_t) {}
  virtual void OnUserVideoState(uint64_t, uint8_t /*state*/, uint8_t /*id*/) {}
  virtual void OnUserVNCState(uint64_t, uint8_t) {}
  virtual void OnUserVNCAudioState(uint64_t, uint8_t) {}
  virtual void OnUserMediaShare(uint64_t, uint8_t /*audioShareId*/, uint8_t /*videoShareId*/, uint8_t /*state*/) {}
  virtual void OnUserAudioOutMute(uint64_t, uint8_t) {}
  virtual void OnUserPrivateTalkState(uint64_t /*operator*/, uint64_t /*stateUser*/, uint64_t /*dstUser*/,
                                      uint8_t /*state*/, uint8_t /*oldState*/) {}
  virtual void OnProprcessUserPrivateTalkState(const zvmodels::PrivatetalkInfoObj&) {}
  virtual void OnUserUpdateInfo(const RoomUserInfoObj&) {}
  virtual void OnUserWBMarkState(uint64_t, uint8_t) {}
  virtual void OnUserRight(uint64_t, uint8_t) {}
  virtual void OnUserEnableChat(uint64_t, bool) {}
  virtual void OnUserKicked(uint64_t) {}
  virtual void OnUserGroupStateMsg(uint64_t, uint8_t) {}
  virtual void OnUserEnterMainRoomRep(uint64_t) {}
  // Room settings.
  virtual void OnSetRoomMode(uint8_t) {}
  virtual void OnSetRoomLock(uint8_t) {}
  virtual void OnSetRoomRecord(uint8_t) {}
  virtual void OnRoomEnableChat(bool) {}
  virtual void OnRoomEnableP2PChat(bool) {}
  virtual void OnRoomEnablePubChat(bool) {}
  virtual void OnRoomEnableSendFile(bool) {}
  virtual void OnRoomEnableSaveWB(bool) {}
  virtual void OnRoomReservePresenterVideo(bool) {}
  virtual void OnRoomEnableVoiceMotivation(bool) {}
  virtual void OnReqChairRightRet(uint8_t /*chairRight*/, int64_t /*result*/) {}
  virtual void OnSilentNotify() {}
  virtual void OnCloseRoom(int64_t) {}
  virtual void OnSetWaterMark(bool, int64_t /*time*/) {}
  // Chat, layout, messages.
  virtual void OnChatMsg(const zvmodels::ChatMsgInfoObj&) {}
  // The layout of screen 0.
  virtual void OnWndState(const zvmodels::RoomWndStateObj&, bool /*validFullMode*/, bool /*newProtocol*/) {}
  virtual void OnKnockUserNotify(uint64_t, const std::string& /*displayName*/, bool /*inLine*/) {}
  virtual void OnSysMsg(int64_t, const std::string&) {}
  virtual void OnVideoPollPreNotify(uint64_t /*src*/, uint64_t /*videoUser*/, uint8_t /*mediaId*/,
                                    uint64_t /*remainTime*/) {}
  virtual void OnVideoPollingStateNotify(const zvmodels::VideoPollingStateObj&) {}
  // Devices of other participants, and ours set by them.
  virtual void OnVNCControlState(uint64_t /*src*/, uint64_t /*dst*/, uint8_t) {}
  virtual void OnAudioParamRep(uint64_t /*src*/, uint64_t /*dst*/, const zvmodels::RemoteAudioParamObj&) {}
  virtual void OnVideoParamRep(uint64_t /*src*/, uint64_t /*dst*/, const zvmodels::RemoteVideoParamObj&) {}
  virtual void OnSetAudioParamByRemote(const zvmodels::AudioParamObj&) {}
  virtual void OnSetVideoParamByRemote(const zvmodels::VideoParamObj&) {}
  // Polls.
  virtual void OnStartVote(uint64_t /*src*/, const zvmodels::VoteInfoObj&) {}
  virtual void OnStopVote(uint64_t /*src*/, uint64_t /*voteId*/) {}
  virtual void OnCloseVote(uint64_t /*src*/, uint64_t /*voteId*/) {}
  virtual void OnBrdVoteResult(uint64_t /*src*/, const zvmodels::VoteInfoObj&) {}
  virtual void OnVoteResult(uint64_t /*src*/, uint64_t /*voteId*/, bool /*giveUp*/,
                            const std::vector<zvmodels::VoteResultItemObj>&) {}
  // The room's file list.
  virtual void OnAddFile(const zvmodels::FileListItemObj&) {}
  virtual void OnDelFile(const std::string& /*guid*/) {}
  virtual void OnAddDir(const zvmodels::FileListItemObj&) {}
  virtual void OnDelDir(const std::string& /*guid*/) {}
  virtual void OnRenameRep(const std::string& /*guid*/, const std::string& /*displayName*/, uint64_t /*result*/) {}
  virtual void OnMoveFileRep(const std::string& /*guid*/, const std::string& /*parentGuid*/, uint64_t /*result*/) {}
  // The room session and the media login.
  virtual void OnSessionReconnecting(uint64_t) {}
  virtual void OnSessionReconnected(uint64_t) {}
  virtual void OnSessionClosed(uint64_t) {}
  virtual void OnAVMPLoginResult(int32_t) {}
  // The main room seen from a group room.
  virtual void OnMainRoomUserOnline(const RoomUserInfoObj&) {}
  virtual void OnMainRoomUserEnter(const RoomUserInfoObj&) {}
  virtual void OnMainRoomUserLeave(uint64_t) {}
  virtual void OnMainRoomUserAVInfoState(uint64_t) {}
};

}  // namespace zvadaptors
