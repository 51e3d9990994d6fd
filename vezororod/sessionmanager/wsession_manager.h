// CWSessionManager: the session layer's component. Every other component
// reaches sessions through its ISessionManager2 face (or the older
// ISessionManager face); both are faces of this one object, aggregated into
// the framework object, which starts it with its factory and stops it when
// it is released.
//
// It owns the machinery all sessions share: the session table (id to
// session), session ids (1 to 65535, handed out cyclically; a closed id is
// held for 15 s), the pools of session objects and event queues, the queue
// table and the delayed release of closed sessions, the globals
// (CSessionGlobalConfig), the two network-event working threads whose socket
// events it dispatches (INetworkMsgCallback), and the manager thread that
// runs session timers (message 210), applies the results of connecting and
// reconnecting threads (message 211, reports in the globals' mailbox) and
// releases closed sessions.
//
// Threads: the interface operations from any thread; the dispatchers on the
// working threads; timers and releases on the manager thread. Locks, in the
// order they may be held together: the session-table lock (reader-writer:
// read for Send, GetSessionInfo, GetSessionParam and the receive paths,
// write for configuration, closing, timers, connecting results and new
// sessions), then a session's own locks (see CWSession), then the
// closed-list lock; and separately the session-table lock before a
// session's flow lock, which guards its slot of the queue table and its
// queue's read-paused flag (GetEvent takes only the flow lock). The id lock
// and the net-card lock are leaves, as is the report mailbox's lock:
// connector and reconnector threads take only that one, never the table
// lock, so the manager may stop them while holding it. Session objects are
// never deleted while the component runs, so a session looked up just
// before it closed stays a valid object. Notify callbacks run under these locks and must only
// hand the notice on.
//
// KCP sessions are driven by the manager's KCP flush thread: a new block, a
// session entering the table and a change to a block the thread has not
// scheduled (a send, a datagram, a drained queue) wake it (message 200,
// session id as lParam). Blocks with work are scheduled: the thread sweeps
// the table under the read lock when the earliest falls due (within the
// engine's 10 ms interval), updating each block whose check time has come.
// While every block is idle it waits without a time limit.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "vezororod/framework/frame_unknown.h"
#include "vezororod/sessionmanager/accept/app_manager.h"
#include "vezororod/sessionmanager/core/session_global_config.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/connect/net_type_update.h"
#include "vezororod/sessionmanager/rawapp/raw_app_manager.h"
#include "vezororod/sessionmanager/accept/session_listen_manager.h"
#include "vezororod/sessionmanager/manager/working_thread.h"
#include "vezororod/sessionmanager/wsession.h"

// Message ids of the manager thread.
constexpr uint32_t SESSION_MSG_NETCARD = 204;
constexpr uint32_t SESSION_MSG_TIMER = 210;
// Connecting or reconnecting results wait in the globals' mailbox.
constexpr uint32_t SESSION_MSG_ATTEMPT_REPORT = 211;
// Message id of the KCP flush thread: update one session's KCP block.
constexpr uint32_t SESSION_MSG_KCP_FLUSH = 200;

