// The shell's own messages to the person: each key has a text in every
// language (never the key itself), the detail arrives as plain text between
// directional isolates, and the box waits for its OK without blocking.
#include "app/shell/user_message.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

#include "app/ui/controls/strings/zv_common_string.h"
#include "platform/ui/tests/offscreen_qt.h"

namespace zvshell {
namespace {

TEST(UserMessage, EachMessageHasItsTextInEveryLanguageAndTheDetailStaysPlain) {
  qt_test::StartOffscreenQt("user_message_test");
  const std::string detail = "/home/u/.config/zorvex/<b>user</b>-defaults.json.bad \xE2\x80\xAE" "gpj.exe";
  zvcontrols::ZVCommonString& strings = zvcontrols::ZVCommonString::instance();
  for (const char* language : {"en", "zh-Hans", "zh-Hant"}) {
    ASSERT_TRUE(strings.onLanguage(language)) << language;
    for (const char* key : {"userDefaults_msg_KeptAside", "userDefaults_msg_LeftInPlace", "launchLink_msg_Unreadable"}) {
      SCOPED_TRACE(std::string(language) + " " + key);
      QMessageBox* box = ShowUserMessage(key, detail);
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(box->isVisible());
      const QString text = box->informativeText().isEmpty() ? box->text() : box->informativeText();
      EXPECT_FALSE(text.contains(QString::fromLatin1(key))) << "the key itself is shown";
      EXPECT_FALSE(text.contains(QStringLiteral("%1")));
      if (std::string(key) != "launchLink_msg_Unreadable") {
        const QString isolated = QChar(0x2068) + QString::fromStdString(detail) + QChar(0x2069);
        EXPECT_TRUE(text.contains(isolated)) << text.toStdString();
      }
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      ASSERT_EQ(box->buttons().size(), 1);
      box->buttons().front()->click();
      QApplication::processEvents();
    }
  }
  strings.onLanguage("en");
}

// A burst of the same message (bad links from a desktop that hands them
// over fast) is one box, above the window in view; another text is a box
// of its own.
TEST(UserMessage, TheSameMessageWhileOpenIsOneBoxAboveTheWindowInView) {
  qt_test::StartOffscreenQt("user_message_test");
  ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage("en"));
  QWidget window;
  window.resize(400, 300);
  window.show();
  window.activateWindow();
  QApplication::processEvents();
  QMessageBox* first = ShowUserMessage("launchLink_msg_Unreadable", "");
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ShowUserMessage("launchLink_msg_Unreadable", ""), first);
  ASSERT_NE(first->windowHandle(), nullptr);
  EXPECT_EQ(first->windowHandle()->transientParent(), window.windowHandle());
  EXPECT_FALSE(first->isModal()) << "the window it is about stays usable";
  QMessageBox* other = ShowUserMessage("userDefaults_msg_KeptAside", "/a/b.bad");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  int boxes = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) boxes += qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible();
  EXPECT_EQ(boxes, 2);
  // Once closed, the next one is a new box.
  first->buttons().front()->click();
  other->buttons().front()->click();
  QApplication::processEvents();
  QMessageBox* again = ShowUserMessage("launchLink_msg_Unreadable", "");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->isVisible());
  again->buttons().front()->click();
  QApplication::processEvents();
}

}  // namespace
}  // namespace zvshell
