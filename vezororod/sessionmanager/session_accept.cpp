// Accepting sessions that peers ask for: the checks on a session request,
// the negotiation of its security type, the session ack, the accept over TCP
// (at once) and over UDP (the request reserves an id; the first data or
// heartbeat to that id makes the session), the expiry of reservations nobody
// used, and the session's own accepting set-up.
#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/session_log.h"
#include "vezororod/sessionmanager/session_packet.h"
#include "vezororod/sessionmanager/wsession_manager.h"

namespace {

// The text comes back as a string by value, so the c_str() pointers passed to the log calls stay
// valid until the full logging expression ends. The zeroed buffer keeps the text terminated even
// if nothing is written to it.
std::string DottedIP(uint32_t ip) {
  char text[WBASELIB::kIPStringSize] = {};
  WBASELIB::IPToString(ip, text);
  return text;
}

}  // namespace

// ------------------------------------------------------ the accepting session

bool CWSession::Accept(uint16_t peer_session_id, uint8_t version, uint8_t session_type, uint8_t security_type,
                       const WBASE_NOTIFY* notify, BOOL tcp, uint32_t sock, uint32_t local_ip, uint16_t local_port,
                       uint32_t remote_ip, uint16_t remote_port, uint16_t app_id) {
  // Only a closed session that already has its global configuration can be set up, so
  // PrepareSession has to run first. Each false return comes before a field has changed, and the
  // caller then frees the session and its queue.
  if (notify == nullptr || m_pGlobalConfig == nullptr || m_nState.load() != SESSION_STATE_CLOSED) return false;
  // The new security object is made before the old one is freed: a type the factory can't create
  // leaves m_pSecurity as it was.
  ISessionSecurity* security = CSessionSecurityFacroty::CreateSecurity(security_type);
  if (security == nullptr) return false;
  CSessionSecurityFacroty::FreeSecurity(m_pSecurity);
  m_pSecurity = security;
  // Both sides have to understand the packets, so the lower version wins: a peer one version ahead
  // gets SESSION_VERSION, and an older peer keeps its own.
  m_bVersion = version < SESSION_VERSION ? version : SESSION_VERSION;
  m_wDstSessionID = peer_session_id;
  m_bSessionType = session_type;
  m_bSecurityType = security_type;
  m_SessionNotify = *notify;
  m_wAppID = app_id;
  // Marks this end as the one that waits for the peer to come back: OnReconnnectReq refuses and
  // OnPeerReconnected ignores a session without this flag.
  m_bAccepted = true;
  m_dwSock.store(sock);
  m_bTcp.store(tcp != FALSE);
  m_dwRemoteIP.store(remote_ip);
  m_wRemotePort.store(remote_port);
  m_dwLocalIP.store(local_ip);
  m_wLocalPort.store(local_port);
  // Over UDP the reliable and the TCP-or-KCP kinds run KCP; the kind that
  // takes any transport runs on plain datagrams.
  uint16_t addr_type = SESSION_ADDR_TCP;
  if (!tcp) {
    addr_type = session_type == SESSIONTYPE_RELIABLE || session_type == SESSIONTYPE_TCP_KCP ? SESSION_ADDR_KCP
                                                                                            : SESSION_ADDR_UDP;
  }
  // The item describes the peer as if it were a chosen server. KcpCreate reads wAddrType from it
  // and makes a control block only for SESSION_ADDR_KCP, so the transport chosen above has to be
  // stored here.
  m_CurServerItem = ServerAddrItem{};
  m_CurServerItem.dwIP = remote_ip;
  m_CurServerItem.wPort = remote_port;
  m_CurServerItem.wAddrType = addr_type;
  // A TCP connection belongs to one session and can carry its id. A UDP socket can serve many
  // peers, so it isn't tagged; packets there name their session in the header.
  if (tcp) {
    if (IWNetwork* network = Network()) network->TCP_SetUserData(sock, m_wSessionID);
  }
  // Comes after the socket, addresses, transport and security are stored, so whatever it starts
  // works with the new values.
  OnSessionCreated();
  SESSION_LOG(
      "Accept Session,sessiontype = %d,local sessionid = %d,peer sessionid = %d,tcp = %d,\t\t bkcp = %d,sock = "
      "%d,LocalIP = %s,LocalPort = %d,dwRemoteIP = %s,dwRemotePort = %d\t\t ,AppID = %d,Notify ThreadID = "
      "%d,ThreadMsg = %d.\n",
      session_type, m_wSessionID, peer_session_id, tcp ? 1 : 0, addr_type == SESSION_ADDR_KCP ? 1 : 0,
      static_cast<int>(sock), DottedIP(local_ip).c_str(), local_port, DottedIP(remote_ip).c_str(), remote_port,
      app_id, static_cast<int>(notify->nNotifyMode), static_cast<int>(notify->nMsgId));
  return true;
}

