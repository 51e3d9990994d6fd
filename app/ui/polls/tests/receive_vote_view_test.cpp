// The running poll's view on Qt's offscreen platform: the cells sit at the
// heights the model computed, a click on a tick reaches the model, the
// result bars draw their shares in four repeating colours, and the export
// ends in an alert or the saved window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>

#include <filesystem>

#include <fstream>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/controls/tests/hostile_texts.h"
#include "app/ui/polls/receive_vote_view.h"
#include "app/ui/polls/tests/polls_test_env.h"
#include "platform/ui/tests/qt_wait.h"

namespace {

using pollstest::Answer;
using pollstest::MakePoll;
using zvpolls::DVNZVReceiveVoteVC;
using zvpolls::ReceiveVoteModel;

// MakePoll takes the creator's id and load the viewer's, so in most tests here Bob looking at
// Alice's poll sees the voting side, and Alice looking at her own sees the stop and export button.
constexpr uint64_t kReceiveVoteViewAlice = 1001, kReceiveVoteViewBob = 1002;

// Holds what the view leans on: a hand-moved clock, the recorded commands and the model. The model
// is given the addresses of the first two, which is why they are declared before it: members are
// destroyed in reverse order, so the model goes first.
class ReceiveVoteViewTest : public ::testing::Test {
 protected:
  void SetUp() override { pollstest::StartOffscreenQt(); }
  // Builds a fresh model and a shown view of it. The poll and the right to vote are set before
  // load, and the view is made last, from a loaded model. Each call replaces model_, so a test
  // that calls this in a loop must read model_ only for the view made last.
  std::unique_ptr<DVNZVReceiveVoteVC> Make(const zvmodels::VoteInfoObj& poll, uint64_t me, bool canVote) {
    model_ = std::make_shared<ReceiveVoteModel>(&commands_, &clock_, zvpolls::QtTextMeasure());
    model_->setVoteInfo(poll);
    model_->setIsCanVote(canVote);
    model_->load(me);
    auto view = std::make_unique<DVNZVReceiveVoteVC>(model_);
    view->resize(600, 700);
    view->show();
    // Lets the pending show, resize and layout events run, so that the caller reads final
    // positions and not those of an unlaid window.
    QApplication::processEvents();
    return view;
  }

  controls_test::FakeClock clock_;
  pollstest::RecordedCommands commands_;
  std::shared_ptr<ReceiveVoteModel> model_;
};

TEST_F(ReceiveVoteViewTest, CellsStackAtTheComputedHeightsAndTicksReachTheModel) {
  auto poll = MakePoll(7, kReceiveVoteViewAlice, {2, 3}, {1, 2});
  // The 300 letters hold no blank, so this row grows only because QtTextMeasure also wraps inside
  // a word.
  poll.itemList[0].content = std::string(300, 'w');  // a long question: a taller first row
  auto view = Make(poll, kReceiveVoteViewBob, true);
  ASSERT_EQ(view->cells().size(), 2u);
  EXPECT_EQ(view->cells()[0]->y(), 0);
  // Row heights are fractional and widget positions whole, so the expected top is rounded the same
  // way a position would be.
  EXPECT_EQ(view->cells()[1]->y(), static_cast<int>(std::lround(model_->rowHeight(0))));
  // Row 1 has three options against two; taking 30 points, about one option row, off its height
  // leaves mainly the two question texts to compare.
  EXPECT_GT(model_->rowHeight(0), model_->rowHeight(1) - 30) << "three lines of question";
  // A multiple-choice question says so in the window's language.
  const struct {
    const char* language;
    QString title;
  } suffixes[] = {{"en", QStringLiteral("2.q1 (multiple choice)")},
                  {"zh-Hans", QStringLiteral("2.q1(多选)")},
                  {"zh-Hant", QStringLiteral("2.q1(多選)")}};
  for (const auto& s : suffixes) {
    // The language belongs to one shared instance. Setting it does not touch texts already on
    // labels, so languageChanged has to follow before the titles are read.
    ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage(s.language));
    view->languageChanged();
    EXPECT_EQ(view->cells()[1]->titleText(), s.title) << s.language;
    EXPECT_FALSE(view->cells()[0]->titleText().contains(QLatin1Char('('))) << "single choice has no suffix";
  }
  // The instance outlives this test, so English is put back for the checks below and for the tests
  // that run after.
  zvcontrols::ZVCommonString::instance().onLanguage("en");
  view->languageChanged();
  EXPECT_FALSE(view->voteButton()->isEnabled());
  EXPECT_FALSE(view->resultButton()->isVisible()) << "only the creator stops and exports";

