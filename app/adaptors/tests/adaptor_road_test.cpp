// A client made of the adaptors, with recording windows and no widgets,
// over a real core and the loopback service's front and room roles hosted
// in this process (real sessions on 127.0.0.1): it logs in, lists the
// rooms, enters room 101 and leaves. What the data container adaptor and
// its user list and configuration adaptors answer is checked at each step.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/tests/adaptor_core.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "clientcommon/meetingcore/config/conf_config.h"
#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/front_role.h"
#include "tools/meeting_server/in_process_roles.h"
#include "tools/meeting_server/role_host.h"
#include "tools/meeting_server/room_role.h"
#include "tools/meeting_server/room_tokens.h"
#include "tools/meeting_server/server_process.h"

namespace {

using adaptorstest::Journal;
using adaptorstest::RecordingMeetingDelegate;
using adaptorstest::RecordingStateDelegate;
using adaptortest::TempFolder;
using zvadaptors::ConfDataContainerAdaptor;

// The order of the members matters, because they are destroyed from the last to the first: the
// roles go before the demo data and the core they were started with, and the folder is removed
// after the core that has its files there.
class AdaptorRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A write to a socket whose peer has closed raises SIGPIPE, which by default ends the process;
    // when ignored, the write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(core_.Start(folder_.path()));
    std::string error;
    ASSERT_TRUE(LoadDemoData(ZORVEX_MEETING_DEMO, &demo_, &error)) << error;
    ASSERT_TRUE(roles_.Start(&demo_, core_.data.GetSessionManager()));
    link_ = roles_.link();
  }
  // Runs also when an ASSERT ended the test early. After a full run the roles have been stopped
  // once already, so Stop() must bear a second call.
  void TearDown() override { StopRoles(); }
  // Before the core stops: the roles run on its session manager.
  void StopRoles() { roles_.Stop(); }
  ConfDataContainerAdaptor& data() { return core_.adaptor; }
  // Runs the main loop while it waits, since that loop is what PumpUntil turns; a plain sleep here
  // would keep posted reports from arriving. False after 15 seconds without the line.
  bool WaitFor(const std::string& line) {
    return core_.PumpUntil([&] { return journal_.Has(line); }, std::chrono::seconds(15));
  }

  TempFolder folder_;
  adaptortest::Core core_;
  DemoData demo_;
  meetingserver::InProcessRoles roles_;
  std::string link_;
  Journal journal_;
};

TEST_F(AdaptorRoadTest, LogsInListsEntersAndLeavesWithTheStepsAndUsersTheWindowsAsk) {
  RecordingStateDelegate window(&journal_);
  EXPECT_EQ(data().getAppStep(), zvadaptors::kAppStepNone);

  zvmodels::LoginParamObj login;
  // Starts from the cached parameters, so the fields not set below go back as they were.
  data().getLoginParamFromCache(&login);
  login.strLoginAddrLink = link_;
  login.strLastUserName = login.strLastNickName = "alice";
  login.strUserPassword = "alice-pw";
  login.nUserLoginType = 1;
  data().setLoginParamToCache(&login);

  auto loginAdaptor = zvadaptors::LoginStateAdaptor::initWithUICallback(&window, &core_.data);
  ASSERT_NE(loginAdaptor, nullptr);
  loginAdaptor->loginServer();
  // The loop has not been run since loginServer(), so the step must change inside the call and not
  // with the server's answer.
  EXPECT_EQ(data().getAppStep(), zvadaptors::kAppStepLogin);
  ASSERT_TRUE(WaitFor("OnActionResult 0")) << ::testing::PrintToString(journal_.lines);
  data().saveLoginInfoCacheToConfigOnLoginAction();
  zvmodels::LoginParamObj stored;
  ASSERT_TRUE(data().config()->ReadLoginParam(&stored));
  EXPECT_EQ(stored.strLastUserName, "alice");

  auto rooms = zvadaptors::SelectRoomStateAdaptor::initWithUICallback(&window, &core_.data);
  ASSERT_NE(rooms, nullptr);
  journal_.lines.clear();
  rooms->StartSelectRoom();
  EXPECT_EQ(data().getAppStep(), zvadaptors::kAppStepRoomList);
  ASSERT_TRUE(core_.PumpUntil([&] { return journal_.HasPrefix("LoadRoomList"); }));
  rooms->SelectedRoom();
  // The node id is looked up in the list the core has just received; it stays empty when room 101
  // is not in it.
  std::string node;
  for (const RoomInfo& room : core_.data.RoomList())
    if (room.dwRoomID == 101) node = room.strRoomNodeID;
  ASSERT_FALSE(node.empty());
  // The startup below is given no room, so the choice has to be stored before it.
  data().setCurrentRoomInfo(101, node);

  auto startup = zvadaptors::StartUpRoomStateAdaptor::initWithUICallback(&window, &core_.data);
  ASSERT_NE(startup, nullptr);
  // Login and startup are both awaited by the same text, "OnActionResult 0". Without this the line
  // left by the login would end the second wait at once.
  journal_.lines.clear();
  startup->StartupMeetingRoomWhenUserSelectedRoom();
  EXPECT_EQ(data().getAppStep(), zvadaptors::kAppStepStartup);
  ASSERT_TRUE(WaitFor("OnActionResult 0")) << ::testing::PrintToString(journal_.lines);
  startup->StartupSuccess();

  RecordingMeetingDelegate meetingWindow(&journal_);
  auto meeting = zvadaptors::MeetingRoomStateAdaptor::initWithUICallback(&meetingWindow, &core_.data);
  ASSERT_NE(meeting, nullptr);
  meeting->startMeetingRoom();
  EXPECT_EQ(data().getAppStep(), zvadaptors::kAppStepMeeting);

  // The room as the windows ask for it.
  zvmodels::RoomInfoObj room;
  ASSERT_TRUE(data().getCurrentRoomInfo(&room));
  EXPECT_EQ(room.dwRoomID, 101u);
  EXPECT_EQ(room.strRoomName, "Lobby");
  // The local user and the user list are polled, as they may come with later turns of the loop.
  ASSERT_TRUE(core_.PumpUntil([&] { return data().userMgr()->getLocalUserID() == 1001; }));
  std::vector<zvmodels::RoomUserInfoObj> users;
  ASSERT_TRUE(core_.PumpUntil([&] {
    data().userMgr()->getUserList(&users);
    return !users.empty();
  }));
  EXPECT_EQ(users.front().dwUserID, 1001u) << "the local user first";
  EXPECT_EQ(users.front().strNickName, "Alice");
  zvmodels::RoomUserInfoObj me;
  EXPECT_TRUE(data().userMgr()->getLocalUser(&me));

  // The local video sets for this user in this room.
  data().initVideoParam();
  tagUserLastConfigInfo last;
  data().config()->confConfig()->ReadUserLastConfigInfo(last);
  EXPECT_EQ(last.dwUserID, 1001);
  EXPECT_EQ(last.dwRoomID, 101);

  meeting->exitMeetingRoom();
  data().exitRoom();
  // The condition is never true, so the loop runs for the whole 50 ms and late reports can still
  // arrive; the false it returns is expected and not used.
  core_.PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  std::vector<zvmodels::RoomUserInfoObj> after;
  data().userMgr()->getUserList(&after);
  EXPECT_TRUE(after.empty()) << "the room's users went with the room";
  // Clearing the journal's lines between the steps leaves this counter alone, so it covers the
  // whole run.
  EXPECT_EQ(journal_.offMainThread, 0);
  StopRoles();
  data().releaseDataContainer();
  EXPECT_FALSE(data().isStarted());
}

}  // namespace
