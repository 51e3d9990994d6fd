/*
 * Carries datagrams between an owner and a system UDP socket, through a queue in each direction.
 * Send copies the data into a pooled packet and queues it; a send pass then hands packets to the
 * system in order, asking the pacer if there is one. ReadLoop receives into a buffer that travels
 * on inside an event, and the owner is notified to fetch it with PopupMsg. Init must come before
 * Create, and Close resets the object so that it can be used again. CEventUdpSock decides which
 * thread runs the send passes: the caller, a sender thread of its own or a paced thread.
 */
#include "vezororod/wnetwork/udp_sock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "baselib/wbase_time.h"
#include "baselib/wnet_helpers.h"
#include "vezororod/wnetwork/proxy_channel.h"

namespace WNET_NETWORK {

namespace {

// Meant as a temporary inside a log call: the text lives until the end of the full expression, so
// the pointer must not be kept beyond it.
struct UdpSockIpText {
  char text[WBASELIB::kIPStringSize];
  explicit UdpSockIpText(uint32_t ip) { WBASELIB::IPToString(ip, text); }
};

bool IsBroadcastOrMulticast(uint32_t ip) {
  return ip == 0xFFFFFFFFu || (ntohl(ip) >> 28) == 0xE;
}

// Errors that only say "not now": the datagram waits and goes later.
bool IsTransientSendError(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}

// Receive errors after which the socket goes on: nothing waiting, or a
// report about an earlier datagram (an ICMP error) rather than about this
// socket.
bool IsToleratedRecvError(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ENETRESET || error == ECONNRESET ||
         error == EMSGSIZE || error == ECONNREFUSED;
}

}  // namespace

bool ParseSocks5UdpHeader(const uint8_t* data, uint32_t length, uint32_t* ip, uint16_t* port) {
  // Too short for a header, a fragment (never asked for) or another address
  // type than IPv4.
  if (!data || length < kSocks5UdpHeaderSize || data[2] != 0 || data[3] != 1) return false;
  // Copied bytewise because the header may lie at any alignment in the receive buffer.
  std::memcpy(ip, data + 4, 4);
  uint16_t net_port;
  std::memcpy(&net_port, data + 8, 2);
  *port = ntohs(net_port);
  return true;
}

// ---------------------------------------------------------------------------
// Packets and their pool.

CUdpPacket::~CUdpPacket() {
  if (m_pBuffer) {
    m_pBuffer->Release();
    m_pBuffer = nullptr;
  }
}

// Drops one reference; the last one returns the packet to its pool instead of deleting it. A
// packet without an owner stays as it is, and its destructor gives up the buffer.
uint32_t CUdpPacket::Release() {
  int32_t count = 0;
  if (!DecrementRef(&count)) return static_cast<uint32_t>(count);
  CUdpPackAllocator* owner = m_pOwner;
  if (!owner) return 0;
  // The buffer goes back now, so a packet resting in the pool holds no memory for data.
  if (m_pBuffer) {
    m_pBuffer->Release();
    m_pBuffer = nullptr;
  }
  m_pNext = nullptr;
  // Must come before Free: once in the pool the packet may be handed out again, and its next user
  // expects to hold one reference.
  ResetRef(1);
  owner->Free(this);
  return 0;
}

CUdpPackAllocator::CUdpPackAllocator() = default;

CUdpPackAllocator::~CUdpPackAllocator() { Clear(); }

// Gives a packet with an empty buffer for `length` bytes, held by one reference. Null when no
// memory allocator is set, or when the packet or its buffer cannot be had; a packet already taken
// then goes back.
CUdpPacket* CUdpPackAllocator::Alloc(uint32_t length) {
  WBASELIB::WMemoryAllocator* memory = m_pAllocator.load();
  if (!memory) return nullptr;
  CUdpPacket* packet = m_Packets.Alloc();
  if (!packet) return nullptr;
  packet->m_pOwner = this;
  packet->m_pNext = nullptr;
  WBASELIB::WBuffer* buffer = memory->Alloc(length);
  if (!buffer) {
    m_Packets.Free(packet);
    return nullptr;
  }
  // The allocation's reference becomes the packet's.
  buffer->SetDataLen(0);
  buffer->SetDataPos(0);
  packet->m_pBuffer = buffer;
  return packet;
}

void CUdpPackAllocator::Free(CUdpPacket* packet) { m_Packets.Free(packet); }

void CUdpPackAllocator::Clear() { m_Packets.Clear(); }

// ---------------------------------------------------------------------------
// CUdpSock.

CUdpSock::CUdpSock() { std::memset(&m_Notify, 0, sizeof(m_Notify)); }

CUdpSock::~CUdpSock() { Close(); }

// The release store pairs with the acquire load in WakeWorkThread, which may run on another
// thread.
void CUdpSock::OnAttach(CSockWorkThread* thread) {
  m_pWorkThread.store(thread, std::memory_order_release);
}

void CUdpSock::WakeWorkThread() {
  CSockWorkThread* thread = m_pWorkThread.load(std::memory_order_acquire);
  if (thread) thread->Wake();
}

// True for the first call and then once more than kUdpLogIntervalMs has passed since the last
// true. The times are 32 bits wide and the unsigned difference survives their wrapping: last
// 0xFFFFFF00 and now 0x00000100 give 0x200, that is 512 ms.
bool CUdpSock::LogDue(std::atomic<uint32_t>& last, std::atomic<bool>& logged) {
  const uint32_t now = static_cast<uint32_t>(CWNetGlobalConfig::NowMs());
  if (logged.load() && now - last.load() <= kUdpLogIntervalMs) return false;
  logged.store(true);
  last.store(now);
  return true;
}

int CUdpSock::OnRead() {
  if (m_bClosed.load()) return 0;
  return InternalOnReadable();
}

int CUdpSock::OnWrite() {
  if (m_bClosed.load()) return 0;
  return InternalOnWritable();
}

// Works out anew what to wait for. After EAGAIN the retry time is 0, so writability is asked for
// at once; after ENOBUFS it lies ahead, and until then a timed wake-up is asked for instead.
int CUdpSock::GetEvent() {
  if (m_bClosed.load(std::memory_order_acquire)) return 0;
  int event = WSOCK_EVENT_READ | WSOCK_EVENT_WATCH;
  // Writability matters only while a datagram waits for the system to take
  // it; a paced socket is sent by its paced thread and never asks. Asking
  // while nothing is blocked would only wake the thread at once, over and
  // over, since a datagram socket is nearly always writable.
  if (!IsPaced() && m_bSendBlocked.load(std::memory_order_acquire) &&
      m_nQueuedBytes.load(std::memory_order_acquire) > 0) {
    // A pause after the system ran out of buffers ends with the time.
    event |= CWNetGlobalConfig::NowMs() >= m_nSendRetryAt.load(std::memory_order_acquire) ? WSOCK_EVENT_WRITE
                                                                                          : WSOCK_EVENT_TIMED;
  }
  return event;
}

// Marks the socket as over and tells the owner. If the queue is full, no event can be had or the
// notice is not taken, m_bCloseNotified stays false and a later call tries again from where this
// one failed.
int CUdpSock::OnClose() {
  std::lock_guard<std::mutex> hold(m_CloseLock);
  // Close sets both flags, so a socket its owner has closed announces nothing.
  if (m_bClosed.load() && m_bCloseNotified.load()) return 0;
  const int fd = GetSock();
  // The descriptor is shut down but not closed; it stays with this object until Close, so its
  // number cannot be given to another socket meanwhile.
  if (!m_bClosed.load() && fd >= 0) shutdown(fd, SHUT_RDWR);
  // The socket is over either way; the manager's periodic check calls again
  // while the owner has not been told.
  m_bClosed.store(true);
  m_bCloseNotified.store(false);
  // One close event per socket, however often the report is repeated.
  if (!m_bCloseQueued) {
    if (m_EventQueue.IsFull()) return 0;
    WNET_EVENT2* event = CWNetGlobalConfig::AllocEvent();
    if (!event) return 0;
    event->nEventType = WNET_EVENT_UDP_CLOSED;
    event->nSockID = GetSockId();
    event->dwLocalIP = m_dwBindIP.load();
    event->wLocalPort = m_wBindPort.load();
    event->u64UserData = m_u64UserData.load();
    if (!m_EventQueue.PushMsg(event)) {
      CWNetGlobalConfig::FreeEvent(event);
      return 0;
    }
    m_bCloseQueued = true;
  }
  // When the notice is not taken the event stays queued, and a repeated call sends the notice
  // again without a second event.
  m_bCloseNotified.store(NotifyOwner(WNET_EVENT_UDP_CLOSED));
  return 0;
}

// Waits at most 10 times 100 ms, about one second, and may return with datagrams still queued.
void CUdpSock::WaitForEmpty() {
  if (GetSock() < 0) return;
  for (int i = 0; i < 10 && m_nQueuedBytes.load() > 0; ++i) WBASELIB::Sleep(100);
}

uint32_t CUdpSock::SetUserData(uint64_t userData) {
  m_u64UserData.store(userData);
  return WNET_OK;
}

// Does not wait: the timeout is unused and an empty queue gives null.
WNET_EVENT* CUdpSock::PopupMsg(uint32_t /*timeout*/) {
  WNET_EVENT* event = m_EventQueue.PopMsg(0, nullptr);
  // Written again on the way out, so an event queued before SetUserData still carries the current
  // value.
  if (event) event->u64UserData = m_u64UserData.load();
  // May read from the system on this thread. What it finds is queued for a later call, as this
  // call's event has already been chosen.
  InternalPopupMsg();
  return event;
}

uint32_t CUdpSock::JoinGroup(uint32_t group) {
  const int fd = GetSock();
  if (fd < 0) return WNET_NOT_INITIALIZED;
  ip_mreq request;
  std::memset(&request, 0, sizeof(request));
  request.imr_multiaddr.s_addr = group;
  request.imr_interface.s_addr = m_dwBindIP.load();
  return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0
             ? WNET_OK
             : WNET_SOCKET_ERROR;
}

uint32_t CUdpSock::LeaveGroup(uint32_t group) {
  const int fd = GetSock();
  if (fd < 0) return WNET_NOT_INITIALIZED;
  ip_mreq request;
  std::memset(&request, 0, sizeof(request));
  request.imr_multiaddr.s_addr = group;
  request.imr_interface.s_addr = m_dwBindIP.load();
  return setsockopt(fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof(request)) == 0
             ? WNET_OK
             : WNET_SOCKET_ERROR;
}

// `length` goes in as the size of `value` and, for the queue and buffer sizes, comes back as 4
// even on failure, which tells the caller the size needed.
uint32_t CUdpSock::SetParam(int id, void* value, int* length) {
  const int fd = GetSock();
  switch (id) {
    case WNET_PARAM_SEND_QUEUE_SIZE: {
      if (!length) return WNET_FAILED;
      uint32_t result = WNET_FAILED;
      if (value && *length >= 4) {
        uint32_t asked;
        std::memcpy(&asked, value, sizeof(asked));
        uint32_t limit = asked;
        // A sender thread behind a pacer needs room for a twentieth of a
        // second of traffic, or the queue refuses what the pacer would
        // still let through.
        PacedSender* pacer = m_pPacedSender.load();
        if (m_bAsyncSend.load() && pacer && pacer->IsPaced()) {
          const uint64_t floor = pacer->GetBitrate() / 20;
          if (limit < floor) limit = static_cast<uint32_t>(floor);
        }
        m_nSendQueueLimit.store(limit);
        NW_LOG("set send buffer max size,app size:%d,Correction size:%d.\n", asked, limit);
        result = WNET_OK;
      }
      *length = 4;
      return result;
    }
    case WNET_PARAM_RECV_QUEUE_SIZE:
      NW_LOG("not support recv bufsize.");
      return WNET_NOT_SUPPORTED;
    case WNET_PARAM_MULTICAST_TTL:
    case WNET_PARAM_MULTICAST_LOOP:
    case WNET_PARAM_BROADCAST: {
      if (!length) return WNET_FAILED;
      // Without this test a negative length would turn into a huge unsigned one in the cast below.
      if (*length < 0) return WNET_SOCKET_ERROR;
      // The caller's bytes go to the system as they are, so their size and meaning are those of
      // the socket option.
      const int level = id == WNET_PARAM_BROADCAST ? SOL_SOCKET : IPPROTO_IP;
      const int name = id == WNET_PARAM_MULTICAST_TTL    ? IP_MULTICAST_TTL
                       : id == WNET_PARAM_MULTICAST_LOOP ? IP_MULTICAST_LOOP
                                                         : SO_BROADCAST;
      return setsockopt(fd, level, name, value, static_cast<socklen_t>(*length)) == 0
                 ? WNET_OK
                 : WNET_SOCKET_ERROR;
    }
    case WNET_PARAM_SNDBUF:
    case WNET_PARAM_RCVBUF: {
      if (!length) return WNET_FAILED;
      uint32_t result = WNET_FAILED;
      if (value && *length >= 4) {
        int size;
        std::memcpy(&size, value, sizeof(size));
        // What the system makes of the size is its own business.
        setsockopt(fd, SOL_SOCKET, id == WNET_PARAM_SNDBUF ? SO_SNDBUF : SO_RCVBUF, &size,
                   sizeof(size));
        result = WNET_OK;
      }
      *length = 4;
      return result;
    }
    default:
      return WNET_NOT_SUPPORTED;
  }
}

// Mirrors SetParam. The queue limit comes from this object, the other values from the system,
// whose buffer sizes may differ from those asked for.
uint32_t CUdpSock::GetParam(int id, void* value, int* length) {
  const int fd = GetSock();
  switch (id) {
    case WNET_PARAM_SEND_QUEUE_SIZE: {
      if (!length) return WNET_FAILED;
      uint32_t result = WNET_FAILED;
      if (value && *length >= 4) {
        const uint32_t limit = m_nSendQueueLimit.load();
        std::memcpy(value, &limit, sizeof(limit));
        result = WNET_OK;
      }
      *length = 4;
      return result;
    }
    case WNET_PARAM_RECV_QUEUE_SIZE:
      NW_LOG("not support recv bufsize.");
      return WNET_NOT_SUPPORTED;
    case WNET_PARAM_MULTICAST_TTL:
    case WNET_PARAM_MULTICAST_LOOP:
    case WNET_PARAM_BROADCAST:
    case WNET_PARAM_SNDBUF:
    case WNET_PARAM_RCVBUF: {
      if (!length) return WNET_FAILED;
      if (!value || *length < 0) return WNET_SOCKET_ERROR;
      // Starts out as the send buffer option; the branches below change what differs for the
      // others.
      int level = SOL_SOCKET;
      int name = SO_SNDBUF;
      if (id == WNET_PARAM_MULTICAST_TTL) {
        level = IPPROTO_IP;
        name = IP_MULTICAST_TTL;
      } else if (id == WNET_PARAM_MULTICAST_LOOP) {
        level = IPPROTO_IP;
        name = IP_MULTICAST_LOOP;
      } else if (id == WNET_PARAM_BROADCAST) {
        name = SO_BROADCAST;
      } else if (id == WNET_PARAM_RCVBUF) {
        name = SO_RCVBUF;
      }
      // Goes in as the room in `value` and comes back as the bytes the system wrote, which the
      // caller then gets.
      socklen_t len = static_cast<socklen_t>(*length);
      if (getsockopt(fd, level, name, value, &len) != 0) return WNET_SOCKET_ERROR;
      *length = static_cast<int>(len);
      return WNET_OK;
    }
    default:
      return WNET_NOT_SUPPORTED;
  }
}

// The descriptor itself is a blocking one, so MSG_DONTWAIT has to be given with each send.
// MSG_NOSIGNAL keeps a failed send from raising a signal.
ssize_t CUdpSock::SysSendTo(int fd, const uint8_t* data, size_t length, const sockaddr_in& to) {
  return sendto(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                sizeof(to));
}

// Sends past the queue, the pacer and the relay, straight to the address given. When the system
// has no room now the result is still 0, and the datagram is gone: nothing is kept for later.
int CUdpSock::DirectSend(const uint8_t* data, uint32_t length, uint32_t ip, uint16_t port) {
  sockaddr_in to;
  std::memset(&to, 0, sizeof(to));
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  to.sin_port = htons(port);
  for (;;) {
    if (SysSendTo(GetSock(), data, length, to) >= 0) return 0;
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  }
}

// Success means that the datagram was copied and queued, not that it has left. The caller may
// reuse `data` at once.
uint32_t CUdpSock::Send(const uint8_t* data, uint32_t length, uint32_t ip, uint16_t port) {
  if (!data || length == 0 || ip == 0 || port == 0) return WNET_INVALID_ARG;
  CUdpPackAllocator* pool = m_pPackAllocator.load();
  if (!pool) return WNET_NOT_READY;
  // Full means more than the limit: one datagram may take the queue past it.
  if (m_nQueuedBytes.load() > m_nSendQueueLimit.load()) {
    // A pass may free room right here. When another thread does the sending this just wakes it or
    // does nothing, so the queue can still be too full at the second test.
    InternalTrySend();
    const uint32_t queued = m_nQueuedBytes.load();
    const uint32_t limit = m_nSendQueueLimit.load();
    if (queued > limit) {
      if (LogDue(m_dwLastFullLogTime, m_bFullLogged)) {
        NW_LOG("Udp sock send buffer full full,sock = %d,buffer size = %d,max size = %d,destip = "
               "%s,destport = %d.\n",
               GetSockId(), queued, limit, UdpSockIpText(ip).text, port);
      }
      return WNET_BUFFER_FULL;
    }
  }
  // With a relay, datagrams to single hosts go through it; broadcast and multicast go out directly
  // and without a header.
  const bool framed = m_bRelayOn.load() && !IsBroadcastOrMulticast(ip);
  const uint32_t header = framed ? kSocks5UdpHeaderSize : 0;
  // Written as a subtraction because length + header could wrap round for a length near
  // 4294967295.
  if (length > kUdpMaxDatagram - header) return WNET_INVALID_ARG;
  // A payload of 100 bytes sent through the relay makes 110: the 10 header bytes, then the payload
  // at offset 10.
  const uint32_t total = length + header;
  CUdpPacket* packet = pool->Alloc(total);
  if (!packet) return WNET_NO_MEMORY;
  uint8_t* bytes = packet->m_pBuffer->GetBuffer();
  if (framed) {
    bytes[0] = 0;
    bytes[1] = 0;
    bytes[2] = 0;  // fragment number: never fragmented
    bytes[3] = 1;  // IPv4
    std::memcpy(bytes + 4, &ip, 4);
    const uint16_t net_port = htons(port);
    std::memcpy(bytes + 8, &net_port, 2);
    // The system sends to the relay; the real destination travels in the header just written.
    packet->m_dwDestIP = m_dwRelayIP.load();
    packet->m_wDestPort = m_wRelayPort.load();
  } else {
    packet->m_dwDestIP = ip;
    packet->m_wDestPort = port;
  }
  std::memcpy(bytes + header, data, length);
  packet->m_pBuffer->SetDataLen(total);
  packet->m_pNext = nullptr;
  // From here the packet belongs to the queue. Another thread may send and release it at once, so
  // it must not be touched again.
  PushBack(packet);
  InternalTrySend();
  return WNET_OK;
}

// Appends at the tail. The byte count grows under the same lock, so it agrees with the list
// whenever the lock is free; relay headers are counted too.
void CUdpSock::PushBack(CUdpPacket* packet) {
  WBASELIB::WAutoLock hold(&m_SendLock);
  packet->m_pNext = nullptr;
  if (m_pQueueTail) {
    m_pQueueTail->m_pNext = packet;
  } else {
    m_pQueueHead = packet;
  }
  m_pQueueTail = packet;
  m_nQueuedBytes.fetch_add(packet->m_pBuffer->GetDataLen());
}

// Undoes PopFront for a datagram the system would not take yet. It goes back to the head, so later
// datagrams do not overtake it.
void CUdpSock::PushFront(CUdpPacket* packet) {
  WBASELIB::WAutoLock hold(&m_SendLock);
  packet->m_pNext = m_pQueueHead;
  m_pQueueHead = packet;
  // The popped packet may have been the last one, leaving no tail; it is then head and tail at
  // once.
  if (!m_pQueueTail) m_pQueueTail = packet;
  const uint32_t length = packet->m_pBuffer->GetDataLen();
  m_nQueuedBytes.fetch_add(length);
  // PopFront had already put this length to the pacer, so the pacer is told that it is waiting
  // again.
  if (PacedSender* pacer = m_pPacedSender.load()) pacer->addSendPacket(length);
}

// Null means that the queue is empty or that the pacer does not let the next packet go yet. The
// caller ends its pass in both cases.
CUdpPacket* CUdpSock::PopFront() {
  WBASELIB::WAutoLock hold(&m_SendLock);
  CUdpPacket* head = m_pQueueHead;
  if (!head) return nullptr;
  const uint32_t length = head->m_pBuffer->GetDataLen();
  PacedSender* pacer = m_pPacedSender.load();
  // Asked before anything is unlinked, so a refusal leaves the queue and the byte count as they
  // were.
  if (pacer && !pacer->getPacket(length)) return nullptr;
  m_pQueueHead = head->m_pNext;
  if (!m_pQueueHead) m_pQueueTail = nullptr;
  head->m_pNext = nullptr;
  m_nQueuedBytes.fetch_sub(length);
  return head;
}

// Makes one datagram's way into the system, repeating after an interrupted call. The packet stays
// with the caller, who puts it back or releases it according to the outcome.
CUdpSock::SendOutcome CUdpSock::SendPacket(CUdpPacket* packet) {
  sockaddr_in to;
  std::memset(&to, 0, sizeof(to));
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = packet->m_dwDestIP;
  to.sin_port = htons(packet->m_wDestPort);
  WBASELIB::WBuffer* buffer = packet->m_pBuffer;
  for (;;) {
    if (SysSendTo(GetSock(), buffer->GetBuffer(), buffer->GetDataLen(), to) >= 0) {
      return SendOutcome::kSent;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (IsTransientSendError(error)) {
      // ENOBUFS does not show as missing writability: try again shortly
      // rather than at once.
      m_nSendRetryAt.store(error == ENOBUFS ? CWNetGlobalConfig::NowMs() + kUdpNoBufsRetryMs : 0);
      return SendOutcome::kRetryLater;
    }
    // Refused for good (unreachable, not permitted, bad address): this
    // datagram can never go, and keeping it would hold up every datagram
    // behind it, to every peer.
    const uint32_t failures = m_nSendFailures.fetch_add(1) + 1;
    m_nDroppedSends.fetch_add(1);
    if (LogDue(m_dwLastSendFailLogTime, m_bSendFailLogged)) {
      NW_LOG("Udp sock send failed %d times,sock = %d,error = %u,remoteip = %s,remoteport = %d.\n",
             failures, GetSockId(), static_cast<uint32_t>(error), UdpSockIpText(packet->m_dwDestIP).text,
             packet->m_wDestPort);
      // The count covers the failures since the last line logged. If 40 go unlogged within the
      // interval, the next line reports 41 and the count starts again.
      m_nSendFailures.store(0);
    }
    return SendOutcome::kDropped;
  }
}

// Sends from the head until the queue is empty, the pacer refuses or the system has no room.
// m_SendLock is held just for the list operations, so other threads can go on queueing during the
// system calls.
void CUdpSock::SendPass() {
  // One pass at a time: with two, the second could send the next datagram while the first still
  // puts its own back at the head.
  std::lock_guard<std::mutex> pass(m_SendPassLock);
  for (;;) {
    CUdpPacket* packet = PopFront();
    if (!packet) return;
    const SendOutcome outcome = SendPacket(packet);
    if (outcome == SendOutcome::kRetryLater) {
      // The packet is back and the flag set before the wake-up, because GetEvent asks for
      // writability only when it sees both queued bytes and a blocked send.
      PushFront(packet);
      m_bSendBlocked.store(true);
      // The work thread now watches for room.
      WakeWorkThread();
      return;
    }
    // Reached for sent and for dropped datagrams; neither keeps the queue from moving on.
    m_bSendBlocked.store(false);
    packet->Release();
  }
}

// Reads until nothing is waiting. 0 is the ordinary end, also without a descriptor; -1 means no
// buffer could be had or the socket failed. The lock is needed because a thread calling PopupMsg
// may read too.
int CUdpSock::ReadLoop() {
  WBASELIB::WAutoLock hold(&m_RecvLock);
  const int fd = GetSock();
  // Close takes the descriptor away before it clears the receive side under this same lock, so a
  // reader that comes later leaves here and does not allocate a new buffer.
  if (fd < 0) return 0;
  for (;;) {
    // A delivered datagram takes the buffer with it, so a new one is needed; after a dropped
    // datagram the old one is still here.
    if (!m_pRecvBuffer) {
      WBASELIB::WMemoryAllocator* pool = CWNetGlobalConfig::m_pMemoryAllocator;
      m_pRecvBuffer = pool ? pool->Alloc(kUdpRecvBufferSize) : nullptr;
      if (!m_pRecvBuffer) {
        NW_LOG("Alloc %d bytes from memory allocator failed!", kUdpRecvBufferSize);
        return -1;
      }
    }
    sockaddr_in from;
    std::memset(&from, 0, sizeof(from));
    iovec io{m_pRecvBuffer->GetBuffer(), m_pRecvBuffer->GetBufferSize()};
    msghdr message;
    std::memset(&message, 0, sizeof(message));
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // Must not wait: the loop ends by finding nothing, and a waiting call would hold the receive
    // lock until the next datagram.
    const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (IsToleratedRecvError(error)) return 0;
      NW_LOG("Udp sock recv failed,sock = %d,error = %u,remoteip = %s,remoteport = %d.\n",
             GetSockId(), static_cast<uint32_t>(error), UdpSockIpText(from.sin_addr.s_addr).text,
             ntohs(from.sin_port));
      return -1;
    }
    if (message.msg_flags & MSG_TRUNC) {
      // Only part of the datagram fits the buffer: the rest is lost, and a
      // part of a datagram is no datagram. The buffer is read into again.
      m_nDroppedRecvs.fetch_add(1);
      if (LogDue(m_dwLastDropLogTime, m_bDropLogged)) {
        NW_LOG("Udp sock %d dropped a truncated datagram,remoteip = %s,remoteport = %d.\n",
               GetSockId(), UdpSockIpText(from.sin_addr.s_addr).text, ntohs(from.sin_port));
      }
      continue;
    }
    m_pRecvBuffer->SetDataLen(static_cast<uint32_t>(n));
    InternalOnRecvedData(from.sin_addr.s_addr, ntohs(from.sin_port), static_cast<uint32_t>(n));
  }
}

// Turns the datagram in m_pRecvBuffer into an event; the caller holds m_RecvLock. The early
// returns leave the buffer in place for the next read.
void CUdpSock::InternalOnRecvedData(uint32_t ip, uint16_t port, uint32_t length) {
  WBASELIB::WBuffer* buffer = m_pRecvBuffer;
  if (ip == 0 || port == 0 || !buffer) return;
  const uint8_t* bytes = buffer->GetBuffer();
  uint32_t offset = 0;
  uint32_t source_ip = ip;
  uint16_t source_port = port;
  // Just what comes from the relay's own address and port is unwrapped; datagrams from elsewhere
  // are delivered as they arrived.
  if (m_bRelayOn.load() && ip == m_dwRelayIP.load() && port == m_wRelayPort.load()) {
    // From the relay: a SOCKS5 UDP header names the real source. What
    // cannot be delivered is dropped and the buffer reused.
    if (!ParseSocks5UdpHeader(bytes, length, &source_ip, &source_port)) {
      m_nDroppedRecvs.fetch_add(1);
      return;
    }
    offset = kSocks5UdpHeaderSize;
  }
  WNET_EVENT2* event = CWNetGlobalConfig::AllocEvent();
  if (!event) return;
  event->nEventType = WNET_EVENT_UDP_DATA;
  event->nSockID = GetSockId();
  // The data is not copied: pData points past the header within the buffer. A relayed datagram of
  // 110 bytes gives offset 10 and a length of 100.
  event->pData = buffer->GetBuffer() + offset;
  event->nDataLen = length - offset;
  event->dwRemoteIP = source_ip;
  event->wRemotePort = source_port;
  event->dwLocalIP = m_dwBindIP.load();
  event->wLocalPort = m_wBindPort.load();
  event->u64UserData = m_u64UserData.load();
  event->pBuffer = buffer;
  // Given up before the push, since a consumer may take the event at once and the next read must
  // not write into the same buffer.
  m_pRecvBuffer = nullptr;
  uint32_t count = 0;
  if (!m_EventQueue.PushMsg(event, &count)) {
    NW_LOG("PushMsg failed,sockId = %d.\n", GetSockId());
    CWNetGlobalConfig::FreeEvent(event);
    return;
  }
  // Notifies when this is the only event in the queue or when the last notice was not taken.
  // Otherwise the owner already knows that events wait and is spared a notice for each datagram.
  if (count == 1 || !m_bNotified.load()) m_bNotified.store(NotifyOwner(WNET_EVENT_UDP_DATA));
  m_nLastRecvTime.store(CWNetGlobalConfig::NowMs());
}

// Tells the owner again about the oldest waiting event, without removing it. The receive lock
// keeps m_bNotified from being changed by a delivery at the same time.
void CUdpSock::TryRenotify() {
  WBASELIB::WAutoLock hold(&m_RecvLock);
  WNET_EVENT oldest;
  if (m_EventQueue.PeekMsg(&oldest)) m_bNotified.store(NotifyOwner(oldest.nEventType));
}

uint32_t CUdpSock::SetNotify(const WBASE_NOTIFY* notify) {
  if (!notify) return WNET_INVALID_ARG;
  {
    std::lock_guard<std::mutex> hold(m_NotifyLock);
    m_Notify = *notify;
  }
  // Events may have been queued under the previous target, and the new one would not hear of them.
  // The call stands outside the block because NotifyOwner takes m_NotifyLock, which cannot be
  // locked twice by one thread.
  TryRenotify();
  return WNET_OK;
}

// Copies the target under the lock and calls it after the lock is released, so a callback does not
// hold up SetNotify on this lock. True means the notice was taken.
bool CUdpSock::NotifyOwner(uint32_t type) {
  WBASE_NOTIFY notify;
  {
    std::lock_guard<std::mutex> hold(m_NotifyLock);
    notify = m_Notify;
  }
  return WNET_Notify(GetSockId(), type, &notify);
}

// Comes before Create each time the object is used: Close has removed the packet pool and stopped
// the event queue. With a null pacer PopFront lets packets go without asking.
uint32_t CUdpSock::Init(CUdpPackAllocator* pPackAllocator, PacedSender* pPacedSender) {
  if (!pPackAllocator) return WNET_INVALID_ARG;
  m_pPackAllocator.store(pPackAllocator);
  m_pPacedSender.store(pPacedSender);
  m_EventQueue.ClearStop();
  return WNET_OK;
}

// Opens, binds and configures the socket, and joins it to the proxy's relay if one is set. The
// address is in network byte order, the port in host order. Failures from the system socket onward
// end in Close, which also drops the packet pool, so Init has to run again before another attempt.
uint32_t CUdpSock::Create(uint32_t ip, uint16_t port, BOOL bAsyncSend, const WBASE_NOTIFY* notify,
                          uint64_t userData) {
  if (!notify || port == 0) return WNET_INVALID_ARG;
  WNET_PROXY proxy;
  CWNetGlobalConfig::GetProxy(&proxy);
  // HTTP and SOCKS4 proxies carry no datagrams.
  if (proxy.nProxyType != WNET_PROXY_NONE && proxy.nProxyType != WNET_PROXY_SOCKS5) {
    return WNET_FAILED;
  }
  m_u64UserData.store(userData);
  m_bAsyncSend.store(bAsyncSend != FALSE);

  const uint32_t id = GetSockId();
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    NW_LOG("socket failed,error = %d.\n", error);
    Close();
    return WNET_FAILED;
  }
  // Stored at once, so that Close finds the descriptor on each failure below.
  m_hSock.store(fd);
  sockaddr_in local;
  std::memset(&local, 0, sizeof(local));
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = ip;
  local.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    const int error = errno;
    NW_LOG("udp sock %d bind ip %d port %d failed, error = %d.\n", id, ip, port, error);
    Close();
    return WNET_FAILED;
  }

  if (proxy.nProxyType == WNET_PROXY_SOCKS5) {
    char relay_text[WBASELIB::kIPStringSize] = {};
    uint16_t relay_port = 0;
    const int control = Sock5CreateUdpProxyChannel(port, proxy.szProxyHost, proxy.wProxyPort,
                                                   proxy.szProxyUser, proxy.szProxyPassword,
                                                   relay_text, &relay_port);
    if (control != -1) {
      uint32_t relay_ip = inet_addr(relay_text);
      // A relay named as 0.0.0.0 is the proxy's own address.
      if (relay_ip == 0) relay_ip = inet_addr(proxy.szProxyHost);
      // The control connection has to stay open as long as the socket: a SOCKS5 relay ends
      // together with the connection that asked for it.
      m_hProxySock.store(control);
      m_dwRelayIP.store(relay_ip);
      m_wRelayPort.store(relay_port);
      // Switched on after the address and port are stored, because Send and the receive path read
      // them as soon as they see the flag.
      m_bRelayOn.store(true);
    } else {
      // Without the relay the socket still works directly.
      NW_LOG("udp sock %d create sock5 udp proxy channel failed, send directly.\n", id);
    }
  }

  // Broadcast starts switched off; the owner can allow it through WNET_PARAM_BROADCAST.
  const int off = 0;
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &off, sizeof(off)) != 0) {
    const int error = errno;
    NW_LOG("setsockopt SO_BROADCAST failed,error = %d.\n", error);
    Close();
    return WNET_FAILED;
  }
  // The system's default of 1 would keep multicast datagrams within the local network.
  const int ttl = 64;
  if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0) {
    const int error = errno;
    NW_LOG("setsockopt IP_MULTICAST_TTL failed,error = %d.\n", error);
    Close();
    return WNET_FAILED;
  }
  const unsigned char loop = 0;
  // The results of this call and of the two buffer sizes are not checked: the socket works without
  // them, so they do not make Create fail.
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
  const int size = kUdpOsBufferSize;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));

  m_dwBindIP.store(ip);
  m_wBindPort.store(port);
  {
    std::lock_guard<std::mutex> hold(m_NotifyLock);
    m_Notify = *notify;
  }
  m_bNotified.store(false);
  m_bSendBlocked.store(false);
  m_nSendRetryAt.store(0);
  m_nLastRecvTime.store(0);
  {
    std::lock_guard<std::mutex> hold(m_CloseLock);
    m_bCloseQueued = false;
    m_bCloseNotified.store(false);
    // Cleared once everything above is in place, since OnRead, OnWrite and GetEvent do nothing
    // while it is set.
    m_bClosed.store(false);
  }
  // Comes last because it may start the sender thread, which uses the descriptor and the state set
  // above.
  InternalCreate();
  NW_LOG("Create udp sock success,sockID = %d,winsock = %d,bind ip = %s,port = %d.\n", id, fd,
         UdpSockIpText(ip).text, port);
  return WNET_OK;
}

