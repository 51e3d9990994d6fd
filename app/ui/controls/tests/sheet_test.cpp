/*
 * Checks how dialogs are opened as sheets of a window: where they are placed, which titles they
 * get, which keys end them and how often their completion runs. The placement rule is tested as a
 * plain function, the rest on a shown window whose child dialogs are the sheets. Each opening gets
 * a completion that records its results in a list, so a missing, repeated or wrong answer shows up
 * as a different list. Pending events are run before many of the final comparisons, to let a late
 * second completion appear.
 */
#include "app/ui/controls/sheet.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

using controls_test::SpinPending;
using controls_test::SpinUntil;

// Every call of a completion, to check "exactly once" and the result.
struct Calls {
  std::vector<int> results;
  // The completion keeps a pointer to this object, so the object must outlive every opening it was
  // given to.
  SheetCompletion Record() {
    return [this](int result) { results.push_back(result); };
  }
};

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controls_test::StartOffscreenQt();
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(100, 80, 600, 400);
    window_->show();
    // A fatal failure here keeps the test body from running without a visible window.
    ASSERT_TRUE(SpinUntil([&] { return window_->isVisible(); }));
  }
  void TearDown() override {
    // Deletes the sheets still parented to the window as well; the events this leaves behind are
    // run before the next test.
    window_.reset();
    SpinPending();
  }

  // A sheet with a line edit and no buttons, fixed size.
  QDialog* MakeSheet(QSize size = QSize(300, 150)) {
    auto* dialog = new QDialog(window_.get());
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLineEdit(dialog));
    dialog->resize(size);
    return dialog;
  }

  std::unique_ptr<QWidget> window_;
};

TEST(SheetPositionTest, CentredUnderTheTopOfTheParentAndKeptOnTheScreen) {
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    const char* what;
    QRect parent;
    QSize frame;
    int inset;
    QRect screen;
    QPoint expected;
  };
  // x is the parent's left plus half the width difference, y the parent's top plus the inset, then
  // both are limited to the screen. At the right edge 1100 + 150 = 1250 is cut to 1280 - 300 =
  // 980. For the 2000 wide frame the right limit is 1280 - 2000 = -720, so the left limit has to
  // win to give 0. An empty screen rectangle turns the limits off, which leaves -500 + 150 = -350.
  const Case cases[] = {
      {"centred, top under the title", {100, 80, 600, 400}, {300, 150}, 0, screen, {250, 80}},
      {"below a tool bar", {100, 80, 600, 400}, {300, 150}, 44, screen, {250, 124}},
      {"odd difference rounds left", {0, 0, 601, 400}, {300, 100}, 0, screen, {150, 0}},
      {"wider than the parent", {100, 80, 200, 300}, {400, 100}, 0, screen, {0, 80}},
      {"parent off the right edge", {1100, 80, 600, 400}, {300, 150}, 0, screen, {980, 80}},
      {"parent off the left edge", {-500, 80, 600, 400}, {300, 150}, 0, screen, {0, 80}},
      {"parent near the bottom", {100, 700, 600, 400}, {300, 150}, 0, screen, {250, 650}},
      {"larger than the screen keeps its top-left on it", {0, 0, 600, 400}, {2000, 1000}, 0, screen, {0, 0}},
      {"no screen: no limit", {-500, 80, 600, 400}, {300, 150}, 0, QRect(), {-350, 80}},
      {"screen not at the origin", {1300, 50, 400, 300}, {300, 100}, 0, QRect(1280, 100, 1920, 1080), {1350, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SheetPosition(c.parent, c.frame, c.inset, c.screen), c.expected) << c.what;
  }
}

TEST_F(SheetTest, OpensWindowModalAndPlacedByTheRule) {
  Calls calls;
  QDialog* sheet = MakeSheet();
  ASSERT_TRUE(OpenSheet(sheet, calls.Record(), {.top_inset = 30}));
  ASSERT_TRUE(SpinUntil([&] { return sheet->isVisible(); }));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  const QRect parent = window_->geometry();
  const QRect frame = sheet->frameGeometry();
  EXPECT_EQ(frame.top(), parent.top() + 30);
  // QRect::center() rounds to whole pixels, so a frame of odd width may be off by one.
  EXPECT_NEAR(frame.center().x(), parent.center().x(), 1) << "frame " << frame.x() << "," << frame.width();
  sheet->reject();
  // Compared without running events: the completion has to run inside reject().
  EXPECT_EQ(calls.results, std::vector<int>{QDialog::Rejected});
}

