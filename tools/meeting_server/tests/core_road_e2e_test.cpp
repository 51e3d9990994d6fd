// The conference core's main road end to end: the loopback meeting service
// and two headless driver clients, each a process of its own (one core per
// process), over real sessions. Each driver (one of them asking the entrance
// for its configuration first) logs in, lists the rooms,
// enters the room, and one of them moves to a group room and back; what
// they print is checked.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/screen/tests/xvfb_server.h"
#include "tools/meeting_server/server_process.h"
#include "vezororod/wnetwork/tests/proxy_peers.h"

namespace {

using proxytest::PeerStatus;
using proxytest::ProxyPeer;

// The lines of `text` that start with `prefix`, in order, without the
// meaning the driver tells in parentheses at the end.
std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (const size_t told = line.find(" ("); told != std::string::npos && line.back() == ')') line.erase(told);
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// The driver's last line.
std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class CoreRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    entrance_ = meetingserver::FreeTcpPort();
    front_ = meetingserver::FreeTcpPort();
    room_ = meetingserver::FreeTcpPort();
    media_ = meetingserver::FreeTcpPort();
    ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE,
                              {"--entrance", std::to_string(entrance_), "--front", std::to_string(front_), "--room", std::to_string(room_), "--media",
                               std::to_string(media_), "--demo", ZORVEX_MEETING_DEMO}))
        << server_.output();
  }
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0) << server_.output(); }

  std::vector<std::string> Driver(const std::string& user, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--front", "TCP:127.0.0.1:" + std::to_string(front_) + ";", "--user", user,
                                     "--password", user + "-pw", "--room", "102", "--room-password", "board-pw",
                                     "--reply-timeout", "8000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  meetingserver::ServerProcess server_;
  uint16_t entrance_ = 0;
  uint16_t front_ = 0;
  uint16_t room_ = 0;
  uint16_t media_ = 0;
};

TEST_F(CoreRoadTest, TwoClientsMeetAndOneMovesToAGroupRoomAndBackTwice) {
  meetingserver::ServerProcess alice;
  meetingserver::ServerProcess bob;
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, Driver("alice", {"--wait-user", "1002", "--invite", "1002",
                                                                    "--stay", "20000"})))
      << alice.output();
  const std::string entrance = "TCP:127.0.0.1:" + std::to_string(entrance_) + ";";
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE,
                        Driver("bob", {"--entrance", entrance, "--wait-user", "1001", "--join-group", "2"})))
      << bob.output();
  ASSERT_EQ(bob.WaitExit(60000), 0) << bob.output() << server_.output();
  // Bob is gone from alice's room; she has seen what she needs.
  ASSERT_TRUE(alice.WaitFor("user 1002 offline", 20000)) << alice.output();
  alice.Stop();

  const std::string& b = bob.output();
  // The entrance's answer came first, on its own session, and the login
  // went to the front afterwards.
  EXPECT_EQ(LinesWith(b, "entrance."),
            (std::vector<std::string>{"entrance.config zorvex-demo https://127.0.0.1:8443/config"}));
  EXPECT_LT(b.find("step entrance 0"), b.find("step login 0"));
  // The start-up's progress from the room list: no login session of its own;
  // the driver enables audio (state 6, so the media transport logs in) but
  // not video (no state 7).
  EXPECT_EQ(LinesWith(b, "startup."), (std::vector<std::string>{"startup.state 2", "startup.state 3",
                                                                   "startup.state 5", "startup.state 6",
                                                                   "startup.state 8", "startup.result 0"}));
  EXPECT_EQ(LinesWith(b, "step group "), (std::vector<std::string>{"step group 0", "step group 0"}));
  EXPECT_EQ(LinesWith(b, "step main "), (std::vector<std::string>{"step main 0", "step main 0"}));
  EXPECT_EQ(LinesWith(b, "group.state"),
            (std::vector<std::string>{"group.state 2", "group.state 9", "group.state 2", "group.state 9"}));
  // Commands written after each return reach the room: bob's group state
  // 2 on leaving and 0 after each return all arrive on his main session
  // (the room logs each), and alice, polling her list, ends seeing him back.
  ASSERT_TRUE(server_.WaitFor("user 1002 left room 102", 10000)) << server_.output();
  size_t received = 0;
  for (size_t at = server_.output().find("received 6509"); at != std::string::npos;
       at = server_.output().find("received 6509", at + 1))
    ++received;
  EXPECT_EQ(received, 4u) << server_.output();
  const auto states = LinesWith(alice.output(), "user 1002 group_state");
  ASSERT_FALSE(states.empty()) << alice.output();
  EXPECT_EQ(states.back(), "user 1002 group_state 0");
  EXPECT_NE(alice.output().find("user 1002 online"), std::string::npos);
  EXPECT_NE(b.find("step sees 0"), std::string::npos);
}

