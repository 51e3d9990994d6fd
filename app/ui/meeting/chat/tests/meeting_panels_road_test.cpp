// The participant panel and the chat panel of a real client against the
// loopback meeting service (a child process): alice runs the conference
// core in this process and chairs room 102, bob enters through a raw room
// session of this process and speaks the room's protocol himself. What bob
// does reaches alice's panels through the core and the meeting-room
// adaptor; what alice clicks leaves through them.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <tinyxml.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/tests/controls_test_env.h"
#include "app/ui/meeting/chat/chat_history_view.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/people/meeting_user_view.h"
#include "app/ui/meeting/people/participant_list_model.h"
#include "app/ui/meeting/people/tests/ms_clock.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "platform/main_run_loop.h"
#include "tools/core_client/core_client.h"
#include "tools/meeting_server/server_process.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "tools/meeting_server/tests/room_login_text.h"

namespace {

using adaptorstest::Journal;
using adaptorstest::RecordingStateDelegate;
using zvpeople::MenuTag;
using zvpeople::ParticipantTab;
using namespace zvadaptors;
using zvmodels::RoomUserInfoObj;

constexpr auto kStepLimit = std::chrono::seconds(20);
constexpr uint64_t kAlice = 1001;
constexpr uint64_t kBob = 1002;

// What the main window does with the room's participant and chat
// notifications, reduced to the two panels.
class PanelsWindow : public MeetingRoomStateDelegate {
 public:
  PanelsWindow(UserMgrAdaptor& users, zvpeople::DVNZVViewMeetingUserCtrl& people, zvchat::DVNZVViewChatCtrl& chat)
      : users_(users), people_(people), chat_(chat) {}
  void OnUserOnline(const RoomUserInfoObj& user) override {
    people_.OnUserEnter(user);
    chat_.OnUserOnline(user);
  }
  void OnUserEnter(const RoomUserInfoObj& user) override {
    people_.OnUserEnter(user);
    chat_.OnUserEnter(user);
  }
  void OnUserLeave(uint64_t id) override {
    chat_.OnUserLeave(id);
    people_.OnUserLeave(id);
  }
  void OnUserAudioState(uint64_t id, uint8_t, uint8_t state) override {
    StateChanged(id);
    chat_.OnUserAudioState(id, state);
  }
  void OnUserDataState(uint64_t id, uint8_t state) override {
    StateChanged(id);
    chat_.OnUserDataState(id, state);
  }
  void OnUserRight(uint64_t id, uint8_t) override { StateChanged(id); }
  void OnUserUpdateInfo(const RoomUserInfoObj& user) override {
    people_.UpdateUserInfo(user);
    chat_.OnUserUpdateInfo(user);
  }
  void OnChatMsg(const zvmodels::ChatMsgInfoObj& message) override { chat_.OnChatMsg(message); }

 private:
  void StateChanged(uint64_t id) {
    RoomUserInfoObj user;
    if (users_.getUser(id, &user)) people_.updateUserState(user);
  }
  UserMgrAdaptor& users_;
  zvpeople::DVNZVViewMeetingUserCtrl& people_;
  zvchat::DVNZVViewChatCtrl& chat_;
};

// The chat's meeting: the core's users, the room adaptor's chat command,
// and the room's switches (the demo room allows every chat).
class CoreChatRoom : public zvchat::ChatRoom {
 public:
  CoreChatRoom(UserMgrAdaptor& users, std::function<MeetingRoomStateAdaptor*()> room)
      : users_(users), room_(std::move(room)) {}
  uint64_t localUserID() const override { return users_.getLocalUserID(); }
  bool getLocalUser(RoomUserInfoObj* user) const override { return users_.getLocalUser(user); }
  bool getUser(uint64_t id, RoomUserInfoObj* user) const override { return users_.getUser(id, user); }
  bool getCurrentRoomInfo(zvmodels::RoomInfoObj* info) const override {
    info->bEnableChat = info->bEnableP2PChat = info->bEnablePubChat = 1;
    return true;
  }
  bool ChatMsg(const zvmodels::ChatMsgInfoObj& message) override {
    MeetingRoomStateAdaptor* room = room_();
    return room && room->ChatMsg(&message);
  }
  bool isMainframeFullScreen() const override { return false; }

