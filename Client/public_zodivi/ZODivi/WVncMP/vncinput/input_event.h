// The two seams the input classes need from their surroundings: the render
// view (where the mouse is, the keyboard state, the installed input
// callbacks, the drawn image's geometry) and a clock with one-shot timers.
// Events arrive as platform::InputEvent records, which the UI toolkit's
// adapter fills; tests drive them as tables with a clock they advance.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/queued_event.h"
#include "platform/input_event.h"
#include "platform/one_shot_timers.h"

namespace vncinput {

using platform::InputEvent;
using platform::InputEventType;

// (key symbol, down)
using KeyEventCallback = std::function<void(uint32_t, bool)>;
// (x, y in desktop pixels, RFB button mask)
using PointerEventCallback = std::function<void(int, int, int)>;

// Where the desktop image is drawn inside the view.
struct ViewGeometry {
  NSPoint imageOrigin;  // the margin around the aspect-fitted image
  int imageW = 0;       // desktop pixels
  int imageH = 0;
  double boundsW = 0;   // view size
  double boundsH = 0;
};

// The render view as the input classes see it. Main thread only.
class InputView {
 public:
  virtual ~InputView() = default;
  virtual NSPoint currentMouseLocation() = 0;     // in view coordinates
  virtual uint32_t currentModifierFlags() = 0;    // the keyboard's state now
  virtual void setCursorTo(const std::string& name) = 0;
  virtual ViewGeometry geometry() = 0;
  virtual KeyEventCallback getKeyEventCB() = 0;        // empty when none installed
  virtual PointerEventCallback getPointerEventCB() = 0;
};

// Wall-clock time and one-shot timers of the main thread.
using InputClock = platform::OneShotTimers;

// Asked for every key press whether it is a local menu key equivalent; true
// when a menu action ran (the key then goes nowhere).
class KeyEquivalentHandler {
 public:
  virtual ~KeyEquivalentHandler() = default;
  virtual bool performEquivalentWithCharacters(const std::u16string& characters,
                                               uint32_t modifiers) = 0;
};

}  // namespace vncinput
