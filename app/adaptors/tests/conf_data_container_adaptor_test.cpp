// The data container adaptor over a real core: an honest start and stop,
// the application step of each core state, the six local video sets that
// initVideoParam prepares (and the one file replacement they cost), the
// caches and the current room.
#include "app/adaptors/container/conf_data_container_adaptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/tests/adaptor_core.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/models/tests/log_capture.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/state/conf_state_enum.h"
#include "clientcommon/meetingcore/users/user_manager.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

using adaptortest::Core;
using adaptortest::ProductXml;
using adaptortest::ReadWhole;
using adaptortest::TempFolder;
using adaptortest::WriteWhole;
using zvadaptors::ConfDataContainerAdaptor;

// Runs the adaptor over a real core in temporary folders: a test writes a product file, starts the
// core, puts state straight into core.data, calls the adaptor and reads back what the core holds.
// CoreConfig supports that reading by giving the core's own configuration instead of the adaptor's
// view of it; its cast requires GetConfConfig to return a CConfConfig. The initVideoParam tests
// need a started core first, then a local user ID and a current room, because the prepared sets
// are remembered for that pair. Room limits enter through AdjustByRoomConfig, which has to run
// before initVideoParam.
CConfConfig& CoreConfig(Core& core) { return *static_cast<CConfConfig*>(core.data.GetConfConfig()); }

