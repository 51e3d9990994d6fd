/*
 * Connects a session to the first server of an address link that accepts it, on a thread of its
 * own. Start stores the request and launches the thread; Run parses and sorts the link through the
 * shared server selector and tries the servers one at a time. Each try pumps socket events through
 * ProcessEvent into ReadAck, which fills the result that ConnnectServerItem then acts on. The
 * session hears of a success with the socket and security object, or of a failure once no server
 * is left; a requested stop suppresses both.
 */
#include "vezororod/sessionmanager/connect/session_connector.h"

#include <algorithm>
#include <cerrno>
#include <list>

#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/wsession.h"

std::unique_ptr<ISessionConnector> MakeSessionConnector(CSessionGlobalConfig* globals, IConnectorNotify* session) {
  auto connector = std::make_unique<CSessionConnector>();
  if (!connector->Init(globals, session)) return nullptr;
  return connector;
}

CSessionConnector::~CSessionConnector() { Stop(); }

bool CSessionConnector::Init(CSessionGlobalConfig* globals, IConnectorNotify* notify) {
  if (globals == nullptr) return false;
  m_pGlobalConfig = globals;
  m_pNotify = notify;
  SetMsgAllocator(&globals->m_MsgAllocator);
  return true;
}

// A running attempt is stopped first, so the object can be started again. `servers` is kept as a
// pointer and rewritten by the thread, so it must outlive the thread and must not be used
// elsewhere while Run works on it.
bool CSessionConnector::Start(const char* addr_link, std::vector<ServerAddrItem>* servers, uint32_t session_type,
                              uint16_t app_id, uint16_t own_session_id, uint32_t udp_listen_sock, BOOL share_tcp) {
  if (addr_link == nullptr || servers == nullptr || m_pGlobalConfig == nullptr) return false;
  Stop();
  m_strAddrLink = addr_link;
  m_pServerList = servers;
  m_dwSessionType = session_type;
  m_wAppID = app_id;
  m_wSessionID = own_session_id;
  m_dwUdpListenSock = udp_listen_sock;
  m_bShareTcp = share_tcp;
  // Opened before the thread exists, so events can be forwarded from its first moment; a failed
  // start has to shut it again.
  m_Forwarded.Open();
  if (!StartThread()) {
    m_Forwarded.Shut(m_pGlobalConfig->m_pNetwork);
    SESSION_LOG("CSessionConnector thread start failed. addr:%s, appid:%d session:%d err:%d\n", addr_link, app_id,
                own_session_id, errno);
    return false;
  }
  return true;
}

void CSessionConnector::Stop() {
  if (IsStarted()) {
    // The message ends a wait inside PumpAttemptEvents at once, instead of after the rest of the
    // resend interval.
    PostThreadMessage(this, WBASELIB::WTHREAD_MSG_STOP, 0, 0);
    StopThread();
  }
  // Whatever was forwarded after the thread's last read.
  if (m_pGlobalConfig != nullptr) m_Forwarded.Shut(m_pGlobalConfig->m_pNetwork);
}

uint32_t CSessionConnector::TypeMask(uint32_t session_type) {
  switch (session_type) {
    case 0: return SESSION_ADDR_TCP;
    case 1: return SESSION_ADDR_TCP | SESSION_ADDR_UDP | SESSION_ADDR_KCP;
    case 2: return SESSION_ADDR_TCP | SESSION_ADDR_KCP;
    default: return 3;
  }
}

int CSessionConnector::ThreadProcEx() {
  Run();
  // Nothing reads the queue any more: events forwarded meanwhile are freed.
  m_Forwarded.Shut(m_pGlobalConfig->m_pNetwork);
  return 0;
}

