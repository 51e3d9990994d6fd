// The history view's text blocks: each line's direction is the one the
// layout would work out from the line itself, never the line before it.
#include "app/ui/meeting/chat/chat_history_view.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextDocument>

#include <string>
#include <vector>

#include "app/ui/controls/tests/controls_test_env.h"
#include "app/ui/meeting/chat/chat_history.h"
#include "app/ui/meeting/chat/chat_history_model.h"

namespace zvchat {
namespace {

ChatLine Line(const std::string& text) {
  ChatLine line;
  line.runs.push_back({text});
  return line;
}

// Lines appended one at a time and in one batch, after lines of the other
// direction: each block holds its own line's direction, the one Qt gives
// the same text in a block of its own (its first strong character; none:
// left to right).
TEST(ChatHistoryViewTest, EachLineTakesItsOwnDirectionNotThePreviousLines) {
  controls_test::StartOffscreenQt();
  struct Case {
    std::string text;
    Qt::LayoutDirection expected;
  };
  const std::vector<Case> cases = {
      {"hello", Qt::LeftToRight},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D hello", Qt::RightToLeft},   // Hebrew first
      {"hello \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", Qt::LeftToRight},   // Latin first
      {"123 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", Qt::RightToLeft},      // digits, then Arabic
      {"12:30 !", Qt::LeftToRight},                                   // no strong character
  };
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "one batch" : "one at a time");
    ChatHistory history;
    ChatHistoryModel model(history);
    ChatHistoryView view;
    view.setHistoryModel(&model);
    if (batch) {
      std::vector<ChatLine> lines;
      for (const Case& c : cases) lines.push_back(Line(c.text));
      history.append(std::move(lines));
    } else {
      for (const Case& c : cases) history.append(Line(c.text));
    }
    ASSERT_EQ(view.lineCount(), static_cast<int>(cases.size()));
    QTextBlock block = view.document()->begin();
    for (const Case& c : cases) {
      ASSERT_TRUE(block.isValid());
      EXPECT_EQ(block.blockFormat().layoutDirection(), c.expected) << c.text;
      // The same text in a document of its own, its direction left to Qt.
      QTextDocument alone;
      alone.setPlainText(block.text());
      EXPECT_EQ(alone.begin().textDirection(), c.expected) << c.text;
      block = block.next();
    }
  }
}

}  // namespace
}  // namespace zvchat
