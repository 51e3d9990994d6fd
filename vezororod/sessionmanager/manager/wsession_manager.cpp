// CWSessionManager: the component shell, start and stop, session ids, the
// session and queue tables, event delivery to consumers, closing and the
// delayed release of sessions, and the manager thread. The dispatch of
// socket events is in session_dispatch.cpp.
#include "vezororod/sessionmanager/wsession_manager.h"

#include <list>
#include <cstring>

#include "baselib/wbase_time.h"
#include "vezororod/sessionmanager/core/session_log.h"

CWSessionManager::CWSessionManager(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("SessionManager", outer, factory),
      m_IdFlags(new uint8_t[kMaxSessionId]()),
      m_QueueTable(new SessionEventQueue*[kMaxSessionId + 1]()) {
  // The first id of a process lies between 2 and 65535, so ids of a
  // restarted client differ from those its servers may still remember.
  m_dwIdCursor = WBASELIB::GetTickCount() % (kMaxSessionId - 1) + 1;
}

CWSessionManager::~CWSessionManager() { Stop(); }

HRESULT CWSessionManager::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_ISessionManager) return GetComponentInterface(static_cast<ISessionManager*>(this), out);
  if (iid == IID_ISessionManager2) return GetComponentInterface(static_cast<ISessionManager2*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

// ---------------------------------------------------------- start and stop

HRESULT CWSessionManager::Start(IComponentFactory* factory, BOOL server_mode) {
  if (m_bStarted) return S_OK;
  const HRESULT hr = m_GlobalConfig.Init(factory, server_mode);
  if (FAILED(hr)) {
    // Nothing runs: give back what was obtained before the failure.
    m_GlobalConfig.Release();
    return hr;
  }
  m_GlobalConfig.m_Reports.Bind(this, SESSION_MSG_ATTEMPT_REPORT);
  SetMsgAllocator(&m_GlobalConfig.m_MsgAllocator);
  m_WorkingThreads.Start(m_GlobalConfig.m_pNetwork, this, &m_GlobalConfig.m_MsgAllocator);
  m_RawAppManager.Init(m_GlobalConfig.m_pNetwork, &m_GlobalConfig.m_MsgAllocator);
  m_AppManager.Init();
  m_ListenManager.Init(m_GlobalConfig.m_pNetwork, factory);
  GetThreadMsgNotify(m_TimerNotify, SESSION_MSG_TIMER);
  StartThread();
  m_KcpFlushThread.Start();
  m_KcpFlushThread.GetThreadMsgNotify(m_KcpNotify, SESSION_MSG_KCP_FLUSH);
  m_bStarted = true;
  SESSION_LOG("SessionManager Started.\n");
  return S_OK;
}

HRESULT CWSessionManager::Stop() {
  if (!m_bStarted) return S_OK;
  // The tracker posts to the manager thread and uses the globals: it ends
  // first. It never runs in server mode, so stopping it there is harmless.
  m_netTypeUpdate.Stop();
  m_KcpFlushThread.Stop();
  m_KcpNotify = WBASE_NOTIFY{};
  // Sessions leave the table under the lock and are closed outside it;
  // results their threads posted meanwhile find no session and are
  // disposed of below.
  std::vector<CWSession*> sessions;
  {
    WBASELIB::WAutoWRLock hold(&m_SessionLock);
    sessions.reserve(m_mapSession.size());
    for (auto& [id, session] : m_mapSession) sessions.push_back(session);
    m_mapSession.clear();
  }
  for (CWSession* session : sessions) {
    session->Close();
    m_SessionAllocator.Free(session);
  }
  ClearUdpAccept();
  for (SessionEventQueue* queue : TakeAllQueues()) FreeSessionQueue(queue);
  // Listen sockets close while the working threads still take their events.
  m_ListenManager.Release();
  m_AppManager.Release();
  // Raw applications close their connections and stop their threads while
  // the socket layer is still there.
  m_RawAppManager.Release();
  // The thread releases the closed list on its way out; again here for a
  // thread that never ran.
  StopThread();
  FreeSessionList();
  // Every connecting thread has been stopped: what they reported and the
  // thread did not apply has no session any more.
  for (SessionAttemptReportPtr& report : m_GlobalConfig.m_Reports.Unbind()) {
    report->Dispose(m_GlobalConfig.m_pNetwork);
  }
  m_WorkingThreads.Stop();
  SetMsgAllocator(nullptr);
  {
    WBASELIB::WAutoLock hold(&m_IdLock);
    m_dwIdCursor = 0;
    std::memset(m_IdFlags.get(), 0, kMaxSessionId);
  }
  m_GlobalConfig.Release();
  m_SessionAllocator.Clear();
  m_QueueAllocator.Clear();
  m_bStarted = false;
  SESSION_LOG("SessionManager Stoped.\n");
  return S_OK;
}

// ------------------------------------------------------------- session ids

uint16_t CWSessionManager::AllocSessionID() {
  WBASELIB::WAutoLock hold(&m_IdLock);
  for (uint32_t tried = 0; tried < kMaxSessionId; ++tried) {
    const uint32_t index = m_dwIdCursor;
    m_dwIdCursor = index + 1 >= kMaxSessionId ? 0 : index + 1;
    if (m_IdFlags[index] == 0) {
      m_IdFlags[index] = 1;
      return static_cast<uint16_t>(index + 1);
    }
  }
  return 0;
}

void CWSessionManager::FreeSessionID(uint16_t id) {
  if (id == 0) return;
  WBASELIB::WAutoLock hold(&m_IdLock);
  m_IdFlags[id - 1] = 0;
}

CWSession* CWSessionManager::AllocSession() {
  const uint16_t id = AllocSessionID();
  if (id == 0) return nullptr;
  CWSession* session = m_SessionAllocator.Alloc();
  if (session == nullptr) {
    FreeSessionID(id);
    return nullptr;
  }
  session->SetSessionID(id);
  session->KcpSetNotify(m_KcpNotify);
  return session;
}

void CWSessionManager::FreeSession(CWSession* session) {
  if (session == nullptr) return;
  session->Close();
  FreeSessionID(session->GetSessionID());
  session->SetSessionID(0);
  m_SessionAllocator.Free(session);
}

void CWSessionManager::FreeSessionList() {
  for (;;) {
    CWSession* session;
    {
      WBASELIB::WAutoLock hold(&m_ClosedLock);
      if (m_lstClosed.empty()) return;
      session = m_lstClosed.front();
      m_lstClosed.pop_front();
    }
    FreeSession(session);
  }
}

void CWSessionManager::FreeSessionQueue(SessionEventQueue* queue) {
  if (queue == nullptr) return;
  while (SESSION_EVENT* event = queue->PopMsg()) m_GlobalConfig.FreeEvent(static_cast<SESSION_EVENT2*>(event));
  queue->SetStop();
  queue->SetOwnerValue(0);
  queue->SetOwner(nullptr);
  m_QueueAllocator.Free(queue);
}

void CWSessionManager::EnterQueue(uint16_t session_id, SessionEventQueue* queue) {
  WBASELIB::WAutoLock flow(m_GlobalConfig.GetFlowLock(session_id));
  m_QueueTable[session_id] = queue;
}

SessionEventQueue* CWSessionManager::TakeQueue(uint16_t session_id) {
  WBASELIB::WAutoLock flow(m_GlobalConfig.GetFlowLock(session_id));
  SessionEventQueue* queue = m_QueueTable[session_id];
  m_QueueTable[session_id] = nullptr;
  return queue;
}

std::vector<SessionEventQueue*> CWSessionManager::TakeAllQueues() {
  // One pass per flow lock rather than a lock per id: the table has 65,535
  // entries and the stop should not cost a lock round for each.
  std::vector<SessionEventQueue*> taken;
  const uint16_t stripes = CSessionGlobalConfig::FlowLockStripes();
  for (uint16_t stripe = 0; stripe < stripes; ++stripe) {
    WBASELIB::WAutoLock flow(m_GlobalConfig.GetFlowLock(stripe));
    for (uint32_t id = stripe; id <= kMaxSessionId; id += stripes) {
      if (id == 0 || m_QueueTable[id] == nullptr) continue;
      taken.push_back(m_QueueTable[id]);
      m_QueueTable[id] = nullptr;
    }
  }
  return taken;
}

void CWSessionManager::AddToClosedList(CWSession* session) {
  WBASELIB::WAutoLock hold(&m_ClosedLock);
  session->m_dwReleaseTime = m_GlobalConfig.Now();
  m_lstClosed.push_back(session);
}

void CWSessionManager::ReleaseClosedSessions() {
  for (;;) {
    CWSession* session;
    {
      WBASELIB::WAutoLock hold(&m_ClosedLock);
      if (m_lstClosed.empty()) return;
      session = m_lstClosed.front();
      if (m_GlobalConfig.Now() - session->m_dwReleaseTime <= kReleaseDelay) return;
      m_lstClosed.pop_front();
    }
    FreeSession(session);
  }
}

// ------------------------------------------------------- creating sessions

uint16_t CWSessionManager::CreateSession(const char* addr_link, uint32_t session_type, uint16_t app_id,
                                         WBASE_NOTIFY* notify) {
  return CreateSession3(addr_link, session_type, app_id, notify, 0, FALSE);
}

uint16_t CWSessionManager::CreateSession2(const char* addr_link, uint32_t session_type, uint16_t app_id,
                                          WBASE_NOTIFY* notify, uint32_t udp_listen_id) {
  return CreateSession3(addr_link, session_type, app_id, notify, udp_listen_id, FALSE);
}

uint16_t CWSessionManager::CreateSession3(const char* addr_link, uint32_t session_type, uint16_t app_id,
                                          WBASE_NOTIFY* notify, uint32_t udp_listen_id, BOOL share_tcp) {
  if (session_type > SESSIONTYPE_TCP_KCP) {
    SESSION_LOG("Type is invalid!");
    return 0;
  }
  // Only the any-transport kind shares a UDP listen socket.
  uint32_t udp_sock = 0;
  if (session_type == SESSIONTYPE_ANY_TRANSPORT && udp_listen_id != 0) {
    BOOL server = TRUE;
    udp_sock = m_ListenManager.GetUdpListenSock(udp_listen_id, server);
  }
  if (addr_link == nullptr || notify == nullptr || !m_bStarted) return 0;

  CWSession* session = AllocSession();
  SessionEventQueue* queue = session != nullptr ? PrepareSession(session) : nullptr;
  uint16_t result = 0;
  if (session != nullptr && queue != nullptr) {
    const uint16_t id = session->GetSessionID();
    // The session is in both tables before its connector starts, so every
    // event of its socket finds it.
    EnterSession(session, queue, nullptr);
    if (session->Create(addr_link, session_type, app_id, notify, udp_sock, share_tcp)) {
      result = id;
    } else {
      {
        WBASELIB::WAutoWRLock hold(&m_SessionLock);
        m_mapSession.erase(id);
      }
      TakeQueue(id);
    }
  }
  SESSION_LOG(
      "Creating Session,sessionid = %d,sessiontype = %d,addrlink = %s,dst appid = %d,udplisten = %d,sharetcp = %d.\n",
      result, static_cast<int>(session_type), addr_link, app_id, static_cast<int>(udp_sock), share_tcp);
  if (result == 0) {
    FreeSessionQueue(queue);
    FreeSession(session);
    SESSION_LOG(
        "Failed to creating session,sessionid = %d,sessiontype = %d,addrlink = %s,dst appid = %d,udplisten = "
        "%d,sharetcp = %d.\n",
        result, static_cast<int>(session_type), addr_link, app_id, static_cast<int>(udp_sock), share_tcp);
  }
  // A client watches the card its traffic to the servers leaves by. A
  // tracker that runs keeps its probe; one that ended (or never ran) is
  // started again with this session's link.
  if (result != 0 && !m_GlobalConfig.m_bServerMode) {
    WBASE_NOTIFY netcard;
    GetThreadMsgNotify(netcard, SESSION_MSG_NETCARD);
    m_netTypeUpdate.StartIfIdle(&m_GlobalConfig, netcard, addr_link);
  }
  return result;
}

// ---------------------------------------------------- operations by session

HRESULT CWSessionManager::Send(uint16_t session_id, const uint8_t* data, uint32_t length) {
  HRESULT hr = E_FAIL;
  WithSession(session_id, LockKind::kRead, [&](CWSession* session) { hr = session->Send(data, length); });
  return hr;
}

HRESULT CWSessionManager::GetSessionInfo(uint16_t session_id, SESSIONINFO* info) {
  HRESULT hr = E_FAIL;
  WithSession(session_id, LockKind::kRead, [&](CWSession* session) { hr = session->GetSessionInfo(info); });
  return hr;
}

HRESULT CWSessionManager::SetSessionNotify(uint16_t session_id, WBASE_NOTIFY* notify) {
  HRESULT hr = E_FAIL;
  WithSession(session_id, LockKind::kWrite, [&](CWSession* session) { hr = session->SetSessionNotify(notify); });
  return hr;
}

HRESULT CWSessionManager::SetUserData(uint16_t session_id, uint64_t user_data1, uint64_t user_data2) {
  HRESULT hr = E_FAIL;
  WithSession(session_id, LockKind::kWrite, [&](CWSession* session) { hr = session->SetUserData(user_data1, user_data2); });
  return hr;
}

HRESULT CWSessionManager::SetSessionTimeout(uint16_t session_id, uint32_t timeout_ms) {
  HRESULT hr = E_FAIL;
  WithSession(session_id, LockKind::kWrite, [&](CWSession* session) { hr = session->SetSessionTimeout(timeout_ms); });
  return hr;
}

HRESULT CWSessionManager::SetSessionParam(uint16_t session_id, uint32_t param, void* value, uint32_t length) {
  HRESULT hr = E_FAIL;
  WithSession(session_id, LockKind::kWrite, [&](CWSession* session) { hr = session->SetSessionParam(param, value, length); });
  return hr;
}

HRESULT CWSessionManager::GetSessionParam(uint16_t session_id, uint32_t param, void* buffer, uint32_t* length) {
  HRESULT hr = E_FAIL;
  WithSession(session_id, LockKind::kRead, [&](CWSession* session) { hr = session->GetSessionParam(param, buffer, length); });
  return hr;
}

SESSION_EVENT* CWSessionManager::GetEvent(uint16_t session_id) { return GetEvent2(session_id); }

void CWSessionManager::FreeEvent(uint16_t /*session_id*/, SESSION_EVENT* event) { FreeEvent2(event); }

SESSION_EVENT* CWSessionManager::GetEvent2(uint16_t session_id) {
  SESSION_EVENT2* event = nullptr;
  bool resume_held = false;
  {
    // Only the session's own flow lock: owners of different sessions take
    // their events side by side.
    WBASELIB::WAutoLock flow(m_GlobalConfig.GetFlowLock(session_id));
    SessionEventQueue* queue = m_QueueTable[session_id];
    if (queue == nullptr) {
      SESSION_LOG("Failed get session event,session queue is not existed,sessionid = %d.\n", session_id);
      return nullptr;
    }
    int32_t left = 0;
    event = queue->PopMsg(0, &left);
    if (event == nullptr) left = static_cast<int32_t>(queue->GetMsgCount());
    auto* owner = static_cast<CWSession*>(queue->GetOwner());
    if (event != nullptr && owner != nullptr) owner->GetUserData(&event->u64UserData1, &event->u64UserData2);
    const bool below_resume = static_cast<uint32_t>(left) < queue->GetCapacity() * 2 / 10;
    if (queue->GetOwnerValue() != 0 && owner != nullptr && owner->IsTcp()) {
      const uint32_t sock = owner->GetSock();
      if (sock != 0 && below_resume && m_GlobalConfig.m_pNetwork != nullptr) {
        m_GlobalConfig.m_pNetwork->TCP_PauseRead(sock, FALSE);
        queue->SetOwnerValue(0);
        SESSION_LOG("Restore sock read,sock = %d,sessionid = %d.\n", static_cast<int>(sock), session_id);
      }
    }
    // Received data held back for a full queue goes on once the owner has
    // made room. The session sets its flag under this lock, so no drain can
    // pass it unseen.
    resume_held = below_resume && owner != nullptr && owner->IsRecvHeld();
  }
  if (resume_held) {
    // Outside the flow lock, which delivering takes itself.
    WithSession(session_id, LockKind::kRead, [](CWSession* session) { session->ResumeHeldData(); });
  }
  return event;
}

void CWSessionManager::FreeEvent2(SESSION_EVENT* event) {
  m_GlobalConfig.FreeEvent(static_cast<SESSION_EVENT2*>(event));
}

HRESULT CWSessionManager::CloseSession(uint16_t session_id) {
  SESSION_LOG("Start to closing session %d.\n", session_id);
  CWSession* removed = nullptr;
  size_t count;
  {
    WBASELIB::WAutoWRLock hold(&m_SessionLock);
    auto it = m_mapSession.find(session_id);
    if (it != m_mapSession.end() && it->second->PreClose()) {
      removed = it->second;
      m_mapSession.erase(it);
    }
    count = m_mapSession.size();
  }
  SESSION_LOG("Current Session Count = %d.\n", static_cast<int>(count));
  if (removed != nullptr) AddToClosedList(removed);
  FreeSessionQueue(TakeQueue(session_id));
  SESSION_LOG("Session %d is closed.\n", session_id);
  return S_OK;
}

// --------------------------------------------------------- manager thread

int CWSessionManager::OnTimer(unsigned int /*timer_id*/) { return static_cast<int>(E_FAIL); }

void CWSessionManager::OnSessionTimer(uint16_t session_id, uint32_t timer_id) {
  {
    WBASELIB::WAutoWRLock hold(&m_SessionLock);
    auto it = m_mapSession.find(session_id);
    if (it != m_mapSession.end()) {
      CWSession* session = it->second;
      if (!session->OnTimer(timer_id) && session->IsAppClosed()) {
        m_mapSession.erase(it);
        AddToClosedList(session);
      }
    } else {
      SESSION_LOG("Can't find session %d when timer %d triggered.", session_id, static_cast<int>(timer_id));
    }
  }
  m_nTimerMessages.fetch_add(1);
}

void CWSessionManager::ApplyAttemptReports() {
  for (SessionAttemptReportPtr& report : m_GlobalConfig.m_Reports.TakeAll()) {
    const bool found = WithSession(report->session_id, LockKind::kWrite,
                                   [&](CWSession* session) { session->ApplyReport(*report); });
    if (!found) report->Dispose(m_GlobalConfig.m_pNetwork);
  }
}

int CWSessionManager::ThreadProcEx() {
  WBASE_MSG msg;
  uint32_t last_accept_check = m_GlobalConfig.Now();
  uint32_t last_listen_check = last_accept_check;
  for (;;) {
    const int wait = WaitForThreadMsg(kThreadWait, &msg);
    if (wait == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (wait == WBASELIB::WTHREAD_WAIT_MSG) {
      bool stop = false;
      do {
        if (msg.message == WBASELIB::WTHREAD_MSG_STOP) {
          stop = true;
          break;
        }
        if (msg.message == SESSION_MSG_TIMER) {
          OnSessionTimer(static_cast<uint16_t>(msg.lParam), static_cast<uint32_t>(msg.wParam));
        }
        if (msg.message == SESSION_MSG_NETCARD) {
          OnSessionUpdateNetcard(static_cast<uint16_t>(msg.lParam), static_cast<uint32_t>(msg.wParam));
        }
      } while (PeekMessage(&msg));
      if (stop) break;
    }
    // Every round, not only on message 211: a wake-up that found the queue
    // full still leaves its report here.
    ApplyAttemptReports();
    const uint32_t now = m_GlobalConfig.Now();
    if (now - last_accept_check >= kUdpAcceptTimeout) {
      last_accept_check = now;
      CheckUdpAccept();
    }
    if (now - last_listen_check >= kListenCheckInterval) {
      last_listen_check = now;
      m_ListenManager.CheckAbnormalListenSock();
    }
    if (!IsStopRequested()) ReleaseClosedSessions();
  }
  FreeSessionList();
  return 0;
}

// ------------------------------------------------- listens and applications

uint32_t CWSessionManager::AddUdpListen2(uint32_t ip, uint16_t port, BOOL server) {
  if (!m_bStarted) return 0;
  WBASE_NOTIFY tcp_notify;
  WBASE_NOTIFY udp_notify;
  m_WorkingThreads.GetNotify(tcp_notify, udp_notify);
  return m_ListenManager.AddUdpListen(ip, port, udp_notify, server);
}

HRESULT CWSessionManager::RemoveUdpListen(uint32_t listen_id) {
  if (!m_bStarted) return E_POINTER;
  BOOL server = TRUE;
  const uint32_t sock = m_ListenManager.GetUdpListenSock(listen_id, server);
  if (sock != 0 && !server) OnClientUdpListenSockClosed(sock);
  return m_ListenManager.RemoveUdpListen(listen_id);
}

uint32_t CWSessionManager::AddTcpListen2(uint32_t ip, uint16_t port, BOOL server) {
  if (!m_bStarted) return 0;
  WBASE_NOTIFY tcp_notify;
  WBASE_NOTIFY udp_notify;
  m_WorkingThreads.GetNotify(tcp_notify, udp_notify);
  return m_ListenManager.AddTcpListen(ip, port, tcp_notify, server);
}

HRESULT CWSessionManager::RemoveTcpListen(uint32_t listen_id) {
  if (!m_bStarted) return E_POINTER;
  return m_ListenManager.RemoveTcpListen(listen_id);
}

HRESULT CWSessionManager::GetAddrLink(char* buffer, uint32_t* length, BOOL tcp, BOOL udp) {
  return m_ListenManager.GetAddrLink(buffer, length, tcp, udp);
}

HRESULT CWSessionManager::RegisterApplication(uint16_t app_id, WBASE_NOTIFY* notify, uint8_t security_type) {
  return m_AppManager.RegisterApplication(app_id, notify, security_type);
}

HRESULT CWSessionManager::UnRegisterApplication(uint16_t app_id) {
  // An accept checked against this application may be on its way into the
  // tables; it enters, and tells the application, under the session lock
  // after looking again. Taken here, the lock lets no accept be half way
  // once this returns: the application may go.
  WBASELIB::WAutoWRLock hold(&m_SessionLock);
  return m_AppManager.UnRegisterApplication(app_id);
}

uint32_t CWSessionManager::RegisterRawApplication(SESSIONRAWAPP* app, WBASE_NOTIFY* notify) {
  return m_RawAppManager.RegisterRawApplication(app, notify);
}
HRESULT CWSessionManager::UnRegisterRawApplication(uint32_t raw_app_id) {
  return m_RawAppManager.UnRegisterRawApplication(raw_app_id);
}
WNET_EVENT* CWSessionManager::GetRawEvent(uint32_t raw_app_id) { return m_RawAppManager.GetRawEvent(raw_app_id); }
void CWSessionManager::FreeRawEvent(uint32_t raw_app_id, WNET_EVENT* event) {
  m_RawAppManager.FreeRawEvent(raw_app_id, event);
}
void CWSessionManager::SetPreferAddr(uint32_t ip) { m_GlobalConfig.m_ServerSelector.SetPreferAddr(ip); }
uint32_t CWSessionManager::ParseAndSortAddrLink(const char* addr_link, uint32_t type_mask, uint32_t, void*,
                                                SESSIONSRVADDRITEM** out) {
  if (addr_link == nullptr || out == nullptr) return 0;
  std::list<ServerAddrItem> sorted;
  if (!m_GlobalConfig.m_ServerSelector.ParseAndSortServer(addr_link, sorted, type_mask, 1) || sorted.empty()) return 0;
  auto* items = new SESSIONSRVADDRITEM[sorted.size()];
  uint32_t count = 0;
  for (const ServerAddrItem& item : sorted) items[count++] = SESSIONSRVADDRITEM{item.dwIP, item.wPort, item.wAddrType};
  *out = items;
  return count;
}
void CWSessionManager::FreeSrvAddrItem(SESSIONSRVADDRITEM* items) { delete[] items; }

uint32_t CWSessionManager::InitPacedCtr(BOOL enable, uint32_t bitrate) {
  SESSION_LOG("InitPacedCtr,bPacedCtr = %d,bitrate = %d.\n", enable, static_cast<int>(bitrate));
  if (m_GlobalConfig.m_pNetwork == nullptr) return WNET_NOT_INITIALIZED;
  return m_GlobalConfig.m_pNetwork->UDP_SetPacedCtr(enable, bitrate);
}

uint16_t CWSessionManager::GetNetcardType() { return m_wNetcardType.load(); }

HRESULT CWSessionManager::AddNetcardTypeNotify(void* key, WBASE_NOTIFY notify) {
  WBASELIB::WAutoLock hold(&m_NetcardLock);
  // A key already registered keeps its first notify; the new one is still
  // told the current type.
  m_mapNetcardNotify.emplace(key, notify);
  SyncSessionUpdateNetcard(m_wNetcardType.load(), notify);
  return 1;
}

HRESULT CWSessionManager::RemoveNetcardTypeNotify(void* key, WBASE_NOTIFY) {
  WBASELIB::WAutoLock hold(&m_NetcardLock);
  return m_mapNetcardNotify.erase(key) != 0 ? 1 : 0;
}

bool CWSessionManager::SyncSessionUpdateNetcard(uint16_t type, WBASE_NOTIFY notify) {
  return SessionNotify(notify, type == 0 ? 1 : type, SESSION_EVENT_NETCARD_CHANGED);
}

void CWSessionManager::OnSessionUpdateNetcard(uint16_t type, uint32_t) {
  if (type == m_wNetcardType.load()) return;
  WBASELIB::WAutoLock hold(&m_NetcardLock);
  // A type measured while nobody listens is not remembered (it is measured
  // again at the next check); a change to 0 always is.
  if (m_mapNetcardNotify.empty() && type != 0) return;
  m_wNetcardType.store(type);
  for (auto& [key, notify] : m_mapNetcardNotify) SessionNotify(notify, type, SESSION_EVENT_NETCARD_CHANGED);
}

// ------------------------------------------------------------ diagnostics

CWSession* CWSessionManager::GetSessionObject(uint16_t session_id) {
  CWSession* found = nullptr;
  WithSession(session_id, LockKind::kRead, [&](CWSession* session) { found = session; });
  return found;
}

size_t CWSessionManager::GetSessionCount() {
  WBASELIB::WAutoRDLock hold(&m_SessionLock);
  return m_mapSession.size();
}

size_t CWSessionManager::GetClosedCount() {
  WBASELIB::WAutoLock hold(&m_ClosedLock);
  return m_lstClosed.size();
}