  zvpolls::VoteItemView* row = view->cells()[1]->itemList()[2];
  EXPECT_EQ(row->labelText(), QStringLiteral("C.o2"));
  // The click must hit the tick: a row reacts to a release within four points of tickRect and
  // ignores one on its text.
  QTest::mouseClick(row, Qt::LeftButton, {}, zvpolls::VoteItemView::tickRect().center());
  EXPECT_TRUE(model_->voteInfo().itemList[1].optionList[2].isSelected);
  // One ticked question is enough to enable the button; the first question is still unanswered
  // here.
  EXPECT_TRUE(view->voteButton()->isEnabled());
  EXPECT_TRUE(view->cells()[1]->itemList()[2]->isSelected());
  QTest::mouseClick(view->voteButton(), Qt::LeftButton);
  // The recorded line reads voter 1002 to creator 1001, poll 7, then sub-topic 1 with option 2.
  // Both positions count from zero, so 1:2 is the "C." row of the question titled "2.".
  EXPECT_EQ(commands_.lines, (std::vector<std::string>{"VoteResult 1002->1001 7 vote 1:2"}));
  EXPECT_FALSE(view->voteButton()->isVisible());
  EXPECT_FALSE(view->cells()[1]->itemList()[0]->tickEnabled()) << "the local part is over";
}

// A poll's texts are its creator's: the topic, the question and the
// options show as written, plain and with no directional control that
// could reorder their line.
TEST_F(ReceiveVoteViewTest, APollsTextsShowAsTheirCreatorWroteThem) {
  const zvtests::ResourceGuard guard;
  // Taken before the first poll is shown and compared after the last one, so a single file request
  // in any round fails the test.
  const int requests = zvtests::ResourceRequests();
  for (const auto& h : zvtests::HostileTexts()) {
    SCOPED_TRACE(h.label);
    auto poll = MakePoll(7, kReceiveVoteViewAlice, {2}, {1});
    poll.name = h.utf8;
    // The same text goes into the topic, the question and an option, as each is shown by different
    // code: two labels and one painted row.
    poll.itemList[0].content = h.utf8;
    poll.itemList[0].optionList[0].text = h.utf8;
    auto view = Make(poll, kReceiveVoteViewBob, true);
    ASSERT_EQ(view->cells().size(), 1u);
    // The poll has a single one-answer question, so the title is just the number and the text,
    // with no suffix to allow for.
    EXPECT_EQ(view->cells()[0]->titleText(), QStringLiteral("1.") + h.plain);
    EXPECT_EQ(view->cells()[0]->itemList()[0]->labelText(), QStringLiteral("A.") + h.plain);
    // Records that a label was found at all; without it the loop would pass when no label matched
    // and the rich-text check never ran.
    bool topic_shown = false;
    for (const QLabel* label : view->findChildren<QLabel*>()) {
      // The topic's label is recognised by its exact text. The question's label cannot be mistaken
      // for it, since it carries "1." in front.
      if (label->text() != h.plain) continue;
      topic_shown = true;
      EXPECT_FALSE(zvtests::ShownByLabel(label).rich);
    }
    EXPECT_TRUE(topic_shown);
  }
  EXPECT_EQ(zvtests::ResourceRequests(), requests) << "a poll's label asked for a file";
}

