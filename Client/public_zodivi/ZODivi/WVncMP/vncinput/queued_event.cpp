/*
 * Builds the records of the input queue and prints them for logs and tests. Each factory passes a
 * type and a timestamp to the private constructor and then fills only the fields that belong to
 * that kind of event: a location, a pair of characters or a modifier flag. description() picks the
 * fields to print by the same type, so a new kind of event needs matching changes in the enum, the
 * name table and its branches.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/queued_event.h"

#include <cstdio>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/utf16_text.h"

namespace vncinput {
namespace {

// Indexed by event type, so the entries must stay in the order of QueuedEventType, 0 to 9.
const char* const kTypeNames[] = {
    "kQueuedMouse1DownEvent", "kQueuedMouse1UpEvent",     "kQueuedMouse2DownEvent",
    "kQueuedMouse2UpEvent",   "kQueuedMouse3DownEvent",   "kQueuedMouse3UpEvent",
    "kQueuedKeyDownEvent",    "kQueuedKeyUpEvent",        "kQueuedModifierDownEvent",
    "kQueuedModifierUpEvent",
};

}  // namespace

const char* ModifierName(uint32_t modifier) {
  switch (modifier) {
    case kShiftKeyMask: return "NSShiftKeyMask";
    case kControlKeyMask: return "NSControlKeyMask";
    case kAlternateKeyMask: return "NSAlternateKeyMask";
    case kCommandKeyMask: return "NSCommandKeyMask";
    default: return "";
  }
}

QueuedEvent QueuedEvent::mouseDownEventForButton(int button, NSPoint location, double timestamp) {
  // Down and up types alternate from 0, so buttons 1, 2 and 3 give 0, 2 and 4 here and 1, 3 and 5
  // for the release. Button 4 would give 6, the type of a key press, so callers must keep to 1 to
  // 3.
  QueuedEvent e(2 * button - 2, timestamp);
  e.location_ = location;
  return e;
}

QueuedEvent QueuedEvent::mouseUpEventForButton(int button, NSPoint location, double timestamp) {
  QueuedEvent e(2 * button - 1, timestamp);
  e.location_ = location;
  return e;
}

QueuedEvent QueuedEvent::keyDownEventWithCharacter(char16_t character, char16_t ignoringModifiers,
                                                   double timestamp) {
  QueuedEvent e(kQueuedKeyDownEvent, timestamp);
  e.character_ = character;
  e.characterIgnoringModifiers_ = ignoringModifiers;
  return e;
}

QueuedEvent QueuedEvent::keyUpEventWithCharacter(char16_t character, char16_t ignoringModifiers,
                                                 double timestamp) {
  QueuedEvent e(kQueuedKeyUpEvent, timestamp);
  e.character_ = character;
  e.characterIgnoringModifiers_ = ignoringModifiers;
  return e;
}

QueuedEvent QueuedEvent::modifierDownEventWithCharacter(uint32_t modifier, double timestamp) {
  QueuedEvent e(kQueuedModifierDownEvent, timestamp);
  e.modifier_ = modifier;
  return e;
}

QueuedEvent QueuedEvent::modifierUpEventWithCharacter(uint32_t modifier, double timestamp) {
  QueuedEvent e(kQueuedModifierUpEvent, timestamp);
  e.modifier_ = modifier;
  return e;
}

std::string QueuedEvent::description() const {
  // Keeps the table lookup in bounds: a mouse press made for button 0 would have type -2.
  if (eventType_ < 0 || eventType_ > kQueuedModifierUpEvent) return "unknown event";
  std::string name = kTypeNames[eventType_];
  char buf[96];
  if (isMouseEvent()) {
    std::snprintf(buf, sizeof(buf), "(%.0f, %.0f)", location_.x, location_.y);
    return name + " " + buf;
  }
  if (eventType_ == kQueuedKeyDownEvent || eventType_ == kQueuedKeyUpEvent) {
    return name + " '" + Utf8FromUtf16(std::u16string(1, character_)) + "' '" + Utf8FromUtf16(std::u16string(1, characterIgnoringModifiers_)) + "']";
  }
  return name + " " + ModifierName(modifier_) + "]";
}

}  // namespace vncinput
