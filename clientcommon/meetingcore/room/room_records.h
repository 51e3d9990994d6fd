// Records of the room conversation: the organisation tree, where the room's
// servers are, a participant and its channels, the remote-device parameter
// records carried in transparent data, and the group rooms.
//
// Plain value types; texts are UTF-8 std::string (wide texts std::wstring),
// copied whole, so nothing received is ever written into a fixed field.
// The room's own settings are RoomInfo (front_records.h) and RoomConfig,
// VideoParam and AudioParam (config/conf_records.h).
//
// Thread safety: plain data; whoever holds a copy owns it.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "baselib/wguid.h"
#include "clientcommon/meetingcore/config/conf_records.h"
#include "clientcommon/meetingcore/room/video_channel_manager.h"

// One node of the organisation tree.
struct DeptNodeInfo {
  static constexpr int kNode = 1;  // of the "NodeInfo" tree
  static constexpr int kDept = 2;  // a department
  int nNodeType = 0;
  std::string strNodeID;
  std::string strNodeName;
  std::string strParentID;
  int nLevel = 0;
  bool operator==(const DeptNodeInfo&) const = default;
};

// One of the room's servers.
struct RoomServerEntry {
  uint16_t wAppID = 0;
  uint32_t dwCheckCode = 0;
  std::string strAddrLink;
  _GUID guid{};
  bool operator==(const RoomServerEntry&) const = default;
};

// Where the room's servers are (room login reply).
struct RoomSrvInfo {
  std::string strProtocolVersion;
  RoomServerEntry media;
  RoomServerEntry vnc;
  RoomServerEntry wbDoc;
  RoomServerEntry webDoc;
  uint16_t wFileAppID = 0;
  std::string strFileAddrLink;
  bool operator==(const RoomSrvInfo&) const = default;
};

// A user's audio channel.
struct AudioChannel {
  int nCapDevIndex = 0;
  int nOperation = 0;
  uint8_t bID = 0;
  uint8_t bState = 0;
  uint8_t bHasAudio = 0;  // 1 once a complete "Audio" element was read
  uint32_t dwSourceID = 0;
  std::string strName;
  bool operator==(const AudioChannel&) const = default;
};

// One participant.
struct RoomUserInfo {
  static constexpr uint8_t kOnline = 0;
  static constexpr uint8_t kOffline = 1;
  static constexpr uint8_t kRightListener = 1;
  static constexpr uint8_t kRightChair = 3;
  static constexpr uint8_t kDataPresenter = 2;

  uint32_t dwUserID = 0;
  uint32_t dwShortNumber = 0;
  int nSeatList = 0;
  uint32_t dwPrivateTalkDstUserID = 0;
  int TerminalType = 1;
  uint8_t bUserState = 0;
  uint8_t bUserType = 0;
  uint8_t bUserRight = 0;
  uint8_t bUserLevel = 0;
  uint8_t bSex = 0;
  uint8_t bCallRight = 0;
  int32_t dwBuyServer = 0;
  uint8_t bDataState = 0;
  uint8_t bVNCState = 0;
  uint8_t bVNCAudioID = 255;
  uint8_t bPrivateTalkState = 0;
  uint8_t bAudioShareID = 0;
  uint8_t bVideoShareID = 0;
  uint8_t bMediaShareState = 0;
  uint8_t bAudioOutMute = 0;
  uint8_t bGroupState = 0;
  uint8_t bEnableChat = 1;
  uint8_t bWBMarkState = 0;
  uint8_t bEnableWaterMark = 0;
  CVideoChannelManager vclMgr;
  AudioChannel audioChannel;
  int nDefVideoDevID = 0;
  std::string strUserIP;
  std::string strDeptID;
  std::string strNodeID;
  std::string strUserName;
  std::string strNickName;
  std::string strTel;
  std::string strMobile;
  std::string strEMail;
};

// A user's audio settings as another participant sees and sets them.
struct RemoteAudioParam {
  AudioParam param;
  std::list<std::wstring> lsPlayDevice;
  std::list<std::wstring> lsCapDevice;
  bool operator==(const RemoteAudioParam&) const = default;
};

struct RemoteVideoParamItem {
  VideoParam param;
  std::wstring strCapDevice;
  std::list<std::wstring> lsVideoInput;
  bool operator==(const RemoteVideoParamItem&) const = default;
};

struct RemoteVideoParam {
  int nMaxWidth = 0;
  int nMaxHeight = 0;
  int nMaxQuality = 0;
  int nMaxBitrate = 0;
  int nMaxFrameRate = 0;
  int nIndexCur = 0;
  uint8_t bEnableQos = 0;
  std::list<RemoteVideoParamItem> lsVideoParam;
  bool operator==(const RemoteVideoParam&) const = default;
};

// A camera the client can steer over a control line.
struct RemoteCameraParam {
  int nMediaID = 0;
  std::wstring strName;
  int nDevIndex = 0;
  int nType = 0;
  int nPort = 0;
  int nBaudRate = 0;
  int nAddrCode = 0;
  bool operator==(const RemoteCameraParam&) const = default;
};

struct GroupRoomUser {
  uint8_t bUserRight = 0;
  bool operator==(const GroupRoomUser&) const = default;
};

// A group (breakout) room.
struct GroupRoomInfo {
  uint32_t dwRoomID = 0;
  uint32_t dwCreator = 0;
  uint32_t dwLocalTime = 0;  // the client's millisecond tick when announced
  uint32_t dwDuration = 0;
  uint32_t dwMaxUserCount = 0;
  uint8_t bEnableJoin = 0;
  uint8_t bEnableLeave = 0;
  std::string strTheme;
  std::string strRoomSrvNodeID;
  std::string strSrvAddr;
  std::string strToken;
  std::map<uint32_t, GroupRoomUser> mapUser;
  bool operator==(const GroupRoomInfo&) const = default;
};