// Tools that read the widget tree (the windowed road, accessibility) find a
// question's options by their class: every option row must answer to its
// own class, visible and of a size to click, whatever the question kind.
TEST_F(ReceiveVoteViewTest, OptionRowsAreFoundByTheirClassForEveryKindOfQuestion) {
  struct Case {
    const char* name;
    std::vector<int> options;
    std::vector<int> types;  // 1 single choice, 2 multiple choice
  };
  const Case cases[] = {
      {"one single-choice question, two options", {2}, {1}},
      {"one multiple-choice question, three options", {3}, {2}},
      {"single then multiple", {2, 4}, {1, 2}},
      {"twenty options", {20}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = Make(MakePoll(7, kReceiveVoteViewAlice, c.options, c.types), kReceiveVoteViewBob, true);
    // findChildren goes by the meta-object. A row class without one of its own would report its
    // base class name, and the search would take in other widgets, which both the count and the
    // className check below would catch.
    const auto rows = view->findChildren<zvpolls::VoteItemView*>();
    size_t expected = 0;
    // One row per option over all questions: {2, 4} must give 6 rows.
    for (int n : c.options) expected += static_cast<size_t>(n);
    ASSERT_EQ(rows.size(), expected) << "only the option rows, each found by its class";
    for (zvpolls::VoteItemView* row : rows) {
      EXPECT_EQ(std::string(row->metaObject()->className()), "zvpolls::VoteItemView");
      // isVisibleTo asks whether the row or a parent below the view is hidden, not whether it is
      // scrolled into sight, so it also holds for rows past the window's lower edge.
      EXPECT_TRUE(row->isVisibleTo(view.get()));
      // 20 points is the tick's own size, the least a row needs to show its click target whole.
      EXPECT_GE(row->height(), 20);
    }
  }
  // The creator's result bars likewise.
  auto poll = MakePoll(8, kReceiveVoteViewAlice, {3});
  poll.allUserCount = 2;
  auto view = Make(poll, kReceiveVoteViewAlice, false);
  // Only option 1 gets a vote, yet three bars are expected below: an option without votes has a
  // bar too.
  model_->updateVoteResult(kReceiveVoteViewBob, 8, false, {Answer(0, {1})});
  QApplication::processEvents();
  const auto bars = view->findChildren<zvpolls::VoteResultItemView*>();
  ASSERT_EQ(bars.size(), 3u);
  for (auto* bar : bars) EXPECT_EQ(std::string(bar->metaObject()->className()), "zvpolls::VoteResultItemView");
}

// A question with one answer shows round radio markers, one with several
// answers square check boxes: a chosen marker's top-left corner is filled
// only when it is a square.
TEST_F(ReceiveVoteViewTest, MultipleChoiceQuestionsShowSquareCheckBoxes) {
  auto view = Make(MakePoll(7, kReceiveVoteViewAlice, {2, 3}, {1, 2}), kReceiveVoteViewBob, true);
  ASSERT_EQ(view->cells().size(), 2u);
  zvpolls::VoteItemView* single = view->cells()[0]->itemList()[0];
  zvpolls::VoteItemView* multiple = view->cells()[1]->itemList()[0];
  EXPECT_FALSE(single->multipleChoice());
  EXPECT_TRUE(multiple->multipleChoice());
  // Each question takes its own answer, so ticking the second leaves the first ticked and both can
  // be grabbed in their chosen state.
  for (zvpolls::VoteItemView* row : {single, multiple})
    QTest::mouseClick(row, Qt::LeftButton, {}, zvpolls::VoteItemView::tickRect().center());
  ASSERT_TRUE(single->isSelected());
  ASSERT_TRUE(multiple->isSelected());
  // The blue that VoteItemView paints for an enabled tick; a disabled one uses a paler shade and
  // would not match.
  const QColor blue(0x22, 0x91, 0xE5);
  // Reads the pixel two points inside the tick's corner. With a 20-point tick that pixel lies
  // about 10.6 points from the centre, outside the circle of radius 9.5, but within the square,
  // whose corners are rounded by only 3 points.
  auto corner = [&](zvpolls::VoteItemView* row) {
    const QImage image = row->grab().toImage();
    const QPoint p = zvpolls::VoteItemView::tickRect().topLeft() + QPoint(2, 2);
    // The grabbed image is in device pixels, so a point in widget coordinates is scaled by the
    // ratio before it is looked up.
    return image.pixel(p * image.devicePixelRatio());
  };
  auto centre = [&](zvpolls::VoteItemView* row) {
    const QImage image = row->grab().toImage();
    return image.pixel(zvpolls::VoteItemView::tickRect().center() * image.devicePixelRatio());
  };
  EXPECT_FALSE(qt_test::Near(corner(single), blue.red(), blue.green(), blue.blue(), 40)) << "a round marker";
  EXPECT_TRUE(qt_test::Near(centre(single), blue.red(), blue.green(), blue.blue(), 8)) << "its dot";
  EXPECT_TRUE(qt_test::Near(corner(multiple), blue.red(), blue.green(), blue.blue(), 8)) << "a filled square";
}

// The header's headings sit on their values' first baselines, and its
// one-line rows stand at one pitch, also when a value holds Chinese (whose
// fallback font has a taller line than the headings' Latin text).
TEST_F(ReceiveVoteViewTest, HeadingsSitOnTheirValuesBaselinesAtOnePitch) {
  // Lays the label's first line out again to learn its ascent. The line's ascent takes in fallback
  // fonts, which the metrics of the label's font alone would miss for Chinese. Adding it to y()
  // assumes the text starts at the label's top, and the results compare only between labels with
  // the same parent.
  auto baselineOf = [](const QLabel* label) {
    QTextLayout layout(label->text(), label->font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(label->width());
    const double ascent = line.ascent();
    layout.endLayout();
    return label->y() + ascent;
  };
  // The second topic mixes scripts in one line, so its value has a taller ascent than its Latin
  // heading while the other rows stay as they were.
  for (const char* topic : {"Team lunch", "Team lunch on Friday 周五午饭"}) {
    SCOPED_TRACE(topic);
    auto poll = MakePoll(7, kReceiveVoteViewAlice, {2}, {1});
    poll.name = topic;
    poll.desc = "Choose a place";
    auto view = Make(poll, kReceiveVoteViewAlice, true);
    std::vector<double> baselines;
    for (const auto& [heading, value] : view->headerRows()) {
      SCOPED_TRACE(heading->text().toStdString());
      EXPECT_NEAR(baselineOf(heading), baselineOf(value), 1.0);
      baselines.push_back(baselineOf(value));
    }
    ASSERT_EQ(baselines.size(), 5u);
    // Compares each later gap with the first one: with five baselines i runs from 1 to 3, covering
    // the gaps 1-2, 2-3 and 3-4 against 0-1.
    for (size_t i = 1; i + 1 < baselines.size(); ++i)
      EXPECT_NEAR(baselines[i + 1] - baselines[i], baselines[1] - baselines[0], 1.0) << i;
    EXPECT_GT(view->lineTop(), view->headerRows().back().second->geometry().bottom());
  }
}

TEST_F(ReceiveVoteViewTest, ResultBarsDrawTheSharesInRepeatingColours) {
  auto poll = MakePoll(7, kReceiveVoteViewAlice, {5});
  // Nine members but only four voters below: the shares must come from those who voted, as 4 of 9
  // would not read 100%.
  poll.allUserCount = 9;
  auto view = Make(poll, kReceiveVoteViewAlice, false);
  // The four voters together give option 0 four votes and options 1 and 4 one each. Shares are per
  // voter and not per tick, so they are 100%, 25%, 0%, 0% and 25% and may add up to more than
  // 100%.
  model_->updateVoteResult(2, 7, false, {Answer(0, {0, 4})});
  model_->updateVoteResult(3, 7, false, {Answer(0, {0})});
  model_->updateVoteResult(4, 7, false, {Answer(0, {0, 1})});
  model_->updateVoteResult(5, 7, false, {Answer(0, {0})});
  QApplication::processEvents();
  ASSERT_EQ(view->cells().size(), 1u);
  auto* cell = dynamic_cast<zvpolls::DVNVoteResultCellView*>(view->cells()[0]);
  ASSERT_NE(cell, nullptr) << "the creator sees result cells once votes count";
  ASSERT_EQ(cell->resultList().size(), 5u);
  EXPECT_EQ(cell->resultList()[0]->scaleText(), QStringLiteral("4(100%)"));
  EXPECT_EQ(cell->resultList()[1]->scaleText(), QStringLiteral("1(25%)"));
  EXPECT_EQ(cell->resultList()[2]->scaleText(), QStringLiteral("0(0%)"));
  // Bars stand 30 points apart inside their own list, whatever the heights of the option rows
  // above them.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cell->resultList()[static_cast<size_t>(i)]->y(), 30 * i);
  // A new language re-texts the cells too.
  ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage("zh-Hans"));
  view->languageChanged();
  auto* relabelled = dynamic_cast<zvpolls::DVNVoteResultCellView*>(view->cells()[0]);
  ASSERT_NE(relabelled, nullptr);
  EXPECT_EQ(relabelled->resultText(), zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("VoteResult")));
  // Rules out a lookup that falls back to English, which the comparison with the same lookup above
  // would not notice.
  EXPECT_NE(relabelled->resultText(), QStringLiteral("Results"));
  zvcontrols::ZVCommonString::instance().onLanguage("en");
  view->languageChanged();
  // Reads through the pointer taken before both language changes, which holds only as long as
  // re-texting keeps the cell's widgets.
  EXPECT_EQ(cell->resultList()[4]->numberText(), QStringLiteral("E."));

  const QImage image = view->grab().toImage();
  // Returns the pixel at a fraction of a bar's full length, halfway up. In a row 600 points wide
  // the bar runs from 66 to 486, so 0.4 looks at x = 234, well past the end of a 25% fill at 171.
  auto probe = [&](int bar, double at) {
    auto* b = cell->resultList()[static_cast<size_t>(bar)];
    const QRectF r = zvpolls::VoteResultItemView::BarRect(b->width(), b->height());
    const QPoint p = b->mapTo(view.get(), QPoint(static_cast<int>(r.left() + r.width() * at), static_cast<int>(r.center().y())));
    return image.pixel(p * image.devicePixelRatio());
  };
  auto is = [](QRgb pixel, QColor c) { return qt_test::Near(pixel, c.red(), c.green(), c.blue(), 8); };
  // The colour paintEvent lays under the fill along the whole bar.
  const QColor empty(0xE6, 0xE7, 0xE8);
  EXPECT_TRUE(is(probe(0, 0.95), zvpolls::VoteResultItemView::FillColor(0))) << "100% fills the bar";
  EXPECT_TRUE(is(probe(1, 0.1), zvpolls::VoteResultItemView::FillColor(1)));
  EXPECT_TRUE(is(probe(1, 0.4), empty)) << "25% stops at a quarter";
  EXPECT_TRUE(is(probe(2, 0.05), empty)) << "0% draws no fill";
  EXPECT_TRUE(is(probe(4, 0.1), zvpolls::VoteResultItemView::FillColor(0))) << "the fifth bar reuses the first colour";
  EXPECT_EQ(zvpolls::VoteResultItemView::FillColor(4), zvpolls::VoteResultItemView::FillColor(0));
}

