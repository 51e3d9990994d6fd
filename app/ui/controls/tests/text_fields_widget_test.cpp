/*
 * Drives the real text widgets with simulated keys, input method events and direct edits, then
 * checks their text, focus, delegate calls and rendered pixels. Key presses in the text view
 * either reach its delegate, stay with the input method or move the focus on. The number field
 * tests show its formatter at work inside a live line edit, where a refused edit leaves the old
 * text in place. The fixture starts Qt before a test body builds its widgets.
 */
#include "app/ui/controls/text_fields.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QTest>
#include <QValidator>

#include <string>
#include <vector>

#include "app/ui/controls/tests/controls_2_helpers.h"
#include "app/ui/controls/tests/controls_test_env.h"

namespace {

using namespace zvcontrols;

class TextFieldsTest : public ::testing::Test {
 protected:
  // Runs before each test body, because a QWidget cannot be constructed without a QApplication.
  // One process may run several tests, so the call has to bear being repeated.
  void SetUp() override { controls_test::StartOffscreenQt(); }
};

// Logs the callbacks in order, so that one comparison checks which were called, how often and in
// what sequence.
class RecordingDelegate : public ZVTextViewDelegate {
 public:
  void onEnterKeyPress() override { calls.push_back("enter"); }
  void onShiftAndEnterKeyPress() override { calls.push_back("shift+enter"); }
  std::vector<std::string> calls;
};

TEST_F(TextFieldsTest, ReturnAndShiftReturnGoToTheDelegateOnly) {
  ZVTextView view;
  // Declared after the view, so it is destroyed first, while the view still holds it as its
  // delegate.
  RecordingDelegate delegate;
  view.setTextViewDelegate(&delegate);
  QTest::keyClicks(&view, QStringLiteral("hi"));
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
  // The keypad's Enter is a different key code from Return in Qt; it must count as a plain Return,
  // which gives the third entry below.
  QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"enter", "shift+enter", "enter"}));
  EXPECT_EQ(view.toPlainText(), QStringLiteral("hi"));  // no new line of its own
}

TEST_F(TextFieldsTest, ReturnWhileComposingBelongsToTheInputMethod) {
  ZVTextView view;
  RecordingDelegate delegate;
  view.setTextViewDelegate(&delegate);
  // An event with preedit text and no commit string opens a composition: the letters are shown but
  // do not yet belong to the document.
  QInputMethodEvent preedit(QStringLiteral("ni"), {});
  QApplication::sendEvent(&view, &preedit);
  ASSERT_TRUE(view.isComposing());
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_TRUE(delegate.calls.empty());
  // The composition ends with its text committed; Return is reported again.
  QInputMethodEvent commit;
  // This event has an empty preedit and a commit string, which is how Qt reports that a
  // composition has ended with its text accepted.
  commit.setCommitString(QString::fromUtf8("\xE4\xBD\xA0"));
  QApplication::sendEvent(&view, &commit);
  ASSERT_FALSE(view.isComposing());
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"enter"}));
}

// A message field is no trap for the keyboard: Tab and Ctrl+Tab go on to
// the next control, with Shift back, and no tab character is typed.
TEST_F(TextFieldsTest, TabAndControlTabLeaveTheTextView) {
  QWidget window;
  // Qt's default tab order follows the order in which the children are created, not their
  // positions, so these three lines decide where Tab and Shift+Tab land.
  auto* before = new QPushButton(QStringLiteral("before"), &window);
  auto* view = new ZVTextView(&window);
  auto* after = new QPushButton(QStringLiteral("after"), &window);
  before->move(0, 0);
  view->setGeometry(0, 40, 200, 60);
  after->move(0, 110);
  window.show();
  // Keyboard focus only takes effect in the active window, so without this the waits for focus
  // below could time out.
  QApplication::setActiveWindow(&window);
  struct Case {
    // Qt reports Tab with Shift held as Key_Backtab, so the backward cases need that key as well
    // as the modifier.
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QWidget* lands;
  } cases[] = {
      {Qt::Key_Tab, Qt::NoModifier, after},
      {Qt::Key_Backtab, Qt::ShiftModifier, before},
      {Qt::Key_Tab, Qt::ControlModifier, after},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, before},
  };
  for (const Case& c : cases) {
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 5000));
    // Typing a letter in each round shows that the view really takes keys before it is left. Four
    // rounds give the four letters expected at the end, and a typed tab character would show up
    // between them.
    QTest::keyClick(view, 'a');
    QTest::keyClick(view, c.key, c.modifiers);
    EXPECT_TRUE(c.lands->hasFocus()) << int(c.key) << " " << int(c.modifiers);
  }
  EXPECT_EQ(view->toPlainText(), QStringLiteral("aaaa")) << "no tab typed";
}

TEST_F(TextFieldsTest, GoneDelegateIsNotCalled) {
  // The view outlives the inner block, so by the time Return arrives its delegate has already been
  // destroyed.
  ZVTextView view;
  {
    RecordingDelegate delegate;
    view.setTextViewDelegate(&delegate);
  }
  QTest::keyClick(&view, Qt::Key_Return);  // must not call into freed memory
  SUCCEED();
}

