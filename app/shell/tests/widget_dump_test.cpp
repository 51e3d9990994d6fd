// The widget picture that outside drivers read: an open menu lists its
// entries with their places, states and texts, since a menu's entries are
// not widgets and would otherwise leave nothing to click by.
#include "app/shell/widget_dump.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWidget>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <string>
#include <vector>

#include "app/ui/controls/zv_loading.h"
#include "platform/ui/tests/offscreen_qt.h"
#include "platform/ui/tests/qt_wait.h"

namespace {

class WidgetDumpTest : public ::testing::Test {
 protected:
  void SetUp() override { qt_test::StartOffscreenQt("widget_dump_test"); }
};

std::vector<QStringList> LinesOf(const std::string& dump, const QString& kind) {
  std::vector<QStringList> out;
  for (const QString& line : QString::fromStdString(dump).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.value(0) == kind) out.push_back(fields);
  }
  return out;
}

TEST_F(WidgetDumpTest, AWidgetThatPaintsItsOwnTextsTellsItsAccessibleName) {
  QWidget window;
  QWidget tile(&window);
  tile.setObjectName(QStringLiteral("painted"));
  tile.setAccessibleName(QStringLiteral("Bob\n480K 25F 320 * 240"));
  QPushButton button(QStringLiteral("Leave"), &window);
  button.setObjectName(QStringLiteral("button"));
  button.setAccessibleName(QStringLiteral("not this"));
  window.show();
  const auto controls = LinesOf(zvshell::DumpVisibleWidgets(), QStringLiteral("C"));
  QString painted, pressed;
  for (const QStringList& f : controls) {
    if (f.value(3) == QStringLiteral("painted")) painted = f.value(8);
    if (f.value(3) == QStringLiteral("button")) pressed = f.value(8);
  }
  // A line break would end the record: it is flattened like a tab.
  EXPECT_EQ(painted, QStringLiteral("Bob 480K 25F 320 * 240"));
  EXPECT_EQ(pressed, QStringLiteral("Leave"));
}

// A loading indicator tells whether it turns: a driver tells a window
// still at work from one whose work is over (a message over a window whose
// indicator still turns is a state left behind).
TEST_F(WidgetDumpTest, ALoadingIndicatorTellsWhetherItTurns) {
  QWidget window;
  zvcontrols::ZVLoading loading(&window);
  loading.setObjectName(QStringLiteral("load"));
  window.show();
  auto said = [] {
    for (const QStringList& f : LinesOf(zvshell::DumpVisibleWidgets(), QStringLiteral("C")))
      if (f.value(3) == QStringLiteral("load")) return f.value(8, QStringLiteral("(no text field)"));
    return QStringLiteral("(not listed)");
  };
  EXPECT_EQ(said(), QString());
  loading.startLoading();
  EXPECT_EQ(said(), QStringLiteral("turning"));
  loading.stopLoading();
  EXPECT_EQ(said(), QString());
}

// A palette's tool buttons show the chosen tool by their picture alone: a
// driver waits for the one it clicked to be down, not for a pause.
TEST_F(WidgetDumpTest, AButtonThatStaysDownTellsWhetherItIsDown) {
  QWidget window;
  QToolButton pen(&window), text(&window), close(&window);
  pen.setObjectName(QStringLiteral("pen"));
  text.setObjectName(QStringLiteral("text"));
  close.setObjectName(QStringLiteral("close"));
  pen.setCheckable(true);
  text.setCheckable(true);
  pen.setChecked(true);
  window.show();
  auto down = [] {
    QStringList out;
    for (const QStringList& f : LinesOf(zvshell::DumpVisibleWidgets(), QStringLiteral("S")))
      out << f.value(2) + QLatin1Char('=') + f.value(3, QStringLiteral("?"));
    return out.join(QLatin1Char(' '));
  };
  // The button that cannot stay down has no state to tell.
  EXPECT_EQ(down(), QStringLiteral("pen=1 text=0"));
  text.setChecked(true);
  pen.setChecked(false);
  EXPECT_EQ(down(), QStringLiteral("pen=0 text=1"));
}

