// A drawing target without a window: keeps the last picture drawn into it as
// 32-bit pixels (four bytes each in memory order alpha, red, green, blue,
// rows top first, no padding), for tests and the headless driver to read
// back. It stands where a view would: a ParentView made by
// ParentView::CreateMemory carries one, and a render bound to that parent
// draws here instead of into a widget.
//
// The target has a window size (what the render reports as its window) and
// screen metrics (what it reports as its screen); both are settable and are
// zero-free defaults only when given.
//
// Threads: any thread; Draw comes from a render's thread, the readers from
// tests. An observer is called on the drawing thread, without the target's
// lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/ui/screen_metrics.h"

namespace platform::ui {

class MemoryTarget {
 public:
  struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes
    uint64_t index = 0;           // 1 for the first picture drawn
  };
  // Called after each picture is stored: (index, width, height).
  using Observer = std::function<void(uint64_t index, int width, int height)>;

  MemoryTarget(int window_width, int window_height);
  MemoryTarget(const MemoryTarget&) = delete;
  MemoryTarget& operator=(const MemoryTarget&) = delete;

  // Stores a copy of the picture. False (nothing stored) for a null picture,
  // a non-positive size, or a byte count below width * height * 4.
  bool Draw(const uint8_t* pixels, size_t length, int width, int height);

  // The number of pictures drawn so far.
  uint64_t FrameCount() const;
  // A copy of the last picture (index 0 and no pixels before the first).
  Frame LastFrame() const;
  // Calls `read` with the last picture when it is newer than index
  // `newer_than` (0: any picture), under the target's lock: a draw waits
  // meanwhile, so `read` only converts or copies what it needs. False (and
  // `read` not called) when no newer picture was drawn.
  bool ReadLastFrame(uint64_t newer_than, const std::function<void(const Frame&)>& read) const;
  // Waits until at least `count` pictures were drawn; false on time-out.
  bool WaitForFrameCount(uint64_t count, std::chrono::milliseconds timeout) const;

  void SetObserver(Observer observer);

  void SetWindowSize(int width, int height);
  void GetWindowSize(int* width, int* height) const;
  void SetScreenMetrics(const ScreenMetrics& metrics);
  ScreenMetrics GetScreenMetrics() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable drawn_;
  Frame last_;
  uint64_t count_ = 0;
  int window_width_;
  int window_height_;
  ScreenMetrics screen_;
  Observer observer_;
};

}  // namespace platform::ui
