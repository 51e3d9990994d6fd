// The meeting window with the real participant list, chat and video area,
// as the real meeting-room adaptor's delegate over a real core, against the
// loopback meeting service (a child process): alice enters room 101 with
// the window; bob enters through a raw room session of this process and
// speaks the room's protocol himself. What the room tells alice's window
// reaches the panels' widgets inside it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTextDocument>
#include <QRect>
#include <QRegularExpression>

#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/tests/adaptor_core.h"
#include "app/adaptors/tests/enter_room.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/meeting/assembly/data_area_panel.h"
#include "app/ui/meeting/assembly/main_frame_panel_factory.h"
#include "app/ui/meeting/assembly/meeting_window.h"
#include "app/ui/meeting/assembly/settings_windows.h"
#include "app/ui/meeting/assembly/status_bar_panel.h"
#include "app/ui/meeting/chat/chat_history_view.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/dataarea/data_area_ctrl.h"
#include "app/ui/meeting/frame/frame_adaptors.h"
#include "app/ui/meeting/frame/main_frame_window.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/people/meeting_user_view.h"
#include "app/ui/meeting/people/participant_list_model.h"
#include "app/ui/meeting/statusbar/status_bar_ctrl.h"
#include "app/ui/meeting/statusbar/status_bar_widget.h"
#include "app/ui/settings/local_system_set_window.h"
#include "app/ui/settings/remote_system_set_window.h"
#include "app/ui/settings/system_set_window.h"
#include "platform/user_defaults.h"
#include "app/ui/meeting/videowall/video_area_widget.h"
#include "app/ui/polls/multiple_vote_manage.h"
#include "app/ui/polls/receive_vote_model.h"
#include "clientcommon/meetingcore/roomops/vote_info.h"
#include "platform/ui/qt_timers.h"
#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "tools/meeting_server/server_process.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "tools/meeting_server/tests/room_login_text.h"

namespace zvframe {
namespace {

constexpr uint32_t kBob = 1002;

class AssembledFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(core_.Start(folder_.path()));
    front_ = meetingserver::FreeTcpPort();
    room_port_ = meetingserver::FreeTcpPort();
    ASSERT_TRUE(server_.Start(ZORVEX_MEETING_SERVER_EXE,
                              {"--entrance", std::to_string(meetingserver::FreeTcpPort()), "--front",
                               std::to_string(front_), "--room", std::to_string(room_port_), "--media",
                               std::to_string(meetingserver::FreeTcpPort()), "--demo", ZORVEX_MEETING_DEMO}))
        << server_.output();
    server_up_ = true;
    link_ = "TCP:127.0.0.1:" + std::to_string(front_) + ";";
  }
  void TearDown() override {
    if (server_up_) {
      const std::string output = server_.output();
      EXPECT_EQ(server_.Stop(), 0) << output;
    }
  }
  // Bob enters room 101 through a raw session of this process; his
  // session, or 0.
  uint16_t BobEnters(XmlMsgCodec& codec) {
    ISessionManager2* sessions = core_.data.GetSessionManager();
    const std::string token = meetingtest::AdmitAtFront(sessions, front_, "bob", "bob-pw", 101);
    if (token.empty()) return 0;
    const uint16_t id =
        toolstest::OpenSession(sessions, waiter_, "TCP:127.0.0.1:" + std::to_string(room_port_) + ";", 11);
    if (id == 0) return 0;
    codec.Init(sessions, 1);
    TiXmlElement reply("cmd");
    if (!meetingserver::ExchangeXml(sessions, waiter_, codec, id, meetingtest::RoomLoginText(101, kBob, token),
                                    &reply))
      return 0;
    return id;
  }
  zvadaptors::ConfDataContainerAdaptor& data() { return core_.adaptor; }

