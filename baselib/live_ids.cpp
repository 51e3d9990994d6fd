#include "baselib/live_ids.h"

#include <atomic>
#include <condition_variable>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "baselib/wlock.h"

namespace WBASELIB {
namespace {

struct Registry {
  WPlainLock lock;
  std::condition_variable_any unpinned;
  std::unordered_set<uint64_t> live GUARDED_BY(lock);
  // The threads pinning each id (an id may be pinned again on one thread).
  std::unordered_multimap<uint64_t, std::thread::id> pins GUARDED_BY(lock);

  bool PinnedElsewhere(uint64_t id) REQUIRES(lock) {
    const std::thread::id self = std::this_thread::get_id();
    auto [from, to] = pins.equal_range(id);
    for (auto it = from; it != to; ++it) {
      if (it->second != self) return true;
    }
    return false;
  }
  void WaitUnpinnedLocked(uint64_t id) REQUIRES(lock) {
    unpinned.wait(lock, [&] {
      lock.AssertHeld();
      return !PinnedElsewhere(id);
    });
  }
};

// Never destroyed: objects with ids may end theirs during static destruction.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

std::atomic<uint64_t> g_next{1};

}  // namespace

uint64_t BeginLive() {
  const uint64_t id = g_next.fetch_add(1, std::memory_order_relaxed);
  Registry& r = TheRegistry();
  WAutoLock hold(&r.lock);
  r.live.insert(id);
  return id;
}

void EndLive(uint64_t id) {
  if (id == 0) return;
  Registry& r = TheRegistry();
  WAutoLock hold(&r.lock);
  r.live.erase(id);
  r.WaitUnpinnedLocked(id);
}

bool IsLive(uint64_t id) {
  if (id == 0) return false;
  Registry& r = TheRegistry();
  WAutoLock hold(&r.lock);
  return r.live.count(id) != 0;
}

void WaitUnpinned(uint64_t id) {
  if (id == 0) return;
  Registry& r = TheRegistry();
  WAutoLock hold(&r.lock);
  r.WaitUnpinnedLocked(id);
}

LivePin::LivePin(uint64_t id) : id_(0) {
  if (id == 0) return;
  Registry& r = TheRegistry();
  WAutoLock hold(&r.lock);
  if (r.live.count(id) == 0) return;
  r.pins.emplace(id, std::this_thread::get_id());
  id_ = id;
}

LivePin::~LivePin() {
  if (id_ == 0) return;
  Registry& r = TheRegistry();
  {
    WAutoLock hold(&r.lock);
    const std::thread::id self = std::this_thread::get_id();
    auto [from, to] = r.pins.equal_range(id_);
    for (auto it = from; it != to; ++it) {
      if (it->second == self) {
        r.pins.erase(it);
        break;
      }
    }
  }
  r.unpinned.notify_all();
}

}  // namespace WBASELIB
