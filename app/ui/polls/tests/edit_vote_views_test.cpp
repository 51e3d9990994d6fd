// The editor and the voter selection on Qt's offscreen platform: typing
// past 100 characters, the hints, the option bounds on the buttons, and
// the whole start: voters confirmed, the local start handed over before the
// start command is sent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/text_fields.h"
#include "app/ui/polls/edit_vote_views.h"
#include "app/ui/polls/tests/polls_test_env.h"
#include "platform/ui/tests/qt_wait.h"

namespace {

using zvpolls::DVNZVEditVoteContentVC;

struct Users : zvpolls::VoteUsersSource {
  std::vector<zvmodels::RoomUserInfoObj> list;
  uint8_t dataState = 2;
  void getUserList(std::vector<zvmodels::RoomUserInfoObj>* users) override { *users = list; }
  // The local user is the first of the list, so the list must be filled before this is called.
  // Only the copy gets dataState; the list entry stays as it was.
  bool getLocalUser(zvmodels::RoomUserInfoObj* user) override {
    *user = list.front();
    user->bDataState = dataState;
    return true;
  }
  uint64_t getLocalUserID() override { return list.front().dwUserID; }
};

zvmodels::RoomUserInfoObj EditVoteViewsUser(uint64_t id, const char* name) {
  zvmodels::RoomUserInfoObj user;
  user.dwUserID = id;
  user.strNickName = name;
  return user;
}

// Hints are compared through the string table, so a test names the key and does not depend on the
// wording.
QString Key(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)); }

// Waits up to five seconds for a visible message box and returns null when none came, so callers
// check the result before using it.
QMessageBox* OpenAlert(QWidget* root) {
  QMessageBox* found = nullptr;
  qt_test::SpinUntil(
      [&] {
        // The search starts at the top-level window, so a box is also found when its parent is not
        // the given widget itself.
        for (QMessageBox* box : root->window()->findChildren<QMessageBox*>())
          if (box->isVisible()) found = box;
        return found != nullptr;
      },
      std::chrono::seconds(5));
  return found;
}

class EditVoteViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made, so this comes ahead of the
    // editor.
    pollstest::StartOffscreenQt();
    users_.list = {EditVoteViewsUser(1001, "Alice"), EditVoteViewsUser(1002, "Bob"), EditVoteViewsUser(1003, "Carol")};
    editor_ = std::make_unique<DVNZVEditVoteContentVC>(&commands_, &users_);
    editor_->setVoteID(77);
    editor_->resize(700, 600);
    editor_->show();
    // Lets the show and layout events run, so the tests meet widgets with their final sizes.
    QApplication::processEvents();
  }
  void TearDown() override {
    editor_.reset();
    QApplication::processEvents();
  }

  // Declared before editor_, and so destroyed after it: the editor holds pointers to both.
  pollstest::RecordedCommands commands_;
  Users users_;
  std::unique_ptr<DVNZVEditVoteContentVC> editor_;
};

TEST_F(EditVoteViewsTest, TypingPastAHundredCharactersKeepsTheFirstHundred) {
  // The last five of 105 keys must leave no trace in the field or in the model, which are checked
  // apart because each could keep its own text.
  QTest::keyClicks(editor_->themeTextField(), QString(105, 'a'));
  EXPECT_EQ(editor_->themeTextField()->text(), QString(100, 'a'));
  EXPECT_EQ(editor_->model().voteInfo().topic, std::string(100, 'a'));
  // Row 1 of the first sub-topic's list belongs to items[1] in the model.
  QLineEdit* option = editor_->cells()[0]->itemListView()->itemList()[1]->itemTextField();
  QTest::keyClicks(option, QString(101, 'b'));
  EXPECT_EQ(option->text(), QString(100, 'b'));
  EXPECT_EQ(editor_->model().voteInfo().subVoteInfos[0].items[1].content, std::string(100, 'b'));
}