  // Logs alice in and starts room 101 up, as the windows before the
  // meeting window do.
  void EnterRoom() { adaptorstest::EnterRoomAsAlice(core_, journal_, link_); }
  // The window's environment over this core, telling `closed` when it goes.
  MeetingWindowEnv WindowEnv(platform::OneShotTimers* timers, bool* closed) {
    MeetingWindowEnv env;
    env.panels.data = &data();
    env.panels.timers = timers;
    env.panels.mainLoop = core_.loop.GetHandle();
    env.closed = [closed] { *closed = true; };
    defaults_ = std::make_unique<platform::UserDefaults>(folder_.path() + "/user-defaults.json");
    env.panels.defaults = defaults_.get();
    return env;
  }
  // Leaves through the quit sheet and waits for the window to go.
  void Leave(DVNZVWndMainFrameCtrl* frame, const bool& closed) {
    frame->onQuitOk();
    ASSERT_TRUE(Pump([&] { return closed; }));
    data().exitRoom();
    data().releaseDataContainer();
  }
  bool Wait(const std::string& line) {
    return core_.PumpUntil([&] { return journal_.Has(line); }, std::chrono::seconds(15));
  }
  // Turns the core's loop and Qt's events (the window's posted work too).
  template <typename Done>
  bool Pump(Done done) {
    return core_.PumpUntil(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        std::chrono::seconds(15));
  }

  // Declared first: the raw sessions' waiter outlives the framework.
  toolstest::SessionWaiter waiter_;
  adaptortest::TempFolder folder_;
  adaptortest::Core core_;
  meetingserver::ServerProcess server_;
  bool server_up_ = false;
  uint16_t front_ = 0;
  uint16_t room_port_ = 0;
  std::string link_;
  adaptorstest::Journal journal_;
  std::unique_ptr<platform::UserDefaults> defaults_;
};

std::vector<std::string> Names(zvpeople::DVNZVViewMeetingUserCtrl* people) {
  std::vector<std::string> names;
  auto* model = people->model(zvpeople::ParticipantTab::kAll);
  for (int r = 0; r < model->rowCount(); ++r) names.push_back(model->index(r, 0).data().toString().toStdString());
  return names;
}

