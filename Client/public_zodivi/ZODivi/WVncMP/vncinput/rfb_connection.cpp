/*
 * Translates filtered input into the RFB terms that the view's callbacks take. The event filter
 * calls mouseAt, sendKey and sendModifier; these map a point to a desktop pixel, or a character or
 * flag to a key symbol, and hand the result to a callback fetched from the filter's view at that
 * moment. Until a filter with a view is set, such events are dropped silently. Pasted text takes
 * the opposite way: it goes into the filter, which types it.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/rfb_connection.h"

#include <algorithm>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/event_filter.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"

namespace vncinput {

using vncmp::VncMPLog;
namespace {

enum : uint32_t {
  kXK_BackSpace = 0xFF08,
  kXK_Tab = 0xFF09,
  kXK_Return = 0xFF0D,
  kXK_Pause = 0xFF13,
  kXK_Scroll_Lock = 0xFF14,
  kXK_Sys_Req = 0xFF15,
  kXK_Escape = 0xFF1B,
  kXK_Home = 0xFF50,
  kXK_Left = 0xFF51,
  kXK_Up = 0xFF52,
  kXK_Right = 0xFF53,
  kXK_Down = 0xFF54,
  kXK_Prior = 0xFF55,
  kXK_Next = 0xFF56,
  kXK_End = 0xFF57,
  kXK_Print = 0xFF61,
  kXK_Execute = 0xFF62,
  kXK_Insert = 0xFF63,
  kXK_Menu = 0xFF67,
  kXK_Help_Key = 0xFF6A,
  kXK_Break = 0xFF6B,
  kXK_F1 = 0xFFBE,
  kXK_Help = 0xFFBE,  // sent for the Help modifier
  kXK_Control_L = 0xFFE3,
  kXK_Caps_Lock = 0xFFE5,
  kXK_Meta_L = 0xFFE7,
  kXK_Alt_L = 0xFFE9,
  kXK_Delete = 0xFFFF,
};


}  // namespace

RFBConnection::RFBConnection(const Profile& profile) : profile_(profile) {}

// Control characters and the platform's function-key characters need a key symbol of their own;
// the switch must come before the F-key range and the plain fallback.
uint32_t RFBConnection::KeysymForCharacter(char16_t c) {
  switch (c) {
    case 0x09: return kXK_Tab;
    case 0x0D: return kXK_Return;
    case 0x19: return kXK_Tab;  // back tab
    case 0x1B: return kXK_Escape;
    case 0x7F: return kXK_BackSpace;  // the key labelled Delete
    case platform::kUpArrowFunctionKey: return kXK_Up;
    case platform::kDownArrowFunctionKey: return kXK_Down;
    case platform::kLeftArrowFunctionKey: return kXK_Left;
    case platform::kRightArrowFunctionKey: return kXK_Right;
    case platform::kInsertFunctionKey: return kXK_Insert;
    case platform::kDeleteFunctionKey: return kXK_Delete;
    case platform::kHomeFunctionKey: return kXK_Home;
    case platform::kEndFunctionKey: return kXK_End;
    case platform::kPageUpFunctionKey: return kXK_Prior;
    case platform::kPageDownFunctionKey: return kXK_Next;
    // Keys a PC keyboard has: sent as themselves, since their function-key
    // characters name no key on the remote side.
    case platform::kPrintScreenFunctionKey: return kXK_Print;
    case platform::kScrollLockFunctionKey: return kXK_Scroll_Lock;
    case platform::kPauseFunctionKey: return kXK_Pause;
    case platform::kSysReqFunctionKey: return kXK_Sys_Req;
    case platform::kBreakFunctionKey: return kXK_Break;
    case platform::kMenuFunctionKey: return kXK_Menu;
    case platform::kHelpFunctionKey: return kXK_Help_Key;
    default: break;
  }
  // F1 to F35 are consecutive in both ranges.
  if (c >= platform::kF1FunctionKey && c <= platform::kF1FunctionKey + 34) return kXK_F1 + (c - platform::kF1FunctionKey);
  // Printable Latin-1 characters have key symbols equal to their codes: 'a' is 0x61 and U+00E9 is
  // 0xE9.
  return c;
}

bool RFBConnection::MapToDesktop(const ViewGeometry& g, NSPoint point, int* x, int* y) {
  const int ox = static_cast<int>(g.imageOrigin.x);
  const int oy = static_cast<int>(g.imageOrigin.y);
  const int bw = static_cast<int>(g.boundsW);
  const int bh = static_cast<int>(g.boundsH);
  const int px = static_cast<int>(point.x);
  const int py = static_cast<int>(point.y);
  // The image is centred, so its origin is also the width of the margin on the opposite side and
  // is taken off twice.
  const int dw = bw - 2 * ox;
  const int dh = bh - 2 * oy;
  // No drawn image (a view of size 0, or no frame yet): no desktop pixel.
  if (dw <= 0 || dh <= 0 || g.imageW <= 0 || g.imageH <= 0) return false;
  // For example, an image 1600 wide drawn 800 wide from x 100 maps view x 300 to 1600 / 800 * (300
  // - 100) = 400.
  int dx = static_cast<int>(static_cast<float>(g.imageW) / static_cast<float>(dw) * static_cast<float>(px - ox));
  // View y grows upward and desktop y downward, hence the subtraction from the height. With bounds
  // 600 high, a margin of 50 and an image 1000 high drawn 500 high, view y 300 gives (600 - 350) *
  // 1000 / 500 = 500. The 64-bit product cannot overflow before the division.
  int64_t dy = static_cast<int64_t>(bh - (py + oy)) * g.imageH / dh;
  // Points in the margin or on the far edges still name a desktop pixel.
  *x = std::clamp(dx, 0, g.imageW - 1);
  *y = static_cast<int>(std::clamp<int64_t>(dy, 0, g.imageH - 1));
  return true;
}

void RFBConnection::mouseAt(NSPoint point, uint32_t buttons) {
  if (!eventFilter_ || !eventFilter_->getView()) return;
  InputView* view = eventFilter_->getView();
  PointerEventCallback cb = view->getPointerEventCB();
  int x = 0, y = 0;
  // A point that cannot be mapped sends nothing and leaves the stored mask as it was.
  if (!MapToDesktop(view->geometry(), point, &x, &y)) return;
  lastMask_ = buttons;
  if (cb) cb(x, y, static_cast<int>(buttons));
}

void RFBConnection::SendKeysym(uint32_t keysym, bool down) {
  if (!eventFilter_ || !eventFilter_->getView()) return;
  KeyEventCallback cb = eventFilter_->getView()->getKeyEventCB();
  if (cb) cb(keysym, down);
}

void RFBConnection::SendKeyPress(uint32_t keysym) {
  SendKeysym(keysym, true);
  SendKeysym(keysym, false);
}

void RFBConnection::sendKey(char16_t character, bool pressed) {
  SendKeysym(KeysymForCharacter(character), pressed);
}

// Expects one flag per call, since the switch compares whole values. The four main modifiers go
// out as whatever key the profile assigns to them; the numeric pad flag stands for no key to press
// and is dropped.
void RFBConnection::sendModifier(uint32_t modifier, bool pressed) {
  uint32_t keysym = 0;
  switch (modifier) {
    case kShiftKeyMask: keysym = profile_.shiftKeyCode(); break;
    case kControlKeyMask: keysym = profile_.controlKeyCode(); break;
    case kAlternateKeyMask: keysym = profile_.altKeyCode(); break;
    case kCommandKeyMask: keysym = profile_.commandKeyCode(); break;
    case kNumericPadKeyMask: return;
    case kHelpKeyMask: keysym = kXK_Help; break;
    // Caps Lock has no case of its own and arrives here, as would two flags combined.
    default: keysym = kXK_Caps_Lock; break;
  }
  SendKeysym(keysym, pressed);
}

void RFBConnection::clearAllEmulationStates() {
  if (eventFilter_) eventFilter_->clearAllEmulationStates();
  lastMask_ = 0;
}

// Modifiers go down before the key and come up in reverse order, so the remote side sees Escape
// with both held. The symbols are fixed and ignore the profile's modifier mapping.
void RFBConnection::sendCmdOptEsc() {
  SendKeysym(kXK_Alt_L, true);
  SendKeysym(kXK_Meta_L, true);
  SendKeysym(kXK_Escape, true);
  SendKeysym(kXK_Escape, false);
  SendKeysym(kXK_Meta_L, false);
  SendKeysym(kXK_Alt_L, false);
}

void RFBConnection::sendCtrlAltDel() {
  SendKeysym(kXK_Control_L, true);
  SendKeysym(kXK_Alt_L, true);
  SendKeysym(kXK_Delete, true);
  SendKeysym(kXK_Delete, false);
  SendKeysym(kXK_Alt_L, false);
  SendKeysym(kXK_Control_L, false);
}

void RFBConnection::sendPauseKeyCode() { SendKeyPress(kXK_Pause); }
void RFBConnection::sendBreakKeyCode() { SendKeyPress(kXK_Break); }
void RFBConnection::sendPrintKeyCode() { SendKeyPress(kXK_Print); }
void RFBConnection::sendExecuteKeyCode() { SendKeyPress(kXK_Execute); }
void RFBConnection::sendInsertKeyCode() { SendKeyPress(kXK_Insert); }
void RFBConnection::sendDeleteKeyCode() { SendKeyPress(kXK_Delete); }

bool RFBConnection::pasteFromPasteboard(const PasteboardContents& pasteboard) {
  const std::u16string* text = nullptr;
  // A string that is present wins over file names even when it is empty. The pointer refers into
  // the caller's object and is used only during this call.
  if (pasteboard.string) {
    text = &*pasteboard.string;
  } else if (!pasteboard.fileNames.empty()) {
    text = &pasteboard.fileNames.front();
  }
  if (!text) {
    VncMPLog("No supported pasteboard type\n");
    return false;
  }
  if (eventFilter_) eventFilter_->pasteString(*text);
  return true;
}

}  // namespace vncinput
