/*
 * Runs one TCP connection that a socket thread and an owner use together. Connect or Create sets
 * up the descriptor and receive buffer; the thread then asks GetEvent what to wait for and calls
 * OnConnect, OnRead, OnWrite or OnClose. Incoming bytes and state changes become events in
 * m_EventQueue, which the owner is notified of and takes with PopupMsg. Outgoing bytes go straight
 * to the kernel when nothing is waiting, else into a buffer list that InternalTrySend empties in
 * order. A long event queue holds back both reading and sending until the owner catches up.
 */
#include "vezororod/wnetwork/tcp_sock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "baselib/wbase_time.h"
#include "baselib/wnet_helpers.h"
#include "vezororod/wnetwork/proxy_channel.h"

namespace WNET_NETWORK {

namespace {

// Waits until the connecting descriptor shows its outcome or the time-out
// (0xFFFFFFFF: none) passes, on the monotonic clock. The poll() result:
// > 0 ready, 0 time-out, < 0 failure.
int WaitConnect(int fd, uint32_t timeout) {
  // Fixed once, so a signal does not restart the wait: with a time-out of 5000 from tick 1000 and
  // a signal at 3000, the next poll gets 3000 ms. The value is not used when there is no time-out.
  const uint64_t deadline = WBASELIB::MonotonicTickMs() + timeout;
  for (;;) {
    int wait_ms = -1;
    if (timeout != INFINITE) {
      const uint64_t now = WBASELIB::MonotonicTickMs();
      if (now >= deadline) return 0;
      const uint64_t left = deadline - now;
      // Capped because a larger value would turn negative in the cast, and poll() takes a negative
      // time as no limit.
      wait_ms = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
    }
    pollfd p{fd, POLLOUT, 0};
    const int rc = poll(&p, 1, wait_ms);
    if (rc < 0 && errno == EINTR) continue;
    return rc;
  }
}

// Whether a connect in progress has already completed, without waiting: the
// descriptor is writable and shows no error or hang-up. A failed connect is
// left alone, so its pending error stays for the socket thread to read.
bool ConnectDoneNow(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // A refused connect also reports POLLOUT on many systems, so being writable alone does not prove
  // success.
  return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// The socket's pending error (SO_ERROR), or the errno of a failed query.
int PendingError(int fd) {
  // Reading SO_ERROR also clears it, so the outcome has to be taken from this one call. The EBADF
  // fallback keeps a failed query from returning 0, which callers read as connected.
  int error = 0;
  socklen_t len = sizeof(error);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno ? errno : EBADF;
  return error;
}

// Holds the address text for a log call. A temporary of it lives until the end of the full
// expression, so its text stays valid while it is being formatted.
struct TcpSockIpText {
  char text[WBASELIB::kIPStringSize];
  explicit TcpSockIpText(uint32_t ip) { WBASELIB::IPToString(ip, text); }
};

}  // namespace

CTcpSock::CTcpSock() {
  std::memset(&m_Proxy, 0, sizeof(m_Proxy));
  m_Proxy.nProxyType = WNET_PROXY_NONE;
  std::memset(&m_OwnerNotify, 0, sizeof(m_OwnerNotify));
  std::memset(&m_ListenNotify, 0, sizeof(m_ListenNotify));
}

CTcpSock::~CTcpSock() { Close(); }

uint32_t CTcpSock::Init(WBASELIB::WMemoryAllocator* /*pAllocator*/) { return WNET_OK; }

// The release store pairs with the acquire load in WakeThread, so whoever sees the pointer also
// sees what was written before it was attached.
void CTcpSock::OnAttach(CSockWorkThread* thread) {
  m_pWorkThread.store(thread, std::memory_order_release);
}

void CTcpSock::WakeThread() {
  CSockWorkThread* thread = m_pWorkThread.load(std::memory_order_acquire);
  if (thread) thread->Wake();
}

// Opens the connection directly or through the configured proxy, then prepares the receive side. A
// time-out of 0 starts the connect without waiting; other values wait for the outcome. An invalid
// argument returns before any state changes, while a later failure runs Close, which undoes
// whatever was set.
uint32_t CTcpSock::Connect(uint32_t ip, uint16_t port, uint32_t timeout, const WBASE_NOTIFY* notify,
                           uint64_t userData, int8_t* pConnectedNow) {
  if (ip == 0 || port == 0 || !notify) return WNET_INVALID_ARG;
  int8_t connected_now = 0;
  m_u64UserData.store(userData);

  WNET_PROXY proxy;
  CWNetGlobalConfig::GetProxy(&proxy);
  uint32_t result = proxy.nProxyType == WNET_PROXY_NONE
                        ? DirectConnect(ip, port, timeout, &connected_now)
                        : ProxyConnect(proxy, ip, port, timeout, &connected_now);
  // An asynchronous connect that is still running has no final local address yet; OnConnect reads
  // it then.
  if (result == WNET_OK && connected_now) GetLocalAddress();
  if (result == WNET_OK) {
    WBASELIB::WMemoryAllocator* pool = CWNetGlobalConfig::m_pMemoryAllocator;
    WBASELIB::WBuffer* buffer = pool ? pool->Alloc(kTcpRecvBufferSize) : nullptr;
    if (!buffer) {
      NW_LOG("Alloc %d bytes from memory allocator failed!", kTcpRecvBufferSize);
      result = WNET_NO_MEMORY;
    } else {
      {
        // InternalTryRead uses the buffer and the pending length under this same lock, so it sees
        // both change together.
        WBASELIB::WAutoLock hold(&m_RecvLock);
        m_pRecvBuffer = buffer;
        m_nPendingLen = 0;
      }
      m_nLastActivity.store(CWNetGlobalConfig::NowMs());
      {
        std::lock_guard<std::mutex> hold(m_NotifyLock);
        m_OwnerNotify = *notify;
      }
      // A previous Close left the queue stopped, so it is opened again before events can arrive.
      m_EventQueue.ClearStop();
      m_bCloseQueued.store(false);
      m_bCloseReported.store(false);
      // Cleared after the buffer, notify and queue are ready: while it is set, GetEvent asks for
      // nothing, so the socket thread does not start on a half-prepared object.
      m_bClosed.store(false);
      // With a time-out of 0 the flag stays false even if the handshake is done. GetEvent then
      // still reports a connecting socket, and OnConnect sets the flag and queues the connected
      // event.
      if (connected_now && timeout != 0) m_bConnected.store(true);
    }
  }
  // The connect helpers leave a failed descriptor in m_hSock, so this call is what closes it.
  if (result != WNET_OK) Close();
  if (pConnectedNow) *pConnectedNow = result == WNET_OK ? connected_now : 0;
  return result;
}

// Sets *pConnectedNow when the handshake is known to be complete. WNET_OK with it still 0 means
// that an asynchronous connect is under way and OnConnect will find out the result.
uint32_t CTcpSock::DirectConnect(uint32_t ip, uint16_t port, uint32_t timeout,
                                 int8_t* pConnectedNow) {
  const uint32_t id = GetSockId();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Descriptor 0 is never used for a connection (code around treats 0 as
  // "no socket"); it stays open, so this happens at most once.
  if (fd == 0) fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    // Saved before logging, since the calls made for the log line may change errno.
    const int error = errno;
    NW_LOG("create socket failed,sock = %d,remote ip = %s,remote port = %d,error = %d.\n", id,
           TcpSockIpText(ip).text, port, error);
    return WNET_FAILED;
  }
  m_hSock.store(fd);
  // Non-blocking in every mode: a blocking or timed connect waits in poll(),
  // which also survives signals.
  WBASELIB::SetSockNonBlocking(fd, TRUE);

  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  // The address arrives in network byte order and is stored as it is, while the port is in host
  // order and needs htons.
  addr.sin_addr.s_addr = ip;
  addr.sin_port = htons(port);
  // On a non-blocking socket EINPROGRESS is the normal answer, and after EINTR the handshake also
  // goes on in the background. Those cases fall through to the wait below.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    *pConnectedNow = 1;
  } else if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR) {
    const int error = errno;
    NW_LOG("connect failed,sock = %d,remote ip = %s,remote port = %d,error = %d.\n", id,
           TcpSockIpText(ip).text, port, error);
    return WNET_FAILED;
  }
  WBASELIB::SetTcpSessionOptions(fd);
  m_dwRemoteIP.store(ip);
  m_wRemotePort.store(port);
  // Zero marks the local end as unknown until GetLocalAddress fills it in, so a reused object does
  // not put its previous address into events.
  m_dwLocalIP.store(0);
  m_wLocalPort.store(0);

