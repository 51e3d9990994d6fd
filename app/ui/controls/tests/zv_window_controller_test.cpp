/*
 * Takes a window controller through showing, preparing while hidden, placing sheets and losing its
 * window to an outside delete. A recording subclass logs the hooks as they run, so their order can
 * be compared as a list. The tests of preparing read pixels from the backing store or the screen
 * and count layout passes, to tell work done ahead from work done at the show.
 */
#include "app/ui/controls/zv_window_controller.h"

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <chrono>
#include <string>
#include <vector>

#include "app/ui/controls/tests/controls_test_env.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvcontrols {
namespace {

// The show hooks add ":shown" when the window is visible, so a bare "before" proves that the hook
// ran while it was still hidden.
class RecordingController : public ZVWindowController {
 public:
  RecordingController() : ZVWindowController(new QWidget) { window()->resize(300, 200); }
  std::vector<std::string> calls;
  void onBeforShowWindow() override { calls.push_back(window()->isVisible() ? "before:shown" : "before"); }
  void languageChanged() override { calls.push_back("language"); }
  void onAfterShowWindow() override { calls.push_back(window()->isVisible() ? "after:shown" : "after"); }
};

class WindowController : public ::testing::Test {
 protected:
  void SetUp() override { controls_test::StartOffscreenQt(); }
};

TEST_F(WindowController, HooksRunInOrderOnlyWhenTheWindowWasHidden) {
  RecordingController ctrl;
  ctrl.showZVWindow();
  EXPECT_EQ(ctrl.calls, (std::vector<std::string>{"before", "language", "after:shown"}));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // manhattanLength adds the horizontal and vertical offsets: 1 across and 2 down give 3 and pass.
  // The slack covers the rounding of centres to whole pixels.
  EXPECT_LE((ctrl.window()->frameGeometry().center() - screen.center()).manhattanLength(), 4);

  // Shown already: only brought to the front, not centred again.
  ctrl.window()->move(3, 4);
  ctrl.calls.clear();
  ctrl.showZVWindow();
  EXPECT_TRUE(ctrl.calls.empty());
  // A second centring would have moved the window away from this corner.
  EXPECT_EQ(ctrl.window()->pos(), QPoint(3, 4));

  ctrl.window()->hide();
  ctrl.showZVWindow();
  EXPECT_EQ(ctrl.calls.size(), 3u);
}

// What the window shows at the middle of `child`: shown, as the screen has
// it; hidden, as its backing store holds it for the first show.
QRgb PixelAt(QWidget* window, QWidget* child) {
  QImage image;
  if (window->isVisible()) {
    image = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
  } else if (window->backingStore() && window->backingStore()->paintDevice()->devType() == QInternal::Image) {
    // The cast is valid only because the device type was checked to be an image first.
    image = *static_cast<QImage*>(window->backingStore()->paintDevice());
  }
  const QPoint at = child->mapTo(window, child->rect().center());
  // Widget positions are in logical pixels and the image in device pixels: at a ratio of 2, (139,
  // 89) is read at (278, 178). With no image the result is 0, which is neither the red nor the
  // green looked for.
  return image.isNull() ? 0 : image.pixel(at * image.devicePixelRatio());
}

// Changes the Window role alone. It shows only on a widget that fills its own background, which is
// why the patch turns autoFillBackground on.
void Fill(QWidget* widget, QColor color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
}

TEST_F(WindowController, APreparedWindowIsDrawnAheadAndShowsWhatChangedSince) {
  RecordingController ctrl;
  auto* patch = new QWidget(ctrl.window());
  patch->setGeometry(100, 60, 80, 60);
  patch->setAutoFillBackground(true);
  Fill(patch, Qt::red);

  ctrl.prepareWindow();
  EXPECT_FALSE(ctrl.window()->isVisible());
  EXPECT_EQ(ctrl.calls, (std::vector<std::string>{"language"}));  // texts, but no show hooks
  // Stops the test here on null, as the next lines use the store.
  ASSERT_NE(ctrl.window()->backingStore(), nullptr);
  EXPECT_EQ(ctrl.window()->backingStore()->size(), ctrl.window()->size());
  EXPECT_TRUE(qt_test::Near(PixelAt(ctrl.window(), patch), 255, 0, 0, 8)) << std::hex << PixelAt(ctrl.window(), patch);

  // Changed while hidden: the show must not put the frame drawn ahead on
  // the screen.
  Fill(patch, Qt::green);
  ctrl.calls.clear();
  ctrl.showZVWindow();
  EXPECT_EQ(ctrl.calls, (std::vector<std::string>{"before", "language", "after:shown"}));
  // The new frame may reach the screen after the show call has returned, so the pixel is polled
  // for up to 20 seconds.
  EXPECT_TRUE(qt_test::SpinUntil([&] { return qt_test::Near(PixelAt(ctrl.window(), patch), 0, 255, 0, 8); },
                                 std::chrono::seconds(20)))
      << std::hex << PixelAt(ctrl.window(), patch);

  // Shown: preparing does nothing.
  ctrl.calls.clear();
  ctrl.prepareWindow();
  EXPECT_TRUE(ctrl.calls.empty());
}

// Counts the times the window's content is placed.
class CountingLayout : public QVBoxLayout {
 public:
  using QVBoxLayout::QVBoxLayout;
  // Counts a pass even when the rectangle is unchanged. The base call must stay, or the items
  // would not be placed.
  void setGeometry(const QRect& rect) override {
    ++placed;
    QVBoxLayout::setGeometry(rect);
  }
  int placed = 0;
};

TEST_F(WindowController, APreparedWindowIsShownWithTheLayoutDoneAhead) {
  // As a window whose second page waits hidden behind the first.
  RecordingController ctrl;
  auto* layout = new CountingLayout(ctrl.window());
  layout->addWidget(new QLabel(QStringLiteral("Title"), ctrl.window()));
  auto* pages = new QStackedWidget(ctrl.window());
  auto* list = new QWidget(pages);
  (new QVBoxLayout(list))->addWidget(new QTableView(list));
  auto* message = new QWidget(pages);
  auto* row = new QHBoxLayout(message);
  auto* icon = new QLabel(message);
  icon->setFixedSize(24, 24);
  auto* text = new QLabel(QStringLiteral("Asking for the list of rooms..."), message);
  // A wrapped label's height depends on its width, so the layout needs the final width before it
  // can settle the heights.
  text->setWordWrap(true);
  row->addWidget(icon);
  row->addWidget(text);
  pages->addWidget(list);
  pages->addWidget(message);
  pages->setCurrentWidget(message);
  // Layouts skip hidden widgets, so hiding the icon after it was added changes the width left for
  // the text.
  icon->hide();
  layout->addWidget(pages, 1);

  ctrl.prepareWindow();
  // The person types meanwhile: the loop runs what preparing posted.
  qt_test::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
  // Read after the loop has run, so that layout passes posted by preparing are counted as done
  // ahead and not blamed on the show.
  const int placed = layout->placed;
  EXPECT_GT(placed, 0);
  ctrl.showZVWindow();
  EXPECT_EQ(layout->placed, placed) << "the show laid the prepared window out again";
  // Nor later: the parts' own layouts were left done too.
  QCoreApplication::processEvents();
  // The second round catches work that the first one posted.
  QCoreApplication::processEvents();
  EXPECT_EQ(layout->placed, placed) << "the window was laid out again after its show";
  EXPECT_EQ(pages->currentWidget(), message);
  EXPECT_EQ(message->geometry().size(), pages->size());
}

TEST_F(WindowController, SheetsOpenAtTheTopOfTheContent) {
  RecordingController ctrl;
  ctrl.window()->resize(400, 500);
  for (double proposed_y : {0.0, 120.0, -7.0}) {
    // The y is the content's height, 500, whatever was proposed, be it zero, inside the window or
    // negative. The x and the size come back unchanged.
    const QRectF at = ctrl.window_willPositionSheet(QRectF(10, proposed_y, 300, 200));
    EXPECT_EQ(at, QRectF(10, 500, 300, 200));
  }
}

TEST_F(WindowController, AWindowDeletedElsewhereIsNotDeletedTwice) {
  RecordingController ctrl;
  // The controller must notice the deletion, since its own destructor still runs at the end of the
  // test.
  delete ctrl.window();
  EXPECT_EQ(ctrl.window(), nullptr);
  ctrl.showZVWindow();  // nothing to show, nothing run
  ctrl.prepareWindow();
  EXPECT_TRUE(ctrl.calls.empty());
}

}  // namespace
}  // namespace zvcontrols
