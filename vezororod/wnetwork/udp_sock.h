// One UDP socket of the socket layer: bound to a local IPv4 address and
// port, it sends datagrams to any IPv4 address through a bounded queue of
// pooled packets, reads every arriving datagram into a pooled buffer and
// queues it for its owner as a WNET_EVENT_UDP_DATA event, joins multicast
// groups, relays through a SOCKS5 UDP relay when the process-wide proxy is a
// SOCKS5 proxy, and tells its owner once (WNET_EVENT_UDP_CLOSED) when a read
// fails and the socket ends.
//
// Sending has three modes, fixed when the socket is initialised and created:
// - paced (a PacedSender was given to Init): only the socket's paced send
//   thread sends, as far as the pacer grants (RealSend);
// - sender thread (bAsyncSend without pacer): a thread of the socket's own
//   sends; Send only queues and wakes it;
// - direct: the caller of Send sends at once; what the system cannot take
//   now is sent by the work thread when the socket becomes writable.
// A datagram the system refuses for the moment (EAGAIN, ENOBUFS) waits at
// the head of the queue; one it refuses for good (any other error) is
// dropped and counted, so one unreachable peer never holds up the others.
//
// Ownership and threads: the UDP manager owns the objects (pooled, reused)
// and calls the owner-side operations (Init, Create, Send, PopupMsg,
// parameters, SetNotify, JoinGroup, Close) under its table lock; the socket
// work thread calls the IWSock operations; the paced send thread calls
// RealSend; the sender thread runs inside the socket. The manager takes the
// socket off its work thread and paced send thread before Close, and Close
// stops the sender thread before it closes the descriptor, so no thread
// still uses a descriptor number that may be reused.
//
// Locks: the send-pass lock (one sending pass at a time), then the send lock
// (queue and its byte count), then the pacer's lock; the receive lock (the
// read loop, the held receive buffer, renotification); the close lock
// (OnClose); a leaf lock for the notify record. A paced send thread's lock
// comes before the send-pass lock, the work thread's lock before all of
// them.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "baselib/wbase_notify.h"
#include "baselib/wbase_object.h"
#include "baselib/wbasetype.h"
#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wmemory_allocator.h"
#include "baselib/wmsg_queue.h"
#include "baselib/wthread.h"
#include "vezororod/wnetwork/paced_sender.h"
#include "vezororod/wnetwork/sock_work_thread.h"
#include "vezororod/wnetwork/wnet_global.h"
#include "vezororod/wnetwork/wnet_types.h"

namespace WNET_NETWORK {

class CUdpPackAllocator;

// The largest datagram a socket sends, relay header included.
constexpr uint32_t kUdpMaxDatagram = 1440;
// The SOCKS5 UDP request header in front of every relayed datagram.
constexpr uint32_t kSocks5UdpHeaderSize = 10;
// The buffer each datagram is read into (the pool rounds it up to its class).
constexpr uint32_t kUdpRecvBufferSize = 1500;
constexpr uint32_t kUdpDefaultSendQueueLimit = 0x80000;
constexpr uint32_t kUdpEventQueueSize = 8000;
// Packets are pooled in blocks of this many.
constexpr uint32_t kUdpPacketBlock = 100;
// Size asked of the system for each of the socket's buffers.
constexpr int kUdpOsBufferSize = 1 << 20;
// At most one line per this many ms for a full queue or failed sends.
constexpr uint32_t kUdpLogIntervalMs = 60000;
// A socket with events waiting reads on its owner's PopupMsg when nothing
// was read for this long, in case a readiness report was missed.
constexpr uint32_t kUdpIdleReadMs = 5000;
// After ENOBUFS, sending is tried again this much later.
constexpr uint32_t kUdpNoBufsRetryMs = 1;

// Reads the SOCKS5 UDP request header in front of a datagram from the
// relay: true, with the source address (network byte order) and port (host
// byte order), when `length` bytes hold a whole header of an unfragmented
// IPv4 datagram; anything else cannot be delivered.
bool ParseSocks5UdpHeader(const uint8_t* data, uint32_t length, uint32_t* ip, uint16_t* port);

// One outgoing datagram. The packet holds the one reference to its buffer;
// the last Release of a pooled packet releases the buffer and puts the
// packet back into its pool.
class CUdpPacket : public WBASELIB::WBaseObject {
 public:
  CUdpPacket() = default;
  ~CUdpPacket() override;

