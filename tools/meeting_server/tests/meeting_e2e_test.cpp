// The conference core's command writer, session event processing and
// command reader against the loopback meeting service, over real sessions of
// this process's own framework: the entrance exchange and the front user
// login, room list and room login, with success and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "baselib/wstring_convert.h"
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "clientcommon/meetingcore/session/session_event_processor.h"
#include "clientcommon/meetingcore/state/conf_state_controller.h"
#include "clientcommon/meetingcore/tests/support/bus_loop.h"
#include "tools/meeting_server/front_role.h"
#include "tools/meeting_server/server_process.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace {

// The port picks the role a test talks to, and this application number goes with it into
// CreateSession.
constexpr uint16_t kEntranceApp = 22;
constexpr uint16_t kFrontApp = 20;

// What the stage's action would hear.
class Recorder : public IConfEventCallback {
 public:
  // The id is kept, not just a flag, because Open compares it with the session it has just
  // created.
  void OnSessionCreated(uint16_t s) override { created = s; }
  void OnSessionCreateFailed(uint16_t) override { failed = true; }
  void OnFrontUserLoginRep(int result, LocalDoMainInfo& info) override {
    login_result = result;
    login = info;
    ++replies;
  }
  void OnFrontRoomListRep(int result, std::list<RoomInfo>& list, bool top) override {
    list_result = result;
    rooms = list;
    top_node = top;
    ++replies;
  }
  void OnFrontRoomLoginRep(int result, RoomInfo& r) override {
    room_result = result;
    room = r;
    ++replies;
  }
  void OnFrontRoomLogoutRep() override { ++replies; }
  void OnFrontUserLogoutRep() override { ++replies; }
  void OnEntranceConfigRep(const char* platform, const char* address, const HostResolve& r) override {
    // A std::string must not be assigned from a null pointer, so an absent platform is recorded as
    // the text "(null)", which fails a comparison instead of crashing.
    platform_type = platform ? platform : "(null)";
    config_address = address;
    resolve = r;
    ++replies;
  }
  uint16_t created = 0;
  bool failed = false;
  // Counts replies of every kind, refusals included, since the recorder was made or last reset.
  // The logout replies carry no result, so this counter is their only trace.
  int replies = 0;
  // These start at 1 because 0 means success: a result that was never delivered cannot pass for a
  // good one.
  int login_result = 1, list_result = 1, room_result = 1;
  LocalDoMainInfo login;
  std::list<RoomInfo> rooms;
  bool top_node = false;
  RoomInfo room;
  std::string platform_type, config_address;
  HostResolve resolve;
};

// Gives the processors and the handler the session manager. The pointer stays null until the
// fixture's constructor body fills it in, before a session is opened.
class Context : public ISessionEventContext {
 public:
  ISessionManager2* GetSessionManager() override { return sessions; }
  uint16_t GetKeptMainSessionID() override { return 0; }
  ISessionManager2* sessions = nullptr;
};

