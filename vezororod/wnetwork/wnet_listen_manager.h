// The listening TCP sockets of the socket layer and the accept thread that
// serves them.
//
// Up to 63 sockets listen at once (listen ids 1 to 63). The accept thread
// waits on all of them with poll() and accepts every waiting connection;
// each becomes a TCP socket of the TCP manager at once, but stays pending
// until its first data arrives. Only then is it handed to the listener that
// accepted it: a WNET_EVENT_TCP_ACCEPTED event goes into the listen id's
// queue and the listener is told (listen id, WNET_EVENT_TCP_ACCEPTED); the
// TCP socket then tells the listener (socket id, WNET_EVENT_TCP_DATA). A
// connection that stays silent past its accept time-out (15 s unless set)
// is closed without the listener ever seeing it.
//
// The accepted sockets report to the accept thread through a notify record
// of this manager (a thread message per event), each carrying the sequence
// number of its accept, so a late report about a connection that is gone is
// never taken for a newer connection that reuses its socket id.
//
// Threads: any thread may call the IListenManager operations; the accept
// thread runs accept, hand-over, close handling and time-outs and makes
// every notification, while holding the manager lock: listeners' callbacks
// must only hand the notice on (they may call PopupMsg). Start and Stop only
// from the thread that starts and stops the library. Lock order: the
// manager lock, then the TCP manager's locks (inside CreateSock and
// EndAccept); the TCP manager never calls in here directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/wlock.h"
#include "baselib/wmsg_queue.h"
#include "baselib/wthread.h"
#include "vezororod/wnetwork/tcp_manager.h"
#include "vezororod/wnetwork/tcp_sock.h"
#include "vezororod/wnetwork/wnet_types.h"

namespace WNET_NETWORK {

constexpr uint32_t kMaxListenSocks = 63;
constexpr int kListenBacklog = 128;
constexpr uint32_t kListenQueueSize = 1000;
constexpr uint32_t kDefaultAcceptTimeout = 15000;
// The accept thread's wait while a full queue is told again each round, and
// its longest wait without an eventfd to wake it (ms).
constexpr int kListenPollMs = 10;
// Thread message carrying an accepted socket's event.
constexpr uint32_t kListenSockEventMsg = 200;
// After the system ran out of descriptors, a listen socket is not accepted
// on for this long (ms).
constexpr uint32_t kAcceptBackoffMs = 100;
// A handed-over connection's record is kept this long (ms) for a close that
// may still come through the accept thread; the owner hears of any later
// close from the socket itself.
constexpr uint32_t kHandedOverRecordMs = 60000;

// One handed-over connection whose close may still reach the accept thread.
struct tag_RecvedDataSock {
  bool bAcceptNotified;    // the listener took the WNET_EVENT_TCP_ACCEPTED notice
  uint32_t dwHandOverTime;  // ms, monotonic
  uint32_t dwLastFailedTime;  // ms of the last notice not taken; 0 when taken
  bool bClosed;
  bool bCloseNotified;
  uint32_t nListenId;
  uint32_t nAcceptSeq;  // which accept the record belongs to
};

class IListenManager {
 public:
  virtual ~IListenManager() = default;
  // 0 when copied into the slot; 1 not started, id outside 1..63, null
  // notify or free slot.
  virtual uint32_t SetNotify(uint32_t id, const WBASE_NOTIFY* notify) = 0;
  // The oldest queued event of a listen id, or null; never waits.
  virtual WNET_EVENT* PopupMsg(uint32_t id, uint32_t timeout) = 0;
  // Only WNET_PARAM_ACCEPT_TIMEOUT (ms) with a length of exactly 4 on a
  // listening id; else 1.
  virtual uint32_t GetParam(uint32_t id, int param, void* value, int* length) = 0;
  virtual uint32_t SetParam(uint32_t id, int param, void* value, int* length) = 0;
  // 0 when a listening slot was freed; 1 otherwise.
  virtual uint32_t RemoveListen(uint32_t id) = 0;
  // The listen id 1..63, or 0.
  virtual uint32_t AddListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY* notify) = 0;
  virtual void Stop() = 0;
  // 5 for a null callback; 1 when the accept thread cannot start; else 0.
  virtual uint32_t Start(IListenCallback* callback) = 0;
};

