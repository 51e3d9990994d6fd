// What the session-manager tests run the component in: a factory of the
// framework's services (the real socket layer through its WNET_ functions,
// a real buffer pool and configuration center, and either the real timer
// service or a fake one that the test drives on a virtual clock), a small
// connector that opens a session to the scripted peer on loopback, and an
// owner that records every announcement.
//
// One harness per test, used from the test's thread; the fake timers fire
// only inside Advance, each expiry handled by the manager thread before the
// next one fires, so time-outs of many seconds run in a few milliseconds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vezororod/framework/config_center.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/framework/timer_manager.h"
#include "vezororod/sessionmanager/core/session_global_config.h"
#include "vezororod/sessionmanager/wsession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"
#include "vezororod/wnetwork/iwnetwork.h"

namespace sessiontest {

int64_t SteadyMs();
// Polls `done` every millisecond until true or `limit_ms` passed.
bool WaitFor(const std::function<bool()>& done, int limit_ms = 5000);

// An owning object whose counting does nothing: the outer object of the
// aggregated services the tests make on the stack or as members.
class NullOuter : public IUnknown {
 public:
  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
};

// IWNetwork over the socket library's WNET_ functions, one to one, as the
// framework's network component does; it also counts what the tests look
// at: pauses and resumes of reading, closes and refused sends.
class WnetNetwork : public IWNetwork {
 public:
  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  uint32_t SetProxy(WNET_PROXY* proxy) override;
  uint32_t TestProxy(WNET_PROXY* proxy, const char* host, uint16_t port) override;
  uint32_t TCP_AddListen(uint32_t ip, uint16_t port, WBASE_NOTIFY* notify) override;
  uint32_t TCP_RemoveListen(uint32_t id) override;
  uint32_t TCP_Connect(uint32_t ip, uint16_t port, uint32_t flag, WBASE_NOTIFY* notify, uint64_t user) override;
  uint32_t TCP_SetNotify(uint32_t sock, WBASE_NOTIFY* notify) override;
  uint32_t TCP_PauseRead(uint32_t sock, BOOL pause) override;
  uint32_t TCP_SetUserData(uint32_t sock, uint64_t user) override;
  uint32_t TCP_Send(uint32_t sock, const uint8_t* data, int length) override;
  WNET_EVENT* TCP_PopupMsg(uint32_t sock, uint32_t unused) override;
  uint32_t TCP_FreeMsg(uint32_t sock, WNET_EVENT* event) override;
  uint32_t TCP_SetParam(uint32_t sock, int param, void* value, int* length) override;
  uint32_t TCP_GetParam(uint32_t sock, int param, void* value, int* length) override;
  uint32_t TCP_Close(uint32_t sock) override;
  uint32_t UDP_Create(uint32_t ip, uint16_t port, BOOL send_thread, WBASE_NOTIFY* notify, uint64_t user) override;
  uint32_t UDP_SetNotify(uint32_t sock, WBASE_NOTIFY* notify) override;
  uint32_t UDP_SetUserData(uint32_t sock, uint64_t user) override;
  uint32_t UDP_JoinGroup(uint32_t sock, uint32_t group) override;
  uint32_t UDP_LeaveGroup(uint32_t sock, uint32_t group) override;
  uint32_t UDP_Send(uint32_t sock, const uint8_t* data, int length, uint32_t ip, uint16_t port) override;
  WNET_EVENT* UDP_PopupMsg(uint32_t sock, uint32_t unused) override;
  uint32_t UDP_FreeMsg(uint32_t sock, WNET_EVENT* event) override;
  uint32_t UDP_SetParam(uint32_t sock, int param, void* value, int* length) override;
  uint32_t UDP_GetParam(uint32_t sock, int param, void* value, int* length) override;
  uint32_t UDP_Close(uint32_t sock) override;
  uint32_t UDP_SetPacedCtr(BOOL enable, uint32_t bitrate) override;
  uint32_t Ping(uint32_t ip, WBASE_NOTIFY* notify) override;
  uint32_t GetPingResult(uint32_t ip, uint32_t* min_ms, uint32_t* max_ms, uint32_t* avg_ms) override;
  uint32_t RemovePing(uint32_t ip, WBASE_NOTIFY* notify) override;
  WNET_EVENT* TCP_AllocMsg() override;
  WNET_EVENT* UDP_AllocMsg() override;
  uint32_t GetProxy(WNET_PROXY* proxy) override;
  uint32_t TCP_SendOOB(uint32_t sock, const uint8_t* data, int length) override;
  BOOL GetUdpLocalIpAndPort(uint32_t* local_ip, uint16_t* local_port, uint32_t* remote_ip,
                            uint16_t* remote_port) override;
  uint32_t GetNetworkStat(NetworkStat* tcp, NetworkStat* udp) override;

  std::atomic<int> pauses{0};
  std::atomic<int> resumes{0};
  std::atomic<int> closes{0};
  std::atomic<int> full_sends{0};
  // Out-of-band packets (byes, heartbeats, heartbeat acks) by packet type.
  std::atomic<int> oob_by_type[16] = {};
};

// A timer service on a virtual clock. Timers fire only in Advance: the
// clock moves to each expiry in turn, the expiry is delivered through the
// timer's notify (to the manager thread) and Advance waits until the manager
// has handled it, so the handler's own re-arming is in place before the next
// expiry is looked for.
class FakeTimerManager : public IZoTimerManager, public ITimerAllocator {
 public:
  FakeTimerManager();
  ~FakeTimerManager() override;

