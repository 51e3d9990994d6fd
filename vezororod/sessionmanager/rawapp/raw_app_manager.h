// Raw applications: owners of traffic on the session layer's sockets that
// does not follow the session protocol. An application registers a prefix;
// TCP connections whose first data and UDP datagrams whose bytes begin with
// it (and are longer than it) are handed to the application as the socket
// layer's own events, which its owner takes with GetRawEvent and gives back
// with FreeRawEvent.
//
// CRawAppManager (owned by the session manager) keeps the applications by
// id; ids start at 65536 and are never reused while the manager lives, so a
// socket's user value above 0xFFFF names a raw application. Each
// RawApplication owns its event list and, when it takes TCP, a working
// thread of its own that drains its connections after their first data.
//
// Threads: Register/UnRegister/GetRawEvent/FreeRawEvent on any owner
// thread; OnUdpNetworkMsg/OnTcpNetworkMsg on the session manager's working
// threads; a TCP application's later events on its own thread. Lock order:
// the manager's lock before an application's lock, never the reverse. An
// application is destroyed (its thread joined) outside the manager's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "vezororod/sessionmanager/core/session_event.h"
#include "vezororod/sessionmanager/manager/working_thread.h"
#include "vezororod/wnetwork/iwnetwork.h"

// One registered raw application: its prefix rule, its owner's notify, its
// list of events not yet taken and (for TCP) its own working thread and the
// connections it owns. Created and destroyed by CRawAppManager only.
class RawApplication : public INetworkMsgCallback {
 public:
  // The list length at which UDP datagrams are dropped and the TCP thread
  // pauses, and the length below which a paused thread resumes.
  static constexpr int32_t kMaxEvents = 5000;
  static constexpr int32_t kResumeEvents = 2500;

  RawApplication(const SESSIONRAWAPP& desc, const WBASE_NOTIFY& notify, IWNetwork* network);
  // Closes the connections it still owns, stops its thread and returns every
  // event still listed to the socket layer.
  virtual ~RawApplication();
  RawApplication(const RawApplication&) = delete;
  RawApplication& operator=(const RawApplication&) = delete;

  // Starts the working thread of a TCP application; false when it cannot.
  bool StartThread(WBASELIB::WElementAllocator<WBASE_MSG>* store);
  void SetId(uint32_t id) { m_dwRawAppId = id; }
  uint32_t GetId() const { return m_dwRawAppId; }
  bool IsTcp() const { return m_bTcp != 0; }
  bool IsUdp() const { return m_bUdp != 0; }
  // Whether `data` (`length` bytes) begins with the prefix and is longer.
  bool Matches(const uint8_t* data, uint32_t length) const;
  void GetTcpNotify(WBASE_NOTIFY& notify) { m_WorkingThread.GetTcpNotify(notify); }

  // The oldest event, or null. Owner's thread.
  WNET_EVENT* GetRawEvent();

  // INetworkMsgCallback: queue one event (see the .cpp for the limits).
  BOOL OnUdpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) override;
  BOOL OnTcpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) override;

  // Diagnostics and tests.
  int32_t GetEventCount();
  bool IsPaused();
  size_t GetSockCount();

 private:
  void Announce(const WNET_EVENT* event);

  uint8_t m_bPrefix[32] = {};
  uint32_t m_dwPrefixLen = 0;
  uint8_t m_bExactMatch = 0;
  uint8_t m_bTcp = 0;
  uint8_t m_bUdp = 0;
  WBASE_NOTIFY m_notify{};
  uint32_t m_dwRawAppId = 0;
  IWNetwork* m_pNetwork = nullptr;

  // Guards the list, the count, the paused flag and the connection set.
  WBASELIB::WLock m_Lock;
  std::list<WNET_EVENT*> m_lstEvents;
  int32_t m_nEventCount = 0;
  bool m_bPaused = false;
  // TCP connections routed to this application that have not reported
  // their close: closed when the application goes away.
  std::set<uint32_t> m_setSocks;
  CWorkingThread m_WorkingThread;
};

// Announces a queued event to the application's owner: mode 5 calls the
// callback with (message id, event type, socket id, 0, user value); mode 6
// sends a 16-byte message (event type, socket id, each 64-bit) without
// waiting. Failures are not reported.
void RawAppNotify(const WBASE_NOTIFY& notify, const WNET_EVENT* event);

class CRawAppManager {
 public:
  static constexpr uint32_t kFirstRawAppId = 0x10000;

  CRawAppManager() = default;
  virtual ~CRawAppManager() { Release(); }
  CRawAppManager(const CRawAppManager&) = delete;
  CRawAppManager& operator=(const CRawAppManager&) = delete;

  // False when either is null. Before any other call; again after Release.
  bool Init(IWNetwork* network, WBASELIB::WElementAllocator<WBASE_MSG>* store);
  // The new id (65536 and up), or 0: a null argument, a prefix longer than
  // 32 bytes, not initialised or a TCP thread that cannot start.
  uint32_t RegisterRawApplication(const SESSIONRAWAPP* app, const WBASE_NOTIFY* notify);
  // Always 0; an id not registered is ignored.
  HRESULT UnRegisterRawApplication(uint32_t id);
  WNET_EVENT* GetRawEvent(uint32_t id);
  void FreeRawEvent(uint32_t id, WNET_EVENT* event);
  // Routing of events the session layer does not claim; true when an
  // application took the event (the free flag then tells who frees it).
  bool OnUdpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag);
  bool OnTcpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag);
  // Destroys every application (ascending ids) and forgets the network; ids
  // keep counting on.
  void Release();

  // Tests: the application of an id, valid until it is unregistered.
  RawApplication* FindForTest(uint32_t id);

 private:
  RawApplication* FindLocked(uint32_t id);

  // Written under the lock; read without it to skip routing while no
  // application of the kind exists.
  std::atomic<int32_t> m_nUdpApps{0};
  std::atomic<int32_t> m_nTcpApps{0};
  IWNetwork* m_pNetwork = nullptr;
  WBASELIB::WElementAllocator<WBASE_MSG>* m_pMsgStore = nullptr;
  std::map<uint32_t, std::unique_ptr<RawApplication>> m_mapApps;
  uint32_t m_dwNextId = kFirstRawAppId;
  WBASELIB::WLock m_Lock;
};
