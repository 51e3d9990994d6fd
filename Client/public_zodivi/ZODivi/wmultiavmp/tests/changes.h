// The change signal of the media-transport test doubles, and the wait on it.
//
// Threads: any.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace mttest {

// Every test double that records something the tests wait for (a message
// sent, an event given back after its delivery, a payload, a log line)
// raises the change signal; WaitUntil re-checks its condition on each
// change instead of on a clock, so a wait ends as soon as the awaited
// change happened and a condition that cannot hold any more fails only at
// the deadline.
class Changes {
 public:
  static void Note() {
    State& s = Get();
    {
      std::lock_guard<std::mutex> hold(s.mutex);
      ++s.generation;
    }
    s.changed.notify_all();
  }
  // True once `done` holds, false when `limit_ms` passed first. `done` runs
  // without the signal's lock, so it may take the doubles' locks.
  static bool WaitUntil(const std::function<bool()>& done, int limit_ms) {
    State& s = Get();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    std::unique_lock<std::mutex> hold(s.mutex);
    for (;;) {
      const uint64_t seen = s.generation;
      hold.unlock();
      if (done()) return true;
      hold.lock();
      if (!s.changed.wait_until(hold, end, [&] { return s.generation != seen; })) {
        hold.unlock();
        return done();
      }
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t generation = 0;
  };
  // Never destroyed: threads of a test may still raise it during exit.
  static State& Get() {
    static State* state = new State();
    return *state;
  }
};

inline void NoteChange() { Changes::Note(); }
inline bool WaitUntil(const std::function<bool()>& done, int limit_ms = 5000) {
  return Changes::WaitUntil(done, limit_ms);
}

}  // namespace mttest
