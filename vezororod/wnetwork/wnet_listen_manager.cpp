/*
 * Runs the listening sockets on one thread and gives a new connection to its listener only once
 * the first data has arrived. Accept registers the connection through the callback's CreateSock
 * and keeps it in m_Pending; its socket events return through SockEventCallback as thread
 * messages. The first data moves it to m_Handed and queues an accepted event for PopupMsg, while a
 * close or a time-out before that ends it unseen. m_Lock guards the slots and both maps, and Wake
 * ends the thread's wait after a change. Start must come before AddListen, which needs the slot
 * table.
 */
#include "vezororod/wnetwork/wnet_listen_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "baselib/wnet_helpers.h"
#include "vezororod/wnetwork/wnet_global.h"

namespace WNET_NETWORK {

namespace {

// The text lives inside the object, so it needs no allocation and stays valid as long as the
// object does.
struct IpText {
  char text[WBASELIB::kIPStringSize];
  explicit IpText(uint32_t ip) { WBASELIB::IPToString(ip, text); }
};

// The 32-bit value wraps after about 49.7 days. Ages are therefore taken by unsigned subtraction,
// which stays right across the wrap: 0x00000010 - 0xFFFFFFF0 gives 0x20, or 32 ms.
uint32_t NowMs32() { return static_cast<uint32_t>(CWNetGlobalConfig::NowMs()); }

// accept() failures that concern one connection (or a signal): go on. The
// system hands errors already pending on a new connection to accept().
bool IsRetryAcceptError(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// The system is short of descriptors or memory: accepting again at once
// would fail the same way.
bool IsShortageAcceptError(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

// If no eventfd can be made the manager still works: Wake does nothing and the thread polls in
// steps of at most kListenPollMs.
CWNetListenManager::CWNetListenManager() { m_nWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

CWNetListenManager::~CWNetListenManager() {
  // Stop may write to the wake descriptor, so it has to run before the close.
  Stop();
  if (m_nWakeFd >= 0) close(m_nWakeFd);
}

// Runs on whatever thread reports the socket event, so it takes no m_Lock and only posts a
// message. The accept's sequence number goes into the high half and the event type into the low
// half: seq 3 with type 2 becomes 0x0000000300000002. ProcessMessages splits them again. The Wake
// is needed because poll does not notice thread messages.
int CWNetListenManager::SockEventCallback(uint32_t seq, uint64_t type, int64_t id, uint32_t /*reserved*/,
                                      uint64_t self) {
  auto* manager = reinterpret_cast<CWNetListenManager*>(self);
  const uint64_t value = (static_cast<uint64_t>(seq) << 32) | (type & 0xFFFFFFFFu);
  const BOOL posted = PostThreadMessage(manager, kListenSockEventMsg, value, id);
  manager->Wake();
  return posted ? 1 : 0;
}

void CWNetListenManager::Wake() {
  // The flag folds many wakes into one write: while it is set, a wake has already been asked for
  // and not yet been consumed by a new round of ThreadProcEx.
  if (m_nWakeFd < 0 || m_bWakePending.exchange(true)) return;
  const uint64_t one = 1;
  ssize_t rc;
  do {
    rc = write(m_nWakeFd, &one, sizeof(one));
  } while (rc < 0 && errno == EINTR);
}

uint32_t CWNetListenManager::Start(IListenCallback* callback) {
  if (!callback) return WNET_INVALID_ARG;
  // Stored before the thread starts, because Accept reads it there.
  m_pCallback.store(callback);
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    if (!m_pItems) {
      m_pItems.reset(new (std::nothrow) ListenItem[kMaxListenSocks]);
      if (!m_pItems) return WNET_NO_MEMORY;
    }
  }
  return StartThread() ? WNET_OK : WNET_FAILED;
}

void CWNetListenManager::Stop() {
  if (IsStarted()) {
    SetStop();
    // Follows SetStop, so that the thread finds the flag set when its poll returns.
    Wake();
    StopThread();
  }
  // Taken only after StopThread, because the thread needs this lock to get through its current
  // round.
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_pItems) {
    for (uint32_t id = 1; id <= kMaxListenSocks; ++id) {
      if (m_pItems[id - 1].sock >= 0) FreeListenItemLocked(id);
    }
    m_pItems.reset();
  }
  IListenCallback* callback = m_pCallback.load();
  // Freeing the slots has already ended the connections that belong to them; this ends whatever is
  // still waiting. A second Stop, such as the destructor's, finds the table and both maps empty.
  for (auto& entry : m_Pending) {
    if (callback) callback->EndAccept(entry.first, false);
  }
  m_Pending.clear();
  m_Handed.clear();
}

// Returns the slot index plus one, so 0 is free to mean failure. The address is in network byte
// order and the port in host order. The lowest free slot is taken, so the id of a removed listen
// can come back for a new one.
uint32_t CWNetListenManager::AddListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY* notify) {
  if (port == 0 || !notify) return 0;
  IpText text(ip);
  WBASELIB::WAutoLock hold(&m_Lock);
  if (!m_pItems) return 0;
  NW_LOG("AddListen,local ip = %s,port = %d.\n", text.text, port);
  uint32_t slot = kMaxListenSocks;
  for (uint32_t i = 0; i < kMaxListenSocks; ++i) {
    if (m_pItems[i].sock < 0) {
      slot = i;
      break;
    }
  }
  if (slot == kMaxListenSocks) {
    NW_LOG("AddListen Failed,local ip = %s,port = %d,no free listen slot.\n", text.text, port);
    return 0;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    NW_LOG("AddListen Failed,local ip = %s,port = %d,socket failed,error = %d.\n", text.text, port,
           error);
    return 0;
  }
  const int on = 1;
  // Lets the port be bound again while connections of an earlier listener are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in local;
  std::memset(&local, 0, sizeof(local));
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = ip;
  local.sin_port = htons(port);
  const char* failed_step = nullptr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    failed_step = "bind";
  } else if (listen(fd, kListenBacklog) != 0) {
    failed_step = "listen";
  } else if (!WBASELIB::SetSockNonBlocking(fd, TRUE)) {
    failed_step = "ioctlsocket";
  }
  if (failed_step) {
    // Saved before the log call and close, either of which may change errno.
    const int error = errno;
    NW_LOG("AddListen Failed,local ip = %s,port = %d,%s failed,error = %d.\n", text.text, port,
           failed_step, error);
    close(fd);
    return 0;
  }
  ListenItem& item = m_pItems[slot];
  item.sock = fd;
  item.dwLocalIP = ip;
  item.wLocalPort = port;
  item.notify = *notify;
  item.dwAcceptTimeout = kDefaultAcceptTimeout;
  // A reused slot must not inherit the accept pause of the listen before it.
  item.backoffUntil = 0;
  item.backingOff = false;
  // FreeListenItemLocked stops the queue when a slot is freed, so a reused slot has to be opened
  // again.
  item.queue.ClearStop();
  // The check period is only ever lowered, here and in SetParam, so that it is no longer than the
  // shortest time-out given: with a period of 10000 and a time-out of 3000 it becomes 3000.
  if (m_nCheckPeriod > kDefaultAcceptTimeout) m_nCheckPeriod = kDefaultAcceptTimeout;
  NW_LOG("AddListen Success,local ip = %s,port = %d,socket = %d.\n", text.text, port, fd);
  // The thread may be in a poll that does not include the new socket; this makes it gather the set
  // again.
  Wake();
  return slot + 1;
}

uint32_t CWNetListenManager::RemoveListen(uint32_t id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (!SlotInUseLocked(id)) return WNET_FAILED;
  FreeListenItemLocked(id);
  return WNET_OK;
}

uint32_t CWNetListenManager::SetNotify(uint32_t id, const WBASE_NOTIFY* notify) {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (!notify || !SlotInUseLocked(id)) return WNET_FAILED;
  // Also counts for connections already waiting, because OnSockRecvComplete and OnSockClosed read
  // the slot's current record.
  m_pItems[id - 1].notify = *notify;
  return WNET_OK;
}

// Does not wait, whatever time-out is given. A popped event is the caller's to return through
// FreeEvent, and removing the listen no longer closes the connection it names.
WNET_EVENT* CWNetListenManager::PopupMsg(uint32_t id, uint32_t /*timeout*/) {
  // Popped under the lock: the slot table cannot go away meanwhile.
  WBASELIB::WAutoLock hold(&m_Lock);
  if (!SlotInUseLocked(id)) return nullptr;
  return m_pItems[id - 1].queue.PopMsg();
}

uint32_t CWNetListenManager::GetParam(uint32_t id, int param, void* value, int* length) {
  if (param != WNET_PARAM_ACCEPT_TIMEOUT || !value || !length || *length != 4) return WNET_FAILED;
  WBASELIB::WAutoLock hold(&m_Lock);
  if (!SlotInUseLocked(id)) return WNET_FAILED;
  const uint32_t timeout = m_pItems[id - 1].dwAcceptTimeout;
  std::memcpy(value, &timeout, sizeof(timeout));
  return WNET_OK;
}

uint32_t CWNetListenManager::SetParam(uint32_t id, int param, void* value, int* length) {
  if (param != WNET_PARAM_ACCEPT_TIMEOUT || !value || !length || *length != 4) return WNET_FAILED;
  WBASELIB::WAutoLock hold(&m_Lock);
  if (!SlotInUseLocked(id)) return WNET_FAILED;
  uint32_t timeout;
  // Copied bytewise, so the caller's buffer needs no particular alignment.
  std::memcpy(&timeout, value, sizeof(timeout));
  // Accept copies the time-out into each connection, so those already waiting keep the old one.
  m_pItems[id - 1].dwAcceptTimeout = timeout;
  if (timeout < m_nCheckPeriod) m_nCheckPeriod = timeout;
  return WNET_OK;
}

uint32_t CWNetListenManager::GetPendingCount() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return static_cast<uint32_t>(m_Pending.size());
}

