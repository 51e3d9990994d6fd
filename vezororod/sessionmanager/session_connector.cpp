/*
 * Finds a server for a new session and connects to it on a thread of its own. Start stores the
 * parameters and launches the thread; Run turns the address link into candidates, has the selector
 * order them and tries them in turn through ConnnectServerItem. That method sends the session
 * request and feeds socket events and forwarded events to ProcessEvent, which leaves the verdict
 * and any early stream bytes in a ConnectResultInfo. The session hears of one success or one
 * failure through m_pNotify, or of neither once a stop is seen. Init must come before Start.
 */
#include "vezororod/sessionmanager/session_connector.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>

#include "baselib/wbase_time.h"
#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/session_log.h"
#include "vezororod/sessionmanager/session_packet.h"
#include "vezororod/sessionmanager/wsession.h"

namespace {

std::string Dotted(uint32_t ip) {
  char text[WBASELIB::kIPStringSize] = {0};
  WBASELIB::IPToString(ip, text);
  return text;
}

}  // namespace

std::unique_ptr<ISessionConnector> MakeSessionConnector(CGlobalConfig* globals, IConnectorNotify* session) {
  auto connector = std::make_unique<CSessionConnector>();
  if (!connector->Init(globals, session)) return nullptr;
  return connector;
}

CSessionConnector::~CSessionConnector() { Stop(); }

bool CSessionConnector::Init(CGlobalConfig* globals, IConnectorNotify* notify) {
  if (globals == nullptr) return false;
  m_pGlobalConfig = globals;
  m_pNotify = notify;
  // Thread messages come from a pool inside globals, and Stop reads globals too, so globals must
  // outlive this connector.
  SetMsgAllocator(&globals->m_MsgAllocator);
  return true;
}

bool CSessionConnector::Start(const char* addr_link, std::vector<ServerAddrItem>* servers, uint32_t session_type,
                              uint16_t app_id, uint16_t own_session_id, uint32_t udp_listen_sock, BOOL share_tcp) {
  if (addr_link == nullptr || servers == nullptr || m_pGlobalConfig == nullptr) return false;
  // A run still going reads the fields set below and fills the old server list, so it must end
  // before they change. The list stays the caller's and is written from the thread, so it has to
  // live until the run is over.
  Stop();
  m_strAddrLink = addr_link;
  m_pServerList = servers;
  m_dwSessionType = session_type;
  m_wAppID = app_id;
  m_wSessionID = own_session_id;
  m_dwUdpListenSock = udp_listen_sock;
  m_bShareTcp = share_tcp;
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
    PostThreadMessage(this, WBASELIB::WTHREAD_MSG_STOP, 0, 0);
    StopThread();
  }
  // Whatever was forwarded after the thread's last read.
  if (m_pGlobalConfig != nullptr) m_Forwarded.Shut(m_pGlobalConfig->m_pNetwork);
}

// Gives the address types a link may supply for a session type, as bits. With TCP 1, UDP 2 and KCP
// 8, type 1 allows 11, type 2 allows 9, and an unlisted type gets 3, which is TCP and UDP.
uint32_t CSessionConnector::TypeMask(uint32_t session_type) {
  switch (session_type) {
    case 0: return SESSION_ADDR_TCP;
    case 1: return SESSION_ADDR_TCP | SESSION_ADDR_UDP | SESSION_ADDR_KCP;
    case 2: return SESSION_ADDR_TCP | SESSION_ADDR_KCP;
    default: return 3;
  }
}

int CSessionConnector::ThreadProcEx() {
  // Run has several early returns; keeping it apart lets each of them reach the Shut below.
  Run();
  // Nothing reads the queue any more: events forwarded meanwhile are freed.
  m_Forwarded.Shut(m_pGlobalConfig->m_pNetwork);
  return 0;
}

