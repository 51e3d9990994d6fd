#include "platform/ui/input_event_adapter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace platform::ui {
namespace {

// The X server's Lock modifier bit in the event state Qt passes on as the
// native modifiers.
constexpr quint32 kXLockMask = 0x2;

struct KeyCharacter {
  int qtKey;
  char16_t character;
};

constexpr KeyCharacter kFunctionKeys[] = {
    {Qt::Key_Backspace, 0x7F},  // the key that deletes backwards
    {Qt::Key_Tab, 0x09},
    {Qt::Key_Backtab, 0x19},
    {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},
    {Qt::Key_Escape, 0x1B},
    {Qt::Key_Up, kUpArrowFunctionKey},
    {Qt::Key_Down, kDownArrowFunctionKey},
    {Qt::Key_Left, kLeftArrowFunctionKey},
    {Qt::Key_Right, kRightArrowFunctionKey},
    {Qt::Key_Insert, kInsertFunctionKey},
    {Qt::Key_Delete, kDeleteFunctionKey},
    {Qt::Key_Home, kHomeFunctionKey},
    {Qt::Key_End, kEndFunctionKey},
    {Qt::Key_PageUp, kPageUpFunctionKey},
    {Qt::Key_PageDown, kPageDownFunctionKey},
    {Qt::Key_Print, kPrintScreenFunctionKey},
    {Qt::Key_ScrollLock, kScrollLockFunctionKey},
    {Qt::Key_Pause, kPauseFunctionKey},
    {Qt::Key_SysReq, kSysReqFunctionKey},
    {Qt::Key_Menu, kMenuFunctionKey},
    {Qt::Key_Help, kHelpFunctionKey},
};

// The flag a modifier key itself stands for (0 for other keys).
uint32_t ModifierKeyFlag(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Shift: return kShiftKeyMask;
    case Qt::Key_Control: return kControlKeyMask;
    case Qt::Key_Alt: return kAlternateKeyMask;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return kCommandKeyMask;
    case Qt::Key_CapsLock: return kCapsLockKeyMask;
    default: return 0;
  }
}

NSPoint Flip(QPointF p, double viewHeight) { return NSPoint{p.x(), viewHeight - p.y()}; }

}  // namespace

uint32_t ModifierFlagsOf(Qt::KeyboardModifiers m, bool capsLockOn) {
  uint32_t flags = 0;
  if (capsLockOn) flags |= kCapsLockKeyMask;
  if (m & Qt::ShiftModifier) flags |= kShiftKeyMask;
  if (m & Qt::ControlModifier) flags |= kControlKeyMask;
  if (m & Qt::AltModifier) flags |= kAlternateKeyMask;
  if (m & Qt::MetaModifier) flags |= kCommandKeyMask;
  if (m & Qt::KeypadModifier) flags |= kNumericPadKeyMask;
  return flags;
}

char16_t FunctionKeyCharacter(int qtKey) {
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) return static_cast<char16_t>(kF1FunctionKey + (qtKey - Qt::Key_F1));
  for (const KeyCharacter& k : kFunctionKeys) {
    if (k.qtKey == qtKey) return k.character;
  }
  return 0;
}