TEST_F(ReceiveVoteViewTest, AnUnwritableFolderShowsAnAlertAndASuccessTheSavedWindow) {
  auto view = Make(MakePoll(7, kReceiveVoteViewAlice, {2}), kReceiveVoteViewAlice, false);
  pollstest::TempFolder docs;
  // The temporary stream is closed at the end of this statement, so the plain file exists before
  // the export tries to make a folder of that name.
  std::ofstream(docs.path() + "/Zorvex Vote") << "a file in the way";
  view->setDocumentsFolder([&] { return docs.path(); });
  std::string opened;
  view->setOpenFolder([&](const std::string& folder) { opened = folder; });
  QTest::mouseClick(view->resultButton(), Qt::LeftButton);  // stop
  EXPECT_EQ(view->resultButton()->text(),
            zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("ExportVoteResult")));
  QTest::mouseClick(view->resultButton(), Qt::LeftButton);  // export: refused
  QMessageBox* alert = nullptr;
  // The alert may come up only after some turns of the event loop, so it is awaited for up to five
  // seconds. It is looked for both among the top-level windows and among the view's children, so
  // the test does not depend on its parent.
  ASSERT_TRUE(qt_test::SpinUntil(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) alert = box;
        for (QObject* o : view->findChildren<QMessageBox*>())
          if (auto* box = qobject_cast<QMessageBox*>(o); box && box->isVisible()) alert = box;
        return alert != nullptr;
      },
      std::chrono::seconds(5)));
  EXPECT_EQ(alert->informativeText(),
            zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("CreateResultDocumentsError")));
  EXPECT_FALSE(view->saveCompleteWindow()->isVisible());
  // Closes the alert before the retry, so that it no longer stands over the window.
  alert->done(0);

  std::filesystem::remove(docs.path() + "/Zorvex Vote");
  // One click is enough now: the refused export left the poll stopped and the button still
  // exporting.
  QTest::mouseClick(view->resultButton(), Qt::LeftButton);
  ASSERT_TRUE(view->saveCompleteWindow()->isVisible());
  EXPECT_TRUE(view->saveResultHintLabel()->text().contains(QString::fromStdString(docs.path() + "/Zorvex Vote/")));
  // Confirming both hands the folder to the opener and hides the window. The opener is a lambda
  // here, so no file manager starts.
  view->onOkButtonClicked();
  EXPECT_EQ(opened, docs.path() + "/Zorvex Vote/");
  EXPECT_FALSE(view->saveCompleteWindow()->isVisible());
}

