// The update role at the meeting service's own addresses. The client's
// update check connects to the servers it logs in to (its login address
// list) and speaks raw TCP there ("UPDT" head, command 10000), beside the
// sessions of the entrance, front and room roles on the same ports. The
// session layer hands a connection whose first bytes are "UPDT" to this
// role (a raw application of the session manager), which answers it as the
// plain update service does (update_server.h), in the mode given.
//
// Threads: Start and Stop on the owner's thread; the connections are
// served on the role's own thread, woken by the session layer's
// announcements. Stop unregisters (the session layer closes the
// connections still open) and joins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tools/meeting_server/update/update_server.h"

class ISessionManager2;
class IWNetwork;

namespace meetingserver {

class SessionUpdateRole {
 public:
  SessionUpdateRole(UpdateDemo demo, UpdateMode mode) : demo_(std::move(demo)), mode_(mode) {}
  ~SessionUpdateRole() { Stop(); }
  SessionUpdateRole(const SessionUpdateRole&) = delete;
  SessionUpdateRole& operator=(const SessionUpdateRole&) = delete;

  // Registers with `sessions` (whose socket layer is `network`) and starts
  // the thread; false when the session layer refuses.
  bool Start(ISessionManager2* sessions, IWNetwork* network);
  void Stop();
  // Version requests answered (or, silent, read) so far; any thread.
  int Requests() const { return requests_.load(); }

 private:
  static int Announced(uint32_t, uint64_t, int64_t, uint32_t, uint64_t self);
  void Run();
  // Takes and serves the events queued for the role.
  void Drain();

  struct Connection {
    std::string in;
    bool answered = false;
  };

  UpdateDemo demo_;
  UpdateMode mode_;
  ISessionManager2* sessions_ = nullptr;
  IWNetwork* network_ = nullptr;
  // Written under mutex_ by Start (the worker drains only once it is set)
  // and by Stop after the worker ended; the worker reads it.
  uint32_t app_id_ = 0;
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool announced_ = false;  // guarded by mutex_
  bool stopping_ = false;   // guarded by mutex_
  std::map<uint32_t, Connection> connections_;  // role thread
  std::thread thread_;
};

}  // namespace meetingserver