 private:
  UserMgrAdaptor& users_;
  std::function<MeetingRoomStateAdaptor*()> room_;
};

class MeetingPanelsRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    controls_test::StartOffscreenQt();
    ASSERT_TRUE(loop_.MakeMain());
    char dir[] = "/tmp/zorvex_panels_roadXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
    std::ofstream(folder_ + "/config.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>T</ProductID>"
           "<TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID><RoomAppID>11</RoomAppID>"
           "<EntranceSrvAppID>22</EntranceSrvAppID><EnableAudio>1</EnableAudio><EnableVideo>1</EnableVideo>"
           "<EnableWB>0</EnableWB></root>";
    front_ = meetingserver::FreeTcpPort();
    room_port_ = meetingserver::FreeTcpPort();
    ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE,
                              {"--entrance", std::to_string(meetingserver::FreeTcpPort()), "--front",
                               std::to_string(front_), "--room", std::to_string(room_port_), "--media",
                               std::to_string(meetingserver::FreeTcpPort()), "--demo", ZORVEX_MEETING_DEMO}))
        << server_.output();
    server_up_ = true;
    client_ = std::make_unique<CoreClient>(&bus_, [this](std::chrono::milliseconds wait) { loop_.RunOnce(wait); });
    client_->SetReplyTimeoutMs(3000);
    ASSERT_TRUE(client_->Start(folder_ + "/config.xml", folder_));
    client_->SetLogin("TCP:127.0.0.1:" + std::to_string(front_) + ";", "alice", "alice-pw");
  }
  void TearDown() override {
    window_.reset();
    if (room_) room_->exitMeetingRoom();
    room_.reset();
    chat_.reset();
    people_.reset();
    controls_test::SpinPending();
    if (client_) client_->Stop();
    client_.reset();
    if (server_up_) {
      const std::string output = server_.output();
      EXPECT_EQ(server_.Stop(), 0) << output;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  CConfDataContainer& Data() { return client_->Data(); }
  // Turns the core's loop and Qt's events until `done` or the step limit;
  // the panels' throttle clock moves with the wall clock.
  bool Pump(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now - start >= kStepLimit) return false;
      loop_.RunOnce(std::chrono::milliseconds(10));
      QCoreApplication::processEvents();
      clock_.Advance(20);
    }
    return true;
  }
  std::vector<std::string> Names(ParticipantTab tab) {
    std::vector<std::string> names;
    auto* model = people_->model(tab);
    for (int r = 0; r < model->rowCount(); ++r) names.push_back(model->index(r, 0).data().toString().toStdString());
    return names;
  }
  // The history as read, without the directional isolates round names
  // (their placement is checked by the panel's own tests).
  std::string History() {
    QString text = chat_->textView_Chat()->toPlainText();
    text.remove(QChar(0x2068)).remove(QChar(0x2069));
    return text.toStdString();
  }

  // Alice logs in and enters room 102 (her chair), with the panels as
  // her meeting window.
  void AliceChairsRoom102() { EnterRoom102WithThePanels(kAlice); }
  // The core client's user (logged in as SetUp or the test set) enters
  // room 102 with the panels as the meeting window; `local` is its id.
  void EnterRoom102WithThePanels(uint64_t local) {
    Journal journal;
    RecordingStateDelegate window(&journal);
    auto login = LoginStateAdaptor::initWithUICallback(&window, &Data());
    ASSERT_TRUE(login);
    login->loginServer();
    ASSERT_TRUE(Pump([&] { return journal.HasPrefix("OnActionResult"); }));
    ASSERT_TRUE(journal.Has("OnActionResult 0"));
    auto rooms = SelectRoomStateAdaptor::initWithUICallback(&window, &Data());
    rooms->StartSelectRoom();
    ASSERT_TRUE(Pump([&] { return journal.HasPrefix("LoadRoomList"); }));
    rooms->SelectedRoom();
    for (const RoomInfo& room : Data().RoomList())
      if (room.dwRoomID == 102) Data().SetCurrentRoomID(102, room.strRoomNodeID.c_str());
    LoginParam login_param;
    Data().GetLoginInfoFromCache(&login_param);
    login_param.strRoomPassword = "board-pw";
    Data().SetLoginInfoToCache(login_param);
    auto startup = StartUpRoomStateAdaptor::initWithUICallback(&window, &Data());
    journal.lines.clear();
    startup->StartupMeetingRoomWhenUserSelectedRoom();
    ASSERT_TRUE(Pump([&] {
      return journal.HasPrefix("OnActionResult") || journal.HasPrefix("OnSession") ||
             journal.Has("InputRoomPassword");
    }));
    if (journal.Has("InputRoomPassword")) {
      journal.lines.clear();
      startup->StartupMeetingRoomWhenInputRoomPassWord();
      ASSERT_TRUE(Pump([&] { return journal.HasPrefix("OnActionResult") || journal.HasPrefix("OnSession"); }));
    }
    const auto results = journal.WithPrefix("OnActionResult");
    ASSERT_FALSE(results.empty());
    ASSERT_TRUE(results[0] == "OnActionResult 0" || results[0] == "OnActionResult 4098") << results[0];
    startup->StartupSuccess();

    users_ = std::make_unique<UserMgrAdaptor>(&client_->Users());
    source_ = std::make_unique<zvpeople::UserMgrParticipantSource>(users_.get());
    commands_ = std::make_unique<zvpeople::MeetingRoomCommands>([this] { return room_.get(); });
    chat_room_ = std::make_unique<CoreChatRoom>(*users_, [this] { return room_.get(); });
    chat_ = std::make_unique<zvchat::DVNZVViewChatCtrl>(*chat_room_, clock_);
    zvpeople::ParticipantHooks hooks;
    hooks.chatWithUser = [this](const RoomUserInfoObj& user) { chat_->chatWithUser(user); };
    people_ = std::make_unique<zvpeople::DVNZVViewMeetingUserCtrl>(*source_, *commands_, clock_, hooks);
    people_->resize(260, 400);
    chat_->resize(320, 400);
    people_->show();
    chat_->show();
    window_ = std::make_unique<PanelsWindow>(*users_, *people_, *chat_);
    room_ = MeetingRoomStateAdaptor::initWithUICallback(window_.get(), &Data());
    ASSERT_TRUE(room_);
    room_->startMeetingRoom();
    // The local participant is announced once the window shows.
    ASSERT_TRUE(Pump([&] { return users_->getLocalUserID() == local; }));
    RoomUserInfoObj me;
    ASSERT_TRUE(users_->getLocalUser(&me));
    people_->OnUserEnter(me);
  }

  // Bob enters room 102 through a raw session of this process.
  uint16_t BobEnters(XmlMsgCodec& codec) { return RawEnters(codec, "bob", kBob); }
  // `name` (password "<name>-pw", id `id`) enters room 102 through a raw
  // session of this process, as a terminal of `terminal_type`.
  uint16_t RawEnters(XmlMsgCodec& codec, const std::string& name, uint64_t id, int terminal_type = 1) {
    ISessionManager2* sessions = Data().GetSessionManager();
    const std::string token = meetingtest::AdmitAtFront(sessions, front_, name, name + "-pw", 102);
    if (token.empty()) return 0;
    const uint16_t session =
        toolstest::OpenSession(sessions, waiter_, "TCP:127.0.0.1:" + std::to_string(room_port_) + ";", 11);
    if (session == 0) return 0;
    codec.Init(sessions, 1);
    TiXmlElement reply("cmd");
    if (!meetingserver::ExchangeXml(sessions, waiter_, codec, session,
                                    meetingtest::RoomLoginText(102, static_cast<uint32_t>(id), token, "board-pw",
                                                               terminal_type),
                                    &reply))
      return 0;
    return session;
  }
  // Whether bob's session receives a frame holding `text` before the limit.
  bool BobReceives(uint16_t bob, XmlMsgCodec& codec, const std::string& text) {
    ISessionManager2* sessions = Data().GetSessionManager();
    for (int i = 0; i < 40; ++i) {
      SESSION_EVENT* event = waiter_.Next(sessions, bob, SESSION_EVENT_DATA, 5000);
      if (!event) return false;
      TiXmlElement cmd("cmd");
      bool found = false;
      if (codec.ParseFrame(event->pData, event->nDataLen, &cmd)) {
        TiXmlPrinter printer;
        cmd.Accept(&printer);
        found = std::string(printer.CStr()).find(text) != std::string::npos;
      }
      sessions->FreeEvent(bob, event);
      if (found) return true;
    }
    return false;
  }

  // Declared first: the raw sessions' waiter outlives the framework.
  toolstest::SessionWaiter waiter_;
  platform::MainRunLoop loop_;
  MsgMgr bus_{loop_.GetHandle()};
  std::string folder_;
  meetingserver::ServerProcess server_;
  bool server_up_ = false;
  uint16_t front_ = 0;
  uint16_t room_port_ = 0;
  std::unique_ptr<CoreClient> client_;
  people_test::MsClock clock_;
  std::unique_ptr<UserMgrAdaptor> users_;
  std::unique_ptr<zvpeople::UserMgrParticipantSource> source_;
  std::unique_ptr<zvpeople::MeetingRoomCommands> commands_;
  std::unique_ptr<CoreChatRoom> chat_room_;
  std::unique_ptr<zvchat::DVNZVViewChatCtrl> chat_;
  std::unique_ptr<zvpeople::DVNZVViewMeetingUserCtrl> people_;
  std::unique_ptr<PanelsWindow> window_;
  std::unique_ptr<MeetingRoomStateAdaptor> room_;
};

