// The meeting window's controller as the real meeting-room adaptor's
// delegate, over a real core and the loopback service's front and room
// roles hosted in this process (real sessions on 127.0.0.1): alice logs in,
// enters room 101, the window takes over (run information from the real
// room), hears the room's users through the adaptor, and leaves through the
// quit sheet, which leaves the room at the core.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/tests/adaptor_core.h"
#include "app/adaptors/tests/enter_room.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/meeting/frame/frame_adaptors.h"
#include "app/ui/meeting/frame/tests/recording_parts.h"
#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/front_role.h"
#include "tools/meeting_server/in_process_roles.h"
#include "tools/meeting_server/role_host.h"
#include "tools/meeting_server/room_role.h"
#include "tools/meeting_server/room_tokens.h"
#include "tools/meeting_server/server_process.h"

namespace zvframe {
namespace {

class MeetingRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(core_.Start(folder_.path()));
    std::string error;
    ASSERT_TRUE(LoadDemoData(ZORVEX_MEETING_DEMO, &demo_, &error)) << error;
    ASSERT_TRUE(roles_.Start(&demo_, core_.data.GetSessionManager()));
    link_ = roles_.link();
  }
  void TearDown() override { StopRoles(); }
  void StopRoles() { roles_.Stop(); }
  zvadaptors::ConfDataContainerAdaptor& data() { return core_.adaptor; }

  // Logs alice in and starts room 101 up, as the windows before the
  // meeting window do.
  void EnterRoom() { adaptorstest::EnterRoomAsAlice(core_, journal_, link_); }
  // alice in room 101 and the meeting window over the real data, its
  // panels recording: the room adaptor started it and the local
  // participant is known, as when the window takes over after a start-up.
  void OpenWindowInRoom() {
    ASSERT_NO_FATAL_FAILURE(EnterRoom());
    frame_test::Rig& rig = rig_.emplace([&](MainFrameParts& parts) { parts.data = MakeMeetingData(&data()); });
    rig.frame->initAction(MakeMeetingRoomCommands(
        zvadaptors::MeetingRoomStateAdaptor::initWithUICallback(rig.frame.get(), &core_.data)));
    zvadaptors::MeetingRoomStateAdaptor* adaptor = MeetingRoomAdaptorOf(rig.frame->meetingRoomActionAdaptor());
    ASSERT_NE(adaptor, nullptr);
    rig.frame->windowDidLoad();
    adaptor->startMeetingRoom();
    ASSERT_TRUE(core_.PumpUntil([&] { return data().userMgr()->getLocalUserID() == 1001; }));
    rig.frame->onAfterShowWindow();
    rig.Drain();
  }
  bool Wait(const std::string& line) {
    return core_.PumpUntil([&] { return journal_.Has(line); }, std::chrono::seconds(15));
  }

  adaptortest::TempFolder folder_;
  adaptortest::Core core_;
  DemoData demo_;
  meetingserver::InProcessRoles roles_;
  std::string link_;
  adaptorstest::Journal journal_;
  // Made by OpenWindowInRoom; declared last, so that a test that stops
  // early drops its window before the core goes.
  std::optional<frame_test::Rig> rig_;
};

