#include "vezororod/sessionmanager/rawapp/raw_app_manager.h"

#include <strings.h>
#include <sys/msg.h>

#include <cstring>
#include <vector>

#include "vezororod/sessionmanager/core/session_log.h"

// ------------------------------------------------------------ notification

void RawAppNotify(const WBASE_NOTIFY& notify, const WNET_EVENT* event) {
  if (notify.nNotifyMode == WBASE_NOTIFYMODE_CALLBACK && notify.pCallback != nullptr) {
    notify.pCallback(notify.nMsgId, event->nEventType, static_cast<int64_t>(event->nSockID), 0, notify.nUserData);
  } else if (notify.nNotifyMode == WBASE_NOTIFYMODE_MSGQUEUE && notify.nQueueId != WBASE_NOTIFY_NOQUEUE) {
    struct {
      long mtype;
      uint64_t type;
      uint64_t sock;
    } message;
    message.mtype = static_cast<long>(notify.nMsgType);
    message.type = event->nEventType;
    message.sock = event->nSockID;
    msgsnd(static_cast<int>(notify.nQueueId), &message, 16, IPC_NOWAIT);
  }
}

// --------------------------------------------------------- RawApplication

RawApplication::RawApplication(const SESSIONRAWAPP& desc, const WBASE_NOTIFY& notify, IWNetwork* network)
    : m_dwPrefixLen(desc.dwPrefixLen),
      m_bExactMatch(desc.bExactMatch),
      m_bTcp(desc.bTcp),
      m_bUdp(desc.bUdp),
      m_notify(notify),
      m_pNetwork(network) {
  if (m_dwPrefixLen > sizeof m_bPrefix) m_dwPrefixLen = sizeof m_bPrefix;
  std::memcpy(m_bPrefix, desc.bPrefix, m_dwPrefixLen);
}

RawApplication::~RawApplication() {
  // Its connections are closed while the thread still exists: once closed
  // the socket layer announces nothing more for them, so no notice can reach
  // the thread after it is gone. Leaving them open would strand them on a
  // stopped thread, unread and never closed.
  std::set<uint32_t> socks;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    socks.swap(m_setSocks);
  }
  if (m_pNetwork != nullptr) {
    for (uint32_t sock : socks) m_pNetwork->TCP_Close(sock);
  }
  m_WorkingThread.Stop();
  std::list<WNET_EVENT*> events;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    events.swap(m_lstEvents);
    m_nEventCount = 0;
  }
  for (WNET_EVENT* event : events) {
    if (m_pNetwork != nullptr) m_pNetwork->TCP_FreeMsg(event->nSockID, event);
  }
}

bool RawApplication::StartThread(WBASELIB::WElementAllocator<WBASE_MSG>* store) {
  return m_WorkingThread.Start(m_pNetwork, this, store);
}

bool RawApplication::Matches(const uint8_t* data, uint32_t length) const {
  // The data must be longer than the prefix (both taken as signed, as the
  // lengths of the socket layer are).
  if (data == nullptr || static_cast<int32_t>(m_dwPrefixLen) >= static_cast<int32_t>(length)) return false;
  if (m_bExactMatch) return std::memcmp(m_bPrefix, data, m_dwPrefixLen) == 0;
  // Compared as text: a NUL in the prefix ends the comparison, as it ends
  // a text string.
  return strncasecmp(reinterpret_cast<const char*>(m_bPrefix), reinterpret_cast<const char*>(data),
                     m_dwPrefixLen) == 0;
}

WNET_EVENT* RawApplication::GetRawEvent() {
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_lstEvents.empty()) return nullptr;
  WNET_EVENT* event = m_lstEvents.front();
  m_lstEvents.pop_front();
  --m_nEventCount;
  if (m_bPaused && m_nEventCount < kResumeEvents) {
    m_WorkingThread.Pause(FALSE);
    m_bPaused = false;
    SESSION_LOG("Raw application %d's event list is low,so resume working thread.\n", static_cast<int>(m_dwRawAppId));
  }
  return event;
}

BOOL RawApplication::OnUdpNetworkMsg(uint32_t, WNET_EVENT* event, BOOL* free_flag) {
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    // A full list drops the datagram: the caller gives it back.
    if (m_nEventCount >= kMaxEvents) return TRUE;
    m_lstEvents.push_back(event);
    ++m_nEventCount;
    *free_flag = FALSE;
  }
  Announce(event);
  return TRUE;
}

BOOL RawApplication::OnTcpNetworkMsg(uint32_t, WNET_EVENT* event, BOOL* free_flag) {
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    // TCP events are never dropped: a full list stops the thread, and the
    // connection's further events wait in the socket's own queue.
    if (m_nEventCount >= kMaxEvents && !m_bPaused) {
      m_bPaused = true;
      m_WorkingThread.Pause(TRUE);
      SESSION_LOG("Raw application %d's event list is full,so pause working thread.\n",
                  static_cast<int>(m_dwRawAppId));
    }
    if (event->nEventType == WNET_EVENT_TCP_CLOSED) {
      // From here on the owner closes the socket, after taking this event.
      m_setSocks.erase(event->nSockID);
    } else {
      m_setSocks.insert(event->nSockID);
    }
    m_lstEvents.push_back(event);
    ++m_nEventCount;
    *free_flag = FALSE;
  }
  Announce(event);
  return TRUE;
}