uint32_t CWNetListenManager::GetHandedOverCount() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return static_cast<uint32_t>(m_Handed.size());
}

uint32_t CWNetListenManager::GetCheckPeriod() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_nCheckPeriod;
}

// Each round gathers the sockets under the lock, polls without it, checks under the lock again
// what changed meanwhile, and then handles messages and time-outs. Not holding the lock during
// poll is what lets AddListen and the others run while the thread sleeps.
int CWNetListenManager::ThreadProcEx() {
  std::vector<pollfd> fds;
  std::vector<uint32_t> slots;
  std::vector<uint32_t> full;
  uint32_t last_check = NowMs32();
  while (!IsStopRequested()) {
    fds.clear();
    slots.clear();
    full.clear();
    // Cleared before the set is gathered: a change after this point wakes
    // the wait below at once.
    m_bWakePending.store(false);
    // Without an eventfd nothing but the time ends a wait.
    int wait_ms = m_nWakeFd >= 0 ? -1 : kListenPollMs;
    // Keeps the shortest wait asked for, where -1 means no limit yet: 250 turns -1 into 250, and a
    // later 5000 changes nothing. The cap of 60000 also makes the 64-bit value fit an int.
    const auto wait_at_most = [&wait_ms](uint64_t ms) {
      const int bounded = static_cast<int>(std::min<uint64_t>(ms, 60000));
      if (wait_ms < 0 || bounded < wait_ms) wait_ms = bounded;
    };
    {
      WBASELIB::WAutoLock hold(&m_Lock);
      // Waiting accepts and handed-over records are checked every period.
      if (!m_Pending.empty() || !m_Handed.empty()) {
        // Waits only for the rest of the period: with a period of 1000 and 300 ms gone, 700
        // remain. When both maps are empty no time-out is set, so an idle thread sleeps on.
        const uint32_t since = NowMs32() - last_check;
        wait_at_most(since >= m_nCheckPeriod ? 0 : m_nCheckPeriod - since);
      }
      if (m_pItems) {
        const uint64_t now = CWNetGlobalConfig::NowMs();
        for (uint32_t i = 0; i < kMaxListenSocks; ++i) {
          ListenItem& item = m_pItems[i];
          if (item.sock < 0) continue;
          // A full queue pauses accepting (the connections wait in the
          // system's backlog); the socket is not watched meanwhile, or it
          // would end every wait at once.
          if (item.queue.IsFull()) {
            // Told again every round until the owner takes from it.
            full.push_back(i);
            wait_at_most(kListenPollMs);
            continue;
          }
          // Connections left in the backlog keep the socket readable, so watching it during the
          // pause would end each poll at once.
          if (item.backoffUntil > now) {
            wait_at_most(item.backoffUntil - now);
            continue;
          }
          fds.push_back(pollfd{item.sock, POLLIN, 0});
          // Entry k here belongs to fds[k]. The wake descriptor is added after the loop so that it
          // does not shift these indexes.
          slots.push_back(i);
        }
      }
    }
    const size_t wake_index = fds.size();
    if (m_nWakeFd >= 0) fds.push_back(pollfd{m_nWakeFd, POLLIN, 0});
    // Until a listen socket is ready, a Wake, or the first time-out above.
    const int ready = poll(fds.data(), fds.size(), wait_ms);
    if (IsStopRequested()) break;
    if (ready > 0 && m_nWakeFd >= 0 && fds[wake_index].revents) {
      uint64_t count;
      ssize_t rc;
      // Reading sets the eventfd counter back to zero; otherwise it would stay readable and no
      // later poll would wait.
      do {
        rc = read(m_nWakeFd, &count, sizeof(count));
      } while (rc < 0 && errno == EINTR);
    }
    {
      WBASELIB::WAutoLock hold(&m_Lock);
      for (uint32_t i : full) {
        // The owner may have taken events or removed the listen during the poll.
        if (!m_pItems || m_pItems[i].sock < 0 || !m_pItems[i].queue.IsFull()) continue;
        NW_LOG("Accept MsgQueue IsFull().\n");
        WNET_Notify(i + 1, WNET_EVENT_TCP_ACCEPTED, &m_pItems[i].notify);
      }
      if (ready > 0) {
        for (size_t k = 0; k < slots.size(); ++k) {
          // Error flags count as well as POLLIN, since accept4 is what turns them into an error
          // code.
          if (fds[k].revents == 0) continue;
          const uint32_t i = slots[k];
          // Removed or replaced while the lock was not held.
          if (!m_pItems || m_pItems[i].sock != fds[k].fd) continue;
          if (Accept(i) != 0) OnError(i);
        }
      }
    }
    // Called without the lock, because the handlers take it themselves for each message.
    ProcessMessages();
    const uint32_t now = NowMs32();
    WBASELIB::WAutoLock hold(&m_Lock);
    if (now - last_check >= m_nCheckPeriod) {
      CheckAcceptTimeout();
      last_check = now;
    }
  }
  return 0;
}

