// CWSession: one session, a numbered conversation between a session id of
// this side and one of the peer, over one TCP connection or one UDP socket.
//
// It owns the session's state machine, its heartbeats and time-outs, its
// close paths, its send path (framing through the shared writer; for type-0
// sessions over TCP the sequence numbers, the ack buffer, the send limits
// and the writing of packets that could not be written at once) and its
// receive path (whole packets cut by its packet reader, datagrams, data
// acknowledgements), delivering what it has to tell its owner as events in
// its event queue announced through the owner's notify.
//
// A broken connection does not end the session: a created session runs a
// reconnector; an accepted one waits for its peer, answers the peer's
// re-requests and moves onto the connection (or UDP address) where the
// peer's traffic comes back, resending what the peer has not received.
//
// Ownership: objects come from the session manager's pool and go back to it
// (never deleted while the manager runs, so a thread that looked a session up
// just before it was closed still finds a valid object). The globals and the
// event queue are borrowed between Init and Close / PreClose.
//
// Threads and locks. The manager serialises callers with its session-table
// lock: read mode for Send, GetSessionInfo, GetSessionParam and the receive
// entry points (working threads); write mode for the other owner operations,
// PreClose, OnTimer and ApplyReport (manager thread) and the close entry
// points. The connector's and reconnector's results (IConnectorNotify,
// IReconnectorNotify, on their threads) change nothing: they are posted as
// reports (CSessionReports) that the manager thread applies under the write
// lock, so those threads take no manager lock and the session's connection
// state changes only under the table lock. Because a receive path and a Send may run at once, the
// session guards what both touch: m_SendLock (recursive) the order in which
// numbered data reaches the socket; m_AckLock (recursive) the ack buffer, its
// counters and the send-limit state; m_RecvAckLock the data acks owed to
// the peer (last number received, count not yet acknowledged); the state, the
// socket id, addresses and statistics are atomics; the user values have a
// spin lock. The read-paused flag of the event queue is changed only under
// the session's flow lock (CSessionGlobalConfig::GetFlowLock), which GetEvent holds
// too. Lock order: session table, then m_SendLock, then m_AckLock, then
// m_RecvAckLock, then the flow lock. The socket write of numbered data
// happens under m_SendLock alone: m_AckLock is held only to number, file
// and count, so a data ack from the peer never waits for an owner's write;
// under them the session calls the writer, the socket layer, the pools, its
// queue and the owner's notify, never a manager lock. m_ThreadLock guards
// the connector and reconnector pointers: taken after the session-table
// lock, held only to swap a pointer or forward an ack, never while joining.
//
// KCP sessions (address type 8) carry their data messages through a KCP
// control block (m_pKcp), made when the session becomes connected and
// released by Close. Every engine call after creation runs under m_KcpLock
// (recursive); the datagrams it emits leave through InternalSend with that
// lock held, so the order is: session table, then m_KcpLock, then m_AckLock.
// m_AckLock is never held while m_KcpLock is taken: the send limit reads a
// copy of the engine's unacknowledged byte count (m_dwKcpSendBytes).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/wlock.h"
#include "baselib/wmsg_queue.h"
#include "baselib/wspin_lock.h"
#include "vezororod/framework/timer_manager.h"
#include "vezororod/sessionmanager/core/session_global_config.h"
#include "vezororod/sessionmanager/kcp/kcp_engine.h"
#include "vezororod/sessionmanager/core/session_event.h"
#include "vezororod/sessionmanager/connect/session_reconnector.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/sessionmanager/packet/tcp_packet_reader.h"

using SessionEventQueue = WBASELIB::SimpleMsgQueue<SESSION_EVENT2>;

