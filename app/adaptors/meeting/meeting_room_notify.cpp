/*
 * Turns room events into calls on a MeetingRoomStateDelegate. A typical method first makes plain
 * values of its arguments: records become Obj types, C strings become std::string, GUIDs become
 * text and flag bytes become bool. It then gives Tell the event's name and a lambda that makes the
 * one delegate call. The lambdas capture by value, so they do not depend on the caller's arguments
 * after the method returns. Where a conversion reports failure, some methods drop the event and
 * others still pass on the object, so the difference matters when one is copied as a pattern.
 */
#include "app/adaptors/meeting/meeting_room_notify.h"

#include <string>
#include <vector>

#include "app/models/chat/chat_conversions.h"
#include "app/models/guid_text.h"
#include "app/models/models_log.h"
#include "app/models/params/av_param_conversions.h"
#include "app/models/params/file_vote_conversions.h"
#include "app/models/room/room_conversions.h"
#include "app/models/text_conversions.h"
#include "app/models/wndstate/wnd_state_conversions.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

namespace {

// A null pointer gives an empty string, so callers can pass optional text straight in. The result
// owns its characters, which lets a lambda keep it after the caller's buffer is gone.
std::string Utf8Text(const char* text) {
  std::string out;
  if (text) zvmodels::utf8ToMutableString(text, &out);
  return out;
}

}  // namespace

// ---- Participants ---------------------------------------------------------

void CMeetingRoomNotify::OnUserOnline(const RoomUserInfo& user) {
  zvmodels::RoomUserInfoObj obj;
  // The result of the conversion is not tested, so the delegate hears of the user in any case;
  // OnUserUpdateInfo and the OnMainRoom variants drop the event instead.
  zvmodels::roomUserInfoToObj(&user, &obj);
  // The object is moved into the lambda to save a copy. The lambda is not mutable, so obj is const
  // inside it and a repeated run would pass the same value.
  Tell("OnUserOnline", [obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnUserOnline(obj); });
}

void CMeetingRoomNotify::OnUserEnter(const RoomUserInfo& user) {
  zvmodels::RoomUserInfoObj obj;
  zvmodels::roomUserInfoToObj(&user, &obj);
  Tell("OnUserEnter", [obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnUserEnter(obj); });
}

// Has no delegate call of its own: a list of three users becomes three OnUserEnter events in list
// order, and an empty list becomes none.
void CMeetingRoomNotify::OnUserListEnter(const std::vector<RoomUserInfo>& users) {
  for (const RoomUserInfo& user : users) OnUserEnter(user);
}

void CMeetingRoomNotify::OnUserLeave(uint32_t user) {
  Tell("OnUserLeave", [user](MeetingRoomStateDelegate& d) { d.OnUserLeave(user); });
}

void CMeetingRoomNotify::OnSyncOver(uint32_t value) {
  // Only the low byte counts as the flag: 0x101 gives true, but 0x100 gives false although the
  // whole value is not zero.
  const bool over = (value & 0xFF) != 0;
  Tell("OnSyncOver", [over](MeetingRoomStateDelegate& d) { d.OnSyncOver(over); });
}

void CMeetingRoomNotify::OnUserAVInfoState(uint32_t user) {
  Tell("OnUserAVInfoState", [user](MeetingRoomStateDelegate& d) { d.OnUserAVInfoState(user); });
}

// The id comes before the state here, while OnUserVideoState has the state before the channel. All
// of these are uint8_t, so swapped arguments would compile without an error.
void CMeetingRoomNotify::OnUserAudioState(uint32_t user, uint8_t audioId, uint8_t state) {
  Tell("OnUserAudioState",
       [user, audioId, state](MeetingRoomStateDelegate& d) { d.OnUserAudioState(user, audioId, state); });
}

void CMeetingRoomNotify::OnUserDataState(uint32_t user, uint8_t state) {
  Tell("OnUserDataState", [user, state](MeetingRoomStateDelegate& d) { d.OnUserDataState(user, state); });
}

void CMeetingRoomNotify::OnUserVideoState(uint32_t user, uint8_t state, uint8_t channelId) {
  Tell("OnUserVideoState",
       [user, state, channelId](MeetingRoomStateDelegate& d) { d.OnUserVideoState(user, state, channelId); });
}

