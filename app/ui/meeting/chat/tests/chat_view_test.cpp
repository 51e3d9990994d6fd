// The chat panel as widgets on Qt's offscreen platform: the keys of the
// input field (with an input method composing), the history view that
// appends and drops blocks instead of rebuilding, escaped names and id
// links, the real English texts of a system line, and the input cap.
#include "app/ui/meeting/chat/chat_view.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QInputMethodEvent>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>

#include <functional>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/tests/controls_test_env.h"
#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/controls/tests/hostile_texts.h"
#include "app/ui/meeting/chat/chat_history_model.h"
#include "app/ui/meeting/chat/chat_history_view.h"
#include "app/ui/meeting/chat/tests/chat_fixture.h"

namespace {

using chat_test::TestRoom;

using zvchat::ChatHistoryView;
using zvchat::DVNZVViewChatCtrl;

zvmodels::ChatMsgInfoObj ChatViewMsg(const std::string& text, int64_t src, int64_t dst = 0) {
  zvmodels::ChatMsgInfoObj message;
  message.msg = text;
  message.src_user_id = src;
  message.dst_user_id = dst;
  return message;
}

class ChatPanelTest : public ::testing::Test {
 protected:
  explicit ChatPanelTest(size_t max_lines = zvchat::ChatHistory::kMaxLines) {
    controls_test::StartOffscreenQt();
    room.Add(1, "alice");
    room.Add(2, "bob");
    room.Add(3, "carol");
    panel = std::make_unique<DVNZVViewChatCtrl>(room, clock, nullptr, max_lines);
    panel->resize(300, 400);
    panel->show();
  }
  ~ChatPanelTest() override {
    panel.reset();
    controls_test::SpinPending();
  }
  QString Shown() const { return panel->textView_Chat()->toPlainText(); }
  QString LastShownLine() const {
    const ChatHistoryView* view = panel->textView_Chat();
    return view->lineText(view->lineCount() - 1);
  }

  TestRoom room;
  controls_test::FakeClock clock;
  std::unique_ptr<DVNZVViewChatCtrl> panel;
};

TEST_F(ChatPanelTest, EnterSendsShiftEnterBreaksTheLineComposingSendsNothing) {
  auto* input = panel->textView_Msg();
  input->setFocus();
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_TRUE(room.sent.empty()) << "an empty field sends nothing";
  QTest::keyClicks(input, "hello");
  QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(input, "world");
  EXPECT_TRUE(room.sent.empty());
  EXPECT_EQ(input->toPlainText(), "hello\nworld");

  // An input method composing: Return belongs to it.
  QInputMethodEvent compose(QStringLiteral("ni"), {});
  QCoreApplication::sendEvent(input, &compose);
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_TRUE(room.sent.empty());
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("\xe4\xbd\xa0"));
  QCoreApplication::sendEvent(input, &commit);

  QTest::keyClick(input, Qt::Key_Enter);
  ASSERT_EQ(room.sent.size(), 1u);
  // (With no input method here the composing Return reached the field.)
  EXPECT_EQ(room.sent[0].msg.rfind("hello\nworld", 0), 0u);
  EXPECT_EQ(room.sent[0].msg.substr(room.sent[0].msg.size() - 3), "\xe4\xbd\xa0");
  EXPECT_TRUE(input->toPlainText().isEmpty());
}

// The chat area comes back from the full screen's pop-out window filling
// its panel, as it left it: no strip under the input.
TEST_F(ChatPanelTest, BackFromThePopOutTheAreaFillsThePanel) {
  QWidget* area = panel->view_ChatArea();
  ASSERT_EQ(area->geometry(), panel->rect());
  QWidget pop;
  pop.resize(320, 480);
  area->setParent(&pop);
  panel->resize(300, 433);  // the window changed meanwhile
  panel->restoreFromPopWindow();
  EXPECT_EQ(area->parentWidget(), panel.get());
  EXPECT_EQ(area->geometry(), panel->rect());
  EXPECT_TRUE(area->isVisible());
}

TEST_F(ChatPanelTest, AFailedSendStaysInTheFieldAndIsMarked) {
  room.accept = false;
  panel->textView_Msg()->setPlainText("lost");
  panel->btn_SendMsg()->click();
  EXPECT_EQ(panel->lastSendResult(), zvchat::ChatController::SendResult::kNotSent);
  EXPECT_EQ(panel->textView_Msg()->toPlainText(), "lost");
  EXPECT_TRUE(Shown().contains(zvcontrols::ZVCommonString::getCommonStringByKey("chatView_chatMsg_SendFailed")));
}

