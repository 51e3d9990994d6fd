// The sharing host's desktop on X11: the pixels of the shared area, the
// areas that changed, and the viewers' keyboard and mouse injected into the
// X server, with the screen saver held off while a viewer is connected.
//
// Coordinates: the host shares a "frame" of the display's size, halved
// while the display is larger than 1920x1080 (ScaleDisplaySize); the grab
// scale is how many display pixels make one frame pixel (every n-th pixel
// of every n-th row is taken). The share rectangle and the pointer
// positions the viewers send are in frame pixels; they are taken back to
// display pixels (share origin added, then the grab scale applied) before
// they reach the X server. The cursor is drawn into the grabbed pixels.
//
// Changed areas come from XDamage and are drained on the host thread
// (PollChanges), never from another thread.
//
// Pixel format: 32 bits, depth 24, little-endian, true colour, maxima 255,
// shifts 16, 8, 0 (bytes blue, green, red, unused).
//
// Thread safety: none; the host thread uses it, between start and stop and
// for the display checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen/screen_grabber.h"
#include "platform/screen/x_desktop.h"
#include "rfb/PixelBuffer.h"
#include "rfb/VNCServerST.h"

namespace rfb::x11 {

rfb::PixelFormat HostPixelFormat();

// Viewers' key and pointer events this process's sharing hosts handed to
// their X servers (a keysym no key carries is dropped and not counted): one
// process-wide tally, read by tools that report what a meeting carried.
// Any thread.
uint64_t DeliveredInputEvents();
// Viewers' clipboard texts this process's sharing hosts were handed (the
// host does not put them on its own clipboard; the tally says what arrived
// past the host's clipboard setting and size limit). Any thread.
uint64_t ReceivedClipboardTexts();

class SCustomDesktop;

// A pixel buffer that grabs its pixels from the desktop. At full
// resolution its pixels are the grabber's shared-memory image itself (no
// copy; valid until the next grab); a scaled share is sampled into a
// buffer of its own.
class HostPixelBuffer : public rfb::FullFramePixelBuffer {
 public:
  HostPixelBuffer(SCustomDesktop* desktop, int width, int height);
  void grabRegion(const rfb::Region& region) override;

 private:
  SCustomDesktop* desktop_;
  std::vector<rdr::U8> own_;
};

class SCustomDesktop : public rfb::SDesktop {
 public:
  SCustomDesktop();
  ~SCustomDesktop() override;

  // The X display to share (empty: $DISPLAY), before the first use.
  void SetDisplayName(const std::string& name) { display_name_ = name; }

  void start(rfb::VNCServerST* server) override;
  void stop() override;
  void keyEvent(rdr::U32 keysym, bool down) override;
  void pointerEvent(const rfb::Point& pos, int button_mask) override;
  void clientCutText(const char*, int) override;
  void framebufferUpdateRequest() override {}

  // The display's size in pixels; false when no X server answers.
  bool DisplaySize(int* width, int* height);
  void setShareRect(const rfb::Rect& rect);
  const rfb::Rect& shareRect() const { return share_; }
  void setFrameRect(const rfb::Rect& rect) { frame_ = rect; }
  const rfb::Rect& frameRect() const { return frame_; }
  void getFbSize(int* width, int* height) const;
  void recreatePixelBuffer();
  rfb::PixelBuffer* pixelBuffer() { return pb_.get(); }

  // Tells the server which parts of the shared area changed since the
  // last call; the host thread only.
  void PollChanges();
  // Grabs the share rectangle into `out` (width x height x 4 bytes, rows
  // packed); false when the screen cannot be read.
  bool Grab(uint8_t* out, int width, int height);
  // The share rectangle at full resolution in the grabber's own buffer
  // (cursor drawn in), `*stride` bytes per row; null when the share is
  // scaled or the screen cannot be read.
  const uint8_t* GrabInPlace(int width, int height, int* stride);
  int GrabScale();
  bool ScreenSaverSuspended() const { return x_.ScreenSaverSuspended(); }

 private:
  bool EnsureOpen();

  std::string display_name_;
  rfb::VNCServerST* server_ = nullptr;
  std::unique_ptr<HostPixelBuffer> pb_;
  rfb::Rect share_;
  rfb::Rect frame_;
  platform::XDesktopSession x_;
  platform::ScreenGrabber grabber_;
  std::vector<uint8_t> full_;  // display-resolution pixels before sampling
  std::vector<platform::XBox> damage_;
};

}  // namespace rfb::x11