// How a session's connector reports, on its own thread. The session posts
// the report to the thread that owns its state and returns at once.
class IConnectorNotify {
 public:
  // The socket now belongs to the session; `security` is a shared object of
  // the factory for `security_type`. `early` holds what a TCP server sent
  // after its ack before the session took the socket over (read as the
  // start of the session's stream), `early_closed` that the connection
  // closed meanwhile.
  virtual void OnSessionConnectSucceed(const ServerAddrItem& item, ISessionSecurity* security, uint8_t version,
                                       uint8_t security_type, uint16_t peer_session_id, uint32_t sock,
                                       uint32_t local_ip, uint16_t local_port, const uint8_t* early = nullptr,
                                       uint32_t early_len = 0, bool early_closed = false) = 0;
  virtual void OnSessionConnectFailed() = 0;

 protected:
  ~IConnectorNotify() = default;
};

class CWSession : public IConnectorNotify, public IReconnectorNotify, public ITcpPacketCallback {
 public:
  // Timings of the session, in ms.
  static constexpr uint32_t kCheckInterval = 5000;
  static constexpr uint32_t kHeartbeatInterval = 5000;
  static constexpr uint32_t kFastHeartbeatInterval = 500;
  static constexpr uint32_t kHeartbeatAckWait = 1000;
  static constexpr uint32_t kHeartbeatTimeout = 15000;
  static constexpr uint32_t kDefaultSessionTimeout = 60000;
  static constexpr uint32_t kMinSessionTimeout = 15000;
  static constexpr uint32_t kMinDisconnectTimeout = 10000;
  static constexpr uint32_t kDataAckDelay = 2000;
  static constexpr int32_t kDataAckEvery = 3;
  static constexpr uint32_t kStalledSendGrace = 30000;
  // How soon after its last ack a lingering session is checked once more.
  static constexpr uint32_t kLingerEndCheckDelay = 10;
  // Send limits of type-0 sessions.
  static constexpr int32_t kDefaultSendLimit = 0x80000;
  static constexpr size_t kSendLimitMinPackets = 6;
  static constexpr size_t kMaxAckPackets = 50000;
  // Old acks: the 15536 numbers just below the first buffered one.
  static constexpr uint16_t kRepeatAckWindow = 50000;

  CWSession();
  ~CWSession() override;
  CWSession(const CWSession&) = delete;
  CWSession& operator=(const CWSession&) = delete;

  // ---- set-up (manager / connector side) -------------------------------

  void SetSessionID(uint16_t id) { m_wSessionID = id; }
  uint16_t GetSessionID() const { return m_wSessionID; }
  // The notify that wakes the KCP flush thread (message 200, session id as
  // lParam); set by the manager before the session is used.
  void KcpSetNotify(const WBASE_NOTIFY& notify) { m_KcpNotify = notify; }
  // False for null globals or queue. Creates the three timers.
  bool Init(CSessionGlobalConfig* globals, SessionEventQueue* queue, const WBASE_NOTIFY& udp_notify,
            const WBASE_NOTIFY& tcp_notify, const WBASE_NOTIFY& timer_notify);
  // Makes an Init-ed, closed session the accepting side of a session a
  // peer asked for, connected at once: over `sock` (a TCP connection it now
  // owns, or the shared UDP listen socket it only borrows). Working threads.
  bool Accept(uint16_t peer_session_id, uint8_t version, uint8_t session_type, uint8_t security_type,
              const WBASE_NOTIFY* notify, BOOL tcp, uint32_t sock, uint32_t local_ip, uint16_t local_port,
              uint32_t remote_ip, uint16_t remote_port, uint16_t app_id);
  // The transport of the session: an address type of the address link.
  uint16_t GetAddrType() const { return m_CurServerItem.wAddrType; }
  // Starts connecting (client side). False for a null link or notify, or
  // when the session is not closed.
  bool Create(const char* addr_link, uint32_t session_type, uint16_t app_id, const WBASE_NOTIFY* notify,
              uint32_t udp_listen_sock, BOOL share_tcp);

