// The poll editor and an answering view as real windows on a private X
// server with openbox, driven by XTest as a person would: typing past the
// 100-character cut, starting with the voter selection's window and
// confirming it, and ticking an option whose dot the screen then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/tests/real_windows.h"
#include "app/ui/polls/edit_vote_views.h"
#include "app/ui/polls/receive_vote_view.h"
#include "app/ui/polls/tests/polls_test_env.h"
#include "tools/testing/x_session.h"

namespace {

// Opens the poll widgets as windows of a real X session and works them by clicks and keys sent
// through the server. Such input arrives later, so each step spins the event loop until its effect
// shows in a widget, the model or a pixel. The first test follows a poll from typed texts through
// the voter window to the recorded command; the second follows a tick from the click into the
// model, onto the screen and into the vote sent. This source of three users gives the local one
// state 2, which lets the start through.
struct Users : zvpolls::VoteUsersSource {
  void getUserList(std::vector<zvmodels::RoomUserInfoObj>* users) override {
    for (uint64_t id : {1001u, 1002u, 1003u}) {
      zvmodels::RoomUserInfoObj user;
      user.dwUserID = id;
      user.strNickName = "user " + std::to_string(id);
      users->push_back(user);
    }
  }
  bool getLocalUser(zvmodels::RoomUserInfoObj* user) override {
    user->dwUserID = 1001;
    user->bDataState = 2;
    return true;
  }
  uint64_t getLocalUserID() override { return 1001; }
};

class PollsRealWindowTest : public controls_test::RealWindowTest {};

// Clicks are aimed at a window, so a point in a widget is first turned into that window's
// coordinates.
QPoint In(QWidget* widget, QWidget* window, QPoint at) { return widget->mapTo(window, at); }

TEST_F(PollsRealWindowTest, TypeInTheEditorStartAndConfirmTheVoters) {
  pollstest::RecordedCommands commands;
  Users users;
  zvpolls::DVNZVEditVoteContentVC editor(&commands, &users);
  editor.setVoteID(55);
  std::vector<std::string> started;
  editor.setLocalStart([&](const zvpolls::LocalStartVoteInfo& s) { started.push_back(s.voteInfo.name); });
  editor.setWindowTitle("poll editor");
  editor.resize(700, 560);
  editor.show();
  const uint64_t win = Find("poll editor");
  ASSERT_NE(win, 0u);

  // Clicks the field, waits for the focus and only then types; keys sent earlier could land in the
  // field used before.
  auto typeInto = [&](QLineEdit* field, const std::string& text) {
    const QPoint p = In(field, &editor, QPoint(10, field->height() / 2));
    ASSERT_TRUE(X().Click(win, p.x(), p.y()));
    ASSERT_TRUE(controls_test::Spin([&] { return field->hasFocus(); })) << text;
    ASSERT_TRUE(X().Type(text));
    // Waits for at most 100 characters, as a field never holds more: 103 typed letters would
    // otherwise wait in vain.
    ASSERT_TRUE(controls_test::Spin([&] { return field->text().size() >= static_cast<qsizetype>(std::min<size_t>(text.size(), 100)); }))
        << field->text().toStdString();
  };
  typeInto(editor.themeTextField(), std::string(103, 't'));
  // The condition is never true, so this is a plain wait of 200 ms that lets the last three of the
  // 103 keys arrive before the text is compared.
  controls_test::Spin([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(editor.themeTextField()->text(), QString(100, 't')) << "the 101st character goes again at once";
  typeInto(editor.descriptionTextField(), "why");
  auto* cell = editor.cells()[0];
  typeInto(cell->titleTextField(), "which");
  typeInto(cell->itemListView()->itemList()[0]->itemTextField(), "one");
  typeInto(cell->itemListView()->itemList()[1]->itemTextField(), "two");

  const QPoint start = In(editor.startVoteButton(), &editor, editor.startVoteButton()->rect().center());
  ASSERT_TRUE(X().Click(win, start.x(), start.y()));
  const QString title = zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("SelectUsers"));
  // The window is looked up by its translated title, which proves that it exists on the server and
  // not just as a widget.
  const uint64_t selection = Find(title.toUtf8().constData());
  ASSERT_NE(selection, 0u) << "the voter selection opens as its own window";
  zvpolls::DVNZVVoteUserListVC* voters = editor.userListVC();
  ASSERT_NE(voters, nullptr);
  QPushButton* ok = voters->okButton();
  // Mapped to the selection window, since the OK button does not lie in the editor's window.
  const QPoint okAt = In(ok, editor.selectUserWnd(), ok->rect().center());
  ASSERT_TRUE(X().Click(selection, okAt.x(), okAt.y()));
  ASSERT_TRUE(controls_test::Spin([&] { return !started.empty(); }));
  EXPECT_EQ(started[0], std::string(100, 't'));
  // Nobody was unticked, so all three users are asked, the creator among them.
  EXPECT_EQ(commands.lines, (std::vector<std::string>{"StartVote 1001 55 to 1001 1002 1003"}));
  EXPECT_TRUE(controls_test::Spin([&] { return !editor.selectUserWnd()->isVisible(); }));
}

TEST_F(PollsRealWindowTest, ATickedOptionShowsItsDotOnTheScreen) {
  pollstest::RecordedCommands commands;
  // No clock is given; this test does not look at the countdown.
  auto model = std::make_shared<zvpolls::ReceiveVoteModel>(&commands, nullptr, zvpolls::QtTextMeasure());
  model->setVoteInfo(pollstest::MakePoll(9, 1001, {3}));
  model->setIsCanVote(true);
  // The local user is 1002 and the poll's creator 1001, so the view is that of a voter.
  model->load(1002);
  zvpolls::DVNZVReceiveVoteVC view(model);
  view.setWindowTitle("poll answering");
  view.resize(560, 520);
  view.show();
  const uint64_t win = Find("poll answering");
  ASSERT_NE(win, 0u);
  ASSERT_TRUE(controls_test::Spin([&] { return view.cells().size() == 1; }));
  zvpolls::VoteItemView* row = view.cells()[0]->itemList()[1];
  // The same point serves for the click and for reading the pixel, so it has to be the centre of
  // the dot.
  const QPoint dot = In(row, &view, zvpolls::VoteItemView::tickRect().center());
  ASSERT_TRUE(X().Click(win, dot.x(), dot.y()));
  ASSERT_TRUE(controls_test::Spin([&] { return model->voteInfo().itemList[0].optionList[1].isSelected != 0; }));
  uint32_t pixel = 0;
  // The model changes before the screen is painted, so the pixel is read again until the dot's
  // colour appears. A failed read counts as 0 and is tried once more.
  ASSERT_TRUE(controls_test::Spin([&] {
    auto p = X().Pixel(win, dot.x(), dot.y());
    pixel = p ? *p : 0;
    return pixel == 0x2291E5;
  })) << std::hex << pixel;
  const QPoint vote = In(view.voteButton(), &view, view.voteButton()->rect().center());
  ASSERT_TRUE(X().Click(win, vote.x(), vote.y()));
  ASSERT_TRUE(controls_test::Spin([&] { return !commands.lines.empty(); }));
  // The line reads voter to creator, poll id, then sub-topic 0 with option 1, the second row that
  // was ticked.
  EXPECT_EQ(commands.lines[0], "VoteResult 1002->1001 9 vote 0:1");
}

}  // namespace
