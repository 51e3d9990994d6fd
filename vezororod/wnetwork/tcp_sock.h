// One TCP connection of the socket layer, outgoing or accepted: its
// descriptor, its queue of events for the owner, its queue of outgoing
// buffers with a byte limit, its receive path and idle time-out, and its
// connect, directly or through the process-wide proxy.
//
// Socket objects are pooled and owned by the TCP manager, which resolves ids
// and calls the owner-side operations (Connect, Create, Accept, Send,
// PopupMsg, SetNotify, parameters, Close) under its lock; the work thread
// calls the IWSock operations; the manager's timer calls IsTimeout and
// OnClose. The owner sees only events and result codes.
//
// Three rules the owner can rely on:
// - received bytes are never dropped: when the event queue is full or no
//   buffer can be had the socket stops reading (the peer's sends then wait)
//   until the owner takes events again;
// - the owner hears exactly one close (WNET_EVENT_TCP_CLOSED, or
//   WNET_EVENT_TCP_CONNECT_FAILED for a connection that never came up): the
//   queue always keeps a slot for it;
// - data events are announced when the queue turns non-empty, so the owner
//   takes events until PopupMsg returns null.
//
// Locks: the send lock (send queue and every send), the receive lock
// (reading, the accepting hand-over and SetNotify's look at the queue), the
// close lock (OnClose), and three short leaf locks (notify records, event
// pushes, the queue's own). Order: close or send or receive lock, then the
// leaf locks; the work thread's lock and the manager's lock come before all
// of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/wlock.h"
#include "baselib/wmemory_allocator.h"
#include "baselib/wmsg_queue.h"
#include "vezororod/wnetwork/sock_work_thread.h"
#include "vezororod/wnetwork/wnet_global.h"
#include "vezororod/wnetwork/wnet_types.h"

namespace WNET_NETWORK {

// The listen manager's record of one accepted descriptor; the TCP socket
// takes over the descriptor, addresses and notify records from it.
struct AcceptItem {
  int sock;                     // the accepted descriptor
  WBASE_NOTIFY notify;          // the listener's owner: the socket's owner after the hand-over
  uint32_t dwLocalIP;           // network byte order
  uint16_t wLocalPort;          // host byte order
  uint32_t dwRemoteIP;          // network byte order
  uint16_t wRemotePort;         // host byte order
  uint32_t dwAcceptTime;        // ms, when the accept pass started
  uint32_t dwAcceptTimeout;     // ms the connection may take to send its first bytes
  WBASE_NOTIFY internalNotify;  // the listen manager's own: events while accepting
  uint32_t nListenId;           // 1..63
};

// Largest single send.
constexpr uint32_t kTcpMaxSendLength = 65535;
// Largest piece handed to one send() call: a whole queued buffer, so a
// large send costs one system call, not one per page.
constexpr uint32_t kTcpMaxSendPiece = 65536;
// The receive buffer: the largest chunk one data event carries. Large
// enough that a busy stream costs few events; each chunk is copied into a
// buffer of its own size class, so small chunks stay small.
constexpr uint32_t kTcpRecvBufferSize = 65536;
// Received bytes waiting for the owner beyond which reading stops, so a
// socket holds no more than a queue of 1,000 small chunks would.
constexpr uint32_t kTcpRecvQueueBytes = 8u << 20;
// Events a socket's queue holds; the last slot is kept for the close event.
constexpr uint32_t kTcpEventQueueSize = 1000;
constexpr uint32_t kTcpReservedEventSlots = 1;
// Sending pauses while the owner leaves this many events untaken.
constexpr uint32_t kTcpSendPauseEvents = 800;
// Reading that stopped for a full queue resumes once the owner has taken
// the queue down to this many events and half the bytes.
constexpr uint32_t kTcpRecvResumeEvents = kTcpEventQueueSize / 2;
constexpr uint32_t kTcpRecvResumeBytes = kTcpRecvQueueBytes / 2;
// Reading that stopped because no event or buffer could be had is retried
// after this long.
constexpr uint32_t kTcpRecvRetryMs = 10;
constexpr uint32_t kTcpDefaultSendQueueLimit = 0x40000;
constexpr uint32_t kTcpDefaultIdleTimeout = 900000;
constexpr uint32_t kTcpIdleTimeoutNever = 0xFFFFFFFF;

class CTcpSock : public IWSock {
 public:
  CTcpSock();
  ~CTcpSock() override;
  CTcpSock(const CTcpSock&) = delete;
  CTcpSock& operator=(const CTcpSock&) = delete;

