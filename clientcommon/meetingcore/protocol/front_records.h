// Meeting records filled by the entrance and front-server replies.
//
// Plain value types; every text is UTF-8 held in a std::string, so nothing
// received is ever copied into a fixed-size field.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

// The user login reply (30001): who the front server says we are.
struct LocalDoMainInfo {
  uint32_t dwLocalUserID = 0;
  std::string strLocalNodeID;
};

// The entrance reply (1100): the configuration center's host and its
// resolved addresses by type.
struct HostResolveEntry {
  int nType = 0;
  std::vector<std::string> lsAddr;
};
struct HostResolve {
  std::string strHost;
  std::vector<HostResolveEntry> lsResolve;
};

// One service of a front room login reply: (address, name).
struct RoomService {
  std::string strSrvAddr;
  std::string strSrvName;
};

// A room as the front server lists it (30003) and admits the user to it
// (30005); the room login reply completes it.
struct RoomInfo {
  uint32_t dwRoomID = 0;
  uint32_t dwRealRoomID = 0;
  uint16_t wRoomAppID = 0;
  uint32_t dwRoomUserID = 0;
  uint32_t dwShortNumber = 0;
  uint32_t dwCompanyID = 0xFFFFFFFFu;
  uint32_t dwMaxUserCount = 0;
  uint32_t dwCurUserCount = 0;
  std::string strRoomName;
  int nVerifyMode = 1;
  int8_t bIsTopNode = 0;
  std::list<RoomService> lsService;
  std::string strRoomNodeID;
  std::string strRoomSrvNodeID;
  std::string strToken;
  uint8_t bRoomMode = 0;
  uint8_t bRoomLock = 0;
  uint8_t bH323VideoMode = 1;
  uint8_t bH323VideoNum = 0;
  int8_t bEnableRecord = 0;
  int8_t bEnableChat = 1;
  int8_t bEnableP2PChat = 1;
  int8_t bEnablePubChat = 1;
  uint8_t bChatCheck = 0;
  int8_t bEnableSendFile = 1;
  int8_t bEnableSaveWB = 0;
  int8_t bReservePresenterVideo = 0;
  int8_t bVoiceMotivation = -1;
  int8_t bWaterMarkState = 0;
  uint8_t bUserSrvAVSetting = 0;
  uint8_t bUserRight = 0;
  int64_t tStartTime = 0;
};

// Which rooms the room-list request asks for.
enum MCUROOMLISTTYPE : int32_t {
  MCUROOMLIST_USER = 0,  // the rooms of the logged-in user
  MCUROOMLIST_ALL = 1,   // every room
};