  // IConnectorNotify (connector thread): the result is posted as a report
  // for the manager thread (applied at once when the session runs without
  // a manager). The socket and security object go with the report.
  void OnSessionConnectSucceed(const ServerAddrItem& item, ISessionSecurity* security, uint8_t version,
                               uint8_t security_type, uint16_t peer_session_id, uint32_t sock, uint32_t local_ip,
                               uint16_t local_port, const uint8_t* early = nullptr,
                               uint32_t early_len = 0, bool early_closed = false) override;
  void OnSessionConnectFailed() override;

  // IReconnectorNotify (reconnector thread), posted like the connector's.
  // Applied, success resumes the session on the reconnector's socket;
  // failure closes it.
  void OnSessionReconnectSucceed(const ServerAddrItem& item, ISessionSecurity* security, uint8_t security_type,
                                 uint16_t peer_last_recv_seq, uint32_t sock, uint32_t local_ip, uint16_t local_port,
                                 const uint8_t* early = nullptr, uint32_t early_len = 0,
                                 bool early_closed = false) override;
  void OnSessionReconnectFailed() override;
  // Applies a connecting or reconnecting result to the session: on the
  // manager thread with the session-table write lock held (a session without
  // a manager: on the reporting thread). A report from a thread the session
  // has replaced, or one that no longer fits the session's state (closed
  // meanwhile), is disposed of: its socket closed, nothing announced.
  void ApplyReport(SessionAttemptReport& report);

  // ---- owner operations (through the manager) -------------------------

  HRESULT Send(const uint8_t* data, uint32_t length);
  HRESULT GetSessionInfo(SESSIONINFO* info);
  HRESULT SetSessionNotify(const WBASE_NOTIFY* notify);
  HRESULT SetUserData(uint64_t user_data1, uint64_t user_data2);
  // Any thread (GetEvent refreshes events from it).
  HRESULT GetUserData(uint64_t* user_data1, uint64_t* user_data2);
  HRESULT SetSessionTimeout(uint32_t timeout_ms);
  HRESULT SetSessionParam(uint32_t param, void* value, uint32_t length);
  HRESULT GetSessionParam(uint32_t param, void* buffer, uint32_t* length);
  // The owner's CloseSession: true when closed now, false when the session
  // lingers to deliver packets it could not write yet.
  bool PreClose();
  // Full reset before the object returns to the pool. Never with the
  // session-table lock held (it waits for the connector thread).
  void Close();
  // A timer of this session expired; false only when this check closed the
  // session or ended its lingering.
  bool OnTimer(uint32_t timer_id);
  // Queues an event with only code, id and user values; true when it was
  // queued (or the session lingers and queues nothing).
  bool NotifyExternal(uint32_t code);

  // ---- socket events (working threads) ---------------------------------

  void OnTcpRecvComplete(uint32_t sock, WNET_EVENT* event, BOOL* free_flag);
  void OnUdpRecvComplete(uint32_t sock, WNET_EVENT* event, BOOL* free_flag);
  void OnTcpSendComplete();
  void OnTcpClosed(uint32_t sock);
  void OnUdpSockClosed(uint32_t sock);
  // Accepted side of reconnection (working threads, table read lock). A
  // re-request for this session: checked against the session, answered on
  // its socket; when accepted, a connected session drops its old socket and
  // waits for the peer. A refused TCP connection is closed.
  void OnReconnnectReq(uint32_t sock, WNET_EVENT* event, bool tcp);
  // While waiting: the peer's traffic on `sock` (its new connection, or any
  // UDP socket) makes it the session's; the session resumes on it.
  void OnPeerReconnected(uint32_t sock, WNET_EVENT* event, bool tcp);

  // Delivers received messages held back while the event queue was full;
  // called once GetEvent has drained the queue below the resume mark (any
  // thread, session-table lock held for reading).
  void ResumeHeldData();
  // True while received messages wait for room in the event queue.
  bool IsRecvHeld() const { return m_bRecvHeld.load(); }

