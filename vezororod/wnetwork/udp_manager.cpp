/*
 * Turns a socket id from the caller into a call on a pooled socket object, under a table lock that
 * keeps the object from being freed meanwhile. Start comes first: it builds the table, the id
 * flags, the threads and the timer. Create takes an id and an object, binds outside the lock, then
 * puts the socket on its threads and into the table; Close undoes this within one locked section.
 * The event manager at the end decides which threads serve an id, and Stop takes everything down
 * in the reverse direction.
 */
#include "vezororod/wnetwork/udp_manager.h"

#include <new>

#include "vezororod/wnetwork/wnet_global.h"

namespace WNET_NETWORK {

template <class TSock>
CUdpManagerImp<TSock>::CUdpManagerImp() {
  SetPacedCtr(FALSE, kUdpInitialPacedRate);
}

template <class TSock>
CUdpManagerImp<TSock>::~CUdpManagerImp() = default;

template <class TSock>
uint32_t CUdpManagerImp<TSock>::Start(WBASELIB::WMemoryAllocator* pAllocator,
                                      WBASELIB::ITimerManager* pTimerManager, uint32_t maxSocks) {
  if (!pAllocator || !pTimerManager || maxSocks == 0) return WNET_INVALID_ARG;
  // A second Start reports success and changes nothing, even when its arguments differ from those
  // of the first.
  if (m_bStarted.load()) return WNET_OK;
  {
    WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
    m_pAllocator = pAllocator;
    m_pTimerManager = pTimerManager;
    if (!m_Table.OpenLocked(maxSocks)) return WNET_NO_MEMORY;
    {
      WBASELIB::WAutoLock ids(&m_IdLock);
      // Zero-initialised, so each id starts out free; the byte at index i belongs to id i + 1.
      m_pIdFlags.reset(new (std::nothrow) uint8_t[maxSocks]());
      m_nIdCursor = 0;
      if (!m_pIdFlags) {
        m_Table.CloseLocked();
        return WNET_NO_MEMORY;
      }
    }
    // Must be set before InternalStart, which works out its thread count from GetMaxSocks.
    m_nMaxSocks = maxSocks;
    m_nInUse = 0;
    if (InternalStart() != WNET_OK) {
      m_Table.CloseLocked();
      WBASELIB::WAutoLock ids(&m_IdLock);
      m_pIdFlags.reset();
      m_nMaxSocks = 0;
      return WNET_NO_MEMORY;
    }
  }
  m_PackAllocator.SetMemoryAllocator(pAllocator);
  // A tick that arrives before the id is stored does nothing, because OnTimer compares its id with
  // m_nTimerId.
  m_nTimerId.store(pTimerManager->AddTimer(this, kUdpCloseCheckPeriod));
  // Set last: until then Create, Close and the lookups refuse, so none of them meets a half-built
  // table or missing threads.
  m_bStarted.store(true);
  NW_LOG("Start udp manager success.\n");
  return WNET_OK;
}

template <class TSock>
void CUdpManagerImp<TSock>::Stop() {
  // Cleared first, so that new calls are refused while the rest is taken down.
  m_bStarted.store(false);
  // Waits for a running check; the table lock must not be held for that.
  const uint32_t timer = m_nTimerId.exchange(0);
  if (timer && m_pTimerManager) m_pTimerManager->RemoveTimer(timer);
  {
    WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
    for (uint32_t i = 0; i < m_Table.CapacityLocked(); ++i) {
      TSock* sock = m_Table.AtLocked(i);
      if (!sock) continue;
      // Off the threads first, then closed, then back to the pool: a serving thread must not reach
      // a socket whose object has been handed back.
      InternalCloseSock(sock);
      sock->Close();
      m_SockPool.Free(sock);
      m_Table.ClearAtLocked(i);
    }
    m_Table.CloseLocked();
    m_nInUse = 0;
    m_nMaxSocks = 0;
    NW_LOG("CUdpManagerImp::Stop,freed sock.\n");
    {
      WBASELIB::WAutoLock ids(&m_IdLock);
      m_nIdCursor = 0;
      m_pIdFlags.reset();
    }
    NW_LOG("CUdpManagerImp::Stop,freed sockid.\n");
    InternalStop();
    NW_LOG("CUdpManagerImp::Stop,internalstoped.\n");
  }
  m_SockPool.Clear();
  NW_LOG("CUdpManagerImp::Stop,cleared udp sock allocator.\n");
  // Closing sockets give their queued packets back to this pool, so it is cleared after the loop
  // above.
  m_PackAllocator.Clear();
  NW_LOG("CUdpManagerImp::Stop,cleared udp pack allocator.\n");
  m_PackAllocator.SetMemoryAllocator(nullptr);
  m_pAllocator = nullptr;
  m_pTimerManager = nullptr;
}

// Starts at the cursor and looks at each flag at most once. The cursor moves on even past ids in
// use. With a maximum of 4 and the cursor at 3, a free flag gives id 4 and the cursor goes back to
// 0, so the next call tries id 1.
template <class TSock>
uint32_t CUdpManagerImp<TSock>::AllocId() {
  WBASELIB::WAutoLock hold(&m_IdLock);
  if (!m_pIdFlags || m_nMaxSocks == 0) return 0;
  for (uint32_t looked = 0; looked < m_nMaxSocks; ++looked) {
    const uint32_t index = m_nIdCursor;
    m_nIdCursor = index + 1 >= m_nMaxSocks ? 0 : index + 1;
    if (!m_pIdFlags[index]) {
      m_pIdFlags[index] = 1;
      return index + 1;
    }
  }
  return 0;
}

// Clears the flag and leaves the cursor alone, so the id waits for its turn to come round. Id 0
// and ids above the maximum are ignored.
template <class TSock>
void CUdpManagerImp<TSock>::FreeId(uint32_t id) {
  WBASELIB::WAutoLock hold(&m_IdLock);
  if (!m_pIdFlags || id == 0 || id > m_nMaxSocks) return;
  m_pIdFlags[id - 1] = 0;
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::GetInUse() {
  WBASELIB::WAutoRDLock hold(&m_Table.m_Lock);
  return m_nInUse;
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::Create(uint32_t ip, uint16_t port, BOOL bAsyncSend,
                                       const WBASE_NOTIFY* notify, uint64_t userData) {
  if (!m_bStarted.load()) {
    NW_LOG("Created udp sock failed,udp manager uninitialized.\n");
    return 0;
  }
  NW_LOG("Starting create udp sock.\n");
  TSock* sock = nullptr;
  uint32_t id = AllocId();
  if (id != 0) {
    sock = m_SockPool.Alloc();
    if (!sock) {
      // The id was taken before the object; without an object it must go back or it would be lost
      // until the next Start.
      FreeId(id);
      id = 0;
    }
  }
  uint32_t result = WNET_FAILED;
  if (sock) {
    sock->SetSockId(id);
    // The pacer is chosen here, once for this use of the socket. A later SetPacedCtr does not move
    // an existing socket into or out of pacing.
    sock->Init(&m_PackAllocator, m_bPacedCtr.load() ? &m_PacedSender : nullptr);
    // Binding, and the SOCKS5 association when a proxy is set, run without
    // the table lock: a slow proxy holds up nobody else.
    result = sock->Create(ip, port, bAsyncSend, notify, userData);
    if (result == WNET_OK) {
      WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
      // The table was not locked during the binding, so whether it is still open has to be asked
      // again.
      result = m_Table.IsOpenLocked() ? InternalCreateSock(sock) : WNET_FAILED;
      if (result == WNET_OK) {
        ++m_nInUse;
        m_Table.SetLocked(id, sock);
      }
    }
  }
  if (result != WNET_OK) {
    NW_LOG("Created udp sock failed, bindip = %d, bindport = %d.\n", ip, port);
    // InternalCloseSock is not needed here: InternalCreateSock touches a paced thread only after
    // the work thread has accepted the socket, and nothing after that can fail.
    if (sock) {
      FreeId(id);
      sock->Close();
      m_SockPool.Free(sock);
    }
    id = 0;
  }
  NW_LOG("Created udp sock %d, bindip = %d, bindport = %d.\n", id, ip, port);
  return id;
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::Close(uint32_t id) {
  if (!m_bStarted.load()) return WNET_FAILED;
  // The write lock waits until running Send and PopupMsg calls have left the socket, and keeps new
  // ones out until its slot is empty.
  WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
  TSock* sock;
  const uint32_t result = LookupLocked(id, &sock);
  if (result != WNET_OK) return result;
  InternalCloseSock(sock);
  sock->Close();
  // Another thread may take this id at once, but its Create cannot fill the slot before this lock
  // is released, and by then the slot has been cleared.
  FreeId(id);
  m_SockPool.Free(sock);
  m_Table.SetLocked(id, nullptr);
  if (m_nInUse > 0) --m_nInUse;
  return WNET_OK;
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::Send(uint32_t id, const char* data, int length, uint32_t ip,
                                     uint16_t port) {
  // Refused calls count too.
  m_nSendPackets.fetch_add(1, std::memory_order_relaxed);
  m_nSendBytes.fetch_add(static_cast<uint32_t>(length), std::memory_order_relaxed);
  return ForSock(id, LockKind::kRead, [&](TSock* sock) {
    // A negative length becomes 0, which the socket refuses as an invalid argument.
    return sock->Send(reinterpret_cast<const uint8_t*>(data),
                      length > 0 ? static_cast<uint32_t>(length) : 0, ip, port);
  });
}

template <class TSock>
WNET_EVENT* CUdpManagerImp<TSock>::PopupMsg(uint32_t id, uint32_t timeout) {
  WBASELIB::WAutoRDLock hold(&m_Table.m_Lock);
  TSock* sock;
  if (LookupLocked(id, &sock) != WNET_OK) return nullptr;
  WNET_EVENT* event = sock->PopupMsg(timeout);
  // Close events pass uncounted. For relayed datagrams nDataLen already leaves out the proxy
  // header.
  if (event && event->nEventType == WNET_EVENT_UDP_DATA) {
    m_nRecvPackets.fetch_add(1, std::memory_order_relaxed);
    m_nRecvBytes.fetch_add(event->nDataLen, std::memory_order_relaxed);
  }
  return event;
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::SetUserData(uint32_t id, uint64_t userData) {
  return ForSock(id, LockKind::kWrite, [&](TSock* sock) { return sock->SetUserData(userData); });
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::SetNotify(uint32_t id, const WBASE_NOTIFY* notify) {
  return ForSock(id, LockKind::kWrite, [&](TSock* sock) { return sock->SetNotify(notify); });
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::JoinGroup(uint32_t id, uint32_t group) {
  return ForSock(id, LockKind::kWrite, [&](TSock* sock) { return sock->JoinGroup(group); });
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::LeaveGroup(uint32_t id, uint32_t group) {
  return ForSock(id, LockKind::kWrite, [&](TSock* sock) { return sock->LeaveGroup(group); });
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::SetParam(uint32_t id, int param, void* value, int* length) {
  return ForSock(id, LockKind::kWrite,
                 [&](TSock* sock) { return sock->SetParam(param, value, length); });
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::GetParam(uint32_t id, int param, void* value, int* length) {
  return ForSock(id, LockKind::kRead,
                 [&](TSock* sock) { return sock->GetParam(param, value, length); });
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::SetPacedCtr(BOOL bPacedCtr, uint32_t bitrate) {
  // The flag decides for sockets created later, while the rate below reaches the shared pacer and
  // so the sockets that already use it.
  m_bPacedCtr.store(bPacedCtr != FALSE);
  m_PacedSender.setBitrate(bPacedCtr, bitrate);
  return WNET_OK;
}

template <class TSock>
uint32_t CUdpManagerImp<TSock>::GetNetworkStat(uint32_t* sendPackets, uint32_t* recvPackets,
                                               uint32_t* sendBytes, uint32_t* recvBytes) {
  // The four counters are read one after another while traffic goes on, so they need not belong to
  // the same instant. Each is 32 bits wide and starts again from 0 after 4294967295.
  if (!sendPackets || !recvPackets || !sendBytes || !recvBytes) return WNET_FAILED;
  *sendPackets = m_nSendPackets.load();
  *recvPackets = m_nRecvPackets.load();
  *sendBytes = m_nSendBytes.load();
  *recvBytes = m_nRecvBytes.load();
  return WNET_OK;
}

template <class TSock>
int CUdpManagerImp<TSock>::OnTimer(uint32_t nTimerID) {
  // m_nTimerId is 0 before Start and after Stop, so a tick with id 0 must be turned away
  // separately or it would match.
  if (nTimerID == 0 || nTimerID != m_nTimerId.load()) return 0;
  CheckClosedSockets();
  return 0;
}

template <class TSock>
void CUdpManagerImp<TSock>::CheckClosedSockets() {
  WBASELIB::WAutoWRLock hold(&m_Table.m_Lock);
  for (uint32_t i = 0; i < m_Table.CapacityLocked(); ++i) {
    TSock* sock = m_Table.AtLocked(i);
    // OnClose returns at once when the owner has already been told, so repeating it here affects
    // just the unannounced closes.
    if (sock && sock->IsClosed()) sock->OnClose();
  }
}

// The member functions are defined in this source file, so a manager for another socket type needs
// its own instantiation here.
template class CUdpManagerImp<CEventUdpSock>;

// Stop calls InternalCloseSock and InternalStop, which are pure virtual in the base, so it has to
// run while this class still exists.
CEventUdpManager::~CEventUdpManager() { Stop(); }

CSockWorkThread* CEventUdpManager::GetWorkThread(uint32_t index) {
  return index < m_nThreadCount ? &m_pWorkThreads[index] : nullptr;
}

CEpolSendThread* CEventUdpManager::GetPacedThread(uint32_t index) {
  return index < m_nPacedThreadCount ? &m_pPacedThreads[index] : nullptr;
}

uint32_t CEventUdpManager::InternalStart() {
  // Rounds up, so the last group of ids gets a thread too. With 63 sockets a thread, 1000 ids give
  // (1000 + 62) / 63 = 16 threads, room for 1008.
  const uint32_t count = (GetMaxSocks() + CSockWorkThread::kMaxSocks - 1) / CSockWorkThread::kMaxSocks;
  m_pWorkThreads.reset(new (std::nothrow) CSockWorkThread[count]);
  m_pPacedThreads.reset(new (std::nothrow) CEpolSendThread[kUdpPacedThreadCount]);
  if (!m_pWorkThreads || !m_pPacedThreads) {
    m_pWorkThreads.reset();
    m_pPacedThreads.reset();
    return WNET_NO_MEMORY;
  }
  m_nThreadCount = count;
  m_nPacedThreadCount = kUdpPacedThreadCount;
  return WNET_OK;
}

void CEventUdpManager::InternalStop() {
  // Threads are stopped before their array is released, since they run on the objects in it.
  for (uint32_t i = 0; i < m_nThreadCount; ++i) m_pWorkThreads[i].Stop();
  m_pWorkThreads.reset();
  m_nThreadCount = 0;
  for (uint32_t i = 0; i < m_nPacedThreadCount; ++i) m_pPacedThreads[i].StopThread();
  m_pPacedThreads.reset();
  m_nPacedThreadCount = 0;
}

uint32_t CEventUdpManager::InternalCreateSock(CEventUdpSock* sock) {
  // Ids count from 1, places from 0. Id 130 has index 129: work thread 2, slot 3, and paced thread
  // 1 if the socket is paced.
  const uint32_t index = sock->GetSockId() - 1;
  const uint32_t thread_index = index / CSockWorkThread::kMaxSocks;
  if (thread_index >= m_nThreadCount) return WNET_FAILED;
  CSockWorkThread* thread = &m_pWorkThreads[thread_index];
  if (!thread->IsRunning() && thread->Start() != WNET_OK) {
    // A socket nobody reads would look open and never deliver: refuse it.
    NW_LOG_AT(Zorvex::LogLevelError, "ERROR:Start udp workthread failed.\n");
    return WNET_FAILED;
  }
  if (thread->AddSock(index % CSockWorkThread::kMaxSocks, sock) != WNET_OK) return WNET_FAILED;
  if (sock->IsPaced() && m_nPacedThreadCount > 0) {
    m_pPacedThreads[index % m_nPacedThreadCount].AddSock(sock);
  }
  return WNET_OK;
}

// Uses the same arithmetic as InternalCreateSock; the two must change together, or a socket would
// be removed from the wrong thread or slot.
void CEventUdpManager::InternalCloseSock(CEventUdpSock* sock) {
  const uint32_t index = sock->GetSockId() - 1;
  const uint32_t thread_index = index / CSockWorkThread::kMaxSocks;
  if (thread_index < m_nThreadCount) {
    m_pWorkThreads[thread_index].RemoveSock(index % CSockWorkThread::kMaxSocks, sock);
  }
  // By how the socket was set up, not by the manager's flag now: pacing may
  // have been switched off since, and the paced thread must still let go.
  if (sock->IsPaced() && m_nPacedThreadCount > 0) {
    m_pPacedThreads[index % m_nPacedThreadCount].RmvSock(sock);
  }
}

}  // namespace WNET_NETWORK