// Takes everything waiting on one listen socket; the caller holds m_Lock. Returns 0 when the
// backlog is drained or accepting is paused, and 1 for an error that the thread then reports
// through OnError.
uint32_t CWNetListenManager::Accept(uint32_t slot) {
  ListenItem& item = m_pItems[slot];
  IListenCallback* callback = m_pCallback.load();
  AcceptItem base;
  std::memset(&base, 0, sizeof(base));
  base.notify = item.notify;
  base.dwLocalIP = item.dwLocalIP;
  base.wLocalPort = item.wLocalPort;
  base.dwAcceptTime = NowMs32();
  base.dwAcceptTimeout = item.dwAcceptTimeout;
  base.nListenId = slot + 1;
  for (;;) {
    sockaddr_in peer;
    socklen_t peer_len = sizeof(peer);
    std::memset(&peer, 0, sizeof(peer));
    // The flags are set by the same call, so there is no moment in which a child process could
    // inherit the descriptor.
    const int fd = accept4(item.sock, reinterpret_cast<sockaddr*>(&peer), &peer_len,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      // Nothing more waiting: the normal end of every drain.
      if (error == EAGAIN || error == EWOULDBLOCK) {
        item.backingOff = false;
        return 0;
      }
      if (IsRetryAcceptError(error)) continue;
      if (IsShortageAcceptError(error)) {
        // The connection stays in the backlog; accepting resumes shortly.
        item.backoffUntil = CWNetGlobalConfig::NowMs() + kAcceptBackoffMs;
        // One shortage can last many rounds but is counted and logged once; the flag falls with
        // the next accepted connection or an empty backlog.
        if (!item.backingOff) {
          item.backingOff = true;
          m_nBackoffs.fetch_add(1);
          NW_LOG("Accept paused,local port = %d,error = %d.\n", item.wLocalPort, error);
        }
        return 0;
      }
      NW_LOG("Accept failed,local port = %d,error = %d.\n", item.wLocalPort, error);
      return 1;
    }
    item.backingOff = false;
    AcceptItem accepted = base;
    accepted.sock = fd;
    accepted.dwRemoteIP = peer.sin_addr.s_addr;
    accepted.wRemotePort = ntohs(peer.sin_port);
    // Socket ids are reused, so the sequence number tells a late notice of an old connection from
    // one of its successor. Zero is skipped when the counter wraps: after 0xFFFFFFFF comes 1.
    uint32_t seq = ++m_nNextSeq;
    if (seq == 0) seq = ++m_nNextSeq;
    std::memset(&accepted.internalNotify, 0, sizeof(accepted.internalNotify));
    accepted.internalNotify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    accepted.internalNotify.pCallback = &CWNetListenManager::SockEventCallback;
    // The message id is handed back as the first argument of SockEventCallback, which is how the
    // number returns with each notice.
    accepted.internalNotify.nMsgId = seq;
    accepted.internalNotify.nUserData = reinterpret_cast<uint64_t>(this);
    IpText remote(accepted.dwRemoteIP);
    // A zero id leaves the descriptor here to be closed, as does a missing callback. With any
    // other id the connection is ended through EndAccept instead.
    const uint32_t id = callback ? callback->CreateSock(&accepted) : 0;
    if (id == 0) {
      NW_LOG("CreateSock sock failed,remoteip = %s,remoteport = %d.\n", remote.text,
             accepted.wRemotePort);
      close(fd);
      continue;
    }
    WBASELIB::SetTcpSessionOptions(fd);
    m_nAccepted.fetch_add(1);
    NW_LOG("Start accept sock %d,remoteip = %s,remoteport = %d.\n", id, remote.text,
           accepted.wRemotePort);
    // The id was free, so whatever was recorded under it belongs to a
    // connection that is gone.
    m_Handed.erase(id);
    // A notice that arrives during CreateSock cannot miss this entry: it is only posted, and this
    // same thread handles it later in ProcessMessages.
    m_Pending.insert_or_assign(id, PendingAccept{accepted, seq});
  }
}

