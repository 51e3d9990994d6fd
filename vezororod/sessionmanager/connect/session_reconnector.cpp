/*
 * Runs the retries that bring a broken session back to one server. Start copies the session's
 * parameters and launches the thread, whose Run repeats ReconnectServerItem on the same address
 * with a Pause between tries. Within an attempt, socket events reach ProcessEvent and then
 * ReadAck, which only record the outcome in a ReconnectResultInfo; the attempt loop reads it and
 * decides. Success is reported from inside the attempt, failure once from Run. Init must come
 * before Start, and the fields carry no lock, so they are written only while no thread runs.
 */
#include "vezororod/sessionmanager/connect/session_reconnector.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/packet/session_packet.h"

CSessionReconnector::~CSessionReconnector() { Stop(); }

// The notify pointer is stored unchecked and called from the thread, so it has to be valid until
// the thread has been joined.
bool CSessionReconnector::Init(CSessionGlobalConfig* globals, IReconnectorNotify* notify) {
  if (globals == nullptr) return false;
  m_pGlobalConfig = globals;
  m_pNotify = notify;
  SetMsgAllocator(&globals->m_MsgAllocator);
  return true;
}

bool CSessionReconnector::Start(std::vector<ServerAddrItem>* servers, const ServerAddrItem& item,
                                uint32_t session_type, uint16_t app_id, uint16_t own_session_id,
                                uint16_t peer_session_id, uint8_t version, uint8_t security_type,
                                uint16_t last_recv_seq, uint32_t timeout_ms, uint32_t udp_listen_sock,
                                BOOL share_tcp) {
  if (servers == nullptr || m_pGlobalConfig == nullptr) return false;
  // An earlier thread reads the fields below without a lock, so it is joined before they are
  // overwritten.
  Stop();
  m_pServerList = servers;
  // The address is copied, so later changes to the caller's item do not reach the running
  // attempts.
  m_ServerItem = item;
  m_dwSessionType = session_type;
  m_wAppID = app_id;
  m_wSessionID = own_session_id;
  m_wDstSessionID = peer_session_id;
  m_bVersion = version;
  m_bSecurityType = security_type;
  m_wLastRecvSeq = last_recv_seq;
  m_dwTimeout = timeout_ms;
  m_dwUdpListenSock = udp_listen_sock;
  m_bShareTcp = share_tcp;
  // The time-out counts from the break, not from whenever the new thread
  // first runs: a thread scheduled late must not stretch it.
  m_dwStartTime = m_pGlobalConfig->Now();
  SESSION_LOG(
      "Start Session Reconnector,sessionid = %d,dst sessionid = %d,dst appid = %d,sessiontype = %d,\t\t recv last "
      "seqnum = %d,TimeoutValue = %d.\n",
      own_session_id, peer_session_id, app_id, static_cast<int>(session_type), last_recv_seq,
      static_cast<int>(timeout_ms));
  m_Forwarded.Open();
  if (!StartThread()) {
    // With no thread to read the queue, an event posted since Open would stay there; shutting the
    // gate frees it and refuses more.
    m_Forwarded.Shut(m_pGlobalConfig->m_pNetwork);
    SESSION_LOG("CSessionReconnector thread start failed. session:%d err:%d\n", own_session_id, errno);
    return false;
  }
  return true;
}

// May be called repeatedly or without a started thread: the stop part is then skipped and Shut
// finds nothing left to free. Before Init there is no network to free events with, hence the null
// check.
void CSessionReconnector::Stop() {
  if (IsStarted()) {
    SESSION_LOG("Start stoping session reconnector,sessionid = %d.\n", m_wSessionID);
    PostThreadMessage(this, WBASELIB::WTHREAD_MSG_STOP, 0, 0);
    StopThread();
    SESSION_LOG("Session reconnector stoped,sessionid = %d.\n", m_wSessionID);
  }
  // Whatever was forwarded after the thread's last read.
  if (m_pGlobalConfig != nullptr) m_Forwarded.Shut(m_pGlobalConfig->m_pNetwork);
}

int CSessionReconnector::ThreadProcEx() {
  Run();
  // Nothing reads the queue any more: events forwarded meanwhile are freed.
  m_Forwarded.Shut(m_pGlobalConfig->m_pNetwork);
  return 0;
}

