// The meeting window with its real panels (a small fixed meeting: five
// participants, cameras, chat lines, a whiteboard) as a real window under a
// private Xvfb with openbox. At the window's smallest size nothing it shows
// is cut off: the tool bar's Layout button, every item of the status bar and
// every tile of the video wall lie whole inside the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/frame/main_frame_window.h"
#include "app/ui/meeting/frame/wnd_state_rules.h"
#include "app/ui/meeting/videowall/video_item_widget.h"
#include "platform/ui/tests/qt_wait.h"
#include "tools/screenshots/meeting_panels.h"
#include "app/ui/controls/tests/real_windows.h"
#include "tools/testing/x_session.h"

namespace zvframe {
namespace {

using controls_test::Spin;

std::string Text(const QRect& r) { return controls_test::RectText(r); }

// A widget's place in its window, and whether all of it shows there: each
// ancestor's rectangle cuts it.
QRect Place(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }
QRect VisiblePart(const QWidget* w, const QWidget* window) {
  QRect part = Place(w, window);
  for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
    part &= Place(p, window);
    if (p == window) break;
  }
  return part;
}

class AssembledWindowX11 : public controls_test::RealWindowTest {
 protected:
  void CheckSmallest(int32_t mode, int32_t split, const std::string& shotName);
  void CheckAt(MainFrameWindow& window, DVNZVWndMainFrameCtrl& frame, uint64_t id, int32_t mode, const QSize& smallest,
               const std::string& shotName);
};

// In English and in Chinese (whose tool-bar and status-bar texts differ in
// width).
TEST_F(AssembledWindowX11, AtItsSmallestNothingIsCutOff) {
  struct Case {
    const char* language;
    int32_t mode;   // the first layout: 1 standard, 2 training
    int32_t split;  // then the split-screen layout with this many tiles; 0: none
  };
  for (const Case& c : {Case{"en", 1, 0}, Case{"zh-Hans", 1, 0}, Case{"en", 2, 0}, Case{"en", 1, 9},
                        Case{"zh-Hans", 1, 4}}) {
    const std::string name = std::string(c.language) + "-" + std::to_string(c.mode) + "-" + std::to_string(c.split);
    SCOPED_TRACE(name);
    ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage(c.language));
    CheckSmallest(c.mode, c.split, "/meeting-smallest-" + name + ".png");
  }
  zvcontrols::ZVCommonString::instance().onLanguage("en");
}

void AssembledWindowX11::CheckSmallest(int32_t mode, int32_t split, const std::string& shotName) {
  screenshots::MeetingSetup setup;
  setup.mode = mode;
  setup.right = 3;
  setup.data = 2;
  screenshots::FixturePanels made = screenshots::MakeFixturePanels(setup);
  MainFrameParts parts;
  parts.commands = screenshots::MakeNoCommands();
  parts.panels = std::move(made.panels);
  parts.data = std::move(made.data);
  parts.services.post = [](std::function<void()> work) {
    QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
  };
  std::shared_ptr<screenshots::FixtureMeeting> meeting = made.meeting;
  auto frame = std::make_unique<DVNZVWndMainFrameCtrl>(std::move(parts));
  meeting->Bind(frame.get());
  auto window = std::make_unique<MainFrameWindow>(frame.get());
  frame->windowDidLoad();
  window->showMeetingWindow();
  meeting->Fill();
  const std::string title = window->windowTitle().toStdString();
  uint64_t id = 0;
  ASSERT_TRUE(Spin([&] { return (id = X().FindWindow(title, 50)) != 0; })) << Session().Describe();
  ASSERT_TRUE(Spin([&] { return meeting->Ready(); }));
  if (split != 0) {
    zvmodels::RoomWndStateObj state;
    state.layoutMode = kLayoutSplit;
    state.splitArea.userData = split;
    frame->OnWndState(state, true, true);
    ASSERT_TRUE(Spin([&] { return window->centreLayout() == CentreLayout::kLeftRight; }));
  }

  // The smallest on this screen, and the smallest on a small screen (the
  // window lowers its minimum to fit one).
  const QSize onThisScreen = window->minimumSize();
  for (const QSize smallest : {onThisScreen, MainFrameWindow::MinimumSizeOn(QSize(640, 480))}) {
    SCOPED_TRACE(Text(QRect(QPoint(), smallest)));
    CheckAt(*window, *frame, id, mode, smallest, shotName);
    if (HasFatalFailure()) break;
  }
  if (!frame->destroyed()) frame->destroy();
  window.reset();
  frame.reset();
}

void AssembledWindowX11::CheckAt(MainFrameWindow& window, DVNZVWndMainFrameCtrl& frame, uint64_t id, int32_t mode,
                                 const QSize& smallest, const std::string& shotName) {
  MainFrameWindow* w = &window;
  ASSERT_GE(smallest.width(), 320);
  ASSERT_LE(smallest.width(), 960) << "a window this narrow fits a small screen beside another";
  w->setMinimumSize(smallest);
  w->resize(smallest);
  ASSERT_TRUE(Spin([&] {
    const auto r = X().Rect(id);
    return r && r->width == smallest.width() && r->height == smallest.height() && w->size() == smallest;
  })) << "the window manager gave the window its smallest size";
  Spin([] { return false; }, std::chrono::milliseconds(500));  // the panels lay out at the new size
  const QRect inside = w->rect();

  auto& p = frame.panels();
  // The Layout button, unless the product's fixed training layout hides it.
  QWidget* layout = w->toolItem(ToolItem::kWndLayout);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->isVisibleTo(w), mode != kLayoutTrain);
  EXPECT_TRUE(inside.contains(Place(layout, w))) << "the Layout button " << Text(Place(layout, w));

  QWidget* status = p.viewCtrl_StatusBar->view();
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(inside.contains(Place(status, w))) << Text(Place(status, w));
  int items = 0;
  for (QWidget* item : status->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!item->isVisibleTo(w) || item->size().isEmpty()) continue;
    ++items;
    EXPECT_EQ(VisiblePart(item, w), Place(item, w))
        << "status bar item " << item->objectName().toStdString() << " " << item->metaObject()->className()
        << " cut: " << Text(Place(item, w));
  }
  EXPECT_GE(items, 3) << "the status bar shows its items";

  // The tiles, wherever the layout puts them (the training layout's strip
  // too).
  int tiles = 0;
  for (QWidget* tile : w->findChildren<QWidget*>()) {
    // (The tile class has no meta-object of its own: told apart by type.)
    if (dynamic_cast<zvvideowall::ZVViewVideoItemWidget*>(tile) == nullptr) continue;
    if (!tile->isVisibleTo(w) || tile->size().isEmpty()) continue;
    ++tiles;
    EXPECT_EQ(VisiblePart(tile, w), Place(tile, w))
        << "tile cut: " << Text(Place(tile, w));
  }
  EXPECT_GE(tiles, 1) << "the video wall shows tiles";

  if (const char* shots = std::getenv("ZORVEX_TEST_SHOTS")) {
    X().GrabPng(id, shots + ("-" + std::to_string(smallest.width()) + shotName.substr(1)));
  }
}

}  // namespace
}  // namespace zvframe