TEST_F(WidgetDumpTest, AnOpenMenuListsItsVisibleEntriesWithPlaceStateAndText) {
  QMenu menu;
  menu.setObjectName(QStringLiteral("menu"));
  QAction* receive = menu.addAction(QStringLiteral("Receive\tVideo"));
  receive->setCheckable(true);
  receive->setChecked(true);
  QAction* hidden = menu.addAction(QStringLiteral("Hidden"));
  hidden->setVisible(false);
  menu.addSeparator();
  QAction* kick = menu.addAction(QStringLiteral("Remove"));
  kick->setEnabled(false);
  menu.popup(QPoint(40, 50));
  ASSERT_TRUE(menu.isVisible());

  const std::string dump = zvshell::DumpVisibleWidgets();
  const auto windows = LinesOf(dump, QStringLiteral("W"));
  const auto entries = LinesOf(dump, QStringLiteral("A"));
  const QString id = QString::number(static_cast<qulonglong>(menu.winId()));
  ASSERT_EQ(entries.size(), 2u) << dump;
  bool listed = false;
  for (const QStringList& w : windows) listed |= w.value(1) == id && w.value(2) == QStringLiteral("QMenu");
  EXPECT_TRUE(listed) << dump;

  struct Expect {
    QAction* action;
    const char* enabled;
    const char* checked;
    const char* text;
  };
  // The separator and the hidden entry have no line; tabs in a text are
  // flattened so that the fields stay apart.
  const Expect expected[] = {{receive, "1", "1", "Receive Video"}, {kick, "0", "0", "Remove"}};
  for (size_t i = 0; i < 2; ++i) {
    const QStringList& f = entries[i];
    ASSERT_EQ(f.size(), 10) << f.join(QLatin1Char('|')).toStdString();
    const QRect at = menu.actionGeometry(expected[i].action);
    EXPECT_EQ(f[1], id);
    EXPECT_EQ(f[2], QStringLiteral("menu"));
    EXPECT_EQ(QRect(f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toInt()), at);
    EXPECT_EQ(f[7], QLatin1String(expected[i].enabled));
    EXPECT_EQ(f[8], QLatin1String(expected[i].checked));
    EXPECT_EQ(f[9], QLatin1String(expected[i].text));
  }
  // A click in the middle of the place given lands on that entry.
  const QStringList& f = entries[1];
  EXPECT_EQ(menu.actionAt(QPoint(f[3].toInt() + f[5].toInt() / 2, f[4].toInt() + f[6].toInt() / 2)), kick);

  menu.hide();
  EXPECT_TRUE(LinesOf(zvshell::DumpVisibleWidgets(), QStringLiteral("A")).empty());
}

// A window's menu bar lists its menus' titles as entries, placed in the
// window's coordinates: a click in the middle of one opens that menu.
TEST_F(WidgetDumpTest, AWindowsMenuBarListsItsTitlesInTheWindowsCoordinates) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(new QLabel(QStringLiteral("content"), &window));
  auto* bar = new QMenuBar(&window);
  bar->setObjectName(QStringLiteral("bar"));
  QMenu file(QStringLiteral("File"));
  QMenu hidden(QStringLiteral("Hidden"));
  QMenu help(QStringLiteral("Help"));
  for (QMenu* menu : {&file, &hidden, &help}) {
    menu->addAction(QStringLiteral("item"));
    bar->addMenu(menu);
  }
  hidden.menuAction()->setVisible(false);
  layout->setMenuBar(bar);
  window.resize(400, 200);
  window.show();
  ASSERT_TRUE(qt_test::SpinUntil([&] { return bar->isVisible() && bar->width() > 0; }, std::chrono::seconds(10)));

  const std::string dump = zvshell::DumpVisibleWidgets();
  const auto entries = LinesOf(dump, QStringLiteral("A"));
  ASSERT_EQ(entries.size(), 2u) << dump;
  const QString id = QString::number(static_cast<qulonglong>(window.winId()));
  const QMenu* expected[] = {&file, &help};
  for (size_t i = 0; i < 2; ++i) {
    const QStringList& f = entries[i];
    ASSERT_EQ(f.size(), 10) << f.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(f[1], id);
    EXPECT_EQ(f[2], QStringLiteral("bar"));
    EXPECT_EQ(f[9], expected[i]->title());
    const QRect place(f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toInt());
    EXPECT_EQ(place, bar->actionGeometry(expected[i]->menuAction()).translated(bar->mapTo(&window, QPoint(0, 0))));
    EXPECT_EQ(bar->actionAt(bar->mapFrom(&window, place.center())), expected[i]->menuAction());
  }
}

}  // namespace