  uint32_t Release() override;

  CUdpPacket* m_pNext = nullptr;             // link in a socket's send queue
  CUdpPackAllocator* m_pOwner = nullptr;     // null outside a pool
  WBASELIB::WBuffer* m_pBuffer = nullptr;    // the datagram bytes
  uint32_t m_dwDestIP = 0;                   // network byte order
  uint16_t m_wDestPort = 0;                  // host byte order
};

// The packet pool of a UDP manager. Alloc and packet releases may run on
// any thread; SetMemoryAllocator and Clear only while no packet is out.
class CUdpPackAllocator {
 public:
  CUdpPackAllocator();
  virtual ~CUdpPackAllocator();
  CUdpPackAllocator(const CUdpPackAllocator&) = delete;
  CUdpPackAllocator& operator=(const CUdpPackAllocator&) = delete;

  void SetMemoryAllocator(WBASELIB::WMemoryAllocator* pAllocator) { m_pAllocator.store(pAllocator); }
  WBASELIB::WMemoryAllocator* GetMemoryAllocator() const { return m_pAllocator.load(); }
  // A packet with a buffer of at least `length` bytes (data length 0), or
  // null without a memory allocator or when nothing can be had.
  CUdpPacket* Alloc(uint32_t length);
  // Takes back a packet whose last reference was released.
  void Free(CUdpPacket* packet);
  // Destroys every pooled packet.
  void Clear();
  uint32_t GetFreeCount() { return m_Packets.GetFreeCount(); }
  uint32_t GetTotal() { return m_Packets.GetTotal(); }

 private:
  std::atomic<WBASELIB::WMemoryAllocator*> m_pAllocator{nullptr};
  WBASELIB::WElementAllocator<CUdpPacket> m_Packets{kUdpPacketBlock};
};

class CUdpSock : public IWSock {
 public:
  CUdpSock();
  ~CUdpSock() override;
  CUdpSock(const CUdpSock&) = delete;
  CUdpSock& operator=(const CUdpSock&) = delete;

  // IWSock (work thread).
  int OnConnect() override { return 0; }
  int OnAccept() override { return 0; }
  int OnRead() override;
  int OnWrite() override;
  // Reports the end of the socket once: shuts it down, queues
  // WNET_EVENT_UDP_CLOSED and tells the owner. Also called by the manager's
  // periodic check for closed sockets whose report was not taken. 0.
  int OnClose() override;
  int GetSock() override { return m_hSock.load(std::memory_order_acquire); }
  // Waits up to a second for the send queue to empty.
  void WaitForEmpty() override;
  uint32_t GetSockId() override { return m_nSockId.load(std::memory_order_acquire); }
  // Read and watch; write too while a send waits for the system to take it.
  int GetEvent() override;
  void OnAttach(CSockWorkThread* thread) override;

  // Owner side, called by the manager.
  uint32_t SetUserData(uint64_t userData);
  // The oldest event with the current user value, or null; never waits.
  WNET_EVENT* PopupMsg(uint32_t timeout);
  // 17 without a descriptor, 9 when the system refuses, else 0.
  uint32_t LeaveGroup(uint32_t group);
  uint32_t JoinGroup(uint32_t group);
  uint32_t GetBindIP() { return m_dwBindIP.load(); }
  uint16_t GetBindPort() { return m_wBindPort.load(); }
  void SetSockId(uint32_t id) { m_nSockId.store(id, std::memory_order_release); }
  uint32_t GetParam(int id, void* value, int* length);
  uint32_t SetParam(int id, void* value, int* length);
  // One sendto at once, outside the queue and the pacing: -1 when it failed
  // with another error than EAGAIN, else 0 (a datagram refused with EAGAIN
  // is lost).
  int DirectSend(const uint8_t* data, uint32_t length, uint32_t ip, uint16_t port);
  // Queues one datagram and lets the mode's sender send it. 0; 5 bad
  // argument or longer than 1440 bytes (header included); 4 not
  // initialised or closed; 8 queue over its limit; 6 no packet.
  uint32_t Send(const uint8_t* data, uint32_t length, uint32_t ip, uint16_t port);
  // Back to the unused state; no close event. 0.
  uint32_t Close();
  // Replaces the owner's notify record and tells the new owner at once when
  // events wait; 5 for null.
  uint32_t SetNotify(const WBASE_NOTIFY* notify);
  // Binds and sets up the socket. 0; 5 null notify or port 0; 1 a system
  // call failed or the proxy is of a kind that carries no UDP.
  uint32_t Create(uint32_t ip, uint16_t port, BOOL bAsyncSend, const WBASE_NOTIFY* notify,
                  uint64_t userData);
  // Attaches the packet pool and the pacer (null: not paced) and reopens
  // the event queue; 5 for a null pool.
  uint32_t Init(CUdpPackAllocator* pPackAllocator, PacedSender* pPacedSender);
  bool IsClosed() { return m_bClosed.load(); }
  BOOL IsAsyncSend() { return m_bAsyncSend.load() ? TRUE : FALSE; }
  bool IsPaced() { return m_pPacedSender.load() != nullptr; }
  PacedSender* GetPacedSender() { return m_pPacedSender.load(); }

