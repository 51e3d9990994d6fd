// The X11 side of the sharing benchmark, kept out of the translation unit
// that includes Qt (Xlib's macros clash with Qt's names): the private X
// servers, the painter of numbered changes on the host's screen and the
// test X client that records the input the host injects.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace sharebench {

using Clock = std::chrono::steady_clock;

constexpr int kW = 1920, kH = 1080;

// 12 bits and their complements, one 64-pixel block each, in a row near the
// top left: a frame whose blocks disagree with their complements (a
// half-refined picture) reads as no number at all.
constexpr int kBits = 12, kBlock = 64, kBlockStep = 76, kBlockX0 = 40, kBlockY0 = 40;
constexpr int kIdMask = (1 << kBits) - 1;

inline bool BlockBit(int id, int block) {
  return block < kBits ? ((id >> block) & 1) != 0 : ((id >> (block - kBits)) & 1) == 0;
}

// The picture the host's screen shows for (id, bar phase) as 32-bit BGRx.
std::vector<uint8_t> Picture(int id, int phase);

// The number a BGRx frame of kW x kH pixels (rows of `width`) shows, or -1.
int ReadNumber(const uint8_t* bgrx, int width);

// A private Xvfb of w x h, stopped with the object.
class XServer {
 public:
  XServer(int w, int h);
  ~XServer();
  bool Ok() const;
  const char* Name() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Paints the numbered changes through an X connection of its own.
class ScreenPainter {
 public:
  explicit ScreenPainter(const char* display);
  ~ScreenPainter();
  bool Ok() const;
  // Change number `id`; with `whole`, the screen's bars move too. Returns
  // once the X server holds the change. The host's grab may land halfway
  // (the server is not grabbed: that would hold the host up and bend its
  // timing); the blocks come last, so such a frame shows the last number or
  // none, never a wrong one.
  Clock::time_point Paint(int id, bool whole);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class XInput { kKeyPress, kKeyRelease, kButtonPress, kButtonRelease };

// A window over the whole screen with the input focus that records the
// key and button events it receives.
class InputRecorder {
 public:
  InputRecorder(const char* display, int w, int h);
  ~InputRecorder();
  bool Ok() const;
  // The next key or button event, or false after `limit_ms`.
  bool Next(XInput* kind, int limit_ms);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sharebench
