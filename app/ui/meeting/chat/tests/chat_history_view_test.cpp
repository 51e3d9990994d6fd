// The history view: each line's direction is the one the layout would work
// out from the line itself, never the line before it; the view follows the
// end only while the reader is there, and keeps the reader's lines when the
// oldest go; links and not-sent lines show in their colours; a selection
// copies as the lines' text; links answer a click and Tab then Return, not
// a drag.
#include "app/ui/meeting/chat/chat_history_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>

#include <iterator>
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

// "<name> said: <text>" with the name a link to `user_id`.
ChatLine LinkLine(const std::string& name, uint64_t user_id, const std::string& text,
                  ChatLine::Kind kind = ChatLine::Kind::kChat) {
  ChatLine line;
  line.kind = kind;
  line.runs.push_back({name, true, user_id});
  line.runs.push_back({" said: "});
  line.runs.push_back({text});
  if (kind == ChatLine::Kind::kNotSent) line.runs.push_back({" (not sent)"});
  return line;
}

// A history, its model and a shown view of it.
struct ShownHistory {
  explicit ShownHistory(size_t max_lines = ChatHistory::kMaxLines, QSize size = QSize(300, 120))
      : history(max_lines), model(history) {
    controls_test::StartOffscreenQt();
    view.setHistoryModel(&model);
    view.setLinkHandler([this](const std::string& link) {
      links.push_back(link);
      return true;
    });
    view.resize(size);
    view.show();
    QApplication::processEvents();
  }
  ~ShownHistory() { view.setHistoryModel(nullptr); }
  void Add(int count, const std::string& prefix = "line ") {
    for (int i = 0; i < count; ++i) history.append(Line(prefix + std::to_string(next++)));
    QApplication::processEvents();
  }
  // The text of the first line that shows in the viewport.
  QString FirstVisible() {
    for (int i = 0; i < view.lineCount(); ++i) {
      if (view.characterRect({i, 0}).bottom() > 0) return view.lineText(i);
    }
    return {};
  }
  bool LastLineVisible() {
    const int last = view.lineCount() - 1;
    const QRect rect = view.characterRect({last, static_cast<int>(view.lineText(last).size())});
    return rect.top() >= 0 && rect.bottom() <= view.viewport()->height();
  }
  // The line holding `text`.
  int LineOf(const QString& text) const {
    for (int i = 0; i < view.lineCount(); ++i) {
      if (view.lineText(i).contains(text)) return i;
    }
    return -1;
  }
  // Where the `nth` character of the line holding `text` is drawn.
  QPoint PointIn(const QString& text, int nth) {
    return view.characterRect({LineOf(text), nth}).center() + QPoint(1, 0);
  }

  ChatHistory history;
  ChatHistoryModel model;
  ChatHistoryView view;
  std::vector<std::string> links;
  int next = 0;
};

// Lines appended one at a time and in one batch, after lines of the other
// direction: each line holds its own direction, the one Qt gives the same
// text in a document of its own (its first strong character; none:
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
    for (int i = 0; i < view.lineCount(); ++i) {
      const Case& c = cases[static_cast<size_t>(i)];
      EXPECT_EQ(view.lineDirection(i), c.expected) << c.text;
      // The same text in a document of its own, its direction left to Qt.
      QTextDocument alone;
      alone.setPlainText(view.lineText(i));
      EXPECT_EQ(alone.begin().textDirection(), c.expected) << c.text;
    }
  }
}

// A line is drawn in the direction of its own first strong character
// outside isolates, in a window laid out either way: a name written right
// to left, isolated at the start of the sentence, does not turn the
// sentence round; a message of its own in Hebrew reads right to left. The
// line keeps the direction it is drawn in.
TEST(ChatHistoryViewTest, ANameInIsolatesDoesNotTurnItsLineRound) {
  struct Case {
    const char* label;
    std::string text;
    Qt::LayoutDirection drawn;
  };
  const Case cases[] = {
      {"latin", "hello there", Qt::LeftToRight},
      {"hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D there", Qt::RightToLeft},
      {"isolated hebrew name first", "\u2068\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\u2069 to Everyone said: hi", Qt::LeftToRight},
      {"isolated latin name, hebrew after", "\u2068bob\u2069 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", Qt::RightToLeft},
  };
  for (const Qt::LayoutDirection window : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(window == Qt::LeftToRight ? "window left to right" : "window right to left");
    ShownHistory shown(100, QSize(400, 200));
    shown.view.setLayoutDirection(window);
    for (const Case& c : cases) shown.history.append(Line(c.text));
    shown.view.viewport()->grab();
    ASSERT_EQ(shown.view.lineCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < shown.view.lineCount(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.label);
      // Read right to left, the line's logical start is drawn to the right
      // of its end.
      const QTextLayout* layout = shown.view.lineLayout(i);
      ASSERT_NE(layout, nullptr);
      ASSERT_EQ(layout->lineCount(), 1);
      const QTextLine line = layout->lineAt(0);
      const bool right_to_left = line.cursorToX(0) > line.cursorToX(static_cast<int>(shown.view.lineText(i).size()));
      EXPECT_EQ(right_to_left ? Qt::RightToLeft : Qt::LeftToRight, c.drawn);
      EXPECT_EQ(shown.view.lineDirection(i), c.drawn);
    }
  }
}