void CMeetingRoomNotify::OnUserVNCState(uint32_t user, uint8_t state) {
  Tell("OnUserVNCState", [user, state](MeetingRoomStateDelegate& d) { d.OnUserVNCState(user, state); });
}

void CMeetingRoomNotify::OnUserVNCAudioState(uint32_t user, uint8_t audioId) {
  Tell("OnUserVNCAudioState", [user, audioId](MeetingRoomStateDelegate& d) { d.OnUserVNCAudioState(user, audioId); });
}

// The unnamed first argument is not passed on; the delegate gets the second one as the user.
void CMeetingRoomNotify::OnUserMediaShare(uint32_t, uint32_t user, uint8_t audioShareId, uint8_t videoShareId,
                                          uint8_t state) {
  // [=] copies just the parameters named in the body. No member is used, so `this` is not captured
  // and the lambda does not depend on this object's lifetime.
  Tell("OnUserMediaShare", [=](MeetingRoomStateDelegate& d) {
    d.OnUserMediaShare(user, audioShareId, videoShareId, state);
  });
}

void CMeetingRoomNotify::OnUserAudioOutMute(uint32_t user, uint8_t mute) {
  Tell("OnUserAudioOutMute", [user, mute](MeetingRoomStateDelegate& d) { d.OnUserAudioOutMute(user, mute); });
}

// The three ids share one type, as do the two states, so only their order tells them apart:
// operator, user, partner, then the new state before the old one.
void CMeetingRoomNotify::OnUserPrivateTalkState(uint32_t operatorId, uint32_t user, uint32_t partner, uint8_t state,
                                                uint8_t oldState) {
  Tell("OnUserPrivateTalkState", [=](MeetingRoomStateDelegate& d) {
    d.OnUserPrivateTalkState(operatorId, user, partner, state, oldState);
  });
}

void CMeetingRoomNotify::OnProprcessUserPrivateTalkState(PrivateTalkEvent event) {
  zvmodels::PrivatetalkInfoObj obj;
  // A failed conversion ends the event here, so the delegate never sees a half-filled object.
  // `event` is this method's own copy, and what the lambda keeps is obj.
  if (!zvmodels::privateTalkToObj(&event, &obj)) return;
  Tell("OnProprcessUserPrivateTalkState", [obj](MeetingRoomStateDelegate& d) { d.OnProprcessUserPrivateTalkState(obj); });
}

void CMeetingRoomNotify::OnUserUpdateInfo(const RoomUserInfo& user) {
  zvmodels::RoomUserInfoObj obj;
  // Unlike in OnUserEnter, a failed conversion drops the event, so an update that could not be
  // read does not reach the delegate as default values.
  if (!zvmodels::roomUserInfoToObj(&user, &obj)) return;
  Tell("OnUserUpdateInfo", [obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnUserUpdateInfo(obj); });
}

void CMeetingRoomNotify::OnUserWBMarkState(uint32_t user, uint8_t state) {
  Tell("OnUserWBMarkState", [user, state](MeetingRoomStateDelegate& d) { d.OnUserWBMarkState(user, state); });
}

void CMeetingRoomNotify::OnUserRight(uint32_t user, uint8_t right) {
  Tell("OnUserRight", [user, right](MeetingRoomStateDelegate& d) { d.OnUserRight(user, right); });
}

void CMeetingRoomNotify::OnUserEnableChat(uint32_t user, int8_t enable) {
  // Any value but 0 means enabled, negative ones too: -1 gives true.
  const bool on = enable != 0;
  Tell("OnUserEnableChat", [user, on](MeetingRoomStateDelegate& d) { d.OnUserEnableChat(user, on); });
}

// The id is that of the user who did the kicking; the event does not carry the id of the one
// removed.
void CMeetingRoomNotify::OnUserKicked(uint32_t kicker) {
  Tell("OnUserKicked", [kicker](MeetingRoomStateDelegate& d) { d.OnUserKicked(kicker); });
}

void CMeetingRoomNotify::OnUserGroupStateMsg(uint32_t user, uint8_t state) {
  Tell("OnUserGroupStateMsg", [user, state](MeetingRoomStateDelegate& d) { d.OnUserGroupStateMsg(user, state); });
}

