// One small record of the viewer's input queue: a mouse button change, a
// key or a modifier key, as the input filter holds it back or delivers it.
// Immutable once made.
#pragma once

#include <cstdint>
#include <string>

#include "platform/input_event.h"

namespace vncinput {

using platform::NSPoint;
using platform::kCapsLockKeyMask;
using platform::kShiftKeyMask;
using platform::kControlKeyMask;
using platform::kAlternateKeyMask;
using platform::kCommandKeyMask;
using platform::kNumericPadKeyMask;
using platform::kHelpKeyMask;
using platform::kDeviceIndependentModifierFlagsMask;

enum QueuedEventType : int32_t {
  kQueuedMouse1DownEvent = 0,
  kQueuedMouse1UpEvent = 1,
  kQueuedMouse2DownEvent = 2,
  kQueuedMouse2UpEvent = 3,
  kQueuedMouse3DownEvent = 4,
  kQueuedMouse3UpEvent = 5,
  kQueuedKeyDownEvent = 6,
  kQueuedKeyUpEvent = 7,
  kQueuedModifierDownEvent = 8,
  kQueuedModifierUpEvent = 9,
};

class QueuedEvent {
 public:
  // button: 1 to 3.
  static QueuedEvent mouseDownEventForButton(int button, NSPoint location, double timestamp);
  static QueuedEvent mouseUpEventForButton(int button, NSPoint location, double timestamp);
  static QueuedEvent keyDownEventWithCharacter(char16_t character, char16_t ignoringModifiers,
                                               double timestamp);
  static QueuedEvent keyUpEventWithCharacter(char16_t character, char16_t ignoringModifiers,
                                             double timestamp);
  static QueuedEvent modifierDownEventWithCharacter(uint32_t modifier, double timestamp);
  static QueuedEvent modifierUpEventWithCharacter(uint32_t modifier, double timestamp);

  int32_t type() const { return eventType_; }
  NSPoint locationInWindow() const { return location_; }
  double timestamp() const { return timestamp_; }
  char16_t character() const { return character_; }
  char16_t characterIgnoringModifiers() const { return characterIgnoringModifiers_; }
  uint32_t modifier() const { return modifier_; }

  bool isMouseEvent() const { return eventType_ >= kQueuedMouse1DownEvent && eventType_ <= kQueuedMouse3UpEvent; }
  std::string description() const;

 private:
  QueuedEvent(int32_t type, double timestamp) : eventType_(type), timestamp_(timestamp) {}

  int32_t eventType_;
  NSPoint location_;
  double timestamp_;
  char16_t character_ = 0;
  char16_t characterIgnoringModifiers_ = 0;
  uint32_t modifier_ = 0;
};

// The name a modifier flag prints as ("" for flags without one).
const char* ModifierName(uint32_t modifier);

}  // namespace vncinput
