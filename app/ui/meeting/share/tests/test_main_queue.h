// A main queue for tests: any thread posts, the test's own thread runs the
// posted functions, waiting on a condition variable (never sleeping) until
// a condition holds or a deadline passes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace share_test {

class TestMainQueue {
 public:
  void Post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> hold(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  std::function<void(std::function<void()>)> Poster() {
    return [this](std::function<void()> fn) { Post(std::move(fn)); };
  }
  // Runs what is queued now (and what that queues), without waiting.
  void Drain() {
    while (RunOne(std::chrono::steady_clock::now())) {
    }
  }
  // Runs posted functions until `done()` holds; false at the deadline.
  template <typename Pred>
  bool RunUntil(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (!RunOne(deadline)) return done();
    }
    return true;
  }

 private:
  bool RunOne(std::chrono::steady_clock::time_point deadline) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> hold(mu_);
      if (!cv_.wait_until(hold, deadline, [this] { return !queue_.empty(); })) return false;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    return true;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace share_test
