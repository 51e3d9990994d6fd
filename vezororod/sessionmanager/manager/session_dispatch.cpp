// CWSessionManager's dispatch of socket events, on the two working threads:
// to the session that owns the socket (found by the socket's user value on
// TCP, by the packet's destination session id on UDP), to the processing of
// session requests, to the raw applications, or to nowhere, in which case a
// TCP connection without a session is closed. Pings on listen sockets are
// answered here, and re-requests for sessions that do not exist refused.
#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/wsession_manager.h"

namespace {

// User values of sockets: session ids up to 0xFFFF, raw application ids from
// 0x10000.
constexpr uint64_t kFirstRawAppId = 0x10000;

}  // namespace

// Closes the socket directly on the network layer and leaves the session table alone, so a caller
// that has an owning session tells it first. With no network nothing is closed, yet the line is
// still logged.
void CWSessionManager::CloseSessionOtherSocket(uint32_t sock, BOOL tcp) {
  if (IWNetwork* network = m_GlobalConfig.m_pNetwork) {
    if (tcp) {
      network->TCP_Close(sock);
    } else {
      network->UDP_Close(sock);
    }
  }
  SESSION_LOG("CloseSessionOtherSocket,sock = %d,tcp = %d.\n", static_cast<int>(sock), tcp ? 1 : 0);
}

// Several sessions can share one client listen socket, so the walk goes on after a match. It runs
// for a close event and also from RemoveUdpListen, and holds the session lock exclusively because
// each matching session changes state.
void CWSessionManager::OnClientUdpListenSockClosed(uint32_t sock) {
  WBASELIB::WAutoWRLock hold(&m_SessionLock);
  for (auto& [id, session] : m_mapSession) {
    if (session->UsesUdpListenSock(sock)) session->OnUdpSockClosed(sock);
  }
}

// Parses the packet again from the event and sends nothing when the head or the body does not
// parse. There is no session to supply an address, so the refusal goes to the sender recorded in
// the event, over the socket it came in on.
void CWSessionManager::RefuseRereq(uint32_t sock, WNET_EVENT* event, BOOL tcp) {
  SessionRereqBody body{};
  SessionPacketHead head{};
  if (!ParseSessionHead(event->pData, event->nDataLen, &head) ||
      !ParseSessionRereq(event->pData, event->nDataLen, &body)) {
    return;
  }
  m_GlobalConfig.m_MsgWriter.WriteSessionAck(body.wSrcSessionID, head.wDstSessionID, SESSION_ACK_REFUSED, 0, 0, sock, tcp,
                                             event->dwRemoteIP, event->wRemotePort);
}

bool CWSessionManager::RawAppOnUdpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
  // Stands in for a null free flag, so the raw application manager has somewhere to write its
  // answer.
  BOOL ignored = TRUE;
  return m_RawAppManager.OnUdpNetworkMsg(sock, event, free_flag != nullptr ? free_flag : &ignored);
}

bool CWSessionManager::RawAppOnTcpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
  BOOL ignored = TRUE;
  return m_RawAppManager.OnTcpNetworkMsg(sock, event, free_flag != nullptr ? free_flag : &ignored);
}