  if (*pConnectedNow) return WNET_OK;
  if (timeout == 0) {
    // A server on this machine or nearby has usually answered the handshake
    // by now: the caller then reports the connection at once, instead of
    // after a round through the socket thread's poll and back.
    if (ConnectDoneNow(fd)) *pConnectedNow = 1;
    return WNET_OK;
  }
  // Blocking or timed: the outcome is read from the socket's pending error,
  // so a refused connect fails here rather than looking connected.
  const int ready = WaitConnect(fd, timeout);
  const int error = ready > 0 ? PendingError(fd) : 0;
  if (ready <= 0 || error != 0) {
    // The logged result tells the cases apart: a socket error appears negated, for example -111
    // for ECONNREFUSED on Linux, a time-out as 0 and a failed poll() as its negative result.
    NW_LOG("connect failed,sock = %d,remote ip = %s,remote port = %d,result = %d.\n", id,
           TcpSockIpText(ip).text, port, ready > 0 ? -error : ready);
    return WNET_FAILED;
  }
  NW_LOG("connect sucess,sock = %d,remote ip = %s,remote port = %d,result = %d.\n", id,
         TcpSockIpText(ip).text, port, ready);
  *pConnectedNow = 1;
  return WNET_OK;
}

// The channel helpers return a descriptor whose tunnel to the target is already open, so success
// counts as connected at once, even for an asynchronous connect. An unknown proxy type leaves fd
// at -1 and fails like a refused one.
uint32_t CTcpSock::ProxyConnect(const WNET_PROXY& proxy, uint32_t ip, uint16_t port,
                                uint32_t timeout, int8_t* pConnectedNow) {
  TcpSockIpText target(ip);
  // The whole connect and handshake runs under one deadline: the caller's
  // time-out, or the handshake's own limit for asynchronous and blocking
  // connects.
  int fd = -1;
  switch (proxy.nProxyType) {
    case WNET_PROXY_HTTP: {
      uint32_t auth_used = 0;
      fd = HttpCreateProxyChannel(proxy.szProxyHost, proxy.wProxyPort, proxy.szProxyUser,
                                  proxy.szProxyPassword, target.text, port, &auth_used, timeout);
      break;
    }
    case WNET_PROXY_SOCKS4:
      fd = Sock4CreateProxyChannel(proxy.szProxyHost, proxy.wProxyPort, target.text, port, timeout);
      break;
    case WNET_PROXY_SOCKS5:
      fd = Sock5CreateTcpProxyChannel(proxy.szProxyHost, proxy.wProxyPort, proxy.szProxyUser,
                                      proxy.szProxyPassword, target.text, port, timeout);
      break;
    default:
      break;
  }
  m_Proxy = proxy;
  if (fd < 0) {
    NW_LOG("connect failed,sock = %d,remote ip = %s,remote port = %d,error = %d.\n", GetSockId(),
           target.text, port, -1);
    return WNET_FAILED;
  }
  m_hSock.store(fd);
  *pConnectedNow = 1;
  WBASELIB::SetTcpSessionOptions(fd);
  m_dwRemoteIP.store(ip);
  m_wRemotePort.store(port);
  m_dwLocalIP.store(0);
  m_wLocalPort.store(0);
  return WNET_OK;
}

