// Turns Qt's keyboard, mouse and wheel events into the toolkit-free
// platform::InputEvent records, so input consumers never see Qt. Alt is
// Option, Super (Qt's Meta) is Command, Caps Lock comes from the keyboard
// state the X server reported with the event, and keys that type nothing
// (arrows, F1-F35, Insert, Home...) get the 0xF7xx function-key characters.
// Mouse positions are turned to the view's bottom-left origin.
//
// Also the way back for menus: the Qt shortcut of a key equivalent.
//
// Threads: the GUI thread (where Qt delivers the events).
#pragma once

#include <QKeySequence>
#include <optional>

#include "platform/input_event.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace platform::ui {

// The device-independent flags of Qt modifiers and the Caps Lock state.
uint32_t ModifierFlagsOf(Qt::KeyboardModifiers modifiers, bool capsLockOn);

// The function-key character of a Qt key that types nothing (0 for any
// other key). Backspace, Tab, Return and Escape give their control codes.
char16_t FunctionKeyCharacter(int qtKey);

// A key press or release: kKeyDown/kKeyUp, or kFlagsChanged for a modifier
// key. Nothing for the release half of an auto-repeat (a held key repeats
// as presses only), nor for the release of Caps Lock (its press toggled).
std::optional<InputEvent> FromKeyEvent(const QKeyEvent& event);

// viewHeight: the receiving widget's height, to flip y.
std::optional<InputEvent> FromMouseEvent(const QMouseEvent& event, double viewHeight);
InputEvent FromWheelEvent(const QWheelEvent& event, double viewHeight);

// The Qt shortcut of a key equivalent's characters and flags (empty when
// the characters are empty or not one key).
QKeySequence KeySequenceFor(const std::u16string& characters, uint32_t modifierFlags);

}  // namespace platform::ui