void CMeetingRoomNotify::OnUserEnterMainRoomRep(uint32_t source) {
  Tell("OnUserEnterMainRoomRep", [source](MeetingRoomStateDelegate& d) { d.OnUserEnterMainRoomRep(source); });
}

// ---- Room settings --------------------------------------------------------

void CMeetingRoomNotify::OnSetRoomMode(uint8_t mode) {
  // Mode, lock and record are forwarded as the bytes received and not reduced to bool, so the
  // delegate can tell values above 1 apart.
  Tell("OnSetRoomMode", [mode](MeetingRoomStateDelegate& d) { d.OnSetRoomMode(mode); });
}
void CMeetingRoomNotify::OnSetRoomLock(uint8_t lock) {
  Tell("OnSetRoomLock", [lock](MeetingRoomStateDelegate& d) { d.OnSetRoomLock(lock); });
}
void CMeetingRoomNotify::OnSetRoomRecord(uint8_t record) {
  Tell("OnSetRoomRecord", [record](MeetingRoomStateDelegate& d) { d.OnSetRoomRecord(record); });
}
void CMeetingRoomNotify::OnRoomEnableChat(int8_t enable) {
  // The flag is worked out when the lambda is made, so the delegate gets a bool and not the raw
  // byte: 0 is off, while 1, 2 and -1 are all on. The room switches below follow the same rule.
  Tell("OnRoomEnableChat", [on = enable != 0](MeetingRoomStateDelegate& d) { d.OnRoomEnableChat(on); });
}
void CMeetingRoomNotify::OnRoomEnableP2PChat(int8_t enable) {
  Tell("OnRoomEnableP2PChat", [on = enable != 0](MeetingRoomStateDelegate& d) { d.OnRoomEnableP2PChat(on); });
}
void CMeetingRoomNotify::OnRoomEnablePubChat(int8_t enable) {
  Tell("OnRoomEnablePubChat", [on = enable != 0](MeetingRoomStateDelegate& d) { d.OnRoomEnablePubChat(on); });
}
void CMeetingRoomNotify::OnRoomEnableSendFile(int8_t enable) {
  Tell("OnRoomEnableSendFile", [on = enable != 0](MeetingRoomStateDelegate& d) { d.OnRoomEnableSendFile(on); });
}
void CMeetingRoomNotify::OnRoomEnableSaveWB(int8_t enable) {
  Tell("OnRoomEnableSaveWB", [on = enable != 0](MeetingRoomStateDelegate& d) { d.OnRoomEnableSaveWB(on); });
}
void CMeetingRoomNotify::OnRoomReservePresenterVideo(int8_t enable) {
  Tell("OnRoomReservePresenterVideo",
       [on = enable != 0](MeetingRoomStateDelegate& d) { d.OnRoomReservePresenterVideo(on); });
}
void CMeetingRoomNotify::OnRoomEnableVoiceMotivation(int8_t enable) {
  Tell("OnRoomEnableVoiceMotivation",
       [on = enable != 0](MeetingRoomStateDelegate& d) { d.OnRoomEnableVoiceMotivation(on); });
}
// Told for each result, failures included; the delegate has to read `result` before it relies on
// chairRight.
void CMeetingRoomNotify::OnReqChairRightRet(uint8_t chairRight, int result) {
  Tell("OnReqChairRightRet",
       [chairRight, result](MeetingRoomStateDelegate& d) { d.OnReqChairRightRet(chairRight, result); });
}
void CMeetingRoomNotify::OnSilentNotify() {
  Tell("OnSilentNotify", [](MeetingRoomStateDelegate& d) { d.OnSilentNotify(); });
}
void CMeetingRoomNotify::OnCloseRoom(int reason) {
  Tell("OnCloseRoom", [reason](MeetingRoomStateDelegate& d) { d.OnCloseRoom(reason); });
}
void CMeetingRoomNotify::OnSetWaterMark(uint32_t value, int time) {
  // As in OnSyncOver, the low byte decides, so 256 counts as off. The time is passed on even when
  // the mark is off.
  const bool on = (value & 0xFF) != 0;
  Tell("OnSetWaterMark", [on, time](MeetingRoomStateDelegate& d) { d.OnSetWaterMark(on, time); });
}