TEST_F(MeetingPanelsRoadTest, BobEntersChatsGetsTheDataRightFromTheChairsMenuAndLeaves) {
  ASSERT_NO_FATAL_FAILURE(AliceChairsRoom102());
  ASSERT_TRUE(Pump([&] { return Names(ParticipantTab::kAll) == std::vector<std::string>{"Alice"}; }));
  EXPECT_EQ(people_->model(ParticipantTab::kAll)->index(0, 0).data(zvpeople::ParticipantListModel::kRoleIconRole),
            "tarno-img-userlist-userico-chair");

  XmlMsgCodec codec;
  const uint16_t bob = BobEnters(codec);
  ASSERT_NE(bob, 0);
  ASSERT_TRUE(Pump([&] { return Names(ParticipantTab::kAll) == std::vector<std::string>{"Alice", "Bob"}; }))
      << ::testing::PrintToString(Names(ParticipantTab::kAll));
  EXPECT_EQ(people_->participantsCount(), 2);
  ASSERT_TRUE(Pump([&] { return History().find("Bob") != std::string::npos; })) << History();

  // Bob writes to everybody, then privately to alice.
  CConfMsgProcessor bob_writer;
  ASSERT_TRUE(bob_writer.Init(Data().GetSessionManager()));
  bob_writer.SetSessionID(bob);
  ChatMsgInfo to_all;
  to_all.strText = "hello everyone";
  to_all.dwSrcUserID = static_cast<uint32_t>(kBob);
  to_all.dwDstUserID = 0;
  ASSERT_EQ(bob_writer.WriteChatMsg(to_all), 0);
  ChatMsgInfo to_alice = to_all;
  to_alice.strText = "just for you";
  to_alice.dwDstUserID = static_cast<uint32_t>(kAlice);
  ASSERT_EQ(bob_writer.WriteChatMsg(to_alice), 0);
  ASSERT_TRUE(Pump([&] { return History().find("just for you") != std::string::npos; })) << History();
  const std::string everyone =
      zvcontrols::ZVCommonString::getCommonStringByKey("chatView_menu_Item_AllUser").toStdString();
  const std::string me = zvcontrols::ZVCommonString::getCommonStringByKey("chatView_chatMsg_Part0").toStdString();
  EXPECT_NE(History().find("Bob to " + everyone + " said: hello everyone"), std::string::npos) << History();
  EXPECT_NE(History().find("Bob to " + me + " said: just for you"), std::string::npos) << History();

  // Alice answers bob privately; the message reaches bob's session.
  RoomUserInfoObj bob_user;
  ASSERT_TRUE(users_->getUser(kBob, &bob_user));
  chat_->chatWithUser(bob_user);
  chat_->textView_Msg()->setPlainText("hi bob");
  chat_->onSendMsg();
  EXPECT_EQ(chat_->lastSendResult(), zvchat::ChatController::SendResult::kSent);
  EXPECT_TRUE(BobReceives(bob, codec, "hi bob"));

  // The chair gives bob the data right from his menu; the room announces
  // it and bob's row shows the presenter's icon.
  people_->menuWhenRClickedInRow(people_->table(ParticipantTab::kAll), 1);
  ASSERT_EQ(people_->menuUserID(), kBob);
  ASSERT_TRUE(people_->menuItem(MenuTag::kAwardMain)->isEnabled());
  people_->menuItem(MenuTag::kAwardMain)->trigger();
  people_->menu_More()->hide();
  ASSERT_TRUE(Pump([&] {
    return people_->model(ParticipantTab::kAll)->index(1, 0).data(zvpeople::ParticipantListModel::kRoleIconRole) ==
           "tarno-img-userlist-userico-main";
  }));

  // Bob's session ends: he leaves every list and the chat says so.
  ISessionManager2* sessions = Data().GetSessionManager();
  sessions->CloseSession(bob);
  while (SESSION_EVENT* event = sessions->GetEvent(bob)) sessions->FreeEvent(bob, event);
  ASSERT_TRUE(Pump([&] { return Names(ParticipantTab::kAll) == std::vector<std::string>{"Alice"}; }));
  EXPECT_EQ(people_->participantsCount(), 1);
  ASSERT_TRUE(Pump([&] { return History().find("Bob left the meeting.") != std::string::npos; })) << History();
  EXPECT_EQ(chat_->popBtn_ChatUser()->count(), 1) << "only everybody is left to write to";
}

