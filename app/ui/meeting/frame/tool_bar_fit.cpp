#include "app/ui/meeting/frame/tool_bar_fit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zvframe {

namespace {

// Room either side of a title, so it does not touch the item's edges.
constexpr int kTitleMargin = 6;

}  // namespace

int ToolItemWantedWidth(double title_width, int minimum) {
  if (!std::isfinite(title_width) || title_width <= 0) return minimum;
  const double wanted = std::ceil(title_width) + 2 * kTitleMargin;
  // A title too wide for any screen still gets a width an int holds.
  if (wanted >= 1 << 20) return 1 << 20;
  return std::max(minimum, static_cast<int>(wanted));
}

std::vector<int> FitToolItemWidths(const std::vector<int>& wanted, int minimum, int room) {
  std::vector<int> widths(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) widths[i] = std::max(minimum, wanted[i]);
  const long long total = std::accumulate(widths.begin(), widths.end(), 0LL);
  if (total <= room) return widths;
  // The largest cap C (minimum <= C) with sum(min(width, C)) <= room: the
  // widest items are cut to C, the others keep what they want.
  int low = minimum;
  int high = *std::max_element(widths.begin(), widths.end());
  auto sum_at = [&](int cap) {
    long long sum = 0;
    for (int w : widths) sum += std::min(w, cap);
    return sum;
  };
  if (sum_at(low) > room) {
    std::fill(widths.begin(), widths.end(), minimum);
    return widths;
  }
  while (low < high) {
    const int mid = low + (high - low + 1) / 2;
    if (sum_at(mid) <= room) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  for (int& w : widths) w = std::min(w, low);
  return widths;
}

}  // namespace zvframe