TEST_F(ChatPanelTest, SystemLineInEnglish) {
  panel->OnUserEnter(room.Obj(2));
  EXPECT_EQ(Shown(), QString::fromUtf8("System: Participant \u2068bob\u2069 joined the meeting. [00:16:40]"));
  clock.Advance(1.0);
  panel->OnUserEnableChat(1, true);
  EXPECT_TRUE(Shown().endsWith("\nSystem: You may chat again. [00:16:41]")) << Shown().toStdString();
}

// Each kind of line reads as a sentence: no blank before its first word,
// one blank between the pieces, whoever is a link.
TEST_F(ChatPanelTest, LinesStartAtTheirFirstWordWithOneBlankBetweenPieces) {
  struct Case {
    const char* label;
    std::function<void()> add;
    const char* shown;
  };
  const Case cases[] = {
      {"received by all", [&] { panel->OnChatMsg(ChatViewMsg("hi", 3, 0)); }, "carol to Everyone said: hi [00:16:40]"},
      {"received privately", [&] { panel->OnChatMsg(ChatViewMsg("psst", 3, 1)); }, "carol to Me said: psst [00:16:40]"},
      {"sent to all",
       [&] {
         panel->textView_Msg()->setPlainText("hello");
         panel->btn_SendMsg()->click();
       },
       "Me to Everyone said: hello [00:16:40]"},
      {"a message's own blanks stay", [&] { panel->OnChatMsg(ChatViewMsg("  two", 3, 0)); },
       "carol to Everyone said:   two [00:16:40]"},
      {"system", [&] { panel->OnRoomEnableChat(true); }, "System: Chat is turned on. [00:16:40]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.add();
    QString last = LastShownLine();
    // Isolates around peers' names are not the point here.
    last.remove(QChar(0x2068)).remove(QChar(0x2069));
    EXPECT_EQ(last, QString::fromUtf8(c.shown));
  }
}

// In a narrow panel the line breaks at the blank before the time when the
// time does not fit: a message's last word (or last characters of a
// Chinese message, which may break between any two) is never pulled onto
// the next line to keep the time company, and the time is never cut.
TEST_F(ChatPanelTest, TheTimeWrapsAtItsBlankAndNeverPullsTheMessageApart) {
  const QString messages[] = {QString::fromUtf8("\u65e9\u4e0a\u597d\uff01"),  // "Good morning!"
                              QStringLiteral("see you at the lake")};
  for (const QString& m : messages) panel->OnChatMsg(ChatViewMsg(m.toStdString(), 3, 0));
  ChatHistoryView* view = panel->textView_Chat();
  const int first = view->lineCount() - 2;
  for (int width = 180; width <= 420; width += 6) {
    SCOPED_TRACE(width);
    panel->resize(width, 400);
    QApplication::processEvents();
    // The view lays a line out when it draws it.
    view->viewport()->grab();
    for (int i = first; i < view->lineCount(); ++i) {
      const QString text = view->lineText(i);
      const int stamp = static_cast<int>(text.lastIndexOf(QLatin1Char('[')));
      ASSERT_GT(stamp, 1) << text.toStdString();
      const QTextLayout* layout = view->lineLayout(i);
      ASSERT_NE(layout, nullptr);
      const QTextLine timeLine = layout->lineForTextPosition(stamp);
      const QTextLine lastLine = layout->lineForTextPosition(stamp - 2);
      ASSERT_TRUE(timeLine.isValid() && lastLine.isValid());
      EXPECT_EQ(timeLine.lineNumber(), layout->lineForTextPosition(static_cast<int>(text.size()) - 1).lineNumber())
          << "the time is cut: " << text.toStdString();
      // The message's own text stays on the line it starts on when all of
      // it fits there (the messages are shorter than the narrowest panel).
      const int messageStart = stamp - 1 - static_cast<int>(messages[i - first].size());
      const QTextLine startLine = layout->lineForTextPosition(messageStart);
      const QFontMetricsF metrics(layout->font());
      if (metrics.horizontalAdvance(text.mid(startLine.textStart(), stamp - 1 - startLine.textStart())) <
          startLine.width() - 1) {
        EXPECT_EQ(startLine.lineNumber(), lastLine.lineNumber()) << "the message is pulled apart: " << text.toStdString();
      }
      if (timeLine.lineNumber() == lastLine.lineNumber()) continue;
      EXPECT_EQ(timeLine.textStart(), stamp) << "the time's line starts inside it: " << text.toStdString();
      // The time went onto a line of its own because it did not fit
      // beside the message's end: the end line was not cut short.
      const QString endLine = text.mid(lastLine.textStart(), stamp - lastLine.textStart());
      EXPECT_GT(metrics.horizontalAdvance(endLine + text.mid(stamp)), lastLine.width() - 1)
          << "the time could have stayed: " << text.toStdString();
    }
  }
}

TEST_F(ChatPanelTest, NamesAreTextAndLinksCarryIds) {
  zvmodels::ChatMsgInfoObj proxied = ChatViewMsg("hi <i>there</i>", 40, 0);
  proxied.src_real_user = {7, 9001, "Eve <b>zvChat://2</b>"};
  panel->OnChatMsg(proxied);
  const QString shown = Shown();
  EXPECT_TRUE(shown.startsWith(QString::fromUtf8("\u2068Eve <b>zvChat://2</b>\u2069 to Everyone said: hi <i>there</i> [")))
      << shown.toStdString();
  // The anchors: the sender's id, then everybody.
  QStringList anchors;
  for (int i = 0; i < panel->textView_Chat()->lineCount(); ++i) {
    for (const ChatHistoryView::Link& link : panel->textView_Chat()->lineLinks(i)) {
      if (!link.href.isEmpty() && (anchors.isEmpty() || anchors.back() != link.href)) anchors << link.href;
    }
  }
  EXPECT_EQ(anchors, (QStringList{"zvChat://40", "zvChat://0"}));

  // Clicking the name opens a private chat with that participant.
  auto* view = panel->textView_Chat();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->characterRect({0, 2}).center());
  EXPECT_EQ(panel->popBtn_ChatUser()->currentText(), "Eve <b>zvChat://2</b>");
  EXPECT_EQ(panel->popBtn_ChatUser()->currentData().toULongLong(), 40u);
}

