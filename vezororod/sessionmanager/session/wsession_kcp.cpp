// CWSession's KCP transport: the control block of a session whose address
// is of type KCP, sending whole messages through it, feeding it received
// datagrams and delivering the messages it completes, and the clock the
// manager's flush thread drives it with.
#include <algorithm>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/wsession.h"

using FRAMEWORKSDK::ComPtr;

namespace {

// How often KcpCheck may update again at once; the engine never asks for
// more than one immediate update after a flush, this only bounds the nesting.
constexpr int kKcpNestedUpdates = 2;

}  // namespace

int SessionUdpOutput(const uint8_t* data, int length, IKCPCB* /*kcp*/, void* user) {
  if (user == nullptr) return 0;
  return static_cast<CWSession*>(user)->KcpSend(data, length);
}

int64_t CWSession::KcpTickDiff(uint32_t a, uint32_t b) {
  const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  if (d > -1000000 && d < 1000000) return d;
  return a < b ? 1 : -1;
}

void CWSession::KcpCreate() {
  if (m_CurServerItem.wAddrType != SESSION_ADDR_KCP || m_pKcp.load() != nullptr) return;
  IKCPCB* kcp = ikcp_create(kKcpConv, this);
  if (kcp == nullptr) {
    // Without a control block the peer could not read a single message:
    // sends are refused (see Send) and the owner closes the session.
    SESSION_LOG("Create kcp failed,out of memory,sessionid = %d.\n", m_wSessionID);
    return;
  }
  ikcp_setoutput(kcp, &SessionUdpOutput);
  ikcp_wndsize(kcp, 128, 128);
  ikcp_nodelay(kcp, 1, 10, 2, 1);
  kcp->rx_minrto = 30;
  kcp->fastresend = 1;
  kcp->stream = 0;
  const uint32_t now = Now();
  ikcp_update(kcp, now);
  {
    WBASELIB::WAutoLock hold(&m_KcpLock);
    m_dwKcpNextCheck = now;
    m_dwKcpLastUpdate.store(now);
    m_dwKcpSendBytes.store(0);
    m_nKcpNesting = 0;
    m_bKcpScheduled = false;
    m_pKcp.store(kcp);
  }
  // A new block for the flush thread's schedule.
  KcpWakeFlushThread();
}

void CWSession::KcpWakeFlushThread() {
  // A session outside a running manager has no flush thread to wake.
  if (m_KcpNotify.pCallback == nullptr && m_KcpNotify.nNotifyMode != WBASE_NOTIFYMODE_MSGQUEUE) return;
  SessionNotify(m_KcpNotify, m_wSessionID, SESSION_EVENT_KCP_FLUSH);
}

bool CWSession::KcpIdleLocked() const {
  const IKCPCB* kcp = m_pKcp.load();
  return kcp == nullptr || (kcp->nsnd_que == 0 && kcp->nsnd_buf == 0 && kcp->ackcount == 0 && kcp->probe == 0 &&
                            kcp->rmt_wnd != 0);
}

void CWSession::KcpRelease() {
  WBASELIB::WAutoLock hold(&m_KcpLock);
  IKCPCB* kcp = m_pKcp.exchange(nullptr);
  ikcp_release(kcp);
  m_dwKcpSendBytes.store(0);
  m_bKcpScheduled = false;
}

HRESULT CWSession::KcpSendMessage(const uint8_t* data, uint32_t length) {
  int result;
  bool wake;
  {
    WBASELIB::WAutoLock hold(&m_KcpLock);
    IKCPCB* kcp = m_pKcp.load();
    if (kcp == nullptr) return E_FAIL;
    result = ikcp_send(kcp, data, static_cast<int>(length));
    m_dwKcpSendBytes.store(kcp->nsnd_bytes);
    wake = KcpWakeNeededLocked();
  }
  if (result < 0) {
    SESSION_LOG("Kcp send failed,sessionid = %d,datalen = %d,result = %d.\n", m_wSessionID, static_cast<int>(length),
                result);
    return E_FAIL;
  }
  // An idle block is in nobody's schedule: the flush thread may be waiting
  // without a time limit. A scheduled one is updated within the engine's
  // interval anyway; it is woken only when that update is overdue.
  if (wake || Now() - m_dwKcpLastUpdate.load() > kKcpWakeGap) KcpWakeFlushThread();
  return S_OK;
}

int CWSession::KcpSend(const uint8_t* data, int length) {
  if (data != nullptr && length > 0) InternalSend(data, static_cast<uint32_t>(length));
  return 0;
}

void CWSession::KcpInput(const uint8_t* data, uint32_t length, uint32_t sock) {
  bool wake;
  {
    WBASELIB::WAutoLock hold(&m_KcpLock);
    IKCPCB* kcp = m_pKcp.load();
    if (kcp == nullptr) return;
    ikcp_input(kcp, data, static_cast<long>(length));
    m_dwKcpSendBytes.store(kcp->nsnd_bytes);
    m_bDataReceived.store(true);
    KcpDeliverLocked(sock);
    // Received data is acknowledged by the next flush.
    wake = KcpWakeNeededLocked() && !KcpIdleLocked();
  }
  if (wake) KcpWakeFlushThread();
  CheckBufferBlock();
}