TEST_F(AssembledFrame, TheRoomReachesTheRealPanelsInsideTheWindowAndTheQuitSheetTakesItDown) {
  ASSERT_NO_FATAL_FAILURE(EnterRoom());

  platform::ui::QtTimers timers;
  MeetingWindowEnv env;
  env.panels.data = &data();
  env.panels.timers = &timers;
  env.panels.mainLoop = core_.loop.GetHandle();
  std::vector<std::pair<std::string, std::string>> runInfo;
  std::vector<std::string> exits;
  env.services.setRunInfo = [&](const std::string& k, const std::string& v) { runInfo.emplace_back(k, v); };
  env.services.showNextWindow = [&](bool relogin) { exits.push_back(relogin ? "room list" : "login"); };
  env.closed = [&] { exits.push_back("closed"); };
  auto value = [&](const std::string& key) {
    std::string found = "(none)";
    for (const auto& [k, v] : runInfo)
      if (k == key) found = v;
    return found;
  };
  MeetingWindowAssembly meeting(env);
  ASSERT_TRUE(meeting.open());
  EXPECT_FALSE(MeetingWindowAssembly(env).open()) << "one meeting window at a time";
  DVNZVWndMainFrameCtrl* frame = meeting.frame();
  ASSERT_EQ(frame, DVNZVWndMainFrameCtrl::instance());
  MainFramePanels& panels = frame->panels();
  auto* people = dynamic_cast<zvpeople::DVNZVViewMeetingUserCtrl*>(panels.viewCtrl_MeetingUser->view());
  auto* chat = dynamic_cast<zvchat::DVNZVViewChatCtrl*>(panels.viewCtrl_Chat->view());
  auto* video = dynamic_cast<zvvideowall::DVNZVViewVideoAreaWidget*>(panels.viewCtrl_VideoArea->view());
  ASSERT_NE(people, nullptr);
  ASSERT_NE(chat, nullptr);
  ASSERT_NE(video, nullptr);
  // The panels' views are placed in the shown window.
  EXPECT_TRUE(meeting.window()->isVisible());
  EXPECT_EQ(people->window(), meeting.window());
  EXPECT_EQ(chat->window(), meeting.window());
  EXPECT_EQ(video->window(), meeting.window());
  // The real data area, and the room's documents inside the participant list.
  auto* area = dynamic_cast<DataAreaPanel*>(panels.viewCtrl_MeetingDataArea.get());
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->view()->window(), meeting.window());
  ASSERT_NE(panels.viewCtrl_MeetingUser->documentsVC(), nullptr);
  ASSERT_NE(people->documentsVC(), nullptr);
  EXPECT_TRUE(people->isAncestorOf(people->documentsVC()));

  ASSERT_TRUE(Pump([&] { return data().userMgr()->getLocalUserID() == 1001; }));
  EXPECT_EQ(value("configRoomID"), "101");

  // Alice, announced by the window itself once shown, is listed.
  // Read without the directional isolates that names sit in.
  auto history = [&] {
    QString text = chat->textView_Chat()->toPlainText();
    text.remove(QRegularExpression(QStringLiteral("[\u2066-\u2069]")));
    return text.toStdString();
  };
  ASSERT_TRUE(Pump([&] { return Names(people) == std::vector<std::string>{"Alice"}; }))
      << ::testing::PrintToString(Names(people));
  EXPECT_EQ(people->participantsCount(), 1);

  // Bob comes in: listed after alice, announced in the chat.
  XmlMsgCodec codec;
  const uint16_t bob = BobEnters(codec);
  ASSERT_NE(bob, 0);
  ASSERT_TRUE(Pump([&] { return Names(people) == std::vector<std::string>{"Alice", "Bob"}; }))
      << ::testing::PrintToString(Names(people));
  ASSERT_TRUE(Pump([&] { return history().find("Bob") != std::string::npos; })) << history();

  // Bob writes to everybody: the line shows in alice's chat.
  CConfMsgProcessor bob_writer;
  ASSERT_TRUE(bob_writer.Init(core_.data.GetSessionManager()));
  bob_writer.SetSessionID(bob);
  ChatMsgInfo to_all;
  to_all.strText = "hello from bob";
  to_all.dwSrcUserID = kBob;
  to_all.dwDstUserID = 0;
  ASSERT_EQ(bob_writer.WriteChatMsg(to_all), 0);
  ASSERT_TRUE(Pump([&] { return history().find("hello from bob") != std::string::npos; })) << history();

  // A split of four chosen by the room reaches the video wall through
  // the window.
  zvmodels::RoomWndStateObj state;
  state.copy(frame->MainframeWndState());
  state.layoutMode = 3;
  state.splitArea.userData = 4;
  frame->OnWndState(state, true, true);
  ASSERT_TRUE(Pump([&] { return video->ctrl().splitModel().splitType() == 4; }))
      << "split " << video->ctrl().splitModel().splitType();
  EXPECT_EQ(panels.viewCtrl_VideoArea->splitType(), 4);

  // Bob's session ends: he leaves the list and the chat says so.
  ISessionManager2* sessions = core_.data.GetSessionManager();
  sessions->CloseSession(bob);
  while (SESSION_EVENT* event = sessions->GetEvent(bob)) sessions->FreeEvent(bob, event);
  ASSERT_TRUE(Pump([&] { return Names(people) == std::vector<std::string>{"Alice"}; }));
  ASSERT_TRUE(Pump([&] { return history().find("Bob left the meeting.") != std::string::npos; })) << history();

  // The window's close button asks through the quit sheet; confirming it
  // leaves the room, and the window and its controller go.
  meeting.window()->close();
  ASSERT_TRUE(meeting.window()->quitSheet()->isVisible());
  EXPECT_TRUE(meeting.window()->isVisible());
  frame->onQuitOk();
  ASSERT_TRUE(Pump([&] { return !exits.empty() && exits.back() == "closed"; })) << ::testing::PrintToString(exits);
  EXPECT_EQ(exits.front(), "room list");
  EXPECT_EQ(value("configRoomID"), "0");
  EXPECT_FALSE(DVNZVWndMainFrameCtrl::bExistInstance());
  EXPECT_FALSE(meeting.isOpen());
  data().exitRoom();
  data().releaseDataContainer();
}