// ------------------------------------------ the accepting session comes back

void CWSession::OnReconnnectReq(uint32_t sock, WNET_EVENT* event, bool tcp) {
  // Answers a peer that wants to resume this session over the given socket. The method only
  // decides, acknowledges and drops the old connection; the session's socket and address fields
  // stay untouched until OnPeerReconnected switches them.
  SessionPacketHead head{};
  SessionRereqBody body{};
  IWNetwork* network = Network();
  // The pointers are tested before the parsers read through them. An unreadable request gets no
  // ack, because the ids to address it to are unknown; a TCP connection is closed, a datagram is
  // just dropped.
  if (m_pGlobalConfig == nullptr || event == nullptr || event->pData == nullptr ||
      !ParseSessionHead(event->pData, event->nDataLen, &head) ||
      !ParseSessionRereq(event->pData, event->nDataLen, &body)) {
    SESSION_LOG("Invalid reconnect request,sessionid = %d,sock = %d,tcp = %d.\n", m_wSessionID,
                static_cast<int>(sock), tcp ? 1 : 0);
    if (tcp && network != nullptr) network->TCP_Close(sock);
    return;
  }
  uint16_t next_send;
  uint16_t last_recv;
  size_t buffered;
  {
    // The three values are copied under one lock, so they describe the same moment although other
    // threads may be sending or receiving. Both answers below report the copied last_recv to the
    // peer.
    WBASELIB::WAutoLock hold(&m_AckLock);
    next_send = m_wSendSeqNum;
    last_recv = m_wLastRecvSeqNum;
    buffered = m_vecAckBuffer.size();
  }
  SESSION_LOG(
      "On Reconnect Request,sessionid = %d,src sessionid = %d,ack seqnum = %d,local send seqnum = %d,\t\t recv last "
      "seqnum = %d,ack buffer size = %d.\n",
      m_wSessionID, body.wSrcSessionID, body.wLastRecvSeq, next_send, last_recv, static_cast<int>(buffered));

  // The first test that fails logs its reason and leaves accepted false. The ids are compared
  // crosswise: if this session is 7 and its peer is 12, the request must name 7 as destination and
  // 12 as source.
  bool accepted = false;
  if (m_nState.load() == SESSION_STATE_CLOSED) {
    SESSION_LOG("Session is closed,so reject reconnect request,sessionid = %d,dst sessionid = %d.\n", m_wSessionID,
                m_wDstSessionID);
  } else if (!m_bAccepted) {
    SESSION_LOG("Session is not accepted,so reject reconnect request,sessionid = %d,dst sessionid = %d.\n",
                m_wSessionID, m_wDstSessionID);
  } else if (body.bSessionType != m_bSessionType) {
    SESSION_LOG(
        "Session reject reconnect request,invalid session type sessionid = %d,dst sessionid = %d,\t\t\t\t sessiontype "
        "= %d,request sessiontype = %d.\n",
        m_wSessionID, m_wDstSessionID, m_bSessionType, body.bSessionType);
  } else if (body.bSecurityType != m_bSecurityType) {
    SESSION_LOG(
        "Session reject reconnect request,invalid security type sessionid = %d,dst sessionid = %d,\t\t\t\t "
        "securitytype = %d,request securitytype = %d.\n",
        m_wSessionID, m_wDstSessionID, m_bSecurityType, body.bSecurityType);
  } else if (head.wDstSessionID != m_wSessionID) {
    SESSION_LOG(
        "Session reject reconnect request,invalid sessionid,sessionid = %d,dst sessionid = %d,\t\t\t\t request "
        "sessionid = %d.\n",
        m_wSessionID, m_wDstSessionID, head.wDstSessionID);
  } else if (body.wSrcSessionID != m_wDstSessionID) {
    SESSION_LOG(
        "Session reject reconnect request,invalid src sessionid,sessionid = %d,dst sessionid = %d,\t\t\t\t request "
        "src sessionid = %d.\n",
        m_wSessionID, m_wDstSessionID, body.wSrcSessionID);
  } else {
    accepted = true;
  }

  if (!accepted) {
    // The refusal goes to whoever asked, under the ids it used, with the
    // session's security type and last received number as any answer to a
    // re-request carries; a refused connection has nobody to serve it.
    m_pGlobalConfig->m_MsgWriter.WriteSessionAck(body.wSrcSessionID, head.wDstSessionID, SESSION_ACK_REFUSED,
                                                 m_bSecurityType, last_recv, sock, tcp ? TRUE : FALSE,
                                                 event->dwRemoteIP, event->wRemotePort);
    if (tcp && network != nullptr) network->TCP_Close(sock);
    return;
  }

  {
    // Taken over only after all the checks, so a refused request can't change the session's record
    // of what the peer has received.
    WBASELIB::WAutoLock hold(&m_AckLock);
    m_wLastAckSeqNum = body.wLastRecvSeq;
  }
  if (tcp && network != nullptr) network->TCP_SetUserData(sock, m_wSessionID);
  // The ack travels over the socket the request came in on, since m_dwSock still names the old
  // connection at this point.
  m_pGlobalConfig->m_MsgWriter.WriteSessionAck(m_wDstSessionID, m_wSessionID, SESSION_ACK_ACCEPTED, m_bSecurityType, last_recv, sock,
                                               tcp ? TRUE : FALSE, event->dwRemoteIP, event->wRemotePort);
  if (m_nState.load() == SESSION_STATE_CONNECTED) {
    // The peer noticed the break first: the old connection is dead to it.
    SESSION_LOG("Receive peer reconnectreq,so session disconnect,sessionid = %d,sock = %d.\n", m_wSessionID,
                static_cast<int>(m_dwSock.load()));
    OnDisconnect();
  }
}