  // Sends queued datagrams until the queue is empty, the pacer refuses or
  // the system cannot take more for now. The base sends nothing.
  virtual void RealSend() {}

  // Diagnostics.
  uint32_t GetQueuedBytes() { return m_nQueuedBytes.load(); }
  uint32_t GetEventCount() { return m_EventQueue.GetMsgCount(); }
  uint32_t GetSendQueueLimit() { return m_nSendQueueLimit.load(); }
  // Datagrams dropped because the system refused them for good.
  uint32_t GetDroppedSends() { return m_nDroppedSends.load(); }
  // Arrived datagrams dropped as unusable (truncated, bad relay header).
  uint32_t GetDroppedReceives() { return m_nDroppedRecvs.load(); }
  bool IsRelayOn() { return m_bRelayOn.load(); }
  uint32_t GetRelayIP() { return m_dwRelayIP.load(); }
  uint16_t GetRelayPort() { return m_wRelayPort.load(); }
  bool IsSendBlocked() { return m_bSendBlocked.load(); }
  // Has the work thread look at the socket again now (it sleeps until a
  // readiness or a wake-up): after its wishes changed, or (tests) after its
  // descriptor was replaced underneath. Any thread.
  void WakeWorkThread();

 protected:
  virtual void InternalPopupMsg() {}
  virtual void InternalClose() {}
  virtual void InternalCreate() {}
  virtual int InternalOnReadable() { return 0; }
  virtual int InternalOnWritable() { return 0; }
  virtual int InternalTrySend() { return 0; }
  virtual int InternalTryRead() { return 0; }
  // Turns the held receive buffer (`length` bytes from ip:port) into an
  // event; receive lock held.
  void InternalOnRecvedData(uint32_t ip, uint16_t port, uint32_t length) REQUIRES(m_RecvLock);

  // The system call behind every send; tests replace it to simulate
  // failures. The sendto result, errno set on failure.
  virtual ssize_t SysSendTo(int fd, const uint8_t* data, size_t length, const sockaddr_in& to);

  // Send queue, under the send lock.
  void PushBack(CUdpPacket* packet);
  void PushFront(CUdpPacket* packet);
  CUdpPacket* PopFront();
  // Tells the owner of the oldest queued event again (after SetNotify).
  void TryRenotify();

  // What became of one datagram handed to the system.
  enum class SendOutcome { kSent, kRetryLater, kDropped };
  SendOutcome SendPacket(CUdpPacket* packet);
  // One sending pass over the queue (takes the send-pass lock).
  void SendPass();
  // Reads until the system has nothing more; 0, or -1 when the socket
  // must end. Receive lock taken inside.
  int ReadLoop();

  std::atomic<int> m_hSock{-1};
  std::atomic<uint32_t> m_nSockId{0};
  std::atomic<bool> m_bClosed{true};
  std::atomic<bool> m_bCloseNotified{true};
  std::atomic<uint64_t> m_u64UserData{0};
  std::atomic<bool> m_bAsyncSend{false};
  std::atomic<uint32_t> m_dwBindIP{0};
  std::atomic<uint16_t> m_wBindPort{0};
  std::atomic<CUdpPackAllocator*> m_pPackAllocator{nullptr};
  std::atomic<PacedSender*> m_pPacedSender{nullptr};

