// The centre arrangements: the left column's split, the video column's
// width, the train strip, and which panes the left-centre-right layout
// shows for each full-screen area.
#include "app/ui/meeting/videowall/centre_layouts.h"

#include <gtest/gtest.h>

namespace zvvideowall {
namespace {

// Each test passes plain sizes and a window state to a free layout function and compares the
// returned frames and flags, so no window is needed. Later expectations reuse earlier results: the
// 189 points of the video column return in the three-column test. Frames have their origin at the
// bottom left, which is why the chat, the lower pane, starts at 0 and the people list above it at
// 301.
TEST(CentreLayouts, LeftColumnSplitGivesChatTheOddPoint) {
  const LeftColumnFrames f = SplitLeftColumn(240.7, 601);
  EXPECT_EQ(f.people, (ControlRect{0, 301, 240, 300}));
  EXPECT_EQ(f.chat, (ControlRect{0, 0, 240, 301}));
}

// The expected widths equal a third of the height left under the title, less one point: (600 - 30)
// / 3 - 1 = 189.
TEST(CentreLayouts, VideoColumnWidth) {
  struct Case {
    double height;
    uint64_t title;
    int64_t width;
  };
  // The last three rows pin the floor at 0: a height below the title, an empty area and a negative
  // height must not give a negative or wrapped width.
  const Case cases[] = {{600, 30, 189}, {512, 32, 159}, {20, 32, 0}, {0, 0, 0}, {-5, 32, 0}};
  for (const Case& c : cases) EXPECT_EQ(LcrRightWidth(c.height, c.title), c.width) << c.height;
  const LcrColumns cols = ResizeLeftCentreRight(1000.5, 600.9, 200, 30);
  EXPECT_EQ(cols.left, (ControlRect{0, 0, 200, 600}));
  EXPECT_EQ(cols.right, (ControlRect{1000 - 189, 0, 189, 600}));
  EXPECT_EQ(cols.centre.x, 200);
  // The side columns are cut to whole points while the centre keeps the fraction, 1000.5 - 200 -
  // 189 = 611.5.
  EXPECT_DOUBLE_EQ(cols.centre.width, 1000.5 - 200 - 189);
}

TEST(CentreLayouts, LeftRightTrainAndSplit) {
  zvmodels::RoomWndStateObj s;
  s.layoutMode = 2;
  s.splitArea.userData = 3;
  LrArrangement a = ArrangeLeftRight(s, 0, 700, 250);
  EXPECT_TRUE(a.train);
  EXPECT_TRUE(a.leftTopVisible);
  // The train strip takes the top 180 of 700 points, and the remaining 520 are split evenly into
  // 260 for people and 260 for chat.
  EXPECT_EQ(a.leftTop, (ControlRect{0, 520, 250, 180}));
  EXPECT_EQ(a.left, (ControlRect{0, 0, 250, 520}));
  EXPECT_EQ(a.column.people, (ControlRect{0, 260, 250, 260}));
  EXPECT_EQ(a.right, RightPanel::kDataArea);
  // The same state object is reused, so the full area is the one difference from the arrangement
  // above.
  s.fullArea.idSet = {1};
  a = ArrangeLeftRight(s, 0, 700, 250);
  EXPECT_FALSE(a.leftTopVisible);
  EXPECT_FALSE(a.leftVisible);
  EXPECT_FALSE(a.videoTilesVisible);
  EXPECT_TRUE(a.showDataArea);

  struct Case {
    int32_t mode, product;
    RightPanel right;
  };
  const Case cases[] = {{3, 0, RightPanel::kVideoArea}, {2, 0, RightPanel::kDataArea},
                        {1, 2, RightPanel::kDataArea},  {1, 0, RightPanel::kNone}};
  for (const Case& c : cases) {
    zvmodels::RoomWndStateObj t;
    t.layoutMode = c.mode;
    t.splitArea.userData = 4;
    EXPECT_EQ(ArrangeLeftRight(t, c.product, 700.6, 250).right, c.right) << c.mode;
  }
}

TEST(CentreLayouts, LeftCentreRightByFullArea) {
  struct Case {
    int32_t mode;
    std::vector<int32_t> ids;
    bool applies, left, data, centreChanged;
    ControlRect centre;
  };
  // With neither side hidden the centre is 1000 - 200 - 100 = 700 wide from x 200; with ids 1 and
  // 2 together the left column's 200 points go to it, giving 900 from x 0.
  const Case cases[] = {
      {2, {}, false, true, true, false, {}},
      {1, {1}, true, false, true, false, {}},
      {1, {2}, true, false, false, false, {}},
      {1, {1, 2}, true, false, true, true, {0, 0, 900, 600}},
      {1, {}, true, true, true, true, {200, 0, 700, 600}},
  };
  for (const Case& c : cases) {
    zvmodels::RoomWndStateObj s;
    s.layoutMode = c.mode;
    s.fullArea.idSet = c.ids;
    const LcrArrangement a = ArrangeLeftCentreRight(s, 1000, 600, 200, 100);
    EXPECT_EQ(a.applies, c.applies);
    // The remaining fields of a row that does not apply are never compared.
    if (!a.applies) continue;
    EXPECT_EQ(a.leftVisible, c.left);
    EXPECT_EQ(a.dataVisible, c.data);
    EXPECT_EQ(a.centreChanged, c.centreChanged);
    if (c.centreChanged) {
      EXPECT_EQ(a.centre, c.centre);
    }
  }
}

}  // namespace
}  // namespace zvvideowall