// A participant whose right is a value the client does not know (-7,
// which the service passes on as the chair gave it) stays what the chat
// announced: a participant in the list, shown with the icon of no known
// right.
TEST_F(MeetingPanelsRoadTest, AParticipantWithAnUnknownRightStaysListedAsTheChatAnnouncedHim) {
  client_->SetLogin("TCP:127.0.0.1:" + std::to_string(front_) + ";", "carol", "carol-pw");
  ASSERT_NO_FATAL_FAILURE(EnterRoom102WithThePanels(1003));
  XmlMsgCodec alice_codec;
  const uint16_t alice = RawEnters(alice_codec, "alice", kAlice);
  ASSERT_NE(alice, 0);
  ASSERT_TRUE(Pump([&] { return History().find("Alice") != std::string::npos; })) << History();
  TiXmlElement state("cmd");
  const std::string text = R"(<cmd id="6509"><UserID val="1001"/><Right val="-7"/></cmd>)";
  ASSERT_NE(WXmlParser_LoadCommand(&state, text.c_str(), static_cast<int>(text.size())), nullptr);
  ASSERT_EQ(alice_codec.SendXml(&state, alice), 0);
  ASSERT_TRUE(Pump([&] {
    RoomUserInfoObj user;
    return users_->getUser(kAlice, &user) && user.bUserRight == static_cast<uint8_t>(-7);
  }));
  const auto listed = [&] { return Names(ParticipantTab::kAll) == std::vector<std::string>{"Carol", "Alice"}; };
  ASSERT_TRUE(Pump(listed)) << ::testing::PrintToString(Names(ParticipantTab::kAll));
  EXPECT_EQ(people_->participantsCount(), 2);
  EXPECT_EQ(people_->model(ParticipantTab::kAll)->index(1, 0).data(zvpeople::ParticipantListModel::kRoleIconRole),
            "img-userlist-userico-listener");
}

