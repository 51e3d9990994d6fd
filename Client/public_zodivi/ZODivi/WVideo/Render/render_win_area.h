// The part of a render window worth filling: the window cut down to the
// number of points a viewer resolves at the usual distance from a screen of
// this size. The caller uses it to decide how large a picture to ask for.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>

#include "baselib/wgeometry.h"

namespace wvideo {

// The visual resolution in arc seconds a proxy uses: the configured value
// clamped to 20..200, 20 when absent.
int64_t ClampVisualResolution(bool present, int64_t configured);

// The usual viewing distance in inches for a screen of this diagonal.
double ViewingDistanceInches(double diagonal_inches);

struct WinAreaInput {
  tagRECT window;             // the render window, in points
  int32_t display_width = 0;  // the screen, in points
  int32_t display_height = 0;
  double monitor_width = 0;   // the screen's physical size, inches
  double monitor_height = 0;
  int64_t visual_resolution = 20;  // arc seconds
};

struct WinAreaResult {
  tagRECT area;
  // False when the window is answered unchanged before any arithmetic
  // (empty window, unknown screen).
  bool computed = false;
  double image_width = 0;
  double image_height = 0;
  double distance = 0;
};

WinAreaResult ComputeRenderWinArea(const WinAreaInput& in);

}  // namespace wvideo
