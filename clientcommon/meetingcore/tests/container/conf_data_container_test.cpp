// The meeting data container's start and stop: the framework up and down,
// the room's components created, logged in and released in order, creation
// switches and failed creations.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "clientcommon/meetingcore/tests/container/container_fixture.h"
#include "clientcommon/meetingcore/release/pointer_release_util.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace containertest {
namespace {

using ConfDataContainerLines = std::vector<std::string>;

TEST_F(ContainerTest, RoomComponentsAreCreatedAndReleasedInOrder) {
  Start();
  ASSERT_TRUE(data_.CreateComponent());
  EXPECT_EQ(fakes::Log(), (ConfDataContainerLines{"Audio.Created", "Camera.Created", "Camera.NotifyCapDeviceChange", "Render.Created",
                                 "AVMP.Created", "AVMP.Initialize audio,render,sessions"}));
  fakes::ClearLog();

  data_.CurrentRoom().dwRoomUserID = 7;
  data_.CurrentServers().media = {{}, 99, 5, "TCP:127.0.0.1:1;"};
  data_.CurrentServers().wFileAppID = 4;
  data_.CurrentServers().strFileAddrLink = "TCP:f:1;";
  data_.CurrentRoom().strRoomNodeID = "N1";
  data_.CurrentRoom().dwRoomID = 3;
  ASSERT_TRUE(data_.LoginMediaAVMP(nullptr));
  ASSERT_TRUE(data_.InitAudioSource());
  ASSERT_TRUE(data_.InitFileComponent());
  ASSERT_TRUE(data_.InitWBComponent());
  data_.InitRemoteFileConvertComponent();
  EXPECT_EQ(fakes::Log(),
            (ConfDataContainerLines{"AVMP.Login 7,99,5,TCP:127.0.0.1:1;", "AVMP.AddSource 2,0", "AVMP.EnableWinSizeAdaptive 2,0,1",
                   "AVMP.SetVideoSourceMaxParam 0 1280x720@15/512000", "AVMP.AddSource 1,0", "Files.Created",
                   "Files.Initialize ~zvf.tmp/", "Files.Logout", "Files.Login 4,TCP:f:1;,N1,7,3,1,0",
                   "Board.Created", "Board.SetWBFolder ~zvwb.tmp/", "Board.Initialize files", "Helper.Created",
                   "Helper.Initialize", "Board.SetDefaultConvertDocOutType 2", "Convert.Created",
                   "Convert.Initialize"}));
  fakes::ClearLog();

  data_.ExitRoom();
  // No session was open: no command, and still every component goes.
  EXPECT_TRUE(writer_.sent.empty());
  EXPECT_EQ(fakes::Log(), (ConfDataContainerLines{"AVMP.Logout", "Audio.StopAudioDevice", "Audio.Released", "AVMP.RemoveAllSource",
                                 "AVMP.Logout", "AVMP.Released", "Render.Released", "Camera.StopCapture",
                                 "Camera.Released", "Convert.Released", "Files.Logout", "Files.Released",
                                 "Helper.Released", "Board.Destroy", "Board.Released"}));
  EXPECT_EQ(fakes::Alive(), 0);
  EXPECT_EQ(data_.GetMultiAVMP(), nullptr);
  EXPECT_EQ(users_.clears, 1);
}

// A media login the transport refuses at once (bad link, not initialised)
// sends no notify, so the container must say so instead of leaving the
// start-up waiting for a reply.
TEST_F(ContainerTest, MediaLoginRefusedAtOnceIsReportedAsFailed) {
  Start();
  ASSERT_TRUE(data_.CreateComponent());
  data_.CurrentServers().media = {{}, 99, 5, "TCP:127.0.0.1:1;"};
  fakes::settings().avmp_login = static_cast<HRESULT>(0x80004003u);
  EXPECT_FALSE(data_.LoginMediaAVMP(nullptr));
  fakes::settings().avmp_login = 0;
  EXPECT_TRUE(data_.LoginMediaAVMP(nullptr));
  data_.ExitRoom();
}

TEST_F(ContainerTest, ExitRoomLogsOutOfEveryOpenSessionBeforeReleasing) {
  Start();
  meetingtest::RecordingSessions sessions;
  data_.UseSessionManager(&sessions);
  ASSERT_TRUE(data_.CreateComponent());
  data_.CurrentRoom().dwRoomUserID = 70;
  data_.CurrentRoom().dwRoomID = 3;
  data_.CurrentRoom().strRoomSrvNodeID = "SRV";
  data_.CurrentRoom().strRoomNodeID = "N1";
  data_.SetLoginSessionID(5);
  data_.SetMainSessionID(6);
  data_.SetKeptMainRoom(8, 71, 2, "MAIN");
  fakes::ClearLog();

  data_.ExitRoom();
  // Front room logout and user logout on the login session.
  ASSERT_EQ(sessions.sent.size(), 2u);
  EXPECT_EQ(sessions.sent[0].session, 5);
  EXPECT_EQ(sessions.sent[1].session, 5);
  EXPECT_EQ(writer_.sent, (ConfDataContainerLines{"6505 Logout s6 70,3,SRV", "6505 Logout s8 71,2,MAIN"}));
  const ConfDataContainerLines log = fakes::Log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "AVMP.Logout");
  EXPECT_EQ(log[1], "Writer.6505 Logout s6 70,3,SRV");
  EXPECT_EQ(log[3], "Audio.StopAudioDevice");
  EXPECT_EQ(data_.GetLoginSessionID(), 0);
  EXPECT_EQ(data_.GetMainSessionID(), 0);
  EXPECT_FALSE(data_.IsInGroupRoom());
  data_.UseSessionManager(nullptr);
}

