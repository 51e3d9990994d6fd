// The conference core's actions, driven through the state objects of one
// in-process core against the entrance, front and room roles of the
// loopback service, hosted in the same process on a loopback port (and, for
// the real media transport, its media server). A script between the
// roles and the wire changes, drops or adds replies, so that every row of
// the actions' result tables can be shown over real sessions.
#include <arpa/inet.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "clientcommon/meetingcore/actions/login_front_action.h"
#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "clientcommon/meetingcore/tests/container/fake_components.h"
#include "platform/main_run_loop.h"
#include "tools/core_client/core_client.h"
#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/entrance_role.h"
#include "tools/meeting_server/front_role.h"
#include "tools/meeting_server/media/media_server_role.h"
#include "tools/meeting_server/role_host.h"
#include "tools/meeting_server/room_role.h"
#include "tools/meeting_server/server_process.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

using Replies = std::vector<std::unique_ptr<TiXmlElement>>;
// Sees a command's replies before they are sent (host thread); may change,
// add or clear them.
using Script = std::function<void(uint16_t command, Replies& replies)>;

int CommandOf(const TiXmlElement& cmd) {
  int id = 0;
  cmd.QueryIntAttribute("id", &id);
  return id;
}

void SetField(TiXmlElement& cmd, const char* name, int value) {
  if (TiXmlElement* field = cmd.FirstChildElement(name)) field->SetAttribute("val", value);
}

// A role of the service with a script in front of its replies.
class ScriptedRole : public MeetingRole {
 public:
  ScriptedRole(std::unique_ptr<MeetingRole> inner, std::mutex* lock, Script* script)
      : inner_(std::move(inner)), lock_(lock), script_(script) {}
  const char* Name() const override { return inner_->Name(); }
  uint16_t AppId() const override { return inner_->AppId(); }
  void OnOpened(uint16_t session) override {
    inner_->OnOpened(session);
    opened_.fetch_add(1);
  }
  void OnClosed(uint16_t session) override {
    inner_->OnClosed(session);
    closed_.fetch_add(1);
  }
  // Sessions the role has seen open and close so far (any thread).
  int Opened() const { return opened_.load(); }
  int Closed() const { return closed_.load(); }
  void OnCommand(uint16_t session, const TiXmlElement& cmd, Replies& replies) override {
    inner_->OnCommand(session, cmd, replies);
    last_session_ = session;
    last_command_ = static_cast<uint16_t>(CommandOf(cmd));
    std::lock_guard<std::mutex> hold(*lock_);
    if (*script_) (*script_)(last_command_, replies);
  }
  // The room role answers through its queue: what it queues for the
  // session of the last command counts as that command's replies.
  void TakeOutgoing(std::vector<Outgoing>& out) override {
    std::vector<Outgoing> queued;
    inner_->TakeOutgoing(queued);
    Replies mine;
    for (Outgoing& item : queued) {
      if (item.session == last_session_ && last_command_ != 0) mine.push_back(std::move(item.cmd));
      else out.push_back(std::move(item));
    }
    if (last_command_ != 0) {
      std::lock_guard<std::mutex> hold(*lock_);
      if (*script_) (*script_)(last_command_, mine);
    }
    for (auto& cmd : mine) out.push_back(Outgoing{last_session_, std::move(cmd)});
    last_command_ = 0;
  }

 private:
  std::unique_ptr<MeetingRole> inner_;
  std::mutex* lock_;
  Script* script_;
  uint16_t last_session_ = 0;
  uint16_t last_command_ = 0;
  std::atomic<int> opened_{0};
  std::atomic<int> closed_{0};
};