// ---- Chat, layout, messages -----------------------------------------------

void CMeetingRoomNotify::OnChatMsg(const ChatMsgInfo& message) {
  zvmodels::ChatMsgInfoObj obj;
  // The result is not tested, so each message leads to a delegate call, with whatever the
  // conversion put into obj.
  zvmodels::chatMsgToObj(&message, &obj);
  Tell("OnChatMsg", [obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnChatMsg(obj); });
}

// Makes at most one delegate call per notification: the first entry for screen 0 is converted and
// told, and the loop ends there. With entries for screens 1, 0 and 0, the first is skipped, the
// second is used and the third is never looked at. An empty list, or one without screen 0, tells
// nothing.
void CMeetingRoomNotify::OnWndState(const std::vector<MeetingWndState>& states, int8_t validFullMode,
                                    bool perScreenForm) {
  // Only screen 0 is shown; layouts of other screens are not passed on.
  for (const MeetingWndState& state : states) {
    if (state.bScreenID != 0) continue;
    zvmodels::RoomWndStateObj obj;
    // Returns instead of continuing, so a later entry for screen 0 is not tried in place of one
    // that could not be converted.
    if (!zvmodels::wndStateToObj(&state, &obj)) return;
    // The sign does not matter: -1 masks to 255 and counts as valid.
    const bool valid = (validFullMode & 0xFF) != 0;
    Tell("OnWndState", [obj = std::move(obj), valid, perScreenForm](MeetingRoomStateDelegate& d) {
      d.OnWndState(obj, valid, perScreenForm);
    });
    return;
  }
}

// The unnamed second text is not passed on. A missing display name arrives as an empty string, and
// the event is still told because the user id identifies the person.
void CMeetingRoomNotify::OnKnockUserNotify(uint32_t user, const char* displayName, const char*, int8_t online) {
  Tell("OnKnockUserNotify", [user, name = Utf8Text(displayName), inLine = online != 0](MeetingRoomStateDelegate& d) {
    d.OnKnockUserNotify(user, name, inLine);
  });
}

// The type is delivered even when there is no text; the delegate then gets an empty message.
void CMeetingRoomNotify::OnSysMsg(int type, const char* text) {
  Tell("OnSysMsg", [type, msg = Utf8Text(text)](MeetingRoomStateDelegate& d) { d.OnSysMsg(type, msg); });
}

void CMeetingRoomNotify::OnVideoPollPreNotify(uint32_t source, uint32_t user, uint8_t mediaId, uint32_t remainTime) {
  // The named parameters are plain numbers, so the copies made by [=] are complete and nothing
  // points back to the caller.
  Tell("OnVideoPollPreNotify",
       [=](MeetingRoomStateDelegate& d) { d.OnVideoPollPreNotify(source, user, mediaId, remainTime); });
}

void CMeetingRoomNotify::OnVideoPollingStateNotify(const VideoPollingState& state) {
  zvmodels::VideoPollingStateObj obj;
  // Polling state that cannot be converted is dropped, so the delegate keeps what it was told
  // last.
  if (!zvmodels::videoPollingStateToObj(&state, &obj)) return;
  Tell("OnVideoPollingStateNotify", [obj](MeetingRoomStateDelegate& d) { d.OnVideoPollingStateNotify(obj); });
}

// ---- Devices of other participants ----------------------------------------

void CMeetingRoomNotify::OnVNCControlState(uint32_t source, uint32_t destination, uint8_t state) {
  Tell("OnVNCControlState", [=](MeetingRoomStateDelegate& d) { d.OnVNCControlState(source, destination, state); });
}

void CMeetingRoomNotify::OnAudioParamRep(uint32_t source, uint32_t destination, RemoteAudioParam& param) {
  zvmodels::RemoteAudioParamObj obj;
  // Without a converted record there is no reply to show, so the two ids are not reported on their
  // own either.
  if (!zvmodels::remoteAudioParamToObj(&param, &obj)) return;
  Tell("OnAudioParamRep", [source, destination, obj = std::move(obj)](MeetingRoomStateDelegate& d) {
    d.OnAudioParamRep(source, destination, obj);
  });
}