// Left for a launch link handed to the running meeting, the meeting window
// stays on the screen, its meeting already left, until the next window (the
// link's start-up window) shows; then it goes with its controller, without
// telling `closed` (the window did not ask to go). A window not on the
// screen goes at once.
TEST_F(AssembledFrame, AMeetingLeftForALinkStaysUntilTheNextWindowShows) {
  ASSERT_NO_FATAL_FAILURE(EnterRoom());
  platform::ui::QtTimers timers;
  bool closed = false;
  MeetingWindowAssembly meeting(WindowEnv(&timers, &closed));
  ASSERT_TRUE(meeting.open());
  ASSERT_TRUE(meeting.window()->isVisible());

  meeting.quitMeetingRoom();
  meeting.closeOnceAnotherWindowShows();
  EXPECT_TRUE(meeting.isLeaving());
  // Long enough for the hand-over to have looked many times.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  Pump([&] { return std::chrono::steady_clock::now() > until; });
  ASSERT_TRUE(meeting.isOpen()) << "dropped before any other window showed";
  EXPECT_TRUE(meeting.window()->isVisible()) << "hidden before any other window showed";
  EXPECT_TRUE(meeting.frame()->destroyed()) << "the meeting was not left";

  {
    QWidget startup;
    startup.setWindowTitle(QStringLiteral("start-up"));
    startup.show();
    EXPECT_TRUE(Pump([&] { return !meeting.isOpen(); })) << "stayed after the next window showed";
  }
  EXPECT_FALSE(DVNZVWndMainFrameCtrl::bExistInstance());
  EXPECT_FALSE(closed);
  data().exitRoom();

  // Hidden (say, the person minimised it): nothing to keep on the screen.
  ASSERT_TRUE(meeting.open());
  meeting.window()->hide();
  meeting.quitMeetingRoom();
  meeting.closeOnceAnotherWindowShows();
  EXPECT_FALSE(meeting.isOpen());
  data().exitRoom();
  data().releaseDataContainer();
}

// The value ("val") of the first element called `name` under `root`.
const char* FindVal(const TiXmlElement* root, const char* name) {
  if (root == nullptr) return nullptr;
  if (root->ValueStr() == name) return root->Attribute("val");
  for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement())
    if (const char* found = FindVal(child, name)) return found;
  return nullptr;
}

TEST_F(AssembledFrame, APollFromTheRoomOpensInTheDataAreaAndTheAnswerGoesBackToItsCreator) {
  ASSERT_NO_FATAL_FAILURE(EnterRoom());
  platform::ui::QtTimers timers;
  bool closed = false;
  MeetingWindowAssembly meeting(WindowEnv(&timers, &closed));
  ASSERT_TRUE(meeting.open());
  DVNZVWndMainFrameCtrl* frame = meeting.frame();
  auto* area = dynamic_cast<DataAreaPanel*>(frame->panels().viewCtrl_MeetingDataArea.get());
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(Pump([&] { return data().userMgr()->getLocalUserID() == 1001; }));
  XmlMsgCodec codec;
  const uint16_t bob = BobEnters(codec);
  ASSERT_NE(bob, 0);

  // Bob asks alice a one-question poll.
  CConfMsgProcessor bob_writer;
  ASSERT_TRUE(bob_writer.Init(core_.data.GetSessionManager()));
  bob_writer.SetSessionID(bob);
  CVoteInfo vote;
  vote.m_dwCreatorID = kBob;
  vote.m_dwVoteID = 55;
  vote.m_strName = "Lunch";
  vote.m_lsItem = {CVoteInfo::Item{0, "Where?", {{"Here", 0}, {"There", 0}}}};
  std::list<uint32_t> voters = {1001};
  vote.m_lsUser = voters;
  ASSERT_EQ(bob_writer.WriteStartVote(kBob, voters, vote), 0);

  // Alice's data area opens it as a poll tab she may answer.
  zvpolls::VoteDataItem* poll = nullptr;
  ASSERT_TRUE(Pump([&] { return area->polls() && (poll = area->polls()->findItemCtrl(55)) != nullptr; }));
  ASSERT_FALSE(poll->isEditor());
  BlockList tabs;
  area->getTabAreaDataBlockListAndSelectItemPos(&tabs);
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0]->dataType, 5);
  EXPECT_EQ(tabs[0]->dataID, 55u);
  auto& model = static_cast<zvpolls::VoteAnswerItem*>(poll)->model();
  ASSERT_TRUE(model.isCanVote());

  // She ticks "There" and votes: the answer reaches bob.
  model.selectedCellView(0, 1);
  model.onVoteButtonClicked();
  ISessionManager2* sessions = core_.data.GetSessionManager();
  std::string id, sel;
  ASSERT_TRUE(Pump([&] {
    while (SESSION_EVENT* event = waiter_.Next(sessions, bob, SESSION_EVENT_DATA, 10)) {
      TiXmlElement reply("cmd");
      const bool parsed = codec.ParseFrame(event->pData, event->nDataLen, &reply);
      sessions->FreeEvent(bob, event);
      if (!parsed || !FindVal(&reply, "Giveup")) continue;
      if (const char* v = FindVal(&reply, "ID")) id = v;
      if (const char* v = FindVal(&reply, "Sel")) sel = v;
      return true;
    }
    return false;
  }));
  EXPECT_EQ(id, "55");
  EXPECT_EQ(sel, "1");

  sessions->CloseSession(bob);
  while (SESSION_EVENT* event = sessions->GetEvent(bob)) sessions->FreeEvent(bob, event);
  ASSERT_NO_FATAL_FAILURE(Leave(frame, closed));
}