// Waits on another thread for a condition that threads other than the
// main one make true (the main loop does not run meanwhile); false after
// `limit`.
bool WaitOffLoop(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class CoreActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    fakes::Reset();
    // The real media transport, or the fake components (which stand in
    // for it and for the file component, cameras and audio device).
    if (real_media_) {
      FWAddComponentEntry(ZVDll_WMultiAVMP);
    } else {
      fakes::Register();
    }
    // Under the run's temporary folder: a test that dies leaves nothing in /tmp.
    std::string dir = (std::filesystem::temp_directory_path() / "zorvex_core_actionsXXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    folder_ = dir;
    std::ofstream(folder_ + "/config.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>T</ProductID>"
           "<TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID><RoomAppID>11</RoomAppID>"
           "<EntranceSrvAppID>22</EntranceSrvAppID>"
           "<EnableAudio>1</EnableAudio><EnableVideo>1</EnableVideo><EnableWB>0</EnableWB></root>";
    client_ = std::make_unique<CoreClient>(&bus_, [this](std::chrono::milliseconds wait) { loop_.RunOnce(wait); });
    client_->SetStepLimit(std::chrono::milliseconds(15000));
    client_->SetReplyTimeoutMs(5000);
    ASSERT_TRUE(client_->Start(folder_ + "/config.xml", folder_));
    std::string error;
    ASSERT_TRUE(LoadDemoData(ZORVEX_MEETING_DEMO, &demo_, &error)) << error;
    ISessionManager2* sessions = client_->Data().GetSessionManager();
    port_ = meetingserver::FreeTcpPort();
    link_ = "TCP:127.0.0.1:" + std::to_string(port_) + ";";
    demo_.servers = {DemoServer{link_, "room"}};
    front_ = std::make_unique<RoleHost>(
        std::make_unique<ScriptedRole>(std::make_unique<FrontRole>(demo_, 20, tokens_), &lock_, &script_), sessions);
    auto room = std::make_unique<RoomRole>(demo_, 11, link_, tokens_);
    if (real_media_) {
      media_ = std::make_unique<meetingserver::MediaServerRole>(sessions);
      meetingserver::MediaServerOptions options;
      options.tcp_port = meetingserver::FreeTcpPort();
      ASSERT_TRUE(media_->Start(options)) << media_->LastError();
      room->SetMediaServer(media_->GetAddrLink(), options.app_id);
    }
    room_ = std::make_unique<RoleHost>(std::make_unique<ScriptedRole>(std::move(room), &lock_, &script_), sessions);
    entrance_ = std::make_unique<RoleHost>(
        std::make_unique<ScriptedRole>(std::make_unique<EntranceRole>(demo_, 22), &lock_, &script_), sessions);
    ASSERT_TRUE(entrance_->Start(0));
    ASSERT_TRUE(front_->Start(0));
    ASSERT_TRUE(room_->Start(0));
    listen_ = sessions->AddTcpListen2(inet_addr("127.0.0.1"), port_, TRUE);
    ASSERT_NE(listen_, 0u);
    client_->SetLogin(link_, "alice", "alice-pw");
  }
  void TearDown() override {
    if (client_) {
      ISessionManager2* sessions = client_->Data().GetSessionManager();
      if (sessions && listen_) sessions->RemoveTcpListen(listen_);
      if (entrance_) entrance_->Stop();
      if (front_) front_->Stop();
      if (room_) room_->Stop();
      if (media_) media_->Stop();  // it borrows the client's session manager
      client_->Stop();
      entrance_.reset();
      front_.reset();
      room_.reset();
      media_.reset();
      client_.reset();
    }
    if (real_media_) {
      FWRemoveComponentEntry(ZVDll_WMultiAVMP);
    } else {
      fakes::Unregister();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  void SetScript(Script script) {
    std::lock_guard<std::mutex> hold(lock_);
    script_ = std::move(script);
  }
  // Alice, the chair of the room she is in, creates a group room and sends
  // herself to it. The new room's id, or 0; `known`: a group room that is
  // there already.
  uint32_t SendSelfToNewGroupRoom(uint32_t known = 0) {
    CConfDataContainer& data = client_->Data();
    GroupRoomInfo group;
    group.strTheme = "Breakout";
    group.dwMaxUserCount = 4;
    group.bEnableJoin = 1;
    group.bEnableLeave = 1;
    group.mapUser[1001].bUserRight = 2;
    data.GetMsgWriter().SetSessionID(data.GetMainSessionID());
    if (data.GetMsgWriter().WriteCreateGroupRoom({group}) != 0) return 0;
    uint32_t made = 0;
    client_->PumpUntil([&] {
      for (const auto& [id, room] : data.GroupRooms())
        if (id != known) made = id;
      return made != 0;
    });
    if (made == 0) return 0;
    data.GetMsgWriter().SetSessionID(data.GetMainSessionID());
    return data.GetMsgWriter().WriteEnterGroupRoomReq(made, group.mapUser) == 0 ? made : 0;
  }
  std::vector<std::string> LinesWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : client_->Lines())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }

  platform::MainRunLoop loop_;
  MsgMgr bus_{loop_.GetHandle()};
  std::string folder_;
  DemoData demo_;
  RoomTokens tokens_;
  std::mutex lock_;
  Script script_;
  std::unique_ptr<CoreClient> client_;
  bool real_media_ = false;
  std::unique_ptr<RoleHost> entrance_;
  std::unique_ptr<RoleHost> front_;
  std::unique_ptr<RoleHost> room_;
  std::unique_ptr<meetingserver::MediaServerRole> media_;
  uint16_t port_ = 0;
  uint32_t listen_ = 0;
  std::string link_;
};

TEST_F(CoreActionsTest, FrontLoginResults) {
  struct Row {
    const char* name;
    const char* password;
    Script script;
    int expected;
    bool session_kept;
  };
  const std::vector<Row> rows = {
      {"ok", "alice-pw", nullptr, 0, true},
      {"wrong password", "nope", nullptr, -1, false},  // the server's code, checked below
      {"user id 0", "alice-pw",
       [](uint16_t cmd, Replies& r) {
         if (cmd == 30000 && !r.empty()) SetField(*r[0], "LocalUserID", 0);
       },
       -1, false},
      {"silent server", "alice-pw",
       [](uint16_t cmd, Replies& r) {
         if (cmd == 30000) r.clear();
       },
       meetingcore::kReplyTimedOut, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetScript(row.script);
    client_->SetLogin(link_, "alice", row.password);
    client_->SetReplyTimeoutMs(row.expected == meetingcore::kReplyTimedOut ? 300 : 5000);
    const int result = client_->Login();
    if (std::string(row.name) == "wrong password") {
      EXPECT_NE(result, 0);
      EXPECT_NE(result, CoreClient::kNoOutcome);
    } else {
      EXPECT_EQ(result, row.expected);
    }
    EXPECT_EQ(client_->Data().GetLoginSessionID() != 0, row.session_kept);
    client_->Data().CloseLoginSession();
  }
}

TEST_F(CoreActionsTest, RoomListAnswersAppendAndAFailureClosesTheLoginSession) {
  ASSERT_EQ(client_->Login(), 0);
  // Two answers to one request: both land in the list.
  SetScript([](uint16_t cmd, Replies& r) {
    if (cmd == 30002 && !r.empty()) r.push_back(std::make_unique<TiXmlElement>(*r[0]));
  });
  // Driven by hand: the list stays open until both answers are in.
  auto* state = static_cast<SelectRoomConfState*>(client_->Controller().getStateObj(CONF_STATE_SELECT_ROOM));
  state->SetCallback(static_cast<SelectRoomConfStateCallback*>(client_.get()));
  state->SelectRoom();
  ASSERT_TRUE(client_->PumpUntil([&] { return LinesWith("rooms.loaded").size() == 2; }));
  state->SelectedRoom();
  EXPECT_EQ(client_->Data().RoomList().size(), 4u);
  // A new request starts from an empty list.
  SetScript(nullptr);
  ASSERT_EQ(client_->ListRooms(), 0);
  EXPECT_EQ(client_->Data().RoomList().size(), 2u);
  // A refused request closes the login session and leaves the list empty.
  SetScript([](uint16_t cmd, Replies& r) {
    if (cmd == 30002 && !r.empty()) SetField(*r[0], "Result", 77);
  });
  EXPECT_EQ(client_->ListRooms(), 77);
  EXPECT_EQ(client_->Data().GetLoginSessionID(), 0);
  EXPECT_TRUE(client_->Data().RoomList().empty());
}

TEST_F(CoreActionsTest, StartupReportsEachStageAndWaitsForTheComponentLogins) {
  // The fake media and file components accept their logins and never
  // answer: the start-up ends after its time-out with 4098 (in the room,
  // without media and files) instead of waiting for ever.
  client_->SetReplyTimeoutMs(1000);
  EXPECT_EQ(client_->Enter(101, "room-node-1"), 4098);
  EXPECT_EQ(client_->States(), (std::vector<int>{2, 2, 3, 5, 6, 7, 8}));
  EXPECT_NE(client_->Data().GetMainSessionID(), 0);
  EXPECT_EQ(client_->Data().GetLoginSessionID(), 0);  // closed once admitted
  EXPECT_EQ(client_->Users().GetLocalUserID(), 1001u);
  EXPECT_EQ(fakes::LogOf("AVMP.Login").size(), 1u);
}

TEST_F(CoreActionsTest, StartupResultFollowsTheComponentLogins) {
  struct Row {
    const char* name;
    uint64_t media_ok;
    uint64_t file_result;
    int expected;
  };
  for (const Row& row : {Row{"both ok", 1, 0, 0}, Row{"media failed", 0, 0, 4098}, Row{"file failed", 1, 5, 4098}}) {
    SCOPED_TRACE(row.name);
    // Once the devices are done the components answer, as the media
    // transport and the file component post their results.
    client_->SetOnState([&](int step) {
      if (step != 8) return;
      bus_.sendMsg(meetingcore::kMsgAVMPLogin, row.media_ok, 0, 0);
      bus_.sendMsg(meetingcore::kMsgFileServerLogin, row.file_result, 0, 0);
    });
    EXPECT_EQ(client_->Enter(101, "room-node-1"), row.expected);
    client_->Leave();
    EXPECT_EQ(client_->Data().GetMainSessionID(), 0);
  }
  client_->SetOnState(nullptr);
}

TEST_F(CoreActionsTest, AnEmptyServiceListEndsWith8454AndNoMainSession) {
  SetScript([](uint16_t cmd, Replies& r) {
    if (cmd != 30004 || r.empty()) return;
    while (TiXmlElement* server = r[0]->FirstChildElement("Server")) r[0]->RemoveChild(server);
  });
  EXPECT_EQ(client_->Enter(101, "room-node-1"), 8454);
  EXPECT_EQ(client_->Data().GetMainSessionID(), 0);
  EXPECT_EQ(client_->States(), (std::vector<int>{2}));
}

// Room 102 has a password and none is given: the service asks for it
// (8457), the sink is asked, and the password the user types restarts the
// start-up at the main session; that second login is held in the locked
// room's waiting room before it is accepted.
TEST_F(CoreActionsTest, ARoomAsksForItsPasswordAndTheTypedOneRestartsTheRoomLogin) {
  std::atomic<int> logins{0};
  SetScript([&](uint16_t cmd, Replies& r) {
    if (cmd == 6501 && !r.empty() && logins++ == 1) r.insert(r.begin(), MakeReply(6617));
  });
  client_->SetReplyTimeoutMs(1500);
  EXPECT_EQ(client_->Enter(102, "room-node-1"), RoomRole::kResultPasswordWanted);
  EXPECT_EQ(LinesWith("startup.password_wanted").size(), 1u);
  EXPECT_EQ(client_->Data().GetMainSessionID(), 0);  // closed; the restart opens a new one
  const int result = client_->AnswerRoomPassword("board-pw");
  EXPECT_EQ(result, 4098);  // fakes never answered
  // The second login waited in the locked room (4) before it was accepted.
  const std::vector<int> states = client_->States();
  ASSERT_GE(states.size(), 7u);
  EXPECT_EQ(std::vector<int>(states.end() - 7, states.end()), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
  EXPECT_NE(client_->Data().GetMainSessionID(), 0);
}

// A wrong password typed at the prompt ends the start-up with the room's
// refusal and forgets the typed password.
TEST_F(CoreActionsTest, AWrongTypedRoomPasswordEndsTheStartup) {
  ASSERT_EQ(client_->Enter(102, "room-node-1"), RoomRole::kResultPasswordWanted);
  EXPECT_EQ(client_->AnswerRoomPassword("nope"), RoomRole::kResultBadPassword);
  EXPECT_EQ(client_->Data().GetMainSessionID(), 0);
  LoginParam login;
  client_->Data().GetLoginInfoFromCache(&login);
  EXPECT_EQ(login.strRoomPassword, "");
}

// The chair moves to a group room of her own and back: the preparations'
// refusals, the parked main session, and the return's bookkeeping.
TEST_F(CoreActionsTest, GroupAndMainRoomSwitching) {
  client_->SetLogin(link_, "alice", "alice-pw", "board-pw");
  client_->SetOnState([&](int step) {
    if (step == 8) {  // the start-up's component logins succeed
      bus_.sendMsg(meetingcore::kMsgAVMPLogin, 1, 0, 0);
      bus_.sendMsg(meetingcore::kMsgFileServerLogin, 0, 0, 0);
    }
  });
  ASSERT_EQ(client_->Enter(102, "room-node-1"), 0);
  client_->SetOnState(nullptr);

  CConfDataContainer& data = client_->Data();
  const uint16_t main_session = data.GetMainSessionID();
  ASSERT_NE(main_session, 0);

  // Not in a group room: no return; an unknown group room: no switch.
  EXPECT_FALSE(data.ReadySwitchMainRoom());
  EXPECT_FALSE(data.ReadySwitchGroupRoom(4242));
  // A group room without a server address is refused and changes nothing.
  GroupRoomInfo unaddressed;
  unaddressed.dwRoomID = 4243;
  unaddressed.strRoomSrvNodeID = "room-srv-group";
  data.UpdateGroupRoomInfo(unaddressed);
  EXPECT_FALSE(data.ReadySwitchGroupRoom(4243));
  EXPECT_EQ(data.GetMainSessionID(), main_session);

  const uint32_t group_id = SendSelfToNewGroupRoom(4243);
  ASSERT_NE(group_id, 0u);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Group room: the media transport logs in there and succeeds.
    size_t logins = fakes::LogOf("AVMP.Login").size();
    client_->SetOnTurn([&] {
      if (fakes::LogOf("AVMP.Login").size() > logins) {
        logins = fakes::LogOf("AVMP.Login").size();
        bus_.sendMsg(meetingcore::kMsgAVMPLogin, 1, 0, 0);
      }
    });
    ASSERT_EQ(client_->SwitchToGroup(group_id), 0);
    EXPECT_TRUE(data.IsInGroupRoom());
    EXPECT_EQ(data.GetKeptMainSessionID(), main_session);
    EXPECT_NE(data.GetMainSessionID(), 0);
    EXPECT_NE(data.GetMainSessionID(), main_session);
    EXPECT_EQ(data.CurrentRoom().strRoomName, "Breakout");
    EXPECT_FALSE(data.ReadySwitchGroupRoom(group_id));  // already in one

    // Main room: this time the media login fails, which the return reports.
    client_->SetOnTurn([&] {
      if (fakes::LogOf("AVMP.Login").size() > logins) {
        logins = fakes::LogOf("AVMP.Login").size();
        bus_.sendMsg(meetingcore::kMsgAVMPLogin, 0, 0, 0);
      }
    });
    EXPECT_EQ(client_->SwitchToMain(), 4098);
    client_->SetOnTurn(nullptr);
    EXPECT_EQ(fakes::LogOf("AVMP.Logout").size() >= 1, true);
    EXPECT_FALSE(data.IsInGroupRoom());
    // The main room's session is the main session again, nothing is parked,
    // and commands go to it.
    EXPECT_EQ(data.GetMainSessionID(), main_session);
    EXPECT_EQ(data.GetKeptMainSessionID(), 0);
    EXPECT_EQ(data.GetMsgWriter().GetSessionID(), main_session);
    EXPECT_EQ(data.CurrentRoom().dwRoomID, 102u);
    SessionEventProcessor* processor = client_->Controller().processorFor(CONF_STATE_MAIN_ROOM);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->GetSessionID(), main_session);
    EXPECT_NE(processor->GetConfEventCallback(), nullptr);
  }
}

TEST_F(CoreActionsTest, ASilentRoomServerEndsTheStartupAfterItsTimeOut) {
  SetScript([](uint16_t cmd, Replies& r) {
    if (cmd == 6501) r.clear();
  });
  client_->SetReplyTimeoutMs(500);
  EXPECT_EQ(client_->Enter(101, "room-node-1"), meetingcore::kReplyTimedOut);
  EXPECT_EQ(client_->Data().GetMainSessionID(), 0);
  EXPECT_EQ(client_->States(), (std::vector<int>{2, 2, 3}));
}

// ---------------------------------------------------------------- entrance

void RemoveField(TiXmlElement& cmd, const char* name) {
  while (TiXmlElement* field = cmd.FirstChildElement(name)) cmd.RemoveChild(field);
}

TEST_F(CoreActionsTest, EntranceConfigurationResults) {
  struct Row {
    const char* name;
    Script script;
    bool listened;
    int expected;
  };
  const std::vector<Row> rows = {
      {"answered", nullptr, true, 0},
      {"no platform type",
       [](uint16_t cmd, Replies& r) {
         if (cmd == 1000 && !r.empty()) RemoveField(*r[0], "PlatformType");
       },
       true, meetingcore::EntranceConfig::kIncompleteAnswer},
      // The reader drops an answer without the address: only the time-out
      // ends the request.
      {"no configuration center",
       [](uint16_t cmd, Replies& r) {
         if (cmd == 1000 && !r.empty()) RemoveField(*r[0], "ConfigCenterAddr");
       },
       true, meetingcore::kReplyTimedOut},
      {"silent entrance",
       [](uint16_t cmd, Replies& r) {
         if (cmd == 1000) r.clear();
       },
       true, meetingcore::kReplyTimedOut},
      {"nobody listening", nullptr, false, meetingcore::EntranceConfig::kSessionCreateFailed},
  };
  client_->Data().GetEntranceConfig().SetReplyTimeoutMs(400);
  // The entrance's events reach it whatever stage is current.
  client_->Controller().setCurState(CONF_STATE_STARTUP_ROOM);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetScript(row.script);
    const size_t before = client_->Lines().size();
    const std::string link =
        row.listened ? link_ : "TCP:127.0.0.1:" + std::to_string(meetingserver::FreeTcpPort()) + ";";
    EXPECT_EQ(client_->RequestEntrance(link), row.expected);
    if (row.expected == 0) {
      EXPECT_EQ(client_->Lines().back(), "entrance.config zorvex-demo https://127.0.0.1:8443/config");
    } else {
      EXPECT_EQ(client_->Lines().back(), "entrance.failed " + std::to_string(row.expected));
    }
    EXPECT_EQ(client_->Lines().size(), before + 1);  // one outcome, nothing else
    EXPECT_EQ(client_->Data().GetEntranceConfig().GetSessionID(), 0);
    // The login's link is the front's again.
    LoginParam login;
    client_->Data().GetLoginInfoFromCache(&login);
    EXPECT_EQ(login.strLoginAddrLink, link_);
  }
  EXPECT_EQ(client_->Controller().getCurState(), CONF_STATE_STARTUP_ROOM);
}