// A name is its owner's text wherever the chat shows it: in the "joined"
// line and before its messages, isolated (an override cannot turn the
// sentence or the message round) and never markup, with no image in the
// history; in the receivers' menu, as written.
TEST_F(ChatPanelTest, ANameShowsAsItsOwnIsolatedTextInLinesAndTheReceiversMenu) {
  const zvtests::ResourceGuard guard;
  const int requests = zvtests::ResourceRequests();
  uint32_t id = 10;
  for (const auto& h : zvtests::HostileTexts()) {
    SCOPED_TRACE(h.label);
    // A name that is not UTF-8 never leaves the user list's conversion
    // (the window's record keeps no name), so it reaches no widget here.
    if (h.plain.contains(QChar::ReplacementCharacter)) continue;
    // The room's list writes a name's last '/' as a space ("Family/Given").
    std::string listed = h.utf8;
    CUserManager::FormatName(listed);
    const QString plain = listed == h.utf8 ? h.plain : QString::fromStdString(listed);
    room.Add(++id, h.utf8);
    clock.Advance(1.0);
    panel->OnUserEnter(room.Obj(id));
    clock.Advance(1.0);
    panel->OnChatMsg(ChatViewMsg("after the name", id, 0));
    const ChatHistoryView* view = panel->textView_Chat();
    int joined = -1, chat_line = -1;
    for (int i = 0; i < view->lineCount(); ++i) {
      if (view->lineText(i).contains(QStringLiteral(" joined the meeting."))) joined = i;
      if (view->lineText(i).contains(QStringLiteral("said: after the name"))) chat_line = i;
    }
    ASSERT_TRUE(joined >= 0 && chat_line >= 0);
    EXPECT_TRUE(zvtests::IsolatedIn(view->lineText(joined), plain)) << view->lineText(joined).toStdString();
    EXPECT_TRUE(zvtests::IsolatedIn(view->lineText(chat_line), plain)) << view->lineText(chat_line).toStdString();
    for (const int i : {joined, chat_line}) {
      for (const QTextLayout::FormatRange& range : view->lineFormats(i)) EXPECT_FALSE(range.format.isImageFormat());
    }
    QComboBox* receivers = panel->popBtn_ChatUser();
    const int entry = receivers->findData(QVariant::fromValue<qulonglong>(id));
    ASSERT_GE(entry, 0);
    EXPECT_EQ(receivers->itemText(entry), plain);
  }
  panel->grab();
  EXPECT_EQ(zvtests::ResourceRequests(), requests) << "the history asked for a file";
}