  // IWSock (work thread).
  int OnConnect() override;
  int OnAccept() override { return 0; }
  int OnRead() override;
  int OnWrite() override;
  int OnClose() override;
  int GetSock() override { return m_hSock.load(std::memory_order_acquire); }
  void WaitForEmpty() override;
  uint32_t GetSockId() override { return m_nSockId.load(std::memory_order_acquire); }
  int GetEvent() override;
  void OnAttach(CSockWorkThread* thread) override;

  // Owner side, called by the manager.
  // Does nothing: the library's buffer pool is used throughout. 0.
  uint32_t Init(WBASELIB::WMemoryAllocator* pAllocator);
  // Opens an outgoing connection. timeout: 0 asynchronous (the work thread
  // raises WNET_EVENT_TCP_CONNECTED, or the manager on the caller's thread
  // when the handshake had completed before the call returned), 0xFFFFFFFF
  // blocking, else at most that many ms. *pConnectedNow is set when the
  // connection is up on return. 0; 1 failed; 5 bad argument; 6 no receive buffer. On
  // failure the object is closed again and raises no event.
  uint32_t Connect(uint32_t ip, uint16_t port, uint32_t timeout, const WBASE_NOTIFY* notify,
                   uint64_t userData, int8_t* pConnectedNow);
  // Takes over an accepted descriptor; 0, or 6 with the descriptor left to
  // the caller (see GiveUpDescriptor).
  uint32_t Create(const AcceptItem& item);
  // Forgets the descriptor without closing it (a failed Create).
  void GiveUpDescriptor() { m_hSock.store(-1, std::memory_order_release); }
  // The listen manager took the connection: events now go to the owner.
  uint32_t Accept();
  // 0 sent or queued; 16 not connected; 5 null data, length 0 or below or
  // above 65,535; 8 the queue is over its limit (not with force); 9 a send
  // failed; 6 no buffer.
  uint32_t Send(const char* data, int length, BOOL force);
  // The oldest event with the current user value, or null; never waits.
  WNET_EVENT* PopupMsg(uint32_t timeout);
  // Replaces the owner's notify record and, when events wait, tells the new
  // owner at once; 5 for null.
  uint32_t SetNotify(const WBASE_NOTIFY* notify);
  uint32_t SetUserData(uint64_t userData);
  uint32_t PauseRead(BOOL pause);
  uint32_t SetParam(int id, void* value, int* length);
  uint32_t GetParam(int id, void* value, int* length);
  // No data for the idle time-out (monotonic clock).
  bool IsTimeout();
  // The close was queued but its announcement failed: announce it again.
  bool IsCloseUnreported() { return m_bCloseQueued.load() && !m_bCloseReported.load(); }
  bool IsClosed() { return m_bClosed.load(); }
  bool IsConnected() { return m_bConnected.load(); }
  // Back to the free state: descriptor closed, queues emptied, records
  // cleared. The id, addresses and proxy copy stay. 0.
  uint32_t Close();
  void GetLocalAddress();

  void SetSockId(uint32_t id) { m_nSockId.store(id, std::memory_order_release); }
  uint32_t GetEventCount() { return m_EventQueue.GetMsgCount(); }
  uint32_t GetQueuedBytes() { return m_nQueuedBytes.load(); }

 protected:
  virtual int InternalPreSend(const uint8_t* data, uint32_t length) { return 0; }
  virtual int InternalTrySend() { return 0; }
  virtual int InternalTryRead() { return 0; }
  // Queues one received chunk; false when it could not be queued (no event,
  // no buffer, or the queue has no room for data): the caller keeps the
  // bytes and stops reading.
  virtual bool InternalOnRecvedData(const uint8_t* data, uint32_t length, uint32_t ip,
                                    uint16_t port);
  // Queues a buffer holding `length` received bytes (its reference passes
  // to the event) and tells whoever waits for data. False when no event
  // could be had or the queue has no room: the buffer stays the caller's
  // and reading stops for a while.
  bool QueueReceivedBuffer(WBASELIB::WBuffer* buffer, uint32_t length);
  // Retires the completed head of the send queue (send lock held).
  virtual void InternalOnSendedData() REQUIRES(m_SendLock);

  // Sends as much as the kernel takes now (send lock held): bytes sent, or
  // -1 when a send failed.
  int SendDirect(const uint8_t* data, uint32_t length);
  // Whether the queue has room for an event other than the close.
  bool HasRoomForData() { return m_EventQueue.GetMsgCount() + kTcpReservedEventSlots < kTcpEventQueueSize; }
  // Whether another received chunk may be read now.
  bool MayQueueReceived() {
    return m_nRecvQueuedBytes.load(std::memory_order_acquire) < kTcpRecvQueueBytes && HasRoomForData();
  }
  // Whether the owner has taken enough for stopped reading to resume.
  bool BelowResumeLevel(uint32_t events) {
    return events <= kTcpRecvResumeEvents &&
           m_nRecvQueuedBytes.load(std::memory_order_acquire) <= kTcpRecvResumeBytes;
  }
  // Reading stopped for lack of room: remember it, and undo it at once when
  // the owner drained the queue meanwhile.
  void StallForRoom();
  void StallForMemory();
  void WakeThread();