// The answer leaves the session open until the user interface ends the
// request; ending it closes the session and says nothing more.
TEST_F(CoreActionsTest, EntranceSessionStaysOpenUntilDoneAndARestartReplacesIt) {
  struct Sink : IEntranceConfigNotify {
    void OnEntranceConfigFailed(int code) override { calls.push_back("failed " + std::to_string(code)); }
    void OnEntranceConfigRep(const char* type, const char*, const HostResolve&) override {
      calls.push_back(std::string("answer ") + type);
    }
    std::vector<std::string> calls;
  } sink;
  meetingcore::EntranceConfig& entrance = client_->Data().GetEntranceConfig();
  ScriptedRole& server = static_cast<ScriptedRole&>(entrance_->role());
  ASSERT_TRUE(entrance.StartRequestEntranceConfig(&sink));
  ASSERT_TRUE(client_->PumpUntil([&] { return !sink.calls.empty(); }));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"answer zorvex-demo"}));
  const uint16_t first = entrance.GetSessionID();
  EXPECT_NE(first, 0);  // still open after the answer
  // A new request closes the previous session and opens another.
  ASSERT_TRUE(entrance.StartRequestEntranceConfig(&sink));
  ASSERT_TRUE(client_->PumpUntil([&] { return sink.calls.size() == 2; }));
  EXPECT_NE(entrance.GetSessionID(), 0);
  EXPECT_TRUE(WaitOffLoop([&] { return server.Opened() == 2 && server.Closed() == 1; }));
  entrance.RequestEntranceConfigDone();
  EXPECT_EQ(entrance.GetSessionID(), 0);
  client_->SetStepLimit(std::chrono::milliseconds(300));
  client_->PumpUntil([&] { return sink.calls.size() > 2; });  // waits out the short limit
  EXPECT_EQ(sink.calls.size(), 2u);
}

