// CWSession's accepting side: making a closed session the accepting end of
// a session a peer asked for, answering the peer's re-requests and moving
// onto the connection (or UDP address) where the peer comes back.
#include "baselib/wnet_helpers.h"
#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/wsession.h"

// ------------------------------------------------------ the accepting session

bool CWSession::Accept(uint16_t peer_session_id, uint8_t version, uint8_t session_type, uint8_t security_type,
                       const WBASE_NOTIFY* notify, BOOL tcp, uint32_t sock, uint32_t local_ip, uint16_t local_port,
                       uint32_t remote_ip, uint16_t remote_port, uint16_t app_id) {
  if (notify == nullptr || m_pGlobalConfig == nullptr || m_nState.load() != SESSION_STATE_CLOSED) return false;
  ISessionSecurity* security = CSessionSecurityFacroty::CreateSecurity(security_type);
  if (security == nullptr) return false;
  CSessionSecurityFacroty::FreeSecurity(m_pSecurity);
  m_pSecurity = security;
  m_bVersion = version < SESSION_VERSION ? version : SESSION_VERSION;
  m_wDstSessionID = peer_session_id;
  m_bSessionType = session_type;
  m_bSecurityType = security_type;
  m_SessionNotify = *notify;
  m_wAppID = app_id;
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
  m_CurServerItem = ServerAddrItem{};
  m_CurServerItem.dwIP = remote_ip;
  m_CurServerItem.wPort = remote_port;
  m_CurServerItem.wAddrType = addr_type;
  if (tcp) {
    if (IWNetwork* network = Network()) network->TCP_SetUserData(sock, m_wSessionID);
  }
  OnSessionCreated();
  SESSION_LOG(
      "Accept Session,sessiontype = %d,local sessionid = %d,peer sessionid = %d,tcp = %d,\t\t bkcp = %d,sock = "
      "%d,LocalIP = %s,LocalPort = %d,dwRemoteIP = %s,dwRemotePort = %d\t\t ,AppID = %d,Notify ThreadID = "
      "%d,ThreadMsg = %d.\n",
      session_type, m_wSessionID, peer_session_id, tcp ? 1 : 0, addr_type == SESSION_ADDR_KCP ? 1 : 0,
      static_cast<int>(sock), WSESSION::DottedIP(local_ip).c_str(), local_port, WSESSION::DottedIP(remote_ip).c_str(), remote_port,
      app_id, static_cast<int>(notify->nNotifyMode), static_cast<int>(notify->nMsgId));
  return true;
}

// ------------------------------------------ the accepting session comes back

void CWSession::OnReconnnectReq(uint32_t sock, WNET_EVENT* event, bool tcp) {
  SessionPacketHead head{};
  SessionRereqBody body{};
  IWNetwork* network = Network();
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
    WBASELIB::WAutoLock hold(&m_AckLock);
    WBASELIB::WAutoLock acks(&m_RecvAckLock);
    next_send = m_wSendSeqNum;
    last_recv = m_wLastRecvSeqNum;
    buffered = m_vecAckBuffer.size();
  }
  SESSION_LOG(
      "On Reconnect Request,sessionid = %d,src sessionid = %d,ack seqnum = %d,local send seqnum = %d,\t\t recv last "
      "seqnum = %d,ack buffer size = %d.\n",
      m_wSessionID, body.wSrcSessionID, body.wLastRecvSeq, next_send, last_recv, static_cast<int>(buffered));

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
    WBASELIB::WAutoLock hold(&m_AckLock);
    m_wLastAckSeqNum = body.wLastRecvSeq;
  }
  if (tcp && network != nullptr) network->TCP_SetUserData(sock, m_wSessionID);
  m_pGlobalConfig->m_MsgWriter.WriteSessionAck(m_wDstSessionID, m_wSessionID, SESSION_ACK_ACCEPTED, m_bSecurityType, last_recv, sock,
                                               tcp ? TRUE : FALSE, event->dwRemoteIP, event->wRemotePort);
  if (m_nState.load() == SESSION_STATE_CONNECTED) {
    // The peer noticed the break first: the old connection is dead to it.
    SESSION_LOG("Receive peer reconnectreq,so session disconnect,sessionid = %d,sock = %d.\n", m_wSessionID,
                static_cast<int>(m_dwSock.load()));
    OnDisconnect();
  }
}

void CWSession::OnPeerReconnected(uint32_t sock, WNET_EVENT* event, bool tcp) {
  if (!m_bAccepted || event == nullptr || sock == 0 || m_nState.load() != SESSION_STATE_WAIT_PEER) return;
  // The switch and the resend form one step against concurrent sends: a
  // new message written straight to the new socket before the resent ones
  // would reach the peer out of order.
  WBASELIB::WAutoLock order(&m_SendLock);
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
