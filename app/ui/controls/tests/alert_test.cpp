/*
 * Checks alerts from the outside: the tests open real message boxes on an offscreen Qt, press keys
 * or buttons, and look at the answers, the geometry, the wrapping and the pixels. The fixture
 * supplies a visible parent window and a callback that appends every answer to `responses_`, so
 * comparing the whole vector shows a missing answer as well as a second one. Boxes are held in a
 * `QPointer`, which turns null when the box is deleted. After an action, pending events have to be
 * run before the answer and the deletion are checked.
 */
#include "app/ui/controls/alert.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

using controls_test::SpinPending;
using controls_test::SpinUntil;

class AlertTest : public ::testing::Test {
 protected:
  // Qt is started before the window is made, because a widget cannot exist without an application.
  // The fixed geometry gives the placement checks a known parent.
  void SetUp() override {
    controls_test::StartOffscreenQt();
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(60, 50, 640, 420);
    window_->show();
    ASSERT_TRUE(SpinUntil([&] { return window_->isVisible(); }));
  }
  // The window goes first and the events after it, so that work queued by its destruction runs
  // here and not in the middle of the next test.
  void TearDown() override {
    window_.reset();
    SpinPending();
  }

  // The callback points into the fixture, which therefore has to outlive the boxes it is given to.
  AlertCompletion Record() {
    return [this](int response) { responses_.push_back(response); };
  }

  std::unique_ptr<QWidget> window_;
  std::vector<int> responses_;
};