void CTcpSock::GetLocalAddress() {
  const int fd = GetSock();
  sockaddr_in addr;
  socklen_t len = sizeof(addr);
  std::memset(&addr, 0, sizeof(addr));
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int error = errno;
    NW_LOG("getsockname failed,sock = %d,error = %d.\n", GetSockId(), error);
    return;
  }
  // The address stays in network byte order and the port is turned to host order, the same forms
  // as the remote pair.
  m_dwLocalIP.store(addr.sin_addr.s_addr);
  m_wLocalPort.store(ntohs(addr.sin_port));
  NW_LOG("getsockname,sock = %d,local ip = %s,port = %d.\n", GetSockId(),
         TcpSockIpText(addr.sin_addr.s_addr).text, ntohs(addr.sin_port));
}

// Takes over a socket that a listener accepted. Until Accept is called the object is in the
// accepting state: data is read and queued, notices go to the listener's notify, and Send is
// refused because m_bConnected is still false. On WNET_NO_MEMORY the descriptor stays in m_hSock,
// for Close to end.
uint32_t CTcpSock::Create(const AcceptItem& item) {
  m_hSock.store(item.sock);
  m_dwLocalIP.store(item.dwLocalIP);
  m_wLocalPort.store(item.wLocalPort);
  m_dwRemoteIP.store(item.dwRemoteIP);
  m_wRemotePort.store(item.wRemotePort);
  {
    std::lock_guard<std::mutex> hold(m_NotifyLock);
    m_OwnerNotify = item.notify;
    m_ListenNotify = item.internalNotify;
  }
  m_EventQueue.ClearStop();
  m_nLastActivity.store(CWNetGlobalConfig::NowMs());
  WBASELIB::WMemoryAllocator* pool = CWNetGlobalConfig::m_pMemoryAllocator;
  WBASELIB::WBuffer* buffer = pool ? pool->Alloc(kTcpRecvBufferSize) : nullptr;
  if (!buffer) {
    NW_LOG("Alloc %d bytes from memory allocator failed!", kTcpRecvBufferSize);
    return WNET_NO_MEMORY;
  }
  {
    WBASELIB::WAutoLock hold(&m_RecvLock);
    m_pRecvBuffer = buffer;
    m_nPendingLen = 0;
  }
  // Set before m_bClosed is cleared; otherwise GetEvent could take the accepted socket for one
  // that is still connecting.
  m_bAccepting.store(true);
  m_bCloseQueued.store(false);
  m_bCloseReported.store(false);
  m_bClosed.store(false);
  return WNET_OK;
}

// Hands the connection from the listener to its owner. It holds the lock under which
// InternalTryRead queues data, so a chunk is either queued before, and counted below, or queued
// after and announced to the owner directly.
uint32_t CTcpSock::Accept() {
  WBASELIB::WAutoLock hold(&m_RecvLock);
  // A connection that ended meanwhile stays ended; its close event is
  // already queued.
  if (!m_bClosed.load()) m_bConnected.store(true);
  // Cleared after the connected flag is set; with both flags false GetEvent would report a
  // connecting socket.
  m_bAccepting.store(false);
  m_bOwnerTold.store(false);
  // Events queued while accepting were announced to the listener alone, so the owner gets one
  // notice for all of them.
  if (m_EventQueue.GetMsgCount() > 0) m_bOwnerTold.store(NotifyOwner(WNET_EVENT_TCP_RECV_COMPLETE));
  return WNET_OK;
}

// Works out what the socket thread should wait for from the flags, without taking the send or
// receive lock. Zero means closed. Reading is withheld while it is paused, while the event queue
// is too full, or until a memory retry is due.
int CTcpSock::GetEvent() {
  if (m_bClosed.load(std::memory_order_acquire)) return 0;
  if (!m_bConnected.load(std::memory_order_acquire) && !m_bAccepting.load(std::memory_order_acquire)) {
    return WSOCK_EVENT_CONNECTING | WSOCK_EVENT_WATCH;
  }
  int event = WSOCK_EVENT_WATCH;
  bool may_read = !m_bReadPaused.load(std::memory_order_acquire);
  if (may_read && m_bRxQueueFull.load(std::memory_order_acquire)) {
    // Normally the owner's PopupMsg lifts the stop; this catches a stop set
    // just after the owner's last look.
    if (BelowResumeLevel(m_EventQueue.GetMsgCount())) {
      m_bRxQueueFull.store(false);
    } else {
      may_read = false;
    }
  }
  if (may_read) {
    const uint64_t retry_at = m_nRxRetryAt.load(std::memory_order_acquire);
    if (retry_at != 0) {
      if (CWNetGlobalConfig::NowMs() < retry_at) {
        may_read = false;
        // Tells the thread that reading is held back by time alone, since no activity on the
        // descriptor will announce that the retry is due.
        event |= WSOCK_EVENT_TIMED;
      } else {
        m_nRxRetryAt.store(0);
      }
    }
  }
  if (may_read) event |= WSOCK_EVENT_READ;
  // Without queued bytes a write watch would fire constantly, as an idle socket is nearly always
  // writable. With too many unread events InternalTrySend would send nothing, so watching is
  // pointless then too.
  if (m_nQueuedBytes.load(std::memory_order_acquire) > 0 &&
      m_EventQueue.GetMsgCount() < kTcpSendPauseEvents) {
    event |= WSOCK_EVENT_WRITE;
  }
  return event;
}

