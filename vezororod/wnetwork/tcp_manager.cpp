/*
 * Keeps a fixed number of TCP connections by id and spreads them over the work threads. A new
 * connection takes an object from the pool under the table's write lock, is set up with the lock
 * released, and gets its slot only once a work thread has accepted it. Closing undoes this in
 * reverse: off the thread, closed, slot emptied, object back to the pool. The other calls by id
 * look the socket up and act on it under the same lock, shared or exclusive. Start must come
 * before them all, and a timer sweeps the table for idle sockets in between.
 */
#include "vezororod/wnetwork/tcp_manager.h"

#include <algorithm>
#include <new>

#include "baselib/wnet_helpers.h"
#include "vezororod/wnetwork/wnet_global.h"

namespace WNET_NETWORK {

namespace {

// Prints an address into a buffer of its own, so Connect can use the text in several log lines
// without allocating.
struct TcpManagerIpText {
  char text[WBASELIB::kIPStringSize];
  explicit TcpManagerIpText(uint32_t ip) { WBASELIB::IPToString(ip, text); }
};

}  // namespace

// A second Start returns WNET_OK and ignores its arguments; a new maximum takes effect only after
// Stop.
template <class TSock>
uint32_t CTcpManagerImp<TSock>::Start(WBASELIB::WMemoryAllocator* pAllocator, uint32_t maxSocks) {
  if (!pAllocator || maxSocks == 0) return WNET_INVALID_ARG;
  if (m_bStarted.load()) return WNET_OK;
  {
    WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
    m_pAllocator = pAllocator;
    if (!m_Table.OpenLocked(maxSocks)) return WNET_NO_MEMORY;
    // Set before InternalStart, which works out the number of threads from GetMaxSocks.
    m_nMaxSocks = maxSocks;
    m_nInUse = 0;
    m_nNextId = kTcpFirstSockId;
    const uint32_t result = InternalStart();
    if (result != WNET_OK) {
      m_Table.CloseLocked();
      m_nMaxSocks = 0;
      return result;
    }
  }
  // Without a timer manager the idle check simply does not run.
  if (WBASELIB::WTimerManager* timers = CWNetGlobalConfig::m_pTimerManager) {
    m_nTimerId.store(timers->AddTimer(this, kTcpIdleCheckPeriod));
  }
  // Set last, so lookups, Connect and CreateAcceptSock refuse until the table and threads are
  // ready.
  m_bStarted.store(true);
  return WNET_OK;
}

// May be called again, or without a Start: the table then has capacity 0 and there are no threads,
// so the steps find nothing to do.
template <class TSock>
void CTcpManagerImp<TSock>::Stop() {
  // Waits for a running idle check; it must not hold the lock for that.
  const uint32_t timer = m_nTimerId.exchange(0);
  if (timer && CWNetGlobalConfig::m_pTimerManager) CWNetGlobalConfig::m_pTimerManager->RemoveTimer(timer);
  // Cleared before the sweep, so a call that gets the lock later finds no socket.
  m_bStarted.store(false);
  {
    WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
    for (uint32_t i = 0; i < m_Table.CapacityLocked(); ++i) {
      TSock* sock = m_Table.AtLocked(i);
      if (!sock) continue;
      InternalCloseSock(sock);
      sock->Close();
      PutSockLocked(sock);
      m_Table.ClearAtLocked(i);
    }
    m_Table.CloseLocked();
    m_nInUse = 0;
    m_nMaxSocks = 0;
    m_nNextId = kTcpFirstSockId;
    // Joins the work threads with the write lock held, which cannot deadlock because they never
    // take it. It must come before the blocks are freed: a stopping thread still calls OnAttach on
    // the sockets left in its list.
    InternalStop();
    m_FreeList.clear();
    m_Blocks.clear();
    m_nMade = 0;
    m_pAllocator = nullptr;
  }
}

// Grows the pool by a block when no free object is left. With a maximum of 40 the blocks hold 16,
// 16 and 8 objects.
template <class TSock>
TSock* CTcpManagerImp<TSock>::TakeSockLocked() {
  if (m_nInUse >= m_nMaxSocks) return nullptr;
  if (m_FreeList.empty()) {
    // Never more objects than ids: every object made can be given an id.
    const uint32_t count = std::min(kTcpSockPoolBlock, m_nMaxSocks - m_nMade);
    if (count == 0) return nullptr;
    std::unique_ptr<TSock[]> block(new (std::nothrow) TSock[count]);
    if (!block) return nullptr;
    // The free list holds plain pointers into the block. They stay good when the unique_ptr moves
    // into m_Blocks, since the array itself does not move.
    for (uint32_t i = 0; i < count; ++i) m_FreeList.push_back(&block[i]);
    m_Blocks.push_back(std::move(block));
    m_nMade += count;
  }
  TSock* sock = m_FreeList.front();
  m_FreeList.pop_front();
  // Only a fresh object has id 0; a recycled one keeps its id. So a maximum of 40 uses ids 256 to
  // 295, which are just the slots of the table.
  if (sock->GetSockId() == 0) sock->SetSockId(m_nNextId++);
  ++m_nInUse;
  return sock;
}

template <class TSock>
void CTcpManagerImp<TSock>::PutSockLocked(TSock* sock) {
  m_FreeList.push_back(sock);
  if (m_nInUse > 0) --m_nInUse;
}

template <class TSock>
uint32_t CTcpManagerImp<TSock>::GetInUse() {
  WBASELIB::WAutoRDLock hold(&m_Table.m_Lock);
  return m_nInUse;
}

// An id without a socket never runs the lambda, so the count stays 0.
template <class TSock>
uint32_t CTcpManagerImp<TSock>::GetEventCount(uint32_t id) {
  uint32_t count = 0;
  ForSock(id, LockKind::kRead, [&](TSock* sock) {
    count = sock->GetEventCount();
    return WNET_OK;
  });
  return count;
}

template <class TSock>
uint32_t CTcpManagerImp<TSock>::Connect(uint32_t ip, uint16_t port, uint32_t timeout,
                                        const WBASE_NOTIFY* notify, uint64_t userData) {
  if (!m_bStarted.load()) return 0;
  TSock* sock;
  WBASELIB::WMemoryAllocator* pool;
  {
    WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
    sock = TakeSockLocked();
    // Copied while the lock is held, because m_pAllocator is guarded and Init runs after it is
    // released.
    pool = m_pAllocator;
  }
  if (!sock) return 0;
  const uint32_t id = sock->GetSockId();
  TcpManagerIpText text(ip);
  sock->Init(pool);
  NW_LOG("start to create connecting sock, ip : %s, port = %d,sock = %d.\n", text.text, port, id);
  int8_t connected_now = 0;
  // The connect itself runs without the lock: a slow one holds up nobody.
  uint32_t result = sock->Connect(ip, port, timeout, notify, userData, &connected_now);
  if (result == WNET_OK) {
    WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
    // The lock was free during the connect, so the table is checked again. The slot is filled only
    // after a work thread took the socket, so no id is returned for one that could not be placed.
    result = m_Table.IsOpenLocked() ? InternalConnecting(sock) : WNET_FAILED;
    if (result == WNET_OK) {
      m_Table.SetLocked(id, sock);
      // The slot is already filled here, so the id is in the table before the owner can hear of
      // the connection.
      if (connected_now && timeout == 0) sock->OnConnect();
      NW_LOG("finish to create connecting sock, ip : %s, port = %d,sock = %d.\n", text.text, port,
             id);
      return id;
    }
  }
  NW_LOG("failed to connect ip : %s, port = %d,sock = %d.\n", text.text, port, id);
  sock->Close();
  WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
  PutSockLocked(sock);
  return 0;
}

// Same path as Connect, but around a descriptor that is already connected. The socket is on its
// work thread before CompleteAccept decides its fate.
template <class TSock>
uint32_t CTcpManagerImp<TSock>::CreateAcceptSock(const AcceptItem* item) {
  if (!item || !m_bStarted.load()) return 0;
  TSock* sock;
  WBASELIB::WMemoryAllocator* pool;
  {
    WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
    sock = TakeSockLocked();
    pool = m_pAllocator;
  }
  if (!sock) return 0;
  const uint32_t id = sock->GetSockId();
  sock->Init(pool);
  uint32_t result = sock->Create(*item);
  if (result == WNET_OK) {
    WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
    result = m_Table.IsOpenLocked() ? InternalAccepting(sock) : WNET_FAILED;
    if (result == WNET_OK) {
      m_Table.SetLocked(id, sock);
      return id;
    }
  }
  // The caller closes the descriptor when it gets 0.
  sock->GiveUpDescriptor();
  sock->Close();
  WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
  PutSockLocked(sock);
  return 0;
}

// Returns nothing: an id that has no socket any more is silently ignored.
template <class TSock>
void CTcpManagerImp<TSock>::CompleteAccept(uint32_t id, BOOL accept) {
  if (!m_bStarted.load()) return;
  if (!accept) {
    Close(id);
    return;
  }
  ForSock(id, LockKind::kWrite, [](TSock* sock) {
    sock->Accept();
    return WNET_OK;
  });
}

template <class TSock>
uint32_t CTcpManagerImp<TSock>::Close(uint32_t id) {
  uint32_t result;
  {
    WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
    TSock* sock;
    result = LookupLocked(id, &sock);
    if (result == WNET_OK) {
      // Taking the socket off its thread waits for the thread's list lock, so no handler is
      // running on it when Close follows.
      InternalCloseSock(sock);
      sock->Close();
      m_Table.SetLocked(id, nullptr);
      PutSockLocked(sock);
    }
  }
  if (result != WNET_BAD_SOCK_ID && m_bStarted.load()) NW_LOG("close sock : %d.\n", id);
  return result;
}

// The write lock keeps changes like this one apart from Send and PopupMsg, which share the read
// lock.
template <class TSock>
uint32_t CTcpManagerImp<TSock>::PauseRead(uint32_t id, BOOL pause) {
  return ForSock(id, LockKind::kWrite, [&](TSock* sock) { return sock->PauseRead(pause); });
}

template <class TSock>
uint32_t CTcpManagerImp<TSock>::SetUserData(uint32_t id, uint64_t userData) {
  return ForSock(id, LockKind::kWrite, [&](TSock* sock) { return sock->SetUserData(userData); });
}

template <class TSock>
uint32_t CTcpManagerImp<TSock>::GetParam(uint32_t id, int param, void* value, int* length) {
  return ForSock(id, LockKind::kRead,
                 [&](TSock* sock) { return sock->GetParam(param, value, length); });
}

template <class TSock>
uint32_t CTcpManagerImp<TSock>::SetParam(uint32_t id, int param, void* value, int* length) {
  return ForSock(id, LockKind::kWrite,
                 [&](TSock* sock) { return sock->SetParam(param, value, length); });
}

// The counters rise before the lookup, so they include sends that fail or name no socket. The
// shared lock lets sends run side by side, even on one id; keeping those apart is left to the
// socket.
template <class TSock>
uint32_t CTcpManagerImp<TSock>::Send(uint32_t id, const char* data, int length, BOOL force) {
  m_nSendCalls.fetch_add(1, std::memory_order_relaxed);
  m_nSendBytes.fetch_add(static_cast<uint32_t>(length), std::memory_order_relaxed);
  return ForSock(id, LockKind::kRead, [&](TSock* sock) { return sock->Send(data, length, force); });
}

// The read lock is held for the whole call, any wait included, so the socket cannot be closed and
// recycled meanwhile. Calls that need the write lock wait that long too.
template <class TSock>
WNET_EVENT* CTcpManagerImp<TSock>::PopupMsg(uint32_t id, uint32_t timeout) {
  WBASELIB::WAutoRDLock hold(&m_Table.m_Lock);
  TSock* sock;
  const uint32_t result = LookupLocked(id, &sock);
  if (result != WNET_OK) {
    if (result == WNET_FAILED && m_bStarted.load()) NW_LOG("PopupMsg Failed,Not Found Sock %d.\n", id);
    return nullptr;
  }
  WNET_EVENT* event = sock->PopupMsg(timeout);
  // Only data events count as received traffic; connect and close notices do not.
  if (event && event->nEventType == WNET_EVENT_TCP_RECV_COMPLETE) {
    m_nRecvEvents.fetch_add(1, std::memory_order_relaxed);
    m_nRecvBytes.fetch_add(event->nDataLen, std::memory_order_relaxed);
  }
  return event;
}

template <class TSock>
uint32_t CTcpManagerImp<TSock>::SetNotify(uint32_t id, const WBASE_NOTIFY* notify) {
  return ForSock(id, LockKind::kWrite, [&](TSock* sock) { return sock->SetNotify(notify); });
}

// The four values are read one after another, not as one snapshot. They are 32-bit, wrap around,
// and are not reset by Start or Stop.
template <class TSock>
uint32_t CTcpManagerImp<TSock>::GetStat(uint32_t* sendCalls, uint32_t* recvEvents,
                                        uint32_t* sendBytes, uint32_t* recvBytes) {
  if (!sendCalls || !recvEvents || !sendBytes || !recvBytes) return WNET_FAILED;
  *sendCalls = m_nSendCalls.load();
  *recvEvents = m_nRecvEvents.load();
  *sendBytes = m_nSendBytes.load();
  *recvBytes = m_nRecvBytes.load();
  return WNET_OK;
}

template <class TSock>
int CTcpManagerImp<TSock>::OnTimer(uint32_t nTimerID) {
  // Stop sets the stored id to 0 first, so a tick that comes during the shutdown, or before Start
  // has stored the id, does nothing.
  if (nTimerID == 0 || nTimerID != m_nTimerId.load()) return 0;
  CheckIdleSockets();
  return 0;
}

template <class TSock>
void CTcpManagerImp<TSock>::CheckIdleSockets() {
  WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
  for (uint32_t i = 0; i < m_Table.CapacityLocked(); ++i) {
    TSock* sock = m_Table.AtLocked(i);
    if (!sock) continue;
    // A close the owner was not told of is announced again; a socket that
    // ended is not timed out twice.
    const bool unreported = sock->IsCloseUnreported();
    const bool timed_out = !sock->IsClosed() && sock->IsTimeout();
    if (!unreported && !timed_out) continue;
    if (timed_out) NW_LOG("sock timeout,sock = %d.\n", sock->GetSockId());
    // The socket leaves its thread but keeps its slot and id until the owner calls Close, so the
    // owner can still use the id to fetch the close event.
    sock->OnClose();
    InternalCloseSock(sock);
  }
}

// The member templates are defined in this source file, so each socket type needs such a line for
// its manager to link.
template class CTcpManagerImp<CEventTcpSock>;

// Stop has to run here: it calls the Internal functions, which are pure virtual again once the
// base destructor runs.
CEventTcpManager::~CEventTcpManager() { Stop(); }

CSockWorkThread* CEventTcpManager::GetWorkThread(uint32_t index) {
  return index < m_nThreadCount ? &m_pWorkThreads[index] : nullptr;
}

uint32_t CEventTcpManager::InternalStart() {
  // Rounds up: 63 sockets need 1 thread, 64 need (64 + 62) / 63 = 2.
  const uint32_t count = (GetMaxSocks() + CSockWorkThread::kMaxSocks - 1) / CSockWorkThread::kMaxSocks;
  m_pWorkThreads.reset(new (std::nothrow) CSockWorkThread[count]);
  if (!m_pWorkThreads) return WNET_NO_MEMORY;
  m_nThreadCount = count;
  // The first group's thread starts now rather than with the first socket:
  // that socket is the first connection a person waits for (the login), and
  // a thread started in its way delays its first exchange. It idles in
  // poll() until a socket comes. A thread that cannot start now is tried
  // again, as before, when its first socket is placed.
  if (count > 0) StartWorkThread(&m_pWorkThreads[0]);
  return WNET_OK;
}

void CEventTcpManager::InternalStop() {
  for (uint32_t i = 0; i < m_nThreadCount; ++i) m_pWorkThreads[i].Stop();
  m_pWorkThreads.reset();
  m_nThreadCount = 0;
}

uint32_t CEventTcpManager::StartWorkThread(CSockWorkThread* thread) { return thread->Start(); }

// The masks name the socket's state for the work thread; it asks the
// socket itself each cycle, so they are informative only.
uint32_t CEventTcpManager::InternalConnecting(CEventTcpSock* sock) { return PushWorking(sock, 0x33); }

uint32_t CEventTcpManager::InternalAccepting(CEventTcpSock* sock) { return PushWorking(sock, 0x23); }

void CEventTcpManager::InternalCloseSock(CEventTcpSock* sock) { PopWorking(sock); }

// The id alone decides the place: id 400 has index 144, so it goes to thread 2, slot 18.
// PopWorking finds the same thread without a stored link.
uint32_t CEventTcpManager::PushWorking(CEventTcpSock* sock, int mask) {
  const uint32_t index = sock->GetSockId() - kTcpFirstSockId;
  const uint32_t thread_index = index / CSockWorkThread::kMaxSocks;
  if (thread_index >= m_nThreadCount) return WNET_FAILED;
  CSockWorkThread* thread = &m_pWorkThreads[thread_index];
  // The callers hold the table's write lock, so two sockets of one group cannot both start the
  // thread.
  if (!thread->IsRunning()) {
    const uint32_t result = StartWorkThread(thread);
    if (result != WNET_OK) {
      // A socket nobody serves would look open and never move: refuse it.
      NW_LOG_AT(Zorvex::LogLevelError, "ERROR:Start workthread failed, errno = %d.\n", result);
      return WNET_FAILED;
    }
  }
  // Fails when the descriptor cannot be made non-blocking; the caller then gives the socket up.
  return thread->AddSock(index % CSockWorkThread::kMaxSocks, sock, mask) == WNET_OK ? WNET_OK
                                                                                     : WNET_FAILED;
}

void CEventTcpManager::PopWorking(CEventTcpSock* sock) {
  const uint32_t index = sock->GetSockId() - kTcpFirstSockId;
  const uint32_t thread_index = index / CSockWorkThread::kMaxSocks;
  if (thread_index >= m_nThreadCount) return;
  // The result is ignored because RemoveSock returns WNET_FAILED even after a removal. A socket
  // the thread already dropped by itself is not found, and nothing happens.
  m_pWorkThreads[thread_index].RemoveSock(index % CSockWorkThread::kMaxSocks, sock);
}

}  // namespace WNET_NETWORK