// Compares the whole text and gives null when no button has it. The callers use the result
// unchecked, so they may ask only for texts they gave the box.
QAbstractButton* ButtonNamed(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

// Each case opens a fresh box with its own button texts. The expected value follows a button's
// place in the list and not its meaning: with three buttons Escape answers as the third, with one
// it answers as the first.
TEST_F(AlertTest, ButtonsAnswerByTheOrderTheyWereGiven) {
  enum Action { kReturn, kEscape, kClickSecond, kClickThird };
  struct Case {
    const char* what;
    QStringList buttons;
    Action action;
    int expected;
  };
  const Case cases[] = {
      {"Return presses the first", {"App Store", "Web", "Later"}, kReturn, kAlertFirstButtonReturn},
      {"Escape presses the last", {"App Store", "Web", "Later"}, kEscape, kAlertThirdButtonReturn},
      {"the second", {"App Store", "Web", "Later"}, kClickSecond, kAlertSecondButtonReturn},
      {"the third", {"App Store", "Web", "Later"}, kClickThird, kAlertThirdButtonReturn},
      {"Escape on two buttons", {"OK", "Cancel"}, kEscape, kAlertSecondButtonReturn},
      {"Escape on one button", {"OK"}, kEscape, kAlertFirstButtonReturn},
      {"no button texts: Qt's OK", {}, kReturn, kAlertFirstButtonReturn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fixture, so the answers of the case before have to go, or the comparison
    // below would see both.
    responses_.clear();
    AlertSpec spec;
    spec.informative = "A newer version is available.";
    spec.buttons = c.buttons;
    QPointer<QMessageBox> box = ShowAlert(window_.get(), spec, Record());
    ASSERT_TRUE(box);
    ASSERT_TRUE(SpinUntil([&] { return box->isVisible(); }));
    // A message box shown without buttons gets an OK from Qt, so an empty list still gives one
    // button: the larger of 1 and 0.
    EXPECT_EQ(box->buttons().size(), std::max<qsizetype>(1, c.buttons.size()));
    switch (c.action) {
      case kReturn:
        QTest::keyClick(box, Qt::Key_Return);
        break;
      case kEscape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
      case kClickSecond:
        ButtonNamed(box, c.buttons[1])->click();
        break;
      case kClickThird:
        ButtonNamed(box, c.buttons[2])->click();
        break;
    }
    SpinPending();
    // One expected value against the whole vector: two answers to a single key press would fail
    // here too.
    EXPECT_EQ(responses_, std::vector<int>{c.expected});
    EXPECT_TRUE(box.isNull()) << "the box was left behind";
  }
}

// The box has to sit on its parent like a sheet: same top edge, same horizontal centre, and
// blocking that window alone.
TEST_F(AlertTest, WithAParentItIsAWindowModalSheetOfIt) {
  AlertSpec spec;
  spec.title = "MainTitle";
  spec.message = "Message";
  spec.informative = "Details";
  spec.buttons = {"OK"};
  QPointer<QMessageBox> box = ShowAlert(window_.get(), spec, Record());
  ASSERT_TRUE(SpinUntil([&] { return box && box->isVisible(); }));
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->parentWidget(), window_.get());
  EXPECT_EQ(box->windowTitle(), "MainTitle");
  EXPECT_EQ(box->frameGeometry().top(), window_->geometry().top());
  // One pixel of play, because centres are whole numbers and an odd difference in widths cannot be
  // halved exactly.
  EXPECT_NEAR(box->frameGeometry().center().x(), window_->geometry().center().x(), 1);
  box->defaultButton()->click();
  SpinPending();
  EXPECT_EQ(responses_, std::vector<int>{kAlertFirstButtonReturn});
}

// A warning with an explanation only (most of the program's) shows it
// level with the top of its sign, with no empty line above it; with a bold
// text too, the explanation stands under that text. Its sign is the drawn
// one, sharp at any scale.
TEST_F(AlertTest, AWarningShowsItsExplanationBesideItsDrawnSign) {
  for (const bool with_message : {false, true}) {
    SCOPED_TRACE(with_message ? "with a message" : "explanation only");
    AlertSpec spec;
    if (with_message) spec.message = "Could not save";
    spec.informative = "Please enter a password.";
    spec.buttons = {"OK"};
    QPointer<QMessageBox> box = ShowAlert(window_.get(), spec, Record());
    ASSERT_TRUE(SpinUntil([&] { return box && box->isVisible(); }));
    // These are the object names Qt gives the labels inside its message box. `findChild` gives
    // null for a name it does not find, so the three are checked together before use.
    auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    auto* main = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(icon && main && informative);
    const int line = informative->fontMetrics().height();
    if (with_message) {
      EXPECT_TRUE(main->isVisible());
      EXPECT_GE(informative->geometry().top(), main->geometry().bottom());
    } else {
      EXPECT_FALSE(main->isVisible());
      // Less than one text line below the top of the sign leaves no room for an empty line above
      // the explanation.
      EXPECT_LT(informative->geometry().top(), icon->geometry().top() + line)
          << "explanation at " << informative->geometry().top() << ", sign at " << icon->geometry().top();
    }
    // A warning shows the drawn sign, sharp at the box's scale.
    const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    // Compares pixels, so the expected sign has to be drawn with the same side and the same device
    // scale as the box uses.
    EXPECT_EQ(box->iconPixmap().toImage(), DrawnWarningIcon(side, box->devicePixelRatioF()).toImage());
    box->defaultButton()->click();
    SpinPending();
  }
}

// An explanation alone sets the box's width: a short one stands on one
// line, a long one wraps near the usual text width into even lines, not at
// the width of the buttons (a one-line sentence was broken before its last
// word) nor with its last words alone on a line.
TEST_F(AlertTest, AnExplanationAloneIsWrappedOnlyWhereItIsLongAndEvenly) {
  struct Case {
    const char* text;
    int lines_at_most;
  } cases[] = {
      {"The e-mail address is not valid.", 1},
      {"Could not connect to the server. Please check the server address and the network.", 2},
      {"Your settings could not be read and start from their defaults. The old file was kept as "
       "\u2068/home/alice/.config/zorvex/user-defaults.json.unreadable\u2069.",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AlertSpec spec;
    spec.informative = QString::fromUtf8(c.text);
    QPointer<QMessageBox> box = ShowAlert(window_.get(), spec, Record());
    ASSERT_TRUE(SpinUntil([&] { return box && box->isVisible(); }));
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(label, nullptr);
    // The lines as the label wraps its text in its width.
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    std::vector<qreal> widths;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // A line holds no wrapped text until its width is set, so the natural width can be read only
      // after this. The list then has one entry for each line the label shows.
      line.setLineWidth(label->contentsRect().width());
      widths.push_back(line.naturalTextWidth());
    }
    layout.endLayout();
    EXPECT_LE(static_cast<int>(widths.size()), c.lines_at_most) << "label " << label->width() << " wide";
    EXPECT_LE(label->width(), 420);
    if (widths.size() >= 2) {
      // The last line has to reach 45 percent of the longest one. With a longest line of 400,
      // twice the last must be at least 360, so 180 passes and 179 fails.
      EXPECT_GE(2 * widths.back(), *std::max_element(widths.begin(), widths.end()) * 0.9)
          << "the last line is short: " << widths.back();
    }
    box->defaultButton()->click();
    SpinPending();
  }
}

// A box's text longer than its width is wrapped into even lines, so the
// last word is not left alone on a line; short texts are left as they are.
// (Alerts shown by ShowAlert keep their text as given.)
TEST_F(AlertTest, LongTextsAreWrappedIntoEvenLines) {
  AlertSpec spec;
  spec.informative = "Zorvex cannot use the microphone. Allow access in the system settings.";
  QPointer<QMessageBox> box = ShowAlert(window_.get(), spec, Record());
  ASSERT_TRUE(box);
  // Checked before balancing, to show that `ShowAlert` itself puts no line breaks into the text.
  EXPECT_EQ(box->informativeText(), spec.informative);
  BalanceAlertText(box);
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_NE(label, nullptr);
  const QStringList lines = label->text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2) << label->text().toStdString();
  // Joining the lines with spaces has to give the text back, so a break may only take the place of
  // a space and no word is lost or changed.
  EXPECT_EQ(lines.join(QLatin1Char(' ')), spec.informative);
  const QFont font = label->font();
  const QFontMetrics metrics(font);
  const int first = metrics.horizontalAdvance(lines[0]), second = metrics.horizontalAdvance(lines[1]);
  EXPECT_LE(first, 400);
  // The shorter line has to be at least half as wide as the longer one: 380 and 190 pass, 380 and
  // 189 do not.
  EXPECT_GE(2 * std::min(first, second), std::max(first, second)) << label->text().toStdString();
  box->defaultButton()->click();
  SpinPending();
  struct Case {
    const char* text;
  } kept[] = {{"Short text."}, {"Two lines\nchosen by the writer, however long the second one of them is made to be."}};
  // Two reasons to leave a text alone: the first fits in 400 as it is, and the second already has
  // a line break of its own, which must stay the only one.
  for (const Case& c : kept) EXPECT_EQ(BalancedLines(c.text, font, 400), QString(c.text));
}