  HRESULT QueryInterface(const _GUID& iid, void** out) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  std::shared_ptr<IZoTimer> CreateTimer() override;
  std::shared_ptr<IZoGroupTimer> CreateGroupTimer(uint8_t, uint16_t) override { return nullptr; }
  int DumpFree() override { return 1; }
  int DumpTimers() override { return 1; }
  uint32_t AllocTimer(uint32_t, const WBASE_NOTIFY*) override { return 0; }
  HRESULT FreeTimer(uint32_t) override { return E_UNEXPECTED; }

  // The virtual clock, which the session layer's globals also read.
  uint32_t Now() const { return now_.load(); }
  // Moves the clock forward by `ms`, firing every expiry on the way.
  // `handled` must say how many timer messages the manager has handled (it
  // is polled after every delivery).
  void Advance(uint32_t ms, const std::function<uint64_t()>& handled);
  // Armed timers now (for cadence checks): their intervals.
  std::vector<uint32_t> ArmedIntervals();

  struct TimerState;

 private:
  friend class FakeTimer;
  std::mutex mutex_;
  std::vector<TimerState*> timers_;
  std::atomic<uint32_t> now_{1000000};
  uint32_t next_id_ = 1;
  uint64_t delivered_ = 0;
  uint64_t delivered_order_ = 0;
};

// The framework services a session manager queries at Start. With
// `fake_timers` the timers are a FakeTimerManager and the globals' clock is
// its virtual clock; otherwise the real timer service runs.
class TestFactory : public IComponentFactory {
 public:
  explicit TestFactory(bool fake_timers);
  ~TestFactory() override;

  HRESULT QueryInterface(const _GUID& iid, void** out) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateComponent(const _GUID&, const _GUID&, IUnknown*, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumCategory(const _GUID&, EnumCategoryCallback, uint64_t) override { return E_NOTIMPL; }

  // Answer E_NOINTERFACE for this interface id from now on.
  void Refuse(const _GUID& iid) { refused_.push_back(iid); }
  // Hand out this socket layer instead of the real one (set before Start).
  void UseNetwork(IWNetwork* network) { network_override_ = network; }

  NullOuter outer;
  WnetNetwork network;
  CMemoryAllocator allocator{&outer};
  CConfigCenter config{&outer};
  std::unique_ptr<FakeTimerManager> fake_timers;
  std::unique_ptr<TimerManager> real_timers;

 private:
  std::vector<_GUID> refused_;
  IWNetwork* network_override_ = nullptr;
};

// The owner of sessions in a test: a mode-5 notify that records every
// announcement (code, session id).
class EventSink {
 public:
  EventSink();
  WBASE_NOTIFY* notify() { return &notify_; }
  // How many announcements of `code` (any code for 0) arrived for `id`.
  int Count(uint32_t code, uint16_t id = 0);
  bool WaitCount(uint32_t code, int count, uint16_t id = 0, int limit_ms = 5000);
  // The session ids announced with `code`, in arrival order.
  std::vector<uint16_t> Ids(uint32_t code);
  void Reset();

 private:
  static int Callback(uint32_t msg_id, uint64_t code, int64_t session_id, uint32_t reserved, uint64_t user);
  int CountLocked(uint32_t code, uint16_t id) const;
  WBASE_NOTIFY notify_{};
  std::mutex mutex_;
  // Signalled on every announcement: waiters wake at once, not at a poll.
  std::condition_variable arrived_;
  std::vector<std::pair<uint32_t, uint16_t>> notes_;
};

// A connector that never reports: the session stays connecting, and only
// its event queues are used.
class IdleConnector : public ISessionConnector {
 public:
  bool Start(const char*, std::vector<ServerAddrItem>*, uint32_t, uint16_t, uint16_t, uint32_t, BOOL) override {
    return true;
  }
  void SetStop() override {}
  void Stop() override {}
};

inline std::unique_ptr<ISessionConnector> MakeIdleConnector(CSessionGlobalConfig*, IConnectorNotify*) {
  return std::make_unique<IdleConnector>();
}

// Opens a session to "127.0.0.1:PORT" (the address link the tests give)
// over TCP with the session handshake, on its own thread, as the layer's
// connector does, and reports to the session. The link "fail" reports a
// failure at once.
std::unique_ptr<ISessionConnector> MakeLoopbackConnector(CSessionGlobalConfig* globals, IConnectorNotify* session);

// A started session manager over the real socket library and the factory
// above, with the loopback connector installed. Stopping releases the
// socket library too.
class ManagerHarness {
 public:
  explicit ManagerHarness(bool fake_timers = true, BOOL server_mode = FALSE);
  ~ManagerHarness();

  bool Start();
  void Stop();
  CWSessionManager& manager() { return *manager_; }
  CSessionGlobalConfig& globals() { return *manager_->GetGlobalConfig(); }
  // Advances the fake timers (and the layer's clock) by `ms`.
  void Advance(uint32_t ms);
  uint32_t Now();

  // Creates a session to the peer's port and waits for event 4097; the
  // session id, 0 on failure. The events it took are freed.
  uint16_t Connect(uint16_t port, uint32_t session_type, uint16_t app_id = 20, int limit_ms = 5000);
  // Takes every event of the session now queued.
  std::vector<SESSION_EVENT*> Drain(uint16_t id);
  // Takes events until one of `code` is found (freeing the others) within
  // the limit; the event (to be freed by the caller) or null.
  SESSION_EVENT* WaitEvent(uint16_t id, uint32_t code, int limit_ms = 5000);
  void Free(SESSION_EVENT* event) { manager_->FreeEvent(0, event); }
  void FreeAll(std::vector<SESSION_EVENT*>& events);

  TestFactory factory;
  EventSink sink;

 private:
  NullOuter outer_;
  std::unique_ptr<CWSessionManager> manager_;
  bool started_ = false;
  bool wnet_ = false;
  BOOL server_mode_;
};

}  // namespace sessiontest
