// The mark-tool palette as a real window under a private Xvfb with openbox,
// beside a real window that stands for the meeting window: a left column of
// other panels and the board's data area right of it. The palette, framed
// by the window manager (title bar included), lies inside the data area
// when shown, and again after the window is moved and made smaller or
// larger; over an area too short for one column its buttons go into more.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QHBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/whiteboard/marktool/mark_tool_window.h"
#include "app/ui/whiteboard/wb_page_item_view.h"
#include "platform/ui/tests/qt_wait.h"
#include "app/ui/controls/tests/real_windows.h"
#include "tools/testing/x_session.h"

namespace wbui {
namespace {

std::string Text(const QRect& r) { return controls_test::RectText(r); }

QRect GlobalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The window manager's frame around a window, title bar included, from the
// native window's margins now (the widget's frame geometry is a copy from
// an earlier event); the window alone while it is not framed.
QRect Framed(const QWidget& w) {
  const QWindow* native = w.windowHandle();
  return native != nullptr ? w.geometry().marginsAdded(native->frameMargins()) : w.geometry();
}

using MarkToolX11 = controls_test::RealWindowTest;

TEST_F(MarkToolX11, ThePaletteStaysInsideTheDataAreaAsTheWindowMovesAndChangesSize) {
  QWidget meeting;
  meeting.setWindowTitle(QStringLiteral("meeting"));
  auto* row = new QHBoxLayout(&meeting);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* side = new QWidget(&meeting);  // the participant list, documents, chat
  side->setFixedWidth(240);
  auto* area = new QWidget(&meeting);
  row->addWidget(side);
  row->addWidget(area, 1);
  meeting.setGeometry(100, 80, 900, 700);
  meeting.show();
  ASSERT_TRUE(qt_test::SpinUntil([&] { return meeting.isVisible() && meeting.windowHandle()->isExposed(); },
                                 std::chrono::seconds(10)));

  DVNZVMarkToolWhiteBoardCtrl tool;
  DVNZVMarkToolWindow palette(&tool);
  palette.ownerWindowBlock = [area] { return area; };
  // Laid out as the meeting window does: the chat pane's width (narrower
  // than the column beside the board) and the board's height from the
  // window's foot, so that the window's own formula alone would put the
  // palette over the column.
  palette.placementBlock = [&meeting, area]() -> std::optional<WBPalettePlacement> {
    WBPalettePlacement p;
    const QRect frame = meeting.geometry();
    p.mainFrame = {static_cast<double>(frame.x()), static_cast<double>(frame.y()),
                   static_cast<double>(frame.width()), static_cast<double>(frame.height())};
    p.chatWidth = 180;
    p.wbHeight = frame.height() - 40;
    const QRect a = GlobalRect(area);
    p.dataArea = {static_cast<double>(a.x()), static_cast<double>(a.y()), static_cast<double>(a.width()),
                  static_cast<double>(a.height())};
    return p;
  };
  palette.followResizesOf(area);
  tool.showWindow();

  // The window manager frames the palette and places the window some time
  // after each change: checked once both are at rest.
  const auto inside = [&] {
    return palette.isVisible() && Framed(palette) != palette.geometry() && GlobalRect(area).contains(Framed(palette));
  };
  EXPECT_TRUE(qt_test::SpinUntil(inside, std::chrono::seconds(10)))
      << "palette " << Text(Framed(palette)) << " area " << Text(GlobalRect(area));
  EXPECT_EQ(palette.buttonRows(), 14) << "a tall area holds the buttons in one column";

  const QRect windows[] = {QRect(300, 200, 900, 700), QRect(40, 30, 760, 420), QRect(60, 50, 1000, 900)};
  for (const QRect& to : windows) {
    SCOPED_TRACE("window " + Text(to));
    meeting.setGeometry(to);
    // The area takes the window's new size in a layout pass after the
    // window's own, and the palette lays its buttons out again after
    // that: checked once all of it is at rest (a short area's palette can
    // be inside it for a moment in its old single column).
    const auto settled = [&] {
      return meeting.geometry().size() == to.size() && area->height() == to.height() && inside() &&
             (to.height() >= 500 || palette.buttonRows() < 14);
    };
    EXPECT_TRUE(qt_test::SpinUntil(settled, std::chrono::seconds(10)))
        << "palette " << Text(Framed(palette)) << " area " << Text(GlobalRect(area)) << " rows "
        << palette.buttonRows();
    if (to.height() < 500) {
      EXPECT_LT(palette.buttonRows(), 14) << "one column is too tall for this area";
    }
  }
  tool.closeWindow();
}

// A person clicks a tool's button (the tool already chosen, or another),
// its kind pop-over opens, and the next click on the page both closes the
// pop-over and draws with the tool: under X11 the pop-over's pointer grab
// takes that press, and it must still reach the page, its release too
// (sent by XTest at once, so it is queued to the pop-over's window before
// the pop-over has closed).
TEST_F(MarkToolX11, ThePressThatClosesAToolsPopoverDrawsOnThePage) {
  DVNZVMarkToolWhiteBoardCtrl tool;  // outlives the page that reads it
  QWidget meeting;
  meeting.setWindowTitle(QStringLiteral("board"));
  auto* row = new QHBoxLayout(&meeting);
  row->setContentsMargins(0, 0, 0, 0);
  auto* page = new WBPageItemView(WBSize{600, 500}, 7, &meeting);
  page->setMarkTool(&tool);
  std::vector<std::shared_ptr<WBGraphicsObj>> added;
  page->addObjectBlock = [&added](uint32_t, int32_t, const std::shared_ptr<WBGraphicsObj>& shape) {
    added.push_back(shape);
  };
  row->addWidget(page);
  meeting.setGeometry(360, 60, 600, 500);
  meeting.show();
  const uint64_t meeting_id = Find("board");
  ASSERT_NE(meeting_id, 0u);

  DVNZVMarkToolWindow palette(&tool);
  palette.setWindowTitle(QStringLiteral("palette"));
  palette.move(40, 60);
  tool.showWindow();
  const uint64_t palette_id = Find("palette");
  ASSERT_NE(palette_id, 0u);
  ASSERT_TRUE(qt_test::SpinUntil([&] { return Framed(palette) != palette.geometry(); },
                                 std::chrono::seconds(10)));

  struct Case {
    int64_t tag;
    MarkToolPopover popover;
    int64_t code;  // the tool the click on the page draws with
  };
  const Case cases[] = {
      {kTagPen, MarkToolPopover::kPen, 3},      // the tool already chosen
      {kTagPen, MarkToolPopover::kPen, 3},      // and again
      {kTagLine, MarkToolPopover::kLine, 1},    // another tool
      {kTagShape, MarkToolPopover::kShape, 5},
      {kTagPen, MarkToolPopover::kPen, 3},
  };
  int x = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE("button " + std::to_string(c.tag));
    QToolButton* button = palette.button(c.tag);
    ASSERT_NE(button, nullptr);
    const QPoint at = button->geometry().center();
    ASSERT_TRUE(X().Click(palette_id, at.x(), at.y()));
    ASSERT_TRUE(qt_test::SpinUntil(
        [&] { return palette.popover(c.popover) != nullptr && palette.popover(c.popover)->isVisible(); },
        std::chrono::seconds(10)))
        << "the pop-over did not open";
    const size_t before = added.size();
    ASSERT_TRUE(X().Click(meeting_id, x, 200));
    EXPECT_TRUE(qt_test::SpinUntil([&] { return added.size() == before + 1; }, std::chrono::seconds(10)))
        << "the click that closed the pop-over drew nothing";
    EXPECT_FALSE(palette.popover(c.popover)->isVisible());
    if (added.size() == before + 1) {
      EXPECT_EQ(added.back()->m_obj_type, c.code);
      const auto* points = dynamic_cast<const WBPointGraphics*>(added.back().get());
      ASSERT_NE(points, nullptr);
      if (c.code != 5) {  // a rectangle without area has no points
        ASSERT_FALSE(points->m_point.empty());
        EXPECT_NEAR(points->m_point.front().x, x, 1.0);
        EXPECT_NEAR(points->m_point.front().y, 200, 1.0);
      }
    }
    x += 60;
  }