TEST_F(EditVoteViewsTest, OptionButtonsFollowTheBounds) {
  auto* cell = editor_->cells()[0];
  EXPECT_GT(cell->width(), 600) << "the rows span the table's width";
  EXPECT_GT(cell->titleTextField()->width(), 200);
  for (auto* row : cell->itemListView()->itemList()) EXPECT_GT(row->itemTextField()->width(), 200);
  EXPECT_FALSE(cell->reduceCellButton()->isEnabled()) << "the only sub-topic";
  // Two options are the minimum, so no row offers its delete button until a third one exists.
  for (auto* row : cell->itemListView()->itemList()) EXPECT_FALSE(row->deleteButton()->isVisible());
  QTest::mouseClick(cell->addItemButton(), Qt::LeftButton);
  cell = editor_->cells()[0];
  ASSERT_EQ(cell->itemListView()->itemList().size(), 3u);
  for (auto* row : cell->itemListView()->itemList()) EXPECT_TRUE(row->deleteButton()->isVisible());
  while (cell->addItemButton()->isEnabled()) QTest::mouseClick(cell->addItemButton(), Qt::LeftButton);
  // The loop clicks until the button turns itself off at the limit, from 3 to 20 options in 17
  // clicks.
  ASSERT_EQ(cell->itemListView()->itemList().size(), 20u);
  // Options are lettered from A, so the twentieth is T.
  EXPECT_EQ(cell->itemListView()->itemList().back()->numberLabel()->text(), QStringLiteral("T"));
  // The widget takes the model's row height: 172 for two options and 40 for each of the other 18.
  EXPECT_EQ(cell->height(), 892);
  QTest::mouseClick(cell->addCellButton(), Qt::LeftButton);
  ASSERT_EQ(editor_->cells().size(), 2u);
  EXPECT_TRUE(editor_->cells()[0]->reduceCellButton()->isEnabled());
  // Rows are stacked without a gap, so the second begins where the first, 892 high, ends.
  EXPECT_EQ(editor_->cells()[1]->y(), 892);
  EXPECT_EQ(editor_->cells()[1]->height(), 172);
  // Multiple choice survives a reload.
  QTest::mouseClick(editor_->cells()[1]->mutilSelectionButton(), Qt::LeftButton);
  // A reload fills the buttons from the model again, so the choice is lost unless the click
  // reached the model.
  editor_->reloadData();
  EXPECT_TRUE(editor_->cells()[1]->mutilSelectionButton()->isChecked());
  EXPECT_FALSE(editor_->cells()[1]->radioButton()->isChecked());
}

// The editor has one right edge: the topic and description frames, each
// question's add button and its option frames all end at the same x, with
// the list's scroll bar hidden and shown.
TEST_F(EditVoteViewsTest, TheFieldsAndButtonsShareOneRightEdge) {
  // Gives a widget's right edge in the editor's coordinates; the widgets compared sit in different
  // parents, and their own x values would not be comparable.
  auto rightOf = [this](const QWidget* w) { return w->mapTo(editor_.get(), QPoint(w->width(), 0)).x(); };
  // The first round ends by filling the sub-topic up to 20 options. At 892 high it no longer fits
  // the 600 high editor, so the second round measures with the scroll bar shown.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "no scroll bar" : "scroll bar");
    // The scroll bar shows in one pass, the window is laid out in the next.
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    auto* cell = editor_->cells()[0];
    // The field's parent is the frame drawn around it, and the frame is what has to line up.
    const int edge = rightOf(editor_->themeTextField()->parentWidget());
    EXPECT_EQ(rightOf(editor_->descriptionTextField()->parentWidget()), edge);
    EXPECT_EQ(rightOf(cell->addCellButton()), edge);
    for (auto* row : cell->itemListView()->itemList()) EXPECT_EQ(rightOf(row->itemTextField()->parentWidget()), edge);
    // The multiple choice button must end more than 20 pixels left of the remove button, so the
    // two don't touch.
    EXPECT_LT(rightOf(cell->mutilSelectionButton()), rightOf(cell->reduceCellButton()) - 20);
    while (cell->addItemButton()->isEnabled()) QTest::mouseClick(cell->addItemButton(), Qt::LeftButton);
  }
}

TEST_F(EditVoteViewsTest, StartWithEmptyTextsShowsTheFirstHint) {
  QTest::mouseClick(editor_->startVoteButton(), Qt::LeftButton);
  QMessageBox* alert = OpenAlert(editor_.get());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->informativeText(), Key("TopicEmptyHint"));
  // A failed validation stops the start before the voter window opens.
  EXPECT_FALSE(editor_->selectUserWnd()->isVisible());
  alert->done(0);
}