// The entrance session is opened on the request's opener thread, which
// hands its id to the main thread later. These force the orders that can then happen.
class EntranceOpeningTest : public CoreActionsTest {
 protected:
  struct Sink : IEntranceConfigNotify {
    void OnEntranceConfigFailed(int code) override { calls.push_back("failed " + std::to_string(code)); }
    void OnEntranceConfigRep(const char* type, const char*, const HostResolve&) override {
      calls.push_back(std::string("answer ") + type);
    }
    std::vector<std::string> calls;
  };
  // Whatever reaches the current stage's processor: an entrance session's
  // event there is one routed by a wrong or missing id.
  struct Stray : IConfEventCallback {
    void OnSessionCreated(uint16_t s) override { calls.push_back("created " + std::to_string(s)); }
    void OnSessionCreateFailed(uint16_t s) override { calls.push_back("failed " + std::to_string(s)); }
    void OnSessionClosed(uint16_t s) override { calls.push_back("closed " + std::to_string(s)); }
    std::vector<std::string> calls;
  };
  // The sessions whose event notices the main thread has delivered (after
  // the core's receiver, which registered first, took them).
  class Notices : public MsgHandler {
   public:
    explicit Notices(MsgMgr* bus) : bus_(bus) { bus_->addMsgHandler(this); }
    ~Notices() override { bus_->removeMsgHandler(this); }
    bool handleMsg(HandlerMsg* msg) override {
      if (msg->msgId == meetingcore::kMsgSessionEvent || msg->msgId == meetingcore::kMsgEntranceSessionEvent) {
        std::lock_guard<std::mutex> hold(lock_);
        seen_.push_back(static_cast<uint16_t>(msg->p2 & 0xFFFF));
      }
      return false;
    }
    bool Seen(uint16_t id) {
      std::lock_guard<std::mutex> hold(lock_);
      return std::find(seen_.begin(), seen_.end(), id) != seen_.end();
    }

