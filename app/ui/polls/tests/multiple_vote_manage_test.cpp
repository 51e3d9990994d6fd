// The manager of a meeting's polls with items that have no widgets: the
// limit of five poll tabs, names, the editor's replacement, routing of the
// core's notifications, and the layout switch.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/polls/multiple_vote_manage.h"
#include "app/ui/polls/receive_vote_model.h"
#include "app/ui/polls/tests/polls_test_env.h"

namespace {

using pollstest::Answer;
using pollstest::MakePoll;
using zvpolls::MultipleVoteManage;

// Calls the poll manager as the meeting's core would and checks the items it keeps. A factory
// supplies editors that write to a journal and answering items that hold a real ReceiveVoteModel
// on a fake clock; a host plays the main window and stores the layout it is given. The manager's
// three callbacks write to the same journal, so one list shows what happened in which order.
// Notifications are matched by poll id and, where ids clash, by creator, and the tests follow them
// into the item's model.
constexpr uint64_t kAlice = 1001, kBob = 1002, kCarol = 1003;

// Shared by the editors and the fixture's callbacks; tests clear it before the calls whose lines
// they want to compare.
struct EditorJournal {
  std::vector<std::string> lines;
};

class Editor : public zvpolls::VoteEditorItem {
 public:
  explicit Editor(EditorJournal* j) : journal_(j) {}
  // The line carries the name the manager gave the item, so a test can tell which editor was
  // switched.
  void changeUserDataState(bool on) override { journal_->lines.push_back("editor " + name() + (on ? " on" : " off")); }
  void closeUserListWindow() override {}

 private:
  EditorJournal* journal_;
};

class Answering : public zvpolls::VoteAnswerItem {
 public:
  // The fixed text measure makes the model independent of fonts, and the clock lets a test count
  // the pending timers.
  Answering(zvpolls::VoteCommands* commands, platform::OneShotTimers* clock)
      : model_(commands, clock, pollstest::FixedMeasure()) {}
  zvpolls::ReceiveVoteModel& model() override { return model_; }
  // Closing is handed on to the model, since the model is what runs the countdown.
  void onItemClosed() override { model_.onItemClosed(); }

 private:
  zvpolls::ReceiveVoteModel model_;
};

class Factory : public zvpolls::VoteItemFactory {
 public:
  // Keeps plain pointers, so the journal, the commands and the clock must outlive the factory and
  // the items it makes.
  Factory(EditorJournal* j, zvpolls::VoteCommands* c, platform::OneShotTimers* clock) : journal_(j), commands_(c), clock_(clock) {}
  std::unique_ptr<zvpolls::VoteEditorItem> makeEditor() override { return std::make_unique<Editor>(journal_); }
  std::unique_ptr<zvpolls::VoteAnswerItem> makeAnswer() override {
    return std::make_unique<Answering>(commands_, clock_);
  }

 private:
  EditorJournal* journal_;
  zvpolls::VoteCommands* commands_;
  platform::OneShotTimers* clock_;
};

class Host : public zvpolls::VoteWindowHost {
 public:
  uint64_t getLocalUserID() override { return local; }
  zvmodels::RoomWndStateObj MainframeWndState() override { return state; }
  // Takes the new state over, so a later MainframeWndState() returns the switched layout as a real
  // main window would.
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& s) override {
    applied = s.layoutMode;
    state.copy(s);
  }
  // Notes just the mode and leaves state alone, so a test can tell this call from the one above.
  void setWndState(const zvmodels::RoomWndStateObj& s) override { marked = s.layoutMode; }

  uint64_t local = kAlice;
  zvmodels::RoomWndStateObj state;
  // 0 means not called: the modes used in the tests run from 1 to 3.
  int32_t applied = 0, marked = 0;
};

class MultipleVoteManageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pollstest::StartOffscreenQt();
    polls_.defineVoteUICallbacks(
        [this](zvpolls::VoteDataItem* item, uint64_t id, const std::string& name) {
          journal_.lines.push_back("create " + std::to_string(id) + " " + name + " editor=" +
                                   std::to_string(item->isEditor()));
        },
        [this](zvpolls::VoteDataItem* previous, zvpolls::VoteAnswerItem* item, uint64_t id, bool local,
               const std::string& name) {
          journal_.lines.push_back("start " + std::to_string(id) + " " + name + " local=" + std::to_string(local) +
                                   " previous=" + (previous ? previous->name() : "-") +
                                   " same=" + std::to_string(item->name() == name));
        },
        [this](zvpolls::VoteDataItem* item, uint64_t id) {
          // The item may be null, because a close is reported for an unknown poll too.
          journal_.lines.push_back("close " + std::to_string(id) + (item ? " item" : " none"));
        });
  }
  size_t Count() const { return polls_.voteItems().size(); }
  // The number at the end of a poll name.
  static uint64_t NumberOf(const std::string& name) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(name, m, std::regex(" (\\d+)$"))) << name;
    return m.empty() ? 0 : std::stoull(m[1]);
  }
  zvpolls::ReceiveVoteModel& ModelOf(uint64_t id) {
    auto* item = polls_.findItemCtrl(id);
    EXPECT_TRUE(item && !item->isEditor()) << id;
    // The cast relies on the check above: an item that is not an editor is a VoteAnswerItem.
    return static_cast<zvpolls::VoteAnswerItem*>(item)->model();
  }

  EditorJournal journal_;
  controls_test::FakeClock clock_;
  pollstest::RecordedCommands commands_;
  Factory factory_{&journal_, &commands_, &clock_};
  Host host_;
  // Declared last and so destroyed first, while the factory, host, clock and journal its items
  // point to still exist.
  MultipleVoteManage polls_{&factory_, &host_};
};

TEST_F(MultipleVoteManageTest, FivePollTabsOfAnyKindBlockANewEditorButNotAnotherCreatorsPoll) {
  // createNewVote() returns the error text, so an empty result means the editor was made.
  for (uint64_t id : {1, 2, 3}) EXPECT_FALSE(polls_.createNewVote(id));
  polls_.OnStartVote(kBob, MakePoll(11, kBob, {2}));
  polls_.OnStartVote(kCarol, MakePoll(12, kCarol, {2}));
  ASSERT_EQ(Count(), 5u);
  // Three editors and two polls of others make five tabs, so the limit counts both kinds.
  auto error = polls_.createNewVote(4);
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->isEmpty());
  EXPECT_NE(*error, QStringLiteral("BroadcastmaxVotingNumber")) << "the table's text, not the key";
  EXPECT_EQ(Count(), 5u);
  EXPECT_EQ(polls_.findItemCtrl(4), nullptr);
  polls_.OnStartVote(kBob, MakePoll(13, kBob, {2}));
  EXPECT_EQ(Count(), 6u) << "polls of others are always shown";
  EXPECT_NE(polls_.findItemCtrl(13), nullptr);
}

TEST_F(MultipleVoteManageTest, NamesCountUpAcrossEditorsAndOthersPolls) {
  polls_.createNewVote(1);
  polls_.OnStartVote(kBob, MakePoll(11, kBob, {2}));
  polls_.createNewVote(2);
  std::vector<uint64_t> numbers;
  for (const auto& item : polls_.voteItems()) numbers.push_back(NumberOf(item->name()));
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_LT(numbers[0], numbers[1]);
  EXPECT_LT(numbers[1], numbers[2]);
  polls_.OnCloseVote(kBob, 11);
  polls_.createNewVote(3);
  // The closed poll held the middle number. The next name must still go above the highest one, so
  // a number does not come back for a different poll.
  EXPECT_GT(NumberOf(polls_.voteItems().back()->name()), numbers[2]) << "never reused";
}

