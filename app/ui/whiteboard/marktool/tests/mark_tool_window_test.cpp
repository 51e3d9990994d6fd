// The palette window on Qt's offscreen platform: buttons and pop-overs
// change the shared drawing state; the colour and font panels and the
// picture import reach it too; the meeting window's full-screen change
// places it again.
#include "app/ui/whiteboard/marktool/mark_tool_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColorDialog>
#include <QFontDialog>
#include <QMenu>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <optional>
#include <fstream>

#include "app/ui/whiteboard/tests/wb_test_env.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"
#include "platform/ui/main_loop_bridge.h"

namespace {

using namespace wbui;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wbtest_ui::StartOffscreenQt();
    tool_.resetWBGraphicsBlock = [this] { ++resets_; };
    window_ = std::make_unique<DVNZVMarkToolWindow>(&tool_);
    tool_.showWindow();
  }
  QAction* Entry(MarkToolPopover which, int index) { return window_->popover(which)->actions().at(index); }
  DVNZVMarkToolWhiteBoardCtrl tool_;
  std::unique_ptr<DVNZVMarkToolWindow> window_;
  int resets_ = 0;
};

TEST_F(WindowTest, ButtonsAndPopoversSetTheDrawingState) {
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->button(kTagPen)->property("imageName").toString(), "wb_tool_pencil_hot");
  window_->button(kTagEraser)->click();
  EXPECT_EQ(tool_.objectType, 14);
  EXPECT_TRUE(window_->button(kTagEraser)->isChecked());
  EXPECT_FALSE(window_->button(kTagPen)->isChecked());
  window_->button(kTagLine)->click();
  ASSERT_NE(window_->popover(MarkToolPopover::kLine), nullptr);
  Entry(MarkToolPopover::kLine, 1)->trigger();  // the arrow
  EXPECT_EQ(tool_.objectType, 2);
  EXPECT_EQ(window_->button(kTagLine)->property("imageName").toString(), "wb_tool_arrow_hot");
  window_->button(kTagLineStyle)->click();
  Entry(MarkToolPopover::kLineStyle, 3)->trigger();  // 8 pt
  EXPECT_EQ(tool_.lineWidth, 8);
  EXPECT_EQ(tool_.objectType, 2);
  tool_.closeWindow();
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(WindowTest, ColoursGoToTheChosenTargetAndToTheTextWhileTheFontPanelIsUp) {
  window_->button(kTagColors)->click();
  Entry(MarkToolPopover::kColors, 1)->trigger();  // fill
  auto* panel = window_->findChild<QColorDialog*>();
  ASSERT_NE(panel, nullptr);
  panel->setCurrentColor(QColor(255, 0, 0));
  EXPECT_EQ(tool_.fillColor, (WBColor{1, 0, 0, 1}));
  EXPECT_EQ(tool_.strokeColor, (WBColor{0, 1, 0, 1}));
  window_->clickButton(kTagFont);
  auto* fonts = window_->findChild<QFontDialog*>();
  ASSERT_NE(fonts, nullptr);
  EXPECT_TRUE(fonts->isVisible());
  panel->setCurrentColor(QColor(0, 0, 255));
  EXPECT_EQ(tool_.textColor, (WBColor{0, 0, 1, 1}));
  EXPECT_EQ(tool_.fillColor, (WBColor{1, 0, 0, 1}));
}

// The text tool's fonts are plain: the font panel opens on the family's
// plain face, not on its first style (an oblique one for DejaVu Sans), and
// keeps the tool's family and size.
TEST_F(WindowTest, TheFontPanelOpensOnThePlainFaceOfTheToolsFont) {
  const WBFont fonts[] = {{"DejaVu Sans", 16}, {"DejaVu Serif", 12}, {"DejaVu Sans Mono", 20}};
  for (const WBFont& font : fonts) {
    SCOPED_TRACE(font.family);
    tool_.font = font;
    window_->clickButton(kTagFont);
    auto* panel = window_->findChild<QFontDialog*>();
    ASSERT_NE(panel, nullptr);
    const QFont shown = panel->currentFont();
    EXPECT_EQ(shown.family().toStdString(), font.family);
    EXPECT_FALSE(shown.italic()) << shown.styleName().toStdString();
    EXPECT_EQ(shown.weight(), QFont::Normal) << shown.styleName().toStdString();
    EXPECT_DOUBLE_EQ(shown.pointSizeF(), font.pointSize);
    EXPECT_EQ(tool_.font.family, font.family) << "opening the panel changed the tool's font";
    EXPECT_DOUBLE_EQ(tool_.font.pointSize, font.pointSize);
  }
}

