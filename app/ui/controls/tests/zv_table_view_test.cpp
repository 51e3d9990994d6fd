/*
 * Drives the table, the outline and the table's row delegate with synthetic mouse, keyboard and
 * context-menu events on an offscreen Qt, and checks what they report and draw. The tests share a
 * fixture whose model has three top-level rows, the middle one with two children. One recording
 * delegate can serve both views, and a test reads its list of strings in the order the reports
 * came. The drawing tests grab the widget as an image and look at pixels instead.
 */
#include "app/ui/controls/zv_table_view.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

// Besides the reports, it notes the view's state during the callback. The table's menu report
// carries no point, so the place is asked from the table while the call runs; the outline hands
// its point over as an argument.
struct ZvTableViewOwner : ZVTableViewDelegate, ZVOutlineViewDelegate {
  std::vector<std::string> heard;
  bool selected_when_heard = false;
  QPoint place_when_heard;
  void menuWhenRClickedInRow(ZVTableView* table, int64_t row) override {
    heard.push_back("table-menu " + std::to_string(row));
    // Asked here and not after the click, because a later look would also pass if the row were
    // selected only after the report. The empty parent index means top-level rows.
    selected_when_heard = table->selectionModel()->isRowSelected(static_cast<int>(row), {});
    place_when_heard = table->menuPlace();
  }
  void menuWhenRClickedInRow(ZVOutlineView*, int64_t row, QPointF point) override {
    // The y is cut to whole pixels so that the string can be compared with the integer centre of a
    // row's rectangle.
    heard.push_back("outline-menu " + std::to_string(row) + " @" + std::to_string(static_cast<int>(point.y())));
  }
  void outlineViewLeftClick(ZVOutlineView* outline, int64_t row) override {
    heard.push_back("outline-click " + std::to_string(row));
    // The outline's row counts visible lines and is no model row, so the selection is checked
    // through the current index.
    selected_when_heard = outline->selectionModel()->isSelected(outline->currentIndex());
  }
};

class Lists : public ::testing::Test {
 protected:
  void SetUp() override {
    controls_test::StartOffscreenQt();
    model = std::make_unique<QStandardItemModel>();
    for (int i = 0; i < 3; ++i) model->appendRow(new QStandardItem(QString("Row %1").arg(i)));
    // The children make the two numberings differ: with everything expanded, "Row 2" is model row
    // 2 but visible row 4.
    model->item(1)->appendRow(new QStandardItem("Child a"));
    model->item(1)->appendRow(new QStandardItem("Child b"));
  }
  // Sends the event to the viewport, where a scroll area gets its mouse input, with the local and
  // global positions in agreement. sendEvent runs the handlers before it returns, so a report can
  // be checked on the next line.
  void ContextClick(QAbstractItemView* view, QPoint in_viewport) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, in_viewport, view->viewport()->mapToGlobal(in_viewport));
    QApplication::sendEvent(view->viewport(), &event);
  }
  // Views do not own their model. The fixture's members outlive the views, which are locals of the
  // test bodies.
  std::unique_ptr<QStandardItemModel> model;
  ZvTableViewOwner owner;
};

TEST_F(Lists, TableReportsRightAndControlClicksOnRowsOnly) {
  ZVTableView table;
  table.setModel(model.get());
  table.setZvTableViewDelegate(&owner);
  table.resize(200, 200);
  table.show();
  const QRect row1 = table.visualRect(model->index(1, 0));
  ContextClick(&table, row1.center());
  ContextClick(&table, QPoint(10, 190));  // below the last row
  // Comparing the whole list also proves that the click below the rows added nothing.
  EXPECT_EQ(owner.heard, std::vector<std::string>{"table-menu 1"});

  owner.heard.clear();
  QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ControlModifier, table.visualRect(model->index(2, 0)).center());
  EXPECT_EQ(owner.heard, std::vector<std::string>{"table-menu 2"});
  EXPECT_TRUE(owner.selected_when_heard);  // after the standard handling
  // A widget has focus only in an active window, which an offscreen run may not give, so focus is
  // demanded only when the window is active.
  EXPECT_TRUE(table.hasFocus() || !table.isActiveWindow());
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(model->index(0, 0)).center());
  // The one entry is still the control-click's from above.
  EXPECT_EQ(owner.heard.size(), 1u);  // a plain click is not reported by the table

  // A mouse's menu opens at the pointer.
  ContextClick(&table, row1.center() + QPoint(5, 0));
  // The 5-pixel shift tells the pointer's place from the row's centre.
  EXPECT_EQ(owner.place_when_heard, table.viewport()->mapToGlobal(row1.center() + QPoint(5, 0)));

  // The context-menu key reports the current row, selects it (it was only
  // current) and places the menu under that row, wherever the pointer is.
  table.clearSelection();
  // NoUpdate moves the current index without selecting, so the row can be found selected below
  // only if the key's handling selected it.
  table.selectionModel()->setCurrentIndex(model->index(2, 0), QItemSelectionModel::NoUpdate);
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), table.mapToGlobal(QPoint(0, 0)));
  QApplication::sendEvent(&table, &key);
  EXPECT_EQ(owner.heard.back(), "table-menu 2");
  EXPECT_TRUE(owner.selected_when_heard);
  const QRect row2 = table.visualRect(model->index(2, 0));
  const QPoint under = table.viewport()->mapFromGlobal(owner.place_when_heard);
  // QRect::bottom() is the last pixel inside the rectangle: a row with top 60 and height 30 ends
  // at 89, and the menu belongs at 90.
  EXPECT_EQ(under.y(), row2.bottom() + 1);
  EXPECT_TRUE(under.x() >= row2.left() && under.x() < row2.right()) << under.x();
}

