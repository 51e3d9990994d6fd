// CSessionGlobalConfig: what every object of the session layer shares, one per
// session manager. It holds the framework services the layer uses (socket
// layer, buffer pool, timers, configuration center), the packet writer, the
// pools of session events and thread-message records, the server-mode flag,
// the clock every session time-out is measured on, the hook that starts
// a session's connector, and the mailbox that carries connecting and
// reconnecting results to the thread that owns session state.
//
// Ownership: the session manager owns it; sessions and threads of the layer
// borrow a pointer between the manager's Start and Stop. Init and Release
// run on the manager's owner thread while nothing else uses the globals;
// between them every member may be used from any thread (the pools and the
// writer are safe for concurrent use, the setters are for set-up only).
//
// SessionNotify announces one session event to an owner's notify record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/framework/timer_manager.h"
#include "vezororod/sessionmanager/packet/msg_writer.h"
#include "vezororod/sessionmanager/connect/server_selector.h"
#include "vezororod/sessionmanager/core/session_event.h"
#include "vezororod/sessionmanager/core/session_reports.h"
#include "vezororod/wnetwork/iwnetwork.h"


class CSessionGlobalConfig;
class IConnectorNotify;

// The thread that connects a created session to a server of its address
// link. The session owns it: it starts it in Create, tells it to stop
// (without waiting) when its owner closes it, and stops it (waiting for the
// thread) before the session object is released. The connector reports to
// the session through IConnectorNotify from its own thread; the session
// only posts the result (CSessionReports), so the thread takes no lock of
// the manager.
class ISessionConnector {
 public:
  virtual ~ISessionConnector() = default;
  // Starts the thread; false when it cannot run.
  virtual bool Start(const char* addr_link, std::vector<ServerAddrItem>* servers, uint32_t session_type,
                     uint16_t app_id, uint16_t own_session_id, uint32_t udp_listen_sock, BOOL share_tcp) = 0;
  // Asks the thread to end; returns at once. Any thread.
  virtual void SetStop() = 0;
  // Asks the thread to end and waits for it. Safe with the session-table
  // lock held: the thread never waits for a lock of the manager.
  virtual void Stop() = 0;
  // Hands a socket event of the session's shared UDP socket to the
  // connecting thread; true when the thread now owns (and frees) it. Any
  // thread.
  virtual bool ForwardEvent(WNET_EVENT* /*event*/) { return false; }
};

// Makes a connector for a session; null when none can be made.
using SessionConnectorFactory =
    std::function<std::unique_ptr<ISessionConnector>(CSessionGlobalConfig* globals, IConnectorNotify* session)>;

// Gives an event record back to the layer's pools (with what it holds) when
// its holder lets it go unqueued.
struct SessionEventReturn {
  CSessionGlobalConfig* globals = nullptr;
  void operator()(SESSION_EVENT2* event) const;
};
// One event record owned until it is queued: release() once a queue took
// it; any other exit frees it, its buffer and its held socket event.
using SessionEventPtr = std::unique_ptr<SESSION_EVENT2, SessionEventReturn>;

class CSessionGlobalConfig {
 public:
  // Milliseconds that never go back, cut to 32 bits and compared by unsigned
  // difference. Tests give their own.
  using Clock = std::function<uint32_t()>;

  static constexpr uint32_t kPoolBlock = 100;

  CSessionGlobalConfig();
  virtual ~CSessionGlobalConfig();
  CSessionGlobalConfig(const CSessionGlobalConfig&) = delete;
  CSessionGlobalConfig& operator=(const CSessionGlobalConfig&) = delete;

  // Queries the factory for the socket layer, the buffer pool, the timer
  // allocator, the configuration center and the timer manager, in this
  // order; the first negative result is returned (what was obtained stays
  // held until Release). 0x80004003 for a null factory. Then the writer is
  // initialised and the server-mode flag stored.
  HRESULT Init(IComponentFactory* factory, BOOL server_mode);
  // Releases the writer, empties the pools and releases every interface
  // held. Only when no event or message record is still out.
  void Release();

