// The rules of the image and text buttons, apart from their widgets:
// which image a state shows, when a press fires, how a title is shortened
// to the room of a four-state button, and the indexed state list of the
// image-state button. No Qt here; the widgets in image_buttons.h follow.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/ui/controls/control_rect.h"

namespace zvcontrols {

// ---- Image button ------------------------------------------------------

// States of ZVImageButton, each with its own image.
enum class ImageButtonState : int32_t { kNormal = 0, kHot = 1, kPress = 2, kDisable = 3 };

// The press fires the click at once and returns the button to normal in
// the same step, so the pressed image never stays on screen. A button in
// the disable state ignores presses, entering and leaving: it neither fires
// nor loses its disabled look.
class ImageButtonRules {
 public:
  struct Step {
    bool changed = false;   // the state (and so the shown image) changed: redraw
    bool fire = false;      // send the click action now
  };

  int32_t state() const { return state_; }
  bool disabled() const { return state_ == static_cast<int32_t>(ImageButtonState::kDisable); }

  // Any value is taken; values other than 1..3 show the normal image.
  Step SetState(int32_t state);
  Step SetEnabled(bool enabled);
  Step MouseEntered();
  Step MouseExited();
  // Whether the press was taken (and its mouse-down handler may run).
  bool MouseDown(Step* step);
  Step MouseUp();

  // The image a state shows: disable, press, hot, else normal.
  static ImageButtonState ImageFor(int32_t state);

 private:
  int32_t state_ = 0;
};

// ---- Four-state button -------------------------------------------------

enum class FourStateImage { kNormal, kHot, kPress, kDisable };

// Disabled wins, then pressed (highlighted), then the mouse being over it.
FourStateImage FourStateImageFor(bool enabled, bool highlighted, bool mouse_over);

// The title a four-state button shows in `bounds_width`: the whole title
// when its width fits the room (bounds width - 45, whole points), else the
// longest grapheme prefix followed by "..." that fits, else nothing.
// `measure(k)` gives the width of the candidate of k units plus "..."
// (k < unit_count) and of the whole title (k == unit_count); widths grow
// with k, which lets the search double and halve instead of trying each.
struct FittedTitle {
  bool whole = true;
  int prefix_units = 0;  // units kept before "..." when not whole
  bool empty = false;    // nothing fits, not even "..."
};
// `plain_prefix(k)`, when given, is the width of the first k units alone;
// growing prefixes of it are tried first, so a title far wider than the
// room is never measured whole.
FittedTitle FitTitle(int unit_count, double bounds_width, const std::function<double(int)>& measure,
                     const std::function<double(int)>& plain_prefix = {});

// ---- Text button -------------------------------------------------------

// The line a text button's title is drawn in: one line of the system font
// size `font_size`, centred vertically in the frame (top-left coordinates).
// A frame lower than one line is used whole.
ControlRect TextButtonTitleRect(const ControlRect& frame, double font_size);

// ---- Image-state button ------------------------------------------------

// The indexed images of ZVImageStateButton: index 0 is the disabled image,
// index n the image of state n (1 up to the button's type). `Image` is any
// value type; IsNullImage(image) tells a missing one.
template <class Image>
class ImageStateList {
 public:
  const std::vector<Image>& images() const { return images_; }
  int64_t state() const { return state_; }
  int32_t type() const { return type_; }
  bool cell_enabled() const { return cell_enabled_; }
  // Drawn while enabled / while disabled.
  const Image& image() const { return image_; }
  const Image& disable_image() const { return disable_image_; }

  void SetType(int32_t type) { type_ = type; }

  // -1 for a missing image, else 0.
  int64_t SetDisableImage(const Image& image) {
    if (IsNullImage(image)) return -1;
    if (images_.empty()) {
      images_.push_back(image);
    } else {
      images_[0] = image;
    }
    disable_image_ = image;
    return 0;
  }

  // -1 for a missing image, else the new count. The first image of an empty
  // list also serves as the disabled image.
  int64_t AddStateImage(const Image& image) {
    if (IsNullImage(image)) return -1;
    if (images_.empty()) SetDisableImage(image);
    images_.push_back(image);
    if (IsNullImage(image_) && images_.size() > 1) image_ = images_[1];
    return static_cast<int64_t>(images_.size());
  }

  // Replaces the image at `index` (an index equal to the count appends) and
  // returns the index; an index beyond that appends through AddStateImage
  // and returns its count. A missing image or a negative index is refused
  // with -1 and changes nothing.
  int64_t SetStateImage(int64_t index, const Image& image) {
    if (IsNullImage(image) || index < 0) return -1;
    const auto count = static_cast<int64_t>(images_.size());
    if (!images_.empty() && index <= count) {
      if (index == count) {
        images_.push_back(image);
      } else {
        images_[static_cast<size_t>(index)] = image;
      }
      return index;
    }
    return AddStateImage(image);
  }

  // Returns the previous state, or -1 when there are no images. A state
  // above the type becomes 1; 0 and below disable the cell as state 0. A
  // state without an image shows nothing.
  int64_t SetButtonState(int64_t state) {
    if (images_.empty()) return -1;
    if (state > type_) state = 1;
    if (state < 0) state = 0;
    if (state == state_) return state_;
    const int64_t previous = state_;
    state_ = state;
    cell_enabled_ = state > 0;
    image_ = static_cast<size_t>(state) < images_.size() ? images_[static_cast<size_t>(state)] : Image();
    return previous;
  }

  // Enabled shows state 1, disabled the disabled image.
  void SetEnabled(bool enabled) { SetButtonState(enabled ? 1 : -1); }

 private:
  std::vector<Image> images_;
  Image image_{};
  Image disable_image_{};
  int32_t type_ = 1;
  int64_t state_ = 1;
  bool cell_enabled_ = true;
};

}  // namespace zvcontrols
