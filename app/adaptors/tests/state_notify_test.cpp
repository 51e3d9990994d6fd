// The pre-meeting sinks on their own: what each report becomes for the
// window, the questions' answers with the window there and gone.
#include "app/adaptors/state/state_notify.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/adaptors/tests/recording_delegates.h"
#include "clientcommon/meetingcore/protocol/front_records.h"

namespace {

using adaptorstest::Journal;
using adaptorstest::RecordingStateDelegate;
using Lines = std::vector<std::string>;
using namespace zvadaptors;

TEST(StateNotifyTest, RoomListsBecomeObjectsInOrderAndAnEmptyListIsStillALoad) {
  Journal journal;
  RecordingStateDelegate window(&journal);
  CSelectRoomNotify sink;
  sink.SetDelegate(&window);
  std::list<RoomInfo> rooms(2);
  // The ids go in descending, so a sink that sorted its list would show up as "2 101 102" in the
  // journal.
  rooms.front().dwRoomID = 102;
  rooms.back().dwRoomID = 101;
  sink.LoadRoomList(rooms, true);
  sink.LoadRoomList({}, false);
  // These three events leave no line: the expected journal goes straight from "LoadRoomList 0" to
  // "ResetRoomList".
  sink.OnSelectRoomStarted();
  sink.OnRoomSelected();
  sink.OnSelectRoomCanceled();
  sink.ResetRoomList();
  EXPECT_EQ(journal.lines, (Lines{"LoadRoomList 2 102 101", "LoadRoomList 0", "ResetRoomList"}));
}

TEST(StateNotifyTest, UpdateDetailsBecomeTextsAndTheForcedFlagIsItsLowByte) {
  Journal journal;
  RecordingStateDelegate window(&journal);
  CLoginServerNotify login;
  login.SetDelegate(&window);
  // 0x100 is non-zero but its low byte is 0, so the window is told 0; 0x101 below has low byte 1
  // and gives 1. The return value is the window's own answer, which the test flips in between.
  EXPECT_TRUE(login.NeedUpdate(0x100, "2.1.0", {"http://a/x", "http://b/y"}));
  window.answer = false;
  EXPECT_FALSE(login.NeedUpdate(0x101, "2.2", {}));
  CStartupRoomNotify startup;
  startup.SetDelegate(&window);
  startup.OnNeedUpdate();  // the core's state raises it without details
  EXPECT_EQ(journal.lines, (Lines{"OnNeedUpdate 0 2.1.0 http://a/x http://b/y", "OnNeedUpdate 1 2.2", "OnNeedUpdate 0 "}));
}

TEST(StateNotifyTest, QuestionsAnswerNoOnceTheWindowIsGone) {
  Journal journal;
  // Held by pointer so it can be destroyed before the sinks. They get no SetDelegate(nullptr), so
  // they have to notice by themselves that the window is gone.
  auto window = std::make_unique<RecordingStateDelegate>(&journal);
  CLoginServerNotify login;
  CStartupRoomNotify startup;
  SwitchGroupRoomNotify group;
  SwitchMainRoomNotify main;
  login.SetDelegate(window.get());
  startup.SetDelegate(window.get());
  group.SetDelegate(window.get());
  main.SetDelegate(window.get());
  // Asked first while the window lives, so that the same calls answering false later can only be
  // due to its absence.
  EXPECT_TRUE(startup.AskRoomPassword());
  EXPECT_TRUE(group.AskRoomPassword());
  EXPECT_TRUE(login.NotNeedUpdate());
  window.reset();
  EXPECT_FALSE(startup.AskRoomPassword());
  EXPECT_FALSE(group.AskRoomPassword());
  EXPECT_FALSE(main.AskRoomPassword());
  EXPECT_FALSE(login.NotNeedUpdate());
  EXPECT_FALSE(login.NeedUpdate(1, "9", {}));
  EXPECT_FALSE(startup.NeedUpdate(1, "9", {}));
  // Reports that need no answer must be dropped too. The journal outlives the window, and its
  // three lines all date from before the reset.
  startup.OnState(3);
  login.OnActionResult(0);
  EXPECT_EQ(journal.lines, (Lines{"InputRoomPassword", "InputRoomPassword", "OnNotNeedUpdate"}));
}

TEST(StateNotifyTest, SwitchSinksPassTheStartUpReportsAndDropTheirEvents) {
  Journal journal;
  RecordingStateDelegate window(&journal);
  SwitchMainRoomNotify sink;
  sink.SetDelegate(&window);
  sink.OnSwitchStarted();
  sink.OnState(10);
  sink.OnUserCancel();
  sink.OnSessionCreateFailed();
  sink.OnSessionClosed();
  // A negative result has to arrive with its sign intact.
  sink.OnActionResult(-4);
  sink.OnSwitchCanceled();
  sink.OnSwitchSucceeded();
  EXPECT_EQ(journal.lines, (Lines{"OnState 10", "OnUserCancel", "OnSessionCreateFailed", "OnSessionClosed",
                                  "OnActionResult -4"}));
}

}  // namespace