void CSessionConnector::Run() {
  CServerSelector& selector = m_pGlobalConfig->m_ServerSelector;
  std::list<ServerAddrInner> candidates;
  if (!selector.ParseServerAddr(m_strAddrLink.c_str(), candidates, TypeMask(m_dwSessionType))) {
    if (!StopAsked()) m_pNotify->OnSessionConnectFailed();
    return;
  }
  std::list<ServerAddrItem> sorted;
  selector.SortServer(candidates, sorted, 0);
  m_pServerList->assign(sorted.begin(), sorted.end());
  bool succeeded = false;
  // Each round tries what the last sort offered. If A, B and C are candidates and the sort gives A
  // and B, both failing leaves C for a second sort; when C fails too, the list stays empty and the
  // loop ends.
  while (!succeeded && !m_pServerList->empty() && !StopAsked()) {
    for (const ServerAddrItem& item : *m_pServerList) {
      if (StopAsked()) break;
      if (ConnnectServerItem(&item)) {
        succeeded = true;
        break;
      }
    }
    if (succeeded || StopAsked()) break;
    // Every offered server failed: sort what is left, which has had more
    // time to answer its pings.
    candidates.remove_if([this](const ServerAddrInner& c) {
      // All three fields must match, since one address can be listed with several ports or
      // transports and only the tried entry is used up.
      return std::any_of(m_pServerList->begin(), m_pServerList->end(), [&](const ServerAddrItem& s) {
        return s.dwIP == c.dwIP && s.wPort == c.wPort && s.wAddrType == c.wAddrType;
      });
    });
    m_pServerList->clear();
    if (!candidates.empty()) {
      selector.SortServer(candidates, sorted, 0);
      m_pServerList->assign(sorted.begin(), sorted.end());
    }
  }
  if (!succeeded && !StopAsked()) m_pNotify->OnSessionConnectFailed();
}

bool CSessionConnector::ConnnectServerItem(const ServerAddrItem* item) {
  IWNetwork* network = m_pGlobalConfig->m_pNetwork;
  CMsgWriter& writer = m_pGlobalConfig->m_MsgWriter;
  const bool tcp = item->wAddrType == SESSION_ADDR_TCP;
  IWBuffer* request = writer.MakeSessionReq(m_wAppID, m_wSessionID, m_dwSessionType);
  if (request == nullptr) return false;
  const uint32_t sock = OpenAttemptSocket(this, network, *item, m_dwUdpListenSock, m_wSessionID, kMsgTcpEvent,
                                          kMsgUdpEvent, true);
  if (sock == 0) {
    SESSION_LOG("Create sock failed,addrtype = %d,server ip = %s,server port = %d,error = %d.\n", item->wAddrType,
                WSESSION::DottedIP(item->dwIP).c_str(), item->wPort, errno);
    request->Release();
    return false;
  }

  ConnectResultInfo info;
  const uint32_t start = m_pGlobalConfig->Now();
  // UDP has no connected event to wait for, so the request goes out now; over TCP, ProcessEvent
  // sends it once the connection is made.
  if (!tcp) writer.WriteData(request, sock, FALSE, item->dwIP, item->wPort);
  bool stopped = false;
  const uint32_t wanted = tcp ? kMsgTcpEvent : kMsgUdpEvent;
  while (!IsStopRequested()) {
    if (!PumpAttemptEvents(this, network, &m_Forwarded, m_pGlobalConfig->m_dwConnectResendMs, wanted, sock, tcp, &info,
                           [&](WNET_EVENT* event) { ProcessEvent(item, event, request, &info); })) {
      stopped = true;
      break;
    }
    if (info.bSucceeded || info.bFailed) break;
    // Tested only after a wait, so an attempt can overrun its limit. With a resend interval of 500
    // ms and a limit of 1800 ms, a silent UDP server is sent the request at 0, 500, 1000 and 1500
    // and given up at 2000.
    if (m_pGlobalConfig->Now() - start >= m_pGlobalConfig->m_dwConnectAttemptMs) break;
    if (!tcp) writer.WriteData(request, sock, FALSE, item->dwIP, item->wPort);
  }
  request->Release();
  // A stop that arrives after the ack still wins: the accepted attempt is then undone below like a
  // failed one.
  stopped = stopped || IsStopRequested();
  // Records whether the server answered, not whether it accepted, so a refusal still marks it as
  // reachable. A stopped attempt proves nothing and is not recorded.
  if (!stopped) m_pGlobalConfig->m_ServerSelector.UpdateAbleConnected(*item, info.bAnswered ? 1 : 0);
  if (info.bSucceeded && !stopped) {
    SESSION_LOG(
        "connect server item success,local sessionid = %d,sessiontype = %d,addrtype = %d,sock = %d,server port = "
        "%d\n",
        m_wSessionID, static_cast<int>(m_dwSessionType), item->wAddrType, static_cast<int>(sock), item->wPort);
    // The socket and security object pass to the session here, so this path neither closes nor
    // frees them. The early bytes belong to the local `info` and are valid only during the call.
    m_pNotify->OnSessionConnectSucceed(*item, info.pSecurity, info.bVersion, info.bSecurityType, info.wPeerSessionID,
                                       sock, info.dwLocalIP, info.wLocalPort, info.early.data(),
                                       static_cast<uint32_t>(info.early.size()), info.early_closed);
    return true;
  }
  SESSION_LOG(
      "Failed to connect server item,local sessionid = %d,sessiontype = %d,addrtype = %d,sock = %d,server ip = "
      "%s,server port = %d\n",
      m_wSessionID, static_cast<int>(m_dwSessionType), item->wAddrType, static_cast<int>(sock),
      WSESSION::DottedIP(item->dwIP).c_str(), item->wPort);
  CloseAttemptSocket(network, *item, m_dwUdpListenSock, sock);
  // Set here only when an ack was accepted and a stop came before the session was told.
  if (info.pSecurity != nullptr) CSessionSecurityFacroty::FreeSecurity(info.pSecurity);
  return false;
}

