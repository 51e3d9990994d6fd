// The results of connecting and reconnecting threads, on their way to the
// thread that owns session state.
//
// A connector or reconnector thread never changes its session itself: it
// packs its outcome into a SessionAttemptReport and posts it here. The
// mailbox keeps the report and wakes the owning thread (the session
// manager's thread, message SESSION_MSG_ATTEMPT_REPORT) with a thread
// message; that thread takes every waiting report and applies each to its
// session under the session-table write lock, so a session's connection
// state changes on one thread and the threads' only lock is the mailbox's.
//
// The reports themselves stay in the mailbox, not in the message: a message
// the thread never reads (it stopped meanwhile, or its queue was full) loses
// nothing, and whatever is left when the owner unbinds is handed back to be
// disposed of (its socket closed, its security object freed).
//
// Threads: Post from any thread; Bind, Unbind and TakeAll from the owner.
// The mailbox's lock is a leaf: nothing else is taken while it is held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "vezororod/sessionmanager/core/session_event.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/wnetwork/iwnetwork.h"

// One outcome of a connecting or reconnecting thread. While it travels it
// owns the socket of a success (and its security object).
struct SessionAttemptReport {
  enum class Kind { kConnected, kConnectFailed, kReconnected, kReconnectFailed };

  Kind kind = Kind::kConnectFailed;
  uint16_t session_id = 0;
  // The session's attempt serial when the thread reported: a report from a
  // thread the session has since replaced is disposed of, not applied.
  uint32_t serial = 0;
  ServerAddrItem item{};
  ISessionSecurity* security = nullptr;
  uint8_t version = 0;
  uint8_t security_type = 0;
  // Connected: the peer's session id; reconnected: the last number the peer
  // received.
  uint16_t peer_value = 0;
  uint32_t sock = 0;
  uint32_t local_ip = 0;
  uint16_t local_port = 0;
  // What a TCP server sent behind its ack, and whether it closed meanwhile.
  std::vector<uint8_t> early;
  bool early_closed = false;
  // The session's shared UDP socket, which disposing never closes.
  uint32_t udp_listen_sock = 0;

  bool IsSuccess() const { return kind == Kind::kConnected || kind == Kind::kReconnected; }

  // Undoes a success that no session takes: closes its socket (a shared UDP
  // socket stays open) and frees its security object. Nothing for failures.
  void Dispose(IWNetwork* network) {
    if (!IsSuccess()) return;
    if (network != nullptr && sock != 0) {
      if (item.wAddrType == SESSION_ADDR_TCP) {
        network->TCP_Close(sock);
      } else if (sock != udp_listen_sock) {
        network->UDP_Close(sock);
      }
    }
    sock = 0;
    if (security != nullptr) CSessionSecurityFacroty::FreeSecurity(security);
    security = nullptr;
  }
};

using SessionAttemptReportPtr = std::unique_ptr<SessionAttemptReport>;

class CSessionReports {
 public:
  CSessionReports() = default;
  CSessionReports(const CSessionReports&) = delete;
  CSessionReports& operator=(const CSessionReports&) = delete;

  // From now on reports wait here and `thread` is woken with message `msg`.
  void Bind(WBASELIB::WThread* thread, uint32_t msg) {
    WBASELIB::WAutoLock hold(&m_Lock);
    m_pThread = thread;
    m_dwMsg = msg;
  }
  // Refuses further reports; returns those still waiting.
  std::vector<SessionAttemptReportPtr> Unbind() {
    WBASELIB::WAutoLock hold(&m_Lock);
    m_pThread = nullptr;
    std::vector<SessionAttemptReportPtr> left;
    left.swap(m_Waiting);
    return left;
  }
  // Keeps `report` for the owning thread and wakes it; false (the report
  // stays with the caller) when no thread is bound, i.e. the session runs
  // without a manager and its reporting thread applies the report itself.
  bool Post(SessionAttemptReportPtr& report) {
    WBASELIB::WThread* thread;
    uint32_t msg;
    {
      WBASELIB::WAutoLock hold(&m_Lock);
      if (m_pThread == nullptr) return false;
      m_Waiting.push_back(std::move(report));
      thread = m_pThread;
      msg = m_dwMsg;
    }
    // Woken after the lock is released, so that the thread does not wake
    // only to wait for it. The thread object outlives every reporting
    // thread (the owner stops them before it unbinds). A lost wake-up delays
    // the report to the thread's next round, at most its idle wait.
    WBASELIB::WThread::PostThreadMessage(thread, msg, 0, 0);
    return true;
  }
  // Every waiting report, oldest first. The owning thread.
  std::vector<SessionAttemptReportPtr> TakeAll() {
    WBASELIB::WAutoLock hold(&m_Lock);
    std::vector<SessionAttemptReportPtr> taken;
    taken.swap(m_Waiting);
    return taken;
  }

 private:
  WBASELIB::WPlainLock m_Lock;
  WBASELIB::WThread* m_pThread GUARDED_BY(m_Lock) = nullptr;
  uint32_t m_dwMsg GUARDED_BY(m_Lock) = 0;
  std::vector<SessionAttemptReportPtr> m_Waiting GUARDED_BY(m_Lock);
};
