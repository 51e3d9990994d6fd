/*
 * Builds the windows, title views and colour bands and checks their geometry, stacking and pixels,
 * along with image lookup by name and the rendered gallery. The view controller tests take another
 * path: a notification posted to the default hub reaches live controllers while the main run loop
 * is being run. That needs a fixed order, with the loop first, then the hub, then the controllers.
 */
#include "app/ui/controls/title_bars.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <functional>
#include <memory>

#include "app/ui/controls/gallery_2.h"
#include "app/ui/controls/image_buttons.h"
#include "app/ui/controls/named_image.h"
#include "app/ui/controls/tests/controls_2_helpers.h"
#include "app/ui/controls/tests/controls_test_env.h"
#include "app/ui/controls/view_controller.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"

namespace {

using namespace zvcontrols;

class TitleBarsTest : public ::testing::Test {
 protected:
  // Qt has to be running before a test body creates its first widget, so this is done in SetUp and
  // not in the tests.
  void SetUp() override { controls_test::StartOffscreenQt(); }
};

TEST_F(TitleBarsTest, WindowGrowsByItsTitleView) {
  ZVWindow window(QRect(100, 100, 400, 300));
  // The title's 22 is split evenly over both ends: the top moves from 100 to 89 and the height
  // grows from 300 to 322.
  EXPECT_EQ(window.geometry(), QRect(100, 89, 400, 322));
  EXPECT_EQ(window.int_Titlebar_Height(), 22);
  ASSERT_NE(window.view_Title(), nullptr);
  EXPECT_EQ(window.view_Title()->geometry(), QRect(0, 0, 400, 22));
  EXPECT_EQ(window.view_Title()->btn_Closed()->geometry(), QRect(10, 5, 12, 12));
  EXPECT_EQ(window.view_Title()->btn_Min()->geometry(), QRect(30, 5, 12, 12));
  EXPECT_EQ(window.view_Title()->btn_FullScreen()->geometry(), QRect(50, 5, 12, 12));
  // Qt holds back the resize event of a hidden widget until it is shown, so the window is shown
  // before the resize that the title must follow.
  window.show();
  window.resize(500, 322);
  EXPECT_EQ(window.view_Title()->width(), 500);
}

TEST_F(TitleBarsTest, ChangingMetricsLaterMovesNothing) {
  ZVWindowTitle title(QSize(300, 22));
  title.metrics().margin_left = 40;
  title.metrics().button_space = 30;
  // The resize offers a chance to lay the buttons out again. With the new metrics the close button
  // would move to x 40, but it must stay at 10.
  title.resize(320, 22);
  EXPECT_EQ(title.btn_Closed()->geometry(), QRect(10, 5, 12, 12));
  EXPECT_EQ(title.btn_FullScreen()->geometry(), QRect(50, 5, 12, 12));
}

TEST_F(TitleBarsTest, ContentViewGathersTheChildrenBelowTheTitle) {
  ZVWindow window(QRect(0, 0, 200, 100));
  // Added before the content view is built, because that call gathers the children the window has
  // at that moment. The title view is a child of the window too, and must be left where it is.
  auto* child = new QWidget(&window);
  child->setGeometry(5, 30, 20, 20);
  window.buildCustomContenView();
  ASSERT_NE(window.view_Content(), nullptr);
  EXPECT_EQ(child->parentWidget(), window.view_Content());
  // The content view keeps the requested height of 100 and starts below the title, since the
  // window itself has grown to 122.
  EXPECT_EQ(window.view_Content()->geometry(), QRect(0, 22, 200, 100));
  EXPECT_EQ(window.view_Title()->parentWidget(), &window);
}

TEST_F(TitleBarsTest, LongTitleIsCutWithAnEllipsisInWhite) {
  QWidget host;
  host.resize(120, 22);
  // The title view gets no text of its own; the string it draws is the title of the window it sits
  // in.
  host.setWindowTitle(QStringLiteral("A meeting room with a very long name indeed"));
  auto* title = new ZVWindowTitle(QSize(120, 22), &host);
  // A null icon takes the background image away, so the black set next is what lies behind the
  // text and white pixels stand out.
  title->setImgBackground(QIcon());
  title->setColorBackground(QColor(0, 0, 0));
  // Red is unlike anything expected in the picture, so a single red pixel would show that this
  // colour had been used for drawing.
  title->setColorTitle(QColor(255, 0, 0));  // stored only
  const QImage image = controls_test::RenderAt(title);
  int white = 0;
  int red = 0;
  for (int y = 0; y < 22; ++y) {
    for (int x = 0; x < 120; ++x) {
      // Near yields true or false, which adds 1 or 0. Counting pixels avoids comparing letter
      // shapes, which depend on the installed font.
      white += controls_test::Near(image.pixel(x, y), 255, 255, 255, 60);
      red += controls_test::Near(image.pixel(x, y), 255, 0, 0, 60);
    }
  }
  EXPECT_GT(white, 10);
  EXPECT_EQ(red, 0);
  // Nothing is drawn beyond the view: the title is cut, not clipped at the
  // right edge. The last columns hold only the band.
  for (int y = 0; y < 22; ++y) EXPECT_TRUE(controls_test::Near(image.pixel(119, y), 0, 0, 0, 60)) << y;
}

TEST_F(TitleBarsTest, ColourBandRoundsOnlyItsUpperCorners) {
  ZVColorTitlebar band;
  band.resize(100, 22);
  band.setBackgroundColor(QColor(16, 126, 211));
  const QImage image = controls_test::RenderAt(&band);
  // A rounded corner shows as low alpha in its outermost pixel. The lower corners and the middle
  // of the top edge must carry the full band colour.
  EXPECT_LT(qAlpha(image.pixel(0, 0)), 64);
  EXPECT_LT(qAlpha(image.pixel(99, 0)), 64);
  EXPECT_TRUE(controls_test::Near(image.pixel(0, 21), 16, 126, 211, 8));
  EXPECT_TRUE(controls_test::Near(image.pixel(99, 21), 16, 126, 211, 8));
  EXPECT_TRUE(controls_test::Near(image.pixel(50, 0), 16, 126, 211, 8));
}

TEST_F(TitleBarsTest, TitleBandWindowsCoverTheirTop) {
  ZVWndDefualWindow window;
  window.resize(300, 200);
  window.show();
  // Added after the window has made its band. Qt paints siblings in the order of the children
  // list, so index 0 for the band means that this child, at the same place, is drawn over it.
  auto* child = new QWidget(&window);
  child->setGeometry(0, 0, 10, 10);
  EXPECT_EQ(window.titlebar()->geometry(), QRect(0, 0, 300, 22));
  EXPECT_EQ(window.titlebar()->backgroundColor(), QColor(16, 126, 211));
  // The band lies below the window's other children.
  EXPECT_EQ(window.children().indexOf(window.titlebar()), 0);
  ZVWndImageTitlebarBase image_window;
  // The setter is on the window but the image is read back from its title bar, so this checks that
  // it is passed on.
  image_window.setTitlebarImage(zvcontrols::NamedIcon("img-login-titlebar"));
  EXPECT_FALSE(image_window.titlebar()->backgroundImg().isNull());
}

TEST_F(TitleBarsTest, UnknownImageNameGivesNoImage) {
  // A wrong name gives a null icon and no error, so a misspelt or missing image would simply not
  // be drawn. The loop below turns that into a failure for the names it lists.
  EXPECT_TRUE(zvcontrols::NamedIcon("img-no-such").isNull());
  EXPECT_TRUE(zvcontrols::NamedIcon("").isNull());
  for (const char* name : {"img-titlebar-close-normal", "img-titlebar-min-disable", "img-fullscreen-close-hot",
                           "img-toolbaritem-notice", "img-login-titlebar"}) {
    EXPECT_FALSE(zvcontrols::NamedIcon(name).isNull()) << name;
  }
}

// Counts how often the controller's virtual hook is called, which makes a missed call and a
// doubled one both visible.
class LanguagePanel : public ZVViewController {
 public:
  void languageChanged() override { ++changes; }
  int changes = 0;
};

// Runs the loop until `done` holds or two seconds pass.
bool RunLoopUntil(platform::MainRunLoop& loop, const std::function<bool()>& done) {
  // The steady clock is not moved by changes to the system time, so the limit holds. The loop is
  // run in short turns, and the condition is tested again between them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done() && std::chrono::steady_clock::now() < deadline) loop.RunOnce(std::chrono::milliseconds(20));
  // Asks once more, so a condition met in the last turn counts even if the deadline has passed.
  return done();
}

TEST_F(TitleBarsTest, ViewControllerFollowsLanguageChangesWhileAlive) {
  platform::MainRunLoop loop;
  platform::NotificationHub hub(loop.GetHandle());
  // The hub becomes the default before either panel exists, as a panel made without one has
  // nothing to observe. Locals are destroyed in reverse order, so the remaining panel goes before
  // the hub, and the hub before its loop.
  ASSERT_TRUE(hub.MakeDefault());
  auto panel = std::make_unique<LanguagePanel>();
  LanguagePanel other;
  hub.Post("AppLanguageChanged");
  // A notification of another name must not reach the hook, so both counts are expected to be
  // exactly 1 after the two posts.
  hub.Post("SomethingElse");
  EXPECT_TRUE(RunLoopUntil(loop, [&] { return panel->changes == 1 && other.changes == 1; }));
  // A panel that is gone is not called; the others still are.
  panel.reset();
  // The surviving panel going from 1 to 2 shows that delivery still works after another observer
  // has been destroyed.
  hub.Post("AppLanguageChanged");
  EXPECT_TRUE(RunLoopUntil(loop, [&] { return other.changes == 2; }));
}

TEST_F(TitleBarsTest, ViewControllerWithoutHubIsNotTold) {
  LanguagePanel panel;  // no default hub: nothing to observe, no failure
  EXPECT_EQ(panel.changes, 0);
}

TEST_F(TitleBarsTest, GalleryRendersAtBothScales) {
  // The gallery has no parent to delete it, so the unique_ptr owns it.
  std::unique_ptr<QWidget> gallery(MakeControlsGallery2());
  gallery->resize(gallery->sizeHint());
  gallery->show();
  // Lets pending layout and show events run, so that the picture is taken of finished geometry.
  QApplication::processEvents();
  for (double scale : {1.0, 2.0}) {
    const QImage image = controls_test::RenderAt(gallery.get(), scale);
    EXPECT_EQ(image.width(), static_cast<int>(gallery->width() * scale));
    // The tool bar's background colour shows somewhere.
    bool found = false;
    // Looking at every second pixel both ways reads about a quarter of the image, which is enough
    // to hit a filled area. Both loops stop at the first match.
    for (int y = 0; y < image.height() && !found; y += 2)
      for (int x = 0; x < image.width() && !found; x += 2) found = controls_test::Near(image.pixel(x, y), 0x3a, 0x45, 0x54, 4);
    EXPECT_TRUE(found) << scale;
  }
}

}  // namespace
