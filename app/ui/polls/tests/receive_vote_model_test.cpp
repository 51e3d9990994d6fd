// The rules of a running poll's view: ticking, building votes, the
// creator's counting and automatic stop, the count-down on a clock the test
// advances, and the row heights.
#include <gtest/gtest.h>

#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/polls/receive_vote_model.h"
#include "app/ui/polls/tests/polls_test_env.h"
#include "app/ui/polls/vote_letters.h"

namespace {

using pollstest::Answer;
using pollstest::MakePoll;
using zvpolls::ReceiveVoteModel;

constexpr uint64_t kReceiveVoteModelAlice = 1001, kReceiveVoteModelBob = 1002, kReceiveVoteModelCarol = 1003, kDave = 1004;

// Drives one model through a recorder and a hand-moved clock, so sent commands and elapsed seconds
// are exact. The model is declared last because it holds pointers to the other two and must be
// destroyed before them.
class ReceiveVoteModelTest : public ::testing::Test {
 protected:
  // A poll of alice's, seen from `me`.
  void Load(const zvmodels::VoteInfoObj& poll, uint64_t me, bool canVote, std::vector<uint64_t> voters = {}) {
    model_.setVoteInfo(poll);
    model_.setIsCanVote(canVote);
    // Without a voter list the model accepts a vote from Bob too, which the ten thousand question
    // test relies on. Pass voters when a test is about who may answer.
    if (!voters.empty()) model_.setVoterIDs(voters);
    model_.setViewWidth(400);
    model_.load(me);
  }
  const zvmodels::VoteOptionObj& Option(size_t item, size_t option) const {
    return model_.voteInfo().itemList[item].optionList[option];
  }

  controls_test::FakeClock clock_;
  pollstest::RecordedCommands commands_;
  ReceiveVoteModel model_{&commands_, &clock_, pollstest::FixedMeasure()};
};

TEST_F(ReceiveVoteModelTest, TickingFollowsTheChoiceTypeAndEnablesVoting) {
  // Type 1 makes the first sub-topic single choice and type 2 makes the second multiple choice.
  // Both have options 0 to 2.
  Load(MakePoll(7, kReceiveVoteModelAlice, {3, 3}, {1, 2}), kReceiveVoteModelBob, true);
  EXPECT_FALSE(model_.isCanUploadVotingResults());
  model_.selectedCellView(0, 0);
  model_.selectedCellView(0, 1);  // single choice: B replaces A
  EXPECT_FALSE(Option(0, 0).isSelected);
  EXPECT_TRUE(Option(0, 1).isSelected);
  model_.selectedCellView(0, 1);  // ticking the ticked one keeps it
  EXPECT_TRUE(Option(0, 1).isSelected);
  // C goes on, A goes on, C goes off, which leaves only A ticked.
  model_.selectedCellView(1, 2);  // multiple choice toggles
  model_.selectedCellView(1, 0);
  model_.selectedCellView(1, 2);
  EXPECT_TRUE(Option(1, 0).isSelected);
  EXPECT_FALSE(Option(1, 2).isSelected);
  EXPECT_TRUE(model_.isCanUploadVotingResults());
  // Rows end at 1 and options at 2, so each pair lies just outside or far outside one bound.
  // Comparing the whole poll shows that a bad index changes nothing, not even another option.
  for (auto [row, option] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 3}, {1, 999}}) {
    auto before = model_.voteInfo();
    model_.selectedCellView(row, option);
    EXPECT_EQ(model_.voteInfo(), before) << row << "," << option;
  }
}

TEST_F(ReceiveVoteModelTest, AVoteSkipsSubTopicsWithNothingTickedAndGoesToTheCreator) {
  Load(MakePoll(7, kReceiveVoteModelAlice, {2, 2, 3}, {1, 1, 2}), kReceiveVoteModelBob, true);
  model_.selectedCellView(0, 1);
  model_.selectedCellView(2, 2);
  model_.selectedCellView(2, 0);
  model_.onVoteButtonClicked();
  // Sub-topic 1 has no tick and is left out, while sub-topic 2 keeps its own index. Its options
  // were ticked as 2 then 0 but are sent in option order.
  ASSERT_EQ(commands_.lines, (std::vector<std::string>{"VoteResult 1002->1001 7 vote 0:1 2:0,2"}));
  EXPECT_EQ(model_.type(), zvpolls::kVoteLocalDone);
  EXPECT_FALSE(model_.voteButtonsShown());
  EXPECT_EQ(model_.tableBottomMargin(), 20);
  EXPECT_TRUE(model_.timerRunning()) << "voting leaves the count-down running";
  model_.onVoteButtonClicked();  // a second press sends nothing
  model_.onDiscardButtonClicked();
  EXPECT_EQ(commands_.lines.size(), 1u);
}

