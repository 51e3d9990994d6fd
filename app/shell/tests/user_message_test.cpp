// The shell's own messages to the person: each key has a text in every
// language (never the key itself), the detail arrives as plain text between
// directional isolates, and the box waits for its OK without blocking.
#include "app/shell/user_message.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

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
    for (const char* key : {"userDefaults_msg_KeptAside", "launchLink_msg_Unreadable"}) {
      SCOPED_TRACE(std::string(language) + " " + key);
      QMessageBox* box = ShowUserMessage(key, detail);
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(box->isVisible());
      const QString text = box->informativeText().isEmpty() ? box->text() : box->informativeText();
      EXPECT_FALSE(text.contains(QString::fromLatin1(key))) << "the key itself is shown";
      EXPECT_FALSE(text.contains(QStringLiteral("%1")));
      if (std::string(key) == "userDefaults_msg_KeptAside") {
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

}  // namespace
}  // namespace zvshell
