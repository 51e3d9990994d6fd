// CWSession: set-up, state machine, heartbeats, time-outs, close paths and
// the owner's configuration operations. The data path (sending, data acks,
// receiving) is in wsession_data.cpp.
#include "vezororod/sessionmanager/wsession.h"

#include <pthread.h>

#include <cstring>

#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/packet/session_packet.h"

CWSession::CWSession() {
  m_dwLastDataAckTime = Now();
  m_dwStatStartTime.store(Now());
}

CWSession::~CWSession() { Close(); }

// ------------------------------------------------------------------ set-up

bool CWSession::Init(CSessionGlobalConfig* globals, SessionEventQueue* queue, const WBASE_NOTIFY& udp_notify,
                     const WBASE_NOTIFY& tcp_notify, const WBASE_NOTIFY& timer_notify) {
  // The only refusal. A missing timer manager is accepted: the timers then stay null and the code
  // that uses them skips them.
  if (globals == nullptr || queue == nullptr) return false;
  m_pGlobalConfig = globals;
  m_pEventQueue = queue;
  m_UdpSockNotify = udp_notify;
  m_TcpSockNotify = tcp_notify;
  m_TimerNotify.Notify = timer_notify;
  // The session id is copied into the timer notification here, so it must be set before Init.
  m_TimerNotify.nExtraData = m_wSessionID;
  if (globals->m_pTimerManager != nullptr) {
    m_pCheckTimer = globals->m_pTimerManager->CreateTimer();
    m_pHeartbeatTimer = globals->m_pTimerManager->CreateTimer();
    m_pHeartbeatAckTimer = globals->m_pTimerManager->CreateTimer();
  }
  m_bWaitHeartbeatAck = false;
  {
    WBASELIB::WAutoLock hold(&m_RecvLock);
    m_TcpPacketReader.Init(globals->m_pMemoryAllocator, this);
  }
  const uint32_t now = Now();
  {
    WBASELIB::WAutoLock hold(&m_RecvAckLock);
    m_dwLastDataAckTime = now;
  }
  m_dwStatStartTime.store(now);
  return true;
}

bool CWSession::Create(const char* addr_link, uint32_t session_type, uint16_t app_id, const WBASE_NOTIFY* notify,
                       uint32_t udp_listen_sock, BOOL share_tcp) {
  // A session can be created only from the closed state; a second call while one attempt runs is
  // refused without touching its settings.
  if (addr_link == nullptr || notify == nullptr || m_nState.load() != SESSION_STATE_CLOSED) return false;
  m_bVersion = SESSION_VERSION;
  m_bSessionType = static_cast<uint8_t>(session_type);
  m_wAppID = app_id;
  m_dwUdpListenSock = udp_listen_sock;
  m_bShareTcp = share_tcp;
  m_SessionNotify = *notify;
  m_bAccepted = false;
  ISessionConnector* connector = nullptr;
  if (m_pGlobalConfig != nullptr && m_pGlobalConfig->GetConnectorFactory()) {
    // The connector is built before the lock is taken, so the factory's work does not hold up
    // ForwardToThread. The raw pointer is kept for the Start call below.
    std::unique_ptr<ISessionConnector> made = m_pGlobalConfig->GetConnectorFactory()(m_pGlobalConfig, this);
    std::lock_guard<std::mutex> hold(m_ThreadLock);
    m_pConnector = std::move(made);
    connector = m_pConnector.get();
  }
  // The new serial and the connecting state must both be in place before Start. The thread may
  // report at once, and ApplyReport drops a result whose serial differs or whose state is no
  // longer connecting.
  m_dwAttemptSerial.fetch_add(1);
  SetStatus(SESSION_STATE_CONNECTING);
  if (connector == nullptr || !connector->Start(addr_link, &m_vecServerItem, session_type, app_id, m_wSessionID,
                                                udp_listen_sock, share_tcp)) {
    // The session stays connecting until its owner closes it.
    SESSION_LOG("CSessionConnector thread start failed. addr:%s, appid:%d session:%d err:%d\n", addr_link, app_id,
                m_wSessionID, 0);
  }
  return true;
}

namespace {

// What a connecting or reconnecting thread hands over on success; the manager
// thread takes ownership of the socket and the security object from it.
SessionAttemptReportPtr SuccessReport(SessionAttemptReport::Kind kind, const ServerAddrItem& item,
                                      ISessionSecurity* security, uint8_t security_type, uint16_t peer_value,
                                      uint32_t sock, uint32_t local_ip, uint16_t local_port, const uint8_t* early,
                                      uint32_t early_len, bool early_closed) {
  auto report = std::make_unique<SessionAttemptReport>();
  report->kind = kind;
  report->item = item;
  report->security = security;
  report->security_type = security_type;
  report->peer_value = peer_value;
  report->sock = sock;
  report->local_ip = local_ip;
  report->local_port = local_port;
  // The bytes are copied because the report may be applied later, on another thread, when the
  // caller's buffer is gone.
  if (early != nullptr && early_len != 0) report->early.assign(early, early + early_len);
  report->early_closed = early_closed;
  return report;
}

}  // namespace

void CWSession::OnSessionConnectSucceed(const ServerAddrItem& item, ISessionSecurity* security, uint8_t version,
                                        uint8_t security_type, uint16_t peer_session_id, uint32_t sock,
                                        uint32_t local_ip, uint16_t local_port, const uint8_t* early,
                                        uint32_t early_len, bool early_closed) {
  SessionAttemptReportPtr report =
      SuccessReport(SessionAttemptReport::Kind::kConnected, item, security, security_type, peer_session_id, sock,
                    local_ip, local_port, early, early_len, early_closed);
  report->version = version;
  PostReport(std::move(report));
}

void CWSession::OnSessionConnectFailed() {
  auto report = std::make_unique<SessionAttemptReport>();
  report->kind = SessionAttemptReport::Kind::kConnectFailed;
  PostReport(std::move(report));
}

void CWSession::OnSessionReconnectSucceed(const ServerAddrItem& item, ISessionSecurity* security,
                                          uint8_t security_type, uint16_t peer_last_recv_seq, uint32_t sock,
                                          uint32_t local_ip, uint16_t local_port, const uint8_t* early,
                                          uint32_t early_len, bool early_closed) {
  PostReport(SuccessReport(SessionAttemptReport::Kind::kReconnected, item, security, security_type,
                           peer_last_recv_seq, sock, local_ip, local_port, early, early_len, early_closed));
}

void CWSession::OnSessionReconnectFailed() {
  auto report = std::make_unique<SessionAttemptReport>();
  report->kind = SessionAttemptReport::Kind::kReconnectFailed;
  PostReport(std::move(report));
}