  // One sending pass at a time, so datagrams leave in queue order.
  std::mutex m_SendPassLock;
  WBASELIB::WLock m_SendLock;
  CUdpPacket* m_pQueueHead GUARDED_BY(m_SendLock) = nullptr;
  CUdpPacket* m_pQueueTail GUARDED_BY(m_SendLock) = nullptr;
  std::atomic<uint32_t> m_nQueuedBytes{0};
  std::atomic<uint32_t> m_nSendQueueLimit{kUdpDefaultSendQueueLimit};
  std::atomic<uint32_t> m_dwLastFullLogTime{0};
  std::atomic<bool> m_bFullLogged{false};
  // The system could not take the head datagram for the moment.
  std::atomic<bool> m_bSendBlocked{false};
  // Monotonic ms before which a blocked send is not tried again.
  std::atomic<uint64_t> m_nSendRetryAt{0};

  WBASELIB::WLock m_RecvLock;
  std::atomic<uint64_t> m_nLastRecvTime{0};     // monotonic ms
  WBASELIB::WBuffer* m_pRecvBuffer GUARDED_BY(m_RecvLock) = nullptr;
  WBASELIB::SimpleMsgQueue<WNET_EVENT> m_EventQueue{kUdpEventQueueSize};
  std::atomic<bool> m_bNotified{false};

  std::atomic<bool> m_bRelayOn{false};
  std::atomic<int> m_hProxySock{-1};
  std::atomic<uint32_t> m_dwRelayIP{0};
  std::atomic<uint16_t> m_wRelayPort{0};

  std::atomic<uint32_t> m_dwLastSendFailLogTime{0};
  std::atomic<bool> m_bSendFailLogged{false};
  std::atomic<uint32_t> m_nSendFailures{0};
  std::atomic<uint32_t> m_nDroppedSends{0};
  std::atomic<uint32_t> m_nDroppedRecvs{0};
  std::atomic<uint32_t> m_dwLastDropLogTime{0};
  std::atomic<bool> m_bDropLogged{false};

  std::mutex m_CloseLock;
  // The close event was queued (once per socket); guarded by m_CloseLock.
  bool m_bCloseQueued = false;
  std::atomic<CSockWorkThread*> m_pWorkThread{nullptr};

 private:
  bool NotifyOwner(uint32_t type);
  // Whether a rate-limited line is due now (and marks it written).
  static bool LogDue(std::atomic<uint32_t>& last, std::atomic<bool>& logged);
  void ReleaseQueue() REQUIRES(m_SendLock);

  std::mutex m_NotifyLock;
  WBASE_NOTIFY m_Notify;  // guarded by m_NotifyLock
};

class CEventUdpSock;

// The thread a socket in sender-thread mode sends from.
class CUdpSenderThread : public WBASELIB::WThread {
 public:
  static constexpr uint32_t kMsgSend = 200;

  explicit CUdpSenderThread(CEventUdpSock* sock) : m_pSock(sock) {}
  ~CUdpSenderThread() override;
  int ThreadProcEx() override;

 private:
  CEventUdpSock* m_pSock;
};

// The UDP socket the manager creates: reads on the work thread (and on the
// owner's PopupMsg after a quiet spell) and sends in the mode it was set up
// with.
class CEventUdpSock : public CUdpSock {
 public:
  CEventUdpSock();
  ~CEventUdpSock() override;

  void RealSend() override;

  // The sender thread has handled every request and waits.
  bool IsIdle() { return m_bIdle.load(); }
  // Whether a sender thread runs for this socket.
  bool HasSenderThread();

 protected:
  void InternalPopupMsg() override;
  void InternalClose() override;
  void InternalCreate() override;
  int InternalOnReadable() override { return InternalTryRead(); }
  int InternalOnWritable() override { return InternalTrySend(); }
  int InternalTrySend() override;
  int InternalTryRead() override;

 private:
  friend class CUdpSenderThread;
  // Wakes the sender thread unless a wake-up is already pending.
  void NotifySend();
  // The sender thread's work for one wake-up.
  void SenderPass();
  bool UsesSenderThread() { return m_bAsyncSend.load() && !IsPaced(); }

  std::atomic<bool> m_bIdle{true};
  // A wake-up was posted and the sender thread has not yet started its
  // pass: further sends need not post another.
  std::atomic<bool> m_bWakePending{false};
  // Made the first time the socket runs in sender-thread mode, then kept
  // with the pooled object; guarded by the owner's calls (Create, Close).
  std::unique_ptr<CUdpSenderThread> m_pSender;
};

}  // namespace WNET_NETWORK
