// The editing keys reach the focused widget; undo and redo are always
// taken; other combinations pass.
#include "app/shell/edit_keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/ui/tests/offscreen_qt.h"

namespace zvshell {
namespace {

// Each row builds a key press by hand and asks ActionFor directly, so no widget, focus or
// installed filter is involved.
TEST(EditKeysTest, KeyTable) {
  qt_test::StartOffscreenQt("edit_keys_test");  // key events need the keyboard device of an application
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* action;
  };
  // Modifiers must match as a whole: Ctrl+C is "copy", but Ctrl+Alt+C and plain C give no action.
  // Shift turns Ctrl+Z into "redo", while Ctrl+Shift+A gives nothing.
  const Case cases[] = {
      {Qt::Key_X, Qt::ControlModifier, "cut"},
      {Qt::Key_C, Qt::ControlModifier, "copy"},
      {Qt::Key_V, Qt::ControlModifier, "paste"},
      {Qt::Key_Z, Qt::ControlModifier, "undo"},
      {Qt::Key_A, Qt::ControlModifier, "selectAll"},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "redo"},
      {Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, nullptr},
      {Qt::Key_C, Qt::NoModifier, nullptr},
      {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, nullptr},
      {Qt::Key_Q, Qt::ControlModifier, nullptr},
  };
  for (const Case& c : cases) {
    QKeyEvent event(QEvent::KeyPress, c.key, c.mods);
    const char* got = EditKeyFilter::ActionFor(event);
    // A null action is compared as an empty string, so rows without an action go through the same
    // check.
    EXPECT_STREQ(got ? got : "", c.action ? c.action : "") << c.key;
  }
}

TEST(EditKeysTest, ActionsReachTheFocusedFieldAndUndoIsSwallowedElsewhere) {
  qt_test::StartOffscreenQt("edit_keys_test");
  EditKeyFilter filter;
  // Filters on the application see a key before the widget it is sent to.
  qApp->installEventFilter(&filter);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit(&window);
  auto* button = new QPushButton(QStringLiteral("b"), &window);
  layout->addWidget(field);
  layout->addWidget(button);
  window.show();
  // setText clears the undo history, so the single undo below can only bring back "hello" after
  // the cut.
  field->setText(QStringLiteral("hello"));
  field->setFocus();
  // Focus takes effect only in the active window; without this focusWidget() could be null.
  QApplication::setActiveWindow(&window);
  ASSERT_EQ(QApplication::focusWidget(), field);
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));
  QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(field->text(), QString());
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(field->text(), QStringLiteral("hello"));

  // A button cannot undo: the key is taken anyway and goes no further.
  button->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), button);
  int seen_by_window = 0;
  // Sits on the parent window, where Qt passes a key press the button leaves unaccepted. Returning
  // false lets the event continue, so it only counts.
  struct Counter : QObject {
    int* n;
    explicit Counter(int* count) : n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      // QTest presses the modifier keys first; only the letters count.
      if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Z || key == Qt::Key_C) ++*n;
      }
      return false;
    }
  } counter(&seen_by_window);
  window.installEventFilter(&counter);
  QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(seen_by_window, 0);
  QTest::keyClick(button, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
  // Ctrl+Z added 0 and this press adds 1; the release is not a KeyPress.
  EXPECT_EQ(seen_by_window, 1) << "other combinations pass on";
  qApp->removeEventFilter(&filter);
}

}  // namespace
}  // namespace zvshell