TEST_F(AssembledFrame, AnotherParticipantsDesktopShareOpensAndClosesATabInTheDataArea) {
  ASSERT_NO_FATAL_FAILURE(EnterRoom());
  platform::ui::QtTimers timers;
  bool closed = false;
  MeetingWindowAssembly meeting(WindowEnv(&timers, &closed));
  ASSERT_TRUE(meeting.open());
  DVNZVWndMainFrameCtrl* frame = meeting.frame();
  auto* area = dynamic_cast<DataAreaPanel*>(frame->panels().viewCtrl_MeetingDataArea.get());
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(Pump([&] { return data().userMgr()->getLocalUserID() == 1001; }));
  XmlMsgCodec codec;
  const uint16_t bob = BobEnters(codec);
  ASSERT_NE(bob, 0);
  ASSERT_TRUE(Pump([&] {
    zvmodels::RoomUserInfoObj user;
    return data().userMgr()->getUser(kBob, &user);
  }));
  auto tabs = [&] {
    BlockList blocks;
    area->getTabAreaDataBlockListAndSelectItemPos(&blocks);
    std::vector<int32_t> types;
    for (const auto& b : blocks) types.push_back(b->dataType);
    return types;
  };

  // Bob shares his desktop: alice's data area opens a desktop tab.
  CConfMsgProcessor bob_writer;
  ASSERT_TRUE(bob_writer.Init(core_.data.GetSessionManager()));
  bob_writer.SetSessionID(bob);
  ASSERT_EQ(bob_writer.WriteUserVNCState(kBob, 2, 0), 0);
  ASSERT_TRUE(Pump([&] { return tabs() == std::vector<int32_t>{2}; })) << ::testing::PrintToString(tabs());
  EXPECT_EQ(area->area()->findFirstMeetingDataItem(zvmeeting::DataItemKind::kDesktopShare)->viewVisible(), true);

  // He stops: the tab goes; he shares again: it comes back.
  ASSERT_EQ(bob_writer.WriteUserVNCState(kBob, 0, 0), 0);
  ASSERT_TRUE(Pump([&] { return tabs().empty(); })) << ::testing::PrintToString(tabs());
  ASSERT_EQ(bob_writer.WriteUserVNCState(kBob, 2, 0), 0);
  ASSERT_TRUE(Pump([&] { return tabs() == std::vector<int32_t>{2}; })) << ::testing::PrintToString(tabs());

  ISessionManager2* sessions = core_.data.GetSessionManager();
  sessions->CloseSession(bob);
  while (SESSION_EVENT* event = sessions->GetEvent(bob)) sessions->FreeEvent(bob, event);
  // His leaving closes his share's tab.
  ASSERT_TRUE(Pump([&] { return tabs().empty(); })) << ::testing::PrintToString(tabs());
  ASSERT_NO_FATAL_FAILURE(Leave(frame, closed));
}