// The reader decides: at the end the view follows new lines, also after
// the view is resized (its lines wrap anew); scrolled back it keeps the
// reader's lines in place, also when the full history drops its oldest
// lines from the front (a few, or hundreds before the reader came).
TEST(ChatHistoryViewTest, FollowsTheEndOnlyWhileTheReaderIsThere) {
  struct Case {
    const char* label;
    size_t max_lines;
    bool scrolled_back;
    QSize resized;
    int before = 30;  // lines before the reader looks
  };
  const Case cases[] = {
      {"at the end", 1000, false, {}},
      {"at the end, oldest lines dropped", 40, false, {}},
      {"at the end, the view narrowed", 1000, false, {170, 120}},
      {"at the end, the view widened", 1000, false, {600, 100}},
      {"scrolled back", 1000, true, {}},
      {"scrolled back, oldest lines dropped", 40, true, {}},
      {"at the end, hundreds dropped", 150, false, {}, 400},
      {"scrolled back, hundreds dropped", 150, true, {}, 400},
  };
  // Long enough to wrap in the narrower views.
  const std::string text = "words enough to wrap ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ShownHistory shown(c.max_lines);
    shown.Add(c.before, text);
    ASSERT_TRUE(shown.LastLineVisible()) << "a new view starts at its end";
    QScrollBar* bar = shown.view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    if (c.scrolled_back) bar->setValue(bar->maximum() / 2);
    if (c.resized.isValid()) {
      shown.view.resize(c.resized);
      QApplication::processEvents();
      EXPECT_TRUE(shown.LastLineVisible()) << "resized, the view left the end";
    }
    QApplication::processEvents();
    const QString first = shown.FirstVisible();
    for (int i = 0; i < 3; ++i) shown.Add(5, text);  // in batches
    shown.Add(1, text);
    if (c.scrolled_back) {
      EXPECT_EQ(shown.FirstVisible(), first) << "the reader's lines moved";
      EXPECT_FALSE(shown.LastLineVisible());
    } else {
      EXPECT_TRUE(shown.LastLineVisible()) << shown.FirstVisible().toStdString();
      EXPECT_EQ(bar->value(), bar->maximum());
    }
    EXPECT_EQ(shown.view.lineCount(), static_cast<int>(std::min<size_t>(c.before + 16, c.max_lines)));
  }
}

// The line's formats reach the screen: a link in its colour, the rest of a
// line that was not sent in red, a plain line in neither.
TEST(ChatHistoryViewTest, LinksAndUnsentLinesShowInTheirColours) {
  struct Case {
    const char* label;
    ChatLine line;
    bool link_colour;
    bool unsent_colour;
  };
  const Case cases[] = {
      {"plain", Line("System: nothing coloured here [12:00:00]"), false, false},
      {"link", LinkLine("WWWWWWWW", 2, "hello"), true, false},
      {"not sent", LinkLine("WWWWWWWW", 2, "lost words here", ChatLine::Kind::kNotSent), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ShownHistory shown(100, QSize(400, 80));
    QFont font = shown.view.font();
    font.setPixelSize(20);
    shown.view.setFont(font);
    shown.history.append(c.line);
    QApplication::processEvents();
    const QImage image = controls_test::Grab(*shown.view.viewport());
    int link = 0, unsent = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        link += controls_test::Near(pixel, 0x41, 0x51, 0x6C, 12) ? 1 : 0;
        unsent += controls_test::Near(pixel, 0xC0, 0x39, 0x2B, 12) ? 1 : 0;
      }
    }
    EXPECT_EQ(link > 10, c.link_colour) << link << " pixels of the link colour";
    EXPECT_EQ(unsent > 10, c.unsent_colour) << unsent << " pixels of the not-sent colour";
  }
}

// A selection copies as the lines' plain text, one line each, names and
// markup as written.
TEST(ChatHistoryViewTest, ASelectionCopiesTheLinesText) {
  ShownHistory shown;
  shown.history.append(LinkLine("Eve <b>", 7, "hi <i>there</i>"));
  shown.history.append(Line("System: second"));
  shown.view.selectAll();
  shown.view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Eve <b> said: hi <i>there</i>\nSystem: second"));
  // Part of a line: a name.
  shown.view.setSelection({0, 0}, {0, 4});
  shown.view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Eve "));
  QApplication::clipboard()->clear();
}

