// LinkTable: how a component's thread finds the adaptor it reports to.
//
// A component calls back on its own thread with the 64-bit user value it
// was given. Handing it an adaptor's address lets it reach an adaptor that
// is already gone, or one that a newer start has retargeted. Instead the
// adaptor registers a small link (what the report needs: the main loop, a
// weak delegate) under a token and gives the component the token. The
// component's thread copies the link out under the table's lock and posts
// a value to the main thread; it never blocks on the main thread, and the
// lock is never held across anything but the look-up, so an adaptor may
// remove its token and then join the component's thread without waiting
// on each other. Tokens are never reused.
//
//   LinkTable<ViewLink> table;
//   uint64_t token = table.Add(link);     // the notify record's user value
//   if (auto found = table.Find(user_value)) found->Post(...);   // any thread
//   table.Remove(token);                  // later reports find nothing
//
// Threads: every operation from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

namespace zvadaptors {

namespace internal {
// Tokens of every table come from one counter, so a token of one table is
// never taken for a token of another.
inline uint64_t NextLinkToken() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace internal

template <class Link>
class LinkTable {
 public:
  // A fresh token (never 0) for `link`; 0 for a null link.
  uint64_t Add(std::shared_ptr<Link> link) {
    if (!link) return 0;
    const uint64_t token = internal::NextLinkToken();
    WBASELIB::WAutoLock hold(&lock_);
    links_.emplace(token, std::move(link));
    return token;
  }
  // Later look-ups of `token` find nothing; 0 and unknown tokens are ignored.
  void Remove(uint64_t token) {
    std::shared_ptr<Link> gone;  // destroyed after the lock is released
    WBASELIB::WAutoLock hold(&lock_);
    auto it = links_.find(token);
    if (it == links_.end()) return;
    gone = std::move(it->second);
    links_.erase(it);
  }
  std::shared_ptr<Link> Find(uint64_t token) const {
    WBASELIB::WAutoLock hold(&lock_);
    auto it = links_.find(token);
    return it == links_.end() ? nullptr : it->second;
  }
  size_t Size() const {
    WBASELIB::WAutoLock hold(&lock_);
    return links_.size();
  }

 private:
  mutable WBASELIB::WPlainLock lock_;
  std::map<uint64_t, std::shared_ptr<Link>> links_ GUARDED_BY(lock_);
};

}  // namespace zvadaptors
