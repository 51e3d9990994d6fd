// CSessionReconnector: brings a broken client session back to the server it
// was connected to. On a thread of its own it sends session re-requests
// (over a new TCP connection, the session's shared UDP socket or a UDP
// socket of its own) until the server accepts, refuses, or the session's
// disconnect time-out has run out, and reports the outcome to the session
// through IReconnectorNotify, on this thread.
//
// The session owns the reconnector: Start from the session's OnDisconnect,
// SetStop from any thread, Stop (joins) from the session's close or the next
// break. A reconnector told to stop while it waits reports nothing. An
// attempt's socket belongs to the attempt until success hands it over.
#pragma once

#include <cstdint>
#include <vector>

#include "baselib/wthread.h"
#include "vezororod/sessionmanager/core/forwarded_events.h"
#include "vezororod/sessionmanager/core/session_global_config.h"
#include "vezororod/sessionmanager/connect/session_attempt.h"
#include "vezororod/sessionmanager/security/session_security.h"

// How a session's reconnector reports, on the reconnector's thread. The
// session posts the report to the thread that owns its state and returns at
// once: the reconnector takes no lock of the manager.
class IReconnectorNotify {
 public:
  // The socket now belongs to the session. `early` holds what a TCP server
  // sent behind its ack before the session took the socket over, and
  // `early_closed` that the connection closed meanwhile.
  virtual void OnSessionReconnectSucceed(const ServerAddrItem& item, ISessionSecurity* security,
                                         uint8_t security_type, uint16_t peer_last_recv_seq, uint32_t sock,
                                         uint32_t local_ip, uint16_t local_port, const uint8_t* early = nullptr,
                                         uint32_t early_len = 0, bool early_closed = false) = 0;
  virtual void OnSessionReconnectFailed() = 0;

 protected:
  ~IReconnectorNotify() = default;
};

class CSessionReconnector : public WBASELIB::WThread {
 public:
  // Thread messages: events of the attempt's TCP or UDP socket, and an
  // event forwarded by the session's UDP receive path (wParam: the event,
  // lParam: an IUnknown to release, or null).
  static constexpr uint32_t kMsgTcpEvent = 201;
  static constexpr uint32_t kMsgUdpEvent = 202;
  static constexpr uint32_t kMsgForwarded = CForwardedEvents::kMsgForwarded;
  static constexpr uint32_t kDefaultTimeout = 45000;
  // Attempts of a round: one per 10 s of the total time-out.
  static constexpr uint32_t kRoundSlice = 10000;

  // The outcome of one attempt: what connecting shares, and whether the
  // server refused the session back.
  struct ReconnectResultInfo : SessionAttemptResult {
    uint8_t bRefused = 0;
    uint16_t wPeerLastRecvSeq = 0;
  };

  CSessionReconnector() = default;
  ~CSessionReconnector() override;

  // False for null globals.
  bool Init(CSessionGlobalConfig* globals, IReconnectorNotify* notify);
  // False for a null server list or when the thread cannot start.
  bool Start(std::vector<ServerAddrItem>* servers, const ServerAddrItem& item, uint32_t session_type,
             uint16_t app_id, uint16_t own_session_id, uint16_t peer_session_id, uint8_t version,
             uint8_t security_type, uint16_t last_recv_seq, uint32_t timeout_ms, uint32_t udp_listen_sock,
             BOOL share_tcp);
  void Stop();
  // Any thread: asks the thread to end without waiting for it.
  void SetStop() override { WThread::SetStop(); }
  // Any thread: hands a socket event of the session's shared UDP socket to
  // this thread; true when the thread now owns (and frees) it.
  bool ForwardEvent(WNET_EVENT* event) { return m_Forwarded.Post(this, event); }

  // One attempt: 0 success, -1 refused, -2 no answer or no socket, -3 no
  // re-request buffer.
  int32_t ReconnectServerItem(ServerAddrItem& item);
  void ProcessEvent(ServerAddrItem& item, WNET_EVENT* event, IWBuffer* rereq, ReconnectResultInfo* info);

  uint32_t GetTimeout() const { return m_dwTimeout; }
  uint32_t GetAttemptTimeout() const { return m_dwAttemptTimeout; }

  int ThreadProcEx() override;

 private:
  void Run();
  // True once the total time-out has passed since Start.
  bool Expired() const;
  // Waits out the pause after a failed attempt, measured on the layer's
  // clock from the attempt's end; false when told to stop meanwhile.
  bool Pause();
  void ReadAck(const uint8_t* data, WNET_EVENT* event, ReconnectResultInfo* info);

  CSessionGlobalConfig* m_pGlobalConfig = nullptr;
  IReconnectorNotify* m_pNotify = nullptr;
  uint32_t m_dwTimeout = kDefaultTimeout;
  BOOL m_bShareTcp = FALSE;
  uint32_t m_dwUdpListenSock = 0;
  CForwardedEvents m_Forwarded;
  uint16_t m_wSessionID = 0;
  uint16_t m_wDstSessionID = 0;
  uint8_t m_bVersion = 0;
  uint8_t m_bSecurityType = 0;
  uint32_t m_dwSessionType = 0;
  uint16_t m_wAppID = 0;
  uint16_t m_wLastRecvSeq = 0;
  uint32_t m_dwAttemptTimeout = kDefaultTimeout;
  // Layer-clock times: Start, and the end of the last attempt.
  uint32_t m_dwStartTime = 0;
  uint32_t m_dwAttemptEnd = 0;
  std::vector<ServerAddrItem>* m_pServerList = nullptr;
  ServerAddrItem m_ServerItem{};
};