TEST_F(ReceiveVoteModelTest, CountingTableSharesOverVotesAndStopAtEveryoneAnswered) {
  auto poll = MakePoll(7, kReceiveVoteModelAlice, {2, 3}, {1, 2});
  poll.allUserCount = 3;
  // Alice creates the poll but may not vote, so the expected 3 answers must come from the three
  // listed voters.
  Load(poll, kReceiveVoteModelAlice, false, {kReceiveVoteModelBob, kReceiveVoteModelCarol, kDave});
  EXPECT_TRUE(model_.isLocalUserCreate());
  EXPECT_TRUE(model_.updateVoteResult(kReceiveVoteModelBob, 7, false, {Answer(0, {0}), Answer(1, {0, 2})}));
  EXPECT_EQ(model_.type(), zvpolls::kVoteLocalDone) << "a creator who does not vote sees results at once";
  // Bad indexes are skipped, the vote still counts.
  EXPECT_TRUE(model_.updateVoteResult(kReceiveVoteModelCarol, 7, false, {Answer(0, {0, 5, -1}), Answer(-1, {0}), Answer(9, {1})}));
  EXPECT_EQ(model_.voteInfo().votedUserCount, 2);
  EXPECT_TRUE(model_.timerRunning());
  // An abstention carries no answers but still counts towards the 3 expected, so this call is the
  // one that stops the count-down.
  EXPECT_TRUE(model_.updateVoteResult(kDave, 7, true, {}));
  EXPECT_EQ(model_.voteInfo().giveUpUserCount, 1);
  struct Row {
    size_t item, option;
    int64_t count;
    double share;
  };
  // Shares divide by the 2 votes, not the 3 people who answered: option 0 of the second sub-topic
  // has 1 of 2, so 0.5. In a multiple choice sub-topic the shares may add up to more than 1.
  for (Row r : {Row{0, 0, 2, 1.0}, Row{0, 1, 0, 0.0}, Row{1, 0, 1, 0.5}, Row{1, 1, 0, 0.0}, Row{1, 2, 1, 0.5}}) {
    EXPECT_EQ(Option(r.item, r.option).selectUserCount, r.count) << r.item << "," << r.option;
    EXPECT_DOUBLE_EQ(Option(r.item, r.option).percentage, r.share) << r.item << "," << r.option;
  }
  EXPECT_EQ(model_.type(), zvpolls::kVoteLocalDone);
  EXPECT_FALSE(model_.timerRunning()) << "2 votes and 1 abstention of 3 stop the poll";
  // The automatic stop leaves the view in the local done state. This first press ends the poll,
  // and only then does the button offer the export.
  model_.onResultButtonClicked("");
  EXPECT_EQ(model_.type(), zvpolls::kVoteEnded);
  EXPECT_TRUE(model_.resultButtonIsExport());
}

TEST_F(ReceiveVoteModelTest, RepeatedVotesAndVotesOfOthersAreDroppedSoTheStopStillComes) {
  auto poll = MakePoll(7, kReceiveVoteModelAlice, {2});
  poll.allUserCount = 2;
  Load(poll, kReceiveVoteModelAlice, false, {kReceiveVoteModelBob, kReceiveVoteModelCarol});
  EXPECT_TRUE(model_.updateVoteResult(kReceiveVoteModelBob, 7, false, {Answer(0, {0})}));
  // If this repeat were counted, the total would reach allUserCount, 2, and the poll would stop
  // before Carol answered. The abstention after it is refused for the same reason: Bob has already
  // answered.
  EXPECT_FALSE(model_.updateVoteResult(kReceiveVoteModelBob, 7, false, {Answer(0, {0})}));
  EXPECT_FALSE(model_.updateVoteResult(kReceiveVoteModelBob, 7, true, {}));
  EXPECT_FALSE(model_.updateVoteResult(kDave, 7, false, {Answer(0, {1})})) << "dave was not asked";
  EXPECT_EQ(model_.voteInfo().votedUserCount, 1);
  EXPECT_EQ(model_.voteInfo().giveUpUserCount, 0);
  EXPECT_TRUE(model_.timerRunning());
  // One vote adds at most one per option, whatever it repeats.
  EXPECT_TRUE(model_.updateVoteResult(kReceiveVoteModelCarol, 7, false, {Answer(0, {1, 1, 1}), Answer(0, {1})}));
  EXPECT_EQ(Option(0, 1).selectUserCount, 1);
  // Carol's four mentions of option 1 count once, and with Bob's vote for option 0 that gives 1 of
  // 2.
  EXPECT_DOUBLE_EQ(Option(0, 1).percentage, 0.5);
  EXPECT_FALSE(model_.timerRunning()) << "both voters answered";
}

