// The mark-tool palette as a real window under a private Xvfb with openbox,
// beside a real window that stands for the meeting window: a left column of
// other panels and the board's data area right of it. The palette, framed
// by the window manager (title bar included), lies inside the data area
// when shown, and again after the window is moved and made smaller or
// larger; over an area too short for one column its buttons go into more.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/whiteboard/marktool/mark_tool_window.h"
#include "platform/ui/tests/qt_wait.h"
#include "app/ui/controls/tests/real_windows.h"
#include "tools/testing/x_session.h"

namespace wbui {
namespace {

std::string Text(const QRect& r) { return controls_test::RectText(r); }

QRect GlobalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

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
    return palette.isVisible() && palette.frameGeometry() != palette.geometry() &&
           GlobalRect(area).contains(palette.frameGeometry());
  };
  EXPECT_TRUE(qt_test::SpinUntil(inside, std::chrono::seconds(10)))
      << "palette " << Text(palette.frameGeometry()) << " area " << Text(GlobalRect(area));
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
        << "palette " << Text(palette.frameGeometry()) << " area " << Text(GlobalRect(area)) << " rows "
        << palette.buttonRows();
    if (to.height() < 500) EXPECT_LT(palette.buttonRows(), 14) << "one column is too tall for this area";
  }
  tool.closeWindow();
}

}  // namespace
}  // namespace wbui
