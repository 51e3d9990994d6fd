/*
 * Tries to resume a broken session on the server it is given, on a thread of its own and within a
 * time-out. Start copies the session's ids, its last received sequence number and the time-out,
 * then launches the thread. Run splits the time-out into attempts, each made by
 * ReconnectServerItem, and calls Pause between them. ProcessEvent and ReadAck gather the peer's
 * answer in a ReconnectResultInfo. Success is reported from inside the attempt and failure from
 * Run at the end; once a stop is seen, nothing is reported. Init must come before Start.
 */
#include "vezororod/sessionmanager/session_reconnector.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "baselib/wbase_time.h"
#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/session_log.h"
#include "vezororod/sessionmanager/session_packet.h"

namespace {

std::string Dotted(uint32_t ip) {
  char text[WBASELIB::kIPStringSize] = {0};
  WBASELIB::IPToString(ip, text);
  return text;
}

}  // namespace

CSessionReconnector::~CSessionReconnector() { Stop(); }

bool CSessionReconnector::Init(CGlobalConfig* globals, IReconnectorNotify* notify) {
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
  Stop();
  m_pServerList = servers;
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
    m_Forwarded.Shut(m_pGlobalConfig->m_pNetwork);
    SESSION_LOG("CSessionReconnector thread start failed. session:%d err:%d\n", own_session_id, errno);
    return false;
  }
  return true;
}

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

void CSessionReconnector::Run() {
  const uint32_t total = m_dwTimeout;
  int32_t result = -2;
  bool done = false;
  // Attempts that fail early leave time over, so rounds repeat until an attempt settles the matter
  // or the time-out passes.
  while (!done && !IsStopRequested()) {
    // Aims at attempts of kRoundSlice or a little more. If that were 7000, a time-out of 30000
    // would give 4 attempts of 7500 ms, and one of 5000 a single attempt of 5000. A time-out of 0
    // still makes one short attempt.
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
      if (Expired()) {
        done = true;
        break;
      }
    }
  }
  if (IsStopRequested()) return;
  if (result != 0) {
    SESSION_LOG("Reconnect server failed,sessionid = %d,dst sessionid = %d,result = %d.\n", m_wSessionID,
                m_wDstSessionID, static_cast<int>(result));
    m_pNotify->OnSessionReconnectFailed();
  }
}

bool CSessionReconnector::Expired() const { return m_pGlobalConfig->Now() - m_dwStartTime >= m_dwTimeout; }

// Returns true when the next attempt may start or the time-out has passed, and false on a stop.
// With a pause of 1000 and a slice of 300 it waits 300, 300, 300 and 100 ms, checking the time-out
// in between.
bool CSessionReconnector::Pause() {
  const uint32_t pause = m_pGlobalConfig->m_dwReconnectPauseMs;
  // At least 1, so that a setting of 0 cannot turn the loop below into a busy spin.
  const uint32_t slice = std::max<uint32_t>(m_pGlobalConfig->m_dwReconnectSliceMs, 1);
  for (;;) {
    // The unsigned difference stays right when the tick counter wraps: 0x00000100 minus 0xFFFFFF00
    // is 0x200, or 512 ms.
    const uint32_t waited = m_pGlobalConfig->Now() - m_dwAttemptEnd;
    if (waited >= pause || Expired()) return true;
    if (WaitForThreadExit(std::min(slice, pause - waited)) == WBASELIB::WTHREAD_WAIT_STOP) return false;
  }
}