// The warning sign is drawn at the device's scale: at 2x it has twice the
// device pixels, with the dark mark and the yellow body where they belong,
// and a box given it shows exactly that picture.
TEST_F(AlertTest, TheWarningSignIsDrawnAtTheDevicesScale) {
  for (const qreal dpr : {1.0, 2.0}) {
    const QImage sign = DrawnWarningIcon(32, dpr).toImage();
    // The image is measured in device pixels, so a side of 32 gives 32 by 32 at scale 1 and 64 by
    // 64 at scale 2.
    ASSERT_EQ(sign.size(), QSize(32, 32) * dpr);
    // Takes a point in unscaled coordinates, so the same places are probed at both scales: (16,
    // 14) reads pixel (32, 28) at scale 2.
    const auto at = [&](double x, double y) { return sign.pixel(int(x * dpr), int(y * dpr)); };
    EXPECT_LT(qGray(at(16, 14)), 60) << "mark, scale " << dpr;
    // Much red with little blue, checked next, tells the yellow body from a white or grey one.
    EXPECT_GT(qRed(at(10, 24)), 200) << "body, scale " << dpr;
    EXPECT_LT(qBlue(at(10, 24)), 80) << "body, scale " << dpr;
    EXPECT_EQ(qAlpha(at(1, 1)), 0) << "corner, scale " << dpr;
  }
  QMessageBox box(QMessageBox::Warning, "t", "text", QMessageBox::Ok);
  UseDrawnWarningIcon(&box);
  const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
  EXPECT_EQ(box.iconPixmap().toImage(), DrawnWarningIcon(side, box.devicePixelRatioF()).toImage());
}

TEST_F(AlertTest, TextsAreShownAsTheyAreNeverAsMarkup) {
  AlertSpec spec;
  spec.message = "<img src=\"/etc/passwd\">";
  spec.informative = "<a href=\"http://example.invalid\">user</a>";
  QPointer<QMessageBox> box = ShowAlert(window_.get(), spec, Record());
  ASSERT_TRUE(box);
  for (QLabel* label : box->findChildren<QLabel*>()) {
    // The box has other labels too, such as the one for its sign, so the format is checked on
    // those that carry one of the two given texts.
    if (label->text() == spec.message || label->text() == spec.informative) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  }
  box->defaultButton()->click();
  SpinPending();
}

// Closing the parent, unlike deleting it, leaves the box alive long enough to answer. The window
// is deleted afterwards to show that this adds no second answer.
TEST_F(AlertTest, AnAlertWhoseWindowClosesFirstIsDismissedOnce) {
  AlertSpec spec;
  spec.buttons = {"OK", "Cancel"};
  QPointer<QMessageBox> box = ShowAlert(window_.get(), spec, Record());
  ASSERT_TRUE(SpinUntil([&] { return box && box->isVisible(); }));
  window_->close();
  ASSERT_TRUE(SpinUntil([&] { return !responses_.empty(); }));
  window_.reset();
  SpinPending();
  EXPECT_EQ(responses_, std::vector<int>{kAlertDismissed});
  EXPECT_TRUE(box.isNull());
}

// The box is a child of the window and is deleted with it, without ever being closed by a user.
// The callback must stay silent then, since what it would work on may be going away as well.
TEST_F(AlertTest, AnAlertDestroyedWithItsWindowNeverAnswers) {
  AlertSpec spec;
  QPointer<QMessageBox> box = ShowAlert(window_.get(), spec, Record());
  ASSERT_TRUE(SpinUntil([&] { return box && box->isVisible(); }));
  window_.reset();
  SpinPending();
  EXPECT_TRUE(box.isNull());
  EXPECT_TRUE(responses_.empty());
}

// With no parent there is no window to delete the box along with it, so the null pointer at the
// end shows that the box deletes itself after its answer.
TEST_F(AlertTest, WithoutAParentItIsAFreeWindow) {
  AlertSpec spec;
  spec.buttons = {"OK", "Cancel"};
  QPointer<QMessageBox> box = ShowAlert(nullptr, spec, Record());
  ASSERT_TRUE(SpinUntil([&] { return box && box->isVisible(); }));
  EXPECT_EQ(box->parentWidget(), nullptr);
  QTest::keyClick(box, Qt::Key_Escape);
  SpinPending();
  EXPECT_EQ(responses_, std::vector<int>{kAlertSecondButtonReturn});
  EXPECT_TRUE(box.isNull());
}

}  // namespace
}  // namespace zvcontrols
