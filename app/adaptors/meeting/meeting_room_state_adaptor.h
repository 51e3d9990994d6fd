// MeetingRoomStateAdaptor: the meeting window's one way to command the
// conference core while it is in the main room. It starts and ends the
// main-room state and turns each user action (chat, rights, layouts, room
// settings, parameters of other participants' devices, polls) into one
// command of the running meeting (IConfMainAction), which the core writes
// to the room server. The room's events come back through its sink,
// CMeetingRoomNotify, to the window's MeetingRoomStateDelegate.
//
//   auto room = MeetingRoomStateAdaptor::initWithUICallback(&meetingWindow);
//   room->startMeetingRoom();               // after the start-up succeeded
//   room->ChatMsg(&message);                // every message leaves in the room's chat font
//   room->exitMeetingRoom();
//
// Ids from the windows are 64-bit, the core's are 32-bit: an id above 2^32
// is refused with a log line, never folded onto another user. A command
// answers true when the running meeting took it (the core answered 0); it
// sends nothing and answers false, with a log line, before
// startMeetingRoom, after exitMeetingRoom, or when its data object does not
// convert (a chat message whose ids or colour do not fit included).
//
// Ownership: borrows the main-room state, the meeting data and its file-list
// fan-out; owns its sink, which it takes out of the state and the fan-out
// before deleting it. Threads: main thread only; debug builds check it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/meeting/meeting_room_notify.h"
#include "app/adaptors/state/base_state_adaptor.h"
#include "app/adaptors/state/state_adaptors.h"
#include "app/models/params/media_param_objs.h"
#include "app/models/params/remote_param_objs.h"
#include "app/models/room/group_room_info_obj.h"
#include "app/models/video/video_channel_map.h"

