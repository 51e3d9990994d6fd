// The main-room action's commands: each is written through the meeting
// data's command writer, and the writer's result is the answer, so a
// command the session refused is never reported as sent.
#include "clientcommon/meetingcore/actions/conf_main_action.h"
#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace meetingcore {

// Only the description of the file goes out here: its id, name, size, check code and link. No
// content is read or sent by this call, and the caller supplies an id that TransDataReceiveInfo
// can later refer to.
int LiveConfMainAction::SendFileInfo(std::list<uint32_t>& users, const _GUID& fileId, const char* name, uint32_t size,
                                     uint32_t checkCode, uint16_t srvAppId, const char* srvAddrLink) {
  return Writer().WriteSendFileInfo(users, fileId, name, size, checkCode, srvAppId, srvAddrLink);
}
// Both ends are passed explicitly and in the order source, destination. They share one integer
// type, so swapped arguments would compile without a warning and address the wrong user.
int LiveConfMainAction::TransDataReceiveInfo(uint32_t src, uint32_t dst, const _GUID& fileId, uint8_t state) {
  return Writer().WriteTransDataReceiveInfo(src, dst, fileId, state);
}
// The text and its display values go to the writer unchanged, with no length or range check at
// this level. The returned int is the writer's and says nothing about whether other clients showed
// the text.
int LiveConfMainAction::CmdMeetingChar(uint32_t duration, const char* content, int rollTime, uint32_t fontColor,
                                       int fontSize) {
  return Writer().WriteCmdMeetingChar(duration, content, rollTime, fontColor, fontSize);
}
int LiveConfMainAction::CmdCloseMeetingChar() { return Writer().WriteCmdCloseMeetingChar(); }
int LiveConfMainAction::CmdSilent() { return Writer().WriteCmdSilent(); }
int LiveConfMainAction::AllowKnockNotify(uint32_t user, int8_t allow) {
  return Writer().WriteAllowKnockNotify(user, allow);
}
int LiveConfMainAction::VNCControlState(uint32_t src, uint32_t dst, uint8_t state) {
  return Writer().WriteVNCControlState(src, dst, state);
}
int LiveConfMainAction::ControlCamera(uint32_t src, uint32_t dst, uint8_t command, uint8_t cameraId) {
  return Writer().WriteControlCamera(src, dst, command, cameraId);
}
int LiveConfMainAction::AudioParamReq(uint32_t src, uint32_t dst) { return Writer().WriteAudioParamReq(src, dst); }
// OnAudioParamReq does not pass through this method: it calls the same writer function directly. A
// change to how the answer is sent therefore has to be made in both places.
int LiveConfMainAction::AudioParamRep(uint32_t src, uint32_t dst, RemoteAudioParam& param) {
  return Writer().WriteAudioParamRep(src, dst, param);
}
int LiveConfMainAction::SetAudioParam(uint32_t src, uint32_t dst, AudioParam& param) {
  return Writer().WriteSetAudioParam(src, dst, param);
}
int LiveConfMainAction::VideoParamReq(uint32_t src, uint32_t dst) { return Writer().WriteVideoParamReq(src, dst); }
int LiveConfMainAction::VideoParamRep(uint32_t src, uint32_t dst, RemoteVideoParam& param) {
  return Writer().WriteVideoParamRep(src, dst, param);
}
// The cast keeps the bit pattern, so 0 and 1 stay as they are and -1 would travel as 255.
// OnSetVideoParam casts the same way before it compares, so both ends treat the flag as unsigned.
int LiveConfMainAction::SetVideoParam(uint32_t src, uint32_t dst, VideoParam& param, int8_t qosOn) {
  return Writer().WriteSetVideoParam(src, dst, param, static_cast<uint8_t>(qosOn));
}
int LiveConfMainAction::SetVVDev(uint32_t src, uint32_t dst, int device) {
  return Writer().WriteSetVVDev(src, dst, device);
}
int LiveConfMainAction::CameraParamReq(uint32_t src, uint32_t dst) { return Writer().WriteCameraParamReq(src, dst); }
// One answer carries the list for all cameras, while SetCameraParam below carries a single camera.
// In both, the media id inside each entry tells which camera is meant.
int LiveConfMainAction::CameraParamRep(uint32_t src, uint32_t dst, std::list<RemoteCameraParam>& cameras) {
  return Writer().WriteCameraParamRep(src, dst, cameras);
}
int LiveConfMainAction::SetCameraParam(uint32_t src, uint32_t dst, RemoteCameraParam& camera) {
  return Writer().WriteSetCameraParam(src, dst, camera);
}
// The last parameter has no name because it is not used: whatever the caller passes there has no
// effect on the command.
int LiveConfMainAction::WndState(const MeetingWndState& state, int8_t validFullMode, int8_t) {
  return Writer().WriteWndState(state, validFullMode);
}
// This overload sends several window states in one command. An empty vector is not filtered out
// here but goes to the writer like any other, and the last parameter is ignored as in the overload
// above.
int LiveConfMainAction::WndState(const std::vector<MeetingWndState>& states, int8_t validFullMode, int8_t) {
  return Writer().WriteWndState(states, validFullMode);
}
int LiveConfMainAction::ChatMsg(const ChatMsgInfo& message) { return Writer().WriteChatMsg(message); }
// The whole message goes back along with the verdict, whereas the result that arrives in
// OnChatCheckeResult names the message by its serial number only.
int LiveConfMainAction::ChatMsgCheck(const ChatMsgInfo& message, int8_t result) {
  return Writer().WriteChatMsgCheck(message, result);
}
// Nothing is stored locally when the command is sent. The room's own copy of the lock changes in
// OnSetRoomLock, so code that reads the room right after this call may still see the old value.
// The mode and record commands below work alike.
int LiveConfMainAction::RoomLock(uint8_t lock) { return Writer().WriteRoomLock(lock); }
int LiveConfMainAction::RoomMode(uint8_t mode) { return Writer().WriteRoomMode(mode); }
int LiveConfMainAction::RoomRecord(uint8_t record) { return Writer().WriteRoomRecord(record); }
int LiveConfMainAction::UserDataState(uint32_t user, uint8_t state) { return Writer().WriteUserDataState(user, state); }
// The writer takes a third value for audio, which is fixed to kVncNoAudio here, so callers of this
// method cannot announce a state with audio.
int LiveConfMainAction::UserVNCState(uint32_t user, uint8_t state) {
  return Writer().WriteUserVNCState(user, state, kVncNoAudio);
}
int LiveConfMainAction::UserMediaShare(uint32_t user, uint8_t audioShareId, uint8_t videoShareId, uint8_t state) {
  return Writer().WriteUserMediaShare(user, audioShareId, videoShareId, state);
}
int LiveConfMainAction::UserAudioOutMute(uint32_t user, uint8_t mute) {
  return Writer().WriteUserAudioOutMute(user, mute);
}
int LiveConfMainAction::UserPrivateTalkState(uint32_t user, uint32_t partner, uint8_t state) {
  return Writer().WriteUserPrivateTalkState(user, partner, state);
}
int LiveConfMainAction::UserVideoState(uint32_t user, uint8_t id, uint8_t state) {
  return Writer().WriteUserVideoState(user, id, state);
}
int LiveConfMainAction::UserAudioState(uint32_t user, uint8_t id, uint8_t state) {
  return Writer().WriteUserAudioState(user, id, state);
}
// The videos are keyed by an 8-bit id, so each id occurs once, at most 256 fit, and iteration runs
// in ascending id order. The default device id is passed separately and is not checked against the
// map.
int LiveConfMainAction::UserAvInfo(uint32_t user, AudioChannel& audio, int defVideoDevId,
                                   std::map<uint8_t, VideoChannel>& videos) {
  return Writer().WriteUserAvInfo(user, audio, defVideoDevId, videos);
}
int LiveConfMainAction::UserUpdateInfo(const RoomUserInfo& user) { return Writer().WriteUserUpdateInfo(user); }
int LiveConfMainAction::UserWBMarkState(uint32_t user, uint8_t state) {
  return Writer().WriteUserWBMarkState(user, state);
}
// Closing is only requested here; no local state is torn down. The event side reports a closed
// room through OnCloseRoom, which carries the reason but not the description.
int LiveConfMainAction::CloseRoom(int reason, const char* description) {
  return Writer().WriteCloseRoom(reason, description);
}
// The operator comes first and the user to be removed second. Both are plain 32-bit ids, so the
// compiler will not catch a swap.
int LiveConfMainAction::KickUser(uint32_t operatorId, uint32_t user) { return Writer().WriteKickUser(operatorId, user); }
int LiveConfMainAction::InitComplete() { return Writer().WriteInitComplete(); }
int LiveConfMainAction::ReqOfflines() { return Writer().WriteReqOfflines(); }
int LiveConfMainAction::LogoutReq(uint32_t user, uint32_t room, const char* roomSrvNodeId) {
  return Writer().WriteLogoutReq(user, room, roomSrvNodeId);
}
int LiveConfMainAction::LoginReq(const RoomLoginRequest& login) { return Writer().WriteLoginReq(login); }
int LiveConfMainAction::AVMixParamReq() { return Writer().WriteAVMixParamReq(); }
int LiveConfMainAction::SetAVMixParam(int8_t defaultOn, const AudioMixParam& audio, const VideoMixParam& video) {
  return Writer().WriteSetAVMixParam(defaultOn, audio, video);
}
int LiveConfMainAction::SetOSDParam(const VideoOSDParam& osd) { return Writer().WriteSetOSDParam(osd); }
// The roll call id comes from the caller and is not generated here. The caller has to keep it,
// since stopping the roll call and acknowledging it both refer to it by this id.
int LiveConfMainAction::StartQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId,
                                           uint32_t duration) {
  return Writer().WriteStartQuickRollCall(src, users, rollCallId, duration);
}
int LiveConfMainAction::StopQuickRollCall(uint32_t src, const std::list<uint32_t>& users, const _GUID& rollCallId) {
  return Writer().WriteStopQuickRollCall(src, users, rollCallId);
}
int LiveConfMainAction::AckQuickRollCall(uint32_t src, uint32_t dst, const _GUID& rollCallId) {
  return Writer().WriteAckQuickRollCall(src, dst, rollCallId);
}
// A successful return means that the writer accepted the request, not that the right was granted.
// The decision arrives separately in OnReqChairRightRet with its own result.
int LiveConfMainAction::ReqChairRight(uint8_t chairRight, const char* password) {
  return Writer().WriteReqChairRight(chairRight, password);
}
// As with the lock, the enable commands only send. The matching OnRoomEnable handlers update the
// stored room settings when the event arrives.
int LiveConfMainAction::RoomEnableChat(uint8_t enable) { return Writer().WriteRoomEnableChat(enable); }
int LiveConfMainAction::RoomEnableP2PChat(uint8_t enable) { return Writer().WriteRoomEnableP2PChat(enable); }
int LiveConfMainAction::RoomEnablePubChat(uint8_t enable) { return Writer().WriteRoomEnablePubChat(enable); }
int LiveConfMainAction::RoomEnableSendFile(uint8_t enable) { return Writer().WriteRoomEnableSendFile(enable); }
int LiveConfMainAction::RoomEnableSaveWB(uint8_t enable) { return Writer().WriteRoomEnableSaveWB(enable); }
int LiveConfMainAction::RoomReservePresenterVideo(uint8_t enable) {
  return Writer().WriteRoomReservePresenterVideo(enable);
}
int LiveConfMainAction::RoomEnableVoiceMotivation(uint8_t enable) {
  return Writer().WriteRoomEnableVoiceMotivation(enable);
}
int LiveConfMainAction::UserEnableChat(uint32_t user, uint8_t enable) {
  return Writer().WriteUserEnableChat(user, enable);
}
int LiveConfMainAction::VideoPollPreNotify(uint32_t src, uint32_t user, uint8_t mediaId, uint32_t remainTime) {
  return Writer().WriteVideoPollPreNotify(src, user, mediaId, remainTime);
}
// The complete vote is sent at the start and again with the result in BrdVoteResult. Stopping and
// closing carry only the vote id, so that id must match the one inside the vote.
int LiveConfMainAction::StartVote(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) {
  return Writer().WriteStartVote(src, users, vote);
}
int LiveConfMainAction::StopVote(uint32_t src, uint32_t voteId) { return Writer().WriteStopVote(src, voteId); }
int LiveConfMainAction::CloseVote(uint32_t src, uint32_t voteId) { return Writer().WriteCloseVote(src, voteId); }
int LiveConfMainAction::BrdVoteResult(uint32_t src, std::list<uint32_t>& users, const CVoteInfo& vote) {
  return Writer().WriteBrdVoteResult(src, users, vote);
}
// The give-up flag and the answers are sent side by side. This method does not check that they
// agree, so a caller that sets the flag decides itself what the list holds.
int LiveConfMainAction::VoteResult(uint32_t src, uint32_t dst, uint32_t voteId, int8_t giveUp,
                                   const std::list<VoteItemResult>& answers) {
  return Writer().WriteVoteResult(src, dst, voteId, giveUp, answers);
}
int LiveConfMainAction::CreateGroupRoom(std::list<GroupRoomInfo>& rooms) { return Writer().WriteCreateGroupRoom(rooms); }
// The map allows one entry per key, so a user id used as key cannot be listed twice in a request.
// EnterMainRoomReq takes a plain list, where duplicates would be passed on.
int LiveConfMainAction::EnterGroupRoomReq(uint32_t roomId, const std::map<uint32_t, GroupRoomUser>& users) {
  return Writer().WriteEnterGroupRoomReq(roomId, users);
}
int LiveConfMainAction::EnterMainRoomReq(const std::list<uint32_t>& users) {
  return Writer().WriteEnterMainRoomReq(users);
}
int LiveConfMainAction::UserGroupState(uint32_t user, uint8_t state) {
  return Writer().WriteUserGroupState(user, state);
}
int LiveConfMainAction::CloseGroupRoom(std::list<uint32_t>& roomIds, uint16_t sessionId) {
  return Writer().WriteCloseGroupRoom(roomIds, sessionId);
}
int LiveConfMainAction::ClientWaterMark(uint32_t src) { return Writer().WriteClientWaterMark(src); }
int LiveConfMainAction::ClientWaterMarkRet(uint32_t src, uint32_t dst) {
  return Writer().WriteClientWaterMarkRet(src, dst);
}
int LiveConfMainAction::WaterMarkStat(bool state, int timer) { return Writer().WriteWaterMarkStat(state, timer); }
// The return value covers only the sending. How the invitation went arrives in
// OnCallInvitationReq, which looks the callees up by phone number in the call list, so they should
// be entered there to be tracked.
int LiveConfMainAction::CallInvitation(const std::list<CallUserInfo>& callees, int callType) {
  return Writer().WriteCallInvitation(callees, callType);
}
// Several callees can be hung up with one command, whereas OnHangupReq reports one callee per
// event.
int LiveConfMainAction::Hangup(const std::list<CallUserInfo>& callees, int callType) {
  return Writer().WriteHangup(callees, callType);
}
int LiveConfMainAction::CallList(uint32_t caller, uint32_t roomId, int callType) {
  return Writer().WriteCallList(caller, roomId, callType);
}
// The log line is written before the command, so it records the attempt even when the writer
// refuses it. Its text spells the class name differently from the code, which matters when
// searching logs.
int LiveConfMainAction::SendInvitationCodeCmd() {
  DESKTOP_LOG("CConfMainAction::SendInvitationCodeCmd.\n");
  return Writer().WriteInvitationCodeReq();
}

}  // namespace meetingcore