// The meeting's commands between two clients: bob turns his microphone on,
// alice (the chair) mutes it, and both see his state change; alice asks for
// bob's camera parameters and gets bob's answer (he has no camera: an
// empty list).
TEST_F(CoreRoadTest, TheChairMutesAnAttendeeAndHasHisCameraParametersAnswered) {
  meetingserver::ServerProcess alice;
  meetingserver::ServerProcess bob;
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE,
                          Driver("alice", {"--wait-user", "1002", "--mute-user", "1002", "--request-video-param",
                                           "1002", "--stay", "1500"})))
      << alice.output();
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE, Driver("bob", {"--wait-user", "1001", "--mic-on", "1", "--stay",
                                                                "30000"})))
      << bob.output();
  ASSERT_EQ(alice.WaitExit(60000), 0) << alice.output() << bob.output() << server_.output();
  ASSERT_TRUE(bob.WaitFor("main.audio 1002 0 0", 20000)) << bob.output() << server_.output();
  bob.Stop();

  const std::string& a = alice.output();
  const std::string& b = bob.output();
  EXPECT_NE(a.find("step mute 0"), std::string::npos) << a;
  EXPECT_NE(a.find("step video_param 0"), std::string::npos) << a;
  EXPECT_NE(b.find("step mic 0"), std::string::npos) << b;
  // Both sides: the microphone sent, then the chair's mute, each already in
  // the user list when the user interface hears of it.
  const std::vector<std::string> changes{"main.audio 1002 0 2 stored 2", "main.audio 1002 0 0 stored 0"};
  EXPECT_EQ(LinesWith(a, "main.audio 1002"), changes) << a;
  EXPECT_EQ(LinesWith(b, "main.audio 1002"), changes) << b;
  EXPECT_EQ(LinesWith(a, "main.video_param_rep"), (std::vector<std::string>{"main.video_param_rep 1002 items 0"}));
  // The service saw the mute come from the chair.
  EXPECT_TRUE(server_.WaitFor("room: user 1002 audio 0 state 0, set by 1001", 10000)) << server_.output();
}

// --record: the driver records its (Xvfb) screen while in the room into the
// Documents folder and names the file; the file is an MP4 with H.264.
TEST_F(CoreRoadTest, TheDriverRecordsItsScreen) {
  testing_x::XvfbServer screen(640, 480);
  if (!screen.Ok()) GTEST_SKIP() << "no Xvfb";
  char home_pattern[] = "/tmp/core_record_home.XXXXXX";
  ASSERT_NE(mkdtemp(home_pattern), nullptr);
  const std::string home = home_pattern;
  // The driver inherits these: its screen, and a home of its own.
  setenv("DISPLAY", screen.Name(), 1);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  meetingserver::ServerProcess alice;
  const bool started = alice.Start(ZORVEX_CORE_CLIENT_EXE, Driver("alice", {"--record", "1", "--stay", "2500"}));
  const int exit_code = started ? alice.WaitExit(60000) : -1;
  const std::string out = alice.output();
  std::string path;
  if (const size_t at = out.find(" into "); at != std::string::npos)
    path = out.substr(at + 6, out.find('\n', at) - at - 6);
  const bool exists = !path.empty() && std::filesystem::exists(path);
  std::string codec;
  if (exists) {
    const std::string command = "ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 '" +
                                path + "' 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[64] = {0};
      if (fgets(line, sizeof line, pipe) != nullptr) codec = line;
      pclose(pipe);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  ASSERT_EQ(exit_code, 0) << out;
  EXPECT_NE(out.find("step record 0"), std::string::npos) << out;
  EXPECT_EQ(path.rfind(home + "/Documents/", 0), 0u) << path;
  EXPECT_TRUE(exists) << out;
  EXPECT_EQ(codec, "h264\n");
}

TEST_F(CoreRoadTest, TheDriverSharesItsScreen) {
  testing_x::XvfbServer screen(640, 480);
  if (!screen.Ok()) GTEST_SKIP() << "no Xvfb";
  setenv("DISPLAY", screen.Name(), 1);
  meetingserver::ServerProcess alice;
  const size_t from = server_.output().size();
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, Driver("alice", {"--share", "--stay", "20000"})));
  // The host logs in to the room's sharing relay while the driver stays.
  EXPECT_TRUE(server_.WaitFor("host login result 0", 30000, from)) << server_.output();
  alice.Stop();
  EXPECT_NE(alice.output().find("step share 0"), std::string::npos) << alice.output();
}