// Repeats rounds of attempts until one succeeds (0), the server refuses (-1), time runs out or a
// stop is asked. Results -2 and -3 are worth another try, since the server has not said no.
void CSessionReconnector::Run() {
  const uint32_t total = m_dwTimeout;
  int32_t result = -2;
  bool done = false;
  while (!done && !IsStopRequested()) {
    // The total is split evenly over the attempts of a round: 45000 / 10000 gives 4 attempts of
    // 11250 ms. A total of 5000 would give 0 attempts, so the minimum of 1 makes it a single
    // attempt of 5000 ms. Attempts that fail early leave time over, which the outer loop fills
    // with further rounds.
    const uint32_t attempts = std::max<uint32_t>(total / kRoundSlice, 1);
    m_dwAttemptTimeout = total / attempts;
    for (uint32_t i = 0; i < attempts && !IsStopRequested(); ++i) {
      result = ReconnectServerItem(m_ServerItem);
      if (result == 0 || result == -1 || Expired()) {
        done = true;
        break;
      }
      // A session being closed or restarted stops us here: it needs no
      // report, and one would race with its close.
      if (!Pause()) return;
      // Pause returns true both when the pause is over and when the total time-out ran out during
      // it, so the two are told apart here.
      if (Expired()) {
        done = true;
        break;
      }
    }
  }
  if (IsStopRequested()) return;
  // Success was already reported by ReconnectServerItem, so only a failure is left to tell the
  // session.
  if (result != 0) {
    SESSION_LOG("Reconnect server failed,sessionid = %d,dst sessionid = %d,result = %d.\n", m_wSessionID,
                m_wDstSessionID, static_cast<int>(result));
    m_pNotify->OnSessionReconnectFailed();
  }
}

// The unsigned difference stays right when the 32-bit clock wraps: a start of 0xFFFFFF00 and a
// present time of 0x100 give 0x200, or 512 ms.
bool CSessionReconnector::Expired() const { return m_pGlobalConfig->Now() - m_dwStartTime >= m_dwTimeout; }

bool CSessionReconnector::Pause() {
  const uint32_t pause = m_pGlobalConfig->m_dwReconnectPauseMs;
  // At least 1 ms, because a slice of 0 would turn the loop below into a busy spin.
  const uint32_t slice = std::max<uint32_t>(m_pGlobalConfig->m_dwReconnectSliceMs, 1);
  for (;;) {
    const uint32_t waited = m_pGlobalConfig->Now() - m_dwAttemptEnd;
    if (waited >= pause || Expired()) return true;
    // Short waits let the clock and the total time-out be looked at again in between. With a pause
    // of 250 and a slice of 100 the waits are about 100, 100 and 50 ms. The subtraction cannot
    // underflow, as waited is below pause here.
    if (WaitForThreadExit(std::min(slice, pause - waited)) == WBASELIB::WTHREAD_WAIT_STOP) return false;
  }
}

// Makes one attempt with one request buffer, which is written again for each UDP resend and
// therefore released only after the loop. On success the socket and the security object pass to
// the session; on every other path after the socket was opened they are given up here.
int32_t CSessionReconnector::ReconnectServerItem(ServerAddrItem& item) {
  SESSION_LOG("Start to reconnect server item,sessionid = %d,peer sessionid = %d,server ip = %s,server port = %d.\n",
              m_wSessionID, m_wDstSessionID, WSESSION::DottedIP(item.dwIP).c_str(), item.wPort);
  IWNetwork* network = m_pGlobalConfig->m_pNetwork;
  CMsgWriter& writer = m_pGlobalConfig->m_MsgWriter;
  const bool tcp = item.wAddrType == SESSION_ADDR_TCP;
  IWBuffer* rereq = writer.MakeSessionRereq(m_wDstSessionID, m_bVersion, m_wAppID, m_wSessionID,
                                            static_cast<uint8_t>(m_dwSessionType), m_bSecurityType, m_wLastRecvSeq);
  if (rereq == nullptr) return -3;
  const uint32_t sock = OpenAttemptSocket(this, network, item, m_dwUdpListenSock, m_wSessionID, kMsgTcpEvent,
                                          kMsgUdpEvent, false);
  if (sock == 0) {
    SESSION_LOG("Create reconnect sock failed,addrtype = %d,server ip = %s,server port = %d.\n", item.wAddrType,
                WSESSION::DottedIP(item.dwIP).c_str(), item.wPort);
    rereq->Release();
    return -2;
  }

  ReconnectResultInfo info;
  const uint32_t start = m_pGlobalConfig->Now();
  // A fifth of the attempt, but no more than the configured slice and no less than 1 ms. An
  // attempt of 11250 ms gives 2250, which a configured 500 would cut to 500.
  const uint32_t slice = std::max<uint32_t>(std::min<uint32_t>(m_dwAttemptTimeout / 5, m_pGlobalConfig->m_dwReconnectSliceMs), 1);
  // UDP has no connection to wait for, so the request goes out at once and again after each
  // fruitless pump. For TCP it is written in ProcessEvent when the connection is made.
  if (!tcp) writer.WriteData(rereq, sock, FALSE, item.dwIP, item.wPort);
  bool stopped = false;
  const uint32_t wanted = tcp ? kMsgTcpEvent : kMsgUdpEvent;
  while (!IsStopRequested()) {
    if (!PumpAttemptEvents(this, network, &m_Forwarded, slice, wanted, sock, tcp, &info,
                           [&](WNET_EVENT* event) { ProcessEvent(item, event, rereq, &info); })) {
      stopped = true;
      break;
    }
    // The outcome is looked at before the clock, so an answer that arrives in the last slice still
    // counts.
    if (info.bSucceeded || info.bFailed) break;
    // An attempt never runs past the total time-out either.
    if (m_pGlobalConfig->Now() - start >= m_dwAttemptTimeout || Expired()) break;
    if (!tcp) writer.WriteData(rereq, sock, FALSE, item.dwIP, item.wPort);
  }
  // The pause is measured from here, before anything below is logged.
  m_dwAttemptEnd = m_pGlobalConfig->Now();
  rereq->Release();
  stopped = stopped || IsStopRequested();
  // An interrupted attempt says nothing about the server, so it is not rated. A refusal counts as
  // reachable, because bAnswered is set by whatever ack arrives.
  if (!stopped) m_pGlobalConfig->m_ServerSelector.UpdateAbleConnected(item, info.bAnswered ? 1 : 0);
  if (info.bSucceeded && !stopped) {
    SESSION_LOG(
        "Reconnect succeed,sessionid = %d,last recv seqnum = %d,peer sessionid = %d,last recv seqnum = %d,\t\t\t "
        "sock = %d,addrtype = %d,RemoteIP = %s,RemotePort = %d.\n",
        m_wSessionID, m_wLastRecvSeq, m_wDstSessionID, info.wPeerLastRecvSeq, static_cast<int>(sock),
        item.wAddrType, WSESSION::DottedIP(item.dwIP).c_str(), item.wPort);
    m_bSecurityType = info.bSecurityType;
    m_pNotify->OnSessionReconnectSucceed(item, info.pSecurity, info.bSecurityType, info.wPeerLastRecvSeq, sock,
                                         info.dwLocalIP, info.wLocalPort, info.early.data(),
                                         static_cast<uint32_t>(info.early.size()), info.early_closed);
    return 0;
  }
  int32_t result = info.bRefused ? -1 : -2;
  SESSION_LOG("Failed to reconnect server item,sessionid = %d,peer sessionid = %d,server ip = %s,server port = %d.\n",
              m_wSessionID, m_wDstSessionID, WSESSION::DottedIP(item.dwIP).c_str(), item.wPort);
  CloseAttemptSocket(network, item, m_dwUdpListenSock, sock);
  // A security object still held here means that an accepting ack arrived but a stop kept it from
  // being handed over. It is freed, and -1 ends the loop in Run.
  if (info.pSecurity != nullptr) {
    result = -1;
    CSessionSecurityFacroty::FreeSecurity(info.pSecurity);
  }
  return result;
}