// The caller holds m_SendLock. The next pointer is read before Release, which hands the packet
// back to the pool where it may be reused at once.
void CUdpSock::ReleaseQueue() {
  CUdpPacket* packet = m_pQueueHead;
  while (packet) {
    CUdpPacket* next = packet->m_pNext;
    packet->m_pNext = nullptr;
    packet->Release();
    packet = next;
  }
  m_pQueueHead = m_pQueueTail = nullptr;
  m_nQueuedBytes.store(0);
}

// Ends the socket and puts the object back to its state before Init, apart from the pacer. It can
// run repeatedly, as on a failed Create and again from the manager and the destructor: descriptors
// are swapped for -1, so each is closed once.
uint32_t CUdpSock::Close() {
  {
    std::lock_guard<std::mutex> hold(m_CloseLock);
    m_bClosed.store(true);
    // Counts as announced, so that OnClose does not report a close the owner asked for.
    m_bCloseNotified.store(true);
    m_bCloseQueued = false;
  }
  // The sender thread ends before the descriptor closes: it must never send
  // on a number the system may already have given to another socket.
  InternalClose();
  const int fd = m_hSock.exchange(-1);
  if (fd >= 0) close(fd);
  const int control = m_hProxySock.exchange(-1);
  if (control >= 0) close(control);
  m_bRelayOn.store(false);
  m_dwRelayIP.store(0);
  m_wRelayPort.store(0);
  {
    // Waits for a running pass, which may hold a popped packet and put it back. The locks are
    // taken in the order SendPass and PopFront use; the other way round two threads could block
    // each other.
    std::lock_guard<std::mutex> pass(m_SendPassLock);
    WBASELIB::WAutoLock hold(&m_SendLock);
    ReleaseQueue();
    m_nSendQueueLimit.store(kUdpDefaultSendQueueLimit);
  }
  {
    WBASELIB::WAutoLock hold(&m_RecvLock);
    while (WNET_EVENT* event = m_EventQueue.PopMsg()) CWNetGlobalConfig::FreeEvent(event);
    // Stays stopped until Init lifts it with ClearStop.
    m_EventQueue.SetStop();
    if (m_pRecvBuffer) {
      m_pRecvBuffer->Release();
      m_pRecvBuffer = nullptr;
    }
  }
  // The next user of this pooled object must not inherit counts, log times, user data or a notify
  // target from this one.
  m_nSendFailures.store(0);
  m_bSendFailLogged.store(false);
  m_dwLastSendFailLogTime.store(0);
  m_bFullLogged.store(false);
  m_bSendBlocked.store(false);
  m_nSendRetryAt.store(0);
  m_bNotified.store(false);
  m_u64UserData.store(0);
  m_bAsyncSend.store(false);
  {
    std::lock_guard<std::mutex> hold(m_NotifyLock);
    std::memset(&m_Notify, 0, sizeof(m_Notify));
  }
  // The pacer stays until the next Init.
  m_pPackAllocator.store(nullptr);
  return WNET_OK;
}

