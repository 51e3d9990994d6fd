/*
 * Checks the palette's logic with plain calls and no window on screen. Button clicks and pop-over
 * answers go into the palette, which writes the chosen code, width and colours into one shared
 * tool object; the tests then read that object back and count the callbacks. The colour model is
 * given the same kind of object with each change. Picture import works on real files in a
 * temporary folder, and placement is a calculation from a filled-in struct to a top-left point.
 */
#include "app/ui/whiteboard/marktool/mark_tool_palette.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace wbui;

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hooked up after both members are constructed, so the counts start at zero for the test body
    // and leave out anything done while constructing.
    tool_.resetWBGraphicsBlock = [this] { ++resets_; };
    palette_.closePopoverBlock = [this](MarkToolPopover p) { closed_.push_back(p); };
  }
  // Must stay declared before the palette, whose initialiser takes its address; members are built
  // in this order and destroyed in reverse.
  DVNZVMarkToolWhiteBoardCtrl tool_;
  MarkToolPalette palette_{&tool_};
  int resets_ = 0;
  std::vector<MarkToolPopover> closed_;
};

TEST_F(PaletteTest, AFreshPaletteHasThePencilSelected) {
  EXPECT_EQ(tool_.objectType, 3);
  EXPECT_EQ(tool_.lineWidth, 2);
  EXPECT_EQ(tool_.lineStyle, 0);
  EXPECT_EQ(tool_.fillMode, 0);
  EXPECT_EQ(tool_.strokeColor, (WBColor{0, 1, 0, 1}));
  EXPECT_EQ(tool_.font, (WBFont{"Times", 24}));
  EXPECT_EQ(palette_.currentTag(), kTagPen);
  EXPECT_EQ(palette_.imageOf(kTagPen), "wb_tool_pencil_hot");
}

TEST_F(PaletteTest, ToolButtonsSelectTheirCodeAndImages) {
  // The selected pen again: its pop-over, nothing else.
  EXPECT_EQ(palette_.click(kTagPen), MarkToolPopover::kPen);
  EXPECT_EQ(resets_, 0);
  EXPECT_EQ(palette_.click(kTagSelect), MarkToolPopover::kNone);
  EXPECT_EQ(tool_.objectType, 15);
  EXPECT_EQ(palette_.click(kTagSelect), MarkToolPopover::kNone);  // again: the code and the reset again
  EXPECT_EQ(resets_, 2);
  palette_.setRectType(6);
  EXPECT_EQ(palette_.click(kTagShape), MarkToolPopover::kShape);
  EXPECT_EQ(tool_.objectType, 6);
  EXPECT_EQ(palette_.imageOf(kTagShape), "wb_tool_rounded_hot");
  EXPECT_EQ(palette_.imageOf(kTagSelect), "wb_tool_select");
  // Leaves the shape button first, so that the next click on it is a new choice. A repeated click
  // may only open the pop-over, as the pen shows at the start, and would then not prove that the
  // new type 7 reaches the tool.
  palette_.click(kTagSelect);
  palette_.setRectType(7);
  palette_.click(kTagShape);
  EXPECT_EQ(tool_.objectType, 7);
  EXPECT_EQ(palette_.imageOf(kTagShape), "wb_tool_ellipse_hot");
  // Rotation sets its code and leaves the selection.
  palette_.click(kTagRotateLeft);
  EXPECT_EQ(tool_.objectType, 16);
  // The tool's code and the selected button may therefore disagree: here code 16 goes with the
  // shape button.
  EXPECT_EQ(palette_.currentTag(), kTagShape);
  struct Case {
    int64_t tag;
    int64_t code;
  };
  for (const Case& c : {Case{kTagHand, 9}, Case{kTagEraser, 14}, Case{kTagText, 8}}) {
    palette_.click(c.tag);
    EXPECT_EQ(tool_.objectType, c.code) << c.tag;
    EXPECT_EQ(palette_.currentTag(), c.tag);
  }
}

TEST_F(PaletteTest, PopoverAnswersSetTheToolCloseThePopoverAndResetOnce) {
  palette_.lineAnswer(2);
  EXPECT_EQ(palette_.lineType(), 2);
  EXPECT_EQ(tool_.objectType, 2);
  EXPECT_EQ(palette_.toolTipKeyOf(kTagLine), "whiteBoardMarkTool_Arrow");
  palette_.click(kTagLine);
  EXPECT_EQ(palette_.imageOf(kTagLine), "wb_tool_arrow_hot");
  // Read after the click as well as the answer: the single entry and the single reset show that
  // clicking the line button afterwards added neither.
  EXPECT_EQ(closed_, (std::vector<MarkToolPopover>{MarkToolPopover::kLine}));
  EXPECT_EQ(resets_, 1);
  palette_.penAnswer(4);
  palette_.click(kTagPen);
  EXPECT_EQ(palette_.imageOf(kTagPen), "wb_tool_marker_hot");
  // Taken after the pen answer and click, so the next check shows that a width answer leaves the
  // chosen tool alone.
  const int64_t before = tool_.objectType;
  palette_.lineWidthAnswer(5);
  EXPECT_EQ(tool_.lineWidth, 5);
  EXPECT_EQ(tool_.objectType, before);
  // The width is limited, not cut to its low byte, which would give 1000 - 3 * 256 = 232.
  palette_.lineWidthAnswer(1000);  // beyond what a shape holds
  EXPECT_EQ(tool_.lineWidth, 255);
}