// Moves the session to the peer's new connection. It acts only in SESSION_STATE_WAIT_PEER, so a
// call in another state, or a second one after the state has moved on, changes nothing.
void CWSession::OnPeerReconnected(uint32_t sock, WNET_EVENT* event, bool tcp) {
  if (!m_bAccepted || event == nullptr || sock == 0 || m_nState.load() != SESSION_STATE_WAIT_PEER) return;
  // The switch and the resend form one step against concurrent sends: a
  // new message written straight to the new socket before the resent ones
  // would reach the peer out of order.
  WBASELIB::WAutoLock hold(&m_AckLock);
  // The transport is replaced along with the addresses, because the peer may return over another
  // one than it left, or from another address or port.
  m_bTcp.store(tcp);
  m_dwSock.store(sock);
  m_dwRemoteIP.store(event->dwRemoteIP);
  m_wRemotePort.store(event->wRemotePort);
  m_dwLocalIP.store(event->dwLocalIP);
  m_wLocalPort.store(event->wLocalPort);
  if (tcp) {
    if (IWNetwork* network = Network()) network->TCP_SetUserData(sock, m_wSessionID);
  }
  OnSessionReconnected();
}

// ----------------------------------------------------------- session requests

void CWSessionManager::EnterSession(CWSession* session, SessionEventQueue* queue, bool accepted) {
  // The queue is registered before the session appears in the map, so a thread that finds the
  // session there can count on its queue being entered.
  const uint16_t id = session->GetSessionID();
  EnterQueue(id, queue);
  size_t count;
  {
    WBASELIB::WAutoWRLock hold(&m_SessionLock);
    m_mapSession[id] = session;
    count = m_mapSession.size();
    // Raised while the write lock is held and after the insertion: a thread that reacts to the
    // event by looking up the id waits for the lock and then finds the session.
    if (accepted) session->NotifyExternal(SESSION_EVENT_ACCEPTED);
  }
  SESSION_LOG("Current Session Count = %d.\n", static_cast<int>(count));
}

