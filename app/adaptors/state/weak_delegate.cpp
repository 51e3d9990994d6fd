/*
 * Keeps the ids of the living LiveDelegate objects in one set behind one lock. Both constructors
 * draw an id and insert it, the destructor erases it, and IsLive() answers by membership alone, so
 * asking about a dead delegate does not touch its memory.
 */
#include "app/adaptors/state/weak_delegate.h"

#include <unordered_set>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

namespace zvadaptors {

namespace {

struct Registry {
  WBASELIB::WPlainLock lock;
  // Starts at 1, which leaves 0 free for WeakDelegate's empty reference.
  uint64_t next GUARDED_BY(lock) = 1;
  std::unordered_set<uint64_t> live GUARDED_BY(lock);
};

// Never destroyed: delegates that outlive static destruction still find it.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

uint64_t Register() {
  Registry& registry = TheRegistry();
  WBASELIB::WAutoLock hold(&registry.lock);
  const uint64_t id = registry.next++;
  registry.live.insert(id);
  return id;
}

}  // namespace

LiveDelegate::LiveDelegate() : m_LiveId(Register()) {}

LiveDelegate::LiveDelegate(const LiveDelegate&) : m_LiveId(Register()) {}

LiveDelegate::~LiveDelegate() {
  Registry& registry = TheRegistry();
  WBASELIB::WAutoLock hold(&registry.lock);
  registry.live.erase(m_LiveId);
}

bool LiveDelegate::IsLive(uint64_t id) {
  Registry& registry = TheRegistry();
  WBASELIB::WAutoLock hold(&registry.lock);
  return registry.live.count(id) != 0;
}

}  // namespace zvadaptors
