// The user interface's copy of one room: an entry of the room list or the
// room the user is in, with the servers that carry it. Plain values, filled
// from the core's RoomInfo records by roomInfoToObj (room_conversions.h) and
// handed to the room list and the start-up window.
//
// Threads: a value; whoever holds a copy owns it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvmodels {

// One server of a room.
struct RoomServiceInfoObj {
  std::string strSrvAddr;  // as the core gives it
  std::string strSrvName;
  bool operator==(const RoomServiceInfoObj&) const = default;
};

struct RoomInfoObj {
  uint64_t dwRoomID = 0;
  uint16_t wRoomAppID = 0;  // the room service's application id at the front server
  uint64_t dwRoomUserID = 0;  // the local user's id in this room
  uint64_t dwCompanyID = 0;
  uint64_t dwMaxUserCount = 0;
  uint64_t dwCurUserCount = 0;
  std::string strRoomName;
  int32_t nVerifyMode = 0;
  int8_t bIsTopNode = 0;  // a top node of the room tree
  std::vector<RoomServiceInfoObj> lsService;
  std::string strRoomNodeID;
  std::string strRoomSrvNodeID;
  std::string strToken;  // of the room login
  uint8_t bRoomMode = 0;
  uint8_t bRoomLock = 0;
  int8_t bEnableRecord = 0;
  int8_t bEnableChat = 0;
  int8_t bEnableP2PChat = 0;
  int8_t bEnablePubChat = 0;
  int8_t bEnableSendFile = 0;
  int8_t bEnableSaveWB = 0;
  int8_t bReservePresenterVideo = 0;
  int8_t bWaterMarkState = 0;
  uint8_t bUserSrvAVSetting = 0;  // the server's audio and video settings apply
  uint8_t bUserRight = 0;         // the local user's right in the room
  int64_t tStartTime = 0;
  bool operator==(const RoomInfoObj&) const = default;
};

}  // namespace zvmodels
