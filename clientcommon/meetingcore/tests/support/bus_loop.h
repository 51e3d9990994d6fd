// A private main run loop with a message bus on it, for tests that need
// deliveries on "the main thread" (the test's thread).
#pragma once

#include <chrono>
#include <functional>

#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "platform/main_run_loop.h"

namespace meetingtest {

class BusLoop {
 public:
  BusLoop() : bus(loop.GetHandle()) {}

  // Runs the loop until `done` holds or the deadline passes; the result of
  // `done` at the end.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      loop.RunOnce(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Runs everything queued, and what that queues, until the loop is idle.
  void Drain() {
    for (int i = 0; i < 1000 && loop.PendingCount() > 0; ++i) loop.RunOnce();
  }

  platform::MainRunLoop loop;
  MsgMgr bus;
};

}  // namespace meetingtest