// The saved notice names the folder: on one line where the window has
// room (a wrapped label broke the path at its blanks and slashes), right
// under the notice's top edge, the notice no taller than that line and
// its buttons.
TEST_F(ReceiveVoteViewTest, TheSavedNoticeKeepsThePathOnOneLineUnderItsTop) {
  auto view = Make(MakePoll(7, kReceiveVoteViewAlice, {2}), kReceiveVoteViewAlice, false);
  // Wide enough for a long temporary path; at the usual 600 points the text could wrap for good
  // reason.
  view->resize(1400, 700);
  pollstest::TempFolder docs;
  view->setDocumentsFolder([&] { return docs.path(); });
  QTest::mouseClick(view->resultButton(), Qt::LeftButton);  // stop
  QTest::mouseClick(view->resultButton(), Qt::LeftButton);  // export
  QDialog* notice = view->saveCompleteWindow();
  ASSERT_TRUE(notice->isVisible());
  QApplication::processEvents();
  QLabel* label = view->saveResultHintLabel();
  const QFontMetrics fm(label->font());
  // A label at least as wide as its text on one line has no cause to wrap; the height check that
  // follows rules out a second line or padding.
  EXPECT_GE(label->width(), fm.horizontalAdvance(label->text())) << "the text wraps";
  EXPECT_LT(label->height(), 2 * fm.lineSpacing()) << "more than one line, or space around it";
  EXPECT_LE(label->geometry().top(), 16) << "a margin above the message";
  QPushButton* ok = notice->findChildren<QPushButton*>().front();
  // The 48 points are the allowance for margins and the gap between the message and its buttons.
  EXPECT_LE(notice->height(), label->height() + ok->height() + 48) << "empty room in the notice";
}