class CWNetListenManager : public WBASELIB::WThread, public IListenManager {
 public:
  CWNetListenManager();
  // Stops first.
  ~CWNetListenManager() override;

  int ThreadProcEx() override;

  uint32_t SetNotify(uint32_t id, const WBASE_NOTIFY* notify) override;
  WNET_EVENT* PopupMsg(uint32_t id, uint32_t timeout) override;
  uint32_t GetParam(uint32_t id, int param, void* value, int* length) override;
  uint32_t SetParam(uint32_t id, int param, void* value, int* length) override;
  uint32_t RemoveListen(uint32_t id) override;
  uint32_t AddListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY* notify) override;
  void Stop() override;
  uint32_t Start(IListenCallback* callback) override;

  // Diagnostics.
  uint32_t GetPendingCount();
  uint32_t GetHandedOverCount();
  uint32_t GetCheckPeriod();
  // Connections accepted, listen errors raised and accept back-offs since
  // the manager was made.
  uint32_t GetAcceptCount() const { return m_nAccepted.load(); }
  uint32_t GetListenErrorCount() const { return m_nListenErrors.load(); }
  uint32_t GetBackoffCount() const { return m_nBackoffs.load(); }

 private:
  struct ListenItem {
    int sock = -1;  // -1 marks a free slot
    WBASE_NOTIFY notify{};
    uint32_t dwLocalIP = 0;
    uint16_t wLocalPort = 0;
    uint32_t dwAcceptTimeout = kDefaultAcceptTimeout;
    WBASELIB::SimpleMsgQueue<WNET_EVENT> queue{kListenQueueSize};
    // Monotonic ms before which the slot is not accepted on (out of
    // descriptors); whether that back-off was logged.
    uint64_t backoffUntil = 0;
    bool backingOff = false;
  };
  struct PendingAccept {
    AcceptItem item;
    uint32_t seq;
  };

  // The accepted sockets' notify: posts the event to the accept thread.
  static int SockEventCallback(uint32_t seq, uint64_t type, int64_t id, uint32_t reserved,
                               uint64_t self);
  void Wake();
  bool SlotInUseLocked(uint32_t id) const REQUIRES(m_Lock) {
    return m_pItems && id >= 1 && id <= kMaxListenSocks && m_pItems[id - 1].sock >= 0;
  }
  // Accepts every waiting connection of a slot; 0, or 1 when accept failed
  // with an error that is not about one connection or a passing shortage.
  // The accept thread calls these with m_Lock held.
  uint32_t Accept(uint32_t slot) REQUIRES(m_Lock);
  void OnError(uint32_t slot) REQUIRES(m_Lock);
  void ProcessMessages();
  void OnSockRecvComplete(uint32_t id, uint32_t seq);
  void OnSockClosed(uint32_t id, uint32_t seq);
  void CheckAcceptTimeout() REQUIRES(m_Lock);
  // Closes the slot and every connection of it the listener does not own.
  void FreeListenItemLocked(uint32_t id) REQUIRES(m_Lock);

  std::atomic<IListenCallback*> m_pCallback{nullptr};
  WBASELIB::WLock m_Lock;
  std::unique_ptr<ListenItem[]> m_pItems GUARDED_BY(m_Lock);
  uint32_t m_nCheckPeriod GUARDED_BY(m_Lock) = kDefaultAcceptTimeout;
  std::map<uint32_t, PendingAccept> m_Pending GUARDED_BY(m_Lock);
  std::map<uint32_t, tag_RecvedDataSock> m_Handed GUARDED_BY(m_Lock);
  uint32_t m_nNextSeq GUARDED_BY(m_Lock) = 0;
  int m_nWakeFd = -1;
  std::atomic<bool> m_bWakePending{false};
  std::atomic<uint32_t> m_nAccepted{0};
  std::atomic<uint32_t> m_nListenErrors{0};
  std::atomic<uint32_t> m_nBackoffs{0};
};

}  // namespace WNET_NETWORK