namespace zvadaptors {

// A file's or a roll call's identifier as the windows hand it over: laid
// out like the core's _GUID but with a 64-bit first part.
struct _guid_adaptor {
  uint64_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};

class MeetingRoomStateAdaptor : public BaseStateAdaptor<MainRoomConfState, CMeetingRoomNotify,
                                                        MeetingRoomStateDelegate, CONF_STATE_MAIN_ROOM> {
 public:
  static std::unique_ptr<MeetingRoomStateAdaptor> initWithUICallback(MeetingRoomStateDelegate* delegate,
                                                                     CConfDataContainer* data = nullptr) {
    return MakeStateAdaptor<MeetingRoomStateAdaptor>(delegate, data);
  }
  ~MeetingRoomStateAdaptor() override;

  // Also registers the sink for the room's file-list changes (once: a
  // second call does not make the window hear them twice).
  void setUICallback(MeetingRoomStateDelegate* delegate);
  void startMeetingRoom();
  void exitMeetingRoom();
  // Stops file-list reports until the next setUICallback.
  void reconnectMeetingRoom();
  // Forgets the state; the next setUICallback binds it again.
  void resetMeetingRoom();

  // 0 (no connection) to 5; see net_level.h.
  int64_t checkNetState();
  // A new poll id, never the same twice in a row.
  uint64_t voteID();

  // Asked before this client opens its own microphone (it shows the
  // permission warning when access was refused); the command goes
  // regardless. The shell installs it; none by default.
  static void setAudioAuthorizationCheck(std::function<void()> check);

  // Commands. `src` is the acting user, `dst` the target user.
  bool CmdMeetingChar(uint64_t user, const std::string& content, int64_t rollTime, const std::string& color,
                      int32_t size);
  bool CmdSilent();
  bool VNCControlState(uint64_t src, uint64_t dst, uint8_t state);
  bool ControlCamera(uint64_t src, uint64_t dst, uint8_t control, uint8_t mediaId);
  bool AudioParamReq(uint64_t src, uint64_t dst);
  bool SetAudioParam(uint64_t src, uint64_t dst, const zvmodels::AudioParamObj* param);
  bool VideoParamReq(uint64_t src, uint64_t dst);
  bool SetVideoParam(uint64_t src, uint64_t dst, const zvmodels::VideoParamObj* param, bool enableQos);
  bool SetVVDev(uint64_t src, uint64_t dst, int64_t deviceIndex);
  bool CameraParamReq(uint64_t src, uint64_t dst);
  // Screen 0's layout; the core always sends it in the per-screen form.
  bool OnWndState(const zvmodels::RoomWndStateObj* state, bool validFullMode, bool newProtocol);
  bool ChatMsg(const zvmodels::ChatMsgInfoObj* message);
  bool RoomLock(uint8_t lock);
  bool RoomMode(uint8_t mode);
  bool RoomRecord(uint8_t record);
  bool UserDataState(uint64_t user, uint8_t state);
  bool UserVNCState(uint64_t user, uint8_t state);
  bool UserMediaShare(uint64_t user, uint8_t audioShareId, uint8_t videoShareId);
  bool UserAudioOutMute(uint64_t user, uint8_t mute);
  bool UserPrivateTalkState(uint64_t user, uint64_t dst, uint8_t state);
  bool UserVideoState(uint64_t user, uint8_t mediaId, uint8_t state);
  bool UserAudioState(uint64_t user, uint8_t mediaId, uint8_t state);
  bool UserAvInfo(uint64_t user, const zvmodels::AudioChannelObj* audio,
                  const zvmodels::VideoChannelDictionary* videos);
  bool UserUpdateInfo(const zvmodels::RoomUserInfoObj* user);
  bool UserWBMarkState(uint64_t user, uint8_t state);
  bool CloseRoom(int64_t reason, const std::string& description);
  bool KickUser(uint64_t src, uint64_t kicked);
  bool InitComplete();
  bool ReqOfflines();
  bool LogoutReq(uint64_t user, uint64_t room, const std::string& roomSrvNodeId);
  bool AVMixParamReq();
  bool ReqChairRight(uint8_t chairRight, const std::string& password);
  bool RoomEnableChat(uint8_t enable);
  bool RoomEnableP2PChat(uint8_t enable);
  bool RoomEnablePubChat(uint8_t enable);
  bool RoomEnableSendFile(uint8_t enable);
  bool RoomEnableSaveWB(uint8_t enable);
  bool RoomReservePresenterVideo(uint8_t enable);
  bool UserEnableChat(uint64_t user, uint8_t enable);
  bool VideoPollPreNotify(uint64_t src, uint64_t videoUser, uint8_t mediaId, uint64_t remainTime);
  bool StartVote(uint64_t src, const std::vector<uint64_t>& dstUsers, const zvmodels::VoteInfoObj* info);
  bool StopVote(uint64_t src, uint64_t voteId);
  bool CloseVote(uint64_t src, uint64_t voteId);
  bool VoteResult(uint64_t src, uint64_t dst, uint64_t voteId, bool giveUp,
                  const std::vector<zvmodels::VoteResultItemObj>* result);

  // Commands a window may call that this client does not send from the
  // meeting room (files, replies to parameter requests, room login, mixing,
  // roll calls, group rooms, watermarks, calls): each does nothing and
  // answers false.
  bool SendFileInfo(const std::vector<uint64_t>& dstUsers, const _guid_adaptor& guidFile, const std::string& fileName,
                    uint64_t fileSize, uint64_t checkCode, uint16_t appId, const std::string& srvLink);
  bool TransDataReceiveInfo(uint64_t src, uint64_t dst, const _guid_adaptor& guidFile, uint8_t status);
  bool AllowKnockNotify(uint64_t user, bool allow);
  bool AudioParamRep(uint64_t src, uint64_t dst, const zvmodels::RemoteAudioParamObj* param);
  bool VideoParamRep(uint64_t src, uint64_t dst, const zvmodels::RemoteVideoParamObj* param);
  bool CameraParamRep(uint64_t src, uint64_t dst, const std::vector<zvmodels::RemoteCameraParamObj>* params);
  bool SetCameraParam(uint64_t src, uint64_t dst, const zvmodels::RemoteCameraParamObj* param);
  bool LoginReq(const std::string& roomSrvNodeId, uint64_t room, uint64_t user, const std::string& userName,
                uint8_t userType, const std::string& token, int64_t verifyMode, const std::string& roomPassword);
  bool SetAVMixParam(bool defaultOn, const zvmodels::AudioMixParamObj* audio, const zvmodels::VideoMixParamObj* video);
  bool SetOSDParam(const zvmodels::VideoOSDParamObj* osd);
  bool StartQuickRollCall(uint64_t src, const std::vector<uint64_t>& dstUsers, const _guid_adaptor& rollCall,
                          uint64_t duration);
  bool StopQuickRollCall(uint64_t src, const std::vector<uint64_t>& dstUsers, const _guid_adaptor& rollCall);
  bool AckQuickRollCall(uint64_t src, uint64_t dst, const _guid_adaptor& rollCall);
  bool BrdVoteResult(uint64_t src, const std::vector<uint64_t>& dstUsers, const zvmodels::VoteInfoObj* info);
  bool CreateGroupRoom(const std::vector<zvmodels::GroupRoomInfoObj>* rooms);
  bool EnterGroupRoomReq(uint64_t room, const std::map<uint64_t, zvmodels::GroupRoomUserObj>* users);
  bool EnterMainRoomReq(const std::vector<uint64_t>& users);
  bool UserGroupState(uint64_t user, uint8_t state);
  bool CloseGroupRoom(const std::vector<uint64_t>& rooms, uint16_t sessionId);
  bool ClientWaterMark(uint64_t src);
  bool ClientWaterMarkRet(uint64_t src, uint64_t dst);
  bool WaterMarkStat(bool state, int64_t time);
  // Callees by their numbers.
  bool CallInvitation(const std::string& number);
  bool CallInvitationByList(const std::vector<std::string>& numbers);
  bool Hangup(const std::string& number);
  bool HangupByList(const std::vector<std::string>& numbers);
  bool GetInvitationList(uint64_t caller, uint64_t room);

  // The font every chat message leaves with.
  static const LOGFONTA& DefaultChatFont();

 private:
  template <class A, class D>
  friend std::unique_ptr<A> MakeStateAdaptor(D*, CConfDataContainer*);
  using BaseStateAdaptor::BaseStateAdaptor;

  // The running meeting's commands; null, logged, outside a meeting.
  IConfMainAction* MainAction(const char* operation);
  // Sends `command` when a meeting runs; true when the core answered 0.
  template <class Command>
  bool Send(const char* operation, Command command);
  void RemoveFromFileList();

  bool m_bInFileList = false;
};

}  // namespace zvadaptors