  // ITcpPacketCallback: one whole packet from the session's reader.
  TcpPacketAnswer OnTcpPacket(uint16_t dst_session_id, WNET_EVENT* event, IWBuffer* packet,
                              uint64_t user_data) override;

  // ---- used by other parts of the layer --------------------------------

  void OnSessionCreated();
  void OnSessionClosed();
  void OnDataAck(uint16_t ack);
  void ResendFailedPacket();
  void CloseSessionSocket();
  HRESULT InternalSend(const uint8_t* data, uint32_t length);

  // ---- KCP transport ------------------------------------------------------

  // Largest message a KCP session sends or delivers: what the receiving side
  // can hand its owner in one event. Larger sends are refused.
  static constexpr uint32_t kKcpMaxMessage = 65535;
  static constexpr uint32_t kKcpConv = 0x11223344;
  // A send to a block the flush thread has scheduled wakes it anyway when the
  // block was not updated for longer than this (ms).
  static constexpr uint32_t kKcpWakeGap = 10;
  // Wrap-aware difference a - b of two 32-bit ms ticks: the plain
  // difference when it is small, else +1 (a lies ahead past a wrap) or -1.
  static int64_t KcpTickDiff(uint32_t a, uint32_t b);
  // Flush thread: updates the control block when its next check time has
  // come. True when the block still has work (data queued or in flight,
  // acknowledgements to send, the peer's window to probe): the thread must
  // come back by `*due` (the layer's clock). False for an idle block or none:
  // the block's next change (a send, a datagram, a drained queue) wakes the
  // thread instead.
  bool KcpUpdate(uint32_t* due = nullptr);
  // Asks the flush thread to update this session's block (message 200).
  void KcpWakeFlushThread();
  void KcpUpdateLocked() REQUIRES(m_KcpLock);
  // Asks the engine when to update next; updates now if due.
  void KcpCheck() REQUIRES(m_KcpLock);
  // The engine's output: one datagram to the peer in a session data packet.
  // Always reports success; a lost datagram is resent by the engine.
  int KcpSend(const uint8_t* data, int length);
  bool HasKcp() const { return m_pKcp.load() != nullptr; }
  // Tests: segments not yet acknowledged by the peer, -1 without KCP.
  int KcpWaitSnd();
  // Tests: a line on the KCP engine's send side (sequence numbers, windows,
  // time-outs, the oldest unacknowledged segment, when the engine was last
  // driven), to say which side stopped when a transfer stalls.
  std::string KcpState();

  uint32_t GetSock() const { return m_dwSock.load(); }
  bool IsTcp() const { return m_bTcp.load(); }
  bool IsAccepted() const { return m_bAccepted; }
  bool IsAppClosed() const { return m_bAppClosed.load(); }
  // Whether `sock` is the shared UDP listen socket this session was created
  // with.
  bool UsesUdpListenSock(uint32_t sock) const { return m_dwUdpListenSock != 0 && m_dwUdpListenSock == sock; }

  // Written by the manager only: when it put the closed session on its
  // release list.
  uint32_t m_dwReleaseTime = 0;

  // ---- diagnostics and tests -------------------------------------------

  int32_t GetState() const { return m_nState.load(); }
  uint32_t GetSessionTimeout() const { return m_dwSessionTimeout; }
  uint32_t GetDisconnectTimeout() const { return m_dwDisconnectTimeout; }
  uint8_t GetVersion() const { return m_bVersion; }
  size_t GetAckBufferCount();
  int32_t GetAckBufferLen();
  int32_t GetSendFailedCount();
  uint16_t GetNextSendSeq();
  // The number of the last data packet taken as received (0xFFFF before any).
  uint16_t GetLastRecvSeq();
  // Tests only, before anything was sent: where numbering starts.
  void SetNextSendSeq(uint16_t seq);