// Makes one attempt. Returns 0 when the session has been given the new socket, -1 when Run must
// not try again, -2 when the attempt failed but may be repeated, and -3 when the request could not
// be built, which is also retried.
int32_t CSessionReconnector::ReconnectServerItem(ServerAddrItem& item) {
  SESSION_LOG("Start to reconnect server item,sessionid = %d,peer sessionid = %d,server ip = %s,server port = %d.\n",
              m_wSessionID, m_wDstSessionID, Dotted(item.dwIP).c_str(), item.wPort);
  IWNetwork* network = m_pGlobalConfig->m_pNetwork;
  CMsgWriter& writer = m_pGlobalConfig->m_MsgWriter;
  const bool tcp = item.wAddrType == SESSION_ADDR_TCP;
  // Carries the ids of both ends and the last sequence number received, so the peer can tell which
  // session is meant and how far this side got.
  IWBuffer* rereq = writer.MakeSessionRereq(m_wDstSessionID, m_bVersion, m_wAppID, m_wSessionID,
                                            static_cast<uint8_t>(m_dwSessionType), m_bSecurityType, m_wLastRecvSeq);
  if (rereq == nullptr) return -3;
  uint32_t sock = 0;
  const bool shared = !tcp && m_dwUdpListenSock != 0;
  if (tcp) {
    WBASE_NOTIFY notify;
    GetThreadMsgNotify(notify, kMsgTcpEvent);
    sock = network->TCP_Connect(item.dwIP, item.wPort, 0, &notify, 0);
    if (sock != 0) network->TCP_SetUserData(sock, m_wSessionID);
  } else if (shared) {
    sock = m_dwUdpListenSock;
  } else {
    WBASE_NOTIFY notify;
    GetThreadMsgNotify(notify, kMsgUdpEvent);
    uint16_t port = static_cast<uint16_t>(10000 + static_cast<uint32_t>(rand()) % 10000);
    for (int i = 0; i < 200 && sock == 0; ++i, ++port) sock = network->UDP_Create(0, port, FALSE, &notify, 0);
  }
  if (sock == 0) {
    SESSION_LOG("Create reconnect sock failed,addrtype = %d,server ip = %s,server port = %d.\n", item.wAddrType,
                Dotted(item.dwIP).c_str(), item.wPort);
    rereq->Release();
    return -2;
  }

  ReconnectResultInfo info;
  const uint32_t start = m_pGlobalConfig->Now();
  // UDP resends after each wait, so a fifth of the attempt leaves room for several requests. With
  // an attempt of 500 ms and a configured slice of 200 the wait is 100, giving requests at 0, 100,
  // 200, 300 and 400; an attempt of 7500 waits 200.
  const uint32_t slice = std::max<uint32_t>(std::min<uint32_t>(m_dwAttemptTimeout / 5, m_pGlobalConfig->m_dwReconnectSliceMs), 1);
  if (!tcp) writer.WriteData(rereq, sock, FALSE, item.dwIP, item.wPort);
  bool stopped = false;
  const uint32_t wanted = tcp ? kMsgTcpEvent : kMsgUdpEvent;
  while (!IsStopRequested()) {
    WBASE_MSG msg{};
    const int rc = WaitForThreadMsg(slice, &msg);
    if (rc == WBASELIB::WTHREAD_WAIT_STOP) {
      stopped = true;
      break;
    }
    if (rc == WBASELIB::WTHREAD_WAIT_MSG) {
      // Handles the message just received and then those already queued before judging, unless a
      // stop turns up, so data close behind the ack is gathered before the socket is handed over.
      do {
        if (msg.message == WBASELIB::WTHREAD_MSG_STOP) {
          stopped = true;
          break;
        }
        if (msg.message == wanted && static_cast<uint32_t>(msg.lParam) == sock) {
          for (;;) {
            WNET_EVENT* event = tcp ? network->TCP_PopupMsg(sock, 0) : network->UDP_PopupMsg(sock, 0);
            if (event == nullptr) break;
            if (!info.bSucceeded && !info.bFailed) {
              ProcessEvent(item, event, rereq, &info);
            } else if (info.bSucceeded && tcp) {
              KeepEarlyEvent(event, &info);
            }
            if (tcp) {
              network->TCP_FreeMsg(sock, event);
            } else {
              network->UDP_FreeMsg(sock, event);
            }
          }
        } else if (msg.message == kMsgForwarded) {
          auto* event = reinterpret_cast<WNET_EVENT*>(msg.wParam);
          auto* hold = reinterpret_cast<IUnknown*>(msg.lParam);
          // The event is read and freed only if Take hands it over. The reference in hold is
          // released in either case, and after the event is done with.
          if (event != nullptr && m_Forwarded.Take(event)) {
            if (event->nSockID == sock && !info.bSucceeded && !info.bFailed) ProcessEvent(item, event, rereq, &info);
            // It came from the UDP receive path: back to the UDP table.
            network->UDP_FreeMsg(event->nSockID, event);
          }
          if (hold != nullptr) hold->Release();
        }
      } while (PeekMessage(&msg));
    }
    if (stopped || info.bSucceeded || info.bFailed) break;
    // An attempt never runs past the total time-out either.
    if (m_pGlobalConfig->Now() - start >= m_dwAttemptTimeout || Expired()) break;
    if (!tcp) writer.WriteData(rereq, sock, FALSE, item.dwIP, item.wPort);
  }
  // The pause is measured from here, before anything below is logged.
  m_dwAttemptEnd = m_pGlobalConfig->Now();
  rereq->Release();
  stopped = stopped || IsStopRequested();
  // A refusal counts as reachable, since the server did answer; a stopped attempt is not scored.
  if (!stopped) m_pGlobalConfig->m_ServerSelector.UpdateAbleConnected(item, info.bAnswered ? 1 : 0);
  if (info.bSucceeded && !stopped) {
    SESSION_LOG(
        "Reconnect succeed,sessionid = %d,last recv seqnum = %d,peer sessionid = %d,last recv seqnum = %d,\t\t\t "
        "sock = %d,addrtype = %d,RemoteIP = %s,RemotePort = %d.\n",
        m_wSessionID, m_wLastRecvSeq, m_wDstSessionID, info.wPeerLastRecvSeq, static_cast<int>(sock),
        item.wAddrType, Dotted(item.dwIP).c_str(), item.wPort);
    m_bSecurityType = info.bSecurityType;
    // From this call on, the reconnector neither closes the socket nor frees the security object.
    // The early pointer leads into info, so it is good only until this method returns.
    m_pNotify->OnSessionReconnectSucceed(item, info.pSecurity, info.bSecurityType, info.wPeerLastRecvSeq, sock,
                                         info.dwLocalIP, info.wLocalPort, info.early.data(),
                                         static_cast<uint32_t>(info.early.size()), info.early_closed);
    return 0;
  }
  int32_t result = info.bRefused ? -1 : -2;
  SESSION_LOG("Failed to reconnect server item,sessionid = %d,peer sessionid = %d,server ip = %s,server port = %d.\n",
              m_wSessionID, m_wDstSessionID, Dotted(item.dwIP).c_str(), item.wPort);
  if (tcp) {
    network->TCP_Close(sock);
  } else if (!shared) {
    network->UDP_Close(sock);
  }
  // Set at this point only if an ack was accepted and a stop came in before the session was told.
  // The -1 keeps Run from asking again for a session the peer has already resumed.
  if (info.pSecurity != nullptr) {
    result = -1;
    CSessionSecurityFacroty::FreeSecurity(info.pSecurity);
  }
  return result;
}

