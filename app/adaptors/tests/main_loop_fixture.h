// A private main run loop for adaptor tests: the test's thread is the main
// thread; Drain runs what other threads posted, waiting on the loop (not
// sleeping) until a condition holds or a bound passes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/main_run_loop.h"

namespace zvadaptors::testing {

class TestMainLoop {
 public:
  TestMainLoop() : loop_(std::make_unique<platform::MainRunLoop>()) {}
  platform::MainRunLoop::Handle Handle() const { return loop_->GetHandle(); }
  platform::MainRunLoop& Loop() { return *loop_; }

  // Runs posted tasks until `done` holds; false when `bound` passed first.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      loop_->RunOnce(left);
    }
    return true;
  }
  // Runs everything queued now (and what that queues), without waiting.
  void Flush() {
    while (loop_->RunOnce() != 0) {
    }
  }

 private:
  std::unique_ptr<platform::MainRunLoop> loop_;
};

}  // namespace zvadaptors::testing
