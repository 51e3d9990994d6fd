// The net-card tracker: a thread that finds out, every few seconds, over
// which kind of network card (Ethernet 1, Wi-Fi 2, neither 0) this host
// would reach the server of the address link it was started with, and
// sends each measured type through its notify (code 204) to the session
// manager's thread, which tells the registered listeners of changes.
//
// Owned by the session manager; runs only in client mode. StartIfIdle and
// Stop may be called from any thread: they are serialised by one lock, so
// two sessions created at once cannot interleave a stop and a start. The
// probe address is fixed for the life of one thread. The globals given to
// StartIfIdle must outlive the running thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/wthread.h"

class CSessionGlobalConfig;

class NetTypeUpdate : public WBASELIB::WThread {
 public:
  static constexpr uint32_t kCheckIntervalMs = 5000;
  static constexpr uint32_t kSleepMs = 500;
  // Milliseconds on a monotonic clock, 64 bits wide so it never wraps.
  using Clock = std::function<uint64_t()>;

  NetTypeUpdate();
  ~NetTypeUpdate() override;

  // Starts the thread unless it runs: stops (joins) a thread that ended by
  // itself, then starts a new one probing the first TCP or UDP server of
  // `addr_link`. True when a new thread was started.
  bool StartIfIdle(CSessionGlobalConfig* config, const WBASE_NOTIFY& notify, const char* addr_link);
  // Stops and joins the thread; harmless when none runs.
  void Stop();
  // True from a start until the thread ends (stopped, or its link gave no
  // usable server).
  bool IsRunning() const { return m_bRunning.load(); }

  // First TCP or UDP candidate of the link into the probe address; false
  // when there is none. The tracker's thread.
  bool ParseServerAddr(const std::string& addr_link);
  // One check: the kind of card behind the local address this host would
  // use towards (ip, port), sent through the notify. The tracker's thread.
  void GetLocalIpNettype(uint32_t ip, uint16_t port);

  // Tests: shorter intervals and another clock (only while no thread runs);
  // how many checks have sent a type.
  void SetIntervals(uint32_t check_ms, uint32_t sleep_ms);
  void SetClock(Clock clock);
  uint64_t GetCheckCount() const { return m_nChecks.load(); }
  uint32_t GetServerIP() const { return m_dwServerIP.load(); }
  uint16_t GetServerPort() const { return m_wServerPort.load(); }

 protected:
  int ThreadProcEx() override;

 private:
  void StartLocked(CSessionGlobalConfig* config, const WBASE_NOTIFY& notify, const char* addr_link);

  // Serialises StartIfIdle and Stop.
  std::mutex m_ControlMutex;
  std::atomic<bool> m_bRunning{false};

  CSessionGlobalConfig* m_pConfig = nullptr;
  // Last check on the monotonic clock; a restarted tracker goes by the last
  // check of its previous run.
  uint64_t m_u64LastCheckTime = 0;
  bool m_bChecked = false;
  uint32_t m_dwCheckInterval = kCheckIntervalMs;
  uint32_t m_dwSleep = kSleepMs;
  // Written by the thread, read by tests.
  std::atomic<uint32_t> m_dwServerIP{0};   // network order
  std::atomic<uint16_t> m_wServerPort{0};  // host order
  WBASE_NOTIFY m_notify{};
  std::string m_strAddrLink;
  Clock m_Clock;
  std::atomic<uint64_t> m_nChecks{0};
};