void CSessionReconnector::ProcessEvent(ServerAddrItem& item, WNET_EVENT* event, IWBuffer* rereq,
                                       ReconnectResultInfo* info) {
  switch (event->nEventType) {
    case WNET_EVENT_TCP_CLOSED:
    case WNET_EVENT_TCP_CONNECT_FAILED:
    case WNET_EVENT_UDP_CLOSED:
      // bRefused stays unset, so a lost or failed connection ends in -2 and is retried.
      info->bFailed = 1;
      return;
    case WNET_EVENT_TCP_CONNECTED:
      info->bAnswered = 1;
      m_pGlobalConfig->m_MsgWriter.WriteData(rereq, event->nSockID, TRUE, 0, 0);
      SESSION_LOG("Reconnect connection made,sessionid = %d,sock = %d,server ip = %s,server port = %d.\n",
                  m_wSessionID, static_cast<int>(event->nSockID), Dotted(item.dwIP).c_str(), item.wPort);
      return;
    case WNET_EVENT_TCP_DATA: {
      if (event->pData == nullptr || event->nDataLen == 0) return;
      // The ack may come in pieces; what follows an accepting ack is the
      // resumed stream and is kept for the session.
      uint32_t used = 0;
      // Take a read of 25 bytes with nothing gathered before: if the first ten are an ack for
      // another session and the next ten the accepting one, the loop stops at 20 and the last 5 go
      // to early.
      while (used < event->nDataLen && !info->bSucceeded && !info->bFailed) {
        const uint32_t take = std::min<uint32_t>(SESSION_ACK_LEN - info->ack_len, event->nDataLen - used);
        std::memcpy(info->ack + info->ack_len, event->pData + used, take);
        info->ack_len += take;
        used += take;
        if (info->ack_len == SESSION_ACK_LEN) {
          info->ack_len = 0;
          ReadAck(info->ack, event, info);
        }
      }
      if (info->bSucceeded && used < event->nDataLen)
        info->early.insert(info->early.end(), event->pData + used, event->pData + event->nDataLen);
      return;
    }
    case WNET_EVENT_UDP_DATA:
      if (event->pData != nullptr && event->nDataLen == SESSION_ACK_LEN) ReadAck(event->pData, event, info);
      return;
    default:
      return;
  }
}

// Used for TCP events that follow the accepting ack. A close is recorded instead of failing the
// attempt, so the session gets the bytes and learns of the end with them.
void CSessionReconnector::KeepEarlyEvent(const WNET_EVENT* event, ReconnectResultInfo* info) {
  if (event->nEventType == WNET_EVENT_TCP_DATA && event->pData != nullptr && event->nDataLen != 0) {
    info->early.insert(info->early.end(), event->pData, event->pData + event->nDataLen);
  } else if (event->nEventType == WNET_EVENT_TCP_CLOSED) {
    info->early_closed = true;
  }
}

void CSessionReconnector::ReadAck(const uint8_t* data, WNET_EVENT* event, ReconnectResultInfo* info) {
  info->bAnswered = 1;
  SessionAckBody ack{};
  if (!ParseSessionAck(data, SESSION_ACK_LEN, &ack)) return;
  // The peer's id is already known here, so both ids must match. Any other ack leaves the verdict
  // open and the wait goes on.
  if (SessionReadU16(data + 2) != m_wSessionID || ack.wSrcSessionID != m_wDstSessionID) return;
  if (ack.bResult != SESSION_ACK_ACCEPTED) {
    // bFailed ends the wait, and bRefused turns the result into -1, which stops Run from retrying.
    info->bRefused = 1;
    info->bFailed = 1;
    return;
  }
  ISessionSecurity* security = CSessionSecurityFacroty::CreateSecurity(ack.bSecurityType);
  // No flag is set, unlike for a refusal: the attempt waits on and, if no usable ack follows, ends
  // as -2.
  if (security == nullptr) return;  // a type we cannot hold: passed over
  info->bSucceeded = 1;
  info->pSecurity = security;
  info->bSecurityType = ack.bSecurityType;
  info->wPeerLastRecvSeq = ack.wLastRecvSeq;
  info->dwLocalIP = event->dwLocalIP;
  info->wLocalPort = event->wLocalPort;
}
