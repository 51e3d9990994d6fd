// The state adaptors against the real conference core of this process and
// the loopback meeting service (a child process on loopback ports), with
// recording delegates in place of the windows: the login refused and
// accepted, the room list, the start-up into room 101, a second user (a raw
// session of this process) entering, chatting and leaving, the local
// user's commands, and the exit; the room chair's layout reaching the
// window. Also: a window closed mid-login, a second delegate, the file-list
// registration, the service going away during the start-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "clientcommon/meetingcore/bus/msg_ids.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "clientcommon/meetingcore/tests/container/fake_components.h"
#include "platform/main_run_loop.h"
#include "tools/core_client/core_client.h"
#include "tools/meeting_server/server_process.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "tools/meeting_server/tests/room_login_text.h"

namespace {

using adaptorstest::Journal;
using adaptorstest::RecordingMeetingDelegate;
using adaptorstest::RecordingStateDelegate;
using namespace zvadaptors;

constexpr auto kStepLimit = std::chrono::seconds(20);

class StateRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(loop_.MakeMain());
    char dir[] = "/tmp/zorvex_adaptors_roadXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
    std::ofstream(folder_ + "/config.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>T</ProductID>"
           "<TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID><RoomAppID>11</RoomAppID>"
           "<EntranceSrvAppID>22</EntranceSrvAppID><EnableAudio>1</EnableAudio><EnableVideo>1</EnableVideo>"
           "<EnableWB>0</EnableWB></root>";
    front_ = meetingserver::FreeTcpPort();
    room_ = meetingserver::FreeTcpPort();
    ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE,
                              {"--entrance", std::to_string(meetingserver::FreeTcpPort()), "--front",
                               std::to_string(front_), "--room", std::to_string(room_), "--media",
                               std::to_string(meetingserver::FreeTcpPort()), "--demo", DemoFile()}))
        << server_.output();
    server_up_ = true;
    client_ = std::make_unique<CoreClient>(&bus_, [this](std::chrono::milliseconds wait) { loop_.RunOnce(wait); });
    client_->SetReplyTimeoutMs(3000);
    ASSERT_TRUE(client_->Start(folder_ + "/config.xml", folder_));
    client_->SetLogin(FrontLink(), "alice", "alice-pw");
  }
  void TearDown() override {
    if (client_) client_->Stop();
    client_.reset();
    StopServer();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The service's users and rooms; called once the test's folder exists.
  virtual std::string DemoFile() { return ZORVEX_MEETING_DEMO; }
  std::string FrontLink() const { return "TCP:127.0.0.1:" + std::to_string(front_) + ";"; }
  CConfDataContainer& Data() { return client_->Data(); }
  void StopServer() {
    if (!server_up_) return;
    server_up_ = false;
    const std::string output = server_.output();
    EXPECT_EQ(server_.Stop(), 0) << output;
  }
  // Turns the main loop until `done` or the step limit.
  bool Pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      loop_.RunOnce(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Logs alice in and lists the rooms through the adaptors.
  void LogInAndListRooms(RecordingStateDelegate* window, Journal* journal) {
    auto login = LoginStateAdaptor::initWithUICallback(window, &Data());
    ASSERT_TRUE(login);
    login->loginServer();
    ASSERT_TRUE(Pump([&] { return journal->HasPrefix("OnActionResult"); }));
    ASSERT_TRUE(journal->Has("OnActionResult 0"));
    auto rooms = SelectRoomStateAdaptor::initWithUICallback(window, &Data());
    ASSERT_TRUE(rooms);
    rooms->StartSelectRoom();
    ASSERT_TRUE(Pump([&] { return journal->HasPrefix("LoadRoomList"); }));
    rooms->SelectedRoom();
  }
  // Starts up a room from the list; the start-up's result line.
  std::string StartUpRoom101(StartUpRoomStateAdaptor& startup, Journal* journal, uint32_t id = 101) {
    for (const RoomInfo& room : Data().RoomList())
      if (room.dwRoomID == id) Data().SetCurrentRoomID(id, room.strRoomNodeID.c_str());
    journal->lines.clear();
    startup.StartupMeetingRoomWhenUserSelectedRoom();
    Pump([&] {
      return journal->HasPrefix("OnActionResult") || journal->HasPrefix("OnSession") ||
             journal->Has("InputRoomPassword");
    });
    for (const std::string& line : journal->lines)
      if (line.rfind("OnState", 0) != 0) return line;
    return "nothing";
  }

  // A user of the demo that enters `room` through a raw session of this
  // process (admitted at the front, then the room login); its session id.
  uint16_t RawUserEnters(const std::string& user, uint32_t user_id, uint32_t room, const std::string& room_password,
                         XmlMsgCodec& codec) {
    ISessionManager2* sessions = Data().GetSessionManager();
    const std::string token = meetingtest::AdmitAtFront(sessions, front_, user, user + "-pw", room);
    if (token.empty()) return 0;
    const uint16_t id =
        toolstest::OpenSession(sessions, bob_waiter_, "TCP:127.0.0.1:" + std::to_string(room_) + ";", 11);
    if (id == 0) return 0;
    codec.Init(sessions, 1);
    TiXmlElement reply("cmd");
    if (!meetingserver::ExchangeXml(sessions, bob_waiter_, codec, id,
                                    meetingtest::RoomLoginText(room, user_id, token, room_password), &reply))
      return 0;
    return id;
  }
  void RawUserLeaves(uint16_t id) {
    ISessionManager2* sessions = Data().GetSessionManager();
    sessions->CloseSession(id);
    while (SESSION_EVENT* event = sessions->GetEvent(id)) sessions->FreeEvent(id, event);
  }

  // Declared first: the raw sessions' waiter outlives the framework.
  toolstest::SessionWaiter bob_waiter_;
  platform::MainRunLoop loop_;
  MsgMgr bus_{loop_.GetHandle()};
  std::string folder_;
  meetingserver::ServerProcess server_;
  bool server_up_ = false;
  uint16_t front_ = 0;
  uint16_t room_ = 0;
  std::unique_ptr<CoreClient> client_;
};

// The start-up answers 0, or 4098 when the room runs without the media and
// file components this process does not have.
bool InTheRoom(const std::string& result) { return result == "OnActionResult 0" || result == "OnActionResult 4098"; }

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

TEST_F(StateRoadTest, LoginRoomsEnterUsersChatRightsAndLeave) {
  Journal journal;
  RecordingStateDelegate window(&journal);

  // The none state opens the login window on a later turn.
  auto none = NoneStateAdaptor::initWithUICallback(&window, &Data());
  ASSERT_TRUE(none);
  none->StartLoginServer();
  EXPECT_TRUE(journal.lines.empty());
  ASSERT_TRUE(Pump([&] { return journal.Has("enterIntoLoginView"); }));

  // Refused, then accepted.
  auto login = LoginStateAdaptor::initWithUICallback(&window, &Data());
  ASSERT_TRUE(login);
  client_->SetLogin(FrontLink(), "alice", "not-her-password");
  journal.lines.clear();
  login->loginServer();
  ASSERT_TRUE(Pump([&] { return journal.HasPrefix("OnActionResult"); }));
  EXPECT_FALSE(journal.Has("OnActionResult 0")) << journal.lines.back();
  client_->SetLogin(FrontLink(), "alice", "alice-pw");
  journal.lines.clear();
  login->checkNeedUpdate();  // the same as loginServer
  ASSERT_TRUE(Pump([&] { return journal.HasPrefix("OnActionResult"); }));
  EXPECT_EQ(journal.lines.back(), "OnActionResult 0");
  login->loginDone();

  auto rooms = SelectRoomStateAdaptor::initWithUICallback(&window, &Data());
  ASSERT_TRUE(rooms);
  journal.lines.clear();
  rooms->StartSelectRoom();
  ASSERT_TRUE(Pump([&] { return journal.HasPrefix("LoadRoomList"); }));
  EXPECT_EQ(journal.lines, std::vector<std::string>{"LoadRoomList 2 101 102"});
  rooms->SelectedRoom();

  auto startup = StartUpRoomStateAdaptor::initWithUICallback(&window, &Data());
  ASSERT_TRUE(startup);
  auto room = MeetingRoomStateAdaptor::initWithUICallback(nullptr, &Data());
  ASSERT_TRUE(room);
  EXPECT_EQ(room->checkNetState(), 0);  // no room session yet
  const std::string result = StartUpRoom101(*startup, &journal);
  ASSERT_TRUE(InTheRoom(result)) << result;
  // The progress steps, in the core's order.
  std::vector<int> steps;
  for (const std::string& line : journal.WithPrefix("OnState ")) steps.push_back(std::stoi(line.substr(8)));
  ASSERT_FALSE(steps.empty());
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(steps.back(), 8);
  startup->StartupSuccess();

  Journal meeting;
  RecordingMeetingDelegate meeting_window(&meeting);
  room->setUICallback(&meeting_window);
  room->startMeetingRoom();
  EXPECT_EQ(room->checkNetState(), 1);  // session up; no media transport in this process

  // Bob enters through a raw session of this process.
  ISessionManager2* sessions = Data().GetSessionManager();
  XmlMsgCodec codec;
  const uint16_t bob = RawUserEnters("bob", 1002, 101, "", codec);
  ASSERT_NE(bob, 0);
  ASSERT_TRUE(Pump([&] { return meeting.Has("OnUserEnter 1002 Bob") || meeting.Has("OnUserOnline 1002 Bob"); }));

  // Bob chats to alice.
  CConfMsgProcessor bob_writer;
  ASSERT_TRUE(bob_writer.Init(sessions));
  bob_writer.SetSessionID(bob);
  ChatMsgInfo hello;
  hello.strText = "hello alice";
  hello.dwSrcUserID = 1002;
  hello.dwDstUserID = 1001;
  ASSERT_EQ(bob_writer.WriteChatMsg(hello), 0);
  ASSERT_TRUE(Pump([&] { return meeting.Has("OnChatMsg 1002 1001 hello alice"); }));

  // Alice's commands: a chat to bob leaves in the room's chat font; giving
  // up the chair right is answered and announced.
  zvmodels::ChatMsgInfoObj chat;
  chat.msg = "hi bob";
  chat.src_user_id = 1001;
  chat.dst_user_id = 1002;
  ASSERT_TRUE(room->ChatMsg(&chat));
  bool font_seen = false;
  for (int i = 0; i < 20 && !font_seen; ++i) {
    SESSION_EVENT* event = bob_waiter_.Next(sessions, bob, SESSION_EVENT_DATA, 5000);
    if (!event) break;
    TiXmlElement cmd("cmd");
    if (codec.ParseFrame(event->pData, event->nDataLen, &cmd)) {
      TiXmlPrinter printer;
      cmd.Accept(&printer);
      const std::string text = printer.CStr();
      font_seen = text.find("hi bob") != std::string::npos && text.find("微软雅黑") != std::string::npos;
    }
    sessions->FreeEvent(bob, event);
  }
  EXPECT_TRUE(font_seen);
  ASSERT_TRUE(room->ReqChairRight(0, ""));
  ASSERT_TRUE(Pump([&] { return meeting.Has("OnReqChairRightRet 0 0") && meeting.Has("OnUserRight 1001 2"); }));

  // Bob's session ends: he leaves.
  RawUserLeaves(bob);
  ASSERT_TRUE(Pump([&] { return meeting.Has("OnUserLeave 1002"); }));

  // Everything arrived on the main thread, in the order it happened.
  EXPECT_EQ(journal.offMainThread + meeting.offMainThread, 0);
  const auto& lines = meeting.lines;
  const size_t entered = std::min(IndexOf(lines, "OnUserEnter 1002 Bob"), IndexOf(lines, "OnUserOnline 1002 Bob"));
  EXPECT_LT(entered, IndexOf(lines, "OnChatMsg 1002 1001 hello alice"));
  EXPECT_LT(IndexOf(lines, "OnChatMsg 1002 1001 hello alice"), IndexOf(lines, "OnReqChairRightRet 0 0"));
  EXPECT_LT(IndexOf(lines, "OnReqChairRightRet 0 0"), IndexOf(lines, "OnUserLeave 1002"));

  // Leaving: commands afterwards send nothing and say so.
  room->exitMeetingRoom();
  EXPECT_FALSE(room->CmdSilent());
  EXPECT_FALSE(room->ChatMsg(&chat));
  EXPECT_FALSE(room->UserAudioState(1001, 0, 2));
}

// Room 102 asks for its password and alice is its chair: bob (this
// process) hears her layout. A password question with the start-up window
// gone is answered no: nothing happens until a window asks again.
TEST_F(StateRoadTest, ThePasswordQuestionWithTheWindowGoneAndTheChairsLayout) {
  client_->SetLogin(FrontLink(), "bob", "bob-pw");
  Journal journal;
  RecordingStateDelegate window(&journal);
  ASSERT_NO_FATAL_FAILURE(LogInAndListRooms(&window, &journal));
  for (const RoomInfo& room : Data().RoomList())
    if (room.dwRoomID == 102) Data().SetCurrentRoomID(102, room.strRoomNodeID.c_str());
  {
    Journal gone_journal;
    auto gone = std::make_unique<RecordingStateDelegate>(&gone_journal);
    auto startup = StartUpRoomStateAdaptor::initWithUICallback(gone.get(), &Data());
    ASSERT_TRUE(startup);
    gone.reset();
    startup->StartupMeetingRoomWhenUserSelectedRoom();
    // The service says when it asked; the core's answer reaches nobody.
    ASSERT_TRUE(Pump([&] { return server_.WaitFor("asks for its password", 5); })) << server_.output();
    for (int i = 0; i < 50; ++i) loop_.RunOnce(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone_journal.lines.empty());
  }
  // The user types the password into a new start-up window, which the
  // same waiting start-up now reports to.
  auto startup = StartUpRoomStateAdaptor::initWithUICallback(&window, &Data());
  LoginParam login;
  Data().GetLoginInfoFromCache(&login);
  login.strRoomPassword = "board-pw";
  Data().SetLoginInfoToCache(login);
  journal.lines.clear();
  startup->StartupMeetingRoomWhenInputRoomPassWord();
  Pump([&] { return journal.HasPrefix("OnActionResult") || journal.HasPrefix("OnSession"); });
  const std::vector<std::string> results = journal.WithPrefix("OnActionResult");
  ASSERT_EQ(results.size(), 1u) << Joined(journal.lines);
  ASSERT_TRUE(InTheRoom(results[0])) << results[0];
  startup->StartupSuccess();
  Journal meeting;
  RecordingMeetingDelegate meeting_window(&meeting);
  auto room = MeetingRoomStateAdaptor::initWithUICallback(&meeting_window, &Data());
  room->startMeetingRoom();

  XmlMsgCodec codec;
  const uint16_t alice = RawUserEnters("alice", 1001, 102, "board-pw", codec);
  ASSERT_NE(alice, 0);
  CConfMsgProcessor alice_writer;
  ASSERT_TRUE(alice_writer.Init(Data().GetSessionManager()));
  alice_writer.SetSessionID(alice);
  MeetingWndState layout;
  layout.nLayoutMode = 3;
  MeetingWndState other_screen;
  other_screen.bScreenID = 1;
  other_screen.nLayoutMode = 5;
  ASSERT_EQ(alice_writer.WriteWndState({other_screen, layout}, 1), 0);
  ASSERT_TRUE(Pump([&] { return meeting.HasPrefix("OnWndState"); })) << Joined(meeting.lines);
  EXPECT_EQ(meeting.WithPrefix("OnWndState"), std::vector<std::string>{"OnWndState 3 1 1"});
  // Bob is no chair: his own layout is refused by the room, not by us.
  zvmodels::RoomWndStateObj mine;
  EXPECT_TRUE(room->OnWndState(&mine, true, false));
  RawUserLeaves(alice);
  ASSERT_TRUE(Pump([&] { return meeting.Has("OnUserLeave 1001"); }));
  EXPECT_EQ(journal.offMainThread + meeting.offMainThread, 0);
  room->exitMeetingRoom();
}

TEST_F(StateRoadTest, CommandsBeforeTheMeetingAndIdsAboveThirtyTwoBitsSendNothing) {
  Journal journal;
  RecordingMeetingDelegate window(&journal);
  auto room = MeetingRoomStateAdaptor::initWithUICallback(&window, &Data());
  ASSERT_TRUE(room);
  EXPECT_FALSE(room->CmdSilent());
  EXPECT_FALSE(room->KickUser(1001, 1002));
  EXPECT_FALSE(room->SetVideoParam(1, 2, nullptr, true));
  EXPECT_FALSE(room->ChatMsg(nullptr));
  EXPECT_FALSE(room->OnWndState(nullptr, true, true));
  EXPECT_FALSE(room->UserAudioState(1001, 0, 2));
  // After resetMeetingRoom the adaptor has no state: nothing, not a crash.
  room->resetMeetingRoom();
  EXPECT_FALSE(room->RoomLock(1));
  room->startMeetingRoom();
  room->exitMeetingRoom();
  room->setUICallback(&window);  // binds the state again
  EXPECT_NE(room->action(), nullptr);

  // In a meeting: an id that does not fit is refused, never folded onto
  // the user whose id is its low 32 bits.
  RecordingStateDelegate state_window(&journal);
  ASSERT_NO_FATAL_FAILURE(LogInAndListRooms(&state_window, &journal));
  auto startup = StartUpRoomStateAdaptor::initWithUICallback(&state_window, &Data());
  const std::string result = StartUpRoom101(*startup, &journal);
  ASSERT_TRUE(InTheRoom(result)) << result;
  startup->StartupSuccess();
  room->startMeetingRoom();
  const uint64_t alias_of_1002 = (uint64_t{1} << 32) + 1002;
  EXPECT_FALSE(room->KickUser(1001, alias_of_1002));
  EXPECT_FALSE(room->UserEnableChat(alias_of_1002, 1));
  EXPECT_FALSE(room->CloseRoom(int64_t{1} << 40, "x"));
  EXPECT_FALSE(room->StartVote(1001, {1002, alias_of_1002}, nullptr));
  EXPECT_TRUE(room->UserDataState(1001, 0));
  EXPECT_TRUE(room->CmdSilent());
  EXPECT_NE(room->voteID(), room->voteID());
  room->exitMeetingRoom();
}

TEST_F(StateRoadTest, AWindowClosedMidLoginHearsNothingAndANewOneTakesOver) {
  Journal journal;
  auto window = std::make_unique<RecordingStateDelegate>(&journal);
  auto login = LoginStateAdaptor::initWithUICallback(window.get(), &Data());
  ASSERT_TRUE(login);
  login->loginServer();
  window.reset();
  ASSERT_TRUE(Pump([&] { return Data().GetLoginSessionID() != 0; }));
  for (int i = 0; i < 20; ++i) loop_.RunOnce(std::chrono::milliseconds(5));
  EXPECT_TRUE(journal.lines.empty());
  Data().CloseLoginSession();

  // The adaptor itself goes mid-login: its sink leaves the state with it.
  RecordingStateDelegate second(&journal);
  login->setUICallback(&second);
  CLoginServerNotify* const sink = login->notify();
  login->setUICallback(&second);
  EXPECT_EQ(login->notify(), sink);  // no second sink
  login->loginServer();
  login.reset();
  ASSERT_TRUE(Pump([&] { return Data().GetLoginSessionID() != 0; }));
  for (int i = 0; i < 20; ++i) loop_.RunOnce(std::chrono::milliseconds(5));
  EXPECT_TRUE(journal.lines.empty());
  Data().CloseLoginSession();

  // An older adaptor going away leaves the newer adaptor's sink in place.
  auto older = LoginStateAdaptor::initWithUICallback(&second, &Data());
  auto newer = LoginStateAdaptor::initWithUICallback(&second, &Data());
  older.reset();
  newer->loginServer();
  ASSERT_TRUE(Pump([&] { return journal.HasPrefix("OnActionResult"); }));
  EXPECT_EQ(journal.lines, std::vector<std::string>{"OnActionResult 0"});
}

TEST_F(StateRoadTest, TheMeetingWindowHearsTheFileListOnceAndNotAfterItsAdaptorIsGone) {
  Journal journal;
  RecordingMeetingDelegate window(&journal);
  auto room = MeetingRoomStateAdaptor::initWithUICallback(&window, &Data());
  ASSERT_TRUE(room);
  room->setUICallback(&window);  // a second call does not register twice
  FileNotifyDispatcher* files = Data().GetFileNotifyDispatcher();
  const _GUID id = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  files->OnDelFile(&id);
  EXPECT_EQ(journal.lines, std::vector<std::string>{"OnDelFile 00000001,0002,0003,04,05,06,07,08,09,0a,0b"});
  room->reconnectMeetingRoom();
  files->OnDelFile(&id);
  EXPECT_EQ(journal.lines.size(), 1u);
  room->setUICallback(&window);
  room.reset();  // takes its sink out of the fan-out and the state
  files->OnDelFile(&id);
  auto* main = static_cast<MainRoomConfState*>(Data().GetStateController()->getStateObj(CONF_STATE_MAIN_ROOM));
  main->StartMainMeetingRoom();  // with no sink: nothing reaches a freed one
  main->ExitMainMeetingRoom();
  for (int i = 0; i < 5; ++i) loop_.RunOnce(std::chrono::milliseconds(5));
  EXPECT_EQ(journal.lines.size(), 1u);
}

TEST_F(StateRoadTest, TheServiceClosingDuringTheStartUpIsReportedAndNotTakenForSuccess) {
  Journal journal;
  RecordingStateDelegate window(&journal);
  ASSERT_NO_FATAL_FAILURE(LogInAndListRooms(&window, &journal));
  auto startup = StartUpRoomStateAdaptor::initWithUICallback(&window, &Data());
  ASSERT_TRUE(startup);
  // Once the room session is up, the service goes away before the core
  // hears anything more.
  journal.onLine = [&](const std::string& line) {
    if (line == "OnState 3") StopServer();
  };
  const std::string result = StartUpRoom101(*startup, &journal);
  journal.onLine = nullptr;
  EXPECT_TRUE(journal.Has("OnState 3"));
  EXPECT_FALSE(server_up_);
  EXPECT_TRUE(result == "OnSessionClosed" || (result.rfind("OnActionResult", 0) == 0 && !InTheRoom(result)))
      << result;
  EXPECT_FALSE(journal.Has("OnState 8"));
  startup->CancelStartup();
  for (int i = 0; i < 5; ++i) loop_.RunOnce(std::chrono::milliseconds(5));
}

// The level the meeting window shows, in the room with a media transport
// (the core's stand-in components) whose losses the test sets, and after
// the room session is gone.
class StateRoadWithTransportTest : public StateRoadTest {
 protected:
  // The stand-ins are offered before the core starts its framework.
  void SetUp() override {
    fakes::Reset();
    fakes::Register();
    StateRoadTest::SetUp();
  }
  void TearDown() override {
    StateRoadTest::TearDown();  // the room's components go first
    fakes::Unregister();
  }
};

TEST_F(StateRoadWithTransportTest, TheNetworkLevelFollowsTheRoomSessionAndTheTransportsLosses) {
  Journal journal;
  RecordingStateDelegate window(&journal);
  ASSERT_NO_FATAL_FAILURE(LogInAndListRooms(&window, &journal));
  auto startup = StartUpRoomStateAdaptor::initWithUICallback(&window, &Data());
  // The stand-ins answer their logins once the devices are ready.
  journal.onLine = [&](const std::string& line) {
    if (line != "OnState 8") return;
    bus_.sendMsg(meetingcore::kMsgAVMPLogin, 1, 0, 0);
    bus_.sendMsg(meetingcore::kMsgFileServerLogin, 0, 0, 0);
  };
  const std::string result = StartUpRoom101(*startup, &journal);
  journal.onLine = nullptr;
  ASSERT_EQ(result, "OnActionResult 0");
  startup->StartupSuccess();
  auto room = MeetingRoomStateAdaptor::initWithUICallback(nullptr, &Data());
  room->startMeetingRoom();
  ASSERT_NE(Data().GetMultiAVMP(), nullptr);

  struct Case {
    const char* name;
    uint32_t up_max, down_min, down_max;
    int64_t level;
  };
  const Case cases[] = {
      {"no loss", 0, 0, 0, 5},
      {"one bad receiving stream among good ones", 0, 0, 40, 5},
      {"every receiving stream loses 9", 0, 9, 9, 1},
      {"sending loses 3", 3, 1, 1, 3},
      {"sending loses 6", 6, 0, 0, 2},
      {"a sending figure past 2^31", 0x80000001u, 0, 0, 1},
  };
  for (const Case& c : cases) {
    fakes::settings().up_max_loss = c.up_max;
    fakes::settings().down_min_loss = c.down_min;
    fakes::settings().down_max_loss = c.down_max;
    EXPECT_EQ(room->checkNetState(), c.level) << c.name;
  }
  // The service goes away: the room session is no longer established.
  fakes::settings().up_max_loss = 0;
  fakes::settings().down_min_loss = 0;
  StopServer();
  EXPECT_TRUE(Pump([&] { return room->checkNetState() == 0; }));
  room->exitMeetingRoom();
}

// A service that hands out what other clients send as they sent it: bob's
// nick holds the bytes FF FE, which are no UTF-8.
class HostileTextRoadTest : public StateRoadTest {
 protected:
  std::string DemoFile() override {
    std::ifstream in(ZORVEX_MEETING_DEMO, std::ios::binary);
    std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = demo.find("nick=\"Bob\"");
    if (at == std::string::npos) return ZORVEX_MEETING_DEMO;
    demo.replace(at, 10, "nick=\"B\xFF\xFEob\"");
    std::ofstream(folder_ + "/demo.xml", std::ios::binary) << demo;
    return folder_ + "/demo.xml";
  }
};

// Nobody is in a room unlisted, and no chat line is lost to a stray byte:
// bob, whose nick is not UTF-8, is listed with U+FFFD where the bytes were;
// his chat lines with bytes that are no UTF-8, with a NUL and with a
// reference to NUL reach alice whole, and alice's line with a NUL reaches
// bob whole.
TEST_F(HostileTextRoadTest, AParticipantWithANickThatIsNoUtf8IsListedAndChatLinesArriveWhole) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::string bob_nick = "B" + r + r + "ob";
  Journal journal;
  RecordingStateDelegate window(&journal);
  ASSERT_NO_FATAL_FAILURE(LogInAndListRooms(&window, &journal));
  auto startup = StartUpRoomStateAdaptor::initWithUICallback(&window, &Data());
  const std::string result = StartUpRoom101(*startup, &journal);
  ASSERT_TRUE(InTheRoom(result)) << result;
  startup->StartupSuccess();
  Journal meeting;
  RecordingMeetingDelegate meeting_window(&meeting);
  auto room = MeetingRoomStateAdaptor::initWithUICallback(&meeting_window, &Data());
  room->startMeetingRoom();

  XmlMsgCodec codec;
  const uint16_t bob = RawUserEnters("bob", 1002, 101, "", codec);
  ASSERT_NE(bob, 0);
  ASSERT_TRUE(Pump([&] {
    return meeting.Has("OnUserEnter 1002 " + bob_nick) || meeting.Has("OnUserOnline 1002 " + bob_nick);
  })) << Joined(meeting.lines);
  // The participant list's source lists him under that name.
  zvadaptors::UserMgrAdaptor users(&client_->Users());
  std::vector<zvmodels::RoomUserInfoObj> listed;
  users.getUserList(&listed);
  const auto him = std::find_if(listed.begin(), listed.end(), [](const auto& u) { return u.dwUserID == 1002; });
  ASSERT_NE(him, listed.end());
  EXPECT_EQ(him->strNickName, bob_nick);

  ISessionManager2* sessions = Data().GetSessionManager();
  CConfMsgProcessor bob_writer;
  ASSERT_TRUE(bob_writer.Init(sessions));
  bob_writer.SetSessionID(bob);
  const struct {
    const char* name;
    std::string sent;
    std::string shown;
  } lines[] = {
      {"bytes that are no UTF-8", "caf\xC3 \xFF\xFE end", "caf" + r + " " + r + r + " end"},
      {"a NUL", std::string("before\0after", 12), "before" + r + "after"},
  };
  for (const auto& line : lines) {
    ChatMsgInfo chat;
    chat.strText = line.sent;
    chat.dwSrcUserID = 1002;
    chat.dwDstUserID = 1001;
    ASSERT_EQ(bob_writer.WriteChatMsg(chat), 0) << line.name;
    EXPECT_TRUE(Pump([&] { return meeting.Has("OnChatMsg 1002 1001 " + line.shown); }))
        << line.name << "\n" << Joined(meeting.lines);
  }
  // A client other than ours may write a reference to NUL.
  const std::string by_hand =
      R"(<cmd id="6512"><SrcUserID val="1002"/><DstUserID val="1001"/><Color val="0"/>)"
      R"(<Text val="one&#x00;two"/><SrcUserType val="0"/><SrcLiveUserId val="1002"/>)"
      R"(<SrcLiveUserName val=""/><DstUserType val="0"/><DstLiveUserId val="1001"/></cmd>)";
  const uint8_t* frame = nullptr;
  uint32_t frame_length = 0;
  ASSERT_TRUE(codec.PackFrame(by_hand.data(), static_cast<uint32_t>(by_hand.size()), &frame, &frame_length));
  ASSERT_EQ(sessions->Send(bob, frame, frame_length), 0);
  EXPECT_TRUE(Pump([&] { return meeting.Has("OnChatMsg 1002 1001 one" + r + "two"); })) << Joined(meeting.lines);

  // Alice's line with a NUL reaches bob whole.
  zvmodels::ChatMsgInfoObj chat;
  chat.msg = std::string("hi\0bob", 6);
  chat.src_user_id = 1001;
  chat.dst_user_id = 1002;
  ASSERT_TRUE(room->ChatMsg(&chat));
  std::string heard;
  for (int i = 0; i < 20 && heard.empty(); ++i) {
    SESSION_EVENT* event = bob_waiter_.Next(sessions, bob, SESSION_EVENT_DATA, 5000);
    if (!event) break;
    TiXmlElement cmd("cmd");
    if (codec.ParseFrame(event->pData, event->nDataLen, &cmd)) {
      if (const TiXmlElement* text = cmd.FirstChildElement("Text"))
        if (const std::string* value = text->Attribute(std::string("val"))) heard = *value;
    }
    sessions->FreeEvent(bob, event);
  }
  EXPECT_EQ(heard, "hi" + r + "bob");

  RawUserLeaves(bob);
  ASSERT_TRUE(Pump([&] { return meeting.Has("OnUserLeave 1002"); }));
  room->exitMeetingRoom();
}

}  // namespace