 private:
  // The reliable kind: type 0 over TCP, with sequence numbers and acks.
  bool IsReliableTcp() const { return m_bSessionType == SESSIONTYPE_RELIABLE && m_bTcp.load(); }
  bool HasSeqHead() const { return m_bSessionType == SESSIONTYPE_RELIABLE; }

  void SetStatus(int32_t state);
  // Queues the event and tells the owner; an event that cannot be queued
  // is freed.
  bool PushEvent(SessionEventPtr event);
  // The send-limit test.
  bool SendLimitReachedLocked() const REQUIRES(m_AckLock);
  void CheckBufferBlock();
  // Sends a data ack when enough packets or enough time went unacknowledged.
  void CheckUnAckPacket();
  void CheckUnAckPacketLocked() REQUIRES(m_RecvAckLock);
  void ClearAckBuffer();
  // The owed-ack check of the send path: skipped when the receive path
  // holds m_RecvAckLock, as it checks the same itself after numbering a
  // packet (and the check timer catches the time-based ack).
  void CheckUnAckPacketUnlessBusy();
  // Type 0 over TCP: the limit test, then numbering and filing under
  // m_AckLock, then the write with only m_SendLock held.
  HRESULT SendReliable(const uint8_t* data, uint32_t length) REQUIRES(m_SendLock) EXCLUDES(m_AckLock);
  // The limit test of a send, with its log line.
  bool SendBlockedLocked() REQUIRES(m_AckLock);
  // Writes the packets filed but not written yet, in order, without
  // m_AckLock held while writing.
  void ResendFailedPacketLocked() REQUIRES(m_SendLock) EXCLUDES(m_AckLock);
  // After a write attempt of the newest `unwritten` packets of the ack
  // buffer of which `written` reached the socket: what is still unwritten.
  void SetUnwrittenLocked(int32_t unwritten, int32_t written) REQUIRES(m_AckLock);
  // False when the packet was not taken because the event queue is full
  // (it stays with the reader, unacknowledged).
  bool ProcessTcpDataPacket(IWBuffer* packet);
  // Bye, heartbeat and heartbeat ack, alike over TCP and UDP; other types
  // are ignored.
  void OnControlPacket(uint8_t type);
  // Whether received payloads are enciphered.
  bool NeedsDecrypt() const;
  // The one decryption of received data, for TCP and UDP alike: a pooled
  // buffer holding the plain text of `view`'s payload, or false (logged)
  // when no buffer could be had or the payload does not decipher.
  bool DecryptPayload(const SessionDataView& view, bool tcp, uint32_t sock, FRAMEWORKSDK::ComPtr<IWBuffer>* plain);
  // Makes the plain text the event's payload; the event takes the reference.
  static void AttachPayload(SESSION_EVENT2* event, FRAMEWORKSDK::ComPtr<IWBuffer>&& plain);
  // The fill at which received data waits: the last slots of the queue
  // stay free for the session's own events (closed, reconnecting, sending
  // possible again).
  static constexpr uint32_t kControlEventReserve = 10;
  static uint32_t ReceiveLimit(uint32_t capacity) {
    return capacity > kControlEventReserve * 2 ? capacity - kControlEventReserve : capacity;
  }
  // Under the flow lock: true, and reading paused, when the queue still
  // holds at least the resume mark, so a later GetEvent will resume.
  bool HoldReceive(SessionEventQueue* queue);
  void ReadFlowControl(uint32_t count_after_push);
  void StartHeartbeat();
  void StopHeartbeat();
  void SendHeartbeat();
  void OnHeartbeatAckTimer();
  void InnerHeartbeatAckProc();
  void OnSessionHeartbeat();
  void OnSessionHeartbeatAck();
  bool CheckSessionTimeout();
  void OnDisconnect();
  // Both sides, back on a connection: drops what the peer already has,
  // resends the rest of a type-0 TCP session and announces 4102.
  void OnSessionReconnected();
  // Stops and deletes the reconnector (and one retired by its own thread).
  void StopReconnector();
  // The connector, out of the session (to be stopped outside m_ThreadLock).
  std::unique_ptr<ISessionConnector> TakeConnector();
  bool HasReconnector();
  // On the connecting or reconnecting thread, under the table write lock, as
  // a new TCP socket is taken over: hands the session what the server sent
  // behind its ack and whether the connection closed meanwhile, in order,
  // before the working threads deliver anything later. `from_connector`
  // marks the connector's report (see m_bInConnectorReport).
  void DeliverEarlyStream(const ServerAddrItem& item, uint32_t sock, uint32_t local_ip, uint16_t local_port,
                          const uint8_t* early, uint32_t early_len, bool early_closed, bool from_connector);
  // Stamps `report` with the session's id and attempt serial and posts it
  // (or applies it when no manager takes reports).
  void PostReport(SessionAttemptReportPtr report);
  void ApplyConnected(SessionAttemptReport& report);
  void ApplyReconnected(SessionAttemptReport& report);
  // For both of those, on their thread and before the session is announced:
  // records the server (`item`, as the session runs it) and both ends'
  // addresses, then has the socket's events delivered to the session by its
  // transport.
  void AdoptSocket(const ServerAddrItem& item, uint32_t sock, bool tcp, uint32_t local_ip, uint16_t local_port);
  // Hands a session ack to the connector (state 0) or the reconnector
  // (state 3); true when that thread now owns the event.
  bool ForwardToThread(int32_t state, WNET_EVENT* event);
  void ForceClose();
  void StartTimer(const std::shared_ptr<IZoTimer>& timer, uint32_t mode, uint32_t interval);
  IWNetwork* Network() const { return m_pGlobalConfig != nullptr ? m_pGlobalConfig->m_pNetwork : nullptr; }
  uint32_t Now() const { return m_pGlobalConfig != nullptr ? m_pGlobalConfig->Now() : CSessionGlobalConfig::DefaultNow(); }
  int SocketParamOf(uint32_t param) const;
  // KCP parts of the session's paths (wsession_kcp.cpp).
  void KcpCreate();
  void KcpRelease();
  HRESULT KcpSendMessage(const uint8_t* data, uint32_t length);
  void KcpInput(const uint8_t* data, uint32_t length, uint32_t sock);
  // Moves whole KCP messages into the event queue while it has room.
  void KcpDeliverLocked(uint32_t sock) REQUIRES(m_KcpLock);
  // Nothing for the flush thread to do until the block changes: nothing
  // queued, in flight or to acknowledge, no window probe, an open peer window.
  bool KcpIdleLocked() const REQUIRES(m_KcpLock);
  // After the block changed: whether the flush thread must be woken for it
  // (it has not scheduled the block).
  bool KcpWakeNeededLocked() const REQUIRES(m_KcpLock) { return !m_bKcpScheduled; }
  // Clears the reader when the session changed connection meanwhile.
  void DropStaleReaderLocked() REQUIRES(m_RecvLock) {
    if (m_bReaderStale.exchange(false)) m_TcpPacketReader.Clear();
  }