TEST(ConfDataContainerAdaptorStart, AnswersWhatTheCoreDid) {
  struct Row {
    const char* name;
    const char* product;  // null: no product file at all
    bool started;
  };
  const std::vector<Row> rows = {
      {"no product file", nullptr, false},
      {"not XML", "<root><Version>1", false},
      {"no root element", "<?xml version=\"1.0\"?><other/>", false},
      {"a product file", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    Core core;
    // Created before the start, so that a line logged while starting is captured.
    zvmodels::testing::LogCapture log;
    core.adaptor.str_resourceDirPath = folder.path();
    core.adaptor.str_localDirPath = folder.path();
    // The first character decides: an empty string stands for the complete ProductXml(), other
    // text is written as it is, and null writes no file.
    if (row.product) WriteWhole(folder / "config.xml", *row.product ? row.product : ProductXml());
    EXPECT_EQ(core.adaptor.initDataContainer(), row.started);
    EXPECT_EQ(core.adaptor.isStarted(), row.started);
    EXPECT_EQ(core.adaptor.config() != nullptr, row.started);
    EXPECT_EQ(core.adaptor.userMgr() != nullptr, row.started);
    // The session manager is read from the core, not from the adaptor, so the adaptor's answers
    // are compared with what really got started.
    EXPECT_EQ(core.data.GetSessionManager() != nullptr, row.started);
    if (!row.started) {
      EXPECT_TRUE(log.Contains("initDataContainer")) << "a refusal says why";
    }
  }
}

// FailAtStep is handed nothing but the step being run, so the test passes the step that shall fail
// through this global and sets it before the hook is installed.
int g_failing_step = -1;
// The value has its top bit set, so as a signed HRESULT it is negative, which means failure. Other
// steps answer S_OK, which lets the start get as far as the chosen one.
HRESULT FailAtStep(CFrameWorkObject::StartStep step) {
  return static_cast<int>(step) == g_failing_step ? static_cast<HRESULT>(0x80004005) : S_OK;
}

// The product file reads but the core's framework does not start (each
// step failing in turn): the adaptor answers false, holds nothing of a
// started core, says why, and a later start begins afresh and succeeds.
TEST(ConfDataContainerAdaptorStart, AFrameworkThatDoesNotStartIsAnsweredFalse) {
  using Step = CFrameWorkObject::StartStep;
  for (Step step : {Step::kLogCenter, Step::kModules, Step::kNetwork, Step::kSessionManager, Step::kMonitorAgent}) {
    SCOPED_TRACE(static_cast<int>(step));
    TempFolder folder;
    Core core;
    zvmodels::testing::LogCapture log;
    g_failing_step = static_cast<int>(step);
    CFrameWorkObject::SetStartHook(FailAtStep);
    // The answer is kept in a variable so that the hook is taken out before anything is checked.
    // The hook is static and would otherwise also fail the start further down and those of later
    // tests.
    const bool started = core.Start(folder.path());
    CFrameWorkObject::SetStartHook(nullptr);
    EXPECT_FALSE(started);
    EXPECT_FALSE(core.adaptor.isStarted());
    EXPECT_EQ(core.adaptor.config(), nullptr);
    EXPECT_EQ(core.adaptor.userMgr(), nullptr);
    EXPECT_EQ(core.data.GetSessionManager(), nullptr);
    EXPECT_TRUE(log.Contains("did not start")) << "a refusal says why";

    // The same core and adaptor start again without the folders being set anew, so the failed
    // attempt may leave nothing behind that blocks or half completes the next one.
    ASSERT_TRUE(core.adaptor.initDataContainer());
    EXPECT_TRUE(core.adaptor.isStarted());
    EXPECT_NE(core.data.GetSessionManager(), nullptr);
    core.adaptor.releaseDataContainer();
  }
}

TEST(ConfDataContainerAdaptorStart, NoDataFolderStartsNothing) {
  TempFolder folder;
  Core core;
  WriteWhole(folder / "config.xml", ProductXml());
  // str_localDirPath stays unset. The product file is valid and in place, so the missing data
  // folder alone causes the refusal.
  core.adaptor.str_resourceDirPath = folder.path();
  EXPECT_FALSE(core.adaptor.initDataContainer());
  EXPECT_EQ(core.data.GetSessionManager(), nullptr);
}

TEST(ConfDataContainerAdaptorStart, SecondStartAndStopWithoutStartAreHarmless) {
  TempFolder folder;
  Core core;
  core.adaptor.releaseDataContainer();  // never started
  EXPECT_FALSE(core.adaptor.isStarted());
  core.adaptor.exitRoom();  // refused with a log line, not run against a stopped core
  core.adaptor.closeLoginSession();

  ASSERT_TRUE(core.Start(folder.path()));
  ISessionManager2* sessions = core.data.GetSessionManager();
  const auto first = core.adaptor.config();
  const auto first_users = core.adaptor.userMgr();
  // Starting a running adaptor answers true and builds a new config adaptor, but it wraps the same
  // CConfConfig and the same user manager as before. The old and new config adaptors therefore
  // work on one configuration.
  ASSERT_TRUE(core.adaptor.initDataContainer());
  EXPECT_EQ(core.data.GetSessionManager(), sessions) << "the framework was not started twice";
  EXPECT_NE(core.adaptor.config(), first);
  EXPECT_EQ(core.adaptor.config()->confConfig(), first->confConfig());
  EXPECT_EQ(core.adaptor.userMgr()->userMgr(), first_users->userMgr());

  zvmodels::SysParamObj sys;
  sys.wLanguage = 2;
  ASSERT_TRUE(core.adaptor.config()->WriteSysParam(&sys));
  core.adaptor.releaseDataContainer();
  // The second release finds a stopped core and has to leave it stopped.
  core.adaptor.releaseDataContainer();
  EXPECT_FALSE(core.adaptor.isStarted());
  EXPECT_EQ(core.data.GetSessionManager(), nullptr);

  // Started again over the same folder: the stored settings come back.
  ASSERT_TRUE(core.adaptor.initDataContainer());
  // A fresh object, so the 2 checked below comes from the stored settings and not from sys.
  zvmodels::SysParamObj again;
  ASSERT_TRUE(core.adaptor.config()->ReadSysParam(&again));
  EXPECT_EQ(again.wLanguage, 2);
}

TEST(ConfDataContainerAdaptorStep, FollowsTheCoreState) {
  struct Row {
    ConfStateEnum state;
    int32_t step;
  };
  const std::vector<Row> rows = {
      {CONF_STATE_NONE, zvadaptors::kAppStepNone},
      {CONF_STATE_LOGIN, zvadaptors::kAppStepLogin},
      {CONF_STATE_SELECT_ROOM, zvadaptors::kAppStepRoomList},
      {CONF_STATE_LOGIN_FRONT_SERVER, zvadaptors::kAppStepNone},
      {CONF_STATE_STARTUP_ROOM, zvadaptors::kAppStepStartup},
      {CONF_STATE_MAIN_ROOM, zvadaptors::kAppStepMeeting},
      {CONF_STATE_GROUP_ROOM, zvadaptors::kAppStepNone},
      {CONF_STATE_SWITCH_GROUP, zvadaptors::kAppStepNone},
      {CONF_STATE_SWITCH_MAIN, zvadaptors::kAppStepNone},
      {CONF_STATE_ENTRANCE_CONFIG, zvadaptors::kAppStepNone},
  };
  // The core is never started here: getAppStep needs no more than the state controller, which
  // exists before a start.
  Core core;
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.state));
    // The state is set directly, without going through login or a room, and one core serves all
    // rows, so the step has to be worked out from the current state at each call.
    core.data.GetStateController()->setCurState(row.state);
    EXPECT_EQ(core.adaptor.getAppStep(), row.step);
  }
  // AppStepOfState takes a plain number, so values can be passed without a ConfStateEnum name.
  // Negative and large ones fall back to kAppStepNone like the rest.
  for (int32_t other : {1, 10, 12, -1, 1000}) EXPECT_EQ(zvadaptors::AppStepOfState(other), zvadaptors::kAppStepNone);
}

