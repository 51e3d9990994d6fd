// Several clients in one room of the loopback meeting service, end to end:
// each logs in at the front server, then at the room with the front's token,
// over real sessions of this process's framework, with the core's writer,
// reader and user manager. Each client's events are taken by polling its
// sessions, every wait with a deadline.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "baselib/wstring_convert.h"
#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "clientcommon/meetingcore/users/user_manager.h"
#include "tools/meeting_server/room_role.h"
#include "tools/meeting_server/server_process.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/core/session_event.h"

namespace {

using meetingserver::NowMs;

// The tests run the meeting service as a child process for the whole suite and play the
// participants themselves. A Client opens a session to the front server, logs in there, is given a
// user id and a token, and takes both to the room server on a second session. Nothing reaches a
// Client by itself: its waits drain the sessions and hand the data to the parser, and the
// callbacks store what was heard in the user list and in plain fields. A test therefore acts
// through one client's writer, then pumps another client until the expected state shows.
constexpr uint16_t kRoomE2eFrontApp = 20;
constexpr uint16_t kRoomApp = 11;

// Session notifies are dropped here because a Client finds its events by polling GetEvent, so
// there is nobody to wake.
int Ignore(uint32_t, uint64_t, int64_t, uint32_t, uint64_t) { return 1; }

// One control message as OnVNCControlState heard it. The tests number their messages through
// `state`, so the order and the recipients can be checked afterwards.
struct TransRecord {
  uint32_t source = 0;
  uint32_t destination = 0;
  uint8_t state = 0;
};

// One participant: its sessions, writer, reader and user list.
class Client : public IConfEventCallback {
 public:
  // The session manager is borrowed: the client closes its own sessions on it and does not free
  // it, so the manager must outlive the client.
  explicit Client(ISessionManager2* sessions) : sessions_(sessions) { writer.Init(sessions); }
  // An id of 0 stands for no session, which covers a login that failed half way and a room session
  // already closed by CloseRoomSession.
  ~Client() override {
    for (uint16_t id : {front_, room_})
      if (id) sessions_->CloseSession(id);
  }