// The service process and the client framework are started once and shared by the whole suite,
// while each test gets its own bus, handler, recorder and session. A test that logs in therefore
// leaves its session to the destructor, not to the next test.
class MeetingServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    entrance_port_ = meetingserver::FreeTcpPort();
    front_port_ = meetingserver::FreeTcpPort();
    server_ = new meetingserver::ServerProcess();
    ASSERT_TRUE(server_->Start(ZORVEX_MEETING_SERVER_EXE,
                               {"--entrance", std::to_string(entrance_port_), "--front", std::to_string(front_port_),
                                "--demo", ZORVEX_MEETING_DEMO}))
        << server_->output();
    // A fatal assertion inside a helper only returns from that helper; this wrapper makes it end
    // the set-up here too.
    ASSERT_NO_FATAL_FAILURE(
        meetingtest::StartClientFramework("/tmp/zorvex_meeting_e2eXXXXXX", client_, sessions_));
  }
  static void TearDownTestSuite() {
    // The client side goes down first, while the service it talks to is still running.
    meetingtest::StopClientFramework(client_, sessions_);
    meetingtest::StopServer(server_);
  }

  MeetingServiceTest()
      : processors(&context), controller(&env.bus, nullptr, &processors), handler(&processors, &context, &env.bus) {
    context.sessions = sessions_;
    handler.SetConfStateController(&controller);
    writer.Init(sessions_);
  }
  ~MeetingServiceTest() override {
    // The session is closed before the drain, and both happen in the destructor body, while the
    // handler, processors and recorder that a queued event may reach are still alive. A session of
    // 0 means there is nothing to close.
    if (session) sessions_->CloseSession(session);
    // Events already posted for the session reach nothing once we are gone.
    env.Drain();
  }

  // Opens a session for state `state` (or the entrance key) and waits until
  // it is up; the writer then points at it.
  bool Open(uint16_t port, uint16_t app, int key) {
    SessionEventProcessor* processor = processors.GetEventProcessor(key);
    // The recorder is attached before the session exists, so that even its first event, created or
    // failed, finds a listener.
    processor->SetConfEventCallback(&recorder);
    WBASE_NOTIFY notify{};
    handler.GetSessionNotify(&notify);
    const std::string link = "TCP:127.0.0.1:" + std::to_string(port) + ";";
    session = sessions_->CreateSession(link.c_str(), 0, app, &notify);
    if (session == 0) return false;
    // The id is known only once CreateSession returns. It is handed over before the bus is pumped
    // below, so the events handled there meet a processor that knows its session.
    processor->SetSessionID(session);
    if (key == EventProcessorMgr::kEntranceKey) handler.SetEntranceSession(session, false);
    // Waiting for either outcome lets a failed connection end the wait at once instead of using up
    // the ten seconds.
    if (!env.PumpUntil([&] { return recorder.created == session || recorder.failed; }, std::chrono::seconds(10)))
      return false;
    writer.SetSessionID(session);
    return recorder.created == session;
  }
  // The count is a total, not a number of further replies: after a login (1), the room list is
  // awaited with 2. The caller must keep count of what it has sent.
  bool Reply(int count) {
    return env.PumpUntil([&] { return recorder.replies >= count; }, std::chrono::seconds(10));
  }
  // True means that an answer came, not that the login was accepted; callers check login_result
  // for that. The recorder must be fresh, because with an old reply still counted Reply(1) would
  // return at once, before the new answer.
  bool FrontLogin(const char* user, const char* password) {
    controller.setCurState(CONF_STATE_LOGIN);
    if (!Open(front_port_, kFrontApp, CONF_STATE_LOGIN)) return false;
    FrontClientInfo client;
    client.strProductName = "zorvex";
    client.strClientVersion = "0.1";
    FrontLoginInfo login;
    login.strUserName = user;
    login.strUserPassword = password;
    return writer.WriteFrontUserLoginReq(client, login) == 0 && Reply(1);
  }

  static inline meetingserver::ServerProcess* server_ = nullptr;
  static inline toolstest::ClientFramework* client_ = nullptr;
  static inline ISessionManager2* sessions_ = nullptr;
  static inline uint16_t entrance_port_ = 0;
  static inline uint16_t front_port_ = 0;

  // The order of these members matters: each is built after those whose addresses it is given (the
  // controller needs the bus and the processors, the handler also the context), and destruction
  // runs the other way round.
  meetingtest::BusLoop env;
  Context context;
  EventProcessorMgr processors;
  ConfStateController controller;
  SessionMsgHandler handler;
  CConfMsgProcessor writer;
  Recorder recorder;
  uint16_t session = 0;
};

TEST_F(MeetingServiceTest, EntranceConfiguration) {
  controller.setCurState(CONF_STATE_LOGIN);  // the entrance session is routed by its id, not the state
  ASSERT_TRUE(Open(entrance_port_, kEntranceApp, EventProcessorMgr::kEntranceKey));
  FrontClientInfo client;
  client.strClientVersion = "0.1";
  client.strDeviceID = "e2e-device";
  ASSERT_EQ(writer.WriteEntranceConfigReq(client), 0);
  ASSERT_TRUE(Reply(1));
  EXPECT_EQ(recorder.platform_type, "zorvex-demo");
  EXPECT_EQ(recorder.config_address, "https://127.0.0.1:8443/config");
  EXPECT_EQ(recorder.resolve.strHost, "127.0.0.1:8443/config");
  ASSERT_EQ(recorder.resolve.lsResolve.size(), 1u);
  EXPECT_EQ(recorder.resolve.lsResolve[0].nType, 2);
  EXPECT_EQ(recorder.resolve.lsResolve[0].lsAddr, (std::vector<std::string>{"127.0.0.1", "::1"}));
}