  WBASE_NOTIFY m_SessionNotify{};
  WBASE_NOTIFY m_UdpSockNotify{};
  WBASE_NOTIFY m_TcpSockNotify{};
  WBASE_NOTIFY m_KcpNotify{};
  ZoTimerNotify m_TimerNotify{};
  BOOL m_bShareTcp = FALSE;
  // m_ThreadLock guards the three thread pointers below: the UDP working
  // thread forwards acks to them while a break or a close on another thread
  // replaces them. Taken after the session-table lock; under it only a
  // thread's forwarding gate and message queue are taken. Nothing joins a
  // thread while holding it: pointers are moved out, then stopped.
  std::mutex m_ThreadLock;
  std::unique_ptr<ISessionConnector> m_pConnector;
  // Set while the connector's report hands the session what came behind the
  // ack (under the table write lock): a break found meanwhile leaves the
  // connector alone, which may be the calling thread when no manager runs.
  bool m_bInConnectorReport = false;
  // Counts the connecting and reconnecting threads the session started; a
  // report carries the count of its thread's time, so a result of a
  // replaced thread is never applied. Raised only once the thread before
  // has been stopped.
  std::atomic<uint32_t> m_dwAttemptSerial{0};
  // Set while OnDisconnect runs: concurrent or nested calls return at once.
  std::atomic<bool> m_bInDisconnect{false};
  std::unique_ptr<CSessionReconnector> m_pReconnector;
  // A reconnector whose own thread broke the session again: it cannot join
  // itself, so it waits here until the next stop.
  std::unique_ptr<CSessionReconnector> m_pRetiredReconnector;
  // Guards the reader: the TCP working thread feeds it, the owner's
  // GetEvent resumes it. Taken after the session-table lock, before
  // m_AckLock, m_KcpLock and the flow lock.
  WBASELIB::WLock m_RecvLock;
  CTcpPacketReader m_TcpPacketReader GUARDED_BY(m_RecvLock);
  // Set when the session moved onto another connection: the reader's
  // partial packet and held bytes belong to the old one. The thread that
  // moves the session holds m_SendLock, which is taken after m_RecvLock,
  // so it cannot clear the reader itself; the next user of the reader does,
  // under m_RecvLock, before reading anything.
  std::atomic<bool> m_bReaderStale{false};
  // Set under the flow lock when received data waits for queue room.
  std::atomic<bool> m_bRecvHeld{false};
  // The packet the reader holds was numbered and acknowledged before its
  // event found the queue full: when offered again it is only queued.
  std::atomic<bool> m_bHeldPacketAcked{false};
  ISessionSecurity* m_pSecurity = nullptr;
  CSessionGlobalConfig* m_pGlobalConfig = nullptr;
  SessionEventQueue* m_pEventQueue = nullptr;
  std::vector<ServerAddrItem> m_vecServerItem;
  ServerAddrItem m_CurServerItem{};
  uint8_t m_bVersion = SESSION_VERSION;