class CWSessionManager : public ISessionManager,
                         public ISessionManager2,
                         public FRAMEWORKSDK::CFrameUnknown,
                         public WBASELIB::WThread,
                         public IWTimer,
                         public INetworkMsgCallback {
 public:
  static constexpr uint32_t kMaxSessionId = 65535;
  // How long a closed session (and its id) is held before release.
  static constexpr uint32_t kReleaseDelay = 15000;
  static constexpr uint32_t kThreadWait = 1000;
  // A UDP session request's reserved id is held this long without a first
  // packet; the manager thread checks at this interval.
  static constexpr uint32_t kUdpAcceptTimeout = 15000;
  // How often failed server listens are opened again.
  static constexpr uint32_t kListenCheckInterval = 10000;

  // A UDP session request waiting for its first packet.
  struct UdpAcceptItem {
    uint32_t dwSock = 0;
    uint32_t dwRemoteIP = 0;
    uint16_t wRemotePort = 0;
    uint32_t dwTick = 0;
    uint16_t wLocalSessionID = 0;
    uint16_t wPeerSessionID = 0;
    uint16_t wAppID = 0;
    uint8_t bVersion = 0;
    uint8_t bSessionType = 0;
    uint8_t bSecurityType = 0;
    WBASE_NOTIFY Notify{};
  };

  // `outer` is the framework object (null: the object owns itself).
  CWSessionManager(IUnknown* outer, IComponentFactory* factory);
  ~CWSessionManager() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  // ---- ISessionManager2 / ISessionManager --------------------------------
  HRESULT Start(IComponentFactory* factory, BOOL server_mode) override;
  HRESULT Stop() override;
  uint32_t AddUdpListen2(uint32_t ip, uint16_t port, BOOL server) override;
  uint32_t AddUdpListen(uint32_t ip, uint16_t port) override { return AddUdpListen2(ip, port, TRUE); }
  HRESULT RemoveUdpListen(uint32_t listen_id) override;
  uint32_t AddTcpListen2(uint32_t ip, uint16_t port, BOOL server) override;
  uint32_t AddTcpListen(uint32_t ip, uint16_t port) override { return AddTcpListen2(ip, port, TRUE); }
  HRESULT RemoveTcpListen(uint32_t listen_id) override;
  HRESULT GetAddrLink(char* buffer, uint32_t* length, BOOL tcp, BOOL udp) override;
  HRESULT RegisterApplication(uint16_t app_id, WBASE_NOTIFY* notify, uint8_t security_type) override;
  HRESULT UnRegisterApplication(uint16_t app_id) override;
  uint32_t RegisterRawApplication(SESSIONRAWAPP* app, WBASE_NOTIFY* notify) override;
  HRESULT UnRegisterRawApplication(uint32_t raw_app_id) override;
  WNET_EVENT* GetRawEvent(uint32_t raw_app_id) override;
  void FreeRawEvent(uint32_t raw_app_id, WNET_EVENT* event) override;
  uint16_t CreateSession(const char* addr_link, uint32_t session_type, uint16_t app_id,
                         WBASE_NOTIFY* notify) override;
  HRESULT Send(uint16_t session_id, const uint8_t* data, uint32_t length) override;
  HRESULT GetSessionInfo(uint16_t session_id, SESSIONINFO* info) override;
  HRESULT SetSessionNotify(uint16_t session_id, WBASE_NOTIFY* notify) override;
  HRESULT SetUserData(uint16_t session_id, uint64_t user_data1, uint64_t user_data2) override;
  SESSION_EVENT* GetEvent(uint16_t session_id) override;
  void FreeEvent(uint16_t session_id, SESSION_EVENT* event) override;
  HRESULT SetSessionTimeout(uint16_t session_id, uint32_t timeout_ms) override;
  HRESULT SetSessionParam(uint16_t session_id, uint32_t param, void* value, uint32_t length) override;
  HRESULT GetSessionParam(uint16_t session_id, uint32_t param, void* buffer, uint32_t* length) override;
  HRESULT CloseSession(uint16_t session_id) override;
  void SetPreferAddr(uint32_t ip) override;
  uint16_t CreateSession2(const char* addr_link, uint32_t session_type, uint16_t app_id, WBASE_NOTIFY* notify,
                          uint32_t udp_listen_id) override;
  uint16_t CreateSession3(const char* addr_link, uint32_t session_type, uint16_t app_id, WBASE_NOTIFY* notify,
                          uint32_t udp_listen_id, BOOL share_tcp) override;
  uint32_t ParseAndSortAddrLink(const char* addr_link, uint32_t type_mask, uint32_t reserved, void* caller,
                                SESSIONSRVADDRITEM** out) override;
  void FreeSrvAddrItem(SESSIONSRVADDRITEM* items) override;
  uint32_t InitPacedCtr(BOOL enable, uint32_t bitrate) override;
  uint16_t GetNetcardType() override;
  HRESULT AddNetcardTypeNotify(void* key, WBASE_NOTIFY notify) override;
  HRESULT RemoveNetcardTypeNotify(void* key, WBASE_NOTIFY notify) override;

  // IWTimer: not used by the layer; 0x80004005.
  int OnTimer(unsigned int timer_id) override;

  // INetworkMsgCallback: socket events of the layer's sockets, on the
  // working threads.
  BOOL OnUdpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) override;
  BOOL OnTcpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) override;

  // ---- internal operations of the layer ---------------------------------

  // A session object with a fresh id, or null (no id or no object).
  CWSession* AllocSession();
  uint16_t AllocSessionID();
  void FreeSessionID(uint16_t id);
  // Closes the session, frees its id and returns the object to the pool.
  // Null is ignored. Never with the session-table lock held.
  void FreeSession(CWSession* session);
  void FreeSessionList();
  void FreeSessionQueue(SessionEventQueue* queue);
  SESSION_EVENT* GetEvent2(uint16_t session_id);
  void FreeEvent2(SESSION_EVENT* event);
  void OnSessionTimer(uint16_t session_id, uint32_t timer_id);
  // Applies every waiting connecting or reconnecting result to its session
  // under the table write lock; a result whose session left the table is
  // disposed of. Manager thread; Stop disposes of what is left.
  void ApplyAttemptReports();
  // Releases every closed session held longer than the release delay; the
  // manager thread runs it after each wake-up. Any thread.
  void ReleaseClosedSessions();
  void CloseSessionOtherSocket(uint32_t sock, BOOL tcp);
  void OnClientUdpListenSockClosed(uint32_t sock);
  // A measured net-card type on the manager thread (message 204): stored and
  // told to every listener when it changed while somebody listens (a change
  // to 0 is always stored).
  void OnSessionUpdateNetcard(uint16_t type, uint32_t unused);
  // Tells one listener the type with code 4105 (a type of 0 as 1).
  bool SyncSessionUpdateNetcard(uint16_t type, WBASE_NOTIFY notify);
  // Drops UDP session requests that waited past kUdpAcceptTimeout and frees
  // their ids. Manager thread (tests call it directly).
  void CheckUdpAccept();

  // ---- diagnostics and tests ------------------------------------------------

  CSessionGlobalConfig* GetGlobalConfig() { return &m_GlobalConfig; }
  bool IsRunning() const { return m_bStarted; }
  // The live session object of an id, or null. The object stays valid while
  // the component runs.
  CWSession* GetSessionObject(uint16_t session_id);
  size_t GetSessionCount();
  size_t GetClosedCount();
  // When the flush thread must look at its blocks again: the earliest check
  // time of the blocks with work (the layer's clock), if any has work.
  struct KcpDue {
    bool pending = false;
    uint32_t at = 0;
    void Merge(uint32_t when);
  };
  // Flush thread: updates one session's KCP block / every session's, merging
  // the check times of blocks that still have work into `due`.
  void KcpUpdateSession(uint16_t session_id, KcpDue* due = nullptr);
  void CheckSessionKcpUpdate(KcpDue* due = nullptr);
  // KCP sweeps the flush thread has run.
  uint64_t GetKcpSweepCount() const { return m_KcpFlushThread.sweeps.load(); }
  // Batches of wake-ups the flush thread has handled.
  uint64_t GetKcpWakeCount() const { return m_KcpFlushThread.wakes.load(); }
  // The flush thread waits for a wake-up without a time limit (no block has
  // work).
  bool KcpFlushWaitsUnbounded() const { return m_KcpFlushThread.waits_unbounded.load(); }
  // Timer messages the manager thread has handled.
  uint64_t GetTimerMessageCount() const { return m_nTimerMessages.load(); }
  CRawAppManager& GetRawAppManager() { return m_RawAppManager; }
  NetTypeUpdate& GetNetTypeUpdate() { return m_netTypeUpdate; }
  // The working threads' notifies, for sockets a test opens on the layer's
  // threads.
  void GetWorkingNotify(WBASE_NOTIFY& tcp, WBASE_NOTIFY& udp) { m_WorkingThreads.GetNotify(tcp, udp); }
  CSessionListenManager* GetListenManager() { return &m_ListenManager; }
  size_t GetUdpAcceptCount();

 protected:
  int ThreadProcEx() override;

 private:
  // Drives the KCP blocks of all sessions: wake-ups for single sessions and
  // a sweep over the table when a scheduled block falls due (at most every
  // 10 ms while blocks have work). Started and stopped by the manager's
  // Start and Stop (owner's thread).
  class KcpFlsuhThread : public WBASELIB::WThread {
   public:
    // The longest wait while a block has work.
    static constexpr uint32_t kSweepInterval = 10;
    explicit KcpFlsuhThread(CWSessionManager* manager) : m_pManager(manager) {}
    void Start() { StartThread(1, nullptr); }
    void Stop();
    std::atomic<uint64_t> sweeps{0};
    std::atomic<uint64_t> wakes{0};
    std::atomic<bool> waits_unbounded{false};

   protected:
    int ThreadProcEx() override;

   private:
    CWSessionManager* m_pManager;
  };

 private:
  // Session requests (both working threads) and the first packet of a UDP
  // session asked for (UDP working thread).
  bool ProcessSessionReq(uint32_t sock, WNET_EVENT* event);
  void AcceptUdpSession(uint32_t sock, WNET_EVENT* event, BOOL* free_flag);
  // A queue for a fresh session, and the session Init-ed with it; null when
  // the pool is empty.
  SessionEventQueue* PrepareSession(CWSession* session);
  // The application a session was accepted for: its id and the record its
  // request was checked with.
  struct AcceptedFor {
    uint16_t app_id;
    WBASE_NOTIFY notify;
  };
  // Enters a session in both tables. An accepted one's application is told
  // under the session lock, so no receive path reaches the session before
  // its owner has heard of it; and only while that application is still
  // registered with the same record: else the session is left out of both
  // tables, for the caller to free, and false. UnRegisterApplication takes
  // the session lock too: once it returns, no session is announced to the
  // application that went.
  bool EnterSession(CWSession* session, SessionEventQueue* queue, const AcceptedFor* accepted);
  void ClearUdpAccept();
  // Packets no session claims go to the raw applications' manager, which
  // frees them or keeps them as its flag says.
  bool RawAppOnUdpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag);
  bool RawAppOnTcpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag);
  void RefuseRereq(uint32_t sock, WNET_EVENT* event, BOOL tcp);
  void EnterQueue(uint16_t session_id, SessionEventQueue* queue);
  // Takes the session's queue out of the table; null when it has none.
  SessionEventQueue* TakeQueue(uint16_t session_id);
  // Every queue of the table, each taken out under its id's flow lock.
  std::vector<SessionEventQueue*> TakeAllQueues();
  void AddToClosedList(CWSession* session);

  using LockKind = WBASELIB::LockKind;
  // The session of an id in the table, or null; the table lock held.
  CWSession* FindSessionLocked(uint16_t session_id) REQUIRES_SHARED(m_SessionLock) {
    auto it = m_mapSession.find(session_id);
    return it == m_mapSession.end() ? nullptr : it->second;
  }
  // Looks the session of `id` up under the table lock, taken for reading or
  // writing as `kind` says, and calls `fn(session)` with the lock still
  // held; false, without calling, when the id names no session. The branches
  // are written out so that the analysis sees which mode each one holds.
  template <class Fn>
  bool WithSession(uint16_t id, LockKind kind, Fn&& fn) {
    if (kind == LockKind::kRead) {
      WBASELIB::WAutoRDLock hold(&m_SessionLock);
      CWSession* session = FindSessionLocked(id);
      if (session == nullptr) return false;
      fn(session);
      return true;
    }
    WBASELIB::WAutoWRLock hold(&m_SessionLock);
    CWSession* session = FindSessionLocked(id);
    if (session == nullptr) return false;
    fn(session);
    return true;
  }

  CSessionGlobalConfig m_GlobalConfig;
  CWorkingThreadManager m_WorkingThreads;
  bool m_bStarted = false;
  WBASE_NOTIFY m_TimerNotify{};

  WBASELIB::WRWLock m_SessionLock;
  std::unordered_map<uint16_t, CWSession*> m_mapSession GUARDED_BY(m_SessionLock);

  WBASELIB::WLock m_ClosedLock;
  std::list<CWSession*> m_lstClosed GUARDED_BY(m_ClosedLock);

  // Session objects and their event queues (a thousand slots each) are
  // made sixteen at a time. A block is built, and its fresh memory touched
  // page by page, on the road of the session that needs it: a client holds
  // a few sessions, and with a hundred a block its first login waited for
  // the faults of memory it never used. A server just takes more blocks.
  WBASELIB::WElementAllocator<CWSession> m_SessionAllocator{16};

  WBASELIB::WLock m_IdLock;
  std::unique_ptr<uint8_t[]> m_IdFlags GUARDED_BY(m_IdLock);
  uint32_t m_dwIdCursor GUARDED_BY(m_IdLock) = 0;

  // Sixteen at a time, as the sessions (see above).
  WBASELIB::WElementAllocator<SessionEventQueue> m_QueueAllocator{16};
  // The queue table: slot k holds the event queue of session id k. Each slot
  // is guarded by its session's flow lock (CSessionGlobalConfig::GetFlowLock), so
  // GetEvent takes no lock that owners of other sessions need.
  std::unique_ptr<SessionEventQueue*[]> m_QueueTable;

  CRawAppManager m_RawAppManager;

  // The net-card tracker (client mode only) and what it measured. The type
  // is written under the net-card lock on the manager thread and read
  // without it.
  NetTypeUpdate m_netTypeUpdate;
  std::atomic<uint16_t> m_wNetcardType{0};
  WBASELIB::WLock m_NetcardLock;
  std::map<void*, WBASE_NOTIFY> m_mapNetcardNotify GUARDED_BY(m_NetcardLock);

  std::atomic<uint64_t> m_nTimerMessages{0};

  KcpFlsuhThread m_KcpFlushThread{this};
  WBASE_NOTIFY m_KcpNotify{};
  CAppManager m_AppManager;
  CSessionListenManager m_ListenManager;
  // The UDP accept table (local session id to request). Lock order: this
  // lock, then the id lock.
  WBASELIB::WLock m_UdpAcceptLock;
  std::map<uint16_t, UdpAcceptItem> m_mapUdpAccept GUARDED_BY(m_UdpAcceptLock);
};