// Two drivers on two screens: alice shares hers, bob watches it and his
// viewer decodes frames of her screen's size.
TEST_F(CoreRoadTest, OneDriverWatchesAnothersScreen) {
  testing_x::XvfbServer alice_screen(640, 480), bob_screen(800, 600);
  if (!alice_screen.Ok() || !bob_screen.Ok()) GTEST_SKIP() << "no Xvfb";
  setenv("DISPLAY", alice_screen.Name(), 1);
  meetingserver::ServerProcess alice, bob;
  const size_t from = server_.output().size();
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, Driver("alice", {"--share", "--stay", "30000"})));
  ASSERT_TRUE(server_.WaitFor("host login result 0", 30000, from)) << server_.output();
  setenv("DISPLAY", bob_screen.Name(), 1);
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE, Driver("bob", {"--view", "1001", "--stay", "15000"})));
  EXPECT_TRUE(bob.WaitFor("view.frame 640x480", 30000)) << bob.output();
  bob.Stop();
  alice.Stop();
  EXPECT_NE(bob.output().find("step view 0"), std::string::npos) << bob.output();
}

TEST_F(CoreRoadTest, LeavingFromAGroupRoomLogsOutOfBothRooms) {
  meetingserver::ServerProcess alice;
  meetingserver::ServerProcess bob;
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, Driver("alice", {"--wait-user", "1002", "--invite", "1002",
                                                                    "--stay", "20000"})))
      << alice.output();
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE,
                        Driver("bob", {"--wait-user", "1001", "--join-group", "1", "--leave-in-group", "1"})))
      << bob.output();
  ASSERT_EQ(bob.WaitExit(60000), 0) << bob.output();
  ASSERT_TRUE(server_.WaitFor("user 1002 left room 102 (logout)", 10000)) << server_.output();
  EXPECT_NE(server_.output().find("user 1002 left room 90001 (logout)"), std::string::npos) << server_.output();
  alice.Stop();
}

TEST_F(CoreRoadTest, AWrongPasswordEndsTheRoadAtTheLogin) {
  meetingserver::ServerProcess eve;
  std::vector<std::string> args = Driver("alice", {});
  args[5] = "not-the-password";
  ASSERT_TRUE(eve.Start(ZORVEX_CORE_CLIENT_EXE, args)) << eve.output();
  EXPECT_EQ(eve.WaitExit(30000), 1) << eve.output();
  const auto results = LinesWith(eve.output(), "login.result");
  ASSERT_EQ(results.size(), 1u) << eve.output();
  EXPECT_NE(results[0], "login.result 0");
  EXPECT_TRUE(LinesWith(eve.output(), "rooms.").empty());
}

// Every road of the room start-up against the service: from the room list
// or straight away with the start-up's own login, with the room's password
// given up front, typed when the room asks for it, or typed wrong.
// Every road of the room start-up, one driver each: a test of its own per
// road, since each is a whole driver process start on a machine that may be
// loaded.
struct StartupRoad {
  const char* name;
  std::vector<std::string> args;
  int status;
  bool logs_in_first;     // the login step and the room list before the start-up
  bool asked;             // the room asked for its password
  const char* last_line;  // how the driver's story ends
};