// Supplies the two reactions an attempt needs: sending the request on a new TCP connection, where
// the address arguments are 0 because the socket is already connected, and passing ack bytes to
// ReadAck.
void CSessionReconnector::ProcessEvent(ServerAddrItem& item, WNET_EVENT* event, IWBuffer* rereq,
                                       ReconnectResultInfo* info) {
  ReadAttemptEvent(
      event, info,
      [&] {
        m_pGlobalConfig->m_MsgWriter.WriteData(rereq, event->nSockID, TRUE, 0, 0);
        SESSION_LOG("Reconnect connection made,sessionid = %d,sock = %d,server ip = %s,server port = %d.\n",
                    m_wSessionID, static_cast<int>(event->nSockID), WSESSION::DottedIP(item.dwIP).c_str(), item.wPort);
      },
      [&](const uint8_t* ack) { ReadAck(ack, event, info); });
}

// Expects SESSION_ACK_LEN readable bytes at data. A return without bSucceeded or bFailed leaves
// the attempt running, so an unusable ack does not end it.
void CSessionReconnector::ReadAck(const uint8_t* data, WNET_EVENT* event, ReconnectResultInfo* info) {
  info->bAnswered = 1;
  SessionPacketHead head{};
  SessionAckBody ack{};
  if (!ParseSessionHead(data, SESSION_ACK_LEN, &head) || !ParseSessionAck(data, SESSION_ACK_LEN, &ack)) return;
  // Both ids have to match: the ack is addressed to our session and comes from the peer session we
  // had. Acks of other sessions are passed over, which matters on a shared UDP socket.
  if (head.wDstSessionID != m_wSessionID || ack.wSrcSessionID != m_wDstSessionID) return;
  if (ack.bResult != SESSION_ACK_ACCEPTED) {
    // bFailed ends the attempt loop at once, and bRefused turns the result into -1 so that Run
    // does not try again.
    info->bRefused = 1;
    info->bFailed = 1;
    return;
  }
  ISessionSecurity* security = CSessionSecurityFacroty::CreateSecurity(ack.bSecurityType);
  if (security == nullptr) return;  // a type we cannot hold: passed over
  info->bSucceeded = 1;
  info->pSecurity = security;
  info->bSecurityType = ack.bSecurityType;
  info->wPeerLastRecvSeq = ack.wLastRecvSeq;
  info->dwLocalIP = event->dwLocalIP;
  info->wLocalPort = event->wLocalPort;
}