// initVideoParam: a started core with a local user in a current room.
class InitVideoParamTest : public ::testing::Test {
 protected:
  // The start comes first because the adaptor has a user manager only once it is started.
  // ASSERT_TRUE in a helper leaves the helper, not the calling test, so a test goes on after a
  // failed start, with the failure recorded.
  void Start(const std::string& extra = "") {
    ASSERT_TRUE(core_.Start(folder_.path(), ProductXml(extra)));
    CUserManager* users = core_.adaptor.userMgr()->userMgr();
    users->SetLocalUserID(1001);
    RoomUserInfo me;
    me.dwUserID = 1001;
    users->AddUser(me);
    core_.data.CurrentRoom().dwRoomID = 101;
  }
  // Reads the six stored sets back through the core's configuration. Position i holds the set with
  // index i, so two results can be compared as whole vectors.
  std::vector<VideoParam> Sets() {
    std::vector<VideoParam> sets(6);
    for (uint8_t i = 0; i < 6; ++i) CoreConfig(core_).ReadVideoParam(sets[i], i);
    return sets;
  }
  // Makes the room carry server parameters and sets the flag that has initVideoParam use them in
  // place of the defaults. The rate is given here in kbit/s, while the prepared sets hold bit/s:
  // 300 becomes 300000.
  void ServerSets(int kbits) {
    core_.data.CurrentRoom().bUserSrvAVSetting = 1;
    VideoParam& server = core_.data.RoomVideoParam();
    server.nWidth = 1280;
    server.nHeigth = 720;
    server.nEncoderID = 7;
    server.nVBRQuality = 55;
    server.nBitrate = kbits;
    server.bDenoise = 1;
    server.bShowUserName = 1;
    server.videoModal = 3;
  }

  // Declared before core_, so the folder is destroyed after it and still exists while the core
  // shuts down.
  TempFolder folder_;
  Core core_;
};