int CTcpSock::OnConnect() {
  // Under the close lock: a connect that completes while the idle check
  // ends the socket is either connected before the close or not at all.
  WBASELIB::WAutoLock hold(&m_CloseLock);
  if (m_bClosed.load()) return -1;
  if (m_bConnected.load()) return 0;
  const int fd = GetSock();
  if (fd < 0) return -1;
  const int error = PendingError(fd);
  if (error != 0) {
    NW_LOG("connect failed,sock = %d,remote ip = %s,remote port = %d,error = %d.\n", GetSockId(),
           TcpSockIpText(m_dwRemoteIP.load()).text, m_wRemotePort.load(), error);
    return -1;
  }
  // The local address is read before the flag is set, so every event after
  // the connected one carries it.
  GetLocalAddress();
  // Set before the owner is notified, so a Send made in answer to the notice is not refused with
  // WNET_NOT_CONNECTED.
  m_bConnected.store(true);
  WNET_EVENT2* event = MakeEvent(WNET_EVENT_TCP_CONNECTED);
  // A failed QueueEvent leaves the record with its caller, hence the free. The owner is notified
  // even if no record could be queued.
  if (event && !QueueEvent(event, false)) CWNetGlobalConfig::FreeEvent(event);
  NotifyOwner(WNET_EVENT_TCP_CONNECTED);
  NW_LOG("Connect server success,sock = %d,serverip = %s,serverpot = %d.\n", GetSockId(),
         TcpSockIpText(m_dwRemoteIP.load()).text, m_wRemotePort.load());
  return 0;
}

int CTcpSock::OnRead() { return InternalTryRead(); }

int CTcpSock::OnWrite() { return InternalTrySend() < 0 ? -1 : 0; }

// Ends the connection and reports it to the owner, or to the listener while accepting. It may be
// called repeatedly: until a notice has been delivered m_bCloseReported stays false, and the next
// call tries again. The descriptor is shut down but not closed here; Close does that.
int CTcpSock::OnClose() {
  WBASELIB::WAutoLock hold(&m_CloseLock);
  if (m_bClosed.load() && m_bCloseReported.load()) return 0;
  const bool accepting = m_bAccepting.load();
  const int fd = GetSock();
  if (!m_bClosed.load() && fd >= 0) shutdown(fd, SHUT_RDWR);
  if (!m_bCloseQueued.load()) {
    // A socket that was neither connected nor accepting never finished its handshake, so its end
    // is reported as a failed connect. Once the event is queued the type stays, and a repeated
    // notice names the same event.
    m_nCloseType = (m_bConnected.load() || accepting) ? WNET_EVENT_TCP_CLOSED
                                                       : WNET_EVENT_TCP_CONNECT_FAILED;
    // The reserved slot makes room for it; without an event record the
    // close is queued at the next OnClose (the manager's idle check).
    WNET_EVENT2* event = MakeEvent(m_nCloseType);
    if (event && !QueueEvent(event, true)) CWNetGlobalConfig::FreeEvent(event);
  }
  bool told = false;
  if (m_bCloseQueued.load()) {
    told = accepting ? NotifyListen(m_nCloseType) : NotifyOwner(m_nCloseType);
  }
  m_bCloseReported.store(told);
  m_bConnected.store(false);
  m_bClosed.store(true);
  return 0;
}

// Sends what the kernel takes now and queues a copy of the rest, so the caller may reuse its data
// after the return. force lets the data through although the queue is over its limit.
uint32_t CTcpSock::Send(const char* data, int length, BOOL force) {
  if (!m_bConnected.load()) return WNET_NOT_CONNECTED;
  if (!data || length <= 0) return WNET_INVALID_ARG;
  // The whole send under the lock: two callers never interleave their bytes.
  WBASELIB::WAutoLock hold(&m_SendLock);
  // The limit is tested before adding, so one send may pass it: with a limit of 1000 and 900 bytes
  // queued, a send of 500 is still taken. The next one finds 1400 and must first drain the queue.
  if (m_nQueuedBytes.load() > m_nSendQueueLimit.load()) {
    if (InternalTrySend() < 0 && !force) return WNET_SOCKET_ERROR;
    if (m_nQueuedBytes.load() > m_nSendQueueLimit.load()) {
      // Remembers that the caller met a full queue, so that a WNET_EVENT_TCP_SEND_COMPLETE is
      // raised once data has gone out.
      m_bSendBlocked.store(true);
      if (!force) return WNET_BUFFER_FULL;
    }
  }
  if (static_cast<uint32_t>(length) > kTcpMaxSendLength) return WNET_INVALID_ARG;

  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  uint32_t offset = 0;
  // A direct send is allowed only with an empty list, as new bytes would otherwise overtake queued
  // ones. If the kernel takes 4000 of 10000 bytes, offset is 4000 and the last 6000 are queued.
  // The helpers lock m_SendLock again, so it has to be recursive.
  if (!m_pSendHead) {
    const int sent = InternalPreSend(bytes, static_cast<uint32_t>(length));
    if (sent < 0) return WNET_SOCKET_ERROR;
    offset = static_cast<uint32_t>(sent);
    if (offset == static_cast<uint32_t>(length)) return WNET_OK;
  }
  const uint32_t rest = static_cast<uint32_t>(length) - offset;
  WBASELIB::WMemoryAllocator* pool = CWNetGlobalConfig::m_pMemoryAllocator;
  WBASELIB::WBuffer* buffer = pool ? pool->Alloc(rest) : nullptr;
  if (!buffer) {
    NW_LOG("Alloc %d bytes from memory allocator failed!", rest);
    return WNET_NO_MEMORY;
  }
  std::memcpy(buffer->GetBuffer(), bytes + offset, rest);
  buffer->SetDataLen(rest);
  buffer->SetDataPos(0);
  buffer->SetNext(nullptr);
  if (m_pSendTail) {
    m_pSendTail->SetNext(buffer);
  } else {
    m_pSendHead = buffer;
  }
  m_pSendTail = buffer;
  m_nQueuedBytes.fetch_add(rest);
  // Room may have opened since the direct send stopped, and older buffers may be waiting ahead of
  // this one.
  if (InternalTrySend() < 0) return WNET_SOCKET_ERROR;
  // The work thread now watches for room at once, not at its next wake-up.
  if (m_pSendHead) WakeThread();
  return WNET_OK;
}

