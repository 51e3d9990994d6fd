#include "app/ui/controls/button_rules.h"

#include <cmath>

namespace zvcontrols {

// ---- Image button ------------------------------------------------------

ImageButtonState ImageButtonRules::ImageFor(int32_t state) {
  switch (state) {
    case 1: return ImageButtonState::kHot;
    case 2: return ImageButtonState::kPress;
    case 3: return ImageButtonState::kDisable;
    default: return ImageButtonState::kNormal;
  }
}

ImageButtonRules::Step ImageButtonRules::SetState(int32_t state) {
  Step step;
  if (state == state_) return step;
  step.changed = true;
  state_ = state;
  if (state == static_cast<int32_t>(ImageButtonState::kPress)) {
    step.fire = true;
    state_ = static_cast<int32_t>(ImageButtonState::kNormal);
  }
  return step;
}

ImageButtonRules::Step ImageButtonRules::SetEnabled(bool enabled) {
  return SetState(static_cast<int32_t>(enabled ? ImageButtonState::kNormal : ImageButtonState::kDisable));
}

ImageButtonRules::Step ImageButtonRules::MouseEntered() {
  if (disabled()) return {};
  return SetState(static_cast<int32_t>(ImageButtonState::kHot));
}

ImageButtonRules::Step ImageButtonRules::MouseExited() {
  if (disabled()) return {};
  return SetState(static_cast<int32_t>(ImageButtonState::kNormal));
}

bool ImageButtonRules::MouseDown(Step* step) {
  *step = {};
  if (disabled()) return false;
  *step = SetState(static_cast<int32_t>(ImageButtonState::kPress));
  return true;
}

ImageButtonRules::Step ImageButtonRules::MouseUp() {
  // The press already returned to normal; only a state set to press from
  // outside in between would still be pending here.
  if (state_ == static_cast<int32_t>(ImageButtonState::kPress)) return SetState(0);
  return {};
}

// ---- Four-state button -------------------------------------------------

FourStateImage FourStateImageFor(bool enabled, bool highlighted, bool mouse_over) {
  if (!enabled) return FourStateImage::kDisable;
  if (highlighted) return FourStateImage::kPress;
  if (mouse_over) return FourStateImage::kHot;
  return FourStateImage::kNormal;
}

FittedTitle FitTitle(int unit_count, double bounds_width, const std::function<double(int)>& measure,
                     const std::function<double(int)>& plain_prefix) {
  FittedTitle fitted;
  if (unit_count <= 0) return fitted;
  constexpr double kTitleMargins = 45;
  const double room = std::floor(bounds_width - kTitleMargins);
  // A prefix that is already too wide rules the whole title out without
  // measuring all of it.
  bool too_wide = false;
  if (plain_prefix) {
    for (int probe = 1; probe < unit_count && !too_wide; probe *= 2) {
      too_wide = std::floor(plain_prefix(probe)) > room;
      if (probe > unit_count / 2) break;
    }
  }
  if (!too_wide && std::floor(measure(unit_count)) <= room) return fitted;
  fitted.whole = false;
  auto fits = [&](int k) { return std::floor(measure(k)) <= room; };
  if (!fits(0)) {
    fitted.empty = true;
    return fitted;
  }
  // Largest k in [0, unit_count - 1] whose candidate fits. Doubling first,
  // then halving: the candidates measured stay about as long as the answer,
  // so a long title in a small room costs no more than a short one.
  int lo = 0;          // fits
  int bad = unit_count;  // first prefix known not to fit (or past the end)
  for (int probe = 1; probe < unit_count; probe = probe > unit_count / 2 ? unit_count : probe * 2) {
    if (!fits(probe)) {
      bad = probe;
      break;
    }
    lo = probe;
  }
  int hi = bad - 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo + 1) / 2;
    if (fits(mid)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  fitted.prefix_units = lo;
  return fitted;
}

// ---- Text button -------------------------------------------------------

ControlRect TextButtonTitleRect(const ControlRect& frame, double font_size) {
  if (font_size <= 0 || frame.height <= font_size) return frame;
  ControlRect line = frame;
  line.y = frame.y + (frame.height - font_size) / 2;
  line.height = font_size;
  return line;
}

}  // namespace zvcontrols