void CSessionConnector::Run() {
  CServerSelector& selector = m_pGlobalConfig->m_ServerSelector;
  std::list<ServerAddrInner> candidates;
  // Host names in the link may have to be resolved here, which can take time; doing it on this
  // thread lets Start return without waiting.
  if (!selector.ParseServerAddr(m_strAddrLink.c_str(), candidates, TypeMask(m_dwSessionType))) {
    if (!StopAsked()) m_pNotify->OnSessionConnectFailed();
    return;
  }
  std::list<ServerAddrItem> sorted;
  selector.SortServer(candidates, sorted, 0);
  m_pServerList->assign(sorted.begin(), sorted.end());
  bool succeeded = false;
  // Each pass tries one batch from the selector. With five candidates and a batch of two, the
  // first pass tries two and, if both fail, the three left are sorted again. An empty batch ends
  // the loop and leads to the failure report.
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

// Makes one attempt and returns true only when the session has been given the socket. item points
// into *m_pServerList, so that list must not change while the attempt runs.
bool CSessionConnector::ConnnectServerItem(const ServerAddrItem* item) {
  IWNetwork* network = m_pGlobalConfig->m_pNetwork;
  CMsgWriter& writer = m_pGlobalConfig->m_MsgWriter;
  const bool tcp = item->wAddrType == SESSION_ADDR_TCP;
  IWBuffer* request = writer.MakeSessionReq(m_wAppID, m_wSessionID, m_dwSessionType);
  if (request == nullptr) return false;
  uint32_t sock = 0;
  const bool shared = !tcp && m_dwUdpListenSock != 0;
  if (tcp) {
    WBASE_NOTIFY notify;
    GetThreadMsgNotify(notify, kMsgTcpEvent);
    sock = network->TCP_Connect(item->dwIP, item->wPort, 0, &notify, 0);
  } else if (shared) {
    // No notify is registered for the shared socket here, so its acks reach this thread as
    // kMsgForwarded messages.
    sock = m_dwUdpListenSock;
  } else {
    WBASE_NOTIFY notify;
    GetThreadMsgNotify(notify, kMsgUdpEvent);
    srand(WBASELIB::GetTickCount());
    // Starts at a port from 10000 to 19999 and steps up after each failure, for at most 200 tries,
    // so 20198 is the highest port asked for.
    uint16_t port = static_cast<uint16_t>(10000 + rand() % 10000);
    for (int i = 0; i < 200 && sock == 0; ++i, ++port) sock = network->UDP_Create(0, port, FALSE, &notify, 0);
  }
  if (sock == 0) {
    SESSION_LOG("Create sock failed,addrtype = %d,server ip = %s,server port = %d,error = %d.\n", item->wAddrType,
                Dotted(item->dwIP).c_str(), item->wPort, errno);
    request->Release();
    return false;
  }
  if (tcp) network->TCP_SetUserData(sock, m_wSessionID);

  ConnectResultInfo info;
  const uint32_t start = m_pGlobalConfig->Now();
  if (!tcp) writer.WriteData(request, sock, FALSE, item->dwIP, item->wPort);
  bool stopped = false;
  const uint32_t wanted = tcp ? kMsgTcpEvent : kMsgUdpEvent;
  while (!IsStopRequested()) {
    WBASE_MSG msg{};
    // The wait doubles as the UDP resend timer. With 500 ms here and an attempt limit of 3000, an
    // unanswered request goes out at 0, 500 and so on up to 2500, six times, and the attempt ends
    // at 3000.
    int rc = WaitForThreadMsg(m_pGlobalConfig->m_dwConnectResendMs, &msg);
    if (rc == WBASELIB::WTHREAD_WAIT_STOP) {
      stopped = true;
      break;
    }
    if (rc == WBASELIB::WTHREAD_WAIT_MSG) {
      do {
        if (msg.message == WBASELIB::WTHREAD_MSG_STOP) {
          stopped = true;
          break;
        }
        // Messages of an earlier attempt may still be queued; the socket check keeps them from
        // deciding this one.
        if (msg.message == wanted && static_cast<uint32_t>(msg.lParam) == sock) {
          for (;;) {
            WNET_EVENT* event = tcp ? network->TCP_PopupMsg(sock, 0) : network->UDP_PopupMsg(sock, 0);
            if (event == nullptr) break;
            if (!info.bSucceeded && !info.bFailed) {
              ProcessEvent(item, event, request, &info);
            } else if (info.bSucceeded && tcp) {
              // Once the ack is accepted, further data on the connection is the session's stream
              // and must not be parsed as another ack.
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
          if (event != nullptr && m_Forwarded.Take(event)) {
            if (event->nSockID == sock && !info.bSucceeded && !info.bFailed) {
              ProcessEvent(item, event, request, &info);
            } else if (event->nSockID == sock && info.bSucceeded) {
              KeepEarlyEvent(event, &info);
            }
            // It came from the UDP receive path: back to the UDP table.
            network->UDP_FreeMsg(event->nSockID, event);
          }
          if (hold != nullptr) hold->Release();
        }
      } while (PeekMessage(&msg));
    }
    if (stopped || info.bSucceeded || info.bFailed) break;
    if (m_pGlobalConfig->Now() - start >= m_pGlobalConfig->m_dwConnectAttemptMs) break;
    if (!tcp) writer.WriteData(request, sock, FALSE, item->dwIP, item->wPort);
  }
  request->Release();
  stopped = stopped || IsStopRequested();
  // A refusal still counts as an answer, because the server was reached. A stopped attempt says
  // nothing about the server and is not recorded.
  if (!stopped) m_pGlobalConfig->m_ServerSelector.UpdateAbleConnected(*item, info.bAnswered ? 1 : 0);
  if (info.bSucceeded && !stopped) {
    SESSION_LOG(
        "connect server item success,local sessionid = %d,sessiontype = %d,addrtype = %d,sock = %d,server port = "
        "%d\n",
        m_wSessionID, static_cast<int>(m_dwSessionType), item->wAddrType, static_cast<int>(sock), item->wPort);
    // After this call the connector neither closes the socket nor frees the security object. The
    // early bytes live in info and are gone when this method returns, so the session must copy
    // what it keeps.
    m_pNotify->OnSessionConnectSucceed(*item, info.pSecurity, info.bVersion, info.bSecurityType, info.wPeerSessionID,
                                       sock, info.dwLocalIP, info.wLocalPort, info.early.data(),
                                       static_cast<uint32_t>(info.early.size()), info.early_closed);
    return true;
  }
  SESSION_LOG(
      "Failed to connect server item,local sessionid = %d,sessiontype = %d,addrtype = %d,sock = %d,server ip = "
      "%s,server port = %d\n",
      m_wSessionID, static_cast<int>(m_dwSessionType), item->wAddrType, static_cast<int>(sock),
      Dotted(item->dwIP).c_str(), item->wPort);
  // Also reached when an ack was accepted but a stop came in, which is why a security object may
  // need freeing below. The shared socket came from the caller and stays open.
  if (tcp) {
    network->TCP_Close(sock);
  } else if (!shared) {
    network->UDP_Close(sock);
  }
  if (info.pSecurity != nullptr) CSessionSecurityFacroty::FreeSecurity(info.pSecurity);
  return false;
}

void CSessionConnector::ProcessEvent(const ServerAddrItem* item, WNET_EVENT* event, IWBuffer* request,
                                     ConnectResultInfo* info) {
  switch (event->nEventType) {
    case WNET_EVENT_TCP_CLOSED:
    case WNET_EVENT_TCP_CONNECT_FAILED:
    case WNET_EVENT_UDP_CLOSED:
      info->bFailed = 1;
      return;
    case WNET_EVENT_TCP_CONNECTED:
      info->bAnswered = 1;
      m_pGlobalConfig->m_MsgWriter.WriteData(request, event->nSockID, TRUE, 0, 0);
      SESSION_LOG(
          "connect server item success,local sessionid = %d,sessiontype = %d,addrtype = %d,sock = %d,server ip = "
          "%s,server port = %d\n",
          m_wSessionID, static_cast<int>(m_dwSessionType), item->wAddrType, static_cast<int>(event->nSockID),
          Dotted(item->dwIP).c_str(), item->wPort);
      return;
    case WNET_EVENT_TCP_DATA: {
      if (event->pData == nullptr || event->nDataLen == 0) return;
      // The ack may come in pieces: gather its ten bytes across reads.
      // Bytes that follow an accepting ack in the same read belong to the
      // session's stream and are kept for it. An ack for another session is
      // skipped and the next one read.
      uint32_t used = 0;
      // Take reads of 6 and then 9 bytes: the first leaves ack_len at 6, the second gives 4 to
      // complete the ack and, if that is accepted, leaves 5 for early.
      while (used < event->nDataLen && !info->bSucceeded && !info->bFailed) {
        uint32_t take = std::min<uint32_t>(SESSION_ACK_LEN - info->ack_len, event->nDataLen - used);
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
      // A datagram arrives whole, so a length other than a full ack is ignored rather than
      // gathered.
      if (event->pData != nullptr && event->nDataLen == SESSION_ACK_LEN) ReadAck(event->pData, event, info);
      return;
    default:
      return;
  }
}

void CSessionConnector::KeepEarlyEvent(const WNET_EVENT* event, ConnectResultInfo* info) {
  if (event->nEventType == WNET_EVENT_TCP_DATA && event->pData != nullptr && event->nDataLen != 0) {
    info->early.insert(info->early.end(), event->pData, event->pData + event->nDataLen);
  } else if (event->nEventType == WNET_EVENT_TCP_CLOSED) {
    info->early_closed = true;
  }
}

void CSessionConnector::ReadAck(const uint8_t* data, WNET_EVENT* event, ConnectResultInfo* info) {
  // Set before the checks: even a reply that is then passed over shows that the server can be
  // reached.
  info->bAnswered = 1;
  SessionAckBody ack{};
  if (!ParseSessionAck(data, SESSION_ACK_LEN, &ack) || SessionReadU16(data + 2) != m_wSessionID) return;
  ISessionSecurity* security =
      ack.bResult == SESSION_ACK_ACCEPTED ? CSessionSecurityFacroty::CreateSecurity(ack.bSecurityType) : nullptr;
  // Null covers both a refusal and a security type that cannot be created; either ends the
  // attempt, and Run goes on to the next server.
  if (security == nullptr) {
    info->bFailed = 1;
    return;
  }
  info->bSucceeded = 1;
  info->pSecurity = security;
  // The version is the low four bits of this byte: 0x21 gives 1.
  info->bVersion = data[4] & 0x0F;
  info->bSecurityType = ack.bSecurityType;
  info->wPeerSessionID = ack.wSrcSessionID;
  info->dwRemoteIP = event->dwRemoteIP;
  info->wRemotePort = event->wRemotePort;
  info->dwLocalIP = event->dwLocalIP;
  info->wLocalPort = event->wLocalPort;
}