TEST_F(PaletteTest, TheColourBeingEditedStaysUntilTheOtherButtonAndTheFontPanelTakesItsOwn) {
  ColorPopModel colours;
  // Without a chosen target the change is dropped, and the stroke keeps its initial green.
  colours.changeColor({1, 0, 0, 1}, false, &tool_);  // nothing chosen yet
  EXPECT_EQ(tool_.strokeColor, (WBColor{0, 1, 0, 1}));
  colours.selectFillColor();
  colours.changeColor({1, 0, 0, 1}, false, &tool_);
  // A second change without choosing again: the target is kept between changes, as dragging in a
  // colour panel needs.
  colours.changeColor({0, 0, 1, 1}, false, &tool_);
  EXPECT_EQ(tool_.fillColor, (WBColor{0, 0, 1, 1}));
  colours.changeColor({1, 1, 0, 1}, true, &tool_);  // font panel up: the text colour's
  EXPECT_EQ(tool_.fillColor, (WBColor{0, 0, 1, 1}));
  colours.selectStrokeColor();
  colours.changeColor({1, 0, 0, 1}, false, &tool_);
  EXPECT_EQ(tool_.strokeColor, (WBColor{1, 0, 0, 1}));
  EXPECT_EQ(tool_.fillColor, (WBColor{0, 0, 1, 1}));
}