  // Gives a session event back: releases the buffer it holds, returns a held
  // socket event to the socket layer, and returns the record to the pool.
  // Null is ignored. Any thread; no session is consulted.
  void FreeEvent(SESSION_EVENT2* event);
  // A zeroed record from the event pool, or null.
  SESSION_EVENT2* AllocEvent();
  // The same record, held until it is queued or dropped; empty when the
  // pool has none.
  SessionEventPtr MakeEvent() { return SessionEventPtr(AllocEvent(), SessionEventReturn{this}); }

  // The layer's clock (monotonic milliseconds unless a test set its own).
  uint32_t Now() const { return m_Clock ? m_Clock() : DefaultNow(); }
  static uint32_t DefaultNow();
  // Set-up only: before Start, or while no session runs.
  void SetClock(Clock clock) { m_Clock = std::move(clock); }
  void SetConnectorFactory(SessionConnectorFactory factory) { m_ConnectorFactory = std::move(factory); }
  const SessionConnectorFactory& GetConnectorFactory() const { return m_ConnectorFactory; }

  // The lock that guards the read-paused flag of a session's event queue:
  // taken by the session's receive path when it pauses or resumes reading
  // and by GetEvent while it takes an event and resumes. One of a few
  // stripes, so owners of different sessions rarely wait for each other.
  WBASELIB::WLock* GetFlowLock(uint16_t session_id) { return &m_FlowLocks[session_id % kFlowLockStripes].lock; }
  // Ids that share a flow lock are this far apart.
  static constexpr uint16_t FlowLockStripes() { return kFlowLockStripes; }

  IWNetwork* m_pNetwork = nullptr;
  ITimerAllocator* m_pTimerAllocator = nullptr;
  IZoTimerManager* m_pTimerManager = nullptr;
  IMemoryAllocator* m_pMemoryAllocator = nullptr;
  IConfigCenter* m_pConfigCenter = nullptr;
  CMsgWriter m_MsgWriter;
  // Event records come from a few pools, each thread taking from its own
  // stripe and every record going back to the pool it came from, so the
  // owners of many sessions do not all queue on one pool lock.
  static constexpr uint32_t kEventPoolStripes = 8;
  // Each on cache lines of its own.
  struct alignas(64) EventPool {
    WBASELIB::WElementAllocator<SESSION_EVENT2> pool{kPoolBlock};
  };
  EventPool m_EventPools[kEventPoolStripes];
  WBASELIB::WElementAllocator<WBASE_MSG> m_MsgAllocator{kPoolBlock};
  // Started by Init, stopped by Release; its thread takes its message
  // records from m_MsgAllocator, declared before it.
  CServerSelector m_ServerSelector;
  BOOL m_bServerMode = FALSE;
  // A connecting attempt repeats its UDP request each interval and gives a
  // server up after the attempt limit (ms). Set-up only; tests shorten them.
  uint32_t m_dwConnectResendMs = 1000;
  uint32_t m_dwConnectAttemptMs = 15000;
  // The reconnector's pause between attempts, on the layer's clock, and its
  // longest real wait between looks at that clock, in attempts and pauses
  // (ms). Set-up only; tests on the virtual clock shorten the wait.
  uint32_t m_dwReconnectPauseMs = 5000;
  uint32_t m_dwReconnectSliceMs = 1000;
  // Connecting and reconnecting results on their way to the manager thread,
  // which binds it at Start and unbinds it at Stop; unbound (a session used
  // without a manager), a reporting thread applies its result itself.
  CSessionReports m_Reports;

 private:
  Clock m_Clock;
  SessionConnectorFactory m_ConnectorFactory;
  static constexpr uint16_t kFlowLockStripes = 64;
  struct alignas(64) FlowLock {
    WBASELIB::WLock lock;
  };
  FlowLock m_FlowLocks[kFlowLockStripes];
};

// Announces (code, session id) through `notify`: mode 5 calls the callback
// with (message id, code, session id, 0, user value); mode 6 sends a 16-byte
// System V message (code, then session id, each 64-bit) without waiting.
// True when delivered; a failure is logged. Any thread.
bool SessionNotify(const WBASE_NOTIFY& notify, uint16_t session_id, uint32_t code);