// Writes until the data is gone or the kernel is full, and returns the count taken, from 0 to
// length, or -1 on a socket error. A count below length is normal; Send queues the remainder.
int CTcpSock::SendDirect(const uint8_t* data, uint32_t length) {
  WBASELIB::WAutoLock hold(&m_SendLock);
  // An owner that leaves this many events unread gets no further sending; the 0 sends the whole
  // block to the queue.
  if (m_EventQueue.GetMsgCount() >= kTcpSendPauseEvents) return 0;
  const int fd = GetSock();
  uint32_t sent = 0;
  while (sent < length) {
    const uint32_t piece = std::min(length - sent, kTcpMaxSendPiece);
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would by default end the process.
    const ssize_t n = send(fd, data + sent, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      const int error = errno;
      NW_LOG("sock send error,sock = %d,sockid = %d,error = %d.\n", fd, GetSockId(), error);
      return -1;
    }
    break;
  }
  if (sent == length && m_bSendBlocked.load()) RaiseSendComplete();
  return static_cast<int>(sent);
}

void CTcpSock::RaiseSendComplete() {
  WNET_EVENT2* event = MakeEvent(WNET_EVENT_TCP_SEND_COMPLETE);
  uint32_t count = 0;
  if (!event || !QueueEvent(event, false, &count)) {
    NW_LOG("Sock %d push WNET_EVENT_TCP_SEND_COMPLETE msg failed, MsgQueue size %d !", GetSockId(),
           m_EventQueue.GetMsgCount());
    CWNetGlobalConfig::FreeEvent(event);
  }
  // The flag stays set if the notice fails, so the next finished buffer or direct send raises it
  // again.
  if (NotifyOwner(WNET_EVENT_TCP_SEND_COMPLETE)) m_bSendBlocked.store(false);
}

// Drops the finished head of the send list. The caller holds m_SendLock.
void CTcpSock::InternalOnSendedData() {
  WBASELIB::WBuffer* done = m_pSendHead;
  if (!done) return;
  m_pSendHead = done->GetNext();
  if (!m_pSendHead) m_pSendTail = nullptr;
  // A buffer counts with its full length until it is finished: one of 6000 bytes with 4000 already
  // sent still counts as 6000.
  m_nQueuedBytes.fetch_sub(done->GetDataLen());
  done->SetNext(nullptr);
  done->Release();
  if (m_bSendBlocked.load()) RaiseSendComplete();
}

// Copies a chunk into a buffer of its own and queues it as an event. False means that nothing was
// queued and a stall was set, so the caller must keep the bytes and offer them again.
bool CTcpSock::InternalOnRecvedData(const uint8_t* data, uint32_t length, uint32_t /*ip*/,
                                    uint16_t /*port*/) {
  if (length == 0) return true;
  WBASELIB::WMemoryAllocator* pool = CWNetGlobalConfig::m_pMemoryAllocator;
  WBASELIB::WBuffer* buffer = pool ? pool->Alloc(length) : nullptr;
  if (!buffer) {
    NW_LOG("Alloc %d bytes from memory allocator failed!", length);
    StallForMemory();
    return false;
  }
  std::memcpy(buffer->GetBuffer(), data, length);
  if (QueueReceivedBuffer(buffer, length)) return true;
  buffer->Release();
  return false;
}

// On true the buffer belongs to the event; on false it still belongs to the caller.
bool CTcpSock::QueueReceivedBuffer(WBASELIB::WBuffer* buffer, uint32_t length) {
  WNET_EVENT2* event = MakeEvent(WNET_EVENT_TCP_RECV_COMPLETE);
  if (!event) {
    StallForMemory();
    return false;
  }
  buffer->SetDataLen(length);
  event->pData = buffer->GetBuffer();
  event->nDataLen = length;
  event->pBuffer = buffer;
  uint32_t count = 0;
  // Counted before the push: the owner may take the event at once.
  m_nRecvQueuedBytes.fetch_add(length);
  if (!QueueEvent(event, false, &count)) {
    m_nRecvQueuedBytes.fetch_sub(length);
    // The caller releases the buffer after a failure, so the event lets go of it before being
    // freed.
    event->pBuffer = nullptr;
    event->pData = nullptr;
    CWNetGlobalConfig::FreeEvent(event);
    StallForRoom();
    return false;
  }
  // Before the owner hears of it: whoever looks at the time-out after the
  // notice sees the new activity.
  m_nLastActivity.store(CWNetGlobalConfig::NowMs());
  if (m_bAccepting.load()) {
    NW_LOG("InternalOnRecvedData:accepting sock %d received first packet,datalen = %d,dest ip = "
           "%s,dest port = %d.\n",
           GetSockId(), length, TcpSockIpText(m_dwRemoteIP.load()).text, m_wRemotePort.load());
    NotifyListen(WNET_EVENT_TCP_RECV_COMPLETE);
  } else if (count == 1 || !m_bOwnerTold.load()) {
    // The owner is told when the queue goes from empty to one event, or when the last notice
    // failed. Three chunks arriving before the owner looks give one notice, so the owner should
    // keep calling PopupMsg until it returns null.
    m_bOwnerTold.store(NotifyOwner(WNET_EVENT_TCP_RECV_COMPLETE));
  }
  return true;
}

