// The session manager's KCP flush thread: wake-ups for single sessions
// (message 200) and the 10 ms sweep over every session's KCP block.
#include "baselib/wbase_time.h"
#include "vezororod/sessionmanager/wsession_manager.h"

void CWSessionManager::KcpFlsuhThread::Stop() {
  // A wake-up first, so a thread waiting for messages ends at once.
  WBASELIB::WThread::PostThreadMessage(this, WBASELIB::WTHREAD_MSG_STOP, 0, 0);
  StopThread();
}

int CWSessionManager::KcpFlsuhThread::ThreadProcEx() {
  // The sweep is paced by the monotonic clock (never the time of day, which
  // may jump), whatever clock the sessions themselves run on.
  uint64_t last_sweep = WBASELIB::MonotonicTickMs();
  for (;;) {
    WBASE_MSG msg{};
    const int result = WaitForThreadMsg(kSweepInterval, &msg);
    if (result == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (result == WBASELIB::WTHREAD_WAIT_MSG) {
      // Drain every queued wake-up in one pass.
      do {
        if (msg.message == SESSION_MSG_KCP_FLUSH) {
          m_pManager->KcpUpdateSession(static_cast<uint16_t>(msg.lParam & 0xFFFF));
        }
      } while (PeekMessage(&msg));
    }
    const uint64_t now = WBASELIB::MonotonicTickMs();
    if (now - last_sweep >= kSweepInterval) {
      m_pManager->CheckSessionKcpUpdate();
      sweeps.fetch_add(1);
      last_sweep = now;
    }
  }
  return 0;
}

void CWSessionManager::KcpUpdateSession(uint16_t session_id) {
  WithSession(session_id, LockKind::kRead, [](CWSession* session) { session->KcpUpdate(); });
}

void CWSessionManager::CheckSessionKcpUpdate() {
  WBASELIB::WAutoRDLock hold(&m_SessionLock);
  for (auto& [id, session] : m_mapSession) session->KcpUpdate();
}