// The status bar, the layout window and the settings windows joined to the
// window: the room's users reach the status bar's count, the layout menu
// reaches the wall through the layout window, the participant menu's
// remote settings ask bob and show his answer, and the video area's button
// opens the local settings.
TEST_F(AssembledFrame, TheStatusBarLayoutAndSettingsWindowsAreJoinedToTheWindow) {
  ASSERT_NO_FATAL_FAILURE(EnterRoom());

  platform::ui::QtTimers timers;
  platform::UserDefaults defaults(folder_.path() + "/user-defaults.json");
  MeetingWindowEnv env;
  env.panels.data = &data();
  env.panels.timers = &timers;
  env.panels.mainLoop = core_.loop.GetHandle();
  env.panels.defaults = &defaults;
  bool closed = false;
  env.closed = [&] { closed = true; };
  MeetingWindowAssembly meeting(env);
  ASSERT_TRUE(meeting.open());
  DVNZVWndMainFrameCtrl* frame = meeting.frame();
  MainFramePanels& panels = frame->panels();
  zvmeeting::DVNZVViewStatusBarCtrl* bar = StatusBarOf(panels.viewCtrl_StatusBar.get());
  zvsettings::DVNZVRemoteSystemSetCtrl* remote = RemoteSettingsOf(panels.wndCtrl_RemoteSystemSet.get());
  zvsettings::DVNZVLocalSystemSetCtrl* local = LocalSettingsOf(panels.wndCtrl_LocalSystemSet.get());
  zvsettings::DVNZVWndSystemSetCtrl* system = SystemSettingsOf(panels.wndCtrl_SystemSet.get());
  auto* people = dynamic_cast<zvpeople::DVNZVViewMeetingUserCtrl*>(panels.viewCtrl_MeetingUser->view());
  auto* video = dynamic_cast<zvvideowall::DVNZVViewVideoAreaWidget*>(panels.viewCtrl_VideoArea->view());
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(remote, nullptr);
  ASSERT_NE(local, nullptr);
  ASSERT_NE(system, nullptr);
  ASSERT_NE(people, nullptr);
  ASSERT_NE(video, nullptr);
  // The status bar's widget sits in the shown window and draws the room.
  auto* barWidget = dynamic_cast<zvmeeting::StatusBarWidget*>(panels.viewCtrl_StatusBar->view());
  ASSERT_NE(barWidget, nullptr);
  EXPECT_EQ(barWidget->window(), meeting.window());

  ASSERT_TRUE(Pump([&] { return bar->look().onlineCount == "1"; })) << bar->look().onlineCount;
  EXPECT_FALSE(bar->look().roomName.empty());

  // Bob comes in: the user's info reaches the status bar's count.
  XmlMsgCodec codec;
  const uint16_t bob = BobEnters(codec);
  ASSERT_NE(bob, 0);
  ASSERT_TRUE(Pump([&] { return bar->look().onlineCount == "2"; })) << bar->look().onlineCount;

  // The layout menu's split goes through the layout window to the wall.
  frame->onSplitScreenMenu(4);
  ASSERT_TRUE(Pump([&] { return video->ctrl().splitModel().splitType() == 4; }))
      << "split " << video->ctrl().splitModel().splitType();

  // The participant menu's remote settings of bob: the window shows, asks
  // bob, and bob's answer from the room reaches it. An answer naming
  // another source is not bob's and is dropped by the window.
  people->commands().setMenuUserID(kBob);
  people->commands().onMenuChange(zvpeople::MenuTag::kRemoteSettings, false);
  ASSERT_NE(remote->window(), nullptr);
  EXPECT_TRUE(remote->window()->isVisible());
  EXPECT_TRUE(panels.wndCtrl_RemoteSystemSet->isVisible());
  CConfMsgProcessor bob_writer;
  ASSERT_TRUE(bob_writer.Init(core_.data.GetSessionManager()));
  bob_writer.SetSessionID(bob);
  RemoteAudioParam answer;
  answer.lsCapDevice = {L"Bob's microphone"};
  answer.lsPlayDevice = {L"Bob's speaker"};
  answer.param.nCapVolume = 60;
  ASSERT_EQ(bob_writer.WriteAudioParamRep(kBob, 1001, answer), 0);
  ASSERT_TRUE(Pump([&] { return remote->settings().remoteAudioParam() != nullptr; }));
  EXPECT_EQ(remote->settings().remoteAudioParam()->lsCapDevice, std::vector<std::string>{"Bob's microphone"});
  EXPECT_EQ(remote->controls().microPopBtn->currentText().toStdString(), "Bob's microphone");
  zvmodels::RemoteAudioParamObj foreign;
  foreign.lsCapDevice = {"someone else's"};
  frame->OnAudioParamRep(1003, 1001, foreign);
  EXPECT_EQ(remote->settings().remoteAudioParam()->lsCapDevice, std::vector<std::string>{"Bob's microphone"});
  panels.wndCtrl_RemoteSystemSet->close();
  EXPECT_FALSE(remote->window()->isVisible());

  // The video area's settings button opens the local settings, readied,
  // on the audio panel.
  ASSERT_NE(video->imgBtn_LocalSystemSet(), nullptr);
  video->imgBtn_LocalSystemSet()->click();
  ASSERT_NE(local->window(), nullptr);
  EXPECT_TRUE(local->window()->isVisible());
  EXPECT_TRUE(local->audioPanelShown());
  panels.wndCtrl_LocalSystemSet->close();

  // The menu's system settings.
  frame->onSystemSet();
  EXPECT_TRUE(panels.wndCtrl_SystemSet->isVisible());
  panels.wndCtrl_SystemSet->close();

  meeting.window()->close();
  frame->onQuitOk();
  ASSERT_TRUE(Pump([&] { return closed; }));
  data().exitRoom();
  data().releaseDataContainer();
}


