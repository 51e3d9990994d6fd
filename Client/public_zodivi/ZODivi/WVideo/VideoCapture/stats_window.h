// The counting window of the capture path's periodic statistics records:
// pictures (and bytes) counted until at least five seconds have passed,
// then one record and a new window.
#pragma once

#include <cstdint>

namespace WVideo {

struct StatsWindow {
  static constexpr uint32_t kWindowMs = 5000;

  uint32_t start = 0;
  uint32_t pictures = 0;
  uint64_t bytes = 0;
  bool started = false;

  // Counts one picture at `now`; true when the window is complete, with
  // *elapsed set to its length. The caller writes its record and calls
  // Restart.
  bool Count(uint32_t now, uint64_t picture_bytes, uint32_t* elapsed) {
    if (!started) {
      // The first picture opens the window, so the first record covers
      // pictures actually seen rather than the time since the clock's zero.
      started = true;
      start = now;
    }
    ++pictures;
    bytes += picture_bytes;
    *elapsed = now - start;
    return *elapsed >= kWindowMs;
  }
  void Restart(uint32_t now) {
    start = now;
    pictures = 0;
    bytes = 0;
  }
  // Per second over `elapsed` milliseconds.
  uint32_t Rate(uint64_t count, uint32_t elapsed) const {
    return elapsed == 0 ? 0 : static_cast<uint32_t>(count * 1000 / elapsed);
  }
};

}  // namespace WVideo