TEST_F(ReceiveVoteModelTest, AVotingCreatorCountsItsOwnVoteAndSeesResultsOnlyAfterAVote) {
  auto poll = MakePoll(7, kReceiveVoteModelAlice, {2});
  poll.allUserCount = 3;
  Load(poll, kReceiveVoteModelAlice, true, {kReceiveVoteModelAlice, kReceiveVoteModelBob, kReceiveVoteModelCarol});
  model_.updateVoteResult(kReceiveVoteModelBob, 7, true, {});
  EXPECT_FALSE(model_.showsResultCell()) << "abstentions alone show no results";
  model_.selectedCellView(0, 1);
  // The creator's own vote is counted on the press itself, without waiting for the room. The
  // command is still sent, addressed to Alice, so its echo has to be refused below.
  model_.onVoteButtonClicked();
  EXPECT_EQ(commands_.lines.back(), "VoteResult 1001->1001 7 vote 0:1");
  EXPECT_EQ(model_.voteInfo().votedUserCount, 1);
  EXPECT_TRUE(model_.showsResultCell());
  EXPECT_FALSE(model_.updateVoteResult(kReceiveVoteModelAlice, 7, false, {Answer(0, {1})})) << "the echo is not counted twice";
}

TEST_F(ReceiveVoteModelTest, CountdownShowsEverySecondAndEndsOneSecondAfterZero) {
  Load(MakePoll(7, kReceiveVoteModelAlice, {2}), kReceiveVoteModelAlice, false);
  std::vector<int64_t> shown;
  model_.setTimeChanged([&] { shown.push_back(model_.seconds()); });
  // The first display is due at once on the clock, so advancing by zero delivers it. The poll
  // lasts 2 minutes, hence 120.
  clock_.Advance(0);
  ASSERT_EQ(shown, (std::vector<int64_t>{120}));
  clock_.Advance(120);
  EXPECT_EQ(shown.back(), 0);
  // Both ends are shown: 120 down to 0 makes 121 values.
  EXPECT_EQ(shown.size(), 121u);
  EXPECT_TRUE(commands_.lines.empty());
  // Showing zero does not end the poll; the stop comes with the next tick, at 121 seconds.
  EXPECT_EQ(model_.type(), zvpolls::kVoteOpen);
  clock_.Advance(0.5);
  EXPECT_TRUE(commands_.lines.empty()) << "not before 121 s";
  clock_.Advance(0.5);
  EXPECT_EQ(commands_.lines, (std::vector<std::string>{"StopVote 1001 7"}));
  EXPECT_EQ(model_.type(), zvpolls::kVoteEnded);
  EXPECT_TRUE(model_.resultButtonIsExport());
  EXPECT_EQ(model_.seconds(), 0);
  EXPECT_EQ(clock_.PendingCount(), 0u);
}

TEST_F(ReceiveVoteModelTest, ClosingTheTabCancelsTheCountdownAndNothingIsSentLater) {
  Load(MakePoll(7, kReceiveVoteModelAlice, {2}), kReceiveVoteModelAlice, false);
  clock_.Advance(10);
  model_.onItemClosed();
  EXPECT_EQ(clock_.PendingCount(), 0u);
  // Well past the 121 seconds at which an open view of the creator would have sent its stop.
  clock_.Advance(500);
  EXPECT_TRUE(commands_.lines.empty());
  {
    // This view is never closed, so its destructor alone has to cancel the timer. A timer left
    // behind would call into a dead object.
    ReceiveVoteModel gone(&commands_, &clock_, pollstest::FixedMeasure());
    gone.setVoteInfo(MakePoll(8, kReceiveVoteModelAlice, {2}));
    gone.load(kReceiveVoteModelAlice);
  }
  EXPECT_EQ(clock_.PendingCount(), 0u) << "a destroyed view leaves no timer";
}