   private:
    MsgMgr* bus_;
    std::mutex lock_;
    std::vector<uint16_t> seen_;
  };
  // Ends the request before the objects its openings' hook uses go.
  struct EndRequest {
    meetingcore::EntranceConfig& entrance;
    ~EndRequest() {
      entrance.RequestEntranceConfigDone();
      entrance.SetOpenedHookForTest(nullptr);
    }
  };

  void SetUp() override {
    CoreActionsTest::SetUp();
    client_->Controller().setCurState(CONF_STATE_STARTUP_ROOM);
    current_ = client_->Controller().processorFor(CONF_STATE_STARTUP_ROOM);
    ASSERT_NE(current_, nullptr);
    current_->SetConfEventCallback(&stray_);
  }
  void TearDown() override {
    if (current_) current_->SetConfEventCallback(nullptr);
    CoreActionsTest::TearDown();
  }
  meetingcore::EntranceConfig& Entrance() { return client_->Data().GetEntranceConfig(); }
  ScriptedRole& Server() { return static_cast<ScriptedRole&>(entrance_->role()); }
  // Whether thread `tid` of this process is still there; a thread just
  // joined may linger in /proc for a moment, so an end is waited for.
  static bool ThreadThere(pid_t tid) {
    return std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
  }
  static bool ThreadEnds(pid_t tid) {
    return WaitOffLoop([&] { return !ThreadThere(tid); }, std::chrono::seconds(10));
  }
  // Stops the roles and releases the core, as the test's end does.
  void StopCore() {
    ISessionManager2* sessions = client_->Data().GetSessionManager();
    if (sessions && listen_) sessions->RemoveTcpListen(listen_);
    listen_ = 0;
    entrance_->Stop();
    front_->Stop();
    room_->Stop();
    client_->Stop();
  }

  SessionEventProcessor* current_ = nullptr;
  Stray stray_;
};

// The session's first events reach the main thread before its id does:
// they wait for it, and then go to the entrance, not to the current stage.
TEST_F(EntranceOpeningTest, TheFirstEventsBeforeTheIdWaitForIt) {
  Sink sink;
  Notices notices(&bus_);
  std::atomic<bool> forced{false};
  EndRequest end{Entrance()};
  Entrance().SetOpenedHookForTest([&](uint16_t id) {
    // Opener: the id is not published before the main thread delivered the
    // session's first notice.
    forced = id != 0 && WaitOffLoop([&] { return notices.Seen(id); });
  });
  ASSERT_TRUE(Entrance().StartRequestEntranceConfig(&sink));
  EXPECT_TRUE(client_->PumpUntil([&] { return !sink.calls.empty(); }));
  ASSERT_TRUE(forced) << "the notice did not come before the id";
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"answer zorvex-demo"}));
  EXPECT_EQ(stray_.calls, std::vector<std::string>{});
  EXPECT_NE(Entrance().GetSessionID(), 0);
}

