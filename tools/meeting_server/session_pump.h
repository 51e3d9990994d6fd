// The session side that every role host of the loopback service shares: it
// registers one application id, and the session layer's notify queues the
// id of each session with waiting events; one thread of its own hands each
// such id to the host's serve function, which takes the events.
//
// Threads: the notify only queues; serve runs on the pump's thread. Stop()
// ends the thread and then unregisters, so no notify reaches the pump once
// it has returned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "baselib/wbase_notify.h"

class ISessionManager2;

class SessionPump {
 public:
  SessionPump(ISessionManager2* sessions, std::function<void(uint16_t)> serve);
  ~SessionPump();
  SessionPump(const SessionPump&) = delete;
  SessionPump& operator=(const SessionPump&) = delete;

  // The session manager's result of the registration (0: the thread runs).
  int32_t Start(uint16_t app_id, uint8_t security);
  void Stop();
  // After Stop: the sessions told of that the thread never served. A
  // session accepted just before the stop is among them, and keeps calling
  // this object until it is closed.
  std::set<uint16_t> TakeUnserved();
  // Has the thread call serve with session id 0 (no session) soon: work
  // that arrived from elsewhere, such as another role's result.
  void Wake() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ready_.insert(0);
    }
    wake_.notify_one();
  }
  // Has the thread call serve with session id 0 once `when` has come (an
  // earlier call's earlier time is kept: the serve then asks again).
  void WakeAt(std::chrono::steady_clock::time_point when) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!deadline_ || when < *deadline_) deadline_ = when;
    }
    wake_.notify_one();
  }

 private:
  static int OnNotify(uint32_t, uint64_t, int64_t session_id, uint32_t, uint64_t user);
  void Run();

  ISessionManager2* sessions_;
  std::function<void(uint16_t)> serve_;
  WBASE_NOTIFY notify_{};
  uint16_t app_id_ = 0;
  bool registered_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<uint16_t> ready_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool stop_ = false;
  std::thread thread_;
};