  std::atomic<bool> m_bClosed{true};
  std::atomic<bool> m_bCloseReported{true};
  std::atomic<bool> m_bReadPaused{false};
  std::atomic<bool> m_bSendBlocked{false};
  std::atomic<bool> m_bConnected{false};
  std::atomic<int> m_hSock{-1};
  std::atomic<uint32_t> m_nSockId{0};
  std::atomic<bool> m_bAccepting{false};
  std::atomic<uint64_t> m_u64UserData{0};

  WBASELIB::WLock m_SendLock;
  WBASELIB::WBuffer* m_pSendHead GUARDED_BY(m_SendLock) = nullptr;
  WBASELIB::WBuffer* m_pSendTail GUARDED_BY(m_SendLock) = nullptr;
  std::atomic<uint32_t> m_nQueuedBytes{0};
  std::atomic<uint32_t> m_nSendQueueLimit{kTcpDefaultSendQueueLimit};

  WBASELIB::WLock m_RecvLock;
  std::atomic<uint64_t> m_nLastActivity{0};
  std::atomic<uint32_t> m_nIdleTimeout{kTcpDefaultIdleTimeout};
  WBASELIB::WBuffer* m_pRecvBuffer GUARDED_BY(m_RecvLock) = nullptr;
  // Bytes in the receive buffer that are still to be queued.
  uint32_t m_nPendingLen GUARDED_BY(m_RecvLock) = 0;
  // Payload bytes of the data events in the queue.
  std::atomic<uint32_t> m_nRecvQueuedBytes{0};
  // Reading waits for the owner to take events.
  std::atomic<bool> m_bRxQueueFull{false};
  // Reading waits until then (ms, monotonic) for an event or a buffer.
  std::atomic<uint64_t> m_nRxRetryAt{0};

  WBASELIB::SimpleMsgQueue<WNET_EVENT> m_EventQueue{kTcpEventQueueSize};
  // Makes the room test and the push of an event one step.
  std::mutex m_EventPushLock;

  std::atomic<uint32_t> m_dwRemoteIP{0};
  std::atomic<uint32_t> m_dwLocalIP{0};
  std::atomic<uint16_t> m_wRemotePort{0};
  std::atomic<uint16_t> m_wLocalPort{0};
  WNET_PROXY m_Proxy;  // written by Connect only
  std::atomic<bool> m_bOwnerTold{false};

  // The close event was queued (once per connection) and its type.
  WBASELIB::WLock m_CloseLock;
  std::atomic<bool> m_bCloseQueued{false};
  uint32_t m_nCloseType GUARDED_BY(m_CloseLock) = WNET_EVENT_TCP_CLOSED;

  std::atomic<CSockWorkThread*> m_pWorkThread{nullptr};

 private:
  uint32_t DirectConnect(uint32_t ip, uint16_t port, uint32_t timeout, int8_t* pConnectedNow);
  uint32_t ProxyConnect(const WNET_PROXY& proxy, uint32_t ip, uint16_t port, uint32_t timeout,
                        int8_t* pConnectedNow);
  // A zero-filled event of `type` carrying the socket's id, addresses and
  // user value; null when the pool is empty.
  WNET_EVENT2* MakeEvent(uint32_t type);
  // Pushes the event; data and send-complete events leave the reserved
  // slot free. `count` gets the count after the push.
  bool QueueEvent(WNET_EVENT2* event, bool is_close, uint32_t* count = nullptr);
  // Queues a send-complete event and tells the owner; clears send blocked
  // once the owner was told.
  void RaiseSendComplete();
  bool NotifyOwner(uint32_t type);
  bool NotifyListen(uint32_t type);
  void ReleaseSendQueue() REQUIRES(m_SendLock);

  // Guards both notify records.
  std::mutex m_NotifyLock;
  WBASE_NOTIFY m_OwnerNotify;
  WBASE_NOTIFY m_ListenNotify;
};

// The TCP socket driven by the poll() work threads: non-blocking sends on
// the caller's thread while nothing is queued, the rest from the work thread
// on write readiness, and reading until the kernel has nothing more.
class CEventTcpSock : public CTcpSock {
 public:
  CEventTcpSock() = default;
  ~CEventTcpSock() override = default;

 protected:
  int InternalPreSend(const uint8_t* data, uint32_t length) override;
  int InternalTrySend() override;
  int InternalTryRead() override;
};

}  // namespace WNET_NETWORK