TEST_F(ReceiveVoteModelTest, DurationsOutOfRangeEndDefinedly) {
  struct Case {
    int64_t dura;
    int64_t first;
  };
  // Zero and negative durations start at 0. The largest one is capped at 2^31 minutes before the
  // conversion to seconds, since INT64_MAX times 60 would overflow.
  for (Case c : {Case{0, 0}, Case{-5, 0}, Case{INT64_MAX, (int64_t{1} << 31) * 60}}) {
    controls_test::FakeClock clock;
    pollstest::RecordedCommands commands;
    ReceiveVoteModel model(&commands, &clock, pollstest::FixedMeasure());
    auto poll = MakePoll(7, kReceiveVoteModelAlice, {2});
    poll.dura = c.dura;
    model.setVoteInfo(poll);
    model.load(kReceiveVoteModelBob);
    EXPECT_EQ(model.seconds(), c.first) << c.dura;
    if (c.dura <= 0) {
      // The count-down starts at 0, so the one extra second after zero is all that is left. Bob's
      // view ends without sending a command, because he is not the creator.
      clock.Advance(1);
      EXPECT_EQ(model.type(), zvpolls::kVoteEnded) << c.dura;
      EXPECT_TRUE(commands.lines.empty()) << "only the creator sends the stop";
    }
  }
}

TEST_F(ReceiveVoteModelTest, RemoteUpdateStartsOver) {
  auto poll = MakePoll(7, kReceiveVoteModelCarol, {2});
  Load(poll, kReceiveVoteModelBob, true);
  model_.selectedCellView(0, 0);
  // Discarding closes Bob's turn and hides the buttons, and the 30 seconds use up part of the
  // time, so the update has state to reset.
  model_.onDiscardButtonClicked();
  clock_.Advance(30);
  poll.dura = 1;
  model_.remoteUpdateVoteInfo(poll);
  EXPECT_EQ(model_.type(), zvpolls::kVoteOpen);
  // The new duration of 1 minute counts from the update; the 30 seconds already passed are not
  // taken off.
  EXPECT_EQ(model_.seconds(), 60);
  EXPECT_TRUE(model_.voteButtonsShown());
  EXPECT_FALSE(model_.isCanUploadVotingResults());
  EXPECT_EQ(model_.tableBottomMargin(), 86);
}

TEST_F(ReceiveVoteModelTest, RowHeightsFollowTheTextsAndGrowForResultCells) {
  auto poll = MakePoll(7, kReceiveVoteModelAlice, {2, 4});
  poll.itemList[1].content = std::string(120, 'x');  // 3 lines at 400 - 60 = 340 points (42 per line)
  poll.itemList[1].optionList[3].text = std::string(80, 'y');  // 3 lines at 400 - 108 = 292 points (36 per line)
  Load(poll, kReceiveVoteModelAlice, false);
  // One line of question (16) + 28, two one-line options (16 + 14 each).
  EXPECT_DOUBLE_EQ(model_.rowHeight(0), 16 + 28 + 2 * 30);
  // Question 48 + 28, three one-line options of 16 + 14, and the long option 48 + 14 = 62,
  // together 228.
  EXPECT_DOUBLE_EQ(model_.rowHeight(1), 48 + 28 + 3 * 30 + 62);
  EXPECT_DOUBLE_EQ(model_.rowHeight(2), ReceiveVoteModel::kAbsentRowHeight);
  model_.updateVoteResult(kReceiveVoteModelBob, 7, false, {Answer(0, {0})});
  // The first vote switches the creator to result cells: each option gains another 30 and the row
  // gains 52 once, so 104 becomes 216.
  EXPECT_DOUBLE_EQ(model_.rowHeight(0), 16 + 28 + 2 * 30 + 2 * 30 + 52);
}

TEST_F(ReceiveVoteModelTest, TenThousandQuestionsAreMeasuredAndCounted) {
  auto poll = MakePoll(7, kReceiveVoteModelAlice, std::vector<int>(10000, 2));
  poll.allUserCount = 1;
  Load(poll, kReceiveVoteModelAlice, false);
  EXPECT_EQ(model_.numberOfRows(), 10000);
  EXPECT_DOUBLE_EQ(model_.rowHeight(9999), 16 + 28 + 2 * 30);
  // Row 9999 is the last one and is counted; 10000 is just past the end and is skipped without
  // spoiling the vote. With one expected voter this also stops the poll.
  EXPECT_TRUE(model_.updateVoteResult(kReceiveVoteModelBob, 7, false, {Answer(9999, {1}), Answer(10000, {0})}));
  EXPECT_EQ(Option(9999, 1).selectUserCount, 1);
  EXPECT_FALSE(model_.timerRunning());
}

// Indexes start at 0 but numbers shown to users start at 1, so index 20, the first after T, reads
// "21". A negative index gives a question mark.
TEST(VoteLettersTest, TwentyLettersThenNumbers) {
  struct Case {
    int64_t index;
    const char* label;
  };
  for (Case c : {Case{0, "A"}, Case{1, "B"}, Case{19, "T"}, Case{20, "21"}, Case{999, "1000"}, Case{-1, "?"}})
    EXPECT_EQ(zvpolls::VoteOptionLetter(c.index), c.label) << c.index;
}

}  // namespace