// Carries a connecting thread's result to the manager thread. The serial is read at the moment of
// posting, so code that replaces a thread has to stop it first and raise the serial afterwards; a
// result already queued then no longer matches.
void CWSession::PostReport(SessionAttemptReportPtr report) {
  report->session_id = m_wSessionID;
  report->serial = m_dwAttemptSerial.load();
  report->udp_listen_sock = m_dwUdpListenSock;
  if (m_pGlobalConfig != nullptr && m_pGlobalConfig->m_Reports.Post(report)) return;
  // No manager takes reports: this thread is the only one changing the
  // session's connection state.
  ApplyReport(*report);
}

void CWSession::ApplyReport(SessionAttemptReport& report) {
  // A result queued before the serial was raised belongs to a replaced attempt. Its socket and
  // security object go to Dispose instead of replacing those in use.
  if (report.serial != m_dwAttemptSerial.load()) {
    SESSION_LOG("Dropped a result of a replaced connecting thread,sessionid = %d,sock = %d.\n", m_wSessionID,
                static_cast<int>(report.sock));
    report.Dispose(Network());
    return;
  }
  switch (report.kind) {
    case SessionAttemptReport::Kind::kConnected:
      ApplyConnected(report);
      return;
    case SessionAttemptReport::Kind::kConnectFailed:
      // The owner may have closed the session while the result was queued; it is then told nothing
      // about the failed attempt.
      if (m_nState.load() != SESSION_STATE_CONNECTING) return;
      SetStatus(SESSION_STATE_CLOSED);
      NotifyExternal(SESSION_EVENT_CREATE_FAILED);
      return;
    case SessionAttemptReport::Kind::kReconnected:
      ApplyReconnected(report);
      return;
    case SessionAttemptReport::Kind::kReconnectFailed:
      // A failed reconnection ends the session, so the owner gets the closed event rather than a
      // failed creation.
      if (m_nState.load() != SESSION_STATE_RECONNECTING) return;
      OnSessionClosed();
      return;
  }
}

void CWSession::ApplyConnected(SessionAttemptReport& report) {
  if (m_nState.load() != SESSION_STATE_CONNECTING) {
    // The owner closed the session meanwhile: the socket has no use.
    report.Dispose(Network());
    return;
  }
  const ServerAddrItem& item = report.item;
  const uint32_t sock = report.sock;
  const uint32_t local_ip = report.local_ip;
  const uint16_t local_port = report.local_port;
  const uint16_t peer_session_id = report.peer_value;
  const uint8_t version = report.version;
  ISessionSecurity* security = report.security;
  const uint8_t security_type = report.security_type;
  // The socket and the security object are the session's from here on.
  report.sock = 0;
  report.security = nullptr;
  m_bTcp.store(item.wAddrType == SESSION_ADDR_TCP);
  m_dwSock.store(sock);
  // A peer version above 2 is capped to the version this side speaks; 2 and lower are kept as they
  // are.
  m_bVersion = version > 2 ? SESSION_VERSION : version;
  m_pSecurity = security;
  m_bSecurityType = security_type;
  m_wDstSessionID = peer_session_id;
  // An accepting side runs a session of the any-transport type on plain
  // datagrams even when it was reached through a KCP entry; running KCP here
  // would hand the peer's owner raw KCP segments as its messages.
  ServerAddrItem running = item;
  if (m_bSessionType == SESSIONTYPE_ANY_TRANSPORT && item.wAddrType == SESSION_ADDR_KCP) {
    running.wAddrType = SESSION_ADDR_UDP;
  }
  // The address and the socket's notify are set before the session is announced, so an owner
  // reacting to the created event finds them complete.
  AdoptSocket(running, sock, m_bTcp.load(), local_ip, local_port);
  OnSessionCreated();
  char local_text[16] = {};
  char remote_text[16] = {};
  WBASELIB::IPToString(local_ip, local_text);
  WBASELIB::IPToString(item.dwIP, remote_text);
  SESSION_LOG(
      "Session Created,local sessionid = %d,peer sessionid = %d,sessiontype = %d,tcp = %d,bkcp = %d,\t\t sock = "
      "%d,LocalIP = %s,LocalPort = %d,m_dwLocalIP = %u,RemoteIP = %s,RemotePort = %d\n",
      m_wSessionID, peer_session_id, m_bSessionType, m_bTcp.load() ? 1 : 0, HasKcp() ? 1 : 0,
      static_cast<int>(sock), local_text, local_port, local_ip, remote_text, item.wPort);
  NotifyExternal(SESSION_EVENT_CREATED);
  // Only a TCP stream can carry bytes right behind the ack that belong to the session's data.
  if (!m_bTcp.load()) return;
  // What the server sent right behind its ack is the start of the stream.
  // The table lock held here keeps the working threads from delivering the
  // socket's later bytes first, as the dispatcher's own calls hold it too.
  DeliverEarlyStream(item, sock, local_ip, local_port, report.early.data(),
                     static_cast<uint32_t>(report.early.size()), report.early_closed, true);
}

void CWSession::DeliverEarlyStream(const ServerAddrItem& item, uint32_t sock, uint32_t local_ip, uint16_t local_port,
                                   const uint8_t* early, uint32_t early_len, bool early_closed, bool from_connector) {
  // Tells OnDisconnect that it may be running below a connector's report, in which case it must
  // leave the connector alone. The flag is cleared again once the early bytes and the early close
  // have been handled.
  m_bInConnectorReport = from_connector;
  if (early != nullptr && early_len != 0) {
    WNET_EVENT event{};
    event.nEventType = WNET_EVENT_TCP_DATA;
    event.nSockID = sock;
    event.pData = const_cast<uint8_t*>(early);
    event.nDataLen = early_len;
    event.dwRemoteIP = item.dwIP;
    event.wRemotePort = item.wPort;
    event.dwLocalIP = local_ip;
    event.wLocalPort = local_port;
    // The early bytes take the same path as a normal receive. The null free flag goes with a
    // buffer that the report still owns.
    OnTcpRecvComplete(sock, &event, nullptr);
  }
  // The close is replayed after the data, in the order the peer produced them, so that the last
  // bytes are not lost to the disconnect.
  if (early_closed) OnTcpClosed(sock);
  m_bInConnectorReport = false;
}

void CWSession::OnSessionCreated() {
  m_bCloseNotified.store(false);
  m_dwCreateTime = Now();
  {
    WBASELIB::WAutoLock hold(&m_RecvLock);
    // The packet reader has to know the negotiated version before the first stream bytes reach it;
    // ApplyConnected delivers early data right after this method.
    m_TcpPacketReader.SetVersion(m_bVersion);
  }
  // Run again with the unchanged value because the disconnect time-out derived from it depends on
  // the session type and the version, and the version is settled only now.
  SetSessionTimeout(m_dwSessionTimeout);
  SetStatus(SESSION_STATE_CONNECTED);
  KcpCreate();
}

// --------------------------------------------------------- state machine

void CWSession::StartTimer(const std::shared_ptr<IZoTimer>& timer, uint32_t mode, uint32_t interval) {
  // Without a timer manager the timers are null and nothing is started.
  if (timer) timer->SetTimer(mode, static_cast<int32_t>(interval), &m_TimerNotify);
}

