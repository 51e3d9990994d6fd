// The page container's arithmetic, apart from its widgets: which zoom
// factor a request means, where the page sits in the scrolled document at
// that factor, and the scroll position as percentages of the page (what
// the meeting carries) both ways.
//
// Coordinates here are the widgets' own: origin at the top left, y down.
// Percentages count from the left and from the top of the document.
//
// Untrusted numbers (a zoom or a percentage from the meeting, a document
// of size 0) never divide by zero or reach a widget as NaN: a request that
// has no meaning answers nothing, percentages are clamped to 0..100 and
// NaN reads as 0.
//
// Threads: none kept; any thread.
#pragma once

#include <optional>

#include "app/ui/whiteboard/wb_data_objects.h"
#include "app/ui/whiteboard/wb_graphics_obj.h"

namespace wbui {

// The factors the zoom requests use for the two fits.
inline constexpr double kFitWidthFactor = 7.0;
inline constexpr double kFitWidthCode = -0.01;
inline constexpr double kFitPageFactor = 8.0;
inline constexpr double kFitPageCode = -0.02;

// The factor a zoom request means for a page (at 100 %) in the visible
// area: fit width (7 or -0.01), fit page (8 or -0.02) or the factor itself.
// Nothing for a fit of a page with no width or height, a visible area of
// no size, or a factor that is zero, negative or not finite.
//
// `visible` is the area with no scroll bar shown; `scrollBarWidth` is what
// a vertical scroll bar takes from its width. Fit width never needs a
// horizontal bar: the full width when the page then fits the height; the
// width beside the vertical bar when the page is still taller than the
// area once narrowed by it; in the band between, the height of the area,
// so that neither bar shows.
std::optional<double> resolveZoomFactor(double request, const WBSize& page, const WBSize& visible,
                                        double scrollBarWidth = 0);

struct WBPageLayout {
  WBSize document;      // the scrolled document
  WBRect page;          // the page inside it
  bool horizontalScroller = false;
  bool verticalScroller = false;
};

// The page at `scale`, centred horizontally and at the top, in a document
// at least as large as the visible area.
WBPageLayout layoutPage(const WBSize& page, double scale, const WBSize& visible);

struct WBScrollPercent {
  double x = 0;
  double y = 0;
};

// The scroll offset (top-left of the visible area in the document) as
// percentages of the document; nothing for a document of no width or
// height.
std::optional<WBScrollPercent> scrollPercentFromOffset(const WBPoint& offset, const WBSize& document);
// The offset for percentages from the meeting, within what can be
// scrolled (0 % is the top, a position past the end is cut to the end).
WBPoint scrollOffsetFromPercent(const WBScrollPercent& percent, const WBSize& document, const WBSize& visible);

}  // namespace wbui