// The caller holds m_Lock. The slot stays in use after the error, and it is RemoveListen or Stop
// that frees it.
void CWNetListenManager::OnError(uint32_t slot) {
  ListenItem& item = m_pItems[slot];
  if (item.queue.IsFull()) return;
  WNET_EVENT2* event = CWNetGlobalConfig::AllocEvent();
  if (!event) return;
  event->nEventType = WNET_EVENT_TCP_LISTEN_ERROR;
  // Carries the descriptor of the listen socket, whereas the notice below names the listen id.
  event->nSockID = static_cast<uint32_t>(item.sock);
  event->dwLocalIP = item.dwLocalIP;
  event->wLocalPort = item.wLocalPort;
  // A refused push leaves the event here, so it has to go back to the pool.
  if (!item.queue.PushMsg(event)) {
    CWNetGlobalConfig::FreeEvent(event);
    return;
  }
  m_nListenErrors.fetch_add(1);
  WNET_Notify(slot + 1, WNET_EVENT_TCP_LISTEN_ERROR, &item.notify);
}

void CWNetListenManager::ProcessMessages() {
  WBASE_MSG msg;
  // The stop request (message 199) may be taken here too; the stop flag it
  // goes with stays set.
  while (PeekMessage(&msg)) {
    if (msg.message != kListenSockEventMsg) continue;
    const uint32_t type = static_cast<uint32_t>(msg.wParam & 0xFFFFFFFFu);
    const uint32_t seq = static_cast<uint32_t>(msg.wParam >> 32);
    const uint32_t id = static_cast<uint32_t>(msg.lParam);
    if (type == WNET_EVENT_TCP_RECV_COMPLETE) {
      OnSockRecvComplete(id, seq);
    } else if (type == WNET_EVENT_TCP_CLOSED || type == WNET_EVENT_TCP_CONNECT_FAILED) {
      OnSockClosed(id, seq);
    }
  }
}