void CTcpSock::StallForRoom() {
  m_bRxQueueFull.store(true);
  // The owner may have emptied the queue between the push and the flag; it
  // would then not lift the stop, so look once more.
  if (BelowResumeLevel(m_EventQueue.GetMsgCount())) m_bRxQueueFull.store(false);
}

// Memory gives no signal when it becomes available, so reading is retried after a delay that
// GetEvent checks.
void CTcpSock::StallForMemory() { m_nRxRetryAt.store(CWNetGlobalConfig::NowMs() + kTcpRecvRetryMs); }

// Takes the oldest event without waiting, or returns null; the time-out is not used. Taking events
// is also what restarts a read or send that a long queue had held back.
WNET_EVENT* CTcpSock::PopupMsg(uint32_t /*timeout*/) {
  int32_t left = 0;
  WNET_EVENT* event = m_EventQueue.PopMsg(0, &left);
  if (!event) return nullptr;
  // Replaces the value stored when the event was made, so a later SetUserData also applies to
  // events already queued.
  event->u64UserData = m_u64UserData.load();
  if (event->nEventType == WNET_EVENT_TCP_RECV_COMPLETE) m_nRecvQueuedBytes.fetch_sub(event->nDataLen);
  const uint32_t remaining = static_cast<uint32_t>(left);
  // The exchange lets one of several callers that saw the flag do the wake-up.
  if (m_bRxQueueFull.load() && BelowResumeLevel(remaining) && m_bRxQueueFull.exchange(false)) {
    WakeThread();
  }
  // True just when this pop brings the queue below the sending limit: with a limit of 100, the pop
  // that leaves 99. Later pops need no further wake-up.
  if (remaining + 1 == kTcpSendPauseEvents && m_nQueuedBytes.load() > 0) WakeThread();
  return event;
}

uint32_t CTcpSock::SetNotify(const WBASE_NOTIFY* notify) {
  if (!notify) return WNET_INVALID_ARG;
  {
    // Released before NotifyOwner, which locks the same non-recursive mutex and would otherwise
    // deadlock.
    std::lock_guard<std::mutex> hold(m_NotifyLock);
    m_OwnerNotify = *notify;
  }
  WBASELIB::WAutoLock hold(&m_RecvLock);
  WNET_EVENT oldest;
  // Events may have been announced to the previous notify, so the new one is told of the oldest
  // that is still waiting.
  if (m_EventQueue.PeekMsg(&oldest)) m_bOwnerTold.store(NotifyOwner(oldest.nEventType));
  return WNET_OK;
}

uint32_t CTcpSock::SetUserData(uint64_t userData) {
  m_u64UserData.store(userData);
  return WNET_OK;
}

uint32_t CTcpSock::PauseRead(BOOL pause) {
  m_bReadPaused.store(pause != FALSE);
  // Only resuming needs a wake-up, to make the thread ask GetEvent again. For a pause,
  // InternalTryRead checks the flag itself.
  if (!pause) WakeThread();
  return WNET_OK;
}

// *length is both input and output: at least 4 bytes must be given, and for the supported options
// it comes back as 4 even on failure, which tells the caller the size needed.
uint32_t CTcpSock::SetParam(int id, void* value, int* length) {
  switch (id) {
    case WNET_PARAM_SEND_QUEUE_SIZE:
    case WNET_PARAM_IDLE_TIMEOUT: {
      if (!length) return WNET_FAILED;
      uint32_t result = WNET_FAILED;
      if (value && *length >= 4) {
        uint32_t v;
        std::memcpy(&v, value, sizeof(v));
        (id == WNET_PARAM_SEND_QUEUE_SIZE ? m_nSendQueueLimit : m_nIdleTimeout).store(v);
        result = WNET_OK;
      }
      *length = 4;
      return result;
    }
    case WNET_PARAM_RECV_QUEUE_SIZE:
      NW_LOG("not support recv bufsize.");
      return WNET_NOT_SUPPORTED;
    case WNET_PARAM_SNDBUF:
    case WNET_PARAM_RCVBUF: {
      if (!length) return WNET_FAILED;
      uint32_t result = WNET_FAILED;
      if (value && *length >= 4) {
        int v;
        std::memcpy(&v, value, sizeof(v));
        // What the system makes of the size is its own business.
        setsockopt(GetSock(), SOL_SOCKET, id == WNET_PARAM_SNDBUF ? SO_SNDBUF : SO_RCVBUF, &v,
                   sizeof(v));
        result = WNET_OK;
      }
      *length = 4;
      return result;
    }
    default:
      return WNET_NOT_SUPPORTED;
  }
}