// A second request while the first one's session is still being opened:
// the first session comes back late, is closed and never heard of.
TEST_F(EntranceOpeningTest, ARequestRepeatedWhileOpeningKeepsOnlyItsOwnSession) {
  Sink sink;
  std::atomic<int> hooked{0};
  std::atomic<bool> first_waiting{false};
  std::atomic<bool> release{false};
  std::atomic<uint16_t> first_id{0};
  std::atomic<uint16_t> second_id{0};
  EndRequest end{Entrance()};
  Entrance().SetOpenedHookForTest([&](uint16_t id) {
    if (hooked.fetch_add(1) == 0) {
      first_id = id;
      WaitOffLoop([&] { return Server().Opened() == 1; });  // the first session is up
      first_waiting = true;
      WaitOffLoop([&] { return release.load(); });
    } else {
      second_id = id;
    }
  });
  ASSERT_TRUE(Entrance().StartRequestEntranceConfig(&sink));
  ASSERT_TRUE(WaitOffLoop([&] { return first_waiting.load(); }));
  ASSERT_TRUE(Entrance().StartRequestEntranceConfig(&sink));
  release = true;
  // Both openings back and the second session answered.
  EXPECT_TRUE(client_->PumpUntil([&] {
    return !sink.calls.empty() && Entrance().OpeningsInFlight() == 0 && Server().Opened() == 2;
  })) << "opened " << Server().Opened() << ", in flight " << Entrance().OpeningsInFlight();
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"answer zorvex-demo"}));
  EXPECT_EQ(Entrance().GetSessionID(), second_id.load());
  // The first session is closed in the client's session layer, the second
  // stays. When the server hears of the first one's end depends on how far
  // its handshake had got on the client's side: a session closed before
  // the server's acceptance arrived has no peer to say goodbye to, and the
  // server keeps it for a reconnection until its own time-out.
  SESSIONINFO info{};
  EXPECT_NE(first_id.load(), 0);
  EXPECT_NE(client_->Data().GetSessionManager()->GetSessionInfo(first_id.load(), &info), S_OK)
      << "the replaced session " << first_id.load() << " is still open";
  EXPECT_EQ(client_->Data().GetSessionManager()->GetSessionInfo(second_id.load(), &info), S_OK);
  EXPECT_EQ(stray_.calls, std::vector<std::string>{});
}

// The sessions are opened on one thread, kept from before the first
// request rather than started for each (a request does not wait for a
// thread to start), and the core's release ends it, also with an opening
// just asked for.
TEST_F(EntranceOpeningTest, OpeningsRunOnOneThreadKeptUntilTheCoreGoes) {
  const std::thread::id opener = Entrance().OpenerThreadId();
  ASSERT_NE(opener, std::thread::id()) << "no opener before the first request";
  Sink sink;
  // Shared with the hook, which may outlive this scope when a check fails.
  struct Ran {
    std::mutex lock;
    std::vector<std::thread::id> on;
    std::vector<pid_t> tids;
  };
  auto ran = std::make_shared<Ran>();
  Entrance().SetOpenedHookForTest([ran](uint16_t) {
    std::lock_guard<std::mutex> hold(ran->lock);
    ran->on.push_back(std::this_thread::get_id());
    ran->tids.push_back(static_cast<pid_t>(syscall(SYS_gettid)));
  });
  for (size_t i = 1; i <= 2; ++i) {
    ASSERT_TRUE(Entrance().StartRequestEntranceConfig(&sink));
    ASSERT_TRUE(client_->PumpUntil([&] { return sink.calls.size() == i; }));
  }
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"answer zorvex-demo", "answer zorvex-demo"}));
  EXPECT_EQ(Entrance().OpenerThreadId(), opener);
  pid_t tid = 0;
  {
    std::lock_guard<std::mutex> hold(ran->lock);
    ASSERT_EQ(ran->tids.size(), 2u);
    tid = ran->tids[0];
  }
  EXPECT_TRUE(ThreadThere(tid)) << "the opener ended between requests";
  // A third request, just asked for when the core goes.
  ASSERT_TRUE(Entrance().StartRequestEntranceConfig(&sink));
  StopCore();
  {
    std::lock_guard<std::mutex> hold(ran->lock);
    EXPECT_EQ(ran->on, (std::vector<std::thread::id>{opener, opener, opener}));
    EXPECT_EQ(ran->tids, (std::vector<pid_t>{tid, tid, tid}));
  }
  EXPECT_TRUE(ThreadEnds(tid)) << "the opener " << tid << " is still there after the release";
  EXPECT_EQ(sink.calls.size(), 2u);
  EXPECT_EQ(stray_.calls, std::vector<std::string>{});
}

// The request ends while its session is being opened (the login window
// closes, the process ends): once Done returns, the session is closed,
// without the main loop having to run again, and nothing is reported.
TEST_F(EntranceOpeningTest, DoneWhileOpeningClosesTheSessionAtOnce) {
  Sink sink;
  std::atomic<uint16_t> made{0};
  EndRequest end{Entrance()};
  Entrance().SetOpenedHookForTest([&](uint16_t id) {
    made = id;
    // The session is up at the server before the id could come back.
    WaitOffLoop([&] { return Server().Opened() == 1; });
  });
  ASSERT_TRUE(Entrance().StartRequestEntranceConfig(&sink));
  Entrance().RequestEntranceConfigDone();
  EXPECT_NE(made.load(), 0);
  EXPECT_EQ(Entrance().OpeningsInFlight(), 0u);
  // Closed in the client's session layer by the time Done returns. When
  // the server hears of it depends on how far the session's handshake had
  // got on the client's side, which a loaded machine decides.
  SESSIONINFO info{};
  EXPECT_NE(client_->Data().GetSessionManager()->GetSessionInfo(made.load(), &info), S_OK)
      << "session " << made.load() << " still open after Done";
  // What was posted meanwhile reaches nobody.
  client_->SetStepLimit(std::chrono::milliseconds(300));
  client_->PumpUntil([] { return false; });
  EXPECT_EQ(sink.calls, std::vector<std::string>{});
  EXPECT_EQ(stray_.calls, std::vector<std::string>{});
  EXPECT_EQ(Entrance().GetSessionID(), 0);
}