  // Opens a session and waits until it is up.
  uint16_t Open(const std::string& link, uint16_t app) {
    WBASE_NOTIFY notify{};
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify.pCallback = &Ignore;
    const uint16_t id = sessions_->CreateSession3(link.c_str(), 0, app, &notify, 0, FALSE);
    if (id == 0) return 0;
    const int64_t end = NowMs() + 10000;
    while (NowMs() < end) {
      // Each event taken is freed before the loop goes on or returns. Events queued behind the
      // created one stay in the session for a later Drain.
      while (SESSION_EVENT* event = sessions_->GetEvent(id)) {
        const bool created = event->nEventType == SESSION_EVENT_CREATED;
        sessions_->FreeEvent(id, event);
        if (created) return id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The session did not come up in time. It is closed here because the caller only gets 0, the
    // same as for a failed creation, and would have no id to close.
    sessions_->CloseSession(id);
    return 0;
  }

  // Reads every event of the client's sessions until `done` holds or ten
  // seconds passed.
  bool PumpUntil(const std::function<bool()>& done, int limit_ms = 10000) {
    // Each round drains first, then asks `done`, and looks at the clock last, so the condition is
    // tested at least once, even with a limit of 0.
    const int64_t end = NowMs() + limit_ms;
    for (;;) {
      Drain();
      if (done()) return true;
      if (NowMs() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Takes all waiting events of both sessions without blocking. The front session is still read
  // after the room login, since it stays open until the client ends.
  void Drain() {
    for (uint16_t id : {front_, room_}) {
      if (!id) continue;
      while (SESSION_EVENT* event = sessions_->GetEvent(id)) {
        // The event is freed only after the parser is done with it, since the parser reads
        // straight from the event's buffer. Events of other kinds are freed unread.
        if (event->nEventType == SESSION_EVENT_DATA) parser.ProcessMsg(id, event->pData, event->nDataLen, this);
        sessions_->FreeEvent(id, event);
      }
    }
  }

  // Front login and room admission, then the room login with the token.
  bool Enter(uint16_t front_port, uint16_t room_port, const char* user, const char* password, uint32_t room_id,
             const char* room_password = "") {
    // True means the front server let the user through and the room server answered, not that the
    // room let the user in. With a wrong password for room 102 this returns true and login_result
    // holds the refusal, so a test must look at both. It is meant for one use on a fresh client,
    // as the two front results are not set back to 1 here.
    front_ = Open("TCP:127.0.0.1:" + std::to_string(front_port) + ";", kRoomE2eFrontApp);
    if (!front_) return false;
    writer.SetSessionID(front_);
    FrontClientInfo client;
    client.strProductName = "zorvex";
    FrontLoginInfo login;
    login.strUserName = user;
    login.strNickName = user;
    login.strUserPassword = password ? password : "";
    // A null password enters as an unregistered guest, while an empty one is still a registered
    // login with an empty password.
    login.bLoginWithUnRegister = password == nullptr;
    // front_login_ starts at 1, which stands for no reply yet, and the wait ends when
    // OnFrontUserLoginRep replaces it. Only 0 lets the login go on.
    if (writer.WriteFrontUserLoginReq(client, login) != 0 || !PumpUntil([&] { return front_login_ != 1; }) ||
        front_login_ != 0)
      return false;
    // The reply to this request fills admitted_ with the user id and the token, so the room login
    // cannot be written before it has come.
    if (writer.WriteFrontRoomLoginReq("room-node-1", room_id, kRoomApp, nullptr) != 0 ||
        !PumpUntil([&] { return front_room_ != 1; }) || front_room_ != 0)
      return false;
    // The user id comes from the admission and not from the test, because a guest such as carol
    // does not know hers beforehand.
    return LoginRoom(room_port, admitted_.dwRoomUserID, room_id, admitted_.strToken, user, room_password);
  }

  // Logs in at the room server alone, with whatever user id and token it is given. Enter uses it
  // with the front's answer, the refusal test with forged pairs, and the group test with a token
  // handed out inside the room.
  bool LoginRoom(uint16_t room_port, uint32_t user_id, uint32_t room_id, const std::string& token, const char* name,
                 const char* room_password) {
    // Kept for OnLoginRep, which puts this id on the client's own user record.
    local_id_ = user_id;
    room_ = Open("TCP:127.0.0.1:" + std::to_string(room_port) + ";", kRoomApp);
    if (!room_) return false;
    // From here on the writer sends to the room, so front requests have to be written before this
    // point.
    writer.SetSessionID(room_);
    RoomLoginRequest request;
    request.strRoomSrvNodeID = "room-srv-1";
    request.dwRoomID = room_id;
    request.dwUserID = user_id;
    request.strUserName = name;
    request.strToken = token;
    // The mode follows the password: "board-pw" gives 2, an empty string gives 1. The string must
    // not be null, since its first character is read.
    request.nVerifyMode = room_password[0] ? 2 : 1;
    request.strRoomPassword = room_password;
    // Set back to "no reply" before the request goes out, so that a result left by an earlier
    // login cannot end the wait below.
    login_result = 1;
    if (writer.WriteLoginReq(request) != 0) return false;
    return PumpUntil([&] { return login_result != 1; });
  }

  // Holds the user id and token only after Enter got past the front server's room admission.
  const RoomInfo& admitted() const { return admitted_; }
  // Ends the connection without writing a logout, which is how a lost participant looks to the
  // service. Zeroing the id keeps Drain and the destructor off the closed session.
  void CloseRoomSession() {
    sessions_->CloseSession(room_);
    room_ = 0;
  }
  uint16_t room_session() const { return room_; }

  // --- What the client hears -------------------------------------------
  void OnFrontUserLoginRep(int result, LocalDoMainInfo&) override { front_login_ = result; }
  void OnFrontRoomLoginRep(int result, RoomInfo& room) override {
    // The room record is stored for a refusal as well, so the result has to be checked before
    // admitted_ is used, as Enter does.
    front_room_ = result;
    admitted_ = room;
  }
  void OnLoginRep(int result, std::list<DeptNodeInfo>& nodes, std::list<DeptNodeInfo>& depts, RoomInfo& room,
                  RoomConfig&, RoomUserInfo& self, VideoParam&, RoomSrvInfo& servers) override {
    login_result = result;
    // On a refusal only the result is kept, and the user list and media fields stay as they were.
    if (result != 0) return;
    room_info = room;
    // The client's own record is given the id it logged in with before it is added, so that
    // GetLocalUser and the other users' lookups agree on it.
    self.dwUserID = local_id_;
    users.SetLocalUserID(self.dwUserID);
    users.SetNodeList(nodes);
    users.SetDeptList(depts, 1);
    users.AddUser(self);
    parser.RoomReader().SetLocalUserID(self.dwUserID);
    media_link = servers.media.strAddrLink;
    media_app = servers.media.wAppID;
  }
  // Serves both the initial list and later arrivals. A user already listed is replaced and not
  // added again, so somebody who comes back after going offline keeps a single record.
  void OnUserEnter(std::vector<RoomUserInfo>& list) override {
    for (RoomUserInfo& user : list) {
      if (!users.ModifyUser(user.dwUserID, user)) users.AddUser(user);
    }
  }
  // The record stays in the list, marked offline, which is why Sees can still find a user who has
  // left.
  void OnUserLeave(uint32_t user) override { users.UserOffline(user); }
  void OnUserVideoState(uint32_t user, std::map<uint32_t, VideoChannel>& videos) override {
    // GetUser fills a copy, so the changed record has to be written back with ModifyUser or the
    // new states would be lost. News of a user not in the list is ignored.
    RoomUserInfo record;
    if (!users.GetUser(user, record)) return;
    for (const auto& [id, channel] : videos) {
      record.vclMgr.SetChannelState(channel.bID, channel.bState);
    }
    users.ModifyUser(user, record);
  }
  void OnUserAVInfoState(uint32_t user, int8_t, int8_t, int8_t, AudioChannel&, int,
                         std::map<uint32_t, VideoChannel>& videos) override {
    RoomUserInfo record;
    if (!users.GetUser(user, record)) return;
    // Adds the announced channels with their names to a copy of the user's record, which is then
    // written back as above.
    for (const auto& [id, channel] : videos) record.vclMgr.AddChannel(channel);
    users.ModifyUser(user, record);
  }
  void OnVNCControlState(uint32_t source, uint32_t destination, uint8_t state) override {
    received.push_back({source, destination, state});
  }
  void OnCreateGroupRoomMsg(const std::list<GroupRoomInfo>& rooms) override { groups = rooms; }
  void OnUserEnterGroupRoomRep(uint32_t source, const GroupRoomInfo& room, uint8_t right) override {
    sent_to_group = room;
    group_right = right;
  }

  CConfMsgProcessor writer;
  ConfMsgParser parser;
  CUserManager users;
  // 1 while no reply has come, 0 once in the room, otherwise the room role's refusal code.
  int login_result = 1;
  RoomInfo room_info;
  // Address and application id of the media server as the room's login reply names them. They stay
  // empty and 0 until a login succeeds.
  std::string media_link;
  uint16_t media_app = 0;
  std::vector<TransRecord> received;
  std::list<GroupRoomInfo> groups;
  GroupRoomInfo sent_to_group;
  uint8_t group_right = 0;

 private:
  ISessionManager2* sessions_;
  uint16_t front_ = 0;
  uint16_t room_ = 0;
  int front_login_ = 1;
  int front_room_ = 1;
  RoomInfo admitted_;
  uint32_t local_id_ = 0;
};

// All tests of the suite share one service process and one client framework, so a room lives on
// from test to test. The clients belong to the single test and close their sessions when it ends.
class RoomServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Writing to a connection the other side has closed raises SIGPIPE, which by default would end
    // the whole test process.
    signal(SIGPIPE, SIG_IGN);
    // The ports are picked before the service starts, because the tests need them to connect and
    // to check the addresses the service hands out.
    front_port_ = meetingserver::FreeTcpPort();
    room_port_ = meetingserver::FreeTcpPort();
    media_port_ = meetingserver::FreeTcpPort();
    server_ = new meetingserver::ServerProcess();
    ASSERT_TRUE(server_->Start(ZORVEX_MEETING_SERVER_EXE,
                               {"--front", std::to_string(front_port_), "--room", std::to_string(room_port_),
                                "--media", std::to_string(media_port_), "--media-app", "5", "--demo",
                                ZORVEX_MEETING_DEMO}))
        << server_->output();
    // An ASSERT inside the helper only leaves the helper. This wrapper makes its failure end the
    // set-up as well.
    ASSERT_NO_FATAL_FAILURE(
        meetingtest::StartClientFramework("/tmp/zorvex_room_e2eXXXXXX", client_, sessions_));
  }
  static void TearDownTestSuite() {
    // The client side goes down first, while the service it is connected to still runs.
    meetingtest::StopClientFramework(client_, sessions_);
    meetingtest::StopServer(server_);
  }

  std::unique_ptr<Client> NewClient() { return std::make_unique<Client>(sessions_); }
  // False both for an unknown user and for one in another state, so waiting on it covers the
  // arrival and the state change together.
  static bool Sees(Client& who, uint32_t user, uint8_t state = RoomUserInfo::kOnline) {
    RoomUserInfo record;
    return who.users.GetUser(user, record) && record.bUserState == state;
  }

  static inline meetingserver::ServerProcess* server_ = nullptr;
  static inline toolstest::ClientFramework* client_ = nullptr;
  static inline ISessionManager2* sessions_ = nullptr;
  static inline uint16_t front_port_ = 0;
  static inline uint16_t room_port_ = 0;
  static inline uint16_t media_port_ = 0;
};

TEST_F(RoomServiceTest, TwoUsersSeeEachOtherTheirStatesAndTheirLeaving) {
  auto alice = NewClient();
  auto bob = NewClient();
  ASSERT_TRUE(alice->Enter(front_port_, room_port_, "alice", "alice-pw", 101)) << server_->output();
  ASSERT_EQ(alice->login_result, 0);
  EXPECT_EQ(alice->room_info.strRoomName, "Lobby");
  // The login reply names the media server running beside the room.
  EXPECT_EQ(alice->media_link, "TCP:127.0.0.1:" + std::to_string(media_port_) + ";");
  // The 5 is the --media-app value from the suite's set-up, passed on by the service.
  EXPECT_EQ(alice->media_app, 5);
  ASSERT_TRUE(bob->Enter(front_port_, room_port_, "bob", "bob-pw", 101)) << server_->output();
  ASSERT_EQ(bob->login_result, 0);

  // Each sees the other in its list (the arrival reaches alice, the initial
  // list reaches bob).
  ASSERT_TRUE(alice->PumpUntil([&] { return Sees(*alice, 1002); })) << server_->output();
  ASSERT_TRUE(bob->PumpUntil([&] { return Sees(*bob, 1001); })) << server_->output();
  std::vector<RoomUserInfo> list;
  bob->users.GetUserList(list, IUserManager::kWithLocal);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].dwUserID, 1002u);  // the local user first
  EXPECT_EQ(list[1].strNickName, "Alice");

  // Alice announces a camera and starts sending it: bob sees the state.
  VideoChannel camera;
  camera.bID = 0;
  camera.nOperation = 1;
  camera.strName = "Front camera";
  ASSERT_EQ(alice->writer.WriteUserVideoInfo(1001, camera), 0);
  // The state is written after the channel's name on the same session. Once bob sees state 2, the
  // announcement before it has been read too, so the name can be checked below without another
  // wait.
  ASSERT_EQ(alice->writer.WriteUserVideoState(1001, 0, 2), 0);
  ASSERT_TRUE(bob->PumpUntil([&] {
    RoomUserInfo record;
    return bob->users.GetUser(1001, record) && record.vclMgr.GetChannelState(0) == 2;
  })) << server_->output();
  RoomUserInfo seen;
  ASSERT_TRUE(bob->users.GetUser(1001, seen));
  VideoChannel channel;
  ASSERT_TRUE(seen.vclMgr.GetChannel(0, channel));
  EXPECT_EQ(channel.strName, "Front camera");

  // A third participant arriving later gets alice's camera in the list.
  auto carol = NewClient();
  // Without a password carol enters as a guest, which also shows that guests get the room's
  // current state and not just later changes.
  ASSERT_TRUE(carol->Enter(front_port_, room_port_, "carol", nullptr, 101)) << server_->output();
  ASSERT_TRUE(carol->PumpUntil([&] {
    RoomUserInfo record;
    return carol->users.GetUser(1001, record) && record.vclMgr.GetChannelState(0) == 2;
  })) << server_->output();

  // Bob's session ends without a logout: alice sees him offline.
  bob->CloseRoomSession();
  ASSERT_TRUE(alice->PumpUntil([&] { return Sees(*alice, 1002, RoomUserInfo::kOffline); })) << server_->output();
  // Bob's record is still in the list at this point but no longer counts as online.
  EXPECT_EQ(alice->users.GetOnlineUserCount(), 2u);  // alice and carol
}

TEST_F(RoomServiceTest, TransparentDataToAListReachesExactlyTheNamedUsers) {
  auto alice = NewClient();
  auto bob = NewClient();
  auto carol = NewClient();
  ASSERT_TRUE(alice->Enter(front_port_, room_port_, "alice", "alice-pw", 101)) << server_->output();
  ASSERT_TRUE(bob->Enter(front_port_, room_port_, "bob", "bob-pw", 101)) << server_->output();
  ASSERT_TRUE(carol->Enter(front_port_, room_port_, "carol", nullptr, 101)) << server_->output();
  RoomUserInfo me;
  ASSERT_TRUE(carol->users.GetLocalUser(me));
  // The service chose this id at the guest login, so it is read back from carol's own list.
  const uint32_t carol_id = me.dwUserID;
  ASSERT_TRUE(alice->PumpUntil([&] { return Sees(*alice, carol_id) && Sees(*alice, 1002); }));

  // Builds the smallest message OnVNCControlState reports: an id and a state. Only the state
  // differs between the three messages.
  auto msg = [](uint8_t state) {
    TiXmlElement element("msg");
    element.SetAttribute("id", transmsg::kVNCControlState);
    TiXmlElement field("state");
    field.SetAttribute("val", state);
    element.InsertEndChild(field);
    return element;
  };
  // To bob only, then to bob and carol, then to carol only: on one ordered
  // connection carol's first message must be the second one.
  ASSERT_EQ(alice->writer.WriteTransData(1001, std::vector<uint32_t>{1002}, msg(1)), 0);
  // 424242 is a user id nobody here has. It must not keep the message from the two real
  // recipients.
  ASSERT_EQ(alice->writer.WriteTransData(1001, std::vector<uint32_t>{1002, carol_id, 424242}, msg(2)), 0);
  ASSERT_EQ(alice->writer.WriteTransData(1001, std::vector<uint32_t>{carol_id}, msg(3)), 0);
  ASSERT_TRUE(bob->PumpUntil([&] { return bob->received.size() >= 2; })) << server_->output();
  ASSERT_TRUE(carol->PumpUntil([&] { return carol->received.size() >= 2; })) << server_->output();
  // Of the states 1, 2 and 3 sent, bob must hold 1 and 2, and carol 2 and 3.
  ASSERT_EQ(bob->received.size(), 2u);
  EXPECT_EQ(bob->received[0].state, 1);
  EXPECT_EQ(bob->received[1].state, 2);
  for (const TransRecord& r : bob->received) {
    EXPECT_EQ(r.source, 1001u);
    EXPECT_EQ(r.destination, 1002u);  // one message per recipient, its own id
  }
  ASSERT_EQ(carol->received.size(), 2u);
  EXPECT_EQ(carol->received[0].state, 2);
  EXPECT_EQ(carol->received[1].state, 3);
  EXPECT_EQ(carol->received[0].destination, carol_id);
  // The sender hears nothing of its own messages.
  alice->Drain();
  EXPECT_TRUE(alice->received.empty());
}

TEST_F(RoomServiceTest, RoomLoginRefusals) {
  // Room 102 asks for its password when none is given, and refuses a wrong one.
  auto asked = NewClient();
  // Enter only says that an answer came. The refusal itself is in login_result, checked on the
  // next line.
  ASSERT_TRUE(asked->Enter(front_port_, room_port_, "alice", "alice-pw", 102, "")) << server_->output();
  EXPECT_EQ(asked->login_result, RoomRole::kResultPasswordWanted);
  auto wrong = NewClient();
  ASSERT_TRUE(wrong->Enter(front_port_, room_port_, "alice", "alice-pw", 102, "wrong")) << server_->output();
  EXPECT_EQ(wrong->login_result, RoomRole::kResultBadPassword);

  // Alice is in room 101. Nobody else gets in with her token, with a token
  // of the old predictable form or with one made up, and she stays.
  auto alice = NewClient();
  ASSERT_TRUE(alice->Enter(front_port_, room_port_, "alice", "alice-pw", 101)) << server_->output();
  ASSERT_EQ(alice->login_result, 0);
  const std::string hers = alice->admitted().strToken;
  EXPECT_EQ(hers.size(), 32u) << hers;
  // In turn: a valid token under another user's id, two guessable texts, and a text of the right
  // length that was not handed out. The last two claim to be alice herself, who is in the room at
  // that moment.
  const struct {
    uint32_t user;
    std::string token;
  } refused[] = {{1002, hers}, {1002, "tok-101-1002"}, {1001, "tok-101-1001"}, {1001, std::string(32, '0')}};
  for (const auto& c : refused) {
    auto stranger = NewClient();
    // The front server is left out, since a forger would go to the room port directly. A new
    // client for each case keeps the results apart.
    ASSERT_TRUE(stranger->LoginRoom(room_port_, c.user, 101, c.token, "x", ""));
    EXPECT_EQ(stranger->login_result, RoomRole::kResultBadToken) << c.user << " " << c.token;
  }
  auto bob = NewClient();
  ASSERT_TRUE(bob->Enter(front_port_, room_port_, "bob", "bob-pw", 101)) << server_->output();
  ASSERT_EQ(bob->login_result, 0);
  EXPECT_NE(bob->admitted().strToken, hers);
  // Bob's list names alice: no forged login took her place.
  EXPECT_TRUE(bob->PumpUntil([&] {
    RoomUserInfo user;
    return bob->users.GetUser(1001, user);
  })) << server_->output();
  EXPECT_EQ(server_->output().find("user 1001 left room 101"), std::string::npos) << server_->output();
}

TEST_F(RoomServiceTest, GroupRoomIsCreatedEnteredAndLoggedInto) {
  auto alice = NewClient();
  auto bob = NewClient();
  ASSERT_TRUE(alice->Enter(front_port_, room_port_, "alice", "alice-pw", 102, "board-pw")) << server_->output();
  ASSERT_EQ(alice->login_result, 0);
  ASSERT_TRUE(bob->Enter(front_port_, room_port_, "bob", "bob-pw", 102, "board-pw")) << server_->output();
  ASSERT_EQ(bob->login_result, 0);

  GroupRoomInfo group;
  group.strTheme = "Breakout";
  group.dwMaxUserCount = 4;
  group.bEnableJoin = 1;
  group.bEnableLeave = 1;
  // Bob is the only member named, with right 2. The same map is sent again with the request to
  // enter, and the 2 must come back to him as group_right.
  group.mapUser[1002].bUserRight = 2;
  ASSERT_EQ(alice->writer.WriteCreateGroupRoom({group}), 0);
  ASSERT_TRUE(bob->PumpUntil([&] { return !bob->groups.empty(); })) << server_->output();
  // The service gives the group its room number, so the test has to learn it from the notice bob
  // received.
  const uint32_t group_id = bob->groups.front().dwRoomID;
  EXPECT_EQ(bob->groups.front().strTheme, "Breakout");
  // The test sets no creator, so alice's id must have been filled in on the way.
  EXPECT_EQ(bob->groups.front().dwCreator, 1001u);

  ASSERT_EQ(alice->writer.WriteEnterGroupRoomReq(group_id, group.mapUser), 0);
  ASSERT_TRUE(bob->PumpUntil([&] { return bob->sent_to_group.dwRoomID == group_id; })) << server_->output();
  EXPECT_EQ(bob->group_right, 2);
  EXPECT_EQ(bob->sent_to_group.strSrvAddr, "TCP:127.0.0.1:" + std::to_string(room_port_) + ";");

  // Bob logs in to the group room with the token he was given.
  auto bob_in_group = NewClient();
  // A second client is used for bob, so his first one stays in room 102 while this one enters the
  // group. The front server has no part in it: the token from the notice is enough.
  ASSERT_TRUE(bob_in_group->LoginRoom(room_port_, 1002, group_id, bob->sent_to_group.strToken, "bob", ""));
  EXPECT_EQ(bob_in_group->login_result, 0);
  // The group's theme serves as its room name.
  EXPECT_EQ(bob_in_group->room_info.strRoomName, "Breakout");
}

}  // namespace