TEST_F(InitVideoParamTest, ServerParametersByBitRate) {
  struct Row {
    int kbits;
    // The expected rate in bit/s is kbits times 1000 with a ceiling of 512000: 127 gives 127000,
    // while 100000 gives 512000 and not 100000000.
    int bitrate;
    int mode;
  };
  // Below 128 kbit/s the encoder runs at a constant rate (mode 2).
  const std::vector<Row> rows = {{127, 127000, 2}, {128, 128000, 1}, {1, 1000, 2}, {100000, 512000, 1}};
  Start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kbits);
    // Overwrites the remembered user and room with an empty record. The core is started once for
    // all rows, so without this the second row would count as the same user in the same room and
    // keep the 127000 of the first.
    tagUserLastConfigInfo forget;
    CoreConfig(core_).WriteUserLastConfigInfo(forget);
    ServerSets(row.kbits);
    core_.adaptor.initVideoParam();
    const std::vector<VideoParam> sets = Sets();
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(sets[i].nBitrate, row.bitrate);
      EXPECT_EQ(sets[i].nEncoderMode, row.mode);
      EXPECT_EQ(sets[i].nEncoderID, 7);
      EXPECT_EQ(sets[i].nVBRQuality, 55);
      EXPECT_EQ(sets[i].nFrameRate, 15);
      EXPECT_EQ(sets[i].nWidth, 1280);
      EXPECT_EQ(sets[i].nHeigth, 720);
      EXPECT_EQ(sets[i].videoModal, 3);
      EXPECT_EQ(sets[i].bDenoise, 1);
      // The sets share the server's values but each takes its own index as capture device, so set
      // 4 uses device 4.
      EXPECT_EQ(sets[i].nCapDevIndex, i);
    }
    tagUserLastConfigInfo last;
    // Preparing the sets also stores the user and room they were made for, and a later call
    // compares against this mark.
    CoreConfig(core_).ReadUserLastConfigInfo(last);
    EXPECT_EQ(last.dwUserID, 1001);
    EXPECT_EQ(last.dwRoomID, 101);
  }
}

