// One keyboard or mouse event as the desktop reports it, in a form free of
// any UI toolkit: the toolkit's adapter (platform/ui) fills it, and input
// consumers are tested by feeding tables of these. Modifier flags use one
// bit per key kind in the high 16 bits (the device-independent bits); the
// low 16 bits may carry which physical key (left or right) was involved.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A point in a view's coordinates (origin bottom-left, y up).
struct NSPoint {
  double x = 0;
  double y = 0;
};

enum : uint32_t {
  kCapsLockKeyMask = 0x10000,
  kShiftKeyMask = 0x20000,
  kControlKeyMask = 0x40000,
  kAlternateKeyMask = 0x80000,  // Alt (Option)
  kCommandKeyMask = 0x100000,   // Super (Command)
  kNumericPadKeyMask = 0x200000,
  kHelpKeyMask = 0x400000,
};
constexpr uint32_t kDeviceIndependentModifierFlagsMask = 0xFFFF0000u;

// Characters of keys that type nothing (arrows, function keys), in the
// private-use range keyboards report them in.
enum : char16_t {
  kUpArrowFunctionKey = 0xF700,
  kDownArrowFunctionKey = 0xF701,
  kLeftArrowFunctionKey = 0xF702,
  kRightArrowFunctionKey = 0xF703,
  kF1FunctionKey = 0xF704,  // F1 to F35 follow in order
  kInsertFunctionKey = 0xF727,
  kDeleteFunctionKey = 0xF728,  // forward delete
  kHomeFunctionKey = 0xF729,
  kEndFunctionKey = 0xF72B,
  kPageUpFunctionKey = 0xF72C,
  kPageDownFunctionKey = 0xF72D,
  kPrintScreenFunctionKey = 0xF72E,
  kScrollLockFunctionKey = 0xF72F,
  kPauseFunctionKey = 0xF730,
  kSysReqFunctionKey = 0xF731,
  kBreakFunctionKey = 0xF732,
  kMenuFunctionKey = 0xF735,
  kHelpFunctionKey = 0xF746,
};

enum class InputEventType {
  kMouseDown,  // button 1
  kMouseUp,
  kRightMouseDown,  // button 3
  kRightMouseUp,
  kOtherMouseDown,  // buttonNumber 2 is the middle button
  kOtherMouseUp,
  kMouseMoved,
  kMouseDragged,
  kRightMouseDragged,
  kOtherMouseDragged,
  kScrollWheel,
  kKeyDown,
  kKeyUp,
  kFlagsChanged,
};

struct InputEvent {
  InputEventType type = InputEventType::kMouseMoved;
  NSPoint location;        // in the view's coordinates (origin bottom-left)
  double timestamp = 0;    // seconds
  int buttonNumber = 0;    // 0 left, 1 right, 2 middle, 3+ further buttons
  std::u16string characters;                  // keys: with modifiers applied
  std::u16string charactersIgnoringModifiers;  // keys: without modifiers but Shift
  uint32_t modifierFlags = 0;                 // the flags after the event
  double deltaY = 0;                          // wheel: > 0 away from the user
};

}  // namespace platform
