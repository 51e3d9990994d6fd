#include "app/ui/meeting/share/vnc_view_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace zvmeeting {
namespace {

TEST(VncViewGeometryTest, ImageSizeFollowsTheZoom) {
  const VncSize remote{1920, 1080};
  const VncSize visible{800, 600};
  struct Case {
    int64_t zoom;
    VncSize expected;
  } cases[] = {
      {200, {3840, 2160}}, {150, {2880, 1620}}, {100, {1920, 1080}}, {75, {1440, 810}},
      {50, {960, 540}},    {25, {480, 270}},    {kScaleAuto, visible},
      // Not above 0 falls back to the visible area, as the automatic entry.
      {0, visible},        {-50, visible},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VncImageSize(c.zoom, remote, visible), c.expected) << "zoom " << c.zoom;
  }
}

TEST(VncViewGeometryTest, CentringInsetsAndScrollers) {
  struct Case {
    VncSize image, scroll;
    VncInsets expected;
  } cases[] = {
      // Smaller: half the difference, rounded down.
      {{500, 301}, {800, 600}, {150, 149, false, false}},
      {{500.9, 300.9}, {801.7, 600.2}, {150, 150, false, false}},
      // Exactly as large: no inset, no scroller.
      {{800, 600}, {800, 600}, {0, 0, false, false}},
      // Larger in one direction: that scroller shows, its inset is 0.
      {{1600, 300}, {800, 600}, {0, 150, true, false}},
      {{400, 1200}, {800, 600}, {200, 0, false, true}},
      {{3840, 2160}, {800, 600}, {0, 0, true, true}},
      // Broken sizes never give a negative inset.
      {{-10, std::numeric_limits<double>::quiet_NaN()}, {0, 0}, {0, 0, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VncCentre(c.image, c.scroll), c.expected) << c.image.width << "x" << c.image.height;
  }
}

TEST(VncViewGeometryTest, UsableRemoteSizes) {
  struct Case {
    VncSize size;
    bool usable;
  } cases[] = {
      {{1920, 1080}, true}, {{1, 1}, true},         {{16384, 16384}, true},
      {{0, 0}, false},      {{0, 600}, false},      {{65535, 65535}, false},
      {{-1, 5}, false},     {{std::numeric_limits<double>::infinity(), 5}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUsableRemoteSize(c.size), c.usable) << c.size.width;
}

TEST(VncViewGeometryTest, HostPlaceholderFrames) {
  EXPECT_EQ(HostTextFrame(800, 600), (VncFrame{330, 150, 140, 30}));
  EXPECT_EQ(HostImageFrame(800, 600), (VncFrame{0, 0, 800, 600}));
  // Too small a region puts the text off the left edge rather than failing.
  EXPECT_EQ(HostTextFrame(0, 0), (VncFrame{-70, -150, 140, 30}));
}

TEST(VncViewGeometryTest, MenuOrderAndKeys) {
  const int64_t tags[] = {200, 150, 100, 75, 50, 25, kScaleAuto};
  for (size_t i = 0; i < kVncScaleMenu.size(); ++i) EXPECT_EQ(kVncScaleMenu[i].tag, tags[i]);
  EXPECT_STREQ(kVncScaleMenu.back().key, "vncView_ScaleMenu_Auto");
}

}  // namespace
}  // namespace zvmeeting