// The one place where the session's timers follow its state. Heartbeats run while it is connected,
// and the check timer runs in every state but closed. Setting the current state again does
// nothing, so running timers are not restarted.
void CWSession::SetStatus(int32_t state) {
  const int32_t old = m_nState.load();
  if (old == state) return;
  if (old == SESSION_STATE_CONNECTED) StopHeartbeat();
  if (state == SESSION_STATE_CONNECTED) StartHeartbeat();
  if (state == SESSION_STATE_CLOSED) {
    if (m_pCheckTimer) m_pCheckTimer->KillTimer();
  } else if (m_pCheckTimer && !m_pCheckTimer->IsTimerSet()) {
    StartTimer(m_pCheckTimer, ZO_TIMER_PERIODIC, kCheckInterval);
  }
  // Published last, after the timers have been changed. A heartbeat expiry that arrives before
  // this store is dropped by OnTimer, because the state is not yet connected.
  m_nState.store(state);
}

// Raises the value to the minimum, then derives how long a broken connection may last. For 30000
// ms that is 10000 ms for a type other than reliable at the current version and 90000 ms
// otherwise, before the lower limit for disconnects is applied.
HRESULT CWSession::SetSessionTimeout(uint32_t timeout_ms) {
  m_dwSessionTimeout = timeout_ms > kMinSessionTimeout ? timeout_ms : kMinSessionTimeout;
  uint32_t disconnect;
  if (m_bSessionType != SESSIONTYPE_RELIABLE && m_bVersion >= SESSION_VERSION) {
    disconnect = m_dwSessionTimeout / 3;
  } else {
    // Large values wrap: 0x60000000 times 3 becomes 0x20000000, and the lower limit then applies
    // to the wrapped value.
    disconnect = m_dwSessionTimeout * 3;  // 32-bit, as the peer computes it
  }
  m_dwDisconnectTimeout = disconnect > kMinDisconnectTimeout ? disconnect : kMinDisconnectTimeout;
  return S_OK;
}

// ------------------------------------------------------------- heartbeats

void CWSession::StartHeartbeat() {
  m_bFastHeartbeat = false;
  StartTimer(m_pHeartbeatTimer, ZO_TIMER_PERIODIC, kHeartbeatInterval);
  // Counts the start as a sign of life, so a reconnected session is not judged by the time of its
  // previous connection.
  m_dwLastHeartbeatAckTime = Now();
}

void CWSession::StopHeartbeat() {
  m_bFastHeartbeat = false;
  if (m_pHeartbeatTimer) m_pHeartbeatTimer->KillTimer();
  if (m_pHeartbeatAckTimer) m_pHeartbeatAckTimer->KillTimer();
  m_bWaitHeartbeatAck = false;
}

void CWSession::SendHeartbeat() {
  if (m_pGlobalConfig == nullptr) return;
  const uint32_t sock = m_dwSock.load();
  const HRESULT hr = m_pGlobalConfig->m_MsgWriter.WriteSessionHeartbeat(
      m_wDstSessionID, m_bVersion, sock, m_bTcp.load() ? TRUE : FALSE, m_dwRemoteIP.load(), m_wRemotePort.load());
  if (FAILED(hr)) {
    SESSION_LOG("WriteSessionHeartbeat failed,sessionid = %d,sock = %d,hr = %08x.\n", m_wSessionID,
                static_cast<int>(sock), static_cast<unsigned>(hr));
  }
  // The wait runs from the first unanswered heartbeat. Rearming it at each send would let fast
  // heartbeats push the expiry back again and again.
  if (!m_bWaitHeartbeatAck) {
    StartTimer(m_pHeartbeatAckTimer, ZO_TIMER_ONCE, kHeartbeatAckWait);
    m_bWaitHeartbeatAck = true;
  }
}

// Runs when a heartbeat stayed unanswered for the wait. The first miss only switches to the
// shorter interval; the connection is given up when the last sign of life is older than the
// heartbeat time-out. Clearing the wait flag lets the next heartbeat arm the timer again.
void CWSession::OnHeartbeatAckTimer() {
  m_bWaitHeartbeatAck = false;
  if (Now() - m_dwLastHeartbeatAckTime > m_dwHeartbeatTimeout) {
    SESSION_LOG("Heartbeat timeout, so disconnect session[%d].\n", m_wSessionID);
    OnDisconnect();
  } else if (!m_bFastHeartbeat) {
    StartTimer(m_pHeartbeatTimer, ZO_TIMER_PERIODIC, kFastHeartbeatInterval);
    m_bFastHeartbeat = true;
  }
}

// Handles a sign of life from the peer, be it a heartbeat or an ack: it stops the pending wait and
// returns to the normal interval if the fast one was on.
void CWSession::InnerHeartbeatAckProc() {
  m_dwLastHeartbeatAckTime = Now();
  if (m_bWaitHeartbeatAck) {
    if (m_pHeartbeatAckTimer) m_pHeartbeatAckTimer->KillTimer();
    m_bWaitHeartbeatAck = false;
  }
  if (m_bFastHeartbeat) {
    StartTimer(m_pHeartbeatTimer, ZO_TIMER_PERIODIC, kHeartbeatInterval);
    m_bFastHeartbeat = false;
  }
}

void CWSession::OnSessionHeartbeat() {
  if (m_nState.load() != SESSION_STATE_CONNECTED || m_bVersion < SESSION_VERSION || m_pGlobalConfig == nullptr) {
    return;
  }
  // The peer's own heartbeat proves the connection as well as an ack does, so it also ends a wait
  // of this side.
  InnerHeartbeatAckProc();
  const uint32_t sock = m_dwSock.load();
  const HRESULT hr = m_pGlobalConfig->m_MsgWriter.WriteSessionHeartbeatAck(
      m_wDstSessionID, m_bVersion, sock, m_bTcp.load() ? TRUE : FALSE, m_dwRemoteIP.load(), m_wRemotePort.load());
  if (FAILED(hr)) {
    SESSION_LOG("WriteSessionHeartbeatAck failed,sessionid = %d,sock = %d,hr = %08x.\n", m_wSessionID,
                static_cast<int>(sock), static_cast<unsigned>(hr));
  }
}

void CWSession::OnSessionHeartbeatAck() {
  if (m_nState.load() != SESSION_STATE_CONNECTED || m_bVersion < SESSION_VERSION) return;
  InnerHeartbeatAckProc();
}

// --------------------------------------------------------- checks, timers

