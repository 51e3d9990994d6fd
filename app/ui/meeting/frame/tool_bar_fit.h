// How wide the meeting window's tool-bar items are: each as wide as its
// title needs at the title's full size, never narrower than the item's
// images. When the bar cannot hold every item at the width it wants, the
// widest items give width back first, each down to no less than the next
// widest (so the short titles stay whole and the long ones shrink alike),
// and never below the minimum; a title that then does not fit is drawn
// smaller and shortened by its item.
#pragma once

#include <vector>

namespace zvframe {

// The width an item with a title `title_width` wide wants: the title and a
// margin on each side, at least `minimum`.
int ToolItemWantedWidth(double title_width, int minimum);

// The widths to give items that want `wanted` (each at least `minimum`) in
// `room` (the bar's width less its paddings, gaps and other items). Same
// order as `wanted`.
std::vector<int> FitToolItemWidths(const std::vector<int>& wanted, int minimum, int room);

}  // namespace zvframe
