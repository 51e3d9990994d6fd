/*
 * Checks a reported remote size, scales it by the zoom and places the result in its scroll view,
 * each step depending on its arguments alone. VncImageSize does not check the remote size itself,
 * so IsUsableRemoteSize has to come first.
 */
#include "app/ui/meeting/share/vnc_view_geometry.h"

#include <cmath>

namespace zvmeeting {

bool IsUsableRemoteSize(VncSize remote) {
  auto ok = [](double v) { return std::isfinite(v) && v > 0 && v <= kMaxRemoteSide; };
  return ok(remote.width) && ok(remote.height);
}

VncSize VncImageSize(int64_t zoom, VncSize remote, VncSize visible) {
  // Zoom 150 turns 1000 × 800 into 1500 × 1200. kScaleAuto is 1, so a zoom of 1 means fit, not one
  // percent.
  const float factor = static_cast<float>(zoom) / 100.0f;
  if (zoom == kScaleAuto || !(factor > 0)) return visible;
  return {factor * remote.width, factor * remote.height};
}

namespace {

// Whole points, fractions cut off; NaN and negatives count as 0 so a
// broken size never yields a negative inset.
int64_t Whole(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  if (v > 1e12) return static_cast<int64_t>(1e12);
  return static_cast<int64_t>(v);
}

}  // namespace

VncInsets VncCentre(VncSize image, VncSize scroll) {
  const int64_t iw = Whole(image.width), ih = Whole(image.height);
  const int64_t sw = Whole(scroll.width), sh = Whole(scroll.height);
  VncInsets insets;
  // An image 800 wide in a view 1001 wide gets 201 / 2 = 100; equal widths give 0 and no scroller.
  if (sw >= iw) {
    insets.left = (sw - iw) / 2;
  } else {
    insets.horizontalScroller = true;
  }
  if (sh >= ih) {
    insets.bottom = (sh - ih) / 2;
  } else {
    insets.verticalScroller = true;
  }
  return insets;
}

VncFrame HostTextFrame(double width, double height) { return {(width - 140) / 2, height / 2 - 150, 140, 30}; }

VncFrame HostImageFrame(double width, double height) { return {0, 0, width, height}; }

}  // namespace zvmeeting