void CMeetingRoomNotify::OnVideoParamRep(uint32_t source, uint32_t destination, RemoteVideoParam& param) {
  zvmodels::RemoteVideoParamObj obj;
  if (!zvmodels::remoteVideoParamToObj(&param, &obj)) return;
  Tell("OnVideoParamRep", [source, destination, obj = std::move(obj)](MeetingRoomStateDelegate& d) {
    d.OnVideoParamRep(source, destination, obj);
  });
}

// Answers true in every case: when the conversion fails and nothing is told, and also without
// regard to what the delegate does with the parameters. The delegate's method has a different name
// from this one, ending in ByRemote.
bool CMeetingRoomNotify::OnSetAudioParam(AudioParam& param) {
  zvmodels::AudioParamObj obj;
  if (zvmodels::audioParamToObj(&param, &obj))
    Tell("OnSetAudioParamByRemote", [obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnSetAudioParamByRemote(obj); });
  return true;
}

// Follows the same rule as OnSetAudioParam: a failed conversion only skips the delegate call, and
// the caller still gets true.
bool CMeetingRoomNotify::OnSetVideoParam(VideoParam& param) {
  zvmodels::VideoParamObj obj;
  if (zvmodels::videoParamToObj(&param, &obj))
    Tell("OnSetVideoParamByRemote", [obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnSetVideoParamByRemote(obj); });
  return true;
}

// ---- Polls ----------------------------------------------------------------

void CMeetingRoomNotify::OnStartVote(uint32_t source, const CVoteInfo& vote) {
  zvmodels::VoteInfoObj obj;
  // The result is not tested, so the start of a vote is always passed to Tell; OnBrdVoteResult
  // treats its record the same way.
  zvmodels::voteInfoToObj(&vote, &obj);
  Tell("OnStartVote", [source, obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnStartVote(source, obj); });
}

// Stopping and closing are separate events for the delegate. Both carry just the vote's id, so the
// delegate has to match it to the vote it got from OnStartVote.
void CMeetingRoomNotify::OnStopVote(uint32_t source, uint32_t voteId) {
  Tell("OnStopVote", [source, voteId](MeetingRoomStateDelegate& d) { d.OnStopVote(source, voteId); });
}

void CMeetingRoomNotify::OnCloseVote(uint32_t source, uint32_t voteId) {
  Tell("OnCloseVote", [source, voteId](MeetingRoomStateDelegate& d) { d.OnCloseVote(source, voteId); });
}

void CMeetingRoomNotify::OnBrdVoteResult(uint32_t source, const CVoteInfo& vote) {
  zvmodels::VoteInfoObj obj;
  zvmodels::voteInfoToObj(&vote, &obj);
  Tell("OnBrdVoteResult", [source, obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnBrdVoteResult(source, obj); });
}

void CMeetingRoomNotify::OnVoteResult(uint32_t source, uint32_t voteId, int8_t giveUp,
                                      const std::list<VoteItemResult>& answers) {
  // The list is copied into a vector that the lambda then owns. The event is told even if no items
  // come out, so a participant who gave up without answers is still reported through gaveUp.
  std::vector<zvmodels::VoteResultItemObj> items;
  zvmodels::voteResultListToArray(&answers, &items);
  Tell("OnVoteResult", [source, voteId, gaveUp = giveUp != 0, items = std::move(items)](MeetingRoomStateDelegate& d) {
    d.OnVoteResult(source, voteId, gaveUp, items);
  });
}

// ---- The room's file list -------------------------------------------------

void CMeetingRoomNotify::OnAddFile(const WFILELISTITEM* item) {
  zvmodels::FileListItemObj obj;
  // An item that cannot be converted is dropped whole; OnAddDir handles directories in the same
  // way.
  if (!zvmodels::fileListItemToObj(item, &obj)) return;
  Tell("OnAddFile", [obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnAddFile(obj); });
}

void CMeetingRoomNotify::OnDelFile(const _GUID* id) {
  // Tested here because the id is dereferenced below to make its text. The rename and move replies
  // take references and so have no such test.
  if (!id) {
    ModelsLog("CMeetingRoomNotify::OnDelFile: no identifier, dropped");
    return;
  }
  // The text is made while the caller's GUID is still valid; the lambda keeps the string and not
  // the pointer.
  Tell("OnDelFile", [text = zvmodels::guidString(*id)](MeetingRoomStateDelegate& d) { d.OnDelFile(text); });
}

