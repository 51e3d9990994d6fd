// Runs the sharing relay on the session layer: registers the sharing
// application (32 on the room's address, as the room advertises it), takes
// the events of its sessions on a thread of its own, hands every message to
// the relay and sends what the relay returns, each to its session.
//
// The sharing messages travel bare in session packets (no XML frame).
//
// Threads: the session layer's notify only queues the session id; all relay
// work runs on the pump's thread under the host's lock, which the test
// switches take too. Stop() ends the thread and closes the sessions still
// open; it runs before the session manager goes.
//
// HoldViewers is the switch that makes a viewer's sends refused: while it
// holds, the events of the viewers' sessions are left in the session layer,
// which, once a session's queue is full, stops reading and acknowledging
// it; the viewer's session then refuses sends with 0x8000000A until the
// relay takes the events again and acknowledgements flow (4103 there).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "baselib/thread_annotations.h"
#include "baselib/wguid.h"
#include "baselib/wlock.h"
#include "tools/meeting_server/session_pump.h"
#include "tools/meeting_server/sharing/sharing_relay.h"

class ISessionManager2;

namespace meetingserver {

inline constexpr uint16_t kSharingAppId = 32;

class SharingHost {
 public:
  SharingHost(ISessionManager2* sessions, SharingRelayOptions options = {});
  ~SharingHost();
  SharingHost(const SharingHost&) = delete;
  SharingHost& operator=(const SharingHost&) = delete;

  // False (logged) when the application cannot be registered.
  bool Start(uint16_t app_id = kSharingAppId, uint8_t security = 0);
  void Stop();

  // Test switches, from any thread.
  void RefuseNextHost(uint16_t result) EXCLUDES(lock_);
  void DropNextPiece(uint8_t index) EXCLUDES(lock_);
  void HoldViewers(bool hold);
  uint32_t ViewerCount(const _GUID& room) EXCLUDES(lock_);
  uint64_t dropped() EXCLUDES(lock_);
  uint64_t host_byes() EXCLUDES(lock_);
  // Waits until `done` holds for the relay (checked after every message
  // the relay handled); false after `limit_ms`.
  bool WaitUntil(const std::function<bool(const SharingRelay&)>& done, int limit_ms) EXCLUDES(lock_);
  // Says good-bye to the host of `room`, as a server that ends the share.
  void SendHostBye(const _GUID& room) EXCLUDES(lock_);

 private:
  void Serve(uint16_t session) EXCLUDES(lock_);
  void ServeEvents(uint16_t session) EXCLUDES(lock_);
  void SendAll(const std::vector<SharingRelay::Send>& out);

  ISessionManager2* sessions_;
  WBASELIB::WPlainLock lock_;
  SharingRelay relay_ GUARDED_BY(lock_);
  SessionPump pump_;
  std::set<uint16_t> open_;  // pump thread only (and Stop after it ended)
  std::atomic<bool> hold_viewers_{false};
  std::set<uint16_t> held_;  // viewers whose events wait; pump thread only
  // Wakes WaitUntil after each message; its mutex guards only the count.
  std::mutex step_mutex_;
  std::condition_variable step_cv_;
  uint64_t steps_ = 0;
};

}  // namespace meetingserver