TEST_F(ContainerTest, CreationSwitchesDecideWhichComponentsExist) {
  Start();
  struct Case {
    int audio, video, terminal;
    bool transport, camera, audio_device;
  };
  const Case cases[] = {
      {1, 1, 31, true, true, true},
      {0, 0, 6, true, false, false},   // a terminal of type 6 always gets the transport
      {0, 0, 31, false, false, false},
      {1, 0, 31, true, false, true},
      {0, 1, 31, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.audio << c.video << " terminal " << c.terminal);
    Client([&](ClientConfig& config) {
      config.config.bEnableAudio = static_cast<uint8_t>(c.audio);
      config.config.bEnableVideo = static_cast<uint8_t>(c.video);
      config.TerminalType = c.terminal;
    });
    data_.CreateComponent();
    EXPECT_EQ(data_.GetMultiAVMP() != nullptr, c.transport);
    EXPECT_EQ(data_.GetVideoDevCount() == 1, c.camera);
    EXPECT_EQ(data_.GetRemoteRenderManager() != nullptr, c.camera);
    EXPECT_EQ(data_.GetAudioDevice() != nullptr, c.audio_device);
    data_.ExitRoom();
    EXPECT_EQ(fakes::Alive(), 0);
  }
}

TEST_F(ContainerTest, AComponentThatFailsIsLoggedAndTheRoomGoesOnWithoutIt) {
  struct Case {
    const char* fail;
    bool avmp_init_fails;
    const char* line;
    const char* avmp_init;  // how the transport was initialised, "" when it does not exist
  };
  const Case cases[] = {
      {"AVMP", false, "Create videomp component failed.", ""},
      {"", true, "Initialize videomp failed.", ""},
      {"Render", false, "Create Remote VideoRenderManager Failed.", "AVMP.Initialize audio,-,sessions"},
      {"Audio", false, "Create Audio Device Component Failed.", "AVMP.Initialize -,render,sessions"},
      {"Camera", false, "Create Video Device Component Failed.", "AVMP.Initialize audio,render,sessions"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fakes::settings().fail_create = {c.fail};
    fakes::settings().avmp_init = c.avmp_init_fails ? static_cast<HRESULT>(0x80004005u) : 0;
    fakes::ClearLog();
    EXPECT_TRUE(data_.CreateComponent());
    EXPECT_TRUE(log_.Has(c.line));
    if (*c.avmp_init == 0) {
      EXPECT_EQ(data_.GetMultiAVMP(), nullptr);
      EXPECT_FALSE(data_.LoginMediaAVMP(nullptr));
    } else {
      EXPECT_EQ(fakes::LogOf("AVMP.Initialize"), ConfDataContainerLines{c.avmp_init});
    }
    data_.ExitRoom();
    EXPECT_EQ(fakes::Alive(), 0);
  }
  fakes::settings().fail_create = {"Files"};
  EXPECT_FALSE(data_.InitFileComponent());
  EXPECT_TRUE(log_.Has("CConfDataContainer::InitFileComponent failed2."));
  // Without a file component the whiteboard is not even tried.
  EXPECT_TRUE(data_.InitWBComponent());
  EXPECT_EQ(data_.GetWhiteBoard(), nullptr);
}

TEST_F(ContainerTest, ReloadingTheWhiteboardReleasesTheHelperItReplaces) {
  Start();
  ASSERT_TRUE(data_.InitFileComponent());
  ASSERT_TRUE(data_.InitWBComponent());
  const int alive = fakes::Alive();
  fakes::ClearLog();
  ASSERT_TRUE(data_.LoadWBComponent(dir_.path() + "/"));
  EXPECT_EQ(fakes::LogOf("Helper."), (ConfDataContainerLines{"Helper.Created", "Helper.Released", "Helper.Initialize"}));
  EXPECT_EQ(fakes::Alive(), alive);
  data_.ExitRoom();
  EXPECT_EQ(fakes::Alive(), 0);
}

TEST_F(ContainerTest, WhiteboardAccessFollowsThePresenterRole) {
  Start();
  ASSERT_TRUE(data_.InitFileComponent());
  ASSERT_TRUE(data_.InitWBComponent());
  IMultiWhiteBoardNotify notify;
  for (uint8_t state : {uint8_t{2}, uint8_t{0}}) {
    users_.users[7].data_state = state;
    fakes::ClearLog();
    EXPECT_EQ(data_.CreateWhiteBoard(&notify), data_.GetWhiteBoard());
    EXPECT_EQ(fakes::Log(), (ConfDataContainerLines{"Board.Destroy", "Board.Create 2,7",
                                   state == 2 ? "Board.SetAccessMode 65535" : "Board.SetAccessMode 0"}));
  }
}

TEST_F(ContainerTest, StartingASecondViewerStopsTheFirstAndItsSound) {
  Start();
  ASSERT_TRUE(data_.CreateComponent());
  VNCViewConfig_S config{0, 0, 640, 480};
  ASSERT_NE(data_.StartVncView(9, 3, config), nullptr);
  fakes::ClearLog();
  // A notification other than bad data changes nothing.
  data_.OnVNCViewChangeNotify(9, 0, 5);
  EXPECT_TRUE(fakes::Log().empty());

  ASSERT_NE(data_.StartVncView(10, 0, config), nullptr);
  ASSERT_TRUE(fakes::WaitForLine("View.Released"));
  const ConfDataContainerLines log = fakes::Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "AVMP.StopRecvMedia 9,1,253");
  EXPECT_EQ(log[1], "View.SetConfig 0");
  EXPECT_EQ(fakes::LogOf("View.StopView").size(), 1u);
  EXPECT_EQ(fakes::LogOf("View.Released").size(), 1u);
  EXPECT_EQ(fakes::LogOf("View.StartView"), ConfDataContainerLines{"View.StartView 10"});
  data_.ExitRoom();
  PointerReleaseUtil::GetInstance()->Release();
  EXPECT_EQ(fakes::Alive(), 0);
}