// ---------------------------------------------------------------- login and list in one action

class FrontSink : public ILoginFrontServerNotify {
 public:
  void OnActionResult(int result) override { results.push_back(result); }
  void OnSessionClosed() override { results.push_back(CoreClient::kSessionClosed); }
  void OnSessionCreateFailed() override { results.push_back(CoreClient::kSessionCreateFailed); }
  void LoadRoomList(const std::list<RoomInfo>& rooms, bool) override { lists.push_back(rooms.size()); }
  std::vector<int> results;
  std::vector<size_t> lists;
};

TEST_F(CoreActionsTest, LoginFrontServerActionLogsInThenListsTheRooms) {
  ConfStateController& controller = client_->Controller();
  // The stage is never made current by the user interface; routing its
  // session's events to it is all a test needs.
  controller.setCurState(CONF_STATE_LOGIN_FRONT_SERVER);
  meetingcore::LiveActionContext context;
  context.data = &client_->Data();
  context.users = &client_->Users();
  context.reply_timeout_ms = 400;
  struct Row {
    const char* name;
    const char* password;
    Script script;
    int login;       // the login's result
    int list;        // the list's result (0: listed), when logged in
    size_t rooms;    // rooms kept after the list
    bool session_kept;
  };
  const std::vector<Row> rows = {
      {"ok", "alice-pw", nullptr, 0, 0, 2, true},
      {"wrong password", "nope", nullptr, -2, 0, 0, false},
      {"silent login", "alice-pw",
       [](uint16_t cmd, Replies& r) {
         if (cmd == 30000) r.clear();
       },
       meetingcore::kReplyTimedOut, 0, 0, false},
      {"silent list", "alice-pw",
       [](uint16_t cmd, Replies& r) {
         if (cmd == 30002) r.clear();
       },
       0, meetingcore::kReplyTimedOut, 0, false},
      {"refused list", "alice-pw",
       [](uint16_t cmd, Replies& r) {
         if (cmd == 30002 && !r.empty()) SetField(*r[0], "Result", 77);
       },
       0, 77, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetScript(row.script);
    client_->SetLogin(link_, "alice", row.password);
    client_->Data().ClearRoomList();
    FrontSink sink;
    meetingcore::LiveLoginFrontServerAction action(context);
    action.SetEventProcessor(controller.processorFor(CONF_STATE_LOGIN_FRONT_SERVER));
    action.SetNotify(&sink);
    ASSERT_TRUE(action.LoginServer());
    ASSERT_TRUE(client_->PumpUntil([&] { return !sink.results.empty(); }));
    if (row.login == -2) {
      EXPECT_NE(sink.results[0], 0);  // the server's own code
      EXPECT_NE(sink.results[0], meetingcore::kReplyTimedOut);
    } else {
      EXPECT_EQ(sink.results[0], row.login);
    }
    if (row.login == 0) {
      EXPECT_NE(client_->Data().GetLoginSessionID(), 0);
      action.QueryRoomList();
      ASSERT_TRUE(client_->PumpUntil([&] { return !sink.lists.empty() || sink.results.size() > 1; }));
      if (row.list == 0) {
        EXPECT_EQ(sink.lists, (std::vector<size_t>{row.rooms}));
      } else {
        EXPECT_EQ(sink.results, (std::vector<int>{0, row.list}));
      }
    } else {
      EXPECT_FALSE(action.DoQueryRoomList());  // no login session: nothing sent
    }
    EXPECT_EQ(client_->Data().RoomList().size(), row.rooms);
    EXPECT_EQ(client_->Data().GetLoginSessionID() != 0, row.session_kept);
    action.Cancel();
    EXPECT_EQ(client_->Data().GetLoginSessionID(), 0);
  }
}

// Between the login and the room list the entrance request points the
// shared command writer at its own session; the room list still goes to
// the front server over the login session.
TEST_F(CoreActionsTest, TheRoomListGoesOverTheLoginSessionWhateverTheWriterServedSince) {
  ConfStateController& controller = client_->Controller();
  controller.setCurState(CONF_STATE_LOGIN_FRONT_SERVER);
  meetingcore::LiveActionContext context;
  context.data = &client_->Data();
  context.users = &client_->Users();
  context.reply_timeout_ms = 2000;
  FrontSink sink;
  meetingcore::LiveLoginFrontServerAction action(context);
  action.SetEventProcessor(controller.processorFor(CONF_STATE_LOGIN_FRONT_SERVER));
  action.SetNotify(&sink);
  ASSERT_TRUE(action.LoginServer());
  ASSERT_TRUE(client_->PumpUntil([&] { return !sink.results.empty(); }));
  ASSERT_EQ(sink.results[0], 0);

  struct EntranceSink : IEntranceConfigNotify {
    void OnEntranceConfigRep(const char*, const char*, const HostResolve&) override { answered = true; }
    bool answered = false;
  } entrance_sink;
  meetingcore::EntranceConfig& entrance = client_->Data().GetEntranceConfig();
  ASSERT_TRUE(entrance.StartRequestEntranceConfig(&entrance_sink));
  ASSERT_TRUE(client_->PumpUntil([&] { return entrance_sink.answered; }));

  action.QueryRoomList();
  ASSERT_TRUE(client_->PumpUntil([&] { return !sink.lists.empty() || sink.results.size() > 1; }));
  EXPECT_EQ(sink.lists, (std::vector<size_t>{2}));
  EXPECT_EQ(sink.results, (std::vector<int>{0}));
  entrance.RequestEntranceConfigDone();
  action.Cancel();
}

// The live factory gives the stage its action: a login event delivered
// while the stage is current logs the user in.
TEST_F(CoreActionsTest, TheFrontServerLoginStageGetsTheLiveAction) {
  ConfStateController& controller = client_->Controller();
  ASSERT_NE(controller.getStateObj(CONF_STATE_LOGIN_FRONT_SERVER), nullptr);
  controller.setCurState(CONF_STATE_LOGIN_FRONT_SERVER);
  bus_.sendMsg(meetingcore::kMsgStateEvent, confevent::kLoginServer, 0, 0);
  ASSERT_TRUE(client_->PumpUntil([&] {
    const meetingcore::StepResult* step = client_->Data().GetStepResultCollect().GetStep(meetingcore::STEP_FRONT_USER);
    return step != nullptr && step->tvEnd.tv_sec != 0;
  }));
  EXPECT_EQ(client_->Data().GetStepResultCollect().GetStep(meetingcore::STEP_FRONT_USER)->nResult, 0);
  EXPECT_NE(client_->Data().GetLoginSessionID(), 0);
}

// ---------------------------------------------------------------- room records and switches

TEST_F(CoreActionsTest, TheRoomLoginReplyGivesTheRoomItsVideoParameters) {
  SetScript([](uint16_t cmd, Replies& r) {
    if (cmd != 6501 || r.empty()) return;
    if (TiXmlElement* av = r[0]->FirstChildElement("AVSetting")) {
      SetField(*av, "VideoSize", 4);
      SetField(*av, "VideoBitrate", 512);
      SetField(*av, "VideoQuality", 3);
    }
  });
  client_->SetOnState([&](int step) {
    if (step != 8) return;
    bus_.sendMsg(meetingcore::kMsgAVMPLogin, 1, 0, 0);
    bus_.sendMsg(meetingcore::kMsgFileServerLogin, 0, 0, 0);
  });
  ASSERT_EQ(client_->Enter(101, "room-node-1"), 0);
  VideoParam expected;
  expected.nEncoderID = 1;
  expected.nWidth = 640;
  expected.nHeigth = 480;
  expected.nBitrate = 512;
  expected.nVBRQuality = 3;
  expected.bDenoise = 1;
  expected.videoModal = 3;
  EXPECT_EQ(client_->Data().RoomVideoParam(), expected);
  client_->Leave();
  // A room that sends no settings of its own replaces them whole.
  SetScript([](uint16_t cmd, Replies& r) {
    if (cmd != 6501 || r.empty()) return;
    if (TiXmlElement* av = r[0]->FirstChildElement("AVSetting")) SetField(*av, "UseSetting", 0);
  });
  ASSERT_EQ(client_->Enter(101, "room-node-1"), 0);
  VideoParam plain;
  plain.videoModal = 3;
  EXPECT_EQ(client_->Data().RoomVideoParam(), plain);
  client_->SetOnState(nullptr);
}

// A media login the transport refuses at once sends no result: both
// switches end at once with 4098 instead of waiting out their time-out.
TEST_F(CoreActionsTest, ASwitchEndsAtOnceWhenTheMediaLoginIsRefused) {
  client_->SetLogin(link_, "alice", "alice-pw", "board-pw");
  client_->SetOnState([&](int step) {
    if (step == 8) {
      bus_.sendMsg(meetingcore::kMsgAVMPLogin, 1, 0, 0);
      bus_.sendMsg(meetingcore::kMsgFileServerLogin, 0, 0, 0);
    }
  });
  ASSERT_EQ(client_->Enter(102, "room-node-1"), 0);
  client_->SetOnState(nullptr);
  CConfDataContainer& data = client_->Data();
  const uint32_t group_id = SendSelfToNewGroupRoom();
  ASSERT_NE(group_id, 0u);

  // The switching actions are made now, with a time-out far above the
  // bound below.
  client_->SetReplyTimeoutMs(10000);
  fakes::settings().avmp_login = static_cast<HRESULT>(0x80004005u);
  const size_t logins = fakes::LogOf("AVMP.Login").size();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(client_->SwitchToGroup(group_id), 4098);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(data.IsInGroupRoom());
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(client_->SwitchToMain(), 4098);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(data.IsInGroupRoom());
  EXPECT_EQ(fakes::LogOf("AVMP.Login").size(), logins + 2);  // each switch tried once
}

// ---------------------------------------------------------------- the real media transport

// Entering a room with the real media transport module logs it in to the
// loopback media server: the server counts the login, the start-up's media
// step ends with 0 and the room is entered without a failed component.
class CoreMediaLoginTest : public CoreActionsTest {
 protected:
  CoreMediaLoginTest() { real_media_ = true; }
};

TEST_F(CoreMediaLoginTest, EnteringARoomLogsTheMediaTransportIn) {
  ASSERT_EQ(client_->Login(), 0);
  ASSERT_EQ(client_->ListRooms(), 0);
  // No file component module exists: only the media login is waited for.
  EXPECT_EQ(client_->Enter(101), 0);
  ASSERT_NE(client_->Data().GetMultiAVMP(), nullptr);
  const meetingcore::StepResult* media = client_->Data().GetStepResultCollect().GetStep(meetingcore::STEP_MEDIA);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->nResult, 0);
  EXPECT_NE(media->tvEnd.tv_sec, 0);
  EXPECT_EQ(media_->GetStats().logins, 1u);
  EXPECT_EQ(media_->GetStats().control_sessions, 1u);
  client_->Leave();
  // Leaving logs the transport out: its control session is closed.
  EXPECT_TRUE(client_->PumpUntil([&] { return media_->GetStats().control_sessions == 0; }));
}

}  // namespace
