/*
 * Drives the data area through the callbacks it gave its whiteboard and vote ports, through room
 * window states and through tab presses, then checks the selected tab, the items' visibility and
 * the ordered log in frame_.calls. Time moves only when clock_ is advanced, and queued main-thread
 * work runs when main_ is drained, so delays are checked without waiting. Several tests walk a
 * table and call SetUp() and TearDown() around each row, which keeps tabs and states from reaching
 * the next one. Selected() gives an item kind and its user data, as in "0:7", or "none".
 */
#include "app/ui/meeting/dataarea/data_area_ctrl.h"

#include "app/ui/meeting/dataarea/tests/data_area_fixture.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"

namespace dataarea_test {
namespace {

// Adding a board must not select it: it is placed in the bottom area but stays invisible.
TEST_F(DataAreaTest, AWhiteboardGetsAHiddenTabUntilItIsActivated) {
  auto board = AddBoard(7);
  ASSERT_EQ(area_->dic_MeetingDataCtrls().size(), 1u);
  EXPECT_TRUE(board->inBottomArea());
  EXPECT_FALSE(board->viewVisible());
  EXPECT_EQ(Selected(), "none");
  // A document type other than 1 still gets its tab, with a notice.
  AddBoard(8, 3);
  EXPECT_EQ(frame_.calls.back(), "sheet:T(meetingDataArea_UnSupportWhiteBoard_PPT)");
  EXPECT_EQ(area_->dic_MeetingDataCtrls().size(), 2u);
}

TEST_F(DataAreaTest, AnEmptyTitleLeavesTheItemOut) {
  auto item = std::make_shared<BoardItem>(7);
  wb_->callbacks.addWBBlock(item, 7, "", 1);
  // The title is good here, so the null item alone is the reason for leaving it out.
  wb_->callbacks.addWBBlock(nullptr, 8, "x", 1);
  EXPECT_TRUE(area_->dic_MeetingDataCtrls().empty());
  EXPECT_FALSE(item->inBottomArea());
}

// When a board is selected after it is activated: 0.2 s when the table
// holds it, else 0.5 s for the presenter and at once for others.
TEST_F(DataAreaTest, BoardSelectionDelays) {
  struct Case {
    bool presenter;
    bool known;
    double delay;
  } cases[] = {{true, false, 0.5}, {false, false, 0.0}, {true, true, 0.2}, {false, true, 0.2}};
  for (const Case& c : cases) {
    SetUp();
    SetDataRight(c.presenter ? 2 : 0);
    // Known boards exist before the activation, the others arrive after it, so the selection has
    // to find the board when it runs, not when it is asked for.
    if (c.known) AddBoard(7);
    wb_->callbacks.activeWBBlock(7);
    EXPECT_EQ(area_->lastSelectWBItemID(), 7u);
    EXPECT_EQ(area_->viewCtrl_TabBar().lastSelecteWBItemID, 7);
    if (!c.known) AddBoard(7);  // the tab arrives during the delay
    if (c.delay > 0) {
      // Checked 0.01 s to either side of the delay: for 0.5 nothing is selected at 0.49, and board
      // 7 is at 0.51. The 0.0 row skips the first check but still has its board arriving after the
      // activation.
      clock_.Advance(c.delay - 0.01);
      EXPECT_EQ(Selected(), "none") << c.presenter << c.known;
    }
    clock_.Advance(0.02);
    EXPECT_EQ(Selected(), "0:7") << c.presenter << c.known;
    EXPECT_TRUE(area_->dic_MeetingDataCtrls().begin()->second->viewVisible());
    TearDown();
  }
}

// With active type 0, layouts 1 and 3 let the selection through, and layout 2 does so only with
// split user data 3. Type 1 gets through even in layout 2, while types 2 and 5 leave board 8
// selected in layout 1.
TEST_F(DataAreaTest, DelayedSelectionFollowsActiveTypeAndLayout) {
  struct Case {
    int32_t activeType;  // set through an old-protocol state
    int32_t layout;
    int32_t splitUserData;
    bool selects;
  } cases[] = {
      {0, 1, 0, true}, {0, 3, 0, true}, {0, 2, 3, true}, {0, 2, 0, false},
      {1, 2, 0, true}, {2, 1, 0, false}, {5, 1, 0, false},
  };
  for (const Case& c : cases) {
    SetUp();
    AddBoard(7);
    AddBoard(8);
    zvmodels::RoomWndStateObj applied;
    applied.layoutMode = 1;
    applied.tabArea.userData = c.activeType;
    // Applied before board 8 is selected, since an old-protocol state can itself move the
    // selection. Type 0 is what a fresh area has, so it needs no state.
    if (c.activeType != 0) area_->setWndState(applied, false);
    area_->viewCtrl_TabBar().selectItemByUserData(8);
    // Written straight into the frame's state, not applied with setWndState(), so it is the
    // activation that has to read the layout from the frame.
    frame_.state.layoutMode = c.layout;
    frame_.state.splitArea.userData = c.splitUserData;
    wb_->callbacks.activeWBBlock(7);
    clock_.Advance(1);
    EXPECT_EQ(Selected(), c.selects ? "0:7" : "0:8") << c.activeType << "/" << c.layout << "/" << c.splitUserData;
    TearDown();
  }
}

// Both boards are known, so each waits 0.2 s from its own activation: board 7 is due at 0.2 and
// board 8 at 0.3. The checks at 0.25 and 0.35 show that the second activation does not cancel the
// first.
TEST_F(DataAreaTest, TwoQuickActivationsBothRun) {
  AddBoard(7);
  AddBoard(8);
  wb_->callbacks.activeWBBlock(7);
  clock_.Advance(0.1);
  wb_->callbacks.activeWBBlock(8);
  EXPECT_EQ(area_->lastSelectWBItemID(), 8u);
  clock_.Advance(0.15);
  EXPECT_EQ(Selected(), "0:7");
  clock_.Advance(0.1);
  EXPECT_EQ(Selected(), "0:8");
  wb_->callbacks.activeWBBlock(0);  // ignored
  EXPECT_EQ(area_->lastSelectWBItemID(), 8u);
}

TEST_F(DataAreaTest, ADelayedSelectionAfterDestroyDoesNothing) {
  AddBoard(7);
  wb_->callbacks.activeWBBlock(7);
  area_->destroy();
  // Destroying the area has to take its timer off the clock, not just make it harmless; advancing
  // afterwards must not reach the area.
  EXPECT_EQ(clock_.PendingCount(), 0u);
  clock_.Advance(1);
  wb_ = nullptr;
}

TEST_F(DataAreaTest, SelectingATabShowsOnlyItAndPublishesTheState) {
  SetDataRight(2);
  auto a = AddBoard(7);
  auto b = AddBoard(8);
  area_->viewCtrl_TabBar().selectItemByUserData(7);
  area_->viewCtrl_TabBar().selectItemByUserData(8);
  EXPECT_FALSE(a->viewVisible());
  EXPECT_TRUE(b->viewVisible());
  // Each selection publishes the window state first and then makes the board active. Hiding board
  // 7 adds no call of its own.
  EXPECT_EQ(frame_.calls, (Calls{"onWndStateChanged", "wb.activeWB:7", "onWndStateChanged", "wb.activeWB:8"}));
}

TEST_F(DataAreaTest, ClosingByKind) {
  // The right is set as the answer to the tab bar's question and also reported as a change;
  // without it a tab's enableClosed is false and onClosedAction() does nothing.
  SetDataRight(2);
  area_->OnUserDataState(users_.local, 2);
  auto board = AddBoard(7, 1, /*converting=*/true, /*file=*/70);
  auto other = AddBoard(8);
  auto editing = std::make_shared<VoteItem>(30, true);
  auto running = std::make_shared<VoteItem>(31, false);
  votes_->callbacks.createVote(editing, 30, "edit");
  votes_->callbacks.startVote(nullptr, running, 31, false, "run");
  auto& bar = area_->viewCtrl_TabBar();
  frame_.calls.clear();

  // The id is read from the tab before the close, as the pointer that findButtonItemByUserData()
  // returns does not outlive the tab.
  bar.onClosedAction(bar.findButtonItemByUserData(30)->id);
  EXPECT_TRUE(editing->userListClosed);
  EXPECT_EQ(votes_->removed.back(), editing);
  bar.onClosedAction(bar.findButtonItemByUserData(31)->id);
  // Only the running poll is closed for the room.
  Calls closes;
  for (const std::string& call : frame_.calls)
    if (call.rfind("CloseVote", 0) == 0) closes.push_back(call);
  EXPECT_EQ(closes, (Calls{"CloseVote:1/31"}));
  EXPECT_EQ(Count(DataItemKind::kVote), 0u);

  frame_.calls.clear();
  // While a document is converting, its tab is found under the file id 70, not the board id 7. The
  // close uses both: the board is closed by 7, then the conversion is cancelled by 70.
  bar.onClosedAction(bar.findButtonItemByUserData(70)->id);
  EXPECT_EQ(frame_.calls[0], "wb.closeWB:7");
  EXPECT_EQ(frame_.calls[1], "wb.cancelFileConvert:70");
  EXPECT_TRUE(board->closed);
  frame_.calls.clear();
  bar.onClosedAction(bar.findButtonItemByUserData(8)->id);
  // The last board went: the mark-tool window closes.
  EXPECT_EQ(frame_.calls.back(), "closeMarkTool");
  EXPECT_TRUE(area_->dic_MeetingDataCtrls().empty());
}

// Counterpart to the last step of the test above: board 7 is still there, so closing the poll must
// leave the mark-tool window open.
TEST_F(DataAreaTest, ClosingAPollTabKeepsTheMarkToolWhileABoardRemains) {
  SetDataRight(2);
  area_->OnUserDataState(users_.local, 2);
  AddBoard(7);
  votes_->callbacks.createVote(std::make_shared<VoteItem>(30, true), 30, "edit");
  frame_.calls.clear();
  area_->viewCtrl_TabBar().onClosedAction(area_->viewCtrl_TabBar().findButtonItemByUserData(30)->id);
  for (const std::string& call : frame_.calls) EXPECT_NE(call, "closeMarkTool");
}

TEST_F(DataAreaTest, APollInASplitLayoutBringsBackTheStandardLayout) {
  frame_.state.layoutMode = 3;
  auto vote = std::make_shared<VoteItem>(30, true);
  votes_->callbacks.createVote(vote, 30, "poll");
  // The order matters: the frame gets layout 1 before the selection of the new poll publishes the
  // state.
  EXPECT_EQ(frame_.calls, (Calls{"wndStateChanged:1", "layoutSet:1", "onWndStateChanged"}));
  EXPECT_EQ(Selected(), "3:30");
  EXPECT_TRUE(vote->viewVisible());
}

TEST_F(DataAreaTest, AStartedLocalPollReplacesItsEditorInTheSameTab) {
  auto editor = std::make_shared<VoteItem>(30, true);
  votes_->callbacks.createVote(editor, 30, "poll");
  const uint64_t tab = area_->viewCtrl_TabBar().getSelectedItemID();
  auto running = std::make_shared<VoteItem>(30, false);
  votes_->callbacks.startVote(editor, running, 30, true, "poll");
  // The items are keyed by tab id, so finding the running poll under the old id shows that the tab
  // was kept and only its item exchanged. Poll and editor share the id 30.
  EXPECT_EQ(area_->dic_MeetingDataCtrls().at(tab), running);
  EXPECT_FALSE(editor->inBottomArea());
  EXPECT_TRUE(running->viewVisible());
  EXPECT_EQ(area_->dic_MeetingDataCtrls().size(), 1u);
}

TEST_F(DataAreaTest, LosingTheRightDropsOnlyConvertingDocuments) {
  SetDataRight(2);
  AddBoard(7, 1, true, 70);
  AddBoard(8);
  SetDataRight(0);
  // Cleared so that the log holds only what the report of the lost right causes.
  frame_.calls.clear();
  area_->OnUserDataState(users_.local, 0);
  Calls wb;
  for (const std::string& call : frame_.calls)
    if (call.rfind("wb.", 0) == 0) wb.push_back(call);
  // Here the conversion is cancelled before the board is closed, the reverse of closing the tab by
  // hand. Board 8 is not converting and stays.
  EXPECT_EQ(wb, (Calls{"wb.cancelFileConvert:70", "wb.closeWB:7"}));
  EXPECT_EQ(Count(DataItemKind::kWhiteBoard), 1u);
  EXPECT_EQ(area_->viewCtrl_TabBar().tabIds().size(), 1u);
  EXPECT_EQ(votes_->states, (std::vector<uint8_t>{0}));
  // Another participant's right changes nothing of ours.
  area_->OnUserDataState(99, 0);
  EXPECT_EQ(votes_->states.size(), 1u);
}

TEST_F(DataAreaTest, WhiteboardCommandsSetTheActiveTypeOrShowTheError) {
  EXPECT_TRUE(area_->newWB());
  EXPECT_EQ(area_->getActiveDataType(), 1);
  // From here on the whiteboard port reports this error, so the picture and the document command
  // both fail.
  wb_->error = "too many";
  EXPECT_FALSE(area_->newPictureWithFilePath("/x.png"));
  zvmodels::FileListItemObj file;
  file.guidFile = "{G}";
  auto open = AddBoard(7);
  // The guid links board 7 to the file asked for. Board 8 is selected next, so that bringing 7 to
  // the front shows as a change.
  open->fileGuid = "{G}";
  AddBoard(8);
  area_->viewCtrl_TabBar().selectItemByUserData(8);
  EXPECT_FALSE(area_->newDocumentWithFileListObj(file));
  EXPECT_EQ(Selected(), "0:7") << "the document already open comes to the front";
  EXPECT_EQ(frame_.calls.back(), "alert:too many");
}

TEST_F(DataAreaTest, BoardNotificationsNeedTheRightExceptThePage) {
  area_->onUserWBBKColorChanged(7, 3);
  area_->onUserWBScaleChanged(7, 150);
  area_->onUserWBCurPageChanged(7, 2);
  // Of the three changes made without the right, only the page change reaches the whiteboard; the
  // colour and scale changes are dropped and not kept for later.
  EXPECT_EQ(frame_.calls, (Calls{"wb.page:7/2"}));
  SetDataRight(2);
  area_->onUserWBBKColorChanged(7, 3);
  area_->onUserWBScaleChanged(7, 150);
  EXPECT_EQ(frame_.calls, (Calls{"wb.page:7/2", "wb.color:7/3", "wb.scale:7/150"}));
  area_->pictureTypeTips();
  EXPECT_EQ(frame_.calls.size(), 3u) << "queued on the main queue";
  main_.Drain();
  EXPECT_EQ(frame_.calls.back(), "alertSheet:T(picturewrongfromat)");
}

// ---- The window state ----

std::shared_ptr<zvmodels::DataBlockObj> Block(int32_t type, uint64_t id) {
  auto b = std::make_shared<zvmodels::DataBlockObj>();
  b->dataType = type;
  b->dataID = id;
  return b;
}

// In the new protocol the tab area's user data is an index into the block list. Index 1 picks the
// block of type 5 with id 30, which selects "3:30" and makes 5 the active type. Block types and
// the kinds in Selected() are numbered differently: 1, 2, 4 and 5 match kinds 0, 1, 2 and 3.
TEST_F(DataAreaTest, NewProtocolStates) {
  struct Case {
    int32_t index;
    std::string selected;
    int32_t activeType;
  } cases[] = {
      {0, "0:7", 1},   {1, "3:30", 5},  {2, "1:", 2},  {3, "2:", 4},
      {4, "0:8", 9},   // unknown type: nothing selected, type kept
      {5, "0:8", 0},   // at the end of the list: nothing
      {-1, "0:8", 0},  // negative, read unsigned: nothing
  };
  for (const Case& c : cases) {
    SetUp();
    AddBoard(7);
    AddBoard(8);
    votes_->callbacks.startVote(nullptr, std::make_shared<VoteItem>(30, false), 30, false, "poll");
    area_->UserVNCState(users_.local, 2);
    area_->OnUserMediaShare(5, 9, 0, 2);
    // Board 8 is selected beforehand, so a row that selects nothing is seen by "0:8" staying.
    area_->viewCtrl_TabBar().selectItemByUserData(8);
    zvmodels::RoomWndStateObj st;
    st.tabArea.dataBlockList = {Block(1, 7), Block(5, 30), Block(2, 0), Block(4, 0), Block(9, 0)};
    st.tabArea.userData = c.index;
    area_->setWndState(st, true);
    std::string selected = Selected();
    // For kinds 1 and 2 the blocks carry id 0, so only the kind is compared and the user data is
    // cut off.
    if (selected[0] == '1' || selected[0] == '2') selected = selected.substr(0, 2);
    EXPECT_EQ(selected, c.selected) << c.index;
    EXPECT_EQ(area_->getActiveDataType(), c.activeType) << c.index;
    TearDown();
  }
}

// In the old protocol the same field holds a data type, not an index. The active type is taken
// over in every row, including those that select nothing.
TEST_F(DataAreaTest, OldProtocolStates) {
  struct Case {
    bool boards;
    int32_t type;
    std::string selected;
  } cases[] = {
      {true, 1, "0:"},    // no remembered board: the first board
      {false, 1, "2:"},   // no board at all: the last tab
      {true, 2, "none"},  // no desktop item: nothing
      {true, 4, "2:"},    // the media item
      {true, 5, "none"},  // polls: nothing
      {true, 0, "2:"},    // anything else: the last tab, as none is selected
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.boards) {
      AddBoard(7);
      AddBoard(8);
    }
    // The shared media tab is added after the boards, which makes it the last tab that the
    // fallback rows expect.
    area_->OnUserMediaShare(5, 9, 0, 2);  // a tab that is not selected
    ASSERT_EQ(Selected(), "none");
    zvmodels::RoomWndStateObj st;
    st.tabArea.userData = c.type;
    area_->setWndState(st, false);
    const std::string selected = Selected();
    EXPECT_EQ(selected == "none" ? selected : selected.substr(0, 2), c.selected) << c.boards << "/" << c.type;
    // The table compares only the kind; this adds that it is the first board, 7, and not 8.
    if (c.selected == "0:") {
      EXPECT_EQ(selected, "0:7");
    }
    EXPECT_EQ(area_->getActiveDataType(), c.type);
    TearDown();
  }
}

TEST_F(DataAreaTest, OldProtocolRemembersTheLastActivatedBoard) {
  AddBoard(7);
  AddBoard(8);
  votes_->callbacks.createVote(std::make_shared<VoteItem>(30, true), 30, "poll");
  // The clock is not advanced, so the activation's delayed selection has not run. The new poll
  // took the selection, so "0:8" can only come from the state using the remembered board.
  wb_->callbacks.activeWBBlock(8);
  zvmodels::RoomWndStateObj st;
  st.tabArea.userData = 1;
  area_->setWndState(st, false);
  EXPECT_EQ(Selected(), "0:8");
  EXPECT_EQ(area_->getActiveDataType(), 1);
}

// Layout 3 hides the area, and so does a full area with id 2 but without id 1; with both ids it
// stays visible. A full area of either kind swaps the full-screen button for the exit button. One
// area goes through all rows, so it also has to come back after being hidden.
TEST_F(DataAreaTest, SplitLayoutOrVideoFullAreaHidesTheArea) {
  struct Case {
    int32_t layout;
    std::vector<int32_t> full;
    bool hidden;
    bool fullScreenHidden;
  } cases[] = {
      {3, {}, true, false}, {1, {}, false, false}, {1, {2}, true, true}, {1, {1}, false, true}, {2, {1, 2}, false, true},
  };
  for (const Case& c : cases) {
    zvmodels::RoomWndStateObj st;
    st.layoutMode = c.layout;
    st.fullArea.idSet = c.full;
    area_->setWndState(st, true);
    EXPECT_EQ(area_->viewHidden(), c.hidden) << c.layout;
    EXPECT_EQ(area_->viewCtrl_TabBar().buttons().fullScreenHidden, c.fullScreenHidden);
    EXPECT_EQ(area_->viewCtrl_TabBar().buttons().exitFullScreenHidden, !c.fullScreenHidden);
  }
}

TEST_F(DataAreaTest, BoardNoticesArriveThroughTheHub) {
  platform::MainRunLoop loop;
  platform::NotificationHub hub(loop.GetHandle());
  area_->observeNotices(hub.GetHandle());
  SetDataRight(2);
  hub.Post("userSetScaleForWBPageNotification", {{"dwWBID", int64_t{7}}, {"nZoom", int64_t{150}}});
  // Bad input: a missing value, a board id beyond 32 bits, a value of the
  // wrong kind; each refused.
  hub.Post("userSetCurPageIndexWBNotification", {{"dwWBID", int64_t{7}}});
  // 1 << 40 does not fit in 32 bits; cut down it would become board 0, so it has to be refused
  // instead.
  hub.Post("userSetCurPageIndexWBNotification", {{"dwWBID", int64_t{1} << 40}, {"nPage", int64_t{2}}});
  hub.Post("userSetBKColorForWBPageNotification", {{"dwWBID", std::string("7")}, {"nColor", int64_t{2}}});
  hub.Post("userSetCurPageIndexWBNotification", {{"dwWBID", int64_t{7}}, {"nPage", int64_t{3}}});
  bool last_delivered = false;
  // This notice is posted last, so its arrival is used as the sign that the earlier ones have been
  // handled. The 5 s limit below makes a lost notice fail the test instead of hanging it.
  auto last = hub.AddObserver("DontSupportPictureType", [&](const platform::Notice&) { last_delivered = true; });
  hub.Post("DontSupportPictureType");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!last_delivered && std::chrono::steady_clock::now() < end) loop.RunOnce(std::chrono::milliseconds(50));
  // The picture notice queues its alert on the main queue, so it is missing from the log until
  // this runs. The three refused notices leave no entry.
  main_.Drain();
  EXPECT_EQ(frame_.calls, (Calls{"wb.scale:7/150", "wb.page:7/3", "alertSheet:T(picturewrongfromat)"}));
  // The hub and the loop are locals and go before the fixture's area does, so the area has to stop
  // observing here.
  area_->destroy();
  const size_t after_destroy = frame_.calls.size();
  hub.Post("userSetCurPageIndexWBNotification", {{"dwWBID", int64_t{7}}, {"nPage", int64_t{4}}});
  loop.RunOnce(std::chrono::milliseconds(50));
  EXPECT_EQ(frame_.calls.size(), after_destroy) << "no longer observed after destroy";
}

TEST_F(DataAreaTest, CallbacksOfAGoneAreaDoNothing) {
  // Copies are taken because the callbacks must still be callable after the area is gone, as they
  // would be for a port that holds on to them.
  auto add = wb_->callbacks.addWBBlock;
  auto create = votes_->callbacks.createVote;
  area_.reset();
  add(std::make_shared<BoardItem>(7), 7, "x", 1);
  create(std::make_shared<VoteItem>(30, true), 30, "p");
  EXPECT_TRUE(frame_.calls.empty());
  // Builds the fixture again, since area_ is empty now and TearDown() still runs after the test
  // body.
  SetUp();
}

}  // namespace
}  // namespace dataarea_test
