// The table of every TCP connection of the process.
//
// The flat WNET_TCP_ functions reach it as ITcpManager; the listen manager
// reaches the same object as IListenCallback to create accepted sockets and
// hand them over. It takes socket objects from its own pool (never more than
// the maximum), gives each a permanent id from 256 up, maps ids to objects
// through a direct table, places socket n on work thread (n - 256) / 63,
// checks idle time-outs every 30 s on the library's timer thread and counts
// traffic.
//
// Threads: every operation may be called from any thread; Start and Stop
// only by the thread that starts and stops the library, never together with
// other calls. Owners' notify callbacks run on the work threads, the timer
// thread and callers' threads while this manager's locks are held: they must
// only hand the notice on (post a thread message), never call back into the
// manager. Lock order: the manager's reader-writer lock, then a work
// thread's lock, then a socket's locks; the work threads never take the
// manager's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "baselib/wbasetype.h"
#include "baselib/wlock.h"
#include "baselib/wmemory_allocator.h"
#include "baselib/wtimer_manager.h"
#include "vezororod/wnetwork/sock_table.h"
#include "vezororod/wnetwork/sock_work_thread.h"
#include "vezororod/wnetwork/tcp_sock.h"
#include "vezororod/wnetwork/wnet_types.h"

namespace WNET_NETWORK {

// First id of a TCP connection; ids below belong to listening sockets.
constexpr uint32_t kTcpFirstSockId = 256;
// Socket objects are made this many at a time. Each carries an event queue
// of its own, and a block's fresh memory is touched on the road of the
// connection that needs it: a client holds a few connections, and with a
// hundred a block its first connect waited for memory it never used.
constexpr uint32_t kTcpSockPoolBlock = 16;
// Period of the idle check (ms).
constexpr uint32_t kTcpIdleCheckPeriod = 30000;

// How the listen manager creates accepted connections and hands them over.
class IListenCallback {
 public:
  virtual ~IListenCallback() = default;
  // A socket around the accepted descriptor in the accepting state: its
  // data and close events go to item->internalNotify. The id, or 0 when no
  // socket could be made; the descriptor then stays the caller's.
  virtual uint32_t CreateAcceptSock(const AcceptItem* item) = 0;
  // accept: the connection goes to item->notify of its CreateAcceptSock,
  // which is told at once when data waits; otherwise it is closed and its
  // id freed.
  virtual void CompleteAccept(uint32_t id, BOOL accept) = 0;

  // The same two operations under the names the listen manager uses.
  uint32_t CreateSock(const AcceptItem* item) { return CreateAcceptSock(item); }
  void EndAccept(uint32_t id, bool accepted) { CompleteAccept(id, accepted ? TRUE : FALSE); }
};

// Results are the codes of wnet_types.h: 1 not started or no socket with
// that id, 3 an id outside 256 .. 256 + maximum - 1.
class ITcpManager : public IListenCallback {
 public:
  virtual void Stop() = 0;
  // 5 for a null pool or a maximum of 0, 6 when the table cannot be made.
  virtual uint32_t Start(WBASELIB::WMemoryAllocator* pAllocator, uint32_t maxSocks) = 0;
  virtual uint32_t PauseRead(uint32_t id, BOOL pause) = 0;
  virtual uint32_t SetUserData(uint32_t id, uint64_t userData) = 0;
  virtual uint32_t GetParam(uint32_t id, int param, void* value, int* length) = 0;
  virtual uint32_t SetParam(uint32_t id, int param, void* value, int* length) = 0;
  virtual uint32_t Send(uint32_t id, const char* data, int length, BOOL force) = 0;
  virtual WNET_EVENT* PopupMsg(uint32_t id, uint32_t timeout) = 0;
  virtual uint32_t SetNotify(uint32_t id, const WBASE_NOTIFY* notify) = 0;
  virtual uint32_t Close(uint32_t id) = 0;
  // The new connection's id, or 0.
  virtual uint32_t Connect(uint32_t ip, uint16_t port, uint32_t timeout, const WBASE_NOTIFY* notify,
                           uint64_t userData) = 0;
  // Send calls, data events taken, bytes offered, bytes taken; 1 for a null
  // pointer.
  virtual uint32_t GetStat(uint32_t* sendCalls, uint32_t* recvEvents, uint32_t* sendBytes,
                           uint32_t* recvBytes) = 0;
};

template <class TSock>
class CTcpManagerImp : public WBASELIB::ITimer, public ITcpManager {
 public:
  CTcpManagerImp() = default;
  ~CTcpManagerImp() override = default;
  CTcpManagerImp(const CTcpManagerImp&) = delete;
  CTcpManagerImp& operator=(const CTcpManagerImp&) = delete;

  // ITimer: the idle check, on the library's timer thread.
  int OnTimer(uint32_t nTimerID) override;