void CSessionConnector::ProcessEvent(const ServerAddrItem* item, WNET_EVENT* event, IWBuffer* request,
                                     ConnectResultInfo* info) {
  ReadAttemptEvent(
      event, info,
      [&] {
        m_pGlobalConfig->m_MsgWriter.WriteData(request, event->nSockID, TRUE, 0, 0);
        SESSION_LOG(
            "connect server item success,local sessionid = %d,sessiontype = %d,addrtype = %d,sock = %d,server ip = "
            "%s,server port = %d\n",
            m_wSessionID, static_cast<int>(m_dwSessionType), item->wAddrType, static_cast<int>(event->nSockID),
            WSESSION::DottedIP(item->dwIP).c_str(), item->wPort);
      },
      [&](const uint8_t* ack) { ReadAck(ack, event, info); });
}

void CSessionConnector::ReadAck(const uint8_t* data, WNET_EVENT* event, ConnectResultInfo* info) {
  // Set before the ack is checked, so even a malformed or foreign one counts as an answer.
  info->bAnswered = 1;
  SessionPacketHead head{};
  SessionAckBody ack{};
  if (!ParseSessionHead(data, SESSION_ACK_LEN, &head) || !ParseSessionAck(data, SESSION_ACK_LEN, &ack) ||
      head.wDstSessionID != m_wSessionID) {
    // Returning with neither flag set keeps the attempt open, so the pump goes on waiting for the
    // right ack.
    return;
  }
  ISessionSecurity* security =
      ack.bResult == SESSION_ACK_ACCEPTED ? CSessionSecurityFacroty::CreateSecurity(ack.bSecurityType) : nullptr;
  // Covers both a refusal and a security type for which no object could be made; either ends the
  // attempt at once, without further resends.
  if (security == nullptr) {
    info->bFailed = 1;
    return;
  }
  // From here on, later events of the socket go to KeepEarlyEvent and GatherTcpAck stops reading
  // acks.
  info->bSucceeded = 1;
  info->pSecurity = security;
  info->bVersion = head.bVersion;
  info->bSecurityType = ack.bSecurityType;
  info->wPeerSessionID = ack.wSrcSessionID;
  info->dwRemoteIP = event->dwRemoteIP;
  info->wRemotePort = event->wRemotePort;
  info->dwLocalIP = event->dwLocalIP;
  info->wLocalPort = event->wLocalPort;
}