bool CWSession::OnTimer(uint32_t timer_id) {
  // The check timer is handled before the state test because it also serves sessions that are
  // reconnecting, waiting for the peer or being closed by their owner.
  if (m_pCheckTimer && m_pCheckTimer->IsMyTimer(timer_id)) return CheckSessionTimeout();
  if (m_nState.load() != SESSION_STATE_CONNECTED) return true;
  if (m_pHeartbeatTimer && m_pHeartbeatTimer->IsMyTimer(timer_id)) {
    SendHeartbeat();
  } else if (m_pHeartbeatAckTimer && m_pHeartbeatAckTimer->IsMyTimer(timer_id)) {
    // An expiry posted just before a sign of life stopped the timer is
    // stale: acting on it would switch to fast heartbeats for nothing.
    if (m_bWaitHeartbeatAck) OnHeartbeatAckTimer();
  }
  return true;
}

// The periodic check behind the check timer. It finishes sessions their owner has closed, ends
// broken ones whose time is up, and for connected ones retires the connector, renews the
// statistics and looks for stalled sending. False means that this pass closed the session.
bool CWSession::CheckSessionTimeout() {
  CheckUnAckPacket();
  bool result = true;
  const uint32_t now = Now();
  const int32_t state = m_nState.load();

  // PreClose left this session alive to get its last packets out. It ends when the ack buffer is
  // empty, when the connection is closed, or after half the session time-out.
  if (m_bAppClosed.load()) {
    int32_t pending;
    {
      WBASELIB::WAutoLock hold(&m_AckLock);
      pending = m_nAckBufferLen;
    }
    if (state == SESSION_STATE_CLOSED || pending == 0 || now - m_dwAppCloseTime >= m_dwSessionTimeout / 2) {
      ForceClose();
      SESSION_LOG(
          "CheckSessionTimeout, close applayerclosed session, sessionid = %d, session state = %d ackbuffer size = "
          "%d.\n",
          m_wSessionID, static_cast<int>(state), static_cast<int>(pending));
      return false;
    }
  }

  bool close = false;
  if (state == SESSION_STATE_WAIT_PEER && now - m_dwDisconnectTime.load() >= m_dwDisconnectTimeout) {
    SESSION_LOG("Session disconnect timeout,so close session,sessionid = %d.\n", m_wSessionID);
    close = true;
  } else if (state == SESSION_STATE_RECONNECTING && !HasReconnector() &&
             now - m_dwDisconnectTime.load() >= m_dwDisconnectTimeout) {
    // The reconnector times this state; without one running the session
    // would stay broken for good.
    SESSION_LOG("Session reconnect timeout,so close session,sessionid = %d.\n", m_wSessionID);
    close = true;
  } else if (state == SESSION_STATE_CLOSED && !m_bCloseNotified.load()) {
    close = true;
  }
  if (close) {
    // The state is read again below, so the steps for connected sessions are skipped once this has
    // closed the session.
    result = false;
    OnSessionClosed();
  }

  if (m_nState.load() == SESSION_STATE_CONNECTED) {
    // The connector has done its work once the session is connected. It is stopped here because
    // its own thread, which may have applied the result, cannot join itself.
    if (std::unique_ptr<ISessionConnector> done = TakeConnector()) done->Stop();
    // The unsigned difference survives a wrap of the clock: a start of 0xFFFFFF00 and a now of
    // 0x100 give 512 ms.
    const uint32_t elapsed = now - m_dwStatStartTime.load();
    if (elapsed >= kCheckInterval) {
      // Bits per millisecond equal kilobits per second: 125000 bytes in 2000 ms are 500.0 and just
      // reach the threshold below.
      const double rate = static_cast<double>(m_dwRecvBytes.load()) * 8.0 / static_cast<double>(elapsed);
      IWNetwork* network = Network();
      const uint32_t sock = m_dwSock.load();
      if (rate >= 500.0 && !m_bTcp.load() && network != nullptr && sock != 0) {
        // Starts at 0, so if the query leaves it untouched the buffer counts as small and is
        // enlarged.
        uint32_t size = 0;
        int length = sizeof size;
        network->UDP_GetParam(sock, WNET_PARAM_RCVBUF, &size, &length);
        if (size < 65536) {
          uint32_t wanted = 65536;
          SESSION_LOG(
              "Adjust session sock sorecvbuffer,sessionid = %d,sock = %d,recvbitrate = %.2fkbps,\t\t\t\t\t\t old size "
              "= %d,current size = %d.\n",
              m_wSessionID, static_cast<int>(sock), rate, static_cast<int>(size), static_cast<int>(wanted));
          length = sizeof wanted;
          network->UDP_SetParam(sock, WNET_PARAM_RCVBUF, &wanted, &length);
        }
      }
      // The counters cover one interval; without the reset the rate would mix old traffic with the
      // new interval.
      m_dwRecvBytes.store(0);
      m_dwRecvPackets.store(0);
      m_dwSendBytes.store(0);
      m_dwSendPackets.store(0);
      m_dwStatStartTime.store(now);
    }
    if (m_bSessionType == SESSIONTYPE_RELIABLE) {
      bool stalled;
      size_t count;
      {
        // The values are copied out so that the lock is released before OnDisconnect, which stops
        // threads and takes other locks.
        WBASELIB::WAutoLock hold(&m_AckLock);
        stalled = SendLimitReachedLocked();
        count = m_vecAckBuffer.size();
      }
      // A full send buffer is normal for a while. It counts as a dead connection when nothing has
      // been sent for the session time-out plus a grace period.
      if (stalled && now - m_dwLastSendTime.load() >= m_dwSessionTimeout + kStalledSendGrace) {
        SESSION_LOG("ERROR:Session last recv ack timeout,so clear ack buffer,ack count = %d.\n",
                    static_cast<int>(count));
        OnDisconnect();
      }
    }
    // The state is loaded anew because the stall check above may just have disconnected the
    // session. An accepted session that has received no data within the session time-out after its
    // creation is closed.
    if (m_bAccepted && m_nState.load() == SESSION_STATE_CONNECTED && now - m_dwCreateTime >= m_dwSessionTimeout &&
        !m_bDataReceived.load()) {
      SESSION_LOG("Session first recv timeout,so close session,sessionid = %d.\n", m_wSessionID);
      result = false;
      OnSessionClosed();
    }
  }
  return result;
}

// ------------------------------------------------- losing the connection

void CWSession::OnTcpClosed(uint32_t sock) {
  // A close reported for an earlier socket must not break the connection that replaced it, hence
  // the comparison with the current one.
  if (!m_bTcp.load() || sock == 0 || sock != m_dwSock.load()) return;
  // Zeroed before OnDisconnect, so CloseSessionSocket finds nothing left to close and does not use
  // the dead handle.
  m_dwSock.store(0);
  SESSION_LOG("tcp sock closed,so session disconnect,sessionid = %d,sock = %d,\n", m_wSessionID,
              static_cast<int>(sock));
  OnDisconnect();
}