TEST_F(TextFieldsTest, NumberFieldTakesDigitsUpToItsBound) {
  BRNumberField field;
  // Text is judged as it would stand after the key, not key by key: 9 alone is within 50, but
  // after 7 it makes 79 and is refused.
  field.setMax(50);
  QTest::keyClicks(&field, QStringLiteral("7"));
  EXPECT_EQ(field.text(), QStringLiteral("7"));
  QTest::keyClicks(&field, QStringLiteral("x"));
  EXPECT_EQ(field.text(), QStringLiteral("7"));
  QTest::keyClicks(&field, QStringLiteral("9"));  // 79 > 50
  EXPECT_EQ(field.text(), QStringLiteral("7"));
  // A new bound applies to the next edit without a new field: 7 was accepted under 50 and is
  // refused under 5.
  field.setMax(5);
  field.clear();
  QTest::keyClicks(&field, QStringLiteral("7"));
  EXPECT_EQ(field.text(), QString());
  QTest::keyClicks(&field, QStringLiteral("5"));
  EXPECT_EQ(field.text(), QStringLiteral("5"));
}

TEST_F(TextFieldsTest, SameLengthReplacementIsValidated) {
  BRNumberField field;
  field.setMax(50);
  field.setText(QStringLiteral("10"));
  // With everything selected, insert replaces the whole text by one of the same length. A check
  // that looked only at longer texts would miss it. Refusal must also bring back the selected
  // text, so the field reads 10 again and is not left empty.
  field.selectAll();
  field.insert(QStringLiteral("99"));
  EXPECT_EQ(field.text(), QStringLiteral("10"));
  field.selectAll();
  field.insert(QStringLiteral("4a"));
  EXPECT_EQ(field.text(), QStringLiteral("10"));
  field.selectAll();
  field.insert(QStringLiteral("42"));
  EXPECT_EQ(field.text(), QStringLiteral("42"));
}

TEST_F(TextFieldsTest, DeletingFromAValueAboveTheBoundIsAllowed) {
  BRNumberField field;
  field.setMax(5);
  // setText can put in a value that typing could not reach. Backspace then leaves 9, still above
  // 5, and must be accepted, or the user could not delete a way back to a valid number.
  field.setText(QStringLiteral("99"));
  field.end(false);
  QTest::keyClick(&field, Qt::Key_Backspace);
  EXPECT_EQ(field.text(), QStringLiteral("9"));
}

TEST_F(TextFieldsTest, NumberFieldKeepsItsFormatter) {
  BRNumberField field;
  field.setMax(5);
  QString logged;
  // A Qt message handler is a plain function pointer, so the lambda cannot capture anything; it
  // reaches the local string through this static pointer.
  static QString* sink = nullptr;
  sink = &logged;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) { *sink = message; });
  QIntValidator other(0, 1000);
  field.setFormatter(&other);
  // Put the old handler back before the string goes out of scope, or a later message would be
  // written through a dangling pointer.
  qInstallMessageHandler(previous);
  EXPECT_EQ(logged, QStringLiteral("Can't change formatter"));
  EXPECT_EQ(field.max(), 5u);
  // The other validator allows up to 1000, so refusing 7 proves that the bound of 5 is still in
  // force.
  QTest::keyClicks(&field, QStringLiteral("7"));
  EXPECT_EQ(field.text(), QString());
}

TEST_F(TextFieldsTest, RoundedFieldDrawsItsBorderOnlyWhenBezeled) {
  ZVTextEdit field;
  field.resize(120, 40);
  field.setBorderColor(QColor(255, 0, 0));
  QImage image = controls_test::RenderAt(&field);
  // These two points are the middle of the top edge and the middle of the left edge, well away
  // from the rounded corners.
  EXPECT_TRUE(controls_test::Near(image.pixel(60, 0), 255, 0, 0, 60));
  EXPECT_TRUE(controls_test::Near(image.pixel(0, 20), 255, 0, 0, 60));
  // The corner is rounded: its outermost pixel stays clear of the border.
  EXPECT_FALSE(controls_test::Near(image.pixel(0, 0), 255, 0, 0, 60));
  field.setBezeled(false);
  image = controls_test::RenderAt(&field);
  EXPECT_FALSE(controls_test::Near(image.pixel(60, 0), 255, 0, 0, 60));
}

TEST_F(TextFieldsTest, PasswordFieldForwardsAndHidesItsText) {
  ZVPsdTextEdit field;
  // Qt counts y from the top, so at height 32 the inner field starts at 32 - 5 - 22 = 5, and its
  // width is 200 - 7 = 193.
  field.resize(200, 32);
  field.show();
  field.setStringValue(QStringLiteral("secret"));
  field.setPlaceholderString(QStringLiteral("Password"));
  EXPECT_EQ(field.stringValue(), QStringLiteral("secret"));
  EXPECT_EQ(field.innerField()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field.innerField()->placeholderText(), QStringLiteral("Password"));
  // 5 from the left and the bottom, 22 high, 7 narrower.
  EXPECT_EQ(field.innerField()->geometry(), QRect(5, 5, 193, 22));
  // With a focus proxy, setting the focus on the outer widget hands it to the inner line edit,
  // where typing goes.
  EXPECT_EQ(field.focusProxy(), field.innerField());
}

TEST_F(TextFieldsTest, WidgetTextFieldCellUsesTheWholeBounds) {
  EXPECT_EQ(ZVWidgetTextFieldCell::titleRectForBounds(QRect(3, 4, 50, 20)), QRect(3, 4, 50, 20));
}

}  // namespace
