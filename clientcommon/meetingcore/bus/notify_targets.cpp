#include "clientcommon/meetingcore/bus/notify_targets.h"

#include <mutex>
#include <unordered_map>

#include "clientcommon/meetingcore/bus/msg_mgr.h"

namespace notifytargets {

namespace {
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<uint64_t, MsgMgr*>& Targets() {
  static auto* targets = new std::unordered_map<uint64_t, MsgMgr*>();
  return *targets;
}
uint64_t g_next_id = 1;  // under Lock()
}  // namespace

uint64_t Add(MsgMgr* bus) {
  std::lock_guard<std::mutex> hold(Lock());
  const uint64_t id = g_next_id++;
  Targets()[id] = bus;
  return id;
}

void Remove(uint64_t id) {
  std::lock_guard<std::mutex> hold(Lock());
  Targets().erase(id);
}

bool Post(uint64_t user, uint32_t msgId, uint64_t p1, int64_t p2) {
  std::lock_guard<std::mutex> hold(Lock());
  auto found = Targets().find(user);
  if (found == Targets().end()) return false;
  return found->second->sendMsg(msgId, p1, p2, static_cast<int64_t>(user));
}

}  // namespace notifytargets