TEST_F(MeetingRoad, TheWindowTakesOverTheRoomHearsItAndLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(OpenWindowInRoom());
  frame_test::Rig& rig = *rig_;
  auto value = [&](const std::string& key) {
    std::string found = "(none)";
    for (const auto& [k, v] : rig.runInfo)
      if (k == key) found = v;
    return found;
  };
  EXPECT_EQ(value("configRoomID"), "101");
  EXPECT_EQ(value("configRoomName"), "Lobby");
  EXPECT_EQ(value("configLastloginSrvAddr"), link_);
  EXPECT_NE(value("configUserRight"), "(none)");
  EXPECT_EQ(rig.log.Starting("user.OnUserEnter(1001)").size(), 1u) << "the local participant listed at once";

  // The rights as the room gave them, on the tool bar and the menu.
  zvmodels::RoomUserInfoObj me;
  ASSERT_TRUE(data().userMgr()->getLocalUser(&me));
  rig.frame->updateUserRightData();
  EXPECT_EQ(rig.frame->toolBar()[ToolItem::kMain].enabled, me.bUserRight != 1);
  EXPECT_FALSE(rig.log.Starting("menu.updateMainMenuItem").empty());

  // Applying for the data right: the room echoes the new state and the
  // Main item shows the waiting look.
  if (me.bUserRight != 1) {
    rig.frame->onToolBarItemChange(ToolItem::kMain);
    ASSERT_TRUE(core_.PumpUntil([&] { return !rig.log.Starting("data.OnUserDataState(1001,1)").empty(); }))
        << ::testing::PrintToString(rig.log.calls);
    EXPECT_EQ(rig.frame->toolBar()[ToolItem::kMain].images, ToolImages::kApplyMaining);
    EXPECT_EQ(rig.frame->toolBar()[ToolItem::kMain].textKey, "mainframeWnd_toolbarItem_ApplyMaining");
    EXPECT_EQ(rig.rightNotices.back(), false);
  }

  // Room 101 has no designated chair: the chair request is refused and the
  // refusal shows in the message sheet.
  rig.frame->onApplyChair();
  rig.view.password = u"secret";
  rig.frame->onChairPsdOk();
  EXPECT_FALSE(rig.view.chairSheet);
  ASSERT_TRUE(core_.PumpUntil([&] { return rig.view.sheet; }));
  EXPECT_FALSE(rig.view.sheetText.empty());

  // Leaving through the quit sheet: the run information reset, the room
  // left at the core, the room list next.
  rig.runInfo.clear();
  rig.frame->onQuit();
  rig.frame->onQuitOk();
  EXPECT_EQ(value("configRoomID"), "0");
  EXPECT_EQ(value("configRoomSrvAddr"), ";");
  EXPECT_EQ(rig.exits.back(), "close");
  EXPECT_TRUE(rig.frame->destroyed());
  data().exitRoom();
  core_.PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  std::vector<zvmodels::RoomUserInfoObj> after;
  data().userMgr()->getUserList(&after);
  EXPECT_TRUE(after.empty());
  // Late reports of the meeting being left reach a torn-down window: skipped.
  rig.frame->OnUserLeave(1001);
  EXPECT_TRUE(rig.log.Starting("video.OnUserLeave").empty());
  rig.frame.reset();  // before the adaptor's core goes
  StopRoles();
  data().releaseDataContainer();
}

// After a lost session the window of the room entered again asks the real
// room for what the person had: room 101 lets anybody speak, so the
// application comes back as the floor, and the person's own camera is
// theirs to send. Nothing of it is set here: the room's answers are.
TEST_F(MeetingRoad, TheRoomEnteredAgainIsAskedForTheFloorAndTheCameraAndGivesThem) {
  ASSERT_NO_FATAL_FAILURE(OpenWindowInRoom());
  frame_test::Rig& rig = *rig_;

  // This process has no devices: alice's record gets the microphone and
  // the camera a person's computer would have announced.
  zvmodels::RoomUserInfoObj me;
  ASSERT_TRUE(data().userMgr()->getLocalUser(&me));
  me.audioChannel.bHasAudio = 1;
  me.audioChannel.bID = 1;
  me.audioChannel.bState = 0;
  if (!me.vclMgr) me.vclMgr.emplace();
  VideoChannel channel;
  channel.bID = 0;
  channel.bHasVideo = 1;
  me.vclMgr->AddChannel(channel);
  ASSERT_TRUE(data().userMgr()->modifyUser(1001, &me));
  const uint8_t camera = 0;
  rig.frame->restoreOwnMedia(OwnMedia{true, {camera}});
  auto local = [&] {
    zvmodels::RoomUserInfoObj now;
    data().userMgr()->getLocalUser(&now);
    return now;
  };
  ASSERT_TRUE(core_.PumpUntil([&] {
    const auto now = local();
    return now.audioChannel.bState == 2 && now.vclMgr && now.vclMgr->GetChannelState(camera) == 2;
  })) << ::testing::PrintToString(rig.log.calls);
  rig.frame->updateUserRightData();
  EXPECT_EQ(rig.frame->toolBar()[ToolItem::kSpeak].images, ToolImages::kSpeaking);

  rig.frame->onQuit();
  rig.frame->onQuitOk();
  data().exitRoom();
  core_.PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  rig.frame.reset();  // before the adaptor's core goes
  StopRoles();
  data().releaseDataContainer();
}

}  // namespace
}  // namespace zvframe