// The first matching notice completes the accept. Erasing the entry makes later ones fall out at
// the lookup, and the sequence test keeps out a notice meant for an earlier user of the id.
void CWNetListenManager::OnSockRecvComplete(uint32_t id, uint32_t seq) {
  WBASELIB::WAutoLock hold(&m_Lock);
  auto it = m_Pending.find(id);
  if (it == m_Pending.end() || it->second.seq != seq) {
    // Later data of a handed-over connection, or a connection already gone.
    NW_LOG("Not found accept sock %d.\n", id);
    return;
  }
  // Copied because the erase destroys the entry.
  const AcceptItem item = it->second.item;
  m_Pending.erase(it);
  IListenCallback* callback = m_pCallback.load();
  IpText remote(item.dwRemoteIP);
  const uint32_t listen_id = item.nListenId;
  if (SlotInUseLocked(listen_id)) {
    ListenItem& slot = m_pItems[listen_id - 1];
    if (WNET_EVENT2* event = CWNetGlobalConfig::AllocEvent()) {
      event->nEventType = WNET_EVENT_TCP_ACCEPTED;
      event->nSockID = id;
      event->dwRemoteIP = item.dwRemoteIP;
      event->dwLocalIP = item.dwLocalIP;
      event->wRemotePort = item.wRemotePort;
      event->wLocalPort = item.wLocalPort;
      // A full queue loses only this notice's record; the connection is
      // still handed over and announces its data on its own id.
      if (!slot.queue.PushMsg(event)) CWNetGlobalConfig::FreeEvent(event);
    }
    const bool told = WNET_Notify(listen_id, WNET_EVENT_TCP_ACCEPTED, &slot.notify);
    const uint32_t now = NowMs32();
    // Remembers whether the listener was told, because that decides in OnSockClosed who closes the
    // connection, and the sequence number by which a late close finds it.
    m_Handed[id] = tag_RecvedDataSock{told, now, told ? 0u : now, false, false, listen_id, seq};
    if (callback) callback->EndAccept(id, true);
    NW_LOG("Accept sock %d successed,remoteip = %s,remoteport = %d.\n", id, remote.text,
           item.wRemotePort);
  } else {
    if (callback) callback->EndAccept(id, false);
    NW_LOG("Accept sock %d failed,remoteip = %s,remoteport = %d.\n", id, remote.text,
           item.wRemotePort);
  }
}

