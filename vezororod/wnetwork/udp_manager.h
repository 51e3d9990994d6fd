// The table of every UDP socket of the process.
//
// The flat WNET_UDP_ functions reach it as IUdpManager. It hands out socket
// ids 1 .. maximum round-robin (a freed id comes back only after every other
// one), maps ids to pooled socket objects through a direct table, places
// socket k on work thread (k - 1) / 63 at slot (k - 1) mod 63 and, for
// sockets created while pacing is on, on paced send thread (k - 1) mod 2,
// with one pacer shared by all of them; it pools the outgoing packets, counts
// traffic and every 30 s announces again the closes whose announcement the
// owner did not take.
//
// Threads: every operation may be called from any thread; Start and Stop
// only by the thread that starts and stops the library, never together with
// other calls. The table lock is a reader-writer lock: Send, PopupMsg and
// GetParam read, everything else writes. Owners' notify callbacks run under
// it (on the work threads, the timer thread and callers' threads): they must
// only hand the notice on, never call back into the manager. Lock order: the
// id lock alone; the table lock, then a work thread's or paced send thread's
// lock, then a socket's locks, then the pacer's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wmemory_allocator.h"
#include "baselib/wtimer_manager.h"
#include "vezororod/wnetwork/paced_send_thread.h"
#include "vezororod/wnetwork/paced_sender.h"
#include "vezororod/wnetwork/sock_table.h"
#include "vezororod/wnetwork/sock_work_thread.h"
#include "vezororod/wnetwork/udp_sock.h"
#include "vezororod/wnetwork/wnet_types.h"

namespace WNET_NETWORK {

// Socket objects are made this many at a time.
constexpr uint32_t kUdpSockPoolBlock = 100;
// Period of the check for unannounced closes (ms).
constexpr uint32_t kUdpCloseCheckPeriod = 30000;
// Paced send threads of a manager.
constexpr uint32_t kUdpPacedThreadCount = 2;
// The rate a manager's pacer starts with (pacing off).
constexpr uint32_t kUdpInitialPacedRate = 0x40000000;

// Results are the codes of wnet_types.h: 1 not started or no socket with
// that id, 3 an id outside 1 .. maximum.
class IUdpManager {
 public:
  virtual ~IUdpManager() = default;
  virtual uint32_t SetUserData(uint32_t id, uint64_t userData) = 0;
  virtual uint32_t GetParam(uint32_t id, int param, void* value, int* length) = 0;
  virtual uint32_t SetParam(uint32_t id, int param, void* value, int* length) = 0;
  virtual WNET_EVENT* PopupMsg(uint32_t id, uint32_t timeout) = 0;
  virtual uint32_t LeaveGroup(uint32_t id, uint32_t group) = 0;
  virtual uint32_t JoinGroup(uint32_t id, uint32_t group) = 0;
  virtual uint32_t SetNotify(uint32_t id, const WBASE_NOTIFY* notify) = 0;
  virtual uint32_t Send(uint32_t id, const char* data, int length, uint32_t ip, uint16_t port) = 0;
  virtual uint32_t Close(uint32_t id) = 0;
  // The new socket's id, or 0.
  virtual uint32_t Create(uint32_t ip, uint16_t port, BOOL bAsyncSend, const WBASE_NOTIFY* notify,
                          uint64_t userData) = 0;
  virtual void Stop() = 0;
  // 0; 5 for a null argument or a maximum of 0; 6 when a table or the
  // thread arrays cannot be made.
  virtual uint32_t Start(WBASELIB::WMemoryAllocator* pAllocator,
                         WBASELIB::ITimerManager* pTimerManager, uint32_t maxSocks) = 0;
  // Pacing for sockets created from now on, and the shared rate. 0.
  virtual uint32_t SetPacedCtr(BOOL bPacedCtr, uint32_t bitrate) = 0;
  // Send calls, data events taken, bytes handed to Send, payload bytes
  // taken; 1 for a null pointer.
  virtual uint32_t GetNetworkStat(uint32_t* sendPackets, uint32_t* recvPackets,
                                  uint32_t* sendBytes, uint32_t* recvBytes) = 0;
};

template <class TSock>
class CUdpManagerImp : public WBASELIB::ITimer, public IUdpManager {
 public:
  CUdpManagerImp();
  // Stop must have run before.
  ~CUdpManagerImp() override;
  CUdpManagerImp(const CUdpManagerImp&) = delete;
  CUdpManagerImp& operator=(const CUdpManagerImp&) = delete;

  // ITimer: the close check, on the library's timer thread.
  int OnTimer(uint32_t nTimerID) override;

