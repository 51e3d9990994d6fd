#include <thread>

#include "app/ui/meeting/share/tests/table_keys.h"

#include "app/ui/meeting/dataarea/tests/data_area_fixture.h"

namespace dataarea_test {
namespace {

std::shared_ptr<DVNZVViewVNCCtrl> Desktop(DVNZVViewMeetingDataAreaCtrl& area) {
  return std::static_pointer_cast<DVNZVViewVNCCtrl>(area.findFirstMeetingDataItem(DataItemKind::kDesktopShare));
}

std::string Title(DVNZVViewMeetingDataAreaCtrl& area, uint64_t tab) {
  const DataTab* t = area.viewCtrl_TabBar().tab(tab);
  return t ? t->title : "no tab";
}

TEST_F(DataAreaTest, ARemoteShareOpensASelectedTabAndItsStopClosesIt) {
  users_.Add(5).bVNCState = 2;
  area_->OnUserVNCState(5, 2);
  auto vnc = Desktop(*area_);
  ASSERT_TRUE(vnc);
  EXPECT_EQ(vnc->getVNCHostUserID(), 5u);
  EXPECT_EQ(vnc->int_UserData, area_->viewCtrl_TabBar().getSelectedItemID());
  EXPECT_EQ(Title(*area_, vnc->int_UserData), "T(meetingDataArea_TabBarItem_AppShare)");
  EXPECT_EQ(area_->viewCtrl_TabBar().tab(vnc->int_UserData)->userData, 5);
  EXPECT_TRUE(vnc->viewVisible());
  EXPECT_EQ(viewer_->starts.load(), 1);
  // A second participant's share goes to the same item.
  area_->OnUserVNCState(6, 2);
  EXPECT_EQ(Count(DataItemKind::kDesktopShare), 1u);
  EXPECT_EQ(vnc->getVNCHostUserID(), 6u);
  // State 0 of someone else leaves it; of the shown participant removes it.
  area_->OnUserVNCState(5, 0);
  EXPECT_EQ(Count(DataItemKind::kDesktopShare), 1u);
  area_->OnUserVNCState(6, 0);
  EXPECT_EQ(Count(DataItemKind::kDesktopShare), 0u);
  EXPECT_TRUE(area_->viewCtrl_TabBar().tabIds().empty());
  EXPECT_FALSE(vnc->inBottomArea());
  // The local participant's own state 2 is not a remote share.
  area_->OnUserVNCState(users_.local, 2);
  EXPECT_EQ(Count(DataItemKind::kDesktopShare), 0u);
}

// The local participant's share against what the desktop tab shows.
TEST_F(DataAreaTest, LocalShareStates) {
  struct Case {
    const char* name;
    bool remoteShown;        // a desktop item of participant 5 exists
    uint8_t remoteVncState;  // participant 5's record
    int32_t remoteTerminal;
    uint8_t state;  // the local participant's
    bool newTab;
    const char* title;
    bool itemLeft;
  } cases[] = {
      {"replaces a remote share", true, 2, 0, 2, true, "meetingDataArea_TabBarItem_DesktopShare", true},
      {"replaces a virtual share", true, 2, 16, 2, true, "meetingDataArea_TabBarItem_AppShare", true},
      {"takes a stale remote item", true, 0, 0, 2, false, nullptr, true},
      {"starts without an item", false, 0, 0, 2, true, "meetingDataArea_TabBarItem_DesktopShare", true},
      {"a stop without an item", false, 0, 0, 0, false, nullptr, false},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.remoteShown) {
      auto& r = users_.Add(5);
      r.bVNCState = 2;
      r.TerminalType = c.remoteTerminal;
      area_->OnUserVNCState(5, 2);
      r.bVNCState = c.remoteVncState;
    }
    auto before = Desktop(*area_);
    area_->UserVNCState(users_.local, c.state);
    auto after = Desktop(*area_);
    EXPECT_EQ(after != nullptr, c.itemLeft) << c.name;
    if (c.newTab) {
      ASSERT_TRUE(after) << c.name;
      EXPECT_NE(after, before) << c.name;
      EXPECT_EQ(Title(*area_, after->int_UserData), std::string("T(") + c.title + ")") << c.name;
      EXPECT_EQ(area_->viewCtrl_TabBar().getSelectedItemID(), after->int_UserData) << c.name;
      EXPECT_TRUE(area_->viewCtrl_TabBar().bDataState) << c.name;
      EXPECT_EQ(Count(DataItemKind::kDesktopShare), 1u) << c.name;
      if (before) {
        EXPECT_EQ(before->getVNCHostUserID(), 0u) << c.name << ": the remote view was told to stop";
      }
    } else if (after) {
      EXPECT_EQ(after, before) << c.name;
      EXPECT_TRUE(after->hostConfig().has_value()) << c.name << ": the item hosts now";
      EXPECT_FALSE(after->viewerRunning()) << c.name << ": the stale viewer stopped";
    }
    TearDown();
  }
}

TEST_F(DataAreaTest, TheLocalStopRemovesItsItemAndReturnsToTheLastBoard) {
  AddBoard(7);
  wb_->callbacks.activeWBBlock(7);
  clock_.Advance(1);
  area_->UserVNCState(users_.local, 2);
  zvmodels::RoomWndStateObj st;
  st.tabArea.userData = 2;
  area_->setWndState(st, false);
  EXPECT_EQ(area_->getActiveDataType(), 2);
  area_->UserVNCState(users_.local, 0);
  EXPECT_EQ(Count(DataItemKind::kDesktopShare), 0u);
  EXPECT_EQ(area_->getActiveDataType(), 0);
  EXPECT_EQ(Selected(), "0:7");
  EXPECT_EQ(area_->viewCtrl_TabBar().lastSelecteWBItemID, 0);
}

TEST_F(DataAreaTest, ClosingADesktopTabAsksForTheStopAndKeepsTheItem) {
  SetDataRight(2);
  area_->OnUserDataState(users_.local, 2);
  auto& r = users_.Add(5);
  r.bVNCState = 2;
  r.TerminalType = 16;
  area_->OnUserVNCState(5, 2);
  auto vnc = Desktop(*area_);
  area_->viewCtrl_TabBar().onClosedAction(vnc->int_UserData);
  EXPECT_EQ(frame_.calls.back(), "stopVncHost:5/virtual");
  EXPECT_TRUE(area_->viewCtrl_TabBar().tabIds().empty());
  EXPECT_EQ(Desktop(*area_), vnc) << "until the share has stopped";
  area_->OnUserVNCState(5, 0);
  EXPECT_EQ(Desktop(*area_), nullptr);
}

TEST_F(DataAreaTest, ALeavingSharerTakesItsTabAndSound) {
  auto& r = users_.Add(5);
  r.bVNCState = 2;
  r.bVNCAudioID = 253;
  area_->OnUserVNCState(5, 2);
  area_->OnUserVNCAudioState(5, 253);
  area_->closeUserVNC(6);  // not the shown participant
  EXPECT_TRUE(Desktop(*area_));
  area_->closeUserVNC(5);
  EXPECT_FALSE(Desktop(*area_));
  EXPECT_EQ(sound_->calls, (Calls{"addSource:1", "start:5/1/253->1", "stop:5/1/253", "removeSource:1"}));
  EXPECT_EQ(area_->vncAudioSourceID(), 0);
}

// The old faults: a stop for another user removed the playing user's
// source, and a second start leaked the first source.
TEST_F(DataAreaTest, DesktopSoundStaysTiedToItsUser) {
  area_->OnUserVNCAudioState(5, 253);
  area_->OnUserVNCAudioState(6, 0);  // another user's stop
  EXPECT_EQ(sound_->calls, (Calls{"addSource:1", "start:5/1/253->1"}));
  area_->OnUserVNCAudioState(6, 253);  // a second start
  EXPECT_EQ(sound_->calls, (Calls{"addSource:1", "start:5/1/253->1", "stop:5/1/253", "removeSource:1", "addSource:2",
                                  "start:6/1/253->2"}));
  EXPECT_EQ(sound_->live_sources, (std::vector<uint32_t>{2}));
  area_->OnUserVNCAudioState(0, 253);  // user 0: ignored
  area_->OnUserVNCAudioState(6, 0);
  EXPECT_TRUE(sound_->live_sources.empty());
  EXPECT_EQ(area_->vncAudioSourceID(), 0);
  sound_->has_device = false;
  area_->OnUserVNCAudioState(6, 253);
  area_->OnUserVNCAudioState(6, 0);
  EXPECT_EQ(sound_->calls.back(), "addSource:0") << "no source: nothing received, nothing to stop";
}

TEST_F(DataAreaTest, DestroyReleasesTheDesktopSound) {
  area_->OnUserVNCAudioState(5, 253);
  area_->destroy();
  EXPECT_TRUE(sound_->live_sources.empty());
  EXPECT_EQ(sound_->calls.back(), "removeSource:1");
}

TEST_F(DataAreaTest, MediaShareTabs) {
  struct Case {
    uint64_t user;
    uint8_t a, v, s;
    bool active;
  } cases[] = {
      {5, 9, 0, 2, true}, {5, 0, 4, 0, true}, {5, 0, 0, 1, true}, {~uint64_t{0}, 0, 0, 0, true}, {5, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SetUp();
    area_->OnUserMediaShare(c.user, c.a, c.v, c.s);
    EXPECT_EQ(Count(DataItemKind::kMediaShare), c.active ? 1u : 0u) << c.user << int(c.s);
    EXPECT_EQ(Selected(), "none") << "a media tab is not selected when made";
    TearDown();
  }
  SetUp();
  area_->OnUserMediaShare(5, 9, 0, 2);
  auto media = area_->findFirstMeetingDataItem(DataItemKind::kMediaShare);
  EXPECT_EQ(Title(*area_, media->int_UserData), "T(meetingDataArea_TabBarItem_MediaShare)");
  area_->closeUserMediaShare(6);
  EXPECT_EQ(Count(DataItemKind::kMediaShare), 1u);
  area_->closeUserMediaShare(5);
  EXPECT_EQ(Count(DataItemKind::kMediaShare), 0u);
  EXPECT_TRUE(sound_->live_sources.empty());
}

// The old fault: closing the media tab left its reception running.
TEST_F(DataAreaTest, ClosingTheMediaTabStopsReception) {
  SetDataRight(2);
  area_->OnUserDataState(users_.local, 2);
  area_->OnUserMediaShare(5, 9, 0, 2);
  auto media = area_->findFirstMeetingDataItem(DataItemKind::kMediaShare);
  area_->viewCtrl_TabBar().onClosedAction(media->int_UserData);
  EXPECT_EQ(Count(DataItemKind::kMediaShare), 0u);
  EXPECT_EQ(sound_->calls.back(), "removeSource:1");
  EXPECT_TRUE(sound_->live_sources.empty());
}

// The old fault: the viewer's callback wrote the flag on its own thread
// while the main thread read it. Now the write is posted to the main
// thread, and only the main thread touches the flag.
TEST_F(DataAreaTest, TheRestartFlagIsWrittenOnTheMainThread) {
  std::thread viewer_thread([area = area_] { area->setIsNeedResetVnc(true); });
  viewer_thread.join();
  EXPECT_FALSE(area_->isNeedResetVnc()) << "not before the main queue runs";
  main_.Drain();
  EXPECT_TRUE(area_->isNeedResetVnc());
}

TEST_F(DataAreaTest, AReconnectionRestartsTheViewersWhileTheFlagIsSet) {
  users_.Add(5).bVNCState = 2;
  area_->OnUserVNCState(5, 2);
  area_->resetVncSession();
  main_.Drain();
  EXPECT_EQ(viewer_->starts.load(), 1) << "flag not set: nothing";
  area_->setIsNeedResetVnc(true);
  main_.Drain();
  for (int call = 1; call <= 2; ++call) {
    area_->resetVncSession();
    ASSERT_TRUE(main_.RunUntil([&] { return viewer_->starts.load() == 1 + call; }));
    EXPECT_EQ(viewer_->last_user.load(), 5u);
  }
  area_->setIsNeedResetVnc(false);
  main_.Drain();
  area_->resetVncSession();
  main_.Drain();
  EXPECT_EQ(viewer_->starts.load(), 3);
}

// The old fault: the viewer's reconnection report stopped at its adaptor,
// so the flag stayed NO and a watcher's tab stayed blank after a network
// blip although the status bar and the reconnection asked for restarts.
// Now the report reaches the flag through the item; the restarts go on
// until the restarted viewer reports a size.
TEST_F(DataAreaTest, TheViewersReconnectionReportRestartsItUntilItShowsAPictureAgain) {
  users_.Add(5).bVNCState = 2;
  area_->OnUserVNCState(5, 2);
  ASSERT_EQ(viewer_->starts.load(), 1);
  auto tell = [&](bool need) {
    auto delegate = viewer_->delegate.lock();
    ASSERT_TRUE(delegate) << "the item is its viewer's delegate";
    delegate->onVNCNeedReset(need);
    main_.Drain();
  };
  tell(true);
  EXPECT_TRUE(area_->isNeedResetVnc());
  for (int call = 1; call <= 2; ++call) {
    area_->resetVncSession();
    ASSERT_TRUE(main_.RunUntil([&] { return viewer_->starts.load() == 1 + call; }));
    EXPECT_EQ(viewer_->last_user.load(), 5u);
  }
  tell(false);
  EXPECT_FALSE(area_->isNeedResetVnc());
  area_->resetVncSession();
  main_.Drain();
  EXPECT_EQ(viewer_->starts.load(), 3);

  // Still set when the local participant's share replaces the watched one:
  // the host placeholder is no viewer, and no viewer of the own desktop
  // is started.
  tell(true);
  area_->UserVNCState(users_.local, 2);
  ASSERT_TRUE(Desktop(*area_));
  EXPECT_EQ(Desktop(*area_)->getVNCHostUserID(), users_.local);
  area_->resetVncSession();
  main_.Drain();
  EXPECT_EQ(viewer_->starts.load(), 3);
  EXPECT_NE(viewer_->last_user.load(), users_.local);
}

TEST_F(DataAreaTest, EveryTextItAsksForIsInEveryTable) {
  // The fixture's text function shows keys as "T(key)".
  users_.Add(5).bVNCState = 2;
  area_->OnUserVNCState(5, 2);
  area_->OnUserMediaShare(5, 9, 0, 2);
  AddBoard(7, 3);
  area_->pictureTypeTips();
  main_.Drain();
  area_->UserVNCState(users_.local, 2);
  std::set<std::string> used;
  for (uint64_t id : area_->viewCtrl_TabBar().tabIds()) used.insert(area_->viewCtrl_TabBar().tab(id)->title);
  for (const std::string& call : frame_.calls) used.insert(call.substr(call.find(':') + 1));
  std::set<std::string> keys;
  for (const std::string& text : used)
    if (text.rfind("T(", 0) == 0) keys.insert(text.substr(2, text.size() - 3));
  EXPECT_GE(keys.size(), 4u);
  EXPECT_EQ(share_test::MissingKeys(keys), std::set<std::string>{});
  for (const VncScaleEntry& entry : kVncScaleMenu) keys.insert(entry.key);
  keys.insert("mainmenu_MenuItem_SharingImg");
  EXPECT_EQ(share_test::MissingKeys(keys), std::set<std::string>{});
}

}  // namespace
}  // namespace dataarea_test
