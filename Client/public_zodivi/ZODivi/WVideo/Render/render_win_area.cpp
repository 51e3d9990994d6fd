#include "Client/public_zodivi/ZODivi/WVideo/Render/render_win_area.h"

#include <algorithm>
#include <cmath>

namespace wvideo {

int64_t ClampVisualResolution(bool present, int64_t configured) {
  if (!present) return 20;
  return std::clamp<int64_t>(configured, 20, 200);
}

double ViewingDistanceInches(double diagonal) {
  // Large screens are watched from a distance proportional to their size;
  // small ones (laptops, tablets) from a distance that grows more slowly.
  if (diagonal >= 18) return diagonal * 8 / 4.918893304316412;
  return std::pow(1.2, 0.6 * diagonal + 5.6) + 8;
}

WinAreaResult ComputeRenderWinArea(const WinAreaInput& in) {
  WinAreaResult out;
  out.area = in.window;
  const double ww = static_cast<double>(in.window.right) - in.window.left;
  const double wh = static_cast<double>(in.window.bottom) - in.window.top;
  if (ww == 0 || wh == 0) return out;
  const double dw = in.display_width;
  const double dh = in.display_height;
  const double mw = in.monitor_width;
  const double mh = in.monitor_height;
  if (dw == 0 || dh == 0 || mw == 0 || mh == 0) return out;
  const double diagonal = std::sqrt(mw * mw + mh * mh);
  const double distance = ViewingDistanceInches(diagonal);
  const double theta = static_cast<double>(in.visual_resolution) * 3.14159265 / 648000.0;
  // Points per inch that can still be told apart at that distance.
  const double k = 1.0 / (2.0 * std::tan(theta / 2.0) * distance);
  const double iw = ww / dw * mw * k;
  const double ih = wh / dh * mh * k;
  out.computed = true;
  out.image_width = iw;
  out.image_height = ih;
  out.distance = distance;
  out.area.right = in.window.left + static_cast<int32_t>(std::min(iw, ww));
  out.area.bottom = in.window.top + static_cast<int32_t>(std::min(ih, wh));
  return out;
}

}  // namespace wvideo
