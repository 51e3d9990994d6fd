// A paced send thread: it passes over the paced UDP sockets registered with
// it every 200 us and lets each send what the shared pacer grants (the
// socket's RealSend), so a window's grant is spread over passes instead of
// leaving in one burst.
//
// The UDP manager owns two of them and registers each paced socket with
// thread (socket id - 1) mod 2 when it is created and removes it before the
// socket is closed. A thread starts with its first socket and stops when its
// last one leaves. A socket that sends from its own sender thread
// (IsAsyncSend) switches the thread to passing without pause, trading
// processor time for the lowest delay; a later registration of another kind
// switches it back.
//
// Threads: AddSock and RmvSock from any thread (the manager calls them under
// its table lock); the pass runs on the thread itself and holds the thread's
// lock for a whole pass, so RmvSock returning means the socket is no longer
// touched. Lock order: this thread's start/stop lock, then its socket lock,
// then a socket's send locks, then the pacer's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "baselib/wlock.h"
#include "baselib/wthread.h"

namespace WNET_NETWORK {

class CUdpSock;

class CEpolSendThread : public WBASELIB::WThread {
 public:
  // Pause between passes (microseconds).
  static constexpr uint32_t kPeriodUs = 200;
  // Timer slack asked for the thread (nanoseconds): the default 50 us
  // would stretch every pause by a quarter.
  static constexpr unsigned long kTimerSlackNs = 1000;

  CEpolSendThread();
  // Stops the thread.
  ~CEpolSendThread() override;

  // Registers the socket under its id (an id already present keeps its
  // entry) and starts the thread when it is not running. Null does nothing.
  void AddSock(CUdpSock* sock);
  // Removes the socket's id; the last removal stops the thread (after the
  // socket lock is released). Null does nothing.
  void RmvSock(CUdpSock* sock);

  int ThreadProcEx() override;

  // Diagnostics.
  uint32_t GetPeriod() const { return m_nPeriod.load(); }
  bool IsNoSleep() const { return m_bNoSleep.load(); }
  uint32_t GetSockCount();
  // Passes made since the thread object was made.
  uint64_t GetPassCount() const { return m_nPasses.load(); }

 private:
  // Serialises the start and stop decisions of AddSock and RmvSock.
  std::mutex m_StateLock;
  WBASELIB::WLock m_Lock;
  std::unordered_map<uint32_t, CUdpSock*> m_Socks GUARDED_BY(m_Lock);
  std::atomic<bool> m_bNoSleep{false};
  std::atomic<uint32_t> m_nPeriod{kPeriodUs};
  std::atomic<uint64_t> m_nPasses{0};
};

}  // namespace WNET_NETWORK
