// The parts of an X server that a shared desktop needs besides its pixels:
// which areas changed (XDamage on the root window), the viewers' keyboard
// and mouse injected as if typed (XTest), the screen size, and the screen
// saver and display power saving held off while the desktop is shared.
//
//   platform::XDesktopSession x;
//   if (!x.Open(nullptr)) ...                 // $DISPLAY
//   x.SuspendScreenSaver(true);               // undone by Close()
//   std::vector<platform::XBox> changed;
//   x.DrainDamage(changed);                   // on the owning thread
//   x.InjectKey(0x61, true); x.InjectKey(0x61, false);
//   x.InjectPointer(1, 10, 20);               // RFB button mask
//
// Keys: a keysym is typed on the key that carries it (XKeysymToKeycode);
// a keysym that sits on the key's shifted level is typed with Shift held
// around it unless Shift is already held. Keysyms no key carries are
// dropped (false). Pointer: bits 1, 2 and 4 of the mask are buttons 1
// (left), 2 (middle) and 3 (right); a mask with bit 8 or 16 is one wheel
// step up (button 4) or down (button 5) per bit, pressed and released, and
// nothing else.
//
// Thread safety: one object per thread; everything, the damage events
// included, is read and written on the thread that uses the object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct XBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class XDesktopSession {
 public:
  XDesktopSession();
  ~XDesktopSession();
  XDesktopSession(const XDesktopSession&) = delete;
  XDesktopSession& operator=(const XDesktopSession&) = delete;

  // Connects to `display_name` (null: $DISPLAY). False when no server
  // answers; without XDamage (or XFixes) every drain reports the whole
  // screen, without XTest injection fails.
  bool Open(const char* display_name);
  // Restores the screen saver when it was suspended, then disconnects.
  void Close();
  bool IsOpen() const;

  // The root window's current size (follows screen size changes).
  bool ScreenSize(int* width, int* height);

  // Appends the areas changed since the last drain (the server's damage
  // region, disjoint boxes); true when any did. Costs one round trip when
  // something changed, none otherwise.
  bool DrainDamage(std::vector<XBox>& out);

  bool InjectKey(uint32_t keysym, bool down);
  bool InjectPointer(int button_mask, int x, int y);

  // Holds off the screen saver and display power saving (true) or gives
  // them back as they were (false).
  bool SuspendScreenSaver(bool suspend);
  bool ScreenSaverSuspended() const;

 private:
  void HandleEvent();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