TEST_F(MultipleVoteManageTest, StartingTheLocalPollSwapsTheEditorKeepingItsTitleAndTheCount) {
  polls_.createNewVote(1);
  polls_.createNewVote(2);
  // Copied before the start, because the editor that owns the name is replaced by it.
  const std::string title = polls_.findItemCtrl(2)->name();
  zvpolls::LocalStartVoteInfo start;
  // The poll carries the editor's id 2, and that is how the manager finds the tab to swap.
  start.voteInfo = MakePoll(2, kAlice, {2});
  start.voteInfo.allUserCount = 2;
  start.LocalUserCanVote = false;
  start.voters = {kBob, kCarol};
  polls_.localStartVote(start);
  EXPECT_EQ(Count(), 2u);
  auto* item = polls_.findItemCtrl(2);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->isEditor());
  EXPECT_EQ(item->name(), title);
  // The callback still gets the old editor as previous, and the new item has taken its title by
  // then.
  EXPECT_EQ(journal_.lines.back(), "start 2 " + title + " local=1 previous=" + title + " same=1");

  // The creator's own start and vote echoes change nothing; others count.
  polls_.OnStartVote(kAlice, start.voteInfo);
  // Alice is the local user and was not asked, so her echoed vote must leave the count at 0.
  polls_.OnVoteResult(kAlice, 2, false, {Answer(0, {0})});
  EXPECT_EQ(ModelOf(2).voteInfo().votedUserCount, 0);
  polls_.OnVoteResult(kBob, 2, false, {Answer(0, {0})});
  polls_.OnVoteResult(kBob, 2, false, {Answer(0, {0})});
  polls_.OnVoteResult(99, 2, false, {Answer(0, {1})});  // not asked
  // Bob's first answer counts, his repeat does not, and user 99 is not among the voters: one of
  // two.
  EXPECT_EQ(ModelOf(2).voteInfo().votedUserCount, 1);
  // Carol sends no options and the flag is true, yet she counts as having answered. That makes two
  // of two, which ends the poll and its timer.
  polls_.OnVoteResult(kCarol, 2, true, {});
  EXPECT_EQ(ModelOf(2).type(), zvpolls::kVoteLocalDone);
  EXPECT_FALSE(ModelOf(2).timerRunning()) << "everyone answered";
}

TEST_F(MultipleVoteManageTest, NotificationsForUnknownPollsChangeNothing) {
  polls_.createNewVote(5);
  polls_.OnStopVote(kBob, 77);
  polls_.OnVoteResult(kBob, 77, false, {Answer(0, {0})});
  polls_.OnVoteResult(kBob, 5, false, {Answer(0, {0})});  // an editor holds 5: not a running poll
  // Only an editor holds id 5, so the result finds no running poll and opens no tab.
  polls_.OnBrdVoteResult(kBob, MakePoll(5, kBob, {2}));
  EXPECT_EQ(Count(), 1u);
  journal_.lines.clear();
  polls_.OnCloseVote(kBob, 77);
  // The callback runs even though no item was found, with null in its place.
  EXPECT_EQ(journal_.lines, (std::vector<std::string>{"close 77 none"}));
  EXPECT_EQ(Count(), 1u);
}

TEST_F(MultipleVoteManageTest, APollWhoseIdEqualsAnEditorsGetsItsOwnViewAndItsNotifications) {
  polls_.createNewVote(5);
  // The editor's id must not be taken for a running poll, or Bob's poll would replace an
  // unfinished draft.
  polls_.OnStartVote(kBob, MakePoll(5, kBob, {2}));
  ASSERT_EQ(Count(), 2u);
  EXPECT_TRUE(polls_.voteItems()[0]->isEditor());
  // The pointer is kept to show later that updates and closes leave this very item in place.
  auto* answer = static_cast<zvpolls::VoteAnswerItem*>(polls_.voteItems()[1].get());
  polls_.OnStopVote(kBob, 5);
  EXPECT_EQ(answer->model().type(), zvpolls::kVoteLocalDone);
  // A second creator's poll with the same id is another poll, not an update.
  polls_.OnStartVote(kCarol, MakePoll(5, kCarol, {3}));
  EXPECT_EQ(Count(), 3u);
  // The same creator's repeat is an update of its view.
  polls_.OnStartVote(kBob, MakePoll(5, kBob, {4}));
  EXPECT_EQ(Count(), 3u);
  // The repeat opens the stopped poll again and replaces its two options with four.
  EXPECT_EQ(answer->model().type(), zvpolls::kVoteOpen);
  EXPECT_EQ(answer->model().voteInfo().itemList[0].optionList.size(), 4u);
  // Id 5 now belongs to an editor and two polls, so the creator decides which one is closed.
  polls_.OnCloseVote(kCarol, 5);
  ASSERT_EQ(Count(), 2u);
  EXPECT_EQ(polls_.voteItems()[1].get(), answer) << "carol's poll closed, bob's stays";
}