  // A second click on the button that opened the pop-over closes it and
  // opens nothing again; the next click on the page draws as usual.
  QToolButton* pen = palette.button(kTagPen);
  const QPoint at = pen->geometry().center();
  ASSERT_TRUE(X().Click(palette_id, at.x(), at.y()));
  ASSERT_TRUE(qt_test::SpinUntil([&] { return palette.popover(MarkToolPopover::kPen)->isVisible(); },
                                 std::chrono::seconds(10)));
  ASSERT_TRUE(X().Click(palette_id, at.x(), at.y()));
  EXPECT_TRUE(qt_test::SpinUntil([&] { return !palette.popover(MarkToolPopover::kPen)->isVisible(); },
                                 std::chrono::seconds(10)));
  qt_test::SpinUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(palette.popover(MarkToolPopover::kPen)->isVisible()) << "the second click opened it again";
  const size_t before = added.size();
  ASSERT_TRUE(X().Click(meeting_id, 100, 300));
  EXPECT_TRUE(qt_test::SpinUntil([&] { return added.size() == before + 1; }, std::chrono::seconds(10)));

  // With the pen's pop-over open, a click on the eraser button closes it
  // and chooses the eraser; one on the line button chooses the line and
  // opens its pop-over.
  ASSERT_TRUE(X().Click(palette_id, at.x(), at.y()));
  ASSERT_TRUE(qt_test::SpinUntil([&] { return palette.popover(MarkToolPopover::kPen)->isVisible(); },
                                 std::chrono::seconds(10)));
  const QPoint eraser = palette.button(kTagEraser)->geometry().center();
  ASSERT_TRUE(X().Click(palette_id, eraser.x(), eraser.y()));
  EXPECT_TRUE(qt_test::SpinUntil([&] { return tool.objectType == kToolEraser; }, std::chrono::seconds(10)));
  EXPECT_FALSE(palette.popover(MarkToolPopover::kPen)->isVisible());
  ASSERT_TRUE(X().Click(palette_id, at.x(), at.y()));
  ASSERT_TRUE(qt_test::SpinUntil([&] { return palette.popover(MarkToolPopover::kPen)->isVisible(); },
                                 std::chrono::seconds(10)));
  const QPoint line = palette.button(kTagLine)->geometry().center();
  ASSERT_TRUE(X().Click(palette_id, line.x(), line.y()));
  EXPECT_TRUE(qt_test::SpinUntil(
      [&] { return tool.objectType == 1 && palette.popover(MarkToolPopover::kLine)->isVisible(); },
      std::chrono::seconds(10)));
  EXPECT_FALSE(palette.popover(MarkToolPopover::kPen)->isVisible());
  tool.closeWindow();
}

}  // namespace
}  // namespace wbui