void CWSession::OnUdpSockClosed(uint32_t sock) {
  // The shared listening socket is forgotten whatever transport the session uses, so a later
  // reconnection is not handed a socket that is gone.
  if (sock != 0 && sock == m_dwUdpListenSock) m_dwUdpListenSock = 0;
  if (m_bTcp.load() || sock == 0 || sock != m_dwSock.load()) return;
  m_dwSock.store(0);
  SESSION_LOG("Udp sock closed,so session disconnect,sessionid = %d,sock = %d,\n", m_wSessionID,
              static_cast<int>(sock));
  OnDisconnect();
}

void CWSession::OnDisconnect() {
  // A break can be found at once by a working thread, the timer thread and
  // the owner's GetEvent (resuming held data), and again from inside this
  // function when closing the socket reports it: one of them handles it,
  // the others have nothing to add.
  if (m_bInDisconnect.exchange(true)) return;
  // Clears the flag on every return path, so an early return cannot block the handling of a later
  // break.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false); }
  } done{m_bInDisconnect};
  const int32_t state = m_nState.load();
  // The break has been handled already, and the peer's return or the reconnector decides what
  // follows.
  if (state == SESSION_STATE_WAIT_PEER || state == SESSION_STATE_RECONNECTING) return;
  CloseSessionSocket();
  if (state == SESSION_STATE_CLOSED) return;
  SESSION_LOG("Session Disconnect,so reconnect session,sessionid = %d.\n", m_wSessionID);
  // Stamped before the new state is published: the check on the timer
  // thread measures the disconnect time-out from it as soon as it sees the
  // state, and a stamp taken later would push the close back.
  m_dwDisconnectTime.store(Now());
  {
    // Part of a packet may be left from the old connection; joined to the new connection's bytes
    // it would be read as a wrong packet.
    WBASELIB::WAutoLock hold(&m_RecvLock);
    m_bReaderStale.store(false);
    m_TcpPacketReader.Clear();
    m_bRecvHeld.store(false);
  }
  if (m_bAccepted) {
    // The accepting side cannot dial the peer. It waits, and CheckSessionTimeout closes the
    // session when the disconnect time-out has passed.
    SetStatus(SESSION_STATE_WAIT_PEER);
  } else {
    // A break found while the connector's report is applied leaves the
    // finished connector until the session is back or closed: without a
    // manager that runs on the connector's own thread, which can neither
    // join nor delete itself.
    if (!m_bInConnectorReport) {
      if (std::unique_ptr<ISessionConnector> old = TakeConnector()) old->Stop();
    }
    StopReconnector();
    // Whatever the stopped threads reported and is still on its way is
    // older than the new reconnector.
    m_dwAttemptSerial.fetch_add(1);
    uint16_t last_recv;
    {
      // This number goes to the new reconnector as the last packet received here; the peer's
      // counterpart comes back in the report as peer_value.
      WBASELIB::WAutoLock hold(&m_RecvAckLock);
      last_recv = m_wLastRecvSeqNum;
    }
    // Published before its thread starts, so that an ack forwarded from
    // the shared UDP socket finds it as soon as it asks.
    auto made = std::make_unique<CSessionReconnector>();
    CSessionReconnector* reconnector = made.get();
    {
      std::lock_guard<std::mutex> hold(m_ThreadLock);
      m_pReconnector = std::move(made);
    }
    // Set before Start, since ApplyReconnected discards a result that finds the session in another
    // state.
    SetStatus(SESSION_STATE_RECONNECTING);
    if (!reconnector->Init(m_pGlobalConfig, this) ||
        !reconnector->Start(&m_vecServerItem, m_CurServerItem, m_bSessionType, m_wAppID, m_wSessionID,
                            m_wDstSessionID, m_bVersion, m_bSecurityType, last_recv, m_dwDisconnectTimeout,
                            m_dwUdpListenSock, m_bShareTcp)) {
      // Without a running reconnector the check closes the session after
      // the disconnect time-out.
      std::unique_ptr<CSessionReconnector> failed;
      {
        std::lock_guard<std::mutex> hold(m_ThreadLock);
        // StopReconnector may have taken the object out meanwhile, so it is removed only if it is
        // still the same one. It is destroyed after the lock is released.
        if (m_pReconnector.get() == reconnector) failed = std::move(m_pReconnector);
      }
      failed.reset();
    }
  }
  // Both sides hear the same event, whether the session redials or waits for the peer.
  NotifyExternal(SESSION_EVENT_RECONNECTING);
}

void CWSession::StopReconnector() {
  // Taken out under the thread lock, joined outside it: a forwarding
  // working thread may wait for the thread lock meanwhile, and the
  // reconnector's own thread (reporting without a manager) cannot join
  // itself.
  std::unique_ptr<CSessionReconnector> current;
  std::unique_ptr<CSessionReconnector> retired;
  {
    std::lock_guard<std::mutex> hold(m_ThreadLock);
    if (m_pReconnector && pthread_equal(m_pReconnector->GetThreadID(), pthread_self())) {
      // Its own thread cannot join itself: it waits for the next stop.
      m_pReconnector->SetStop();
      // An earlier retired reconnector makes room for this one. It is a different thread, so the
      // current one may stop it below.
      retired = std::move(m_pRetiredReconnector);
      m_pRetiredReconnector = std::move(m_pReconnector);
    }
    current = std::move(m_pReconnector);
    // Picks up a reconnector parked by an earlier call as soon as the caller is some other thread.
    if (!retired && m_pRetiredReconnector &&
        !pthread_equal(m_pRetiredReconnector->GetThreadID(), pthread_self())) {
      retired = std::move(m_pRetiredReconnector);
    }
  }
  if (current) current->Stop();
  if (retired) retired->Stop();
}

// Moving the pointer out under the lock makes one caller the owner: of two concurrent calls one
// gets null, so the connector is stopped once, and outside the lock.
std::unique_ptr<ISessionConnector> CWSession::TakeConnector() {
  std::lock_guard<std::mutex> hold(m_ThreadLock);
  return std::move(m_pConnector);
}

bool CWSession::HasReconnector() {
  std::lock_guard<std::mutex> hold(m_ThreadLock);
  return m_pReconnector != nullptr;
}

// The lock is held across the forwarding so that the thread object cannot be taken out and
// destroyed while it handles the event. False means that no connecting thread of this state took
// it.
bool CWSession::ForwardToThread(int32_t state, WNET_EVENT* event) {
  std::lock_guard<std::mutex> hold(m_ThreadLock);
  if (state == SESSION_STATE_CONNECTING && m_pConnector) return m_pConnector->ForwardEvent(event);
  if (state == SESSION_STATE_RECONNECTING && m_pReconnector) return m_pReconnector->ForwardEvent(event);
  return false;
}