TEST_F(MultipleVoteManageTest, ClosingAPollRemovesItAndStopsItsCountdown) {
  polls_.OnStartVote(kBob, MakePoll(11, kBob, {2}));
  // One pending timer belongs to the running poll; it must go with the tab, whether the creator or
  // the user closes it.
  EXPECT_EQ(clock_.PendingCount(), 1u);
  polls_.OnCloseVote(kBob, 11);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(clock_.PendingCount(), 0u);
  polls_.OnStartVote(kBob, MakePoll(12, kBob, {2}));
  EXPECT_TRUE(polls_.removeItem(polls_.findItemCtrl(12)));  // the user closed the tab
  EXPECT_EQ(clock_.PendingCount(), 0u);
}

TEST_F(MultipleVoteManageTest, DataStateTogglesEveryEditorsStartButton) {
  polls_.createNewVote(1);
  polls_.OnStartVote(kBob, MakePoll(11, kBob, {2}));
  polls_.createNewVote(2);
  journal_.lines.clear();
  polls_.OnUserDataState(kAlice, 2);
  polls_.OnUserDataState(kAlice, 1);
  // Two notifications reach two editors each; the answering item between them writes no line.
  ASSERT_EQ(journal_.lines.size(), 4u);
  // State 2 switches the start buttons on, state 1 switches them off.
  EXPECT_TRUE(journal_.lines[0].ends_with(" on") && journal_.lines[1].ends_with(" on"));
  EXPECT_TRUE(journal_.lines[2].ends_with(" off") && journal_.lines[3].ends_with(" off"));
}

TEST_F(MultipleVoteManageTest, APollInTheSplitLayoutSwitchesToTheStandardOneAndMarksThePollBlock) {
  struct Case {
    int32_t mode;
    int32_t expectMode;
    bool switched;
  };
  // Only mode 3 is switched, to mode 1; modes 2 and 1 must leave the whole state untouched.
  for (Case c : {Case{3, 1, true}, Case{2, 2, false}, Case{1, 1, false}}) {
    host_.state = zvmodels::RoomWndStateObj();
    host_.state.layoutMode = c.mode;
    // Starts at 4 so that the reset to 0 can be seen.
    host_.state.splitArea.userData = 4;
    // The test keeps its own pointer to the block, so it sees the change made to the block inside
    // the list.
    auto block = std::make_shared<zvmodels::DataBlockObj>();
    block->dataType = 1;
    host_.state.tabArea.dataBlockList = {std::make_shared<zvmodels::DataBlockObj>(), block};
    // An index into dataBlockList: 1 selects the second block, whose type turns from 1 into 5.
    host_.state.tabArea.userData = 1;
    host_.applied = host_.marked = 0;
    // The ids come out as 23, 22 and 21, so each case starts a new poll and not an update of the
    // last.
    polls_.OnStartVote(kBob, MakePoll(20 + static_cast<uint64_t>(c.mode), kBob, {2}));
    EXPECT_EQ(host_.state.layoutMode, c.expectMode) << c.mode;
    EXPECT_EQ(host_.applied, c.switched ? 1 : 0) << c.mode;
    EXPECT_EQ(host_.marked, c.switched ? 1 : 0) << c.mode;
    EXPECT_EQ(block->dataType, c.switched ? 5 : 1) << c.mode;
    EXPECT_EQ(host_.state.splitArea.userData, c.switched ? 0 : 4) << c.mode;
  }
  // A selected block beyond the list is left alone.
  host_.state = zvmodels::RoomWndStateObj();
  host_.state.layoutMode = 3;
  // The list is empty, so index 7 points at no block. The layout still switches; just the marking
  // is left out.
  host_.state.tabArea.userData = 7;
  polls_.OnStartVote(kBob, MakePoll(30, kBob, {2}));
  EXPECT_EQ(host_.state.layoutMode, 1);
}

}  // namespace
