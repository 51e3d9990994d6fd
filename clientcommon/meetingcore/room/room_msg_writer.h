// IRoomMsgWriter: the client's commands to the room server — room login and
// logout, the user's channels and states, transparent data to other
// participants (remote devices) and the group rooms.
//
// The command writer (CConfMsgProcessor) derives from it and supplies the
// four hooks: the one sending path, the current session, the session
// manager and the step collector. Each operation builds the "cmd" document
// with its fields in wire order and returns the send result (0 when sent).
//
//   writer.WriteUserVideoState(me, 0, 2);              // camera 0 is sending
//   writer.WriteTransData(me, {1002, 1003}, msg);      // one message, a list
//
// Threads: main thread only, like the writer.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/room/room_records.h"
#include "clientcommon/meetingcore/steps/step_result_collect.h"

class TiXmlElement;
class ISessionManager2;

// Command numbers of the room conversation built here.
namespace roomcmd {
constexpr uint16_t kLoginReq = 6501;
constexpr uint16_t kReqOfflines = 6503;
constexpr uint16_t kLogoutReq = 6505;
constexpr uint16_t kKickUser = 6506;
constexpr uint16_t kCloseRoom = 6507;
constexpr uint16_t kUserAvInfo = 6508;
constexpr uint16_t kUserState = 6509;
constexpr uint16_t kInitComplete = 6517;
constexpr uint16_t kCreateGroupRoom = 6523;
constexpr uint16_t kEnterGroupRoom = 6524;
constexpr uint16_t kCloseGroupRoom = 6525;
constexpr uint16_t kEnterMainRoom = 6526;
constexpr uint16_t kQueryDeptList = 6528;
constexpr uint16_t kInvitationCode = 6534;
constexpr uint16_t kLoginRep = 6601;
constexpr uint16_t kUserEnter = 6602;
constexpr uint16_t kUserOffline = 6603;
constexpr uint16_t kUserLeave = 6605;
constexpr uint16_t kUserKicked = 6606;
constexpr uint16_t kRoomClosed = 6607;
constexpr uint16_t kUserAvInfoNotify = 6608;
constexpr uint16_t kUserStateNotify = 6609;
constexpr uint16_t kGroupRoomCreated = 6623;
constexpr uint16_t kEnterGroupRoomRep = 6624;
constexpr uint16_t kGroupRoomClosed = 6625;
constexpr uint16_t kEnterMainRoomRep = 6626;
constexpr uint16_t kDeptListRep = 6628;
constexpr uint16_t kInvitationCodeRep = 6634;
constexpr uint16_t kTransData = 6700;
}  // namespace roomcmd

// Inner message ids of transparent data built here.
namespace transmsg {
constexpr int kVNCControlState = 6701;
constexpr int kControlCamera = 6702;
constexpr int kSetVideoParam = 6705;
constexpr int kSetVVDev = 6707;
constexpr int kCameraParamReq = 6708;
constexpr int kCameraParamRep = 6709;
constexpr int kSetCameraParam = 6710;
constexpr int kAudioParamReq = 6718;
constexpr int kAudioParamRep = 6719;
constexpr int kVideoParamRep = 6720;
constexpr int kSetAudioParam = 6735;
constexpr int kVideoParamReq = 6737;
}  // namespace transmsg

// What the room login sends besides the room and the user.
struct RoomLoginRequest {
  int nClientType = 1;
  int nTerminalType = 1;
  std::string strRoomSrvNodeID;
  uint32_t dwRoomID = 0;
  uint32_t dwUserID = 0;
  uint32_t dwShortNumber = 0;  // 0: not written
  std::string strUserName;
  uint8_t bUserType = 1;
  std::string strToken;
  int nVerifyMode = 1;
  std::string strRoomPassword;
  int nLanCode = 0;
  ClientCapability capability;
};

class IRoomMsgWriter {
 public:
  virtual ~IRoomMsgWriter() = default;

  // --- Room login --------------------------------------------------------
  int WriteLoginReq(const RoomLoginRequest& login);
  int WriteLogoutReq(uint32_t userId, uint32_t roomId, const char* roomSrvNodeId);
  int WriteInitComplete();
  int WriteQueryDeptList();
  int WriteInvitationCodeReq();