// Entering can't be refused, so the result is true in every case; what can fail has to be done by
// the caller beforehand.
bool CWSessionManager::InsertAcceptedSession(CWSession* session, SessionEventQueue* queue) {
  EnterSession(session, queue, true);
  return true;
}

// Gives a session its event queue and the manager's notifications, and must precede Accept. On
// null the session hasn't been initialised, and the caller still has to free it; on success the
// caller also frees the queue if a later step fails.
SessionEventQueue* CWSessionManager::PrepareSession(CWSession* session) {
  SessionEventQueue* queue = m_QueueAllocator.Alloc();
  if (queue == nullptr) return nullptr;
  queue->ClearStop();
  queue->SetOwnerValue(0);
  queue->SetOwner(session);
  WBASE_NOTIFY tcp_notify;
  WBASE_NOTIFY udp_notify;
  // GetNotify fills the TCP notification first, while Init below takes the UDP one first. Keep the
  // two orders apart when changing either call.
  m_WorkingThreads.GetNotify(tcp_notify, udp_notify);
  session->Init(&m_GlobalConfig, queue, udp_notify, tcp_notify, m_TimerNotify);
  return queue;
}

// Returns true when the request was accepted, which means a running session over TCP but only a
// reserved id over UDP. A malformed request returns false without an answer; a well-formed one is
// answered either way.
bool CWSessionManager::ProcessSessionReq(uint32_t sock, WNET_EVENT* event) {
  if (event == nullptr) return false;
  const uint32_t length = event->nDataLen;
  const uint8_t* data = event->pData;
  if (data == nullptr || length < SESSION_REQ_BASE_LEN) {
    SESSION_LOG("Session req too small,sock = %d,datalen = %d.\n", static_cast<int>(sock), static_cast<int>(length));
    return false;
  }
  SessionPacketHead head{};
  SessionReqBody req{};
  // Exactly the types offered, no byte more: the size field, the bytes held
  // and the count must all agree.
  if (!ParseWholeSessionPacket(data, length, &head) || !ParseSessionReq(data, length, &req) ||
      length != SESSION_REQ_BASE_LEN + req.bSecurityCount) {
    SESSION_LOG("Invalid session req size,sock = %d,datalen = %d.\n", static_cast<int>(sock),
                static_cast<int>(length));
    return false;
  }
  const uint8_t version = head.bVersion;
  const uint8_t session_type = req.bSessionType;
  const uint8_t offered_count = req.bSecurityCount;
  const uint16_t app_id = req.wAppID;
  const uint16_t peer_id = req.wSrcSessionID;
  const BOOL tcp = event->nEventType == WNET_EVENT_TCP_DATA ? TRUE : FALSE;
  uint8_t security_type = 0;
  WBASE_NOTIFY app_notify{};
  // The application's entry picks one of the offered security types and supplies the notification
  // the new session will report to. Both results are used by the TCP and the UDP path.
  bool ok = m_AppManager.VerifySessionReq(app_id, offered_count, req.pSecurityTypes, &security_type,
                                          &app_notify);
  if (!ok) {
    SESSION_LOG(
        "Failed to verify session request,sock = %d,src sessionid = %d,app id = %d, bAppSecurityType = %d.\n",
        static_cast<int>(sock), peer_id, app_id, security_type);
  }

  uint16_t local_id = 0;
  CWSession* session = nullptr;
  SessionEventQueue* queue = nullptr;
  if (ok && tcp) {
    // Cleared so that only a completed insertion sets it again; a failure at any step before that
    // ends in the refusal and the clean-up at the bottom.
    ok = false;
    session = AllocSession();
    if (session != nullptr) queue = PrepareSession(session);
    if (queue != nullptr &&
        session->Accept(peer_id, version, session_type, security_type, &app_notify, TRUE, sock, event->dwLocalIP,
                        event->wLocalPort, event->dwRemoteIP, event->wRemotePort, app_id)) {
      local_id = session->GetSessionID();
      ok = InsertAcceptedSession(session, queue);
    }
  } else if (ok) {
    ok = false;
    const uint32_t now = m_GlobalConfig.Now();
    {
      WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
      // A peer whose ack was lost asks again. The same socket, address, peer id and application
      // find the earlier reservation: if the first request got id 40, the repeat gets 40 too and
      // its timeout starts afresh, instead of a second id being used up.
      for (auto& [id, item] : m_mapUdpAccept) {
        if (item.dwSock == sock && item.dwRemoteIP == event->dwRemoteIP && item.wRemotePort == event->wRemotePort &&
            item.wPeerSessionID == peer_id && item.wAppID == app_id) {
          item.dwTick = now;
          local_id = id;
          ok = true;
          break;
        }
      }
    }
    if (!ok) {
      // No session or queue is allocated yet, so a peer that never follows up costs only an id and
      // this item. It keeps what Accept will need later; the local address is left out because it
      // comes with the packet that makes the session.
      UdpAcceptItem item;
      item.dwSock = sock;
      item.dwRemoteIP = event->dwRemoteIP;
      item.wRemotePort = event->wRemotePort;
      item.dwTick = now;
      item.wPeerSessionID = peer_id;
      item.wAppID = app_id;
      item.bVersion = version;
      item.bSessionType = session_type;
      item.bSecurityType = security_type;
      item.Notify = app_notify;
      item.wLocalSessionID = AllocSessionID();
      // Zero means no id was available; ok then stays false and the peer is refused.
      if (item.wLocalSessionID != 0) {
        local_id = item.wLocalSessionID;
        SESSION_LOG(
            "Received udp session request,local sessionid = %d,peer sessionid = %d,session type = %d,sock = "
            "%d,LocalIP = %s,LocalPort = %d,RemoteIP = %s,RemotePort = %d.\n",
            local_id, peer_id, session_type, static_cast<int>(sock), DottedIP(event->dwLocalIP).c_str(),
            event->wLocalPort, DottedIP(event->dwRemoteIP).c_str(), event->wRemotePort);
        WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
        m_mapUdpAccept[local_id] = item;
        ok = true;
      }
    }
  }

  // Written only after the session or the reservation is in its map, so the peer's first packet to
  // the id can already be matched. A refusal carries id 0, and the last received number is 0
  // because nothing has been exchanged yet.
  m_GlobalConfig.m_MsgWriter.WriteSessionAck(peer_id, ok ? local_id : 0, ok ? SESSION_ACK_ACCEPTED : SESSION_ACK_REFUSED,
                                             security_type, 0, sock, tcp, event->dwRemoteIP, event->wRemotePort);
  // Only the TCP path sets these pointers. After a successful insertion the map refers to the
  // session, so neither may be freed here.
  if (!ok) {
    FreeSessionQueue(queue);
    FreeSession(session);
  }
  return ok;
}

