#include "clientcommon/meetingcore/bus/notify_targets.h"

#include <unordered_map>

#include "baselib/wlock.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"

namespace notifytargets {

namespace {
// Never destroyed, like the table it guards: the core's singleton may end
// actions (and so remove their targets) while statics are destroyed at exit.
WBASELIB::WPlainLock& Lock() {
  static auto* lock = new WBASELIB::WPlainLock;
  return *lock;
}
std::unordered_map<uint64_t, MsgMgr*>& Targets() {
  static auto* targets = new std::unordered_map<uint64_t, MsgMgr*>();
  return *targets;
}
uint64_t g_next_id GUARDED_BY(Lock()) = 1;
}  // namespace

uint64_t Add(MsgMgr* bus) {
  WBASELIB::WAutoLock hold(&Lock());
  const uint64_t id = g_next_id++;
  Targets()[id] = bus;
  return id;
}

void Remove(uint64_t id) {
  WBASELIB::WAutoLock hold(&Lock());
  Targets().erase(id);
}

bool Post(uint64_t user, uint32_t msgId, uint64_t p1, int64_t p2) {
  WBASELIB::WAutoLock hold(&Lock());
  auto found = Targets().find(user);
  if (found == Targets().end()) return false;
  return found->second->sendMsg(msgId, p1, p2, static_cast<int64_t>(user));
}

}  // namespace notifytargets