void CWSession::ApplyReconnected(SessionAttemptReport& report) {
  if (m_nState.load() != SESSION_STATE_RECONNECTING) {
    // Closed meanwhile: the socket has no session to serve.
    report.Dispose(Network());
    return;
  }
  const ServerAddrItem& item = report.item;
  const bool tcp = item.wAddrType == SESSION_ADDR_TCP;
  const uint32_t sock = report.sock;
  const uint32_t local_ip = report.local_ip;
  const uint16_t local_port = report.local_port;
  const uint16_t peer_last_recv_seq = report.peer_value;
  ISessionSecurity* security = report.security;
  const uint8_t security_type = report.security_type;
  report.sock = 0;
  report.security = nullptr;
  m_bTcp.store(tcp);
  m_dwSock.store(sock);
  // The factory shares its objects, so both pointers are often equal. A separately created object
  // would be deleted by FreeSecurity, and without this test the session could go on using it
  // afterwards.
  if (security != m_pSecurity) {
    CSessionSecurityFacroty::FreeSecurity(m_pSecurity);
    m_pSecurity = security;
  }
  m_bSecurityType = security_type;
  {
    WBASELIB::WAutoLock ack_hold(&m_AckLock);
    // Has to be stored before OnSessionReconnected, which uses it to decide what must be sent
    // again.
    m_wLastAckSeqNum = peer_last_recv_seq;
  }
  // The new socket and address must be in place first, because OnSessionReconnected resends over
  // them.
  AdoptSocket(item, sock, tcp, local_ip, local_port);
  OnSessionReconnected();
  if (!tcp) return;
  // What the server sent right behind its ack continues the stream.
  DeliverEarlyStream(item, sock, local_ip, local_port, report.early.data(),
                     static_cast<uint32_t>(report.early.size()), report.early_closed, false);
}

void CWSession::AdoptSocket(const ServerAddrItem& item, uint32_t sock, bool tcp, uint32_t local_ip,
                            uint16_t local_port) {
  m_dwRemoteIP.store(item.dwIP);
  m_wRemotePort.store(item.wPort);
  m_dwLocalIP.store(local_ip);
  m_wLocalPort.store(local_port);
  m_CurServerItem = item;
  if (IWNetwork* network = Network()) {
    if (tcp) {
      network->TCP_SetNotify(sock, &m_TcpSockNotify);
    } else {
      network->UDP_SetNotify(sock, &m_UdpSockNotify);
    }
  }
}

void CWSession::OnSessionReconnected() {
  const int32_t state = m_nState.load();
  // Covers both sides of a reconnection: the accepting one waited for the peer, the other one was
  // dialling.
  if (state != SESSION_STATE_WAIT_PEER && state != SESSION_STATE_RECONNECTING) return;
  int32_t resend = 0;
  if (IsReliableTcp()) {
    // Held from here to the end of the resend: no new packet may reach the
    // new connection ahead of the ones resent.
    WBASELIB::WAutoLock order(&m_SendLock);
    {
      WBASELIB::WAutoLock hold(&m_AckLock);
      // Everything the peer has received leaves the buffer; the rest was
      // written to a connection that is gone and goes out again, in order.
      OnDataAck(m_wLastAckSeqNum);
      m_nSendFailed = static_cast<int32_t>(m_vecAckBuffer.size());
      resend = m_nSendFailed;
    }
    // The ack lock is released by now while the send lock is still held, which keeps the order of
    // packets without blocking readers of the ack buffer's counters.
    ResendFailedPacketLocked();
  }
  m_bReaderStale.store(true);
  // The state changes after the resend, so the owner hears of the reconnection when the old
  // packets have had their turn.
  SetStatus(SESSION_STATE_CONNECTED);
  NotifyExternal(SESSION_EVENT_RECONNECTED);
  char local_text[16] = {};
  char remote_text[16] = {};
  WBASELIB::IPToString(m_dwLocalIP.load(), local_text);
  WBASELIB::IPToString(m_dwRemoteIP.load(), remote_text);
  SESSION_LOG(
      "Session reconnected,sessionid= %d,send failed = %d,LocalIP = %s,LocalPort = %d,RemoteIP = %s,RemotePort = "
      "%d,\t\t sock = %d.\n",
      m_wSessionID, static_cast<int>(resend), local_text, m_wLocalPort.load(), remote_text, m_wRemotePort.load(),
      static_cast<int>(m_dwSock.load()));
}

void CWSession::OnSessionClosed() {
  // The closed event is raised once: after a successful notification further calls return here.
  if (m_nState.load() == SESSION_STATE_CLOSED && m_bCloseNotified.load()) return;
  SetStatus(SESSION_STATE_CLOSED);
  // A failed push leaves the flag clear, so a later call tries the notification again.
  m_bCloseNotified.store(NotifyExternal(SESSION_EVENT_CLOSED));
}

// The owner's request to close. It returns true when the session is closed at once. False means
// that a reliable TCP session still holds unwritten packets and lives on until CheckSessionTimeout
// ends it.
bool CWSession::PreClose() {
  {
    std::lock_guard<std::mutex> hold(m_ThreadLock);
    // Just asks the threads to stop and does not wait for them; the join is left to Close.
    if (m_pConnector) m_pConnector->SetStop();
    if (m_pReconnector) m_pReconnector->SetStop();
  }
  // The owner takes no more events, so from here on PushEvent finds no queue and refuses them.
  m_pEventQueue = nullptr;
  if (IsReliableTcp() && m_nState.load() != SESSION_STATE_CLOSED && m_dwSock.load() != 0) {
    int32_t unwritten;
    int32_t pending;
    {
      WBASELIB::WAutoLock hold(&m_AckLock);
      unwritten = m_nSendFailed;
      pending = m_nAckBufferLen;
    }
    if (unwritten != 0) {
      // A repeated call must not restart the closing time, or the wait for the last packets could
      // be stretched without end.
      if (!m_bAppClosed.load()) {
        m_bAppClosed.store(true);
        m_dwAppCloseTime = Now();
        // The owner gave the session up itself, so no closed event is due; the notify is emptied
        // for the same reason.
        m_bCloseNotified.store(true);
        m_SessionNotify = WBASE_NOTIFY{};
        SESSION_LOG("Pre close reliable session, sessionid = %d, sock = %d, ackbuffer size = %d.\n", m_wSessionID,
                    static_cast<int>(m_dwSock.load()), static_cast<int>(pending));
      }
      return false;
    }
  }
  ForceClose();
  return true;
}

void CWSession::ForceClose() {
  const uint32_t sock = m_dwSock.load();
  if (m_nState.load() != SESSION_STATE_CLOSED && sock != 0 && m_pGlobalConfig != nullptr) {
    const bool tcp = m_bTcp.load();
    // Datagrams can be lost and the bye is not repeated later, so it goes out three times over
    // UDP. TCP delivers it with one write.
    const int times = tcp ? 1 : 3;
    for (int i = 0; i < times; ++i) {
      m_pGlobalConfig->m_MsgWriter.WriteSessionBye(m_wDstSessionID, m_bVersion, sock, tcp ? TRUE : FALSE,
                                                   m_dwRemoteIP.load(), m_wRemotePort.load());
    }
    SESSION_LOG("Send Session Bye,sessionid = %d,dstsessionid = %d.\n", m_wSessionID, m_wDstSessionID);
  }
  // Set together with the closed state before the socket goes: a break reported by the closing
  // socket then finds a closed session and starts no reconnection.
  m_bCloseNotified.store(true);
  SetStatus(SESSION_STATE_CLOSED);
  CloseSessionSocket();
}