void CWSessionManager::AcceptUdpSession(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
  // Stays TRUE on every early return; only OnUdpRecvComplete at the end is handed the pointer and
  // may change it.
  if (free_flag != nullptr) *free_flag = TRUE;
  SessionPacketHead head{};
  if (event == nullptr || !ParseWholeSessionPacket(event->pData, event->nDataLen, &head)) return;
  if (head.bPacketType != SESSION_PACKET_DATA && head.bPacketType != SESSION_PACKET_HEARTBEAT) return;
  const uint16_t dst = head.wDstSessionID;

  UdpAcceptItem item;
  {
    // Finding and erasing form one step under the lock. If two packets for the same id arrive
    // together, one takes the reservation and the other finds nothing, so only one session is
    // made. A packet from another socket leaves the reservation in place.
    WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
    auto it = m_mapUdpAccept.find(dst);
    if (it == m_mapUdpAccept.end() || it->second.dwSock != sock) return;
    item = it->second;
    m_mapUdpAccept.erase(it);
  }

  CWSession* session = m_SessionAllocator.Alloc();
  if (session == nullptr) {
    // The reservation is already erased, so CheckUdpAccept can no longer return this id; it has to
    // be given back here.
    FreeSessionID(item.wLocalSessionID);
    return;
  }
  // The peer was told this id in the ack, so the session must carry it before it is set up and
  // entered in the map.
  session->SetSessionID(item.wLocalSessionID);
  // Sessions accepted over UDP of types 0 and 2 run KCP: they wake the
  // flush thread like every other session.
  session->KcpSetNotify(m_KcpNotify);
  SessionEventQueue* queue = PrepareSession(session);
  if (queue == nullptr ||
      !session->Accept(item.wPeerSessionID, item.bVersion, item.bSessionType, item.bSecurityType, &item.Notify,
                       FALSE, sock, event->dwLocalIP, event->wLocalPort, event->dwRemoteIP, event->wRemotePort,
                       item.wAppID)) {
    FreeSessionQueue(queue);
    FreeSession(session);
    return;
  }
  InsertAcceptedSession(session, queue);
  // The packet that made the session is its first.
  WBASELIB::WAutoRDLock hold(&m_SessionLock);
  // The session is looked up again instead of used through the pointer: once it was entered and
  // announced, another thread may have removed it. The read lock keeps it in the map during the
  // call, and is taken only now because EnterSession needs the same lock for writing.
  auto it = m_mapSession.find(item.wLocalSessionID);
  if (it != m_mapSession.end()) it->second->OnUdpRecvComplete(sock, event, free_flag);
}