// ---------------------------------------------------------------------------
// The sender thread and CEventUdpSock.

CUdpSenderThread::~CUdpSenderThread() { StopThread(); }

// Each send message leads to one pass over the whole queue, so messages need not match datagrams
// in number. Other messages are ignored, and a stop ends the loop.
int CUdpSenderThread::ThreadProcEx() {
  WBASE_MSG msg;
  for (;;) {
    // Sends and the stop both come as messages.
    const int rc = WaitForThreadMsg(INFINITE, &msg);
    if (rc == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (rc != WBASELIB::WTHREAD_WAIT_MSG || msg.message != kMsgSend) continue;
    m_pSock->SenderPass();
  }
  return 0;
}

CEventUdpSock::CEventUdpSock() = default;

CEventUdpSock::~CEventUdpSock() {
  // The base destructor cannot reach this class's InternalClose any more.
  Close();
  // Close has already stopped the thread, which uses this socket through a plain pointer and so
  // must not outlive it.
  m_pSender.reset();
}

bool CEventUdpSock::HasSenderThread() { return m_pSender && m_pSender->IsStarted(); }

// The send pass for paced sockets, which InternalTrySend leaves alone.
void CEventUdpSock::RealSend() { SendPass(); }

// The thread object is kept when the socket closes and is just started again for the next use. If
// starting fails, HasSenderThread stays false and InternalTrySend sends on the caller's thread.
void CEventUdpSock::InternalCreate() {
  if (!UsesSenderThread()) return;
  m_bIdle.store(true);
  m_bWakePending.store(false);
  if (!m_pSender) m_pSender.reset(new CUdpSenderThread(this));
  if (!m_pSender->StartThread()) {
    NW_LOG("udp sock %d start send thread failed, send directly.\n", GetSockId());
  }
}

void CEventUdpSock::InternalClose() {
  // The stop comes before the flags are reset, since a pass still running would set them again.
  if (m_pSender && m_pSender->IsStarted()) m_pSender->StopThread();
  m_bIdle.store(true);
  m_bWakePending.store(false);
}

// Picks who sends: for a paced socket nothing happens here, with a running sender thread a wake-up
// is posted, and otherwise the pass runs on the calling thread.
int CEventUdpSock::InternalTrySend() {
  if (IsPaced()) return 0;
  if (UsesSenderThread() && HasSenderThread()) {
    NotifySend();
  } else {
    SendPass();
  }
  return 0;
}

void CEventUdpSock::NotifySend() {
  // One pending wake-up is enough, since a pass goes through the whole queue: ten Sends before the
  // thread gets going post a single message.
  if (m_bWakePending.exchange(true)) return;
  m_bIdle.store(false);
  // Must follow the packet's entry into the queue, so that the pass this message starts can find
  // it.
  if (!WBASELIB::WThread::PostThreadMessage(m_pSender.get(), CUdpSenderThread::kMsgSend, 0, 0)) {
    // The thread's queue is full or stopping: send from here instead.
    m_bWakePending.store(false);
    SendPass();
  }
}

void CEventUdpSock::SenderPass() {
  m_bIdle.store(false);
  // Cleared before the pass: a datagram queued from now on either is seen
  // by this pass or posts a new wake-up.
  m_bWakePending.store(false);
  SendPass();
  m_bIdle.store(true);
}

void CEventUdpSock::InternalPopupMsg() {
  // The time moves on when a datagram is delivered. If none was for kUdpIdleReadMs, the owner's
  // call reads the socket itself and does not depend on the work thread alone; in busy times this
  // extra system call is spared.
  if (CWNetGlobalConfig::NowMs() - m_nLastRecvTime.load() >= kUdpIdleReadMs) InternalTryRead();
}

int CEventUdpSock::InternalTryRead() { return ReadLoop(); }

}  // namespace WNET_NETWORK