class CoreRoadStartupTest : public CoreRoadTest, public ::testing::WithParamInterface<StartupRoad> {};

TEST_P(CoreRoadStartupTest, EveryRoadOfTheRoomStartup) {
  const StartupRoad& road = GetParam();
  const std::string front = "TCP:127.0.0.1:" + std::to_string(front_) + ";";
  std::vector<std::string> args = {"--front", front, "--user", "alice", "--password", "alice-pw",
                                   "--reply-timeout", "8000"};
  args.insert(args.end(), road.args.begin(), road.args.end());
  meetingserver::ServerProcess driver;
  ASSERT_TRUE(driver.Start(ZORVEX_CORE_CLIENT_EXE, args)) << driver.output();
  ASSERT_EQ(driver.WaitExit(60000), road.status) << driver.output() << server_.output();
  const std::string& out = driver.output();
  EXPECT_EQ(!LinesWith(out, "step login ").empty(), road.logs_in_first) << out;
  EXPECT_EQ(!LinesWith(out, "rooms.loaded").empty(), road.logs_in_first) << out;
  EXPECT_EQ(LinesWith(out, "startup.password_wanted").size(), road.asked ? 1u : 0u) << out;
  EXPECT_EQ(LastLine(out), road.last_line) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, CoreRoadStartupTest,
    ::testing::Values(
        StartupRoad{"ListPasswordTypedWhenAsked", {"--room", "102", "--answer-password", "board-pw"}, 0, true, true,
                    "The meeting road succeeded: entered room 102 as alice and left it."},
        StartupRoad{"DirectNoPassword", {"--room", "101", "--direct", "room-node-1"}, 0, false, false,
                    "The meeting road succeeded: entered room 101 as alice and left it."},
        StartupRoad{"DirectPasswordUpFront",
                    {"--room", "102", "--direct", "room-node-1", "--room-password", "board-pw"}, 0, false, false,
                    "The meeting road succeeded: entered room 102 as alice and left it."},
        StartupRoad{"DirectPasswordTypedWhenAsked",
                    {"--room", "102", "--direct", "room-node-1", "--answer-password", "board-pw"}, 0, false, true,
                    "The meeting road succeeded: entered room 102 as alice and left it."},
        StartupRoad{"DirectWrongPasswordTyped",
                    {"--room", "102", "--direct", "room-node-1", "--answer-password", "nope"}, 1, false, true,
                    "The meeting road failed at step enter: 8453, wrong room password."},
        StartupRoad{"ListNoPasswordAtAll", {"--room", "102"}, 1, true, true,
                    "The meeting road failed at step enter: 8457, the room asks for its password."}),
    [](const ::testing::TestParamInfo<StartupRoad>& info) { return std::string(info.param.name); });

// The same road through a proxy on loopback, as the network settings set it.
TEST_F(CoreRoadTest, TheRoadThroughASocks5AndAnHttpConnectProxy) {
  struct Row {
    const char* name;
    ProxyPeer::Kind kind;
    const char* option;
  };
  for (const Row& row : {Row{"dante", ProxyPeer::Kind::kDante, "--socks5"},
                         Row{"tinyproxy", ProxyPeer::Kind::kTinyproxy, "--http-proxy"}}) {
    SCOPED_TRACE(row.name);
    ProxyPeer proxy(row.kind);
    const PeerStatus status = proxy.Start();
    if (status == PeerStatus::kMissing) {
      std::printf("skipped %s: %s\n", row.name, proxy.why().c_str());
      continue;
    }
    ASSERT_EQ(status, PeerStatus::kStarted) << proxy.why();
    meetingserver::ServerProcess alice;
    std::vector<std::string> args = Driver("alice", {row.option, "127.0.0.1:" + std::to_string(proxy.port())});
    args[7] = "101";  // the room without a password
    ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, args)) << alice.output();
    EXPECT_EQ(alice.WaitExit(60000), 0) << alice.output() << server_.output();
    EXPECT_EQ(LinesWith(alice.output(), "startup.result"), (std::vector<std::string>{"startup.result 0"}));
  }
}

}  // namespace