void CWSessionManager::CheckUdpAccept() {
  WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
  // Read after the lock is taken, so it isn't earlier than the tick of an item in the map. An
  // earlier value would make the unsigned difference below huge and expire a fresh item.
  const uint32_t now = m_GlobalConfig.Now();
  for (auto it = m_mapUdpAccept.begin(); it != m_mapUdpAccept.end();) {
    const UdpAcceptItem& item = it->second;
    // The unsigned difference survives the clock's wrap: a tick of 4294967290 and a present time
    // of 10 give 16 ms. An item expires once its age equals the timeout.
    if (now - item.dwTick < kUdpAcceptTimeout) {
      ++it;
      continue;
    }
    SESSION_LOG(
        "Udp accept item timeout,local sessionid = %d,peer sessionid = %d,sessiontype = %d,sock = %d,RemoteIP = "
        "%s,RemotePort = %d.\n",
        item.wLocalSessionID, item.wPeerSessionID, item.bSessionType, static_cast<int>(item.dwSock),
        DottedIP(item.dwRemoteIP).c_str(), item.wRemotePort);
    // The item is a reference into the map, so logging and freeing the id must come before the
    // erase, which also yields the next position.
    FreeSessionID(item.wLocalSessionID);
    it = m_mapUdpAccept.erase(it);
  }
}

void CWSessionManager::ClearUdpAccept() {
  WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
  // The key equals the item's wLocalSessionID, so freeing by key returns every reserved id.
  // Clearing the map alone would lose them.
  for (auto& [id, item] : m_mapUdpAccept) FreeSessionID(id);
  m_mapUdpAccept.clear();
}

size_t CWSessionManager::GetUdpAcceptCount() {
  // The count is a snapshot and may be outdated as soon as the lock is released.
  WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
  return m_mapUdpAccept.size();
}