TEST_F(WindowTest, AnImportedPictureIsCopiedAndHandedToThePage) {
  char pattern[] = "/tmp/zorvex_wbmarkXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  { std::ofstream(folder + "/dog.png") << "png"; }
  window_->whiteboardFolderBlock = [&] { return folder + "/whiteboard"; };
  window_->uuidBlock = [] { return std::string("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"); };
  std::string gotPath, gotGuid;
  tool_.addPictureObjectBlock = [&](const std::string& p, const std::string& g) {
    gotPath = p;
    gotGuid = g;
  };
  window_->importPictureFile(folder + "/dog.png");
  EXPECT_EQ(gotPath, folder + "/whiteboard/{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}/dog.png");
  EXPECT_EQ(gotGuid, "0f1e2d3c,4b5a,6978,87,96,a5,b4,c3,d2,e1,f0");
  EXPECT_EQ(resets_, 1);
  gotPath.clear();
  window_->importPictureFile(folder + "/dog.png");  // the copy fails: nothing handed on
  EXPECT_TRUE(gotPath.empty());
  std::filesystem::remove_all(folder);
}

// The meeting window entering or leaving full screen tells the palette
// through the application's notification hub; the palette then places
// itself by the window's new frame (at its left edge and bottom with
// full-screen data, right of the chat and above the status bar without).
TEST(MarkToolWindowPlacement, TheMeetingWindowsFullScreenChangePlacesThePaletteAgain) {
  wbtest_ui::StartOffscreenQt();
  platform::MainRunLoop loop;
  platform::ui::MainLoopBridge bridge(loop);
  platform::NotificationHub hub(loop.GetHandle());
  ASSERT_TRUE(hub.MakeDefault());
  DVNZVMarkToolWhiteBoardCtrl tool;
  DVNZVMarkToolWindow window(&tool);
  WBPalettePlacement placement;
  placement.mainFrame = {100, 100, 800, 600};
  placement.chatWidth = 200;
  placement.statusBarHeight = 30;
  placement.wbHeight = 400;
  placement.paletteSize = {40, 300};
  placement.screen = {0, 0, 1920, 1080};
  window.placementBlock = [&] { return std::optional<WBPalettePlacement>(placement); };
  tool.showWindow();
  EXPECT_EQ(window.pos(), QPoint(300, 270));
  placement.mainFrame = {0, 0, 1920, 1080};
  placement.fullScreenData = true;
  ASSERT_TRUE(hub.Post("MainFrameFullScreenChange"));
  EXPECT_TRUE(wbtest_ui::SpinUntil([&] { return window.pos() == QPoint(0, 680); })) << window.pos().x() << ","
                                                                                    << window.pos().y();
}

// Two meetings' windows share one screen (two programs, or a person's own
// other windows): the palette belongs to its meeting window, as a
// transient of it, and never floats above every other window there. Its
// owner shown only later (the palette made with the data area, before the
// meeting window exists) is taken up at the next show.
TEST(MarkToolWindowOwner, ThePaletteIsItsMeetingWindowsTransientAndNotAboveEveryWindow) {
  wbtest_ui::StartOffscreenQt();
  DVNZVMarkToolWhiteBoardCtrl tool;
  DVNZVMarkToolWindow window(&tool);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  QWidget meeting;
  QWidget* area = new QWidget(&meeting);
  window.ownerWindowBlock = [area] { return area; };
  tool.showWindow();  // the meeting window not shown yet: no owner to follow
  ASSERT_NE(window.windowHandle(), nullptr);
  EXPECT_EQ(window.windowHandle()->transientParent(), nullptr);
  tool.closeWindow();
  meeting.show();
  tool.showWindow();
  ASSERT_NE(meeting.windowHandle(), nullptr);
  EXPECT_EQ(window.windowHandle()->transientParent(), meeting.windowHandle());
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