// An untitled sheet or free dialog carries the product's title, in the
// language of each opening; a title of its own is kept. (An empty one
// showed the program's file name, "zorvex".)
TEST_F(SheetTest, AnUntitledSheetCarriesTheProductTitle) {
  // The string table is shared by the whole program. A destructor puts English back even when an
  // ASSERT leaves the test early.
  struct RestoreEnglish {
    ~RestoreEnglish() { ZVCommonString::instance().onLanguage("en"); }
  } restore;
  ASSERT_TRUE(ZVCommonString::instance().onLanguage("en"));
  const QString product = ZVCommonString::getCommonStringByKey(QStringLiteral("MainTitle"));
  ASSERT_FALSE(product.isEmpty());
  // A key that is missing from the table is answered with the key itself, which would make the
  // comparisons below meaningless.
  ASSERT_NE(product, QStringLiteral("MainTitle"));
  QDialog* untitled = MakeSheet();
  QDialog* titled = MakeSheet();
  titled->setWindowTitle(QStringLiteral("Chair password"));
  // Has no parent, so the test owns it, unlike the sheets, which the window deletes.
  auto free_dialog = std::make_unique<QDialog>();
  Calls calls;
  ASSERT_TRUE(OpenSheet(untitled, calls.Record()));
  ASSERT_TRUE(OpenSheet(titled, calls.Record()));
  ASSERT_TRUE(OpenFreeDialog(free_dialog.get(), calls.Record()));
  EXPECT_EQ(untitled->windowTitle(), product);
  EXPECT_EQ(free_dialog->windowTitle(), product);
  EXPECT_EQ(titled->windowTitle(), QStringLiteral("Chair password"));
  for (QDialog* d : {untitled, titled, free_dialog.get()}) d->reject();
  // Opened again in another language, it takes that language's title.
  ASSERT_TRUE(ZVCommonString::instance().onLanguage("zh-Hans"));
  // Having carried the English title once must not make it count as the sheet's own title.
  ASSERT_TRUE(OpenSheet(untitled, calls.Record()));
  EXPECT_EQ(untitled->windowTitle(), ZVCommonString::getCommonStringByKey(QStringLiteral("MainTitle")));
  EXPECT_NE(untitled->windowTitle(), product);
  untitled->reject();
  // A title of its own given after an opening is kept at the next.
  untitled->setWindowTitle(QStringLiteral("Rename"));
  ASSERT_TRUE(OpenSheet(untitled, calls.Record()));
  EXPECT_EQ(untitled->windowTitle(), QStringLiteral("Rename"));
  untitled->reject();
}

TEST_F(SheetTest, EscapeRejectsAndReturnAccepts) {
  enum Build { kLineEditOnly, kPlainButton, kDefaultButtonAnswers7, kMultiLineText };
  struct Case {
    const char* what;
    Build build;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool to_focus;  // sent to the focused child, which lets it reach the dialog
    // Empty means the key must leave the sheet open.
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"Escape", kLineEditOnly, Qt::Key_Escape, Qt::NoModifier, false, {QDialog::Rejected}},
      {"Escape from the field", kLineEditOnly, Qt::Key_Escape, Qt::NoModifier, true, {QDialog::Rejected}},
      {"Return", kLineEditOnly, Qt::Key_Return, Qt::NoModifier, false, {QDialog::Accepted}},
      {"Return from the field", kLineEditOnly, Qt::Key_Return, Qt::NoModifier, true, {QDialog::Accepted}},
      {"keypad Enter", kLineEditOnly, Qt::Key_Enter, Qt::KeypadModifier, true, {QDialog::Accepted}},
      {"Return with a button that is not default", kPlainButton, Qt::Key_Return, Qt::NoModifier, false,
       {QDialog::Accepted}},
      {"Return clicks the default button", kDefaultButtonAnswers7, Qt::Key_Return, Qt::NoModifier, false, {7}},
      {"Shift+Return does nothing", kLineEditOnly, Qt::Key_Return, Qt::ShiftModifier, false, {}},
      {"Return in a multi-line text stays there", kMultiLineText, Qt::Key_Return, Qt::NoModifier, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls;
    auto* sheet = new QDialog(window_.get());
    auto* layout = new QVBoxLayout(sheet);
    QWidget* focus = nullptr;
    switch (c.build) {
      case kLineEditOnly:
        focus = new QLineEdit(sheet);
        break;
      case kPlainButton: {
        auto* button = new QPushButton("Later", sheet);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
        // click this one instead of accepting the sheet.
        button->setAutoDefault(false);
        focus = button;
        break;
      }
      case kDefaultButtonAnswers7: {
        focus = new QLineEdit(sheet);
        layout->addWidget(focus);
        auto* button = new QPushButton("Save", sheet);
        button->setDefault(true);
        // 7 differs from both Accepted and Rejected, so it proves that the button answered and not
        // the sheet's own Return rule.
        QObject::connect(button, &QPushButton::clicked, sheet, [sheet] { sheet->done(7); });
        layout->addWidget(button);
        break;
      }
      case kMultiLineText:
        // The editor uses Return for a new line, so the key never gets to the dialog.
        focus = new QPlainTextEdit(sheet);
        break;
    }
    layout->addWidget(focus);
    ASSERT_TRUE(OpenSheet(sheet, calls.Record()));
    ASSERT_TRUE(SpinUntil([&] { return sheet->isVisible(); }));
    QTest::keyClick(c.to_focus ? focus : sheet, c.key, c.modifiers);
    SpinPending();
    EXPECT_EQ(calls.results, c.expected);
    EXPECT_EQ(sheet->isVisible(), c.expected.empty());
    // Ends the sheets that were meant to stay open; the results have been compared by now.
    if (sheet->isVisible()) sheet->reject();
    delete sheet;
  }
}

