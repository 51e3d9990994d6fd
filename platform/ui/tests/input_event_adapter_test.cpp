/*
 * Feeds hand-built Qt key, mouse and wheel events to the adapter and checks the records that come
 * back, then checks the reverse path for shortcuts, where a key equivalent and its modifier mask
 * become a QKeySequence. The event tests are tables: one loop builds a Qt event from each row,
 * converts it and compares the fields. No window takes part, so the view height that flips y is
 * passed in as a plain number. The tests share no state beyond the UI environment, which the
 * fixture has to start before each body runs.
 */
#include "platform/ui/input_event_adapter.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "platform/ui/tests/ui_test_env.h"

namespace platform::ui {
namespace {

constexpr quint32 kLock = 0x2;  // the X server's Caps Lock state bit

class InputEventAdapterTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so no body has to check for the
  // X server itself.
  void SetUp() override {
    if (!ui_test::StartUi()) GTEST_SKIP() << "no X server";
  }
};

// The key code, not the text, decides the special keys: Backspace arrives with text 0x08 and
// becomes 0x7F, while Delete arrives with 0x7F and becomes U+F728. Function keys count up from F1
// at U+F704, so F5 is U+F708 and F13 is U+F710. Modifier keys and Caps Lock give kFlagsChanged
// with no characters.
TEST_F(InputEventAdapterTest, KeysBecomeRecords) {
  struct Case {
    const char* name;
    QEvent::Type type;
    int key;
    // The modifiers held before the event, so a modifier key's own bit is missing at its press and
    // still set at its release. The record must hold the state afterwards: Shift down with
    // NoModifier gives the shift flag, Shift up with ShiftModifier gives 0.
    Qt::KeyboardModifiers mods;
    // Caps Lock has no Qt::KeyboardModifier, so its state can come only from the native bits. They
    // too predate the event: a Caps Lock press with 0 here turns the flag on, and one with kLock
    // turns it off.
    quint32 native;
    QString text;
    bool autoRepeat;
    InputEventType want;
    // `plain` drops the effect of Control and Alt but keeps that of Shift and Caps Lock: Ctrl+C
    // gives 0x03 and "c", while Shift+1 gives "!" in both.
    std::u16string chars, plain;
    uint32_t flags;
  } cases[] = {
      {"a", QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 0, "a", false, InputEventType::kKeyDown, u"a", u"a", 0},
      {"a up", QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 0, "a", false, InputEventType::kKeyUp, u"a", u"a", 0},
      {"caps a", QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, kLock, "A", false, InputEventType::kKeyDown, u"A", u"A",
       kCapsLockKeyMask},
      {"ctrl c", QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, 0, "\x03", false, InputEventType::kKeyDown,
       u"\x03", u"c", kControlKeyMask},
      {"shift 1", QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 0, "!", false, InputEventType::kKeyDown, u"!",
       u"!", kShiftKeyMask},
      {"alt e", QEvent::KeyPress, Qt::Key_E, Qt::AltModifier, 0, QString(QChar(0xE9)), false,
       InputEventType::kKeyDown, u"\u00e9", u"e", kAlternateKeyMask},
      {"super shift q", QEvent::KeyPress, Qt::Key_Q, Qt::MetaModifier | Qt::ShiftModifier, 0, "Q", false,
       InputEventType::kKeyDown, u"Q", u"Q", kCommandKeyMask | kShiftKeyMask},
      {"F5", QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 0, "", false, InputEventType::kKeyDown, u"\uF708",
       u"\uF708", 0},
      {"F13", QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier, 0, "", false, InputEventType::kKeyDown, u"\uF710",
       u"\uF710", 0},
      {"up", QEvent::KeyPress, Qt::Key_Up, Qt::KeypadModifier, 0, "", false, InputEventType::kKeyDown, u"\uF700",
       u"\uF700", kNumericPadKeyMask},
      {"delete", QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, 0, "\x7f", false, InputEventType::kKeyDown,
       u"\uF728", u"\uF728", 0},
      {"backspace", QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, 0, "\x08", false, InputEventType::kKeyDown,
       u"\x7f", u"\x7f", 0},
      {"return", QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 0, "\r", false, InputEventType::kKeyDown, u"\r",
       u"\r", 0},
      {"escape", QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 0, "\x1b", false, InputEventType::kKeyDown,
       u"\x1b", u"\x1b", 0},
      {"repeat", QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, 0, "b", true, InputEventType::kKeyDown, u"b", u"b", 0},
      {"shift down", QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 0, "", false, InputEventType::kFlagsChanged,
       u"", u"", kShiftKeyMask},
      {"shift up", QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, 0, "", false,
       InputEventType::kFlagsChanged, u"", u"", 0},
      {"super down", QEvent::KeyPress, Qt::Key_Super_L, Qt::ControlModifier, 0, "", false,
       InputEventType::kFlagsChanged, u"", u"", kCommandKeyMask | kControlKeyMask},
      {"caps on", QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier, 0, "", false, InputEventType::kFlagsChanged,
       u"", u"", kCapsLockKeyMask},
      {"caps off", QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier, kLock, "", false,
       InputEventType::kFlagsChanged, u"", u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QKeyEvent e(c.type, c.key, c.mods, 0, 0, c.native, c.text, c.autoRepeat);
    std::optional<InputEvent> r = FromKeyEvent(e);
    // Stops the test at an empty result, since the checks below dereference the optional.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->type, c.want);
    EXPECT_TRUE(r->characters == c.chars);
    EXPECT_TRUE(r->charactersIgnoringModifiers == c.plain);
    EXPECT_EQ(r->modifierFlags, c.flags);
  }
  // A held key repeats as presses only; Caps Lock toggles at its press.
  QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, 0, 0, 0, "b", true);
  EXPECT_FALSE(FromKeyEvent(repeatUp).has_value());
  QKeyEvent capsUp(QEvent::KeyRelease, Qt::Key_CapsLock, Qt::NoModifier, 0, 0, kLock, "");
  EXPECT_FALSE(FromKeyEvent(capsUp).has_value());
}

// The record's type comes from `button` for presses and releases, but from `buttons` for moves,
// because Qt reports NoButton as the cause of a move. A move with nothing held is kMouseMoved;
// with a button held it is that button's drag.
TEST_F(InputEventAdapterTest, MouseAndWheelBecomeRecordsWithYUp) {
  struct Case {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    InputEventType want;
    // Left, right, middle and back count as 0 to 3. Moves give 0 even during a right or middle
    // drag, so there only the type tells which button is down.
    int buttonNumber;
  } cases[] = {
      {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, InputEventType::kMouseDown, 0},
      {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, InputEventType::kMouseUp, 0},
      {QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, InputEventType::kRightMouseDown, 1},
      {QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, InputEventType::kRightMouseUp, 1},
      {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, InputEventType::kOtherMouseDown, 2},
      {QEvent::MouseButtonRelease, Qt::BackButton, Qt::NoButton, InputEventType::kOtherMouseUp, 3},
      {QEvent::MouseMove, Qt::NoButton, Qt::NoButton, InputEventType::kMouseMoved, 0},
      {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, InputEventType::kMouseDragged, 0},
      {QEvent::MouseMove, Qt::NoButton, Qt::RightButton, InputEventType::kRightMouseDragged, 0},
      {QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, InputEventType::kOtherMouseDragged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.want));
    // The local and global positions differ by 100 on both axes, so a conversion that used the
    // global one would fail the location checks.
    QMouseEvent e(c.type, QPointF(10, 20), QPointF(110, 120), c.button, c.buttons, Qt::AltModifier);
    std::optional<InputEvent> r = FromMouseEvent(e, 100);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->type, c.want);
    EXPECT_EQ(r->buttonNumber, c.buttonNumber);
    EXPECT_DOUBLE_EQ(r->location.x, 10);
    // Qt measures y down from the top and the record up from the bottom: with a height of 100, 100
    // - 20 = 80.
    EXPECT_DOUBLE_EQ(r->location.y, 80);
    EXPECT_EQ(r->modifierFlags, kAlternateKeyMask);
  }
  struct WheelCase {
    // Qt counts 120 units to a wheel notch, so 120 becomes 1.0 and -240 becomes -2.0. A purely
    // horizontal turn leaves deltaY at 0.
    QPoint angle;
    double delta;
  } wheels[] = {{{0, 120}, 1.0}, {{0, -240}, -2.0}, {{120, 0}, 0.0}};
  for (const WheelCase& w : wheels) {
    QWheelEvent e(QPointF(5, 0), QPointF(5, 0), QPoint(), w.angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    InputEvent r = FromWheelEvent(e, 50);
    EXPECT_EQ(r.type, InputEventType::kScrollWheel);
    EXPECT_DOUBLE_EQ(r.deltaY, w.delta);
    // The pointer is at y 0, the top edge, which flips to the full height of 50.
    EXPECT_DOUBLE_EQ(r.location.y, 50);
  }
}

TEST_F(InputEventAdapterTest, KeyEquivalentsBecomeShortcuts) {
  EXPECT_EQ(KeySequenceFor(u"w", kCommandKeyMask), QKeySequence(Qt::META | Qt::Key_W));
  // An upper-case letter implies Shift although the mask has only the command flag; the lower-case
  // "w" above adds none.
  EXPECT_EQ(KeySequenceFor(u"A", kCommandKeyMask), QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_A));
  EXPECT_EQ(KeySequenceFor(u"\uF704", kControlKeyMask | kAlternateKeyMask),
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F1));
  EXPECT_EQ(KeySequenceFor(u"\uF728", kCommandKeyMask), QKeySequence(Qt::META | Qt::Key_Delete));
  // Only a single character can name a key, so empty and two-character strings both give an empty
  // sequence even with a modifier set.
  EXPECT_TRUE(KeySequenceFor(u"", kCommandKeyMask).isEmpty());
  EXPECT_TRUE(KeySequenceFor(u"ab", kCommandKeyMask).isEmpty());
}

}  // namespace
}  // namespace platform::ui
