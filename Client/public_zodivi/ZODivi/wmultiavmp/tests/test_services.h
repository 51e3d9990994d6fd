// What the media-transport tests run sessions on: a component factory of
// the framework services the global interface queries (a real timer service
// on a clock the test moves, a buffer pool and a configuration centre), a
// log capture, and a polling wait for tests whose state no double sees
// change (a real server's); the others wait on the doubles' change signal
// (changes.h).
//
// One per test, from the test's thread; the timer thread runs while the
// factory lives.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/changes.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/framework/timer_manager.h"

namespace mttest {

// Polls `done` every millisecond until true or `limit_ms` passed.
inline bool WaitFor(const std::function<bool()>& done, int limit_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class NullOuter : public IUnknown {
 public:
  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
};

class TestServices : public IComponentFactory {
 public:
  TestServices() : timers(&outer, [this] { return now_ms.load(); }) { timers.Start(); }
  ~TestServices() override { timers.Stop(); }

  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (refuse_timers && iid == IID_IZoTimerManager) return E_NOINTERFACE;
    if (iid == IID_IZoTimerManager) return timers.NonDelegatingQueryInterface(iid, out);
    if (iid == IID_IMemoryAllocator) return allocator.NonDelegatingQueryInterface(iid, out);
    if (iid == IID_IConfigCenter) return config.NonDelegatingQueryInterface(iid, out);
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateComponent(const _GUID&, const _GUID&, IUnknown*, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumCategory(const _GUID&, EnumCategoryCallback, uint64_t) override { return E_NOTIMPL; }

  // Moves the timers' clock and turns the wheel to it at once. Waiting for
  // the timer thread's next poll is not enough on a loaded machine: a timer
  // armed before that poll counts from the wheel's old position, and the
  // next step then looks like a clock jump and skips it. Expiries fire on
  // this thread or on the timer thread.
  void Advance(uint64_t ms) {
    now_ms.fetch_add(ms);
    timers.Poll();
  }

  NullOuter outer;
  std::atomic<uint64_t> now_ms{1000};
  bool refuse_timers = false;
  CMemoryAllocator allocator{&outer};
  CConfigCenter config{&outer};
  TimerManager timers;
};

// Collects the media transport's log lines while alive.
class LogCapture {
 public:
  LogCapture() { wmultiavmp::SetMediaLogSink(&Capture); }
  ~LogCapture() { wmultiavmp::SetMediaLogSink(nullptr); }
  static bool Contains(const std::string& text) {
    std::lock_guard<std::mutex> hold(Mutex());
    for (const std::string& line : Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  static void Reset() {
    std::lock_guard<std::mutex> hold(Mutex());
    Lines().clear();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Capture(const char* text) {
    {
      std::lock_guard<std::mutex> hold(Mutex());
      Lines().emplace_back(text);
    }
    NoteChange();
  }
};

}  // namespace mttest