  uint32_t SetUserData(uint32_t id, uint64_t userData) override;
  uint32_t GetParam(uint32_t id, int param, void* value, int* length) override;
  uint32_t SetParam(uint32_t id, int param, void* value, int* length) override;
  WNET_EVENT* PopupMsg(uint32_t id, uint32_t timeout) override;
  uint32_t LeaveGroup(uint32_t id, uint32_t group) override;
  uint32_t JoinGroup(uint32_t id, uint32_t group) override;
  uint32_t SetNotify(uint32_t id, const WBASE_NOTIFY* notify) override;
  uint32_t Send(uint32_t id, const char* data, int length, uint32_t ip, uint16_t port) override;
  uint32_t Close(uint32_t id) override;
  uint32_t Create(uint32_t ip, uint16_t port, BOOL bAsyncSend, const WBASE_NOTIFY* notify,
                  uint64_t userData) override;
  void Stop() override;
  uint32_t Start(WBASELIB::WMemoryAllocator* pAllocator, WBASELIB::ITimerManager* pTimerManager,
                 uint32_t maxSocks) override;
  uint32_t SetPacedCtr(BOOL bPacedCtr, uint32_t bitrate) override;
  uint32_t GetNetworkStat(uint32_t* sendPackets, uint32_t* recvPackets, uint32_t* sendBytes,
                          uint32_t* recvBytes) override;

  // Announces again the closes the owners did not take; what the timer does
  // every 30 s.
  void CheckClosedSockets();
  bool IsStarted() const { return m_bStarted.load(); }
  uint32_t GetMaxSocks() const { return m_nMaxSocks; }
  uint32_t GetInUse();
  bool IsPacedCtr() const { return m_bPacedCtr.load(); }
  PacedSender* GetPacedSender() { return &m_PacedSender; }
  CUdpPackAllocator* GetPackAllocator() { return &m_PackAllocator; }
  // Calls `fn` with the socket of an id under the read lock; false when
  // there is none. For diagnostics and tests.
  template <class Fn>
  bool WithSock(uint32_t id, Fn fn) {
    return ForSock(id, LockKind::kRead, [&](TSock* sock) {
             fn(sock);
             return WNET_OK;
           }) == WNET_OK;
  }

 protected:
  // Serves the socket from its work thread (and paced send thread); 0, or
  // 1 when it cannot be served.
  virtual uint32_t InternalCreateSock(TSock* sock) = 0;
  // Takes the socket off every thread that serves it.
  virtual void InternalCloseSock(TSock* sock) = 0;
  virtual uint32_t InternalStart() = 0;
  virtual void InternalStop() = 0;

 private:
  // The next free id after the cursor, round-robin; 0 when all are in use.
  uint32_t AllocId();
  void FreeId(uint32_t id);
  // The socket of an id under the common rules: 1 not started or no
  // socket, 3 out of range.
  uint32_t LookupLocked(uint32_t id, TSock** sock) REQUIRES_SHARED(m_Table.m_Lock) {
    *sock = nullptr;
    return m_bStarted.load() ? m_Table.FindLocked(id, sock) : WNET_FAILED;
  }

  using LockKind = WBASELIB::LockKind;
  // Looks the socket of `id` up under the table's lock, taken for reading
  // or writing as `kind` says, and returns `call(sock)` with the lock still
  // held; without a socket, the lookup's result code.
  template <class Fn>
  uint32_t ForSock(uint32_t id, LockKind kind, Fn&& call) {
    return m_Table.ForSock(id, kind, m_bStarted, std::forward<Fn>(call));
  }

  std::atomic<bool> m_bStarted{false};
  uint32_t m_nMaxSocks = 0;

  WBASELIB::WLock m_IdLock;
  std::unique_ptr<uint8_t[]> m_pIdFlags GUARDED_BY(m_IdLock);
  uint32_t m_nIdCursor GUARDED_BY(m_IdLock) = 0;

  WBASELIB::ITimerManager* m_pTimerManager = nullptr;
  WBASELIB::WMemoryAllocator* m_pAllocator = nullptr;
  WBASELIB::WElementAllocator<TSock> m_SockPool{kUdpSockPoolBlock};
  CUdpPackAllocator m_PackAllocator;
  std::atomic<bool> m_bPacedCtr{false};
  PacedSender m_PacedSender;

  CSockTable<TSock> m_Table{1};
  uint32_t m_nInUse GUARDED_BY(m_Table.m_Lock) = 0;
  std::atomic<uint32_t> m_nTimerId{0};

  std::atomic<uint32_t> m_nSendPackets{0};
  std::atomic<uint32_t> m_nRecvPackets{0};
  std::atomic<uint32_t> m_nSendBytes{0};
  std::atomic<uint32_t> m_nRecvBytes{0};
};

// The UDP manager the library runs: poll() work threads, one per 63 ids,
// each started when the first socket of its group is placed, and two paced
// send threads.
class CEventUdpManager : public CUdpManagerImp<CEventUdpSock> {
 public:
  CEventUdpManager() = default;
  ~CEventUdpManager() override;

  uint32_t GetWorkThreadCount() const { return m_nThreadCount; }
  // Null past the last; for diagnostics.
  CSockWorkThread* GetWorkThread(uint32_t index);
  CEpolSendThread* GetPacedThread(uint32_t index);

 protected:
  uint32_t InternalCreateSock(CEventUdpSock* sock) override;
  void InternalCloseSock(CEventUdpSock* sock) override;
  uint32_t InternalStart() override;
  void InternalStop() override;

 private:
  std::unique_ptr<CSockWorkThread[]> m_pWorkThreads;
  uint32_t m_nThreadCount = 0;
  std::unique_ptr<CEpolSendThread[]> m_pPacedThreads;
  uint32_t m_nPacedThreadCount = 0;
};

}  // namespace WNET_NETWORK