void CWSession::CloseSessionSocket() {
  const uint32_t sock = m_dwSock.load();
  if (sock == 0) return;
  const bool tcp = m_bTcp.load();
  if (IWNetwork* network = Network()) {
    if (tcp) {
      // A TCP connection belongs to the session alone, so it is closed on the accepting side too.
      network->TCP_Close(sock);
    } else if (!m_bAccepted && sock != m_dwUdpListenSock) {
      network->UDP_Close(sock);
    }
  }
  SESSION_LOG("Close Session Socket,sessionid = %d,sock = %d,tcp = %d.\n", m_wSessionID, static_cast<int>(sock),
              tcp ? 1 : 0);
  m_dwSock.store(0);
}

// Returns the session to its unused state, so that it can be initialised again; the destructor
// uses it too. The order matters: first the threads, then the bye and the socket, then buffers and
// settings. The session id is kept.
void CWSession::Close() {
  if (std::unique_ptr<ISessionConnector> connector = TakeConnector()) connector->Stop();
  StopReconnector();
  // Raised after the threads have stopped, so whatever they queued before carries an old serial
  // and is dropped.
  m_dwAttemptSerial.fetch_add(1);
  // Needs the writer and the network from the global configuration, so it must run before that
  // pointer is cleared below.
  ForceClose();
  ClearAckBuffer();
  KcpRelease();
  m_CurServerItem = ServerAddrItem{};
  m_vecServerItem.clear();
  {
    WBASELIB::WAutoLock hold(&m_RecvLock);
    m_bReaderStale.store(false);
    m_TcpPacketReader.Clear();
    m_bRecvHeld.store(false);
  }
  CSessionSecurityFacroty::FreeSecurity(m_pSecurity);
  m_pSecurity = nullptr;
  // ForceClose has set the closed state and with it killed the timers, so they can be released
  // now.
  m_pCheckTimer.reset();
  m_pHeartbeatTimer.reset();
  m_pHeartbeatAckTimer.reset();
  m_bWaitHeartbeatAck = false;
  m_bFastHeartbeat = false;
  m_pGlobalConfig = nullptr;
  m_pEventQueue = nullptr;
  {
    // The send lock and the ack lock are taken one after the other here, not nested, so no lock
    // order is at stake.
    WBASELIB::WAutoLock order(&m_SendLock);
    m_bSockBufFull = false;
  }
  {
    WBASELIB::WAutoLock hold(&m_AckLock);
    m_bSendBlocked = false;
    m_dwBlockLogTime = 0;
    m_dwBlockTimes = 0;
    m_nSendFailed = 0;
    m_wSendSeqNum = 0;
    m_nAckBufferLen = 0;
    m_nAckBufferLimit = kDefaultSendLimit;
    m_wLastAckSeqNum = 0;
  }
  {
    WBASELIB::WAutoLock hold(&m_RecvAckLock);
    m_nUnAckRecvCount = 0;
    // 0xFFFF is the 16-bit number before 0, which fits the send side starting again at 0.
    m_wLastRecvSeqNum = 0xFFFF;
  }
  m_wDstSessionID = 0;
  m_bAccepted = false;
  m_dwUdpListenSock = 0;
  m_bShareTcp = FALSE;
  m_bSessionType = 0;
  m_bTcp.store(false);
  m_wAppID = 0;
  m_bSecurityType = 0;
  m_bVersion = SESSION_VERSION;
  m_dwRemoteIP.store(0);
  m_wRemotePort.store(0);
  m_dwLocalIP.store(0);
  m_wLocalPort.store(0);
  {
    // Both values change under one lock, so a reader cannot see one old and one new value.
    std::lock_guard<WBASELIB::WSpinLock> hold(m_UserDataLock);
    m_qwUserData1 = 0;
    m_qwUserData2 = 0;
  }
  m_bDataReceived.store(false);
  m_bAppClosed.store(false);
  m_dwAppCloseTime = 0;
  m_dwSessionTimeout = kDefaultSessionTimeout;
  m_dwDisconnectTimeout = kDefaultSessionTimeout * 3;
  m_dwRecvBytes.store(0);
  m_dwRecvPackets.store(0);
  m_dwSendBytes.store(0);
  m_dwSendPackets.store(0);
  m_SessionNotify = WBASE_NOTIFY{};
  m_UdpSockNotify = WBASE_NOTIFY{};
  m_TcpSockNotify = WBASE_NOTIFY{};
}

// ------------------------------------------------------------------ events

bool CWSession::NotifyExternal(uint32_t code) {
  // An owner that has closed the session wants no events. True reports the matter as settled, so
  // OnSessionClosed does not leave its notification open.
  if (m_bAppClosed.load()) return true;
  if (m_pGlobalConfig == nullptr) return false;
  SessionEventPtr event = m_pGlobalConfig->MakeEvent();
  if (!event) {
    SESSION_LOG("Failed to alloc session event,sessionid = %d,event = %d.\n", m_wSessionID, static_cast<int>(code));
    return false;
  }
  event->nEventType = code;
  event->wSessionID = m_wSessionID;
  // The event carries the user data as it stands now; a later SetUserData does not change events
  // already queued.
  GetUserData(&event->u64UserData1, &event->u64UserData2);
  return PushEvent(std::move(event));
}

bool CWSession::PushEvent(SessionEventPtr event) {
  // Read before the push: once the event is queued, the owner's thread may take and free it at any
  // moment.
  const uint32_t code = event->nEventType;
  SessionEventQueue* queue = m_pEventQueue;
  if (queue == nullptr) {
    SESSION_LOG("Failed to push event to null queue,sessionid = %d,event = %d.\n", m_wSessionID,
                static_cast<int>(code));
    return false;
  }
  uint32_t count = 0;
  if (!queue->PushMsg(event.get(), &count)) {
    SESSION_LOG("Failed to push event to queue,sessionid = %d,event = %d,queue msg count = %d.\n", m_wSessionID,
                static_cast<int>(code), static_cast<int>(queue->GetMsgCount()));
    return false;
  }
  // Queued: the record is the owner's now.
  (void)event.release();
  // Whether the owner heard of it or not, the event is queued and will be
  // taken with the next GetEvent: reporting a failed announcement as a lost
  // event would make callers queue it a second time.
  if (count == 1 || !m_pGlobalConfig->m_bServerMode) SessionNotify(m_SessionNotify, m_wSessionID, code);
  return true;
}

// ---------------------------------------------------------- owner side