// Tab leaves the table for the next control (the rows are the arrows'),
// from any row.
TEST_F(Lists, TabLeavesTheTable) {
  QWidget window;
  // Table and button share a window because Tab moves within one window, in the order the widgets
  // were created unless told otherwise.
  auto* table = new ZVTableView(&window);
  table->setModel(model.get());
  table->setGeometry(0, 0, 200, 150);
  auto* next = new QPushButton(QStringLiteral("next"), &window);
  next->move(0, 160);
  window.show();
  QApplication::setActiveWindow(&window);
  for (int row : {0, 2}) {
    // The second round has to fetch the focus back from the button. The wait is needed because
    // focus arrives only once the window is active.
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }, 5000));
    table->setCurrentIndex(model->index(row, 0));
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus()) << "row " << row;
  }
}

TEST_F(Lists, OutlineReportsClicksByVisibleRow) {
  ZVOutlineView outline;
  outline.setModel(model.get());
  outline.setZvOutlineViewDelegate(&owner);
  outline.resize(200, 200);
  outline.expandAll();
  outline.show();
  // Rows on show: Row 0, Row 1, Child a, Child b, Row 2.
  const QModelIndex child_b = model->index(1, 0, model->index(1, 0));
  // Child b is row 1 under its parent but the fourth visible line, so 3 when counted from zero.
  EXPECT_EQ(outline.rowOf(child_b), 3);
  QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, outline.visualRect(child_b).center());
  EXPECT_EQ(owner.heard, std::vector<std::string>{"outline-click 3"});
  EXPECT_TRUE(owner.selected_when_heard);
  QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, QPoint(10, 190));  // empty space
  EXPECT_EQ(owner.heard.size(), 1u);

  const QRect row4 = outline.visualRect(model->index(2, 0));
  ContextClick(&outline, row4.center());
  EXPECT_EQ(owner.heard.back(), "outline-menu 4 @" + std::to_string(row4.center().y()));
  QTest::mouseClick(outline.viewport(), Qt::LeftButton, Qt::ControlModifier, row4.center());
  EXPECT_EQ(owner.heard.back(), "outline-menu 4 @" + std::to_string(row4.center().y()));
  // The count is taken afresh, so the check does not depend on how many reports the clicks above
  // made.
  const size_t before = owner.heard.size();
  ContextClick(&outline, QPoint(10, 190));
  EXPECT_EQ(owner.heard.size(), before);
  outline.collapseAll();
  // Collapsing takes the two children out of the count, so "Row 2" moves from 4 to 2. An invalid
  // index has no row and gives -1.
  EXPECT_EQ(outline.rowOf(model->index(2, 0)), 2);
  EXPECT_EQ(outline.rowOf(QModelIndex()), -1);
}

TEST_F(Lists, SelectedRowsAreFlatLightUnlessTheHighlightIsNone) {
  ZVTableView table;
  table.setModel(model.get());
  table.horizontalHeader()->hide();
  table.verticalHeader()->hide();
  // The table does not take ownership of an item delegate, so the parent is what deletes it.
  auto* rows = new ZVTableRowView(&table);
  table.setItemDelegate(rows);
  table.resize(200, 120);
  table.selectRow(1);
  const QRect row1 = table.visualRect(model->index(1, 0));
  // Three pixels from the right edge the short text does not reach, so the probe sees only the
  // background. The point is mapped because the grab includes the table's frame.
  const QPoint probe = table.viewport()->mapTo(&table, QPoint(row1.right() - 3, row1.center().y()));
  QImage shot = controls_test::Grab(table);
  EXPECT_TRUE(controls_test::Near(shot.pixel(probe), 0xf3, 0xf6, 0xfb, 2));
  rows->setSelectionHighlightStyle(ZVTableRowView::kHighlightNone);
  shot = controls_test::Grab(table);
  EXPECT_FALSE(controls_test::Near(shot.pixel(probe), 0xf3, 0xf6, 0xfb, 2));
}

// A name wider than its column stays on one line, cut with an ellipsis:
// the ink of the row spans one line's height, not two.
TEST_F(Lists, ALongNameStaysOnOneLine) {
  QStandardItemModel names;
  names.appendRow(new QStandardItem("A very long participant name that must elide"));
  ZVTableView table;
  table.setModel(&names);
  table.setItemDelegate(new ZVTableRowView(&table));
  table.horizontalHeader()->hide();
  table.horizontalHeader()->setStretchLastSection(true);
  table.verticalHeader()->hide();
  // Three lines of height leave room for a wrapped second line to show. In a row one line high it
  // would be cut off and the test would pass wrongly.
  table.verticalHeader()->setDefaultSectionSize(3 * table.fontMetrics().height());
  table.resize(200, 120);
  const QRect cell = table.visualRect(names.index(0, 0));
  const QImage shot = controls_test::Grab(table);
  int top = -1, bottom = -1;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QPoint at = table.viewport()->mapTo(&table, QPoint(x, y));
      // One dark pixel is enough to count a line as ink. `top` keeps the first such line and
      // `bottom` moves to the latest: ink from 20 to 31 gives 31 - 20 + 1 = 12.
      if (qGray(shot.pixel(at)) < 128) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  // Without ink both stay -1, which would make a height of 1 and pass the next check.
  ASSERT_GE(top, 0) << "no text drawn";
  EXPECT_LE(bottom - top + 1, table.fontMetrics().height());
}

}  // namespace
}  // namespace zvcontrols