std::optional<InputEvent> FromKeyEvent(const QKeyEvent& e) {
  const bool press = e.type() == QEvent::KeyPress;
  if (!press && e.isAutoRepeat()) return std::nullopt;
  InputEvent out;
  out.timestamp = static_cast<double>(e.timestamp()) / 1000.0;
  bool caps = (e.nativeModifiers() & kXLockMask) != 0;
  const int key = e.key();
  if (uint32_t flag = ModifierKeyFlag(key)) {
    // The X state names the modifiers before this key changed them. Caps
    // Lock toggles once per press as far as the user can tell (the server
    // may lock at the press and unlock at the release), so its press carries
    // the new state and its release nothing.
    if (flag == kCapsLockKeyMask) {
      if (!press) return std::nullopt;
      caps = !caps;
    }
    out.type = InputEventType::kFlagsChanged;
    out.modifierFlags = ModifierFlagsOf(e.modifiers(), caps);
    if (flag != kCapsLockKeyMask) {
      out.modifierFlags = press ? (out.modifierFlags | flag) : (out.modifierFlags & ~flag);
    }
    return out;
  }
  out.type = press ? InputEventType::kKeyDown : InputEventType::kKeyUp;
  out.modifierFlags = ModifierFlagsOf(e.modifiers(), caps);
  if (char16_t fk = FunctionKeyCharacter(key)) {
    out.characters = out.charactersIgnoringModifiers = std::u16string(1, fk);
    return out;
  }
  const QString text = e.text();
  out.characters = text.toStdU16String();
  // Without Control, Alt or Super the text is the key with Shift applied;
  // with them it is a control code or a composed character, so the key's
  // own letter stands in (lower case unless Shift is held).
  const bool plain = !(e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (plain && !text.isEmpty() && text.at(0).unicode() >= 0x20) {
    out.charactersIgnoringModifiers = out.characters;
  } else if (key >= 0x20 && key <= 0xFF) {
    char16_t c = static_cast<char16_t>(key);
    if (c >= u'A' && c <= u'Z' && !(e.modifiers() & Qt::ShiftModifier)) c = static_cast<char16_t>(c + 32);
    out.charactersIgnoringModifiers = std::u16string(1, c);
  } else {
    out.charactersIgnoringModifiers = out.characters;
  }
  if (out.characters.empty()) out.characters = out.charactersIgnoringModifiers;
  return out;
}

std::optional<InputEvent> FromMouseEvent(const QMouseEvent& e, double viewHeight) {
  InputEvent out;
  out.timestamp = static_cast<double>(e.timestamp()) / 1000.0;
  out.location = Flip(e.position(), viewHeight);
  out.modifierFlags = ModifierFlagsOf(e.modifiers(), false);
  const bool press = e.type() == QEvent::MouseButtonPress || e.type() == QEvent::MouseButtonDblClick;
  if (e.type() == QEvent::MouseMove) {
    Qt::MouseButtons b = e.buttons();
    out.type = (b & Qt::LeftButton)    ? InputEventType::kMouseDragged
               : (b & Qt::RightButton) ? InputEventType::kRightMouseDragged
               : b                     ? InputEventType::kOtherMouseDragged
                                       : InputEventType::kMouseMoved;
    return out;
  }
  if (!press && e.type() != QEvent::MouseButtonRelease) return std::nullopt;
  switch (e.button()) {
    case Qt::LeftButton:
      out.type = press ? InputEventType::kMouseDown : InputEventType::kMouseUp;
      out.buttonNumber = 0;
      break;
    case Qt::RightButton:
      out.type = press ? InputEventType::kRightMouseDown : InputEventType::kRightMouseUp;
      out.buttonNumber = 1;
      break;
    case Qt::MiddleButton:
      out.type = press ? InputEventType::kOtherMouseDown : InputEventType::kOtherMouseUp;
      out.buttonNumber = 2;
      break;
    case Qt::BackButton:
    case Qt::ForwardButton:
      out.type = press ? InputEventType::kOtherMouseDown : InputEventType::kOtherMouseUp;
      out.buttonNumber = e.button() == Qt::BackButton ? 3 : 4;
      break;
    default:
      return std::nullopt;
  }
  return out;
}

InputEvent FromWheelEvent(const QWheelEvent& e, double viewHeight) {
  InputEvent out;
  out.type = InputEventType::kScrollWheel;
  out.timestamp = static_cast<double>(e.timestamp()) / 1000.0;
  out.location = Flip(e.position(), viewHeight);
  out.modifierFlags = ModifierFlagsOf(e.modifiers(), false);
  // One notch is 120; a positive angle turns the wheel away from the user.
  out.deltaY = e.angleDelta().y() / 120.0;
  if (out.deltaY == 0 && e.pixelDelta().y() != 0) out.deltaY = e.pixelDelta().y();
  return out;
}

QKeySequence KeySequenceFor(const std::u16string& characters, uint32_t flags) {
  if (characters.size() != 1) return QKeySequence();
  char16_t c = characters[0];
  int key = 0;
  for (const KeyCharacter& k : kFunctionKeys) {
    if (k.character == c) {
      key = k.qtKey;
      break;
    }
  }
  if (!key && c >= kF1FunctionKey && c < kF1FunctionKey + 35) key = Qt::Key_F1 + (c - kF1FunctionKey);
  if (!key) key = QChar(c).toUpper().unicode();
  int mods = 0;
  if ((flags & kShiftKeyMask) || (c >= u'A' && c <= u'Z')) mods |= Qt::ShiftModifier;
  if (flags & kControlKeyMask) mods |= Qt::ControlModifier;
  if (flags & kAlternateKeyMask) mods |= Qt::AltModifier;
  if (flags & kCommandKeyMask) mods |= Qt::MetaModifier;
  return QKeySequence(key | mods);
}

}  // namespace platform::ui
