#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/queued_event.h"

#include <cstdio>

namespace vncinput {
namespace {

const char* const kTypeNames[] = {
    "kQueuedMouse1DownEvent", "kQueuedMouse1UpEvent",     "kQueuedMouse2DownEvent",
    "kQueuedMouse2UpEvent",   "kQueuedMouse3DownEvent",   "kQueuedMouse3UpEvent",
    "kQueuedKeyDownEvent",    "kQueuedKeyUpEvent",        "kQueuedModifierDownEvent",
    "kQueuedModifierUpEvent",
};

// One UTF-16 unit as UTF-8 (a lone surrogate prints as U+FFFD).
std::string Utf8Of(char16_t c) {
  uint32_t u = (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
  std::string out;
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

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
  if (eventType_ < 0 || eventType_ > kQueuedModifierUpEvent) return "unknown event";
  std::string name = kTypeNames[eventType_];
  char buf[96];
  if (isMouseEvent()) {
    std::snprintf(buf, sizeof(buf), "(%.0f, %.0f)", location_.x, location_.y);
    return name + " " + buf;
  }
  if (eventType_ == kQueuedKeyDownEvent || eventType_ == kQueuedKeyUpEvent) {
    return name + " '" + Utf8Of(character_) + "' '" + Utf8Of(characterIgnoringModifiers_) + "']";
  }
  return name + " " + ModifierName(modifier_) + "]";
}

}  // namespace vncinput