  uint32_t CreateAcceptSock(const AcceptItem* item) override;
  void CompleteAccept(uint32_t id, BOOL accept) override;

  void Stop() override;
  uint32_t Start(WBASELIB::WMemoryAllocator* pAllocator, uint32_t maxSocks) override;
  uint32_t PauseRead(uint32_t id, BOOL pause) override;
  uint32_t SetUserData(uint32_t id, uint64_t userData) override;
  uint32_t GetParam(uint32_t id, int param, void* value, int* length) override;
  uint32_t SetParam(uint32_t id, int param, void* value, int* length) override;
  uint32_t Send(uint32_t id, const char* data, int length, BOOL force) override;
  WNET_EVENT* PopupMsg(uint32_t id, uint32_t timeout) override;
  uint32_t SetNotify(uint32_t id, const WBASE_NOTIFY* notify) override;
  uint32_t Close(uint32_t id) override;
  uint32_t Connect(uint32_t ip, uint16_t port, uint32_t timeout, const WBASE_NOTIFY* notify,
                   uint64_t userData) override;
  uint32_t GetStat(uint32_t* sendCalls, uint32_t* recvEvents, uint32_t* sendBytes,
                   uint32_t* recvBytes) override;

  // Closes the sockets whose idle time-out passed (and announces again
  // closes whose announcement failed); what the timer does every 30 s.
  void CheckIdleSockets();
  bool IsStarted() const { return m_bStarted.load(); }
  uint32_t GetMaxSocks() const { return m_nMaxSocks; }
  uint32_t GetInUse();
  // Events waiting on a socket; 0 for an id that names none. Diagnostics.
  uint32_t GetEventCount(uint32_t id);

 protected:
  // Takes the socket off its work thread.
  virtual void InternalCloseSock(TSock* sock) = 0;
  // Places a connected or connecting socket on its work thread; 0, or 1
  // when it cannot be served.
  virtual uint32_t InternalConnecting(TSock* sock) = 0;
  virtual uint32_t InternalAccepting(TSock* sock) = 0;
  virtual uint32_t InternalStart() = 0;
  virtual void InternalStop() = 0;

 private:
  // A free socket object with an id, or null when the maximum is in use.
  // Objects come back in the order they were freed, so an id is reused
  // only after every id freed before it.
  TSock* TakeSockLocked() REQUIRES(m_Table.m_Lock);
  void PutSockLocked(TSock* sock) REQUIRES(m_Table.m_Lock);
  // The socket of an id under the common rules: 1 not started, 3 out of
  // range, 1 no socket.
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
  CSockTable<TSock> m_Table{kTcpFirstSockId};
  uint32_t m_nNextId GUARDED_BY(m_Table.m_Lock) = kTcpFirstSockId;
  WBASELIB::WMemoryAllocator* m_pAllocator GUARDED_BY(m_Table.m_Lock) = nullptr;
  uint32_t m_nMaxSocks = 0;
  // Objects out of the pool: in the table, or being connected or accepted.
  uint32_t m_nInUse GUARDED_BY(m_Table.m_Lock) = 0;
  std::atomic<uint32_t> m_nTimerId{0};

  std::vector<std::unique_ptr<TSock[]>> m_Blocks GUARDED_BY(m_Table.m_Lock);
  uint32_t m_nMade GUARDED_BY(m_Table.m_Lock) = 0;
  std::deque<TSock*> m_FreeList GUARDED_BY(m_Table.m_Lock);

  std::atomic<uint32_t> m_nSendCalls{0};
  std::atomic<uint32_t> m_nRecvEvents{0};
  std::atomic<uint32_t> m_nSendBytes{0};
  std::atomic<uint32_t> m_nRecvBytes{0};
};

// The TCP manager the library runs: sockets served by poll() work threads,
// one per 63 ids; the first group's starts with the manager, each other one
// when the first socket of its group is placed.
class CEventTcpManager : public CTcpManagerImp<CEventTcpSock> {
 public:
  CEventTcpManager() = default;
  ~CEventTcpManager() override;

  uint32_t GetWorkThreadCount() const { return m_nThreadCount; }
  // The work thread of a group, null past the last; for diagnostics.
  CSockWorkThread* GetWorkThread(uint32_t index);

 protected:
  void InternalCloseSock(CEventTcpSock* sock) override;
  uint32_t InternalConnecting(CEventTcpSock* sock) override;
  uint32_t InternalAccepting(CEventTcpSock* sock) override;
  uint32_t InternalStart() override;
  void InternalStop() override;
  // Starts one work thread; 0 when it runs.
  virtual uint32_t StartWorkThread(CSockWorkThread* thread);

 private:
  uint32_t PushWorking(CEventTcpSock* sock, int mask);
  void PopWorking(CEventTcpSock* sock);

  std::unique_ptr<CSockWorkThread[]> m_pWorkThreads;
  uint32_t m_nThreadCount = 0;
};

}  // namespace WNET_NETWORK