  // ---- under m_SendLock: the send order. Whoever writes numbered data
  // (a Send, the resend of what could not be written, the move to a new
  // connection) holds it from numbering a packet until the packet is
  // written or counted as unwritten, so packets reach the socket in number
  // order and a move resends the unacknowledged ones before any new one.
  // The receive path's ack handling never takes it.
  WBASELIB::WLock m_SendLock;
  // The last write found the socket's buffer full.
  bool m_bSockBufFull GUARDED_BY(m_SendLock) = false;
  // ---- under m_AckLock
  WBASELIB::WLock m_AckLock ACQUIRED_AFTER(m_SendLock);
  bool m_bSendBlocked GUARDED_BY(m_AckLock) = false;
  uint32_t m_dwBlockLogTime GUARDED_BY(m_AckLock) = 0;
  uint32_t m_dwBlockTimes GUARDED_BY(m_AckLock) = 0;
  // Framed packets not acknowledged yet, oldest first; each holds its own
  // reference.
  std::deque<FRAMEWORKSDK::ComPtr<IWBuffer>> m_vecAckBuffer GUARDED_BY(m_AckLock);
  int32_t m_nAckBufferLen GUARDED_BY(m_AckLock) = 0;
  int32_t m_nAckBufferLimit GUARDED_BY(m_AckLock) = kDefaultSendLimit;
  uint16_t m_wSendSeqNum GUARDED_BY(m_AckLock) = 0;
  // How many of the newest packets of the buffer are not written yet.
  int32_t m_nSendFailed GUARDED_BY(m_AckLock) = 0;
  // ---- under m_RecvAckLock: the data acks this session owes its peer.
  // Apart from m_AckLock because a Send takes that to file its packet: the
  // receive path numbers every data packet and writes the acks it owes
  // under this lock alone.
  WBASELIB::WLock m_RecvAckLock ACQUIRED_AFTER(m_AckLock);
  int32_t m_nUnAckRecvCount GUARDED_BY(m_RecvAckLock) = 0;
  uint32_t m_dwLastDataAckTime GUARDED_BY(m_RecvAckLock) = 0;
  uint16_t m_wLastRecvSeqNum GUARDED_BY(m_RecvAckLock) = 0xFFFF;
  // ----

