// The session manager's KCP flush thread: wake-ups for single sessions
// (message 200) and sweeps over every session's KCP block when the earliest
// block it scheduled falls due. While every block is idle it waits for the
// next wake-up without a time limit.
#include <algorithm>

#include "vezororod/sessionmanager/wsession_manager.h"

void CWSessionManager::KcpFlsuhThread::Stop() {
  // A wake-up first, so a thread waiting for messages ends at once.
  WBASELIB::WThread::PostThreadMessage(this, WBASELIB::WTHREAD_MSG_STOP, 0, 0);
  StopThread();
}

int CWSessionManager::KcpFlsuhThread::ThreadProcEx() {
  // When the earliest scheduled block falls due, on the layer's clock (the
  // clock the blocks run on); none while no block has work.
  KcpDue due;
  bool swept = false;
  for (;;) {
    uint32_t wait = INFINITE;
    if (due.pending) {
      const int64_t left = CWSession::KcpTickDiff(due.at, m_pManager->m_GlobalConfig.Now());
      // A block never asks for more than the engine's interval; the bound
      // also covers a clock that jumped. A block still due right after a
      // sweep (its nested updates ran out) waits a millisecond rather than
      // turning the thread into a busy loop.
      wait = static_cast<uint32_t>(std::clamp<int64_t>(left, swept ? 1 : 0, kSweepInterval));
    }
    swept = false;
    waits_unbounded.store(wait == INFINITE);
    WBASE_MSG msg{};
    const int result = WaitForThreadMsg(wait, &msg);
    waits_unbounded.store(false);
    if (result == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (result == WBASELIB::WTHREAD_WAIT_MSG) {
      // Drain every queued wake-up in one pass.
      do {
        if (msg.message == SESSION_MSG_KCP_FLUSH) {
          m_pManager->KcpUpdateSession(static_cast<uint16_t>(msg.lParam & 0xFFFF), &due);
        }
      } while (PeekMessage(&msg));
      wakes.fetch_add(1);
    }
    if (due.pending && CWSession::KcpTickDiff(due.at, m_pManager->m_GlobalConfig.Now()) <= 0) {
      due = KcpDue{};
      m_pManager->CheckSessionKcpUpdate(&due);
      sweeps.fetch_add(1);
      swept = true;
    }
  }
  return 0;
}

void CWSessionManager::KcpDue::Merge(uint32_t when) {
  if (!pending || CWSession::KcpTickDiff(when, at) < 0) at = when;
  pending = true;
}

void CWSessionManager::KcpUpdateSession(uint16_t session_id, KcpDue* due) {
  WithSession(session_id, LockKind::kRead, [due](CWSession* session) {
    uint32_t when = 0;
    if (session->KcpUpdate(&when) && due != nullptr) due->Merge(when);
  });
}

void CWSessionManager::CheckSessionKcpUpdate(KcpDue* due) {
  WBASELIB::WAutoRDLock hold(&m_SessionLock);
  for (auto& [id, session] : m_mapSession) {
    uint32_t when = 0;
    if (session->KcpUpdate(&when) && due != nullptr) due->Merge(when);
  }
}