// A terminal the participant list never shows (type 16, a virtual share
// terminal, as the entering client states it) is not announced either: the
// chat tells of bob coming and going, and of alice's terminal nothing.
TEST_F(MeetingPanelsRoadTest, ATerminalTheListNeverShowsIsNotAnnouncedInTheChat) {
  client_->SetLogin("TCP:127.0.0.1:" + std::to_string(front_) + ";", "carol", "carol-pw");
  ASSERT_NO_FATAL_FAILURE(EnterRoom102WithThePanels(1003));
  XmlMsgCodec alice_codec;
  const uint16_t alice = RawEnters(alice_codec, "alice", kAlice, zvmodels::kTerminalNeverListed);
  ASSERT_NE(alice, 0);
  XmlMsgCodec bob_codec;
  const uint16_t bob = BobEnters(bob_codec);
  ASSERT_NE(bob, 0);
  // The room tells of the two in order: once bob is in, alice's arrival was
  // taken too.
  ASSERT_TRUE(Pump([&] { return History().find("Bob joined") != std::string::npos; })) << History();
  RoomUserInfoObj terminal;
  ASSERT_TRUE(users_->getUser(kAlice, &terminal));
  EXPECT_EQ(terminal.TerminalType, zvmodels::kTerminalNeverListed);
  ASSERT_TRUE(Pump([&] { return Names(ParticipantTab::kAll) == std::vector<std::string>{"Carol", "Bob"}; }))
      << ::testing::PrintToString(Names(ParticipantTab::kAll));
  EXPECT_EQ(History().find("Alice"), std::string::npos) << History();

  ISessionManager2* sessions = Data().GetSessionManager();
  for (uint16_t session : {alice, bob}) {
    sessions->CloseSession(session);
    while (SESSION_EVENT* event = sessions->GetEvent(session)) sessions->FreeEvent(session, event);
  }
  ASSERT_TRUE(Pump([&] { return History().find("Bob left") != std::string::npos; })) << History();
  EXPECT_EQ(History().find("Alice"), std::string::npos) << History();
  EXPECT_EQ(Names(ParticipantTab::kAll), std::vector<std::string>{"Carol"});
}

}  // namespace