BOOL CWSessionManager::OnUdpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
  // The reset matters: ProcessUdpMsg uses one flag for a whole drain, so a 0 left by a kept event
  // would otherwise carry over and the next event would not be freed.
  if (free_flag != nullptr) *free_flag = TRUE;
  if (event == nullptr) return TRUE;

  if (event->nEventType == WNET_EVENT_UDP_CLOSED) {
    char bind_ip[16] = {};
    WBASELIB::IPToString(event->dwLocalIP, bind_ip);
    SESSION_LOG("Udp Sock Closed,sock = %d,BindIP = %s,BindPort = %d.\n", static_cast<int>(event->nSockID), bind_ip,
                event->wLocalPort);
    // A nonzero user value holds the owning session's id in its low 16 bits; zero means a listen
    // socket.
    if (event->u64UserData != 0) {
      WithSession(static_cast<uint16_t>(event->u64UserData & 0xFFFF), LockKind::kWrite,
                  [&](CWSession* session) { session->OnUdpSockClosed(sock); });
      // Runs whether or not the session was still found, and only after it has been told.
      CloseSessionOtherSocket(sock, FALSE);
    } else {
      SESSION_LOG("Listen sock closed.\n");
      BOOL server = TRUE;
      // The sessions are searched only when the listen manager knows the socket and reports it as
      // a client one; for an unknown socket the first test already ends it.
      if (m_ListenManager.OnUdpSockClosed(sock, server) && !server) OnClientUdpListenSockClosed(sock);
    }
    return TRUE;
  }
  if (event->nEventType != WNET_EVENT_UDP_DATA) return TRUE;

  const uint32_t length = event->nDataLen;
  const uint8_t* data = event->pData;
  bool claimed = false;
  SessionPacketHead head{};
  if (data == nullptr || length < SESSION_HEAD_LEN) {
    SESSION_LOG("OnUdpRecvComplete,error data,sessionid = %d,sock = %d,datalen = %d.\n",
                static_cast<int>(event->u64UserData), static_cast<int>(sock), static_cast<int>(length));
  } else if (ParseWholeSessionPacket(data, length, &head)) {
    const uint8_t type = head.bPacketType;
    SessionPingBody ping{};
    if (type == SESSION_PACKET_REQ) {
      // The result is not used: UDP has no connection to close after a failed request, unlike the
      // TCP path below.
      ProcessSessionReq(sock, event);
      claimed = true;
    } else if (type == SESSION_PACKET_PING) {
      // The length must match exactly; a longer or shorter ping stays unclaimed and is offered to
      // the raw applications.
      if (length == SESSION_PING_LEN && ParseSessionPing(data, length, &ping)) {
        m_GlobalConfig.m_MsgWriter.WriteSessionPingRep(sock, ping.dwAddressValue, ping.dwTimeStamp,
                                                       event->dwRemoteIP, event->wRemotePort);
        claimed = true;
      }
    } else if (type == SESSION_PACKET_PINGREP) {
      // Claimed and dropped, so a ping reply reaches neither a session nor a raw application.
      claimed = true;
    } else {
      // One UDP socket can carry many sessions, so the id comes from the packet head and not from
      // the socket's user value.
      const bool found = WithSession(head.wDstSessionID, LockKind::kRead, [&](CWSession* session) {
        session->OnUdpRecvComplete(sock, event, free_flag);
      });
      if (found) {
        claimed = true;
      } else if (type == SESSION_PACKET_DATA || type == SESSION_PACKET_HEARTBEAT) {
        // Data or a heartbeat for an unknown id may belong to a session still being accepted. The
        // free flag goes along, and the packet counts as claimed whatever comes of it.
        AcceptUdpSession(sock, event, free_flag);
        claimed = true;
      } else if (type == SESSION_PACKET_REREQ) {
        RefuseRereq(sock, event, FALSE);
        claimed = true;
      }
    }
  }
  // Reached by data too short for a head, by packets that do not parse as a whole session packet,
  // and by other types that found no session.
  if (!claimed) RawAppOnUdpNetworkMsg(sock, event, free_flag);
  return TRUE;
}

