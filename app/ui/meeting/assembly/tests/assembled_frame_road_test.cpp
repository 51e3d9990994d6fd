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
#include <QTextDocument>

#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/tests/adaptor_core.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/meeting/assembly/main_frame_panel_factory.h"
#include "app/ui/meeting/chat/chat_history_view.h"
#include "app/ui/meeting/chat/chat_view.h"
#include "app/ui/meeting/frame/frame_adaptors.h"
#include "app/ui/meeting/frame/main_frame_window.h"
#include "app/ui/meeting/frame/tests/recording_parts.h"
#include "app/ui/meeting/people/meeting_user_view.h"
#include "app/ui/meeting/people/participant_list_model.h"
#include "app/ui/meeting/videowall/video_area_widget.h"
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
  void EnterRoom() {
    adaptorstest::RecordingStateDelegate window(&journal_);
    zvmodels::LoginParamObj login;
    data().getLoginParamFromCache(&login);
    login.strLoginAddrLink = link_;
    login.strLastUserName = login.strLastNickName = "alice";
    login.strUserPassword = "alice-pw";
    login.nUserLoginType = 1;
    data().setLoginParamToCache(&login);
    auto loginAdaptor = zvadaptors::LoginStateAdaptor::initWithUICallback(&window, &core_.data);
    ASSERT_NE(loginAdaptor, nullptr);
    loginAdaptor->loginServer();
    ASSERT_TRUE(Wait("OnActionResult 0"));
    auto rooms = zvadaptors::SelectRoomStateAdaptor::initWithUICallback(&window, &core_.data);
    journal_.lines.clear();
    rooms->StartSelectRoom();
    ASSERT_TRUE(core_.PumpUntil([&] { return journal_.HasPrefix("LoadRoomList"); }));
    rooms->SelectedRoom();
    std::string node;
    for (const RoomInfo& room : core_.data.RoomList())
      if (room.dwRoomID == 101) node = room.strRoomNodeID;
    ASSERT_FALSE(node.empty());
    data().setCurrentRoomInfo(101, node);
    auto startup = zvadaptors::StartUpRoomStateAdaptor::initWithUICallback(&window, &core_.data);
    journal_.lines.clear();
    startup->StartupMeetingRoomWhenUserSelectedRoom();
    ASSERT_TRUE(Wait("OnActionResult 0"));
    startup->StartupSuccess();
  }
  bool Wait(const std::string& line) {
    return core_.PumpUntil([&] { return journal_.Has(line); }, std::chrono::seconds(15));
  }
  // Turns the core's loop, Qt's events and the window's posted work.
  template <typename Done>
  bool Pump(frame_test::Rig& rig, Done done) {
    return core_.PumpUntil(
        [&] {
          QCoreApplication::processEvents();
          rig.Drain();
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
};

std::vector<std::string> Names(zvpeople::DVNZVViewMeetingUserCtrl* people) {
  std::vector<std::string> names;
  auto* model = people->model(zvpeople::ParticipantTab::kAll);
  for (int r = 0; r < model->rowCount(); ++r) names.push_back(model->index(r, 0).data().toString().toStdString());
  return names;
}

TEST_F(AssembledFrame, TheRoomReachesTheRealPanelsInsideTheWindow) {
  ASSERT_NO_FATAL_FAILURE(EnterRoom());

  platform::ui::QtTimers timers;
  MainFramePanelEnv env;
  env.data = &data();
  env.timers = &timers;
  env.mainLoop = core_.loop.GetHandle();
  MainFramePanelFactory factory(env);
  frame_test::Rig rig([&](MainFrameParts& parts) {
    MainFramePanels real = factory.makePanels();
    parts.panels.viewCtrl_MeetingUser = std::move(real.viewCtrl_MeetingUser);
    parts.panels.viewCtrl_Chat = std::move(real.viewCtrl_Chat);
    parts.panels.viewCtrl_VideoArea = std::move(real.viewCtrl_VideoArea);
    parts.data = MakeMeetingData(&data());
  });
  factory.bindFrame(rig.frame.get());
  MainFramePanels& panels = rig.frame->panels();
  auto* people = dynamic_cast<zvpeople::DVNZVViewMeetingUserCtrl*>(panels.viewCtrl_MeetingUser->view());
  auto* chat = dynamic_cast<zvchat::DVNZVViewChatCtrl*>(panels.viewCtrl_Chat->view());
  auto* video = dynamic_cast<zvvideowall::DVNZVViewVideoAreaWidget*>(panels.viewCtrl_VideoArea->view());
  ASSERT_NE(people, nullptr);
  ASSERT_NE(chat, nullptr);
  ASSERT_NE(video, nullptr);

  {
    MainFrameWindow window(rig.frame.get());
    rig.frame->initAction(MakeMeetingRoomCommands(
        zvadaptors::MeetingRoomStateAdaptor::initWithUICallback(rig.frame.get(), &core_.data)));
    zvadaptors::MeetingRoomStateAdaptor* adaptor = MeetingRoomAdaptorOf(rig.frame->meetingRoomActionAdaptor());
    ASSERT_NE(adaptor, nullptr);
    rig.frame->windowDidLoad();
    rig.frame->onBeforShowWindow();
    window.showMeetingWindow();
    // The panels' views are placed in the window.
    EXPECT_EQ(people->window(), &window);
    EXPECT_EQ(chat->window(), &window);
    EXPECT_EQ(video->window(), &window);

    adaptor->startMeetingRoom();
    ASSERT_TRUE(Pump(rig, [&] { return data().userMgr()->getLocalUserID() == 1001; }));

    // Alice, announced by the window itself once shown, is listed.
    auto history = [&] { return chat->textView_Chat()->document()->toPlainText().toStdString(); };
    ASSERT_TRUE(Pump(rig, [&] { return Names(people) == std::vector<std::string>{"Alice"}; }))
        << ::testing::PrintToString(Names(people));
    EXPECT_EQ(people->participantsCount(), 1);

    // Bob comes in: listed after alice, announced in the chat.
    XmlMsgCodec codec;
    const uint16_t bob = BobEnters(codec);
    ASSERT_NE(bob, 0);
    ASSERT_TRUE(Pump(rig, [&] { return Names(people) == std::vector<std::string>{"Alice", "Bob"}; }))
        << ::testing::PrintToString(Names(people));
    ASSERT_TRUE(Pump(rig, [&] { return history().find("Bob") != std::string::npos; })) << history();

    // Bob writes to everybody: the line shows in alice's chat.
    CConfMsgProcessor bob_writer;
    ASSERT_TRUE(bob_writer.Init(core_.data.GetSessionManager()));
    bob_writer.SetSessionID(bob);
    ChatMsgInfo to_all;
    to_all.strText = "hello from bob";
    to_all.dwSrcUserID = kBob;
    to_all.dwDstUserID = 0;
    ASSERT_EQ(bob_writer.WriteChatMsg(to_all), 0);
    ASSERT_TRUE(Pump(rig, [&] { return history().find("hello from bob") != std::string::npos; })) << history();

    // A split of four chosen by the room reaches the video wall through
    // the window.
    zvmodels::RoomWndStateObj state;
    state.copy(rig.frame->MainframeWndState());
    state.layoutMode = 3;
    state.splitArea.userData = 4;
    rig.frame->OnWndState(state, true, true);
    ASSERT_TRUE(Pump(rig, [&] { return video->ctrl().splitModel().splitType() == 4; }))
        << "split " << video->ctrl().splitModel().splitType();
    EXPECT_EQ(panels.viewCtrl_VideoArea->splitType(), 4);

    // Bob's session ends: he leaves the list and the chat says so.
    ISessionManager2* sessions = core_.data.GetSessionManager();
    sessions->CloseSession(bob);
    while (SESSION_EVENT* event = sessions->GetEvent(bob)) sessions->FreeEvent(bob, event);
    ASSERT_TRUE(Pump(rig, [&] { return Names(people) == std::vector<std::string>{"Alice"}; }));
    ASSERT_TRUE(Pump(rig, [&] { return history().find("Bob left the meeting.") != std::string::npos; })) << history();

    rig.frame->onQuit();
    rig.frame->onQuitOk();
    EXPECT_TRUE(rig.frame->destroyed());
    rig.Drain();
  }
  rig.frame.reset();  // before the adaptor's core goes
  data().exitRoom();
  data().releaseDataContainer();
}

}  // namespace
}  // namespace zvframe
