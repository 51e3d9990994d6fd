#include "app/ui/whiteboard/board/wb_page_geometry.h"

#include <algorithm>
#include <cmath>

namespace wbui {
namespace {

bool Positive(double v) { return std::isfinite(v) && v > 0; }
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }
double Percent(double v) { return std::clamp(Finite(v), 0.0, 100.0); }

}  // namespace

std::optional<double> resolveZoomFactor(double request, const WBSize& page, const WBSize& visible,
                                        double scrollBarWidth) {
  const bool fitWidth = request == kFitWidthFactor || request == kFitWidthCode;
  const bool fitPage = request == kFitPageFactor || request == kFitPageCode;
  if (fitWidth || fitPage) {
    if (!Positive(page.width) || !Positive(page.height) || !Positive(visible.width) || !Positive(visible.height))
      return std::nullopt;
    const double byWidth = visible.width / page.width;
    const double byHeight = visible.height / page.height;
    if (fitPage) return std::min(byWidth, byHeight);
    // The widgets are sized to whole pixels (rounded), and a scroll bar
    // shows when the rounded page is larger than the area.
    const auto tallerThanTheArea = [&](double scale) { return std::round(page.height * scale) > visible.height; };
    if (!tallerThanTheArea(byWidth)) return byWidth;
    const double besideTheBar = (visible.width - std::max(0.0, Finite(scrollBarWidth))) / page.width;
    if (!Positive(besideTheBar)) return byWidth;  // no room beside a bar: nothing better to offer
    if (tallerThanTheArea(besideTheBar)) return besideTheBar;
    // Narrowed by the bar, the page would no longer need it: as wide as it
    // can be with neither bar, which is as tall as the area.
    return byHeight;
  }
  if (!Positive(request)) return std::nullopt;
  return request;
}

WBPageLayout layoutPage(const WBSize& page, double scale, const WBSize& visible) {
  WBPageLayout layout;
  const double s = Positive(scale) ? scale : 1.0;
  const double pw = std::max(0.0, Finite(page.width)) * s;
  const double ph = std::max(0.0, Finite(page.height)) * s;
  const double vw = std::max(0.0, Finite(visible.width));
  const double vh = std::max(0.0, Finite(visible.height));
  layout.document = {std::max(pw, vw), std::max(ph, vh)};
  layout.horizontalScroller = layout.document.width > vw;
  layout.verticalScroller = layout.document.height > vh;
  layout.page = {(layout.document.width - pw) / 2, 0, pw, ph};
  return layout;
}

std::optional<WBScrollPercent> scrollPercentFromOffset(const WBPoint& offset, const WBSize& document) {
  if (!Positive(document.width) || !Positive(document.height)) return std::nullopt;
  return WBScrollPercent{Percent(offset.x * 100 / document.width), Percent(offset.y * 100 / document.height)};
}

WBPoint scrollOffsetFromPercent(const WBScrollPercent& percent, const WBSize& document, const WBSize& visible) {
  const double maxX = std::floor(std::max(0.0, Finite(document.width) - Finite(visible.width)));
  const double maxY = std::floor(std::max(0.0, Finite(document.height) - Finite(visible.height)));
  const double x = Percent(percent.x) / 100 * std::max(0.0, Finite(document.width));
  const double y = Percent(percent.y) / 100 * std::max(0.0, Finite(document.height));
  return WBPoint{std::min(x, maxX), std::min(y, maxY)};
}

}  // namespace wbui