// The viewer the windows start asks for no sound of its own: the share tab
// starts the desktop's sound, and a second receiver of it would be refused.
TEST_F(ContainerTest, TheWindowsViewerStartsWithoutSound) {
  Start();
  ASSERT_TRUE(data_.CreateComponent());
  VNCViewConfig_S config{0, 0, 640, 480};
  WBASE_NOTIFY notify{};
  fakes::ClearLog();
  ASSERT_NE(data_.StartVncViewEx(9, config, &notify), nullptr);
  EXPECT_EQ(fakes::LogOf("View.StartView"), ConfDataContainerLines{"View.StartView 9"});
  EXPECT_TRUE(fakes::LogOf("AVMP.StartRecvMedia").empty());
  fakes::ClearLog();
  data_.StopVncView();
  EXPECT_TRUE(fakes::LogOf("AVMP.StopRecvMedia").empty());
  data_.ExitRoom();
  PointerReleaseUtil::GetInstance()->Release();
  EXPECT_EQ(fakes::Alive(), 0);
}

// The viewer's stop is handed to the release worker and may still be waiting
// there when the framework goes down (the worker is busy with an earlier
// slow release). Its stop gives back session events and closes its session,
// so it has to run before the session manager stops and frees them. Here
// the worker is held until the release utility is told to stop, the latest
// point the container may reach before the viewer is gone.
TEST_F(ContainerTest, APendingViewerReleaseFinishesBeforeTheSessionLayerStops) {
  Start();
  ASSERT_TRUE(data_.CreateComponent());
  VNCViewConfig_S config{0, 0, 640, 480};
  ASSERT_NE(data_.StartVncView(9, 0, config), nullptr);
  PointerReleaseUtil* util = PointerReleaseUtil::GetInstance();
  ASSERT_TRUE(util->Check());
  auto hold_until_stopping = [](void* log) {
    static_cast<meetingtest::CaptureLog*>(log)->WaitFor("PointerReleaseUtil::OnDestroy", std::chrono::seconds(10));
  };
  ASSERT_TRUE(util->ReleasePointerLater(&log_, hold_until_stopping));
  fakes::ClearLog();

  data_.Release();
  started_ = false;
  EXPECT_EQ(fakes::LogOf("View.StopView"), ConfDataContainerLines{"View.StopView sessions running"});
  EXPECT_EQ(fakes::LogOf("View.Released").size(), 1u);
  EXPECT_EQ(fakes::Alive(), 0);
}

