// A group (breakout) room as the windows describe it to the core, with its
// members keyed by user id. Plain values; groupRoomInfoFromObj
// (room_conversions.h) writes the core's GroupRoomInfo record from it.
//
// Threads: a value; whoever holds a copy owns it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zvmodels {

struct GroupRoomUserObj {
  uint64_t dwUserID = 0;
  uint8_t bUserRight = 0;
  bool operator==(const GroupRoomUserObj&) const = default;
};

struct GroupRoomInfoObj {
  uint64_t dwRoomID = 0;
  uint64_t dwCreator = 0;
  uint64_t dwLocalTime = 0;
  uint64_t dwDuration = 0;
  uint64_t dwMaxUserCount = 0;
  uint8_t bEnableJoin = 0;
  uint8_t bEnableLeave = 0;
  std::string strTheme;
  std::string strRoomSrvNodeID;
  std::string strSrvAddr;
  std::string strToken;
  // Members by user id; none until a caller sets them.
  std::map<uint64_t, GroupRoomUserObj> mapUser;
  bool operator==(const GroupRoomInfoObj&) const = default;
};

}  // namespace zvmodels