BOOL CWSessionManager::OnTcpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
  if (free_flag != nullptr) *free_flag = TRUE;
  if (event == nullptr) return TRUE;
  const uint64_t user = event->u64UserData;

  // This test must come before the cast to 16 bits: a user value of 0x10005 would be cut to 5 and
  // its event handed to session 5.
  if (user >= kFirstRawAppId) {
    if (!RawAppOnTcpNetworkMsg(sock, event, free_flag)) CloseSessionOtherSocket(sock, TRUE);
    return TRUE;
  }
  const uint16_t session_id = static_cast<uint16_t>(user);

  switch (event->nEventType) {
    case WNET_EVENT_TCP_SEND_COMPLETE: {
      // A user value of 0 skips the lookup and counts as not found, so the socket is closed.
      const bool found = user != 0 && WithSession(session_id, LockKind::kRead,
                                                  [](CWSession* session) { session->OnTcpSendComplete(); });
      if (!found) CloseSessionOtherSocket(sock, TRUE);
      break;
    }
    case WNET_EVENT_TCP_DATA: {
      const uint32_t length = event->nDataLen;
      if (user != 0) {
        const bool found = WithSession(session_id, LockKind::kRead, [&](CWSession* session) {
          session->OnTcpRecvComplete(sock, event, free_flag);
        });
        // CloseSession takes a session out of the table at once, so events still queued on its
        // socket can arrive here with no owner.
        if (!found) {
          SESSION_LOG("OnTcpRecvComplete,not found session,sessionid = %d,sock = %d,datalen = %d.\n",
                      static_cast<int>(user), static_cast<int>(sock), static_cast<int>(length));
          CloseSessionOtherSocket(sock, TRUE);
        }
        break;
      }
      // A connection without a session yet: only a request or a re-request
      // can make it a session's; anything else may be a raw application's.
      SessionPacketHead head{};
      SessionRereqBody rereq{};
      const bool has_head = ParseSessionHead(event->pData, length, &head);
      // A bare head is not enough for a request; at least one byte must follow it. A request that
      // fails also costs the connection.
      if (has_head && length > SESSION_HEAD_LEN && head.bPacketType == SESSION_PACKET_REQ) {
        if (!ProcessSessionReq(sock, event)) CloseSessionOtherSocket(sock, TRUE);
      } else if (has_head && ParseSessionRereq(event->pData, length, &rereq)) {
        const uint16_t dst = head.wDstSessionID;
        // The socket has no user value yet, so the session named in the packet is looked up and
        // receives the re-request itself.
        const bool found = WithSession(dst, LockKind::kRead, [&](CWSession* session) {
          session->OnTcpRecvComplete(sock, event, free_flag);
        });
        if (!found) {
          // The refusal is written before the socket is closed, as it travels over that same
          // connection.
          RefuseRereq(sock, event, TRUE);
          CloseSessionOtherSocket(sock, TRUE);
          SESSION_LOG(
              "OnTcpRecvComplete,invalid session rereq,src sessionid = %d,dst sessionid = %d,sock = %d,datalen = "
              "%d.\n",
              rereq.wSrcSessionID, dst, static_cast<int>(sock), static_cast<int>(length));
        }
      } else if (!RawAppOnTcpNetworkMsg(sock, event, free_flag)) {
        CloseSessionOtherSocket(sock, TRUE);
      }
      break;
    }
    case WNET_EVENT_TCP_CLOSED:
      if (user != 0) {
        WithSession(session_id, LockKind::kWrite, [&](CWSession* session) { session->OnTcpClosed(sock); });
      }
      // Runs for connections without a session as well, which have nobody else here to close them.
      CloseSessionOtherSocket(sock, TRUE);
      break;
    case WNET_EVENT_TCP_ACCEPTED: {
      char local_ip[16] = {};
      char remote_ip[16] = {};
      WBASELIB::IPToString(event->dwLocalIP, local_ip);
      WBASELIB::IPToString(event->dwRemoteIP, remote_ip);
      SESSION_LOG("Tcp Accept,sock = %d,LocalIP = %s,LocalPort = %d,RemoteIP = %s,RemotePort = %d.\n",
                  static_cast<int>(event->nSockID), local_ip, event->wLocalPort, remote_ip, event->wRemotePort);
      // Accepting only logs. The connection belongs to no session until its first data goes
      // through the TCP_DATA case.
      break;
    }
    case WNET_EVENT_TCP_LISTEN_ERROR: {
      char bind_ip[16] = {};
      WBASELIB::IPToString(event->dwLocalIP, bind_ip);
      SESSION_LOG("Tcp Listern Failed,sock = %d,Bind IP = %s,Bind Port = %d.\n", static_cast<int>(sock), bind_ip,
                  event->wLocalPort);
      m_ListenManager.OnTcpListenFail(sock);
      break;
    }
    default:
      break;
  }
  return TRUE;
}
