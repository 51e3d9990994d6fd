/*
 * Computes tool bar layout, item states and badge looks as plain numbers, with no widgets
 * involved. The layout takes two calls: the flexible width comes first and is then passed with the
 * same items, padding and gap to the frame function. An item's state changes through mouse and
 * enable calls, and a click counts when a release finds the pressed state.
 */
#include "app/ui/controls/tool_bar_rules.h"

#include <cmath>

namespace zvcontrols {

// With a bar of 300, a gap of 5, side padding of 10 and items of 40, flexible and 60, 300 - 15 -
// 100 - 20 leaves 165 for the flexible one.
int64_t ToolBarFlexibleWidth(double bar_width, const std::vector<ToolBarLayoutItem>& items,
                             const ToolBarPadding& padding, int64_t gap) {
  auto remaining = static_cast<int64_t>(std::trunc(bar_width));
  int64_t flexible = 0;
  for (const ToolBarLayoutItem& item : items) {
    // One gap per item, the last one included.
    remaining -= gap;
    if (item.flexible) {
      ++flexible;
    } else {
      remaining = static_cast<int64_t>(std::trunc(static_cast<double>(remaining) - item.width));
    }
  }
  if (flexible == 0) return 0;
  // The division drops the remainder: 100 shared by 3 gives 33 each and leaves 1 unused.
  return (remaining - padding.left - padding.right) / flexible;
}

std::vector<ControlRect> ToolBarItemFrames(const std::vector<ToolBarLayoutItem>& items, const ToolBarPadding& padding,
                                           int64_t gap, int64_t flexible_width) {
  std::vector<ControlRect> frames;
  frames.reserve(items.size());
  double x = static_cast<double>(padding.left);
  for (const ToolBarLayoutItem& item : items) {
    ControlRect frame{x, static_cast<double>(padding.top), item.width, item.height};
    if (item.flexible) frame.width = static_cast<double>(flexible_width);
    frames.push_back(frame);
    // Starts stay on whole numbers even after a fractional width: 10 + 40.5 is cut to 50, then the
    // gap is added.
    x = std::trunc(x + frame.width) + static_cast<double>(gap);
  }
  return frames;
}

int32_t ToolBarItemRules::SetState(int32_t state) {
  const int32_t previous = state_;
  state_ = state;
  return previous;
}

int32_t ToolBarItemRules::ResetState() { return SetState(static_cast<int32_t>(ToolBarItemState::kNormal)); }

void ToolBarItemRules::SetEnable(bool enable) {
  enable_ = enable;
  SetState(static_cast<int32_t>(enable ? ToolBarItemState::kNormal : ToolBarItemState::kDisabled));
}

void ToolBarItemRules::MouseDown() {
  if (!disabled()) state_ = static_cast<int32_t>(ToolBarItemState::kPressed);
}

// A release without a press changes nothing. The second release of a double click clears the
// pressed state but returns false.
bool ToolBarItemRules::MouseUp(int click_count) {
  if (state_ != static_cast<int32_t>(ToolBarItemState::kPressed)) return false;
  state_ = static_cast<int32_t>(ToolBarItemState::kNormal);
  return click_count == 1;
}

void ToolBarItemRules::MouseEntered() {
  if (!disabled()) state_ = static_cast<int32_t>(ToolBarItemState::kHot);
}

void ToolBarItemRules::MouseExited() {
  if (!disabled()) state_ = static_cast<int32_t>(ToolBarItemState::kNormal);
}

ToolBarItemGeometry ToolBarItemGeometryFor(double width, double height, int64_t text_margin, int64_t text_height) {
  constexpr double kNoticeSide = 24;
  ToolBarItemGeometry g;
  g.title = {0, static_cast<double>(text_margin), width, static_cast<double>(text_height)};
  g.notice = {width - kNoticeSide, height - kNoticeSide, kNoticeSide, kNoticeSide};
  return g;
}

double ToolBarItemTitleFontSize(double measured_width_at_12, double item_width) {
  return measured_width_at_12 > item_width ? 11.6 : 12;
}

BadgeLook BadgeLookFor(int64_t count, const ControlRect& notice) {
  BadgeLook look;
  if (count <= 0) return look;
  look.visible = true;
  look.text = count >= 100 ? "99+" : std::to_string(count);
  // Raised and lowered so the digits sit on the disc's optical centre.
  const bool single_digit = count < 10;
  const double raise = single_digit ? 7 : 6;
  const double shrink = single_digit ? 8 : 10;
  look.font_size = single_digit ? 14 : 12;
  // For a 24 high badge, one digit gets y + 7 and height 16, longer texts get y + 6 and height 14.
  look.text_rect = {notice.x, notice.y + raise, notice.width, notice.height - shrink};
  return look;
}

}  // namespace zvcontrols
