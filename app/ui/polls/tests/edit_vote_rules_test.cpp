// The editor's and the voter selection's rules: cuts, validation order,
// bounds of sub-topics and options, row heights, the poll record built, the
// duration field and the confirmation.
#include <gtest/gtest.h>

#include "app/ui/polls/edit_vote_model.h"
#include "app/ui/polls/vote_user_list_model.h"

namespace {

using zvpolls::EditVoteModel;
using zvpolls::VoteUserListModel;

// Drives the two poll models directly, without widgets, so the rules are checked on return values
// and on the records the models hold. The editor's setters cut a text, store it and hand the cut
// form back; validate() and buildVoteInfo() then read what was stored. The voter model is filled
// with users, its selection is changed by row index, and confirm() weighs right, duration and
// selection before it names the voters. Each test builds its own models, so no state passes from
// one to the next.
TEST(EditVoteRulesTest, TextsAreCutToAHundredCharactersNeverInsideOne) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
  struct Case {
    QString in;
    QString out;
  };
  const Case cases[] = {
      {QString(150, 'a'), QString(100, 'a')},
      {QString(100, 'a'), QString(100, 'a')},
      {QString(99, 'a') + emoji + "b", QString(99, 'a') + emoji},
      {emoji.repeated(101), emoji.repeated(100)},
      {QString(), QString()},
  };
  // The third case holds 101 characters in 102 UTF-16 units. The cut drops the b and keeps 101
  // units; a cut at 100 units would split the emoji's surrogate pair.
  for (const Case& c : cases) EXPECT_EQ(zvpolls::CutVoteText(c.in), c.out) << c.in.size();
  // A lone surrogate counts as a character and is kept as it is.
  const QString lone = QString(99, 'a') + QChar(0xD83D) + "bc";
  EXPECT_EQ(zvpolls::CutVoteText(lone), QString(99, 'a') + QChar(0xD83D));

  EditVoteModel edit;
  // The setter returns the text after the cut, so a field can show just what the model stored.
  EXPECT_EQ(edit.setTopic(QString(150, 'x')).size(), 100);
  EXPECT_EQ(edit.voteInfo().topic, std::string(100, 'x'));
  EXPECT_EQ(edit.setItemContent(0, 1, QString(101, 'y')).size(), 100);
  EXPECT_EQ(edit.voteInfo().subVoteInfos[0].items[1].content.size(), 100u);
}

// Each step fills the text reported last, so the next hint shows what is checked after it: topic,
// description, question, option. std::nullopt means the poll may start.
TEST(EditVoteRulesTest, ValidationReportsTheFirstEmptyTextInOrder) {
  EditVoteModel edit;
  EXPECT_EQ(edit.validate(), "TopicEmptyHint") << "a new editor";
  edit.setTopic(" \n\t ");
  EXPECT_EQ(edit.validate(), "TopicEmptyHint") << "blank counts as empty";
  edit.setTopic("Lunch");
  EXPECT_EQ(edit.validate(), "DescEmptyHint");
  edit.setDesc("Where");
  // A new editor already has one sub-topic with two options; this adds a second one with the same
  // empty shape.
  ASSERT_TRUE(edit.addSubTopicAfter(0));
  edit.setSubTopic(0, "First");
  edit.setItemContent(0, 0, "a");
  edit.setItemContent(0, 1, "b");
  edit.setItemContent(1, 0, "c");  // the second sub-topic's question stays empty
  // The second sub-topic lacks its question and also its second option here, and the question is
  // the one reported.
  EXPECT_EQ(edit.validate(), "SubTopicEmptyHint");
  edit.setSubTopic(1, "Second");
  EXPECT_EQ(edit.validate(), "ItemEmptyHint");
  edit.setItemContent(1, 1, "d");
  EXPECT_EQ(edit.validate(), std::nullopt);
}

