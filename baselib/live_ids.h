// Live ids: how work that runs later, on another thread or after a callback
// that may destroy its caller, finds out whether its object still exists.
//
// An object takes an id when it is made (BeginLive) and ends it when its
// destruction begins (EndLive). Whoever may outlive it keeps the id, never
// the address, and asks IsLive before touching the object; code that calls
// out to a listener copies the id into a local first, since after the call
// the object (and its members) may be gone. Ids are never reused, so a new
// object at a freed address is never taken for the old one.
//
// IsLive only answers for the moment of the call. Work that must not race
// the destruction pins the id for its duration (LivePin): EndLive, and
// WaitUnpinned, wait until no other thread pins the id any more. A thread's
// own pins are not waited for, so a handler that ends or stops its own
// object from inside the pinned work returns at once; it touches nothing of
// the object afterwards. Whoever takes a pin holds no lock that the ending
// thread needs before its EndLive returns.
//
// Threads: every function from any thread.
#pragma once

#include <cstdint>

namespace WBASELIB {

// A fresh id, never 0.
uint64_t BeginLive();
// Ends `id` and waits until other threads' pins on it are dropped; 0 and
// ended ids are ignored (after the same wait).
void EndLive(uint64_t id);
bool IsLive(uint64_t id);
// Waits until no other thread pins `id`, without ending it.
void WaitUnpinned(uint64_t id);

// Pins a live id for the scope: held() tells whether it was live when the
// pin was taken; an ended id is not pinned.
class LivePin {
 public:
  explicit LivePin(uint64_t id);
  ~LivePin();
  LivePin(const LivePin&) = delete;
  LivePin& operator=(const LivePin&) = delete;
  bool held() const { return id_ != 0; }

 private:
  uint64_t id_;
};

}  // namespace WBASELIB