// Three cases follow: still waiting, so it ends silently; handed over and announced, so the
// listener is told; handed over but not announced, so nobody else would close it and it ends here.
void CWNetListenManager::OnSockClosed(uint32_t id, uint32_t seq) {
  WBASELIB::WAutoLock hold(&m_Lock);
  IListenCallback* callback = m_pCallback.load();
  auto pending = m_Pending.find(id);
  if (pending != m_Pending.end() && pending->second.seq == seq) {
    // Closed before it said anything: nobody ever hears of it.
    m_Pending.erase(pending);
    if (callback) callback->EndAccept(id, false);
    return;
  }
  auto handed = m_Handed.find(id);
  if (handed == m_Handed.end() || handed->second.nAcceptSeq != seq) {
    // A connection this manager no longer answers for: its id may already
    // name another connection, which must not be closed here.
    return;
  }
  tag_RecvedDataSock& record = handed->second;
  if (record.bAcceptNotified) {
    // The socket is the listener's now; it closes it.
    record.bClosed = true;
    bool told = false;
    if (SlotInUseLocked(record.nListenId)) {
      // Sent under the connection's own id, but to the receiver registered for its listen.
      told = WNET_Notify(id, WNET_EVENT_TCP_CLOSED, &m_pItems[record.nListenId - 1].notify);
    }
    record.bCloseNotified = told;
    record.dwLastFailedTime = told ? 0 : NowMs32();
    // Once the close was delivered nothing more is expected. After a failed notice the record
    // stays until CheckAcceptTimeout drops it for its age.
    if (told) m_Handed.erase(handed);
    return;
  }
  m_Handed.erase(handed);
  if (callback) callback->EndAccept(id, false);
}