  // --- Users and their states -------------------------------------------
  int WriteReqOfflines();
  int WriteKickUser(uint32_t operatorId, uint32_t userId);
  int WriteCloseRoom(int reason, const char* description);
  int WriteUserAudioInfo(uint32_t userId, const AudioChannel& audio);
  int WriteUserVideoInfo(uint32_t userId, const VideoChannel& video);
  int WriteUserDefVideoDevID(uint32_t userId, const VideoChannel& video, int defVideoDevId);
  int WriteUserAvInfo(uint32_t userId, const AudioChannel& audio, int defVideoDevId,
                      const std::map<uint8_t, VideoChannel>& videos);
  int WriteUserDataState(uint32_t userId, uint8_t state);
  int WriteUserVNCState(uint32_t userId, uint8_t state, uint8_t audioId);
  int WriteUserWBMarkState(uint32_t userId, uint8_t state);
  int WriteUserAudioOutMute(uint32_t userId, uint8_t mute);
  int WriteUserEnableChat(uint32_t userId, uint8_t enable);
  int WriteUserGroupState(uint32_t userId, uint8_t state);
  int WriteUserMediaShare(uint32_t userId, uint8_t audioShareId, uint8_t videoShareId, uint8_t state);
  int WriteUserPrivateTalkState(uint32_t userId, uint32_t partnerId, uint8_t state);
  int WriteUserVideoState(uint32_t userId, uint8_t id, uint8_t state);
  int WriteUserAudioState(uint32_t userId, uint8_t id, uint8_t state);
  int WriteUserUpdateInfo(const RoomUserInfo& user);

  // --- Transparent data --------------------------------------------------
  // The envelope around `msg` (an element named "msg" with its "id"
  // attribute set): to one user (0: meant for the whole room) or to a list.
  int WriteTransData(uint32_t source, uint32_t destination, const TiXmlElement& msg);
  int WriteTransData(uint32_t source, const std::vector<uint32_t>& destinations, const TiXmlElement& msg);
  int WriteVNCControlState(uint32_t source, uint32_t destination, uint8_t state);
  int WriteControlCamera(uint32_t source, uint32_t destination, uint8_t command, uint8_t cameraId);
  int WriteSetVideoParam(uint32_t source, uint32_t destination, const VideoParam& param, uint8_t qosOn);
  int WriteSetVVDev(uint32_t source, uint32_t destination, int device);
  int WriteCameraParamReq(uint32_t source, uint32_t destination);
  int WriteAudioParamReq(uint32_t source, uint32_t destination);
  int WriteVideoParamReq(uint32_t source, uint32_t destination);
  int WriteCameraParamRep(uint32_t source, uint32_t destination, const std::list<RemoteCameraParam>& cameras);
  int WriteSetCameraParam(uint32_t source, uint32_t destination, const RemoteCameraParam& camera);
  int WriteAudioParamRep(uint32_t source, uint32_t destination, const RemoteAudioParam& param);
  int WriteSetAudioParam(uint32_t source, uint32_t destination, const AudioParam& param);
  int WriteVideoParamRep(uint32_t source, uint32_t destination, const RemoteVideoParam& param);

  // --- Group rooms -------------------------------------------------------
  int WriteCreateGroupRoom(const std::list<GroupRoomInfo>& rooms);
  int WriteEnterGroupRoomReq(uint32_t roomId, const std::map<uint32_t, GroupRoomUser>& users);
  int WriteEnterMainRoomReq(const std::list<uint32_t>& users);
  // Goes out on `sessionId` (the main room's), not the writer's own session.
  int WriteCloseGroupRoom(const std::list<uint32_t>& roomIds, uint16_t sessionId);

 protected:
  // The writer's one sending path (0 when sent).
  virtual int SendRoomCommand(TiXmlElement* cmd, uint16_t sessionId) = 0;
  virtual uint16_t RoomSessionID() const = 0;
  virtual ISessionManager2* RoomSessionManager() const = 0;
  virtual meetingcore::StepResultCollect* RoomSteps() const = 0;

 private:
  int Send(TiXmlElement* cmd) { return SendRoomCommand(cmd, RoomSessionID()); }
};
