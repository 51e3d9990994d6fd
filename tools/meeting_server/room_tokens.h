// RoomTokens: the tokens with which the front role admits a user to a room
// and the room role lets that user in, and the rooms' head counts, which
// the room role keeps and the front role lists.
//
// A token is 128 bits from the kernel's random source, written as 32 hex
// digits, and is bound to one user and one room: it admits nobody else and
// nowhere else. It lapses when it has not admitted anybody for `lifetime`
// (counted from its issue, then from its last admission), so a client that
// comes back to the room it holds a token for (a reconnect, the return from
// a group room) is let in again while an abandoned token goes.
//
// Threads: any; the front and room roles call it from their hosts' threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

class RoomTokens {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kDefaultLifetime{60};

  explicit RoomTokens(std::chrono::steady_clock::duration lifetime = kDefaultLifetime,
                      Clock clock = [] { return std::chrono::steady_clock::now(); });

  // A new token for `user` in `room`; empty when the random source failed
  // (the caller refuses the admission then).
  std::string Issue(uint32_t user, uint32_t room) EXCLUDES(lock_);
  // True when `token` was issued for `user` in `room` and has not lapsed;
  // renews it then. Lapsed tokens are forgotten on the way.
  bool Admits(const std::string& token, uint32_t user, uint32_t room) EXCLUDES(lock_);

  // How many people are in each room: the room role, which lets them in and
  // sees them go, tells; the front role's room list reads it. (The front's
  // own sessions cannot tell: a client closes its front session once it is
  // in the room, and the list said 0 with people inside.)
  void SetPresent(uint32_t room, uint32_t count) EXCLUDES(lock_);
  uint32_t Present(uint32_t room) const EXCLUDES(lock_);

 private:
  struct Grant {
    uint32_t user = 0;
    uint32_t room = 0;
    std::chrono::steady_clock::time_point last_used;
  };
  void Forget(std::chrono::steady_clock::time_point now) REQUIRES(lock_);

  const std::chrono::steady_clock::duration lifetime_;
  const Clock clock_;
  mutable WBASELIB::WPlainLock lock_;
  std::map<std::string, Grant> grants_ GUARDED_BY(lock_);
  std::map<uint32_t, uint32_t> present_ GUARDED_BY(lock_);
};
