/*
 * Works out frames and visibility for the meeting window's centre from a window state and a few
 * sizes, without touching a widget. ArrangeLeftRight and ResizeLeftCentreRight cut their sizes to
 * whole points and build on SplitLeftColumn and LcrRightWidth. ArrangeLeftCentreRight uses its
 * sizes as given and expects the caller to pass the right column's width. The functions share no
 * state and can be called in any order.
 */
#include "app/ui/meeting/videowall/centre_layouts.h"

#include <algorithm>

namespace zvvideowall {
namespace {

// Drops the fraction, so 179.9 gives 179. Zero, negative numbers, NaN and anything from 1e12 up
// give 0, which keeps the cast within range.
int64_t Whole(double v) { return v > 0 && v < 1e12 ? static_cast<int64_t>(v) : 0; }

}  // namespace

LeftColumnFrames SplitLeftColumn(double width, double height) {
  const int64_t h = Whole(height);
  const int64_t w = Whole(width);
  const int64_t half = h / 2;
  LeftColumnFrames out;
  // Chat gets what the halving leaves: a height of 101 gives people 50 points from y 51 and chat
  // 51 points from y 0.
  out.chat = {0, 0, static_cast<double>(w), static_cast<double>(h - half)};
  out.people = {0, static_cast<double>(h - half), static_cast<double>(w), static_cast<double>(half)};
  return out;
}

int64_t LcrRightWidth(double height, uint64_t titleHeight) {
  const int64_t H = Whole(height);
  // A layout lower than the title gives an empty column, not a negative one.
  const int64_t quarter = H > static_cast<int64_t>(titleHeight) ? (H - static_cast<int64_t>(titleHeight)) / 4 : 0;
  // A height of 760 under a title of 40 leaves 720, a quarter is 180, and 239.994 is cut to 239.
  return static_cast<int64_t>(static_cast<float>(quarter) * 1.3333f);
}

LrArrangement ArrangeLeftRight(const zvmodels::RoomWndStateObj& state, int32_t productType, double viewHeight,
                               double leftWidth) {
  LrArrangement out;
  const double w = static_cast<double>(Whole(leftWidth));
  out.train = state.layoutMode == 2 && state.splitArea.userData == 3;
  if (out.train) {
    // A view lower than the strip gives y 0: the strip keeps its 180 points and the left column
    // gets no height.
    const double y = static_cast<double>(Whole(viewHeight - kTrainStripHeight));
    out.leftTopVisible = true;
    out.leftTop = {0, y, w, kTrainStripHeight};
    out.videoTilesInStrip = true;
    out.left = {0, 0, w, y};
    out.column = SplitLeftColumn(w, y);
    out.right = RightPanel::kDataArea;
    const bool full = state.IsHaveFullArea();
    // A full area hides the strip, the left column and the video tiles, but the frames above stay
    // filled in and the data area stays shown.
    out.leftTopVisible = !full;
    out.leftVisible = !full;
    out.videoTilesVisible = !full;
    out.showDataArea = true;
    return out;
  }
  const double H = static_cast<double>(Whole(viewHeight));
  out.leftTopVisible = false;
  out.left = {0, 0, w, H};
  out.column = SplitLeftColumn(w, H);
  // Layout mode 3 is tested first, so it shows the video area even for product type 2. When
  // neither branch matches, the right panel stays kNone.
  if (state.layoutMode == 3) {
    out.right = RightPanel::kVideoArea;
  } else if (state.layoutMode == 2 || productType == 2) {
    out.right = RightPanel::kDataArea;
    out.showDataArea = true;
  }
  return out;
}

LcrArrangement ArrangeLeftCentreRight(const zvmodels::RoomWndStateObj& state, double layoutWidth,
                                      double layoutHeight, double leftWidth, double rightWidth) {
  LcrArrangement out;
  if (state.layoutMode != 1) return out;
  out.applies = true;
  const auto& ids = state.fullArea.idSet;
  // A single full area is told apart by its id: 1 keeps the data area, 2 hides it too. Another
  // single id ends in the last branch, as does an empty set.
  if (ids.size() == 1 && ids[0] == 1) {
    out.leftVisible = false;
    out.dataVisible = true;
  } else if (ids.size() == 1 && ids[0] == 2) {
    out.leftVisible = false;
    out.dataVisible = false;
  } else if (ids.size() == 2) {
    out.leftVisible = false;
    out.centreChanged = true;
    // With the left column hidden the centre starts at 0 and takes its width too: 1000 wide with a
    // right column of 240 gives 760.
    out.centre = {0, 0, layoutWidth - rightWidth, layoutHeight};
  } else {
    out.leftVisible = true;
    out.centreChanged = true;
    out.centre = {leftWidth, 0, layoutWidth - leftWidth - rightWidth, layoutHeight};
  }
  return out;
}

LcrColumns ResizeLeftCentreRight(double width, double height, double leftWidth, uint64_t titleHeight) {
  const double Wi = static_cast<double>(Whole(width));
  const double H = static_cast<double>(Whole(height));
  const double L = static_cast<double>(Whole(leftWidth));
  const double R = static_cast<double>(LcrRightWidth(height, titleHeight));
  LcrColumns out;
  out.left = {0, 0, L, H};
  // Side columns wider than the layout leave a centre of width 0, not a negative one.
  out.centre = {L, 0, std::max(0.0, width - L - R), H};
  out.right = {Wi - R, 0, R, H};
  return out;
}

}  // namespace zvvideowall
