// A running count over windows of at least 15 s, for the recorder's
// periodic statistics lines (pictures per second, audio bit rate).
//
//   RateWindow pictures;
//   if (pictures.Add(1, now_ms, &count, &elapsed_ms)) Log(count * 1000 / elapsed_ms);
//
// The first Add opens a window at its tick; the Add that finds 15000 ms or
// more passed since the window opened closes it (its own amount counted
// in) and opens the next at its tick. Ticks are milliseconds that may wrap.
//
// Not thread safe: its owner serialises the calls.
#pragma once

#include <cstdint>

namespace wrecordfile {

class RateWindow {
 public:
  static constexpr uint32_t kWindowMs = 15000;

  // Adds `amount` at `now_ms`; true when this closed a window, with what
  // it held and how long it lasted (never 0).
  bool Add(uint64_t amount, uint32_t now_ms, uint64_t* total, uint32_t* elapsed_ms) {
    if (!open_) {
      open_ = true;
      start_ = now_ms;
      count_ = 0;
    }
    count_ += amount;
    const uint32_t elapsed = now_ms - start_;
    // A tick that stepped back would read as a window of 49 days.
    if (static_cast<int32_t>(elapsed) < 0) {
      start_ = now_ms;
      count_ = amount;
      return false;
    }
    if (elapsed < kWindowMs) return false;
    *total = count_;
    *elapsed_ms = elapsed;
    start_ = now_ms;
    count_ = 0;
    return true;
  }

  // Forgets the running window; the next Add opens a new one.
  void Reset() { open_ = false; }

 private:
  bool open_ = false;
  uint32_t start_ = 0;
  uint64_t count_ = 0;
};

}  // namespace wrecordfile