TEST_F(EditVoteViewsTest, ConfirmedVotersHandTheStartOverThenSendIt) {
  // Text set by code and text typed after it must both reach the model; the keys are added behind
  // the x, which gives xLunch below.
  editor_->themeTextField()->setText("x");
  QTest::keyClicks(editor_->themeTextField(), "Lunch");
  QTest::keyClicks(editor_->descriptionTextField(), "Where");
  auto* cell = editor_->cells()[0];
  QTest::keyClicks(cell->titleTextField(), "Place");
  QTest::keyClicks(cell->itemListView()->itemList()[0]->itemTextField(), "East");
  QTest::keyClicks(cell->itemListView()->itemList()[1]->itemTextField(), "West");
  std::vector<std::string> order;
  zvpolls::LocalStartVoteInfo started;
  editor_->setLocalStart([&](const zvpolls::LocalStartVoteInfo& s) {
    started = s;
    // Notes how many commands had been sent when the callback ran. A count of 0 proves that the
    // local start comes before the command.
    order.push_back("local start, commands so far: " + std::to_string(commands_.lines.size()));
  });
  QTest::mouseClick(editor_->startVoteButton(), Qt::LeftButton);
  ASSERT_TRUE(editor_->selectUserWnd()->isVisible());
  zvpolls::DVNZVVoteUserListVC* voters = editor_->userListVC();
  ASSERT_NE(voters, nullptr);
  ASSERT_EQ(voters->rows().size(), 3u);
  // Unticking everyone disables OK and clears "all"; one tick enables it again.
  for (auto* row : voters->rows()) QTest::mouseClick(row->selectorButton(), Qt::LeftButton);
  // Everyone is ticked at first, so one click on each row has emptied the selection.
  EXPECT_FALSE(voters->okButton()->isEnabled());
  EXPECT_FALSE(voters->selectAllButton()->isChecked());
  // Rows 1 and 2 are Bob and Carol; Alice, the local user, stays out.
  QTest::mouseClick(voters->rows()[1]->selectorButton(), Qt::LeftButton);
  QTest::mouseClick(voters->rows()[2]->selectorButton(), Qt::LeftButton);
  EXPECT_TRUE(voters->okButton()->isEnabled());
  voters->timeTextField()->setText("3");
  QTest::mouseClick(voters->okButton(), Qt::LeftButton);
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0], "local start, commands so far: 0");
  // The recorded line gives the creator, the poll's id and then the voters, so 1001 starts the
  // poll without being asked herself.
  EXPECT_EQ(commands_.lines, (std::vector<std::string>{"StartVote 1001 77 to 1002 1003"}));
  EXPECT_EQ(started.voteInfo.name, "xLunch");
  EXPECT_EQ(started.voteInfo.dura, 3);
  // Counts the two chosen voters, not the three users in the list.
  EXPECT_EQ(started.voteInfo.allUserCount, 2);
  EXPECT_FALSE(started.LocalUserCanVote);
  EXPECT_EQ(started.voters, (std::vector<uint64_t>{1002, 1003}));
  EXPECT_FALSE(editor_->selectUserWnd()->isVisible());
}

TEST_F(EditVoteViewsTest, TheVoterSelectionRefusesListenersAndDurationsOutOfRange) {
  zvpolls::DVNZVVoteUserListVC voters(&users_);
  voters.resize(400, 400);
  voters.show();
  voters.timeTextField()->setText("1");
  // The handlers are called directly, at the two ends of the range: 1 does not go down and 99 does
  // not go up.
  voters.onReduceTimeButtonClicked();
  EXPECT_EQ(voters.timeTextField()->text(), QStringLiteral("1"));
  voters.timeTextField()->setText("99");
  voters.onAddTimeButtonClicked();
  EXPECT_EQ(voters.timeTextField()->text(), QStringLiteral("99"));
  // Counts the confirmations that get through, so a refusal shows as a count that stays at 0.
  struct Delegate : zvpolls::ZVVoteUserListDelegate {
    int confirmed = 0;
    void onConfirmStartVote(const std::vector<uint64_t>&, int64_t, bool, bool) override { ++confirmed; }
    void onCancelStartVote() override {}
  } delegate;
  voters.setDelegate(&delegate);
  struct Case {
    uint8_t state;
    const char* field;
    const char* hint;
  };
  for (Case c : {Case{1, "15", "OnlySpeakerCanVote"}, Case{2, "0", "TimeLimitHint"}, Case{2, "100", "TimeLimitHint"}}) {
    // The right is read from the source at each confirmation, so changing it here works on the
    // view already open.
    users_.dataState = c.state;
    voters.timeTextField()->setText(c.field);
    voters.onConfirmButtonClicked();
    ASSERT_NE(voters.hintWindow(), nullptr) << c.field;
    EXPECT_EQ(voters.hintWindow()->informativeText(), Key(c.hint));
    // Closes this case's hint, so the next case can't pass on the old window.
    voters.closeHintWindow();
    QApplication::processEvents();
  }
  EXPECT_EQ(delegate.confirmed, 0);
  // The same view accepts once right and duration are in order, which shows that the refusals
  // above came from the inputs.
  users_.dataState = 2;
  voters.timeTextField()->setText("15");
  voters.onConfirmButtonClicked();
  EXPECT_EQ(delegate.confirmed, 1);
}

}  // namespace