TEST_F(ReceiveVoteViewTest, ScrollingAndPaintingMeasureNoText) {
  int measured = 0;
  zvpolls::TextMeasure qt = zvpolls::QtTextMeasure();
  // Wraps the real measure in a counter. Make is not used here because it would build the model
  // with the plain one.
  model_ = std::make_shared<ReceiveVoteModel>(&commands_, &clock_, [&](const std::string& t, bool q, double w, double l) {
    ++measured;
    return qt(t, q, w, l);
  });
  // Parentheses matter: this is thirty sub-topics of twenty options each, where braces would give
  // two sub-topics.
  model_->setVoteInfo(MakePoll(7, kReceiveVoteViewAlice, std::vector<int>(30, 20)));
  model_->setIsCanVote(true);
  model_->load(kReceiveVoteViewBob);
  DVNZVReceiveVoteVC view(model_);
  view.resize(600, 500);
  view.show();
  QApplication::processEvents();
  const int afterLayout = measured;
  // Each sub-topic costs its question and twenty options, 630 measures in all. Loading and the
  // first layout together must therefore compute the heights once, at one width.
  EXPECT_EQ(afterLayout, 30 * 21) << "one measure per text, once";
  QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar* bar = view.tableView()->verticalScrollBar();
  // Without room to scroll the loop would paint a single position and prove little.
  ASSERT_GT(bar->maximum(), 0);
  // The step is just over a seventh of the range, giving at most seven positions; the added 1
  // keeps it above zero for a range under 7.
  for (int v = 0; v <= bar->maximum(); v += bar->maximum() / 7 + 1) {
    bar->setValue(v);
    view.render(&frame);
  }
  EXPECT_EQ(measured, afterLayout);
  model_->selectedCellView(3, 4);  // a tick reloads the table, with the kept heights
  EXPECT_EQ(measured, afterLayout);
}

TEST_F(ReceiveVoteViewTest, TheCountdownLabelFollowsTheClock) {
  auto poll = MakePoll(7, kReceiveVoteViewBob, {2});
  // Minutes: the label counts seconds, so it starts at 120.
  poll.dura = 2;
  auto view = Make(poll, kReceiveVoteViewAlice, true);
  clock_.Advance(0);
  const QString at120 = view->timeContentLabel()->text();
  EXPECT_TRUE(at120.contains(QStringLiteral("120"))) << at120.toStdString();
  // 100 of the 120 seconds pass, which leaves 20.
  clock_.Advance(100);
  EXPECT_TRUE(view->timeContentLabel()->text().contains(QStringLiteral("20"))) << view->timeContentLabel()->text().toStdString();
  view.reset();
  // 200 seconds have passed in all, beyond the poll's 120, so it ends with no view to tell.
  clock_.Advance(100);  // the model outlives the view and no longer calls it
  EXPECT_EQ(model_->type(), zvpolls::kVoteEnded);
}

}  // namespace