TEST(EditVoteRulesTest, SubTopicsAndOptionsKeepTheirBoundsAndHeights) {
  EditVoteModel edit;
  EXPECT_FALSE(edit.isCanReduce());
  EXPECT_FALSE(edit.removeSubTopic(0)) << "the last sub-topic stays";
  EXPECT_DOUBLE_EQ(edit.rowHeight(0), 172);
  // Two options are there from the start, so 18 additions reach the limit of 20.
  for (int i = 0; i < 18; ++i) EXPECT_TRUE(edit.addItem(0));
  EXPECT_FALSE(edit.addItem(0)) << "20 options at most";
  // A row grows by 40 for each option: 172 with two, 172 + 18 * 40 = 892 with twenty.
  EXPECT_DOUBLE_EQ(edit.rowHeight(0), 892);
  // A row index past the last sub-topic has height 0.
  EXPECT_DOUBLE_EQ(edit.rowHeight(1), 0);
  for (int i = 0; i < 18; ++i) EXPECT_TRUE(edit.reduceItem(0, 0));
  EXPECT_FALSE(edit.reduceItem(0, 0)) << "2 options at least";
  EXPECT_FALSE(edit.reduceItem(0, 5));
  // Adding after the second of three puts the new one third.
  edit.setSubTopic(0, "one");
  edit.addSubTopicAfter(0);
  edit.setSubTopic(1, "two");
  edit.addSubTopicAfter(1);
  edit.setSubTopic(2, "three");
  // The list goes from one, two, three to one, two, an empty one, three: the new sub-topic takes
  // index 2 and three moves to index 3.
  ASSERT_TRUE(edit.addSubTopicAfter(1));
  std::vector<std::string> order;
  for (const auto& sub : edit.voteInfo().subVoteInfos) order.push_back(sub.subTopic);
  EXPECT_EQ(order, (std::vector<std::string>{"one", "two", "", "three"}));
  EXPECT_TRUE(edit.isCanReduce());
  // Four sub-topics exist by now, so the valid indices are 0 to 3 and 4 is the first one past the
  // end.
  for (int64_t bad : {-1, 4, 999}) {
    EXPECT_FALSE(edit.addSubTopicAfter(bad));
    EXPECT_FALSE(edit.addItem(bad));
    EXPECT_FALSE(edit.removeSubTopic(bad));
  }
}

TEST(EditVoteRulesTest, TheStartedPollCarriesTypesAndOptionsInOrder) {
  EditVoteModel edit;
  edit.setTopic("T");
  edit.setDesc("D");
  edit.addSubTopicAfter(0);
  edit.setIsRadio(0, false);
  edit.setSubTopic(0, "multi");
  edit.setSubTopic(1, "single");
  // The second sub-topic gets a third option, so the loop below can fill indices 0 to 2.
  edit.addItem(1);
  for (int i = 0; i < 3; ++i) edit.setItemContent(1, i, QString("s%1").arg(i));
  // The arguments are the creator, the poll's id, the duration, whether names are remembered, and
  // the number of voters.
  zvmodels::VoteInfoObj poll = edit.buildVoteInfo(1001, 77, 9, true, 3);
  EXPECT_EQ(poll.creatorID, 1001u);
  EXPECT_EQ(poll.voteID, 77u);
  EXPECT_EQ(poll.dura, 9);
  EXPECT_EQ(poll.isRememberNameVote, 1);
  EXPECT_EQ(poll.allUserCount, 3);
  ASSERT_EQ(poll.itemList.size(), 2u);
  // Type 2 stands for multiple choice, set by setIsRadio(0, false); type 1 is the single choice a
  // sub-topic starts with.
  EXPECT_EQ(poll.itemList[0].type, 2);
  EXPECT_EQ(poll.itemList[1].type, 1);
  ASSERT_EQ(poll.itemList[1].optionList.size(), 3u);
  EXPECT_EQ(poll.itemList[1].optionList[2].text, "s2");
}

zvmodels::RoomUserInfoObj User(uint64_t id, const char* name, uint8_t dataState = 0) {
  zvmodels::RoomUserInfoObj user;
  user.dwUserID = id;
  user.strNickName = name;
  user.bDataState = dataState;
  return user;
}

