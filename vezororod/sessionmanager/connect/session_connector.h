// CSessionConnector: connects a newly created client session to a server of
// its address link. On a thread of its own it parses the link, has the
// server selector order the candidates, and tries them one by one: a TCP
// connection, or a UDP socket of its own (or the session's shared one),
// with a session request, until a server accepts with a session ack. The
// outcome goes to the session through IConnectorNotify, on this thread,
// which posts it for the manager thread to apply (see CSessionReports).
//
// The session owns the connector (through ISessionConnector): Start from
// the session's Create, SetStop from any thread, Stop (joins) from the
// session's close. A stopped connector reports nothing. An attempt's socket
// belongs to the attempt until it is handed to the session on success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "baselib/wthread.h"
#include "vezororod/sessionmanager/core/forwarded_events.h"
#include "vezororod/sessionmanager/core/session_global_config.h"
#include "vezororod/sessionmanager/connect/session_attempt.h"
#include "vezororod/sessionmanager/security/session_security.h"

class IConnectorNotify;

class CSessionConnector : public ISessionConnector, public WBASELIB::WThread {
 public:
  // Thread messages: events of an attempt's TCP or UDP socket, and an event
  // forwarded by the session's UDP receive path (wParam: the WNET_EVENT,
  // which the thread frees with UDP_FreeMsg; see ForwardEvent).
  static constexpr uint32_t kMsgTcpEvent = 201;
  static constexpr uint32_t kMsgUdpEvent = 202;
  static constexpr uint32_t kMsgForwarded = CForwardedEvents::kMsgForwarded;

  // The outcome of one attempt: what reconnecting shares, and what only a
  // first connection learns from the ack.
  struct ConnectResultInfo : SessionAttemptResult {
    uint8_t bVersion = 0;
    uint16_t wPeerSessionID = 0;
    uint32_t dwRemoteIP = 0;
    uint16_t wRemotePort = 0;
  };

  CSessionConnector() = default;
  ~CSessionConnector() override;

  // False for null globals.
  bool Init(CSessionGlobalConfig* globals, IConnectorNotify* notify);
  bool Start(const char* addr_link, std::vector<ServerAddrItem>* servers, uint32_t session_type, uint16_t app_id,
             uint16_t own_session_id, uint32_t udp_listen_sock, BOOL share_tcp) override;
  void SetStop() override { WThread::SetStop(); }
  void Stop() override;
  bool ForwardEvent(WNET_EVENT* event) override { return m_Forwarded.Post(this, event); }

  // The type mask of a session type: 0 → TCP, 1 → TCP+UDP+KCP, 2 → TCP+KCP.
  static uint32_t TypeMask(uint32_t session_type);

  int ThreadProcEx() override;

 private:
  void Run();
  bool ConnnectServerItem(const ServerAddrItem* item);
  void ProcessEvent(const ServerAddrItem* item, WNET_EVENT* event, IWBuffer* request, ConnectResultInfo* info);
  void ReadAck(const uint8_t* data, WNET_EVENT* event, ConnectResultInfo* info);
  bool StopAsked() { return WaitForThreadExit(0) == WBASELIB::WTHREAD_WAIT_STOP; }

  CSessionGlobalConfig* m_pGlobalConfig = nullptr;
  IConnectorNotify* m_pNotify = nullptr;
  std::string m_strAddrLink;
  std::vector<ServerAddrItem>* m_pServerList = nullptr;
  uint32_t m_dwSessionType = 0;
  uint16_t m_wAppID = 0;
  uint16_t m_wSessionID = 0;
  uint32_t m_dwUdpListenSock = 0;
  BOOL m_bShareTcp = FALSE;
  CForwardedEvents m_Forwarded;
};

// The factory the globals use unless a test installs its own.
std::unique_ptr<ISessionConnector> MakeSessionConnector(CSessionGlobalConfig* globals, IConnectorNotify* session);