// The first three groups stay whole, while the fourth and fifth are split into bytes: 8796 becomes
// 87,96 and the last twelve digits become six pairs, eleven fields in all. A missing group, a
// group of the wrong length or a digit that is not hexadecimal gives an empty result.
TEST(MarkToolPicture, UuidTextBecomesGuidTextAndThePictureIsCopiedIntoItsFolder) {
  EXPECT_EQ(formatMacosUUidString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"),
            "0f1e2d3c,4b5a,6978,87,96,a5,b4,c3,d2,e1,f0");
  EXPECT_FALSE(formatMacosUUidString("0f1e2d3c-4b5a-6978-8796"));
  EXPECT_FALSE(formatMacosUUidString("0f1e2d3c-4b5a-6978-87-a5b4c3d2e1f0"));
  EXPECT_FALSE(formatMacosUUidString("zz1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));

  // A writable array, because mkdtemp replaces the six X characters in place with the name it
  // creates.
  char pattern[] = "/tmp/zorvex_wbpictureXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  { std::ofstream(folder + "/cat.png") << "picture"; }
  // The whiteboard folder does not exist yet, so the import has to create it and the braced folder
  // inside it.
  const auto copied = importPicture(folder + "/cat.png", folder + "/whiteboard", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->path, folder + "/whiteboard/{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}/cat.png");
  EXPECT_EQ(copied->guidText, "0f1e2d3c,4b5a,6978,87,96,a5,b4,c3,d2,e1,f0");
  EXPECT_TRUE(std::filesystem::exists(copied->path));
  // The same again: the copy fails (the file is there), nothing is passed on.
  EXPECT_FALSE(importPicture(folder + "/cat.png", folder + "/whiteboard", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
  // A fresh UUID, so that the missing source is the reason for the failure and not a copy already
  // in place.
  EXPECT_FALSE(importPicture(folder + "/none.png", folder + "/whiteboard", "11111111-2222-3333-4444-555555555555"));
  std::filesystem::remove_all(folder);
}

// Y grows downwards. Windowed, the origin is (100 + 250, 220); in full screen the chat width and
// status bar height drop out although both are still set, giving (100, 250).
TEST(MarkToolPlacement, ThePaletteSitsOverTheWhiteboardAreaOrAtTheLeftInFullScreen) {
  WBPalettePlacement p;
  p.mainFrame = {100, 50, 1200, 800};
  p.chatWidth = 250;
  p.statusBarHeight = 30;
  p.wbHeight = 600;
  EXPECT_EQ(paletteOrigin(p), (WBPoint{350, 50 + 800 - 30 - 600}));
  p.fullScreenData = true;
  EXPECT_EQ(paletteOrigin(p), (WBPoint{100, 50 + 800 - 600}));
}

// The window at (100, 50), 1200 x 800: chat pane 250 wide, status bar 30
// high, a board whose page is 400 high over a control bar 36 high from
// (350, 784) to (1300, 820); the palette 40 x 540. The formula puts the
// palette at (350, 420), down to 960: over the bar.
TEST(MarkToolPlacement, ThePaletteClearsTheBoardsControlsAndStaysOnTheScreen) {
  struct Case {
    const char* name;
    WBRect controls;
    WBRect screen;
    WBSize palette;
    WBPoint origin;
  };
  const WBRect bar{350, 784, 950, 36};
  const WBRect wide{0, 0, 1920, 1080};
  // Empty rectangles switch their step off, so the first case is the bare formula. The lift over
  // the controls comes before the fit to the screen: 784 - 540 = 244 lies above a screen starting
  // at 300, so 300 wins. Controls count only if they overlap sideways too: a palette from 350 to
  // 390 misses a bar starting at 400.
  const Case cases[] = {
      {"nothing known: where the formula puts it", {}, {}, {}, {350, 420}},
      {"over the controls: lifted until its bottom meets the bar", bar, wide, {40, 540}, {350, 784 - 540}},
      {"short enough to clear the bar: where the formula puts it", bar, wide, {40, 300}, {350, 420}},
      {"the controls elsewhere (right of it): not moved", {400, 784, 900, 36}, wide, {40, 540}, {350, 420}},
      {"a bar only touching its bottom edge is not covered", {350, 960, 950, 36}, wide, {40, 540}, {350, 420}},
      {"lifted above the screen's top: kept on the screen", bar, {0, 300, 1920, 780}, {40, 540}, {350, 300}},
      {"past the screen's right edge: moved left onto it", {}, {0, 0, 370, 1080}, {40, 540}, {330, 420}},
      {"past the screen's bottom: moved up onto it", {}, {0, 0, 1920, 900}, {40, 540}, {350, 360}},
      {"larger than the screen: its top-left corner on it", {}, {10, 20, 30, 200}, {40, 540}, {10, 20}},
      {"a screen left of the window: moved onto it", {}, {-1280, 0, 1280, 1024}, {40, 540}, {-40, 420}},
  };
  for (const Case& c : cases) {
    // Names the failing row, since a failed EXPECT does not stop the loop.
    SCOPED_TRACE(c.name);
    WBPalettePlacement p;
    p.mainFrame = {100, 50, 1200, 800};
    p.chatWidth = 250;
    p.statusBarHeight = 30;
    p.wbHeight = 400;
    p.boardControls = c.controls;
    p.screen = c.screen;
    p.paletteSize = c.palette;
    EXPECT_EQ(paletteOrigin(p), c.origin);
  }
}

// Given the data area (here from (500, 100), 800 x 720, with a left column
// of 400 beside it that the chat pane's 250 does not cover), the palette is
// at its left edge and inside it, whatever the window's layout says.
TEST(MarkToolPlacement, ThePaletteStaysInsideTheDataArea) {
  struct Case {
    const char* name;
    WBRect area;
    WBRect controls;
    WBSize palette;
    WBPoint origin;
  };
  const WBRect area{500, 100, 800, 720};
  // The area's left edge replaces the formula's x of 350, while y still starts from 420. An area
  // ending at 600 pulls a palette 300 high up to 300. When both edges cannot be kept, the top
  // wins: at 400 a palette 540 high ends at 940, below the area's foot at 820.
  const Case cases[] = {
      {"at the area's left edge, not the chat pane's", area, {}, {40, 300}, {500, 420}},
      {"over the controls: lifted, still in the area", area, {500, 784, 800, 36}, {40, 540}, {500, 784 - 540}},
      {"past the area's foot: moved up into it", {500, 100, 800, 500}, {}, {40, 300}, {500, 300}},
      {"lifted above the area's top: kept at its top", {500, 400, 800, 420}, {500, 784, 800, 36}, {40, 540},
       {500, 400}},
      {"wider than the area: its left edge kept", {500, 100, 30, 720}, {}, {40, 300}, {500, 420}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WBPalettePlacement p;
    p.mainFrame = {100, 50, 1200, 800};
    p.chatWidth = 250;
    p.statusBarHeight = 30;
    p.wbHeight = 400;
    p.dataArea = c.area;
    p.boardControls = c.controls;
    // Large enough to hold every expected position, so the results come from the data area and the
    // controls, not from the screen limit.
    p.screen = {0, 0, 1920, 1080};
    p.paletteSize = c.palette;
    EXPECT_EQ(paletteOrigin(p), c.origin);
  }
}

}  // namespace