  uint16_t m_wSessionID = 0;
  uint16_t m_wDstSessionID = 0;
  bool m_bAccepted = false;
  std::atomic<int32_t> m_nState{SESSION_STATE_CLOSED};
  std::atomic<bool> m_bCloseNotified{true};
  uint8_t m_bSessionType = 0;
  std::atomic<bool> m_bTcp{false};
  uint16_t m_wAppID = 0;
  uint8_t m_bSecurityType = 0;
  uint32_t m_dwUdpListenSock = 0;
  std::atomic<uint32_t> m_dwSock{0};
  std::atomic<uint32_t> m_dwRemoteIP{0};
  std::atomic<uint16_t> m_wRemotePort{0};
  std::atomic<uint32_t> m_dwLocalIP{0};
  std::atomic<uint16_t> m_wLocalPort{0};
  WBASELIB::WSpinLock m_UserDataLock;
  uint64_t m_qwUserData1 = 0;
  uint64_t m_qwUserData2 = 0;
  std::atomic<uint32_t> m_dwDisconnectTime{0};
  std::atomic<uint32_t> m_dwLastSendTime{0};
  uint32_t m_dwCreateTime = 0;
  std::atomic<bool> m_bDataReceived{false};
  std::atomic<bool> m_bAppClosed{false};
  uint32_t m_dwAppCloseTime = 0;
  // The peer's last acknowledged number, for the resend after a take-over.
  uint16_t m_wLastAckSeqNum GUARDED_BY(m_AckLock) = 0;
  uint32_t m_dwSessionTimeout = kDefaultSessionTimeout;
  uint32_t m_dwDisconnectTimeout = kDefaultSessionTimeout * 3;
  uint32_t m_dwHeartbeatTimeout = kHeartbeatTimeout;
  std::shared_ptr<IZoTimer> m_pCheckTimer;
  std::shared_ptr<IZoTimer> m_pHeartbeatTimer;
  std::shared_ptr<IZoTimer> m_pHeartbeatAckTimer;
  bool m_bWaitHeartbeatAck = false;
  uint32_t m_dwLastHeartbeatAckTime = 0;
  bool m_bFastHeartbeat = false;
  std::atomic<uint32_t> m_dwStatStartTime{0};
  std::atomic<uint32_t> m_dwRecvBytes{0};
  std::atomic<uint32_t> m_dwRecvPackets{0};
  std::atomic<uint32_t> m_dwSendBytes{0};
  std::atomic<uint32_t> m_dwSendPackets{0};

  // ---- KCP; the block and the times under m_KcpLock
  WBASELIB::WLock m_KcpLock;
  std::atomic<IKCPCB*> m_pKcp{nullptr};
  uint32_t m_dwKcpNextCheck GUARDED_BY(m_KcpLock) = 0;
  int m_nKcpNesting GUARDED_BY(m_KcpLock) = 0;
  // The flush thread holds the block in its schedule (it had work at its
  // last update): changes need not wake it.
  bool m_bKcpScheduled GUARDED_BY(m_KcpLock) = false;
  std::atomic<uint32_t> m_dwKcpLastUpdate{0};
  // The block's nsnd_bytes as of its last change, for the send limit.
  std::atomic<uint32_t> m_dwKcpSendBytes{0};
};

// The KCP engine's output function of sessions: `user` is the CWSession.
int SessionUdpOutput(const uint8_t* data, int length, IKCPCB* kcp, void* user);