TEST_F(InitVideoParamTest, DefaultsByRoomLimitsAndOrientation) {
  struct Row {
    const char* name;
    const char* product;
    uint64_t broadcast;  // the room's video broadcast count
    // Portrait cameras swap 640x480 into 480x640. A product maximum of 400x300 gives 352x288, a
    // size that fits inside both limits, and not 400x300 itself.
    int width, height, frame_rate;
  };
  // The defaults keep their own frame rate whatever the room.
  const std::vector<Row> rows = {
      {"landscape", "", 300, 640, 480, 15},
      {"two broadcasts, no dual display", "<SupportDualMode>0</SupportDualMode>", 2, 640, 480, 15},
      {"portrait cameras", "<CameraVerticalMode>1</CameraVerticalMode>", 300, 480, 640, 15},
      {"small product maximum", "<MaxVideoWidth>400</MaxVideoWidth><MaxVideoHeight>300</MaxVideoHeight>", 300, 352,
       288, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    Core core;
    // Each row needs its own core, because the product settings under test are read from the
    // product file at the start.
    ASSERT_TRUE(core.Start(folder.path(), ProductXml(row.product)));
    // Setting the ID is enough for initVideoParam; no user record is added here, unlike in the
    // fixture.
    core.adaptor.userMgr()->userMgr()->SetLocalUserID(1001);
    core.data.CurrentRoom().dwRoomID = 101;
    zvmodels::RoomConfigObj room;
    room.bEnableDualDisp = room.bEnableMultiVideo = room.bEnableVideo = room.bEnableAudio = 1;
    room.dwVideoBrdCount = row.broadcast;
    room.dwAudioBrdCount = room.dwVideoRcvCountChair = room.dwVideoRcvCountAttender = 300;
    // Set far above the expected values, so that these room limits do not bind and the product
    // settings or the defaults decide the result.
    room.dwVideoWidth = room.dwVideoHeight = room.dwVideoBitrate = room.dwVideoFrameRate = room.dwMediaBitrate =
        100000;
    core.adaptor.config()->AdjustByRoomConfig(&room);
    core.adaptor.initVideoParam();
    for (uint8_t i = 0; i < 6; ++i) {
      VideoParam set;
      CoreConfig(core).ReadVideoParam(set, i);
      EXPECT_EQ(set.nWidth, row.width);
      EXPECT_EQ(set.nHeigth, row.height);
      EXPECT_EQ(set.nFrameRate, row.frame_rate);
      // The default bit rate is the same in each row; the smaller or turned picture does not
      // change it.
      EXPECT_EQ(set.nBitrate, 395000);
    }
  }
}

// With the server's parameters the frame rate follows the room: two
// broadcast videos without dual display run at 10 frames a second.
TEST(InitVideoParamServer, FrameRateByRoomLimits) {
  struct Row {
    const char* name;
    const char* product;
    // Exactly two broadcasts without dual display give 10 frames; one and three both stay at 15,
    // so this is a special case and not a threshold.
    uint64_t broadcast;
    int frame_rate;
  };
  const std::vector<Row> rows = {
      {"two broadcasts, no dual display", "<SupportDualMode>0</SupportDualMode>", 2, 10},
      {"two broadcasts with dual display", "<SupportDualMode>1</SupportDualMode>", 2, 15},
      {"three broadcasts, no dual display", "<SupportDualMode>0</SupportDualMode>", 3, 15},
      {"one broadcast, no dual display", "<SupportDualMode>0</SupportDualMode>", 1, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    Core core;
    ASSERT_TRUE(core.Start(folder.path(), ProductXml(row.product)));
    core.adaptor.userMgr()->userMgr()->SetLocalUserID(1001);
    core.data.CurrentRoom().dwRoomID = 101;
    // Without this flag the defaults would be used, and they stay at 15 frames even with two
    // broadcasts and no dual display, as the test above shows.
    core.data.CurrentRoom().bUserSrvAVSetting = 1;
    core.data.RoomVideoParam().nWidth = 640;
    core.data.RoomVideoParam().nHeigth = 480;
    core.data.RoomVideoParam().nBitrate = 256;
    zvmodels::RoomConfigObj room;
    // The room permits dual display in each row, which leaves SupportDualMode in the product file
    // to decide it.
    room.bEnableDualDisp = 1;
    room.dwVideoBrdCount = row.broadcast;
    room.dwAudioBrdCount = room.dwVideoRcvCountChair = room.dwVideoRcvCountAttender = 300;
    room.dwVideoWidth = room.dwVideoHeight = room.dwVideoBitrate = room.dwVideoFrameRate = room.dwMediaBitrate =
        100000;
    // Has to come before initVideoParam, which takes the broadcast count and the dual display
    // setting from the limits applied here.
    core.adaptor.config()->AdjustByRoomConfig(&room);
    core.adaptor.initVideoParam();
    for (uint8_t i = 0; i < 6; ++i) {
      VideoParam set;
      CoreConfig(core).ReadVideoParam(set, i);
      EXPECT_EQ(set.nFrameRate, row.frame_rate);
    }
  }
}

TEST_F(InitVideoParamTest, TheSameUserInTheSameRoomKeepsTheSets) {
  Start();
  ServerSets(300);
  core_.adaptor.initVideoParam();
  const std::vector<VideoParam> prepared = Sets();
  // The whole file is compared later, so a repeated call may not change anything stored, not even
  // outside the six sets.
  const std::string file = ReadWhole(folder_ / "configData.xml");
  ServerSets(127);  // the server changed its mind: not looked at again
  core_.adaptor.initVideoParam();
  EXPECT_EQ(Sets(), prepared);
  EXPECT_EQ(ReadWhole(folder_ / "configData.xml"), file);
  // Another room prepares them afresh.
  core_.data.CurrentRoom().dwRoomID = 102;
  // The user is still 1001 and the room ID alone differs from the stored mark, which is enough to
  // prepare again. Now the 127 kbit/s set earlier is used and gives 127000.
  core_.adaptor.initVideoParam();
  EXPECT_EQ(Sets()[0].nBitrate, 127000);
}

TEST_F(InitVideoParamTest, OneFileReplacementLeavesWhatSixSavesWould) {
  Start();
  ServerSets(300);
  // Taken after the start and compared as a difference, so that writes made while starting do not
  // count.
  const uint64_t before = CoreConfig(core_).Persist().WriteCount();
  core_.adaptor.initVideoParam();
  // Six sets and the mark go out together in one replacement; saving each on its own would count
  // more.
  EXPECT_EQ(CoreConfig(core_).Persist().WriteCount() - before, 1u);
  const std::string batched = ReadWhole(folder_ / "configData.xml");

  // The same sets and mark written one save at a time, by a configuration
  // of its own over another folder.
  TempFolder other;
  // The same product text as the core started with, so both configurations begin alike and their
  // files can be compared as a whole.
  WriteWhole(other / "config.xml", ProductXml());
  CConfConfig plain;
  plain.SetConfigInfo((other / "config.xml").c_str(), other.path().c_str());
  ASSERT_TRUE(plain.LoadClientConfig());
  plain.LoadUserConfig();
  for (uint8_t i = 0; i < 6; ++i) {
    VideoParam set;
    // The values come from the core's configuration, so the two files can differ only in how they
    // were written, not in what was to be written.
    CoreConfig(core_).ReadVideoParam(set, i);
    plain.WriteVideoParam(set, i);
  }
  tagUserLastConfigInfo last;
  CoreConfig(core_).ReadUserLastConfigInfo(last);
  plain.WriteUserLastConfigInfo(last);
  // Compares the complete text: batching may change the number of replacements but not the content
  // or its order.
  EXPECT_EQ(ReadWhole(other / "configData.xml"), batched);
}

TEST(ConfDataContainerAdaptorRoom, CurrentRoomByIdKeepsTheRestOfTheRecord) {
  TempFolder folder;
  Core core;
  ASSERT_TRUE(core.Start(folder.path()));
  // A reference to the core's own record, so the checks below see what the adaptor changes without
  // fetching it again.
  RoomInfo& room = core.data.CurrentRoom();
  room.dwRoomID = 5;
  room.strRoomName = "Lobby";
  room.strRoomNodeID = "node-5";
  room.dwMaxUserCount = 50;
  // With an ID alone the node ID is cleared, since node-5 belonged to room 5, and the room
  // application is filled in. Name and user limit stay as they were.
  core.adaptor.setCurrentRoomInfoByID(101);
  EXPECT_EQ(room.dwRoomID, 101u);
  EXPECT_EQ(room.wRoomAppID, 11) << "the product's room application";
  EXPECT_EQ(room.strRoomNodeID, "");
  EXPECT_EQ(room.strRoomName, "Lobby");
  EXPECT_EQ(room.dwMaxUserCount, 50u);

  zvmodels::testing::LogCapture log;
  core.adaptor.setCurrentRoomInfoByID(0x100000065ull);  // would alias room 101
  // The log line is what shows the refusal: cut to 32 bits the ID would be 0x65, which is 101, the
  // room that is already current.
  EXPECT_TRUE(log.Contains("refused"));
  EXPECT_EQ(room.dwRoomID, 101u);
  EXPECT_FALSE(core.adaptor.startRecvVideo(0x100000001ull, 1, 0));
  // 256 is one more than eight bits can hold and would be cut to 0, so it is refused like the
  // oversized user ID above.
  EXPECT_FALSE(core.adaptor.startRecvVideo(1, 1, 256));
}

TEST(ConfDataContainerAdaptorRoom, CachesKeepWhatTheObjectsDoNotCarry) {
  TempFolder folder;
  Core core;
  ASSERT_TRUE(core.Start(folder.path()));
  LoginParam login;
  // Reads the cached record before changing three fields, so that writing it back keeps the
  // others.
  core.data.GetLoginInfoFromCache(&login);
  login.dwMeetingModel = 3;
  login.strLastLoginRoomName = "Lobby";
  login.bExitNormalOnMeetingRoom = 1;
  core.data.SetLoginInfoToCache(login);
  NetworkParam network;
  core.data.GetLoginNetworkParamFromCache(&network);
  network.strProxyAddr = "proxy.example";
  core.data.SetLoginNetworkParamToCache(network);

  zvmodels::LoginParamObj login_obj;
  core.adaptor.getLoginParamFromCache(&login_obj);
  login_obj.strLastUserName = "alice";
  login_obj.lsUserName = {"alice"};
  core.adaptor.setLoginParamToCache(&login_obj);
  core.adaptor.setLoginParamToCache(&login_obj);  // twice: the lists are not doubled
  zvmodels::NetworkParamObj network_obj;
  core.adaptor.getNetworkParamFromCache(&network_obj);
  network_obj.dwMTU = 1400;
  core.adaptor.setLoginNetworkParamToCache(&network_obj);
  core.adaptor.setLoginParamToCache(nullptr);  // refused: the cache stays

  core.data.GetLoginInfoFromCache(&login);
  EXPECT_EQ(login.strLastUserName, "alice");
  EXPECT_EQ(login.lsUserName, (StringList{"alice"}));
  // This and the next two fields were put into the core directly and are not part of the round
  // trip above. Storing a LoginParamObj therefore has to update the cached record and not replace
  // it.
  EXPECT_EQ(login.dwMeetingModel, 3u);
  EXPECT_EQ(login.strLastLoginRoomName, "Lobby");
  EXPECT_EQ(login.bExitNormalOnMeetingRoom, 1);
  core.data.GetLoginNetworkParamFromCache(&network);
  EXPECT_EQ(network.dwMTU, 1400);
  EXPECT_EQ(network.strProxyAddr, "proxy.example");

  // Into the configuration: "Login" and "Network" stored.
  core.adaptor.saveLoginInfoCacheToConfigOnLoginAction();
  LoginParam stored;
  CoreConfig(core).ReadLoginParam(stored);
  EXPECT_EQ(stored.strLastUserName, "alice");
  // The file is searched as well, because reading through the configuration alone would not show
  // that the value reached the disk.
  EXPECT_NE(ReadWhole(folder / "configData.xml").find("alice"), std::string::npos);
}

TEST(ConfDataContainerAdaptorRoom, RoomListSkipsWhatDoesNotConvertAndGroupRoomsByFittingIds) {
  TempFolder folder;
  Core core;
  ASSERT_TRUE(core.Start(folder.path()));
  std::vector<zvmodels::RoomInfoObj> rooms(3);
  rooms[0].dwRoomID = 101;
  // Cut to 32 bits this would become room 0. It is skipped on its own: the room after it is still
  // added, and the order is kept.
  rooms[1].dwRoomID = 0x100000000ull;  // no 32-bit room has it
  rooms[2].dwRoomID = 102;
  core.adaptor.addRoomListInfo(rooms);
  std::vector<uint32_t> ids;
  for (const RoomInfo& room : core.data.RoomList()) ids.push_back(room.dwRoomID);
  EXPECT_EQ(ids, (std::vector<uint32_t>{101, 102}));

  std::vector<zvmodels::GroupRoomInfoObj> groups(2);
  groups[0].dwRoomID = 2;
  groups[1].dwRoomID = 3;
  core.adaptor.addGroupRoom(groups);
  // A null second argument asks just whether the group room exists.
  EXPECT_TRUE(core.adaptor.getGroupRoomInfo(2, nullptr));
  core.adaptor.delGroupRoom({0x100000002ull});  // would alias 2: refused
  EXPECT_TRUE(core.adaptor.getGroupRoomInfo(2, nullptr));
  core.adaptor.delGroupRoom({2});
  EXPECT_FALSE(core.adaptor.getGroupRoomInfo(2, nullptr));
  // Deleting room 2 leaves its neighbour in the list.
  EXPECT_TRUE(core.adaptor.getGroupRoomInfo(3, nullptr));
}

}  // namespace
