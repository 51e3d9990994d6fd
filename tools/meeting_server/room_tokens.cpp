/*
 * Issues, checks and expires room tokens, and keeps the head counts beside them under the same
 * lock. Expiry needs no timer: issuing or checking a token first sweeps out the lapsed ones, so
 * both cost a pass over all grants.
 */
#include "tools/meeting_server/room_tokens.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <utility>

RoomTokens::RoomTokens(std::chrono::steady_clock::duration lifetime, Clock clock)
    : lifetime_(lifetime), clock_(std::move(clock)) {}

std::string RoomTokens::Issue(uint32_t user, uint32_t room) {
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // resumes at `got` until all 16 are filled.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  const auto now = clock_();
  WBASELIB::WAutoLock hold(&lock_);
  Forget(now);
  grants_[token] = Grant{user, room, now};
  return token;
}

bool RoomTokens::Admits(const std::string& token, uint32_t user, uint32_t room) {
  const auto now = clock_();
  WBASELIB::WAutoLock hold(&lock_);
  Forget(now);
  auto found = grants_.find(token);
  // A mismatched user or room leaves the grant in place and unrenewed.
  if (found == grants_.end() || found->second.user != user || found->second.room != room) return false;
  found->second.last_used = now;
  return true;
}

void RoomTokens::Forget(std::chrono::steady_clock::time_point now) {
  for (auto it = grants_.begin(); it != grants_.end();) {
    // With a 60-minute lifetime, a grant idle for exactly 60 minutes is already gone.
    if (now - it->second.last_used >= lifetime_) {
      it = grants_.erase(it);
    } else {
      ++it;
    }
  }
}

void RoomTokens::SetPresent(uint32_t room, uint32_t count) {
  WBASELIB::WAutoLock hold(&lock_);
  // Empty rooms are erased; Present reads a missing entry as 0.
  if (count == 0) {
    present_.erase(room);
  } else {
    present_[room] = count;
  }
}

uint32_t RoomTokens::Present(uint32_t room) const {
  WBASELIB::WAutoLock hold(&lock_);
  const auto found = present_.find(room);
  return found == present_.end() ? 0 : found->second;
}
