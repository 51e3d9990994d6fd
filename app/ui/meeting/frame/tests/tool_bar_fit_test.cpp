// The tool-bar items' widths from their titles, and what gives when the bar
// is too narrow for all of them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/meeting/frame/tool_bar_fit.h"

namespace zvframe {
namespace {

TEST(ToolBarFit, AnItemIsItsTitleWithMarginsButNeverUnderTheMinimum) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double title;
    int expected;
  } rows[] = {
      {0, 70},        {-5, 70},    {nan, 70},   {inf, 70},  // no title, or a measure that makes no sense
      {40, 70},       {58, 70},                             // fits the images' width
      {58.2, 71},     {80, 92},    {80.9, 93},              // a title and 6 either side, rounded up
      {1e12, 1 << 20},                                      // held to what an int and a screen hold
  };
  for (const auto& r : rows) EXPECT_EQ(ToolItemWantedWidth(r.title, 70), r.expected) << r.title;
}

TEST(ToolBarFit, TheWidestItemsGiveWayFirstAndNeverBelowTheMinimum) {
  const struct {
    std::vector<int> wanted;
    int room;
    std::vector<int> expected;
  } rows[] = {
      {{}, 0, {}},
      {{70, 120, 100, 70}, 360, {70, 120, 100, 70}},  // room to spare
      {{70, 120, 100, 70}, 359, {70, 119, 100, 70}},  // the widest gives the first pixel
      {{70, 120, 100, 70}, 340, {70, 100, 100, 70}},  // down to the next widest
      {{70, 120, 100, 70}, 320, {70, 90, 90, 70}},    // then both alike
      {{70, 120, 100, 70}, 325, {70, 92, 92, 70}},    // an odd pixel left over, not overrun
      {{70, 120, 100, 70}, 280, {70, 70, 70, 70}},    // exactly the minimum
      {{70, 120, 100, 70}, 200, {70, 70, 70, 70}},    // less: the minimum, overrunning
      {{70, 120, 100, 70}, -50, {70, 70, 70, 70}},
      {{10, 200}, 1000, {70, 200}},                    // a wish below the minimum is raised
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FitToolItemWidths(r.wanted, 70, r.room), r.expected) << "room " << r.room;
  }
}

}  // namespace
}  // namespace zvframe