void CMeetingRoomNotify::OnAddDir(const WFILELISTITEM* item) {
  zvmodels::FileListItemObj obj;
  if (!zvmodels::fileListItemToObj(item, &obj)) return;
  Tell("OnAddDir", [obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnAddDir(obj); });
}

void CMeetingRoomNotify::OnDelDir(const _GUID* id) {
  if (!id) {
    ModelsLog("CMeetingRoomNotify::OnDelDir: no identifier, dropped");
    return;
  }
  Tell("OnDelDir", [text = zvmodels::guidString(*id)](MeetingRoomStateDelegate& d) { d.OnDelDir(text); });
}

void CMeetingRoomNotify::OnRenameRep(const _GUID& id, const wchar_t* newName, uint16_t result) {
  std::string name;
  // A missing name leaves the string empty and does not stop the event, since the delegate still
  // needs the result for this id.
  if (newName) zvmodels::wideToMutableString(newName, &name);
  Tell("OnRenameRep", [text = zvmodels::guidString(id), name = std::move(name), result](MeetingRoomStateDelegate& d) {
    d.OnRenameRep(text, name, result);
  });
}

void CMeetingRoomNotify::OnMoveFileRep(const _GUID& id, const _GUID& newParent, uint16_t result) {
  // Both GUIDs become text before Tell is called. The result is forwarded untested, so a refused
  // move reaches the delegate as well, with the parent that was asked for.
  Tell("OnMoveFileRep", [text = zvmodels::guidString(id), parent = zvmodels::guidString(newParent),
                         result](MeetingRoomStateDelegate& d) { d.OnMoveFileRep(text, parent, result); });
}

// ---- The room session -----------------------------------------------------

void CMeetingRoomNotify::OnSessionReconnecting(uint16_t session) {
  // The session number goes along in all three session events, so the delegate can match a
  // reconnect or a close to the session it concerns.
  Tell("OnSessionReconnecting", [session](MeetingRoomStateDelegate& d) { d.OnSessionReconnecting(session); });
}
void CMeetingRoomNotify::OnSessionReconnected(uint16_t session) {
  Tell("OnSessionReconnected", [session](MeetingRoomStateDelegate& d) { d.OnSessionReconnected(session); });
}
void CMeetingRoomNotify::OnSessionClosed(uint16_t session) {
  Tell("OnSessionClosed", [session](MeetingRoomStateDelegate& d) { d.OnSessionClosed(session); });
}
void CMeetingRoomNotify::OnAVMPLoginResult(int result) {
  Tell("OnAVMPLoginResult", [result](MeetingRoomStateDelegate& d) { d.OnAVMPLoginResult(result); });
}

void CMeetingRoomNotify::OnMainRoomUserOnline(const RoomUserInfo& user) {
  zvmodels::RoomUserInfoObj obj;
  // The main room variants test the conversion, while OnUserOnline and OnUserEnter do not: a
  // record that fails here is not announced at all.
  if (!zvmodels::roomUserInfoToObj(&user, &obj)) return;
  Tell("OnMainRoomUserOnline", [obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnMainRoomUserOnline(obj); });
}
void CMeetingRoomNotify::OnMainRoomUserEnter(const RoomUserInfo& user) {
  zvmodels::RoomUserInfoObj obj;
  if (!zvmodels::roomUserInfoToObj(&user, &obj)) return;
  Tell("OnMainRoomUserEnter", [obj = std::move(obj)](MeetingRoomStateDelegate& d) { d.OnMainRoomUserEnter(obj); });
}
void CMeetingRoomNotify::OnMainRoomUserLeave(uint32_t user) {
  // Only the id is needed to leave, so there is no conversion that could drop the event. The
  // delegate can therefore get a leave for a user whose entry was dropped above.
  Tell("OnMainRoomUserLeave", [user](MeetingRoomStateDelegate& d) { d.OnMainRoomUserLeave(user); });
}
void CMeetingRoomNotify::OnMainRoomUserAVInfoState(uint32_t user) {
  Tell("OnMainRoomUserAVInfoState", [user](MeetingRoomStateDelegate& d) { d.OnMainRoomUserAVInfoState(user); });
}

}  // namespace zvadaptors