void CWSession::KcpDeliverLocked(uint32_t sock) {
  IKCPCB* kcp = m_pKcp.load();
  if (kcp == nullptr) return;
  // Messages are taken by their size, so none can stay at the head of the
  // receive queue and hold back the ones behind it.
  for (int size = ikcp_peeksize(kcp); size >= 0; size = ikcp_peeksize(kcp)) {
    // KCP has acknowledged these messages: a full event queue leaves them in
    // its receive queue, whose shrinking window stops the sender, until
    // GetEvent makes room (ResumeHeldData).
    SessionEventQueue* queue = m_pEventQueue;
    if (queue != nullptr && !m_bAppClosed.load() && queue->GetMsgCount() >= ReceiveLimit(queue->GetCapacity()) &&
        HoldReceive(queue)) {
      return;
    }
    if (static_cast<uint32_t>(size) > kKcpMaxMessage) {
      ikcp_recv(kcp, nullptr, size);
      SESSION_LOG("Kcp message too large,dropped,sessionid = %d,sock = %d,datalen = %d.\n", m_wSessionID,
                  static_cast<int>(sock), size);
      continue;
    }
    ComPtr<IWBuffer> buffer;
    uint8_t* bytes = nullptr;
    if (m_pGlobalConfig->m_pMemoryAllocator != nullptr) {
      m_pGlobalConfig->m_pMemoryAllocator->Alloc(static_cast<uint32_t>(std::max(size, 1)), buffer.Put());
    }
    if (!buffer || FAILED(buffer->GetBuffer(&bytes)) || bytes == nullptr) {
      ikcp_recv(kcp, nullptr, size);
      SESSION_LOG(
          "Process udp data packet failed,alloc real buffer failed,sessionid = %d,sock = %d,\t\t\t\t\t\t\t datalen = "
          "%d.\n",
          m_wSessionID, static_cast<int>(sock), size);
      break;
    }
    ikcp_recv(kcp, bytes, size);
    buffer->SetDataLen(static_cast<uint32_t>(size));
    SessionEventPtr event = m_pGlobalConfig->MakeEvent();
    if (!event) {
      SESSION_LOG("Process udp data packet failed,alloca event failed,sessionid = %d,sock = %d.\n", m_wSessionID,
                  static_cast<int>(sock));
      continue;
    }
    event->nEventType = SESSION_EVENT_DATA;
    event->wSessionID = m_wSessionID;
    event->dwSock = sock;
    event->bTcp = 0;
    GetUserData(&event->u64UserData1, &event->u64UserData2);
    event->pData = bytes;
    event->nDataLen = static_cast<uint32_t>(size);
    event->pBuffer = buffer.Detach();
    PushEvent(std::move(event));
  }
}

bool CWSession::KcpUpdate(uint32_t* due) {
  if (m_pKcp.load() == nullptr) return false;
  WBASELIB::WAutoLock hold(&m_KcpLock);
  KcpUpdateLocked();
  m_bKcpScheduled = !KcpIdleLocked();
  if (m_bKcpScheduled && due != nullptr) *due = m_dwKcpNextCheck;
  return m_bKcpScheduled;
}

void CWSession::KcpUpdateLocked() {
  IKCPCB* kcp = m_pKcp.load();
  if (kcp == nullptr) return;
  const uint32_t now = Now();
  if (KcpTickDiff(m_dwKcpNextCheck, now) > 0) return;
  m_dwKcpLastUpdate.store(now);
  ikcp_update(kcp, now);
  m_dwKcpSendBytes.store(kcp->nsnd_bytes);
  KcpCheck();
}

void CWSession::KcpCheck() {
  IKCPCB* kcp = m_pKcp.load();
  if (kcp == nullptr) return;
  const uint32_t now = Now();
  m_dwKcpNextCheck = ikcp_check(kcp, now);
  if (KcpTickDiff(m_dwKcpNextCheck, now) < 1 && m_nKcpNesting < kKcpNestedUpdates) {
    ++m_nKcpNesting;
    KcpUpdateLocked();
    --m_nKcpNesting;
  }
}

int CWSession::KcpWaitSnd() {
  WBASELIB::WAutoLock hold(&m_KcpLock);
  IKCPCB* kcp = m_pKcp.load();
  return kcp != nullptr ? ikcp_waitsnd(kcp) : -1;
}

std::string CWSession::KcpState() {
  WBASELIB::WAutoLock hold(&m_KcpLock);
  IKCPCB* kcp = m_pKcp.load();
  if (kcp == nullptr) return "no kcp";
  const uint32_t now = Now();
  const auto ago = [now](uint32_t then) { return std::to_string(KcpTickDiff(now, then)); };
  std::string out = "snd_una " + std::to_string(kcp->snd_una) + ", snd_nxt " + std::to_string(kcp->snd_nxt) +
                    ", queued " + std::to_string(kcp->nsnd_que) + ", in flight " + std::to_string(kcp->nsnd_buf) +
                    ", remote window " + std::to_string(kcp->rmt_wnd) + ", cwnd " + std::to_string(kcp->cwnd) +
                    ", rto " + std::to_string(kcp->rx_rto) + ", srtt " + std::to_string(kcp->rx_srtt) +
                    ", state " + std::to_string(kcp->state) + ", resends " + std::to_string(kcp->xmit) +
                    ", probe wait " + std::to_string(kcp->probe_wait) + ", updated " +
                    ago(m_dwKcpLastUpdate.load()) + " ms ago, next check in " +
                    std::to_string(KcpTickDiff(m_dwKcpNextCheck, now)) + " ms, engine clock " + ago(kcp->current) +
                    " ms behind";
  if (kcp->snd_buf.next != &kcp->snd_buf) {
    const IKCPSEG* oldest = static_cast<const IKCPSEG*>(kcp->snd_buf.next);
    out += "; oldest sn " + std::to_string(oldest->sn) + ", frg " + std::to_string(oldest->frg) + ", sent " +
           std::to_string(oldest->xmit) + " times, its rto " + std::to_string(oldest->rto) + ", resend in " +
           std::to_string(KcpTickDiff(oldest->resendts, now)) + " ms, skipped by " + std::to_string(oldest->fastack) +
           " acks";
  }
  return out;
}
