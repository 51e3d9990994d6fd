// Helpers of the media adaptors' tests: running a private main loop until
// a condition holds (the loop waits for posted work, it does not poll).
#pragma once

#include <chrono>
#include <functional>

#include "platform/main_run_loop.h"

namespace zvadaptors_test {

// Runs `loop` until `done` holds or `limit` passes; true when it held.
inline bool RunUntil(platform::MainRunLoop& loop, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    loop.RunOnce(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                          std::chrono::milliseconds(50)));
  }
  return true;
}

// Runs whatever arrives during `span` (for "nothing more arrives" checks).
inline void RunFor(platform::MainRunLoop& loop, std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
    loop.RunOnce(std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
}

}  // namespace zvadaptors_test