// Where a widget lies inside `area`, or an empty rectangle when it is not
// shown there.
QRect PlaceIn(const QWidget* widget, const QWidget* area) {
  if (!widget || !area->isAncestorOf(widget) || !widget->isVisibleTo(area)) return QRect();
  return QRect(widget->mapTo(area, QPoint(0, 0)), widget->size());
}

// The window arranges the real panels through the two centre layouts, one
// state after another: the standard layout in three columns (the video
// column as wide as a 4:3 tile a quarter of the column high, under the
// video title), the others in two, the train layout with its strip of
// video above the participant list; and back to three columns.
TEST_F(AssembledFrame, TheCentreLayoutsPlaceTheRealPanelsAsEachStateSays) {
  ASSERT_NO_FATAL_FAILURE(EnterRoom());
  platform::ui::QtTimers timers;
  bool closed = false;
  MeetingWindowAssembly meeting(WindowEnv(&timers, &closed));
  ASSERT_TRUE(meeting.open());
  DVNZVWndMainFrameCtrl* frame = meeting.frame();
  ASSERT_EQ(frame->productType(), 0);
  MainFramePanels& panels = frame->panels();
  QWidget* area = meeting.window()->meetingArea();
  QWidget* people = panels.viewCtrl_MeetingUser->view();
  QWidget* chat = panels.viewCtrl_Chat->view();
  QWidget* dataArea = panels.viewCtrl_MeetingDataArea->view();
  auto* video = dynamic_cast<zvvideowall::DVNZVViewVideoAreaWidget*>(panels.viewCtrl_VideoArea->view());
  ASSERT_NE(video, nullptr);
  QWidget* tiles = video->view_VideoWidgetArea();
  QWidget* lcr = panels.viewCtrl_LayoutForLCR->view();
  QWidget* lr = panels.viewCtrl_LayoutForLR->view();
  ASSERT_TRUE(lcr && lr && tiles);
  ASSERT_TRUE(Pump([&] { return data().userMgr()->getLocalUserID() == 1001; }));

  const int W = area->width();
  const int H = area->height();
  ASSERT_GT(H, 400);
  const int left = 240;
  const int half = H / 2;
  // The video title is 32 high; 1.3333 in single precision, as the rule says.
  const int video_column = static_cast<int>(static_cast<float>((H - 32) / 4) * 1.3333f);
  const QRect people_frame(0, 0, left, half);
  const QRect chat_frame(0, half, left, H - half);
  const QRect three_columns_data(left, 0, W - left - video_column, H);
  const QRect three_columns_video(W - video_column, 0, video_column, H);
  const QRect right_pane(left, 0, W - left, H);
  const int strip = 180;

  struct Case {
    const char* name;
    int32_t layoutMode;
    int32_t split;
    QWidget* shown;  // the layout whose view fills the meeting area
    QRect people, chat, data, video;  // empty: not expected in place
    QRect tiles;                      // empty: not checked
  };
  const Case cases[] = {
      {"standard", 1, 4, lcr, people_frame, chat_frame, three_columns_data, three_columns_video, {}},
      {"data on the right", 2, 4, lr, people_frame, chat_frame, right_pane, {}, {}},
      {"video on the right", 3, 4, lr, people_frame, chat_frame, {}, right_pane, {}},
      {"train", 2, 3, lr, QRect(0, strip, left, (H - strip) / 2),
       QRect(0, strip + (H - strip) / 2, left, H - strip - (H - strip) / 2), right_pane, {},
       QRect(0, 0, left, strip)},
      {"standard again", 1, 4, lcr, people_frame, chat_frame, three_columns_data, three_columns_video, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvmodels::RoomWndStateObj state;
    state.copy(frame->MainframeWndState());
    state.layoutMode = c.layoutMode;
    state.splitArea.userData = c.split;
    frame->OnWndState(state, true, true);
    QWidget* hidden = c.shown == lcr ? lr : lcr;
    ASSERT_TRUE(Pump([&] {
      return frame->MainframeWndState().layoutMode == c.layoutMode && c.shown->isVisible() && !hidden->isVisible() &&
             PlaceIn(people, area) == c.people;
    })) << "people at " << PlaceIn(people, area).x() << "," << PlaceIn(people, area).y() << " "
        << PlaceIn(people, area).width() << "x" << PlaceIn(people, area).height();
    EXPECT_EQ(c.shown->geometry(), area->rect());
    EXPECT_EQ(PlaceIn(chat, area), c.chat);
    if (!c.data.isEmpty()) {
      EXPECT_EQ(PlaceIn(dataArea, area), c.data);
    }
    if (!c.video.isEmpty()) {
      EXPECT_EQ(PlaceIn(video, area), c.video);
    }
    if (!c.tiles.isEmpty()) {
      EXPECT_EQ(PlaceIn(tiles, area), c.tiles);
    }
    // Each panel shows once, in the layout that is shown.
    for (QWidget* panel : {people, chat}) EXPECT_TRUE(c.shown->isAncestorOf(panel));
  }
  // The tiles went back into their own panel after the train strip.
  EXPECT_TRUE(video->isAncestorOf(tiles));

  // A taller window: the shown layout fills the new area and its columns
  // follow it.
  meeting.window()->resize(W + 320, H + 200 + 88);
  ASSERT_TRUE(Pump([&] { return area->height() == H + 200 && lcr->geometry() == area->rect(); }));
  const int taller_video = static_cast<int>(static_cast<float>((H + 200 - 32) / 4) * 1.3333f);
  EXPECT_EQ(PlaceIn(video, area), QRect(W + 320 - taller_video, 0, taller_video, H + 200));
  EXPECT_EQ(PlaceIn(dataArea, area), QRect(left, 0, W + 320 - left - taller_video, H + 200));
  EXPECT_EQ(PlaceIn(people, area), QRect(0, 0, left, (H + 200) / 2));

  ASSERT_NO_FATAL_FAILURE(Leave(frame, closed));
}

}  // namespace
}  // namespace zvframe