// The menu follows the controller's list through joins, a leave from the
// middle and a rename, entry for entry.
TEST_F(ChatPanelTest, TheReceiversMenuFollowsJoinsLeavesAndRenames) {
  QComboBox* receivers = panel->popBtn_ChatUser();
  const auto entries = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < receivers->count(); ++i)
      out.push_back(receivers->itemText(i).toStdString() + "#" + std::to_string(receivers->itemData(i).toULongLong()));
    return out;
  };
  const auto wanted = [&] {
    std::vector<std::string> out;
    for (const auto& r : panel->controller().receivers()) out.push_back(r.title + "#" + std::to_string(r.tag));
    return out;
  };
  for (uint32_t id : {2u, 3u}) panel->OnUserEnter(room.Obj(id));
  room.Add(4, "dave");
  panel->OnUserEnter(room.Obj(4));
  EXPECT_EQ(entries(), wanted());
  EXPECT_EQ(receivers->count(), static_cast<int>(wanted().size()));
  panel->OnUserLeave(3);
  EXPECT_EQ(entries(), wanted());
  zvmodels::RoomUserInfoObj renamed = room.Obj(2);
  renamed.strNickName = "bobby";
  panel->OnUserUpdateInfo(renamed);
  EXPECT_EQ(entries(), wanted());
  EXPECT_GE(receivers->findText(QStringLiteral("bobby")), 0);
}

TEST_F(ChatPanelTest, InputIsCutAtTheRoomsLimit) {
  std::string big(zvchat::kMaxMessageBytes - 1, 'a');
  big += "\xe4\xbd\xa0\xe4\xbd\xa0";  // crosses the limit inside a character
  big += std::string(64 << 10, 'b');
  panel->textView_Msg()->setPlainText(QString::fromStdString(big));
  const QByteArray kept = panel->textView_Msg()->toPlainText().toUtf8();
  EXPECT_EQ(static_cast<size_t>(kept.size()), zvchat::kMaxMessageBytes - 1);
  panel->onSendMsg();
  ASSERT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(room.sent[0].msg.size(), zvchat::kMaxMessageBytes - 1);

  // A megabyte pasted after a few typed characters keeps them and fills
  // only the rest.
  panel->textView_Msg()->setPlainText("abc");
  panel->textView_Msg()->moveCursor(QTextCursor::End);
  QGuiApplication::clipboard()->setText(QString(1 << 20, QLatin1Char('x')));
  panel->textView_Msg()->paste();
  QGuiApplication::clipboard()->clear();
  const QString now = panel->textView_Msg()->toPlainText();
  EXPECT_EQ(static_cast<size_t>(now.toUtf8().size()), zvchat::kMaxMessageBytes);
  EXPECT_TRUE(now.startsWith("abcxxx"));
}

class SmallHistoryTest : public ChatPanelTest {
 protected:
  SmallHistoryTest() : ChatPanelTest(3) {}
};

TEST_F(SmallHistoryTest, TheViewAppendsAndDropsLinesWithTheModel) {
  ChatHistoryView* view = panel->textView_Chat();
  // An append adds a line after the others: the earlier line keeps its
  // layout, never laid out again.
  panel->OnChatMsg(ChatViewMsg("one", 2));
  const QTextLayout* first = view->lineLayout(0);
  panel->OnChatMsg(ChatViewMsg("two", 2));
  EXPECT_EQ(view->lineLayout(0), first);
  EXPECT_EQ(view->lineCount(), 2);
  for (const char* text : {"three", "four", "five"}) panel->OnChatMsg(ChatViewMsg(text, 2));
  EXPECT_EQ(view->lineCount(), 3);
  EXPECT_TRUE(view->lineText(0).contains("three"));
  EXPECT_TRUE(view->lineText(2).contains("five"));
  EXPECT_EQ(panel->historyModel()->rowCount(), 3);
}

}  // namespace
