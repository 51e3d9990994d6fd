#include "app/ui/whiteboard/board/wb_page_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace wbui;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PageGeometry, ZoomRequestsResolveToFactorsOrNothing) {
  struct Case {
    double request;
    WBSize page, visible;
    std::optional<double> factor;
    double bar = 0;  // the vertical scroll bar's width
  };
  const Case cases[] = {
      {1.0, {800, 600}, {1000, 700}, 1.0},
      {2.0, {800, 600}, {1000, 700}, 2.0},
      {7.0, {800, 600}, {1000, 700}, 1.25},         // fit width
      {-0.01, {800, 600}, {1000, 700}, 1.25},       // fit width as the meeting's code
      {8.0, {800, 600}, {1000, 600}, 1.0},          // fit page: the height limits
      {-0.02, {800, 600}, {1000, 1200}, 1.25},      // fit page: the width limits
      {7.0, {0, 600}, {1000, 700}, std::nullopt},   // a page of no width
      {8.0, {800, 0}, {1000, 700}, std::nullopt},
      {8.0, {800, 600}, {0, 0}, std::nullopt},      // nothing visible yet
      {0.0, {800, 600}, {1000, 700}, std::nullopt}, // would divide by the last scale
      {-3.0, {800, 600}, {1000, 700}, std::nullopt},
      {kNaN, {800, 600}, {1000, 700}, std::nullopt},
      {kInf, {800, 600}, {1000, 700}, std::nullopt},
      {7.0, {kNaN, 600}, {1000, 700}, std::nullopt},
      // Fit width with a scroll bar 14 wide: the page 750 tall at the full width.
      {7.0, {800, 600}, {1000, 760}, 1.25, 14},           // fits the height: the full width
      {7.0, {800, 600}, {1000, 750}, 1.25, 14},           // exactly
      {7.0, {800, 600}, {1000, 700}, 986 / 800.0, 14},    // still taller beside the bar
      {7.0, {800, 600}, {1000, 745}, 745 / 600.0, 14},    // in the band: as tall as the area
      {7.0, {800, 600}, {1000, 740}, 740 / 600.0, 14},    // 739.5 beside the bar rounds to 740: fits
      {7.0, {800, 600}, {1000, 739}, 986 / 800.0, 14},
      {7.0, {10, 1000}, {10, 700}, 1.0, 14},              // no room beside a bar
      {7.0, {800, 600}, {1000, 700}, 1.25, kNaN},         // a bar of no meaning counts as none
      {8.0, {800, 600}, {1000, 700}, 700 / 600.0, 14},    // fit page needs no bar
  };
  for (const Case& c : cases) {
    const auto got = resolveZoomFactor(c.request, c.page, c.visible, c.bar);
    ASSERT_EQ(got.has_value(), c.factor.has_value()) << c.request;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.factor) << c.request << " in " << c.visible.width << "x" << c.visible.height;
    }
  }
}

TEST(PageGeometry, PageIsCentredAtTheTopAndScrollersShowOnlyWhenNeeded) {
  struct Case {
    WBSize page;
    double scale;
    WBSize visible;
    WBSize document;
    WBRect rect;
    bool h, v;
  };
  const Case cases[] = {
      {{800, 600}, 1, {1000, 700}, {1000, 700}, {100, 0, 800, 600}, false, false},
      {{800, 600}, 2, {1000, 700}, {1600, 1200}, {0, 0, 1600, 1200}, true, true},
      {{800, 600}, 1.5, {1000, 700}, {1200, 900}, {0, 0, 1200, 900}, true, true},
      {{400, 1000}, 1, {1000, 700}, {1000, 1000}, {300, 0, 400, 1000}, false, true},
      {{0, 0}, 1, {1000, 700}, {1000, 700}, {500, 0, 0, 0}, false, false},
      {{1e5, 1e5}, 0.25, {1000, 700}, {25000, 25000}, {0, 0, 25000, 25000}, true, true},
  };
  for (const Case& c : cases) {
    const WBPageLayout l = layoutPage(c.page, c.scale, c.visible);
    EXPECT_EQ(l.document, c.document) << c.page.width << "x" << c.page.height << " at " << c.scale;
    EXPECT_EQ(l.page, c.rect) << c.page.width << "x" << c.page.height << " at " << c.scale;
    EXPECT_EQ(l.horizontalScroller, c.h);
    EXPECT_EQ(l.verticalScroller, c.v);
  }
}

TEST(PageGeometry, ScrollPercentagesSkipEmptyDocumentsAndStayInRange) {
  EXPECT_FALSE(scrollPercentFromOffset({10, 10}, {0, 700}));
  EXPECT_FALSE(scrollPercentFromOffset({10, 10}, {700, 0}));
  EXPECT_FALSE(scrollPercentFromOffset({10, 10}, {kNaN, 700}));
  auto p = scrollPercentFromOffset({400, 300}, {1600, 1200});
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->x, 25);
  EXPECT_DOUBLE_EQ(p->y, 25);
  p = scrollPercentFromOffset({kNaN, -50}, {1600, 1200});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 0);
  EXPECT_EQ(p->y, 0);
}

TEST(PageGeometry, PercentagesFromTheMeetingLandWithinTheScrollableRange) {
  const WBSize doc{1600, 1200}, visible{1000, 700};
  struct Case {
    WBScrollPercent in;
    WBPoint out;
  };
  const Case cases[] = {
      {{0, 0}, {0, 0}},            // 0 %: the top
      {{25, 25}, {400, 300}},
      {{100, 100}, {600, 500}},    // past the end: cut to what can scroll
      {{300, 300}, {600, 500}},
      {{-20, -20}, {0, 0}},
      {{kNaN, kInf}, {0, 0}},       // not numbers: read as 0
  };
  for (const Case& c : cases) {
    const WBPoint got = scrollOffsetFromPercent(c.in, doc, visible);
    EXPECT_EQ(got, c.out) << c.in.x << "," << c.in.y;
  }
  // A document no larger than the view cannot scroll at all.
  EXPECT_EQ(scrollOffsetFromPercent({50, 50}, {1000, 700}, visible), (WBPoint{0, 0}));
  EXPECT_EQ(scrollOffsetFromPercent({50, 50}, {0, 0}, visible), (WBPoint{0, 0}));
}

TEST(PageGeometry, AnOffsetSurvivesTheRoundTripThroughPercentages) {
  const WBSize doc{1600, 1200}, visible{1000, 700};
  for (WBPoint offset : {WBPoint{0, 0}, WBPoint{123, 456}, WBPoint{600, 500}}) {
    const auto p = scrollPercentFromOffset(offset, doc);
    ASSERT_TRUE(p);
    const WBPoint back = scrollOffsetFromPercent(*p, doc, visible);
    EXPECT_NEAR(back.x, offset.x, 1e-9);
    EXPECT_NEAR(back.y, offset.y, 1e-9);
  }
}

}  // namespace