TEST_F(MeetingServiceTest, UserLoginRoomListAndRoomLogin) {
  ASSERT_TRUE(FrontLogin("alice", "alice-pw"));
  EXPECT_EQ(recorder.login_result, 0);
  EXPECT_EQ(recorder.login.dwLocalUserID, 1001u);
  EXPECT_EQ(recorder.login.strLocalNodeID, "front-node-1");

  ASSERT_EQ(writer.WriteFrontRoomListReq(MCUROOMLIST_ALL), 0);
  ASSERT_TRUE(Reply(2));
  EXPECT_EQ(recorder.list_result, 0);
  EXPECT_TRUE(recorder.top_node);
  ASSERT_EQ(recorder.rooms.size(), 2u);
  EXPECT_EQ(recorder.rooms.front().strRoomName, "Lobby");
  EXPECT_EQ(recorder.rooms.front().dwRoomID, 101u);
  EXPECT_EQ(recorder.rooms.back().strRoomName, "Board room");
  EXPECT_EQ(recorder.rooms.back().dwMaxUserCount, 8u);
  EXPECT_EQ(recorder.rooms.back().strRoomNodeID, "room-node-1");

  // The room with a password asks for it at the room login.
  ASSERT_EQ(writer.WriteFrontRoomLoginReq("room-node-1", 102, 11, nullptr), 0);
  ASSERT_TRUE(Reply(3));
  EXPECT_EQ(recorder.room_result, 0);
  EXPECT_EQ(recorder.room.dwRoomID, 102u);
  // Success here does not mean that the password was accepted, as none was sent; the verify mode
  // tells the client to ask for it. Room 101, which has no password, gives 1 in the refusals test.
  EXPECT_EQ(recorder.room.nVerifyMode, 2);
  EXPECT_EQ(recorder.room.bUserRight, 3);  // alice chairs it
  // A token nobody can guess: 128 random bits in hex.
  EXPECT_EQ(recorder.room.strToken.size(), 32u) << recorder.room.strToken;
  EXPECT_EQ(recorder.room.strToken.find_first_not_of("0123456789abcdef"), std::string::npos);
  ASSERT_EQ(recorder.room.lsService.size(), 1u);
  EXPECT_EQ(recorder.room.lsService.front().strSrvAddr, "TCP:127.0.0.1:7100;");

  ASSERT_EQ(writer.WriteFrontRoomLoginOutReq("room-node-1", 102), 0);
  ASSERT_TRUE(Reply(4));
  ASSERT_EQ(writer.WriteFrontUserLogoutReq(), 0);
  ASSERT_TRUE(Reply(5));
}

TEST_F(MeetingServiceTest, RoomLoginRefusals) {
  ASSERT_TRUE(FrontLogin("bob", "bob-pw"));
  ASSERT_EQ(recorder.login_result, 0);
  // A room is found at its own node and at the front's (the top of the
  // tree, all a login by room number knows), nowhere else.
  const struct {
    const char* node;
    uint32_t room;
    int result;
  } cases[] = {
      {"room-node-1", 999, FrontRole::kResultUnknownRoom},
      {"elsewhere-node", 101, FrontRole::kResultUnknownRoom},
      {"front-node-1", 101, 0},
  };
  // Starts at 1 for the login's own reply, so the three cases wait for totals of 2, 3 and 4, and
  // the last login below for 5.
  int replies = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    // Cleared so that the room id checked below can only come from this case's reply; a refusal
    // must leave it at 0.
    recorder.room = {};
    ASSERT_EQ(writer.WriteFrontRoomLoginReq(c.node, c.room, 11, nullptr), 0);
    ASSERT_TRUE(Reply(++replies));
    EXPECT_EQ(recorder.room_result, c.result);
    EXPECT_EQ(recorder.room.dwRoomID, c.result == 0 ? c.room : 0u);
  }
  ASSERT_EQ(writer.WriteFrontRoomLoginReq("room-node-1", 101, 11, "srv"), 0);
  ASSERT_TRUE(Reply(++replies));
  EXPECT_EQ(recorder.room_result, 0);
  EXPECT_EQ(recorder.room.nVerifyMode, 1);
  EXPECT_EQ(recorder.room.bUserRight, 2);
}

TEST_F(MeetingServiceTest, UserLoginRefusals) {
  struct Case {
    const char* user;
    const char* password;
    int result;
  };
  const Case cases[] = {
      {"alice", "wrong", FrontRole::kResultBadPassword},
      {"nobody", "x", FrontRole::kResultUnknownUser},
  };
  for (const Case& c : cases) {
    // Brings the reply count back to 0, without which the second case's Reply(1) would be met by
    // the first case's answer and its old result checked.
    recorder = Recorder();
    if (session) sessions_->CloseSession(session);
    // Zeroed so that the destructor does not close the same session again if the next Open fails
    // early.
    session = 0;
    ASSERT_TRUE(FrontLogin(c.user, c.password)) << c.user;
    EXPECT_EQ(recorder.login_result, c.result) << c.user;
    EXPECT_EQ(recorder.login.strLocalNodeID, "") << c.user;
  }
  // Without a login the room list is refused.
  ASSERT_EQ(writer.WriteFrontRoomListReq(MCUROOMLIST_ALL), 0);
  // The last refused login was reply 1 after the reset, so the list's answer is the second. It
  // also shows that the session outlives a refused login.
  ASSERT_TRUE(Reply(2));
  EXPECT_EQ(recorder.list_result, FrontRole::kResultNotLoggedIn);
}

TEST_F(MeetingServiceTest, ACommandOnAClosedSessionIsReportedAsNotSent) {
  ASSERT_TRUE(FrontLogin("alice", "alice-pw"));
  sessions_->CloseSession(session);
  // Only the fixture forgets the session, to keep the destructor from closing it twice. The writer
  // still holds the old id, which is what the next line tries out.
  session = 0;
  EXPECT_NE(writer.WriteFrontRoomListReq(MCUROOMLIST_ALL), 0);
}

}  // namespace
