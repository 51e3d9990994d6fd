// The loopback meeting service and the headless drivers as the end-to-end
// media tests and benchmarks start them: the service on free loopback
// ports with the demo users and rooms, each driver entering room 102 as a
// demo user.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "tools/meeting_server/server_process.h"

namespace meetingserver {

// The service's arguments: entrance, front (its port goes to *front), room
// and media roles, the media server also on UDP when asked, and `loss`
// percent of the media units dropped (seeded) when above 0.
inline std::vector<std::string> RoomServiceArgs(uint16_t* front, int loss, int seed, bool media_udp) {
  *front = FreeTcpPort();
  std::vector<std::string> args = {"--entrance", std::to_string(FreeTcpPort()), "--front", std::to_string(*front),
                                   "--room",     std::to_string(FreeTcpPort()), "--media", std::to_string(FreeTcpPort()),
                                   "--demo",     ZORVEX_MEETING_DEMO};
  if (media_udp) args.insert(args.end(), {"--media-udp", std::to_string(sessiontest::FreeLoopbackPort(SOCK_DGRAM))});
  if (loss > 0) args.insert(args.end(), {"--loss", std::to_string(loss), "--seed", std::to_string(seed)});
  return args;
}

// A driver entering room 102 as `user` (password "<user>-pw") through the
// front at `front`, then `extra`.
inline std::vector<std::string> RoomDriverArgs(uint16_t front, const std::string& user,
                                               const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"--front", "TCP:127.0.0.1:" + std::to_string(front) + ";", "--user", user,
                                   "--password", user + "-pw", "--room", "102", "--room-password", "board-pw",
                                   "--reply-timeout", "8000"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace meetingserver