// The caller holds m_Lock. A connection accepted at 1000 with a time-out of 5000 is kept at 5999
// and ended by a check at 6000 or later; how much later depends on the check period.
void CWNetListenManager::CheckAcceptTimeout() {
  const uint32_t now = NowMs32();
  IListenCallback* callback = m_pCallback.load();
  for (auto it = m_Pending.begin(); it != m_Pending.end();) {
    const AcceptItem& item = it->second.item;
    if (now - item.dwAcceptTime < item.dwAcceptTimeout) {
      ++it;
      continue;
    }
    // Read here, like the fields for the log line, because the erase below invalidates both the
    // iterator and item.
    const uint32_t id = it->first;
    NW_LOG("Accept item timeout,sock = %d,sockid = %d,destip = %s,destport = %d.\n", item.sock, id,
           IpText(item.dwRemoteIP).text, item.wRemotePort);
    it = m_Pending.erase(it);
    if (callback) callback->EndAccept(id, false);
  }
  // Records of handed-over connections are only needed for a close that
  // raced with the hand-over; without this they would pile up for as long
  // as the listen socket lives.
  for (auto it = m_Handed.begin(); it != m_Handed.end();) {
    if (now - it->second.dwHandOverTime >= kHandedOverRecordMs) {
      it = m_Handed.erase(it);
    } else {
      ++it;
    }
  }
}

// The caller holds m_Lock and passes an id within the table. Ends what the listen still owns,
// namely its waiting connections and its unread events, and leaves the slot ready for AddListen.
void CWNetListenManager::FreeListenItemLocked(uint32_t id) {
  ListenItem& item = m_pItems[id - 1];
  IListenCallback* callback = m_pCallback.load();
  if (item.sock >= 0) {
    // On Linux this ends a poll that is still watching the socket in the other thread, which close
    // alone does not.
    shutdown(item.sock, SHUT_RDWR);
    close(item.sock);
  }
  // A negative descriptor is what marks a slot as free for AddListen and the poll loop.
  item.sock = -1;
  item.dwLocalIP = 0;
  item.wLocalPort = 0;
  for (auto it = m_Pending.begin(); it != m_Pending.end();) {
    if (it->second.item.nListenId != id) {
      ++it;
      continue;
    }
    const uint32_t sock_id = it->first;
    it = m_Pending.erase(it);
    if (callback) callback->EndAccept(sock_id, false);
  }
  for (auto it = m_Handed.begin(); it != m_Handed.end();) {
    if (it->second.nListenId == id) {
      it = m_Handed.erase(it);
    } else {
      ++it;
    }
  }
  // Connections the listener was told of but never took are closed; what
  // it took is its own.
  while (WNET_EVENT* event = item.queue.PopMsg()) {
    if (event->nEventType == WNET_EVENT_TCP_ACCEPTED && callback) {
      callback->EndAccept(event->nSockID, false);
    }
    CWNetGlobalConfig::FreeEvent(event);
  }
  // Undone by ClearStop when AddListen uses the slot again.
  item.queue.SetStop();
}

}  // namespace WNET_NETWORK