TEST_F(SheetTest, TheCompletionRunsOnceAndMayOpenTheSheetAgain) {
  Calls first, second;
  QDialog* sheet = MakeSheet();
  bool reopened = false;
  // Runs inside accept(), after the first opening has ended, so the same sheet can be opened again
  // from here. The second opening has its own recorder, which shows which of the two gets each
  // later result.
  ASSERT_TRUE(OpenSheet(sheet, [&](int result) {
    first.results.push_back(result);
    reopened = OpenSheet(sheet, second.Record());
  }));
  // The refused call is given the second recorder as well: had its completion been kept, that list
  // would hold an extra result.
  EXPECT_FALSE(OpenSheet(sheet, second.Record())) << "opened twice at once";
  sheet->accept();
  sheet->reject();  // no longer open: reports to the second opening only
  // Both openings have ended, so 5 must appear in neither list.
  sheet->done(5);
  SpinPending();
  EXPECT_TRUE(reopened);
  EXPECT_EQ(first.results, std::vector<int>{QDialog::Accepted});
  EXPECT_EQ(second.results, std::vector<int>{QDialog::Rejected});
}

TEST_F(SheetTest, ASheetHiddenByHandCompletesAsRejected) {
  Calls calls;
  QDialog* sheet = MakeSheet();
  ASSERT_TRUE(OpenSheet(sheet, calls.Record()));
  // hide() carries no result code, yet the caller still has to hear that the sheet is gone.
  sheet->hide();
  ASSERT_TRUE(SpinUntil([&] { return !calls.results.empty(); }));
  SpinPending();
  EXPECT_EQ(calls.results, std::vector<int>{QDialog::Rejected});
}

TEST_F(SheetTest, ASheetWhoseWindowClosesFirstCompletesOnceAsRejected) {
  Calls calls;
  // QPointer turns null when the dialog is deleted, which lets the test see that the window took
  // the sheet with it.
  QPointer<QDialog> sheet = MakeSheet();
  ASSERT_TRUE(OpenSheet(sheet, calls.Record()));
  ASSERT_TRUE(SpinUntil([&] { return sheet->isVisible(); }));
  // Closing only hides the window, since the fixture still owns it. The sheet completes at this
  // point, and the deletion further down must not complete it again.
  window_->close();
  ASSERT_TRUE(SpinUntil([&] { return !calls.results.empty(); }));
  EXPECT_FALSE(sheet->isVisible());
  window_.reset();
  SpinPending();
  EXPECT_EQ(calls.results, std::vector<int>{QDialog::Rejected});
  EXPECT_TRUE(sheet.isNull());
}

TEST_F(SheetTest, ASheetDestroyedWithItsWindowNeverCompletes) {
  // The completion would reach into the window being destroyed.
  Calls calls;
  QPointer<QDialog> sheet = MakeSheet();
  ASSERT_TRUE(OpenSheet(sheet, calls.Record()));
  ASSERT_TRUE(SpinUntil([&] { return sheet->isVisible(); }));
  // Deleted without being closed first, which is the difference from the test above: here no
  // result may arrive at all.
  window_.reset();
  SpinPending();
  EXPECT_TRUE(sheet.isNull());
  EXPECT_TRUE(calls.results.empty());
}

TEST_F(SheetTest, RefusesWhatCannotBeASheet) {
  Calls calls;
  EXPECT_FALSE(OpenSheet(nullptr, calls.Record()));
  // Without a parent there is no window to attach a sheet to.
  QDialog orphan;
  EXPECT_FALSE(OpenSheet(&orphan, calls.Record()));
  EXPECT_FALSE(orphan.isVisible());
  QDialog* shown = MakeSheet();
  shown->show();
  EXPECT_FALSE(OpenSheet(shown, calls.Record()));
  EXPECT_FALSE(OpenFreeDialog(shown, calls.Record()));
  // Neither refused call may leave anything behind on the dialog that would report this hide.
  shown->hide();
  SpinPending();
  EXPECT_TRUE(calls.results.empty());

  // A free dialog follows the same key and completion rules.
  ASSERT_TRUE(OpenFreeDialog(&orphan, calls.Record()));
  // The same dialog was refused as a sheet above; that refusal must not stop it from opening as a
  // free dialog.
  QTest::keyClick(&orphan, Qt::Key_Return);
  EXPECT_EQ(calls.results, std::vector<int>{QDialog::Accepted});
}

}  // namespace
}  // namespace zvcontrols