HRESULT CWSession::GetSessionInfo(SESSIONINFO* info) {
  if (m_bAppClosed.load()) return E_FAIL;
  if (info == nullptr) return E_POINTER;
  info->dwSessionType = m_bSessionType;
  info->dwTcp = m_bTcp.load() ? 1 : 0;
  info->dwLocalIP = m_dwLocalIP.load();
  info->wLocalPort = m_wLocalPort.load();
  info->dwRemoteIP = m_dwRemoteIP.load();
  info->wRemotePort = m_wRemotePort.load();
  info->dwState = m_nState.load();
  return S_OK;
}

HRESULT CWSession::SetSessionNotify(const WBASE_NOTIFY* notify) {
  if (m_bAppClosed.load()) return E_FAIL;
  if (notify == nullptr) return E_POINTER;
  m_SessionNotify = *notify;
  SESSION_LOG("Set Session Notify,sessionid = %d,ThreadID = %d,ThreadMsg = %d.\n", m_wSessionID,
              static_cast<int>(notify->nQueueId), static_cast<int>(notify->nMsgType));
  return S_OK;
}

HRESULT CWSession::SetUserData(uint64_t user_data1, uint64_t user_data2) {
  if (m_bAppClosed.load()) return E_FAIL;
  std::lock_guard<WBASELIB::WSpinLock> hold(m_UserDataLock);
  m_qwUserData1 = user_data1;
  m_qwUserData2 = user_data2;
  return S_OK;
}

// Works even after the owner has closed the session, unlike the setter.
HRESULT CWSession::GetUserData(uint64_t* user_data1, uint64_t* user_data2) {
  if (user_data1 == nullptr || user_data2 == nullptr) return E_POINTER;
  std::lock_guard<WBASELIB::WSpinLock> hold(m_UserDataLock);
  *user_data1 = m_qwUserData1;
  *user_data2 = m_qwUserData2;
  return S_OK;
}

// Translates a session parameter into the socket layer's number. 0 means that the parameter does
// not concern the socket, and both callers test for it.
int CWSession::SocketParamOf(uint32_t param) const {
  switch (param) {
    case SESSION_PARAM_SNDBUF:
      return WNET_PARAM_SNDBUF;
    case SESSION_PARAM_SEND_QUEUE_SIZE:
      return WNET_PARAM_SEND_QUEUE_SIZE;
    case SESSION_PARAM_RCVBUF:
      return WNET_PARAM_RCVBUF;
    case SESSION_PARAM_RECV_QUEUE_SIZE:
      return WNET_PARAM_RECV_QUEUE_SIZE;
    default:
      return 0;
  }
}

// Socket parameters go to the current socket, the send limit and the time-out to the session
// itself. S_OK is returned for an unknown parameter or a missing socket too, so it does not prove
// that something was changed.
HRESULT CWSession::SetSessionParam(uint32_t param, void* value, uint32_t length) {
  if (m_bAppClosed.load()) return E_FAIL;
  if (value == nullptr) return E_INVALIDARG;
  const uint32_t sock = m_dwSock.load();
  IWNetwork* network = Network();
  if (const int socket_param = SocketParamOf(param); socket_param != 0 && sock != 0 && network != nullptr) {
    int len = static_cast<int>(length);
    if (m_bTcp.load()) {
      network->TCP_SetParam(sock, socket_param, value, &len);
    } else {
      network->UDP_SetParam(sock, socket_param, value, &len);
    }
  }
  if (length == sizeof(uint32_t)) {
    uint32_t v;
    // Copied bytewise because the caller's buffer need not be aligned for a 32-bit read.
    std::memcpy(&v, value, sizeof v);
    if (param == SESSION_PARAM_SEND_LIMIT) {
      WBASELIB::WAutoLock hold(&m_AckLock);
      // The limit is stored as a signed number: 0xFFFFFFFF becomes -1.
      m_nAckBufferLimit = static_cast<int32_t>(v);
    } else if (param == SESSION_PARAM_TIMEOUT) {
      SetSessionTimeout(v);
    }
  }
  return S_OK;
}

HRESULT CWSession::GetSessionParam(uint32_t param, void* buffer, uint32_t* length) {
  if (m_bAppClosed.load()) return E_FAIL;
  if (buffer == nullptr || length == nullptr) {
    // Even a refused call with a null buffer tells the size to provide, 4 bytes.
    if (length != nullptr) *length = sizeof(uint32_t);
    return E_INVALIDARG;
  }
  const uint32_t sock = m_dwSock.load();
  IWNetwork* network = Network();
  if (const int socket_param = SocketParamOf(param); socket_param != 0 && sock != 0 && network != nullptr) {
    int len = static_cast<int>(*length);
    if (m_bTcp.load()) {
      network->TCP_GetParam(sock, socket_param, buffer, &len);
    } else {
      network->UDP_GetParam(sock, socket_param, buffer, &len);
    }
    // The length reported by the socket layer replaces the caller's, unless it is negative.
    if (len >= 0) *length = static_cast<uint32_t>(len);
  }
  if (*length == sizeof(uint32_t)) {
    uint32_t v = 0;
    bool known = true;
    if (param == SESSION_PARAM_SEND_LIMIT) {
      WBASELIB::WAutoLock hold(&m_AckLock);
      v = static_cast<uint32_t>(m_nAckBufferLimit);
    } else if (param == SESSION_PARAM_TIMEOUT) {
      // This is the value in force, after SetSessionTimeout raised it to the minimum, and can
      // exceed the one that was set.
      v = m_dwSessionTimeout;
    } else {
      known = false;
    }
    if (known) std::memcpy(buffer, &v, sizeof v);
  }
  return S_OK;
}

// ------------------------------------------------------------ diagnostics

size_t CWSession::GetAckBufferCount() {
  WBASELIB::WAutoLock hold(&m_AckLock);
  return m_vecAckBuffer.size();
}

int32_t CWSession::GetAckBufferLen() {
  WBASELIB::WAutoLock hold(&m_AckLock);
  return m_nAckBufferLen;
}

int32_t CWSession::GetSendFailedCount() {
  WBASELIB::WAutoLock hold(&m_AckLock);
  return m_nSendFailed;
}

uint16_t CWSession::GetNextSendSeq() {
  WBASELIB::WAutoLock hold(&m_AckLock);
  return m_wSendSeqNum;
}

uint16_t CWSession::GetLastRecvSeq() {
  WBASELIB::WAutoLock hold(&m_RecvAckLock);
  return m_wLastRecvSeqNum;
}

void CWSession::SetNextSendSeq(uint16_t seq) {
  // Takes the send lock before the ack lock, the same order as in OnSessionReconnected; the
  // reverse order could deadlock with it.
  WBASELIB::WAutoLock order(&m_SendLock);
  WBASELIB::WAutoLock hold(&m_AckLock);
  // With packets still waiting for their ack the numbering must go on without a jump, so the call
  // then changes nothing.
  if (m_vecAckBuffer.empty()) m_wSendSeqNum = seq;
}
