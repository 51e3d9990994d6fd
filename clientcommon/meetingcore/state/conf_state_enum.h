// The stages of a meeting, and the codes of the state events (bus message
// 1125) that the state objects post to themselves.
#pragma once

#include <cstdint>

enum ConfStateEnum : int32_t {
  CONF_STATE_NONE = 0,
  CONF_STATE_LOGIN = 2,
  CONF_STATE_SELECT_ROOM = 3,
  CONF_STATE_LOGIN_FRONT_SERVER = 4,
  CONF_STATE_STARTUP_ROOM = 5,
  CONF_STATE_MAIN_ROOM = 6,
  CONF_STATE_GROUP_ROOM = 7,
  CONF_STATE_SWITCH_GROUP = 8,
  CONF_STATE_SWITCH_MAIN = 9,
  // Names the entrance-configuration session in the session-event routing;
  // never a current state.
  CONF_STATE_ENTRANCE_CONFIG = 11,
};

// Event codes. A code means what the state that is current at delivery
// makes of it (12 is "cancelled" to state 8 and "succeeded" to 5 and 9).
namespace confevent {
constexpr int kEnterLoginView = 0;
constexpr int kNoneEvent1 = 1;
constexpr int kLoginServer = 2;
constexpr int kQueryRoomList = 3;
constexpr int kLoginEvent4 = 4;
constexpr int kSelectRoom = 5;
constexpr int kCancelled6 = 6;
constexpr int kRoomSelected = 8;
constexpr int kStartup = 9;
constexpr int kStartupWithPassword = 10;
constexpr int kStartupWithoutUpdate = 11;
constexpr int kCode12 = 12;
constexpr int kMainRoomStarted = 13;
constexpr int kMainRoom14 = 14;
constexpr int kMainRoom15 = 15;
constexpr int kSwitchGroupStarted = 16;
constexpr int kCode17 = 17;
constexpr int kGroupRoom18 = 18;
constexpr int kGroupRoom19 = 19;
constexpr int kSwitchMainStarted = 20;
constexpr int kExited22 = 22;
}  // namespace confevent