void RawApplication::Announce(const WNET_EVENT* event) { RawAppNotify(m_notify, event); }

int32_t RawApplication::GetEventCount() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_nEventCount;
}

bool RawApplication::IsPaused() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_bPaused;
}

size_t RawApplication::GetSockCount() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return m_setSocks.size();
}

// --------------------------------------------------------- CRawAppManager

bool CRawAppManager::Init(IWNetwork* network, WBASELIB::WElementAllocator<WBASE_MSG>* store) {
  if (network == nullptr || store == nullptr) return false;
  WBASELIB::WAutoLock hold(&m_Lock);
  m_pNetwork = network;
  m_pMsgStore = store;
  return true;
}

uint32_t CRawAppManager::RegisterRawApplication(const SESSIONRAWAPP* app, const WBASE_NOTIFY* notify) {
  if (app == nullptr || notify == nullptr || app->dwPrefixLen > 32) return 0;
  IWNetwork* network;
  WBASELIB::WElementAllocator<WBASE_MSG>* store;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    network = m_pNetwork;
    store = m_pMsgStore;
  }
  if (network == nullptr || store == nullptr) return 0;
  auto created = std::make_unique<RawApplication>(*app, *notify, network);
  WBASELIB::WAutoLock hold(&m_Lock);
  // The id is given before the thread starts, so its first log lines and
  // announcements carry it.
  const uint32_t id = m_dwNextId;
  created->SetId(id);
  if (created->IsTcp() && !created->StartThread(store)) return 0;
  ++m_dwNextId;
  if (created->IsUdp()) m_nUdpApps.fetch_add(1);
  if (created->IsTcp()) m_nTcpApps.fetch_add(1);
  m_mapApps[id] = std::move(created);
  return id;
}

HRESULT CRawAppManager::UnRegisterRawApplication(uint32_t id) {
  std::unique_ptr<RawApplication> removed;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    auto it = m_mapApps.find(id);
    if (it == m_mapApps.end()) return S_OK;
    if (it->second->IsUdp()) m_nUdpApps.fetch_sub(1);
    if (it->second->IsTcp()) m_nTcpApps.fetch_sub(1);
    removed = std::move(it->second);
    m_mapApps.erase(it);
  }
  // Out of the map, no routing reaches it any more. It is destroyed outside
  // the lock: destroying joins its thread, which may be announcing to an
  // owner that calls GetRawEvent (and so takes the lock).
  removed.reset();
  return S_OK;
}

WNET_EVENT* CRawAppManager::GetRawEvent(uint32_t id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  RawApplication* app = FindLocked(id);
  return app != nullptr ? app->GetRawEvent() : nullptr;
}

void CRawAppManager::FreeRawEvent(uint32_t, WNET_EVENT* event) {
  if (event == nullptr) return;
  IWNetwork* network;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    network = m_pNetwork;
  }
  if (network != nullptr) network->TCP_FreeMsg(event->nSockID, event);
}

bool CRawAppManager::OnUdpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
  *free_flag = TRUE;
  if (event == nullptr || m_nUdpApps.load() <= 0 || event->nEventType != WNET_EVENT_UDP_DATA) return false;
  WBASELIB::WAutoLock hold(&m_Lock);
  for (auto& [id, app] : m_mapApps) {
    if (app->IsUdp() && app->Matches(event->pData, event->nDataLen)) {
      app->OnUdpNetworkMsg(sock, event, free_flag);
      return true;
    }
  }
  return false;
}

bool CRawAppManager::OnTcpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) {
  *free_flag = TRUE;
  if (event == nullptr || m_nTcpApps.load() <= 0) return false;
  WBASELIB::WAutoLock hold(&m_Lock);
  if (event->u64UserData > 0xFFFF) {
    // An event announced to the session manager's thread before the
    // connection was pointed at its application's thread.
    RawApplication* app = FindLocked(static_cast<uint32_t>(event->u64UserData));
    if (app == nullptr) return false;
    app->OnTcpNetworkMsg(sock, event, free_flag);
    return true;
  }
  if (event->nEventType != WNET_EVENT_TCP_DATA) return false;
  for (auto& [id, app] : m_mapApps) {
    if (!app->IsTcp() || !app->Matches(event->pData, event->nDataLen)) continue;
    if (m_pNetwork != nullptr) {
      WBASE_NOTIFY notify;
      app->GetTcpNotify(notify);
      m_pNetwork->TCP_SetNotify(sock, &notify);
      m_pNetwork->TCP_SetUserData(sock, id);
    }
    app->OnTcpNetworkMsg(sock, event, free_flag);
    return true;
  }
  return false;
}

void CRawAppManager::Release() {
  std::map<uint32_t, std::unique_ptr<RawApplication>> apps;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    apps.swap(m_mapApps);
    m_nUdpApps.store(0);
    m_nTcpApps.store(0);
  }
  // Ascending ids, outside the lock (see UnRegisterRawApplication); the
  // network is forgotten only after they gave their events back.
  for (auto& [id, app] : apps) app.reset();
  WBASELIB::WAutoLock hold(&m_Lock);
  m_pNetwork = nullptr;
  m_pMsgStore = nullptr;
}

RawApplication* CRawAppManager::FindForTest(uint32_t id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  return FindLocked(id);
}

RawApplication* CRawAppManager::FindLocked(uint32_t id) {
  auto it = m_mapApps.find(id);
  return it == m_mapApps.end() ? nullptr : it->second.get();
}