uint32_t CTcpSock::GetParam(int id, void* value, int* length) {
  switch (id) {
    case WNET_PARAM_SEND_QUEUE_SIZE:
    case WNET_PARAM_IDLE_TIMEOUT: {
      if (!length) return WNET_FAILED;
      uint32_t result = WNET_FAILED;
      if (value && *length >= 4) {
        const uint32_t v =
            (id == WNET_PARAM_SEND_QUEUE_SIZE ? m_nSendQueueLimit : m_nIdleTimeout).load();
        std::memcpy(value, &v, sizeof(v));
        result = WNET_OK;
      }
      *length = 4;
      return result;
    }
    case WNET_PARAM_RECV_QUEUE_SIZE:
      NW_LOG("not support recv bufsize.");
      return WNET_NOT_SUPPORTED;
    case WNET_PARAM_SNDBUF:
    case WNET_PARAM_RCVBUF: {
      if (!length) return WNET_FAILED;
      // Unlike the two queue and idle options above, the system fills in the value here and sets
      // the length that it wrote.
      if (!value || *length < 0) return WNET_SOCKET_ERROR;
      socklen_t len = static_cast<socklen_t>(*length);
      if (getsockopt(GetSock(), SOL_SOCKET, id == WNET_PARAM_SNDBUF ? SO_SNDBUF : SO_RCVBUF, value,
                     &len) != 0) {
        return WNET_SOCKET_ERROR;
      }
      *length = static_cast<int>(len);
      return WNET_OK;
    }
    default:
      return WNET_NOT_SUPPORTED;
  }
}

bool CTcpSock::IsTimeout() {
  const uint32_t timeout = m_nIdleTimeout.load();
  if (timeout == kTcpIdleTimeoutNever) return false;
  const uint64_t now = CWNetGlobalConfig::NowMs();
  const uint64_t last = m_nLastActivity.load();
  // Another thread may record activity after now was read, making last the later one. Without the
  // first test the unsigned difference would wrap to a huge value and end a connection that is
  // active.
  return now >= last && now - last >= timeout;
}

// Gives queued data up to 10 waits of 100 ms, about one second, to leave before a close. It does
// not send by itself and gives no result if bytes remain.
void CTcpSock::WaitForEmpty() {
  if (GetSock() < 0) return;
  for (int i = 0; i < 10 && m_nQueuedBytes.load() > 0; ++i) WBASELIB::Sleep(100);
}

// Discards unsent data without raising any event. The caller holds m_SendLock.
void CTcpSock::ReleaseSendQueue() {
  WBASELIB::WBuffer* buffer = m_pSendHead;
  while (buffer) {
    WBASELIB::WBuffer* next = buffer->GetNext();
    buffer->SetNext(nullptr);
    buffer->Release();
    buffer = next;
  }
  m_pSendHead = m_pSendTail = nullptr;
  m_nQueuedBytes.store(0);
}

