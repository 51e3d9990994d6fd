// The rules of the tool bar apart from its widgets: the width the flexible
// spaces share, where each item stands, the item's states, and where its
// title and badge go. Rectangles are in the bar's (or item's) bottom-left
// coordinates; the widgets flip them in one place (control_rect_qt.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ui/controls/control_rect.h"

namespace zvcontrols {

struct ToolBarPadding {
  int64_t left = 4;
  int64_t top = 0;
  int64_t right = 4;
  int64_t bottom = 0;
};

struct ToolBarLayoutItem {
  double width = 0;
  double height = 0;
  bool flexible = false;
};

// Width of each flexible space: what the fixed items, one gap per item and
// the paddings leave of `bar_width`, shared equally (whole points, the odd
// point dropped). 0 without flexible items; negative when the fixed items
// alone are wider than the bar.
int64_t ToolBarFlexibleWidth(double bar_width, const std::vector<ToolBarLayoutItem>& items,
                             const ToolBarPadding& padding, int64_t gap);

// The frames of the items, left to right from the left padding, each at the
// top padding above the bar's bottom edge; flexible spaces take
// `flexible_width`.
std::vector<ControlRect> ToolBarItemFrames(const std::vector<ToolBarLayoutItem>& items, const ToolBarPadding& padding,
                                           int64_t gap, int64_t flexible_width);

// States of a tool-bar item, each with its image.
enum class ToolBarItemState : int32_t { kDisabled = 0, kNormal = 1, kHot = 2, kPressed = 3 };

class ToolBarItemRules {
 public:
  int32_t state() const { return state_; }
  // Returns the previous state.
  int32_t SetState(int32_t state);
  int32_t ResetState();
  void SetEnable(bool enable);
  bool enable() const { return enable_; }
  void MouseDown();
  // Whether the delegate is told of the click: a release of a pressed item
  // that ends a single click.
  bool MouseUp(int click_count);
  void MouseEntered();
  void MouseExited();

 private:
  bool disabled() const { return state_ == static_cast<int32_t>(ToolBarItemState::kDisabled); }

  int32_t state_ = static_cast<int32_t>(ToolBarItemState::kNormal);
  bool enable_ = false;
};

// Where an item of `width` x `height` draws its title and badge.
struct ToolBarItemGeometry {
  ControlRect title;   // (0, text margin, width, text height)
  ControlRect notice;  // the badge: its upper-right 24 x 24 corner
};
ToolBarItemGeometry ToolBarItemGeometryFor(double width, double height, int64_t text_margin = 5,
                                           int64_t text_height = 15);

// The title's size: 12 points, or 11.6 when the title is wider than the item.
double ToolBarItemTitleFontSize(double measured_width_at_12, double item_width);

// What a badge of `count` shows. `visible` false for 0 and below.
struct BadgeLook {
  bool visible = false;
  std::string text;      // "5", "42", "99+"
  double font_size = 0;  // 14 below 10, else 12
  ControlRect text_rect; // inside the notice rectangle it was computed for
};
BadgeLook BadgeLookFor(int64_t count, const ControlRect& notice);

}  // namespace zvcontrols