// A click on a link follows it; a drag along it selects instead; Tab and
// Shift+Tab walk the links in both directions and Return follows the one
// selected.
TEST(ChatHistoryViewTest, LinksAnswerAClickAndTheKeyboardButNotADrag) {
  ShownHistory shown(100, QSize(400, 200));
  shown.history.append(LinkLine("a rather long name", 40, "first"));
  shown.history.append(Line("System: no link here"));
  shown.history.append(LinkLine("bob", 2, "second"));
  QApplication::processEvents();
  QWidget* viewport = shown.view.viewport();

  QTest::mouseClick(viewport, Qt::LeftButton, {}, shown.PointIn("a rather long name", 3));
  EXPECT_EQ(shown.links, std::vector<std::string>{"zvChat://40"});
  QTest::mouseClick(viewport, Qt::LeftButton, {}, shown.PointIn("System: no link", 3));
  EXPECT_EQ(shown.links.size(), 1u) << "a click beside the links";
  shown.links.clear();
  QTest::mousePress(viewport, Qt::LeftButton, {}, shown.PointIn("a rather long name", 1));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, shown.PointIn("a rather long name", 16));
  EXPECT_TRUE(shown.links.empty()) << "a drag along a link is no click";

  shown.view.activateWindow();
  shown.view.setFocus();
  shown.view.setSelection({0, 0}, {0, 0});
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* selected;
  };
  const Step steps[] = {
      {Qt::Key_Tab, Qt::NoModifier, "a rather long name"},
      {Qt::Key_Tab, Qt::NoModifier, "bob"},
      {Qt::Key_Backtab, Qt::ShiftModifier, "a rather long name"},
  };
  for (const Step& step : steps) {
    QTest::keyClick(&shown.view, step.key, step.modifiers);
    EXPECT_EQ(shown.view.selectedText(), QString::fromUtf8(step.selected));
  }
  QTest::keyClick(&shown.view, Qt::Key_Return);
  EXPECT_EQ(shown.links, std::vector<std::string>{"zvChat://40"});
}

// A selection across lines, dragged with the mouse or made with Shift and
// the arrow keys, copies every line it covers, each whole and on its own
// line; it keeps to its lines when the oldest line goes.
TEST(ChatHistoryViewTest, ASelectionAcrossLinesCopiesThemWhole) {
  ShownHistory shown(3, QSize(400, 200));
  shown.history.append(Line("first line"));
  shown.history.append(LinkLine("bob", 2, "second line"));
  shown.history.append(Line("third line"));
  QApplication::processEvents();
  QWidget* viewport = shown.view.viewport();
  const auto copied = [&] {
    QApplication::clipboard()->clear();
    QTest::keyClick(&shown.view, Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
  };

  QTest::mousePress(viewport, Qt::LeftButton, {}, shown.PointIn("first line", 6));
  QTest::mouseMove(viewport, shown.PointIn("second line", 2));
  QTest::mouseMove(viewport, shown.PointIn("third line", 5));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, shown.PointIn("third line", 5));
  EXPECT_EQ(copied(), QStringLiteral("line\nbob said: second line\nthird"));
  EXPECT_TRUE(shown.links.empty()) << "a drag from a line is no click on its link";

  shown.view.setSelection({0, 0}, {0, 0});
  for (int i = 0; i < 2; ++i) QTest::keyClick(&shown.view, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&shown.view, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(copied(), QStringLiteral("first line\nbob said: second line\nthird line"));
  QTest::keyClick(&shown.view, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(copied(), QStringLiteral("first line\nbob said: second line\nthird lin"));

  shown.history.append(Line("fourth line"));
  EXPECT_EQ(copied(), QStringLiteral("bob said: second line\nthird lin"));
  QApplication::clipboard()->clear();
}

// A screen reader reads the lines as text and follows the selection.
TEST(ChatHistoryViewTest, AScreenReaderReadsTheLinesAndTheSelection) {
  ShownHistory shown;
  shown.history.append(LinkLine("Eve <b>", 7, "hi"));
  shown.history.append(Line("System: second"));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&shown.view);
  ASSERT_NE(accessible, nullptr);
  QAccessibleTextInterface* text = accessible->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(accessible->state().readOnly);
  const QString all = QStringLiteral("Eve <b> said: hi\nSystem: second");
  EXPECT_EQ(text->characterCount(), all.size());
  EXPECT_EQ(text->text(0, text->characterCount()), all);
  text->setSelection(0, 14, 24);
  EXPECT_EQ(shown.view.selectedText(), QStringLiteral("hi\nSystem:"));
  int start = 0, end = 0;
  text->selection(0, &start, &end);
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(14, 24));
}

}  // namespace
}  // namespace zvchat
