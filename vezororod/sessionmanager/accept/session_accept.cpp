// The session manager's accepting of sessions that peers ask for: the checks
// on a session request, the negotiation of its security type, the session
// ack, the accept over TCP (at once) and over UDP (the request reserves an
// id; the first data or heartbeat to that id makes the session) and the
// expiry of reservations nobody used. The session's own side of accepting
// is in session/wsession_accept.cpp.
#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/wsession_manager.h"

// ----------------------------------------------------------- session requests

bool CWSessionManager::EnterSession(CWSession* session, SessionEventQueue* queue, const AcceptedFor* accepted) {
  const uint16_t id = session->GetSessionID();
  EnterQueue(id, queue);
  size_t count = 0;
  bool entered = false;
  {
    WBASELIB::WAutoWRLock hold(&m_SessionLock);
    // The application may have gone since its request was checked (its
    // record, copied then, would point at what it freed).
    if (accepted == nullptr || m_AppManager.IsRegistered(accepted->app_id, accepted->notify)) {
      m_mapSession[id] = session;
      count = m_mapSession.size();
      entered = true;
      if (accepted != nullptr) session->NotifyExternal(SESSION_EVENT_ACCEPTED);
    }
  }
  if (!entered) {
    // Its queue goes back to the caller's hands (taken outside the session
    // lock, as the queue table's locks always are).
    (void)TakeQueue(id);
    SESSION_LOG("Accepted session %d left out: app id %d is no longer registered.\n", id, accepted->app_id);
    return false;
  }
  // An accepted session made its KCP block (and woke the flush thread for
  // it) before it was in the table, where that wake-up could not find it:
  // the block is looked at again now that it is there.
  if (session->HasKcp()) session->KcpWakeFlushThread();
  SESSION_LOG("Current Session Count = %d.\n", static_cast<int>(count));
  return true;
}

SessionEventQueue* CWSessionManager::PrepareSession(CWSession* session) {
  SessionEventQueue* queue = m_QueueAllocator.Alloc();
  if (queue == nullptr) return nullptr;
  queue->ClearStop();
  queue->SetOwnerValue(0);
  queue->SetOwner(session);
  WBASE_NOTIFY tcp_notify;
  WBASE_NOTIFY udp_notify;
  m_WorkingThreads.GetNotify(tcp_notify, udp_notify);
  session->Init(&m_GlobalConfig, queue, udp_notify, tcp_notify, m_TimerNotify);
  return queue;
}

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
    ok = false;
    session = AllocSession();
    if (session != nullptr) queue = PrepareSession(session);
    if (queue != nullptr &&
        session->Accept(peer_id, version, session_type, security_type, &app_notify, TRUE, sock, event->dwLocalIP,
                        event->wLocalPort, event->dwRemoteIP, event->wRemotePort, app_id)) {
      local_id = session->GetSessionID();
      const AcceptedFor accepted{app_id, app_notify};
      ok = EnterSession(session, queue, &accepted);
    }
  } else if (ok) {
    ok = false;
    const uint32_t now = m_GlobalConfig.Now();
    {
      WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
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
      if (item.wLocalSessionID != 0) {
        local_id = item.wLocalSessionID;
        SESSION_LOG(
            "Received udp session request,local sessionid = %d,peer sessionid = %d,session type = %d,sock = "
            "%d,LocalIP = %s,LocalPort = %d,RemoteIP = %s,RemotePort = %d.\n",
            local_id, peer_id, session_type, static_cast<int>(sock), WSESSION::DottedIP(event->dwLocalIP).c_str(),
            event->wLocalPort, WSESSION::DottedIP(event->dwRemoteIP).c_str(), event->wRemotePort);
        WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
        m_mapUdpAccept[local_id] = item;
        ok = true;
      }
    }
  }

  m_GlobalConfig.m_MsgWriter.WriteSessionAck(peer_id, ok ? local_id : 0, ok ? SESSION_ACK_ACCEPTED : SESSION_ACK_REFUSED,
                                             security_type, 0, sock, tcp, event->dwRemoteIP, event->wRemotePort);
  if (!ok) {
    FreeSessionQueue(queue);
    FreeSession(session);
  }
  return ok;
}

void CWSessionManager::AcceptUdpSession(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
  if (free_flag != nullptr) *free_flag = TRUE;
  SessionPacketHead head{};
  if (event == nullptr || !ParseWholeSessionPacket(event->pData, event->nDataLen, &head)) return;
  if (head.bPacketType != SESSION_PACKET_DATA && head.bPacketType != SESSION_PACKET_HEARTBEAT) return;
  const uint16_t dst = head.wDstSessionID;

  UdpAcceptItem item;
  {
    WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
    auto it = m_mapUdpAccept.find(dst);
    if (it == m_mapUdpAccept.end() || it->second.dwSock != sock) return;
    item = it->second;
    m_mapUdpAccept.erase(it);
  }

  CWSession* session = m_SessionAllocator.Alloc();
  if (session == nullptr) {
    FreeSessionID(item.wLocalSessionID);
    return;
  }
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
  const AcceptedFor accepted{item.wAppID, item.Notify};
  if (!EnterSession(session, queue, &accepted)) {
    FreeSessionQueue(queue);
    FreeSession(session);
    return;
  }
  // The packet that made the session is its first.
  WithSession(item.wLocalSessionID, LockKind::kRead,
              [&](CWSession* session) { session->OnUdpRecvComplete(sock, event, free_flag); });
}

void CWSessionManager::CheckUdpAccept() {
  WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
  const uint32_t now = m_GlobalConfig.Now();
  for (auto it = m_mapUdpAccept.begin(); it != m_mapUdpAccept.end();) {
    const UdpAcceptItem& item = it->second;
    if (now - item.dwTick < kUdpAcceptTimeout) {
      ++it;
      continue;
    }
    SESSION_LOG(
        "Udp accept item timeout,local sessionid = %d,peer sessionid = %d,sessiontype = %d,sock = %d,RemoteIP = "
        "%s,RemotePort = %d.\n",
        item.wLocalSessionID, item.wPeerSessionID, item.bSessionType, static_cast<int>(item.dwSock),
        WSESSION::DottedIP(item.dwRemoteIP).c_str(), item.wRemotePort);
    FreeSessionID(item.wLocalSessionID);
    it = m_mapUdpAccept.erase(it);
  }
}

void CWSessionManager::ClearUdpAccept() {
  WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
  for (auto& [id, item] : m_mapUdpAccept) FreeSessionID(id);
  m_mapUdpAccept.clear();
}

size_t CWSessionManager::GetUdpAcceptCount() {
  WBASELIB::WAutoLock hold(&m_UdpAcceptLock);
  return m_mapUdpAccept.size();
}
