// The text of a well-formed room login (6501) for the room role's tests.
#pragma once

#include <cstdint>
#include <string>

namespace meetingtest {

// Builds the login as one string by joining fixed XML with the given values. They go in unescaped,
// so a token or password must not hold quotes or markup characters. VerifyMode stays 1 even when a
// password is given.
inline std::string RoomLoginText(uint32_t room, uint32_t user, const std::string& token,
                                 const std::string& password = "", int terminal_type = 1) {
  return R"(<cmd id="6501" ver="1.4"><ClientType val="1"/><TerminalType val=")" + std::to_string(terminal_type) +
         R"("/><RoomSrvNodeID val="n"/>)"
         R"(<RoomID val=")" + std::to_string(room) + R"("/><UserID val=")" + std::to_string(user) +
         R"("/><UserName val="x"/><UserType val="1"/><Token val=")" + token +
         R"("/><VerifyMode val="1"/><RoomPassword val=")" + password +
         R"("/><LanCode val="0"/><Capability><Mode val="1"/><DownBitrate val="1"/></Capability></cmd>)";
}

}  // namespace meetingtest