// The configuration channel holds the framework's configuration center. The
// framework's release takes it back first: the container outlives the
// framework, and a center released afterwards (or written to) would be
// one the framework already freed. A framework started again is reached
// anew.
TEST_F(ContainerTest, ConfigChannelLetsTheCenterGoWithTheFramework) {
  Start();
  ConfigChannel& channel = data_.GetConfigChannel();
  ASSERT_TRUE(channel.Init(data_.GetComponentFactory()));
  EXPECT_EQ(channel.Set("zodivi.test.key", "1"), 1);
  data_.Release();
  started_ = false;
  EXPECT_FALSE(channel.IsInitialized());
  EXPECT_EQ(channel.Set("zodivi.test.key", "2"), 0) << "nothing reaches a released center";

  ASSERT_TRUE(data_.Init("", dir_.path().c_str())) << testing::PrintToString(log_.Lines());
  started_ = true;
  ASSERT_TRUE(channel.Init(data_.GetComponentFactory()));
  EXPECT_EQ(channel.Set("zodivi.test.key", "3"), 1);
  char value[8] = {};
  uint32_t size = sizeof value;
  EXPECT_EQ(channel.Get("zodivi.test.key", value, &size), 1);
  EXPECT_STREQ(value, "3");
}

// Each cycle starts the whole framework, whose timer and session tables
// take megabytes that a sanitizer build maps and clears anew every time: a
// cycle costs up to a third of a second on a busy machine and more than a
// second on an oversubscribed one. What a cycle leaves behind (a component,
// a thread, the framework object) shows after any cycle, so twenty repeat
// the release often enough to catch one that depends on timing and still
// finish with margin when the machine is oversubscribed.
TEST_F(ContainerTest, RepeatedStartEnterExitStopCyclesLeaveNothingBehind) {
  Start();
  data_.Release();
  started_ = false;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    AddLocalUser();
    ASSERT_TRUE(data_.Init("", dir_.path().c_str())) << testing::PrintToString(log_.Lines());
    ASSERT_TRUE(data_.CreateComponent());
    ASSERT_TRUE(data_.InitFileComponent());
    ASSERT_TRUE(data_.InitWBComponent());
    data_.InitRemoteFileConvertComponent();
    data_.StartRecvUserAudio(8);
    data_.ExitRoom();
    data_.Release();
    ASSERT_EQ(fakes::Alive(), 0);
  }
  EXPECT_EQ(FWGetFrameWorkObject(), nullptr);
}

}  // namespace
}  // namespace containertest