TEST(VoteUserListRulesTest, DurationButtonsAndFieldStayInRange) {
  struct Case {
    const char* field;
    int64_t minus, plus;
  };
  // The limit applies to the result of the step, not just to the input: 150 - 1 is still above 99
  // and gives 99, while -4 + 1 is still below 1 and gives 1. Text that is no number ends at 1, but
  // a number too long for 64 bits ends at 99.
  for (Case c : {Case{"1", 1, 2}, Case{"99", 98, 99}, Case{"15", 14, 16}, Case{"0", 1, 1}, Case{"", 1, 1},
                 Case{"abc", 1, 1}, Case{"-4", 1, 1}, Case{"150", 99, 99}, Case{"99999999999999999999999", 99, 99}}) {
    EXPECT_EQ(VoteUserListModel::reduceTime(c.field), c.minus) << c.field;
    EXPECT_EQ(VoteUserListModel::addTime(c.field), c.plus) << c.field;
  }
}

TEST(VoteUserListRulesTest, ConfirmNeedsThePresenterRightAndADurationFromOneTo99) {
  VoteUserListModel users;
  users.fill({User(1001, "Alice"), User(1002, "Bob"), User(1003, "Carol")});
  ASSERT_TRUE(users.isSelectAllUsers());
  zvmodels::RoomUserInfoObj me = User(1001, "Alice", 2);
  zvmodels::RoomUserInfoObj listener = User(1001, "Alice", 1);
  struct Case {
    // May be null, for a local user who is not known; confirm() then answers as it does for a
    // listener.
    const zvmodels::RoomUserInfoObj* local;
    const char* field;
    VoteUserListModel::Outcome outcome;
  };
  // The buttons pull 100 back to 99, but confirm() refuses it, so a typed duration is never
  // changed silently.
  for (Case c : {Case{&listener, "15", VoteUserListModel::kNotPresenter},
                 Case{nullptr, "15", VoteUserListModel::kNotPresenter},
                 Case{&listener, "0", VoteUserListModel::kNotPresenter},  // the right is checked first
                 Case{&me, "0", VoteUserListModel::kBadDuration}, Case{&me, "100", VoteUserListModel::kBadDuration},
                 Case{&me, "", VoteUserListModel::kBadDuration}, Case{&me, "1", VoteUserListModel::kConfirmed},
                 Case{&me, "99", VoteUserListModel::kConfirmed}})
    EXPECT_EQ(users.confirm(c.local, c.field, false).outcome, c.outcome) << c.field;

  VoteUserListModel::Confirm all = users.confirm(&me, "15", true);
  // The voters come in the order of the filled list, and fill() leaves everyone selected.
  EXPECT_EQ(all.voters, (std::vector<uint64_t>{1001, 1002, 1003}));
  EXPECT_TRUE(all.isLocalUserCanVote);
  EXPECT_TRUE(all.isRemember);
  EXPECT_EQ(all.dura, 15);

  // Row 0 is the local user, so clearing it also takes away the local right to vote.
  users.setSelected(0, false);
  EXPECT_FALSE(users.isSelectAllUsers());
  VoteUserListModel::Confirm others = users.confirm(&me, "15", false);
  EXPECT_EQ(others.voters, (std::vector<uint64_t>{1002, 1003}));
  EXPECT_FALSE(others.isLocalUserCanVote);
  EXPECT_FALSE(others.isRemember);

  users.selectAll(false);
  EXPECT_FALSE(users.isSelectUser());
  // Right and duration are in order here, which leaves the empty selection as the reason for the
  // refusal.
  EXPECT_EQ(users.confirm(&me, "15", false).outcome, VoteUserListModel::kNobodyChosen);
  EXPECT_TRUE(users.setSelected(2, true));
  EXPECT_TRUE(users.isSelectUser());
  // Three users take rows 0 to 2; an index outside them returns false.
  EXPECT_FALSE(users.setSelected(3, true));
  EXPECT_FALSE(users.setSelected(-1, true));
}

}  // namespace