// Ends the connection from the owner's side without an event, and resets the object so that
// Connect can use it again. The locks are taken one after another, not nested. A second call finds
// no descriptor and empty queues.
uint32_t CTcpSock::Close() {
  {
    WBASELIB::WAutoLock hold(&m_CloseLock);
    m_bClosed.store(true);
    // Marks the close as already reported, so an OnClose that comes later returns at once instead
    // of notifying.
    m_bCloseReported.store(true);
    m_bConnected.store(false);
  }
  // The exchange gives the descriptor to one caller, so two closes at once cannot close a number
  // that the system has already reused.
  const int fd = m_hSock.exchange(-1);
  if (fd >= 0) {
    // The socket thread's poll may hold the descriptor at this moment, and
    // close() alone would then end the connection only when that poll
    // returns (up to its interval later): shut it down first, so the peer
    // learns of the close now and the poll wakes.
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
  {
    WBASELIB::WAutoLock hold(&m_SendLock);
    ReleaseSendQueue();
    m_nSendQueueLimit.store(kTcpDefaultSendQueueLimit);
  }
  m_nIdleTimeout.store(kTcpDefaultIdleTimeout);
  {
    // Waits for a read in progress, which works in m_pRecvBuffer under this lock, before the
    // buffer is released.
    WBASELIB::WAutoLock hold(&m_RecvLock);
    while (WNET_EVENT* event = m_EventQueue.PopMsg()) CWNetGlobalConfig::FreeEvent(event);
    m_EventQueue.SetStop();
    m_nRecvQueuedBytes.store(0);
    if (m_pRecvBuffer) {
      m_pRecvBuffer->Release();
      m_pRecvBuffer = nullptr;
    }
    m_nPendingLen = 0;
  }
  m_bSendBlocked.store(false);
  m_u64UserData.store(0);
  {
    std::lock_guard<std::mutex> hold(m_NotifyLock);
    std::memset(&m_OwnerNotify, 0, sizeof(m_OwnerNotify));
    std::memset(&m_ListenNotify, 0, sizeof(m_ListenNotify));
  }
  m_bAccepting.store(false);
  m_bReadPaused.store(false);
  m_bRxQueueFull.store(false);
  m_nRxRetryAt.store(0);
  m_bOwnerTold.store(false);
  m_bCloseQueued.store(false);
  return WNET_OK;
}

// Fills an event with the addresses and user data as they are now; returns null when no record is
// available.
WNET_EVENT2* CTcpSock::MakeEvent(uint32_t type) {
  WNET_EVENT2* event = CWNetGlobalConfig::AllocEvent();
  if (!event) return nullptr;
  event->nEventType = type;
  event->nSockID = GetSockId();
  event->dwRemoteIP = m_dwRemoteIP.load();
  event->dwLocalIP = m_dwLocalIP.load();
  event->wRemotePort = m_wRemotePort.load();
  event->wLocalPort = m_wLocalPort.load();
  event->u64UserData = m_u64UserData.load();
  return event;
}

// Checks and pushes under one lock, so two threads cannot both take the last free place or slip an
// event in behind the close. On false the caller still owns the event.
bool CTcpSock::QueueEvent(WNET_EVENT2* event, bool is_close, uint32_t* count) {
  std::lock_guard<std::mutex> hold(m_EventPushLock);
  // Nothing follows the close event.
  if (m_bCloseQueued.load()) return false;
  // Ordinary events stop short of the full queue, while the close event skips this test and can
  // use the place kept for it.
  if (!is_close && !HasRoomForData()) return false;
  uint32_t after = 0;
  if (!m_EventQueue.PushMsg(event, &after)) return false;
  if (is_close) m_bCloseQueued.store(true);
  if (count) *count = after;
  return true;
}

bool CTcpSock::NotifyOwner(uint32_t type) {
  WBASE_NOTIFY notify;
  {
    // The target is copied and the lock released before the call, so a receiver that calls
    // SetNotify in answer does not block on it.
    std::lock_guard<std::mutex> hold(m_NotifyLock);
    notify = m_OwnerNotify;
  }
  return WNET_Notify(GetSockId(), type, &notify);
}

bool CTcpSock::NotifyListen(uint32_t type) {
  WBASE_NOTIFY notify;
  {
    std::lock_guard<std::mutex> hold(m_NotifyLock);
    notify = m_ListenNotify;
  }
  return WNET_Notify(GetSockId(), type, &notify);
}

// Returns 0 while older data is queued, which makes Send put the whole block behind it.
int CEventTcpSock::InternalPreSend(const uint8_t* data, uint32_t length) {
  WBASELIB::WAutoLock hold(&m_SendLock);
  if (m_pSendHead) return 0;
  return SendDirect(data, length);
}

// Sends from the head of the list until it is empty, the kernel is full or too many events wait.
// Returns the bytes sent, or -1 on a socket error. Send and the socket thread both call it, and
// the lock keeps their pieces in order.
int CEventTcpSock::InternalTrySend() {
  WBASELIB::WAutoLock hold(&m_SendLock);
  if (!m_pSendHead) return 0;
  const int fd = GetSock();
  int total = 0;
  // Tested in each round, because finishing a buffer may itself queue a send-complete event.
  while (m_pSendHead && m_EventQueue.GetMsgCount() < kTcpSendPauseEvents) {
    WBASELIB::WBuffer* head = m_pSendHead;
    const uint32_t pos = head->GetDataPos();
    const uint32_t piece = std::min(head->GetDataLen() - pos, kTcpMaxSendPiece);
    const ssize_t n = send(fd, head->GetBuffer() + pos, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      const int error = errno;
      NW_LOG("sock send error,sock = %d,sockid = %d,error = %d.\n", fd, GetSockId(), error);
      return -1;
    }
    if (n == 0) break;
    // The position survives between calls, so a partly sent buffer goes on where it stopped: 4000
    // of 6000 bytes sent leaves 2000 for the next piece.
    head->SetDataPos(pos + static_cast<uint32_t>(n));
    total += static_cast<int>(n);
    if (head->GetDataPos() >= head->GetDataLen()) InternalOnSendedData();
  }
  return total;
}

// Reads until the kernel has no more or the event queue is full. Returns 0 when the connection
// goes on, including all stalls, and -1 when it has ended.
int CEventTcpSock::InternalTryRead() {
  if (m_bReadPaused.load()) return 0;
  WBASELIB::WAutoLock hold(&m_RecvLock);
  WBASELIB::WBuffer* buffer = m_pRecvBuffer;
  if (!buffer) return 0;
  const int fd = GetSock();
  uint8_t* bytes = buffer->GetBuffer();
  // A chunk read earlier that could not be queued goes first.
  if (m_nPendingLen > 0) {
    // The bytes still sit in the receive buffer, and a new recv() would overwrite them, so nothing
    // is read until they are queued.
    if (!InternalOnRecvedData(bytes, m_nPendingLen, m_dwRemoteIP.load(), m_wRemotePort.load())) {
      return 0;
    }
    m_nPendingLen = 0;
  }
  const uint32_t capacity = std::min(buffer->GetBufferSize(), kTcpRecvBufferSize);
  for (;;) {
    // No room for the chunk: leave the bytes in the kernel, so the peer's
    // sends wait instead of the data being lost.
    if (!MayQueueReceived()) {
      StallForRoom();
      // StallForRoom lifts the stop itself if the owner has just emptied the queue; reading then
      // goes on at once.
      if (m_bRxQueueFull.load()) return 0;
    }
    const ssize_t n = recv(fd, bytes, capacity, 0);
    if (n > 0) {
      const uint32_t got = static_cast<uint32_t>(n);
      if (!InternalOnRecvedData(bytes, got, m_dwRemoteIP.load(), m_wRemotePort.load())) {
        // The chunk has already left the kernel, so its length is kept and the next call queues it
        // from the same buffer.
        m_nPendingLen = got;
        return 0;
      }
      // A short read has emptied the kernel's buffer for now.
      if (got < capacity) return 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // Zero bytes mean that the peer has finished sending. This ends the connection like an error
    // but is logged with error 0, as errno is not set in that case.
    const int error = n == 0 ? 0 : errno;
    NW_LOG("sock recv error,sock = %d,sockid = %d,error = %d.\n", fd, GetSockId(), error);
    return -1;
  }
}

}  // namespace WNET_NETWORK
