// What every socket of the library shares: the pooled event record, the
// library's global state (buffer pool, event pool, timer thread, proxy
// settings, logger) and the one function that tells an owner an event waits.
//
// CWNetGlobalConfig is set up by Init and torn down by Release on the thread that
// starts and stops the library, before any socket exists and after all are
// gone; in between its pools and timer are used from any thread (each locks
// itself). The proxy record is copied in and out whole under its own lock, so
// a connect never sees half of a SetProxy. The log globals may change at any
// time; a line is written only while both the manager and the logger id are
// set.
#pragma once

#include <atomic>
#include <cstdint>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/welement_allocator.h"
#include "baselib/wmemory_allocator.h"
#include "baselib/wtimer_manager.h"
#include "logging/ilog_mgr.h"
#include "logging/log_message.h"
#include "logging/log_types.h"
#include "vezororod/wnetwork/wnet_types.h"

namespace WNET_NETWORK {

// The pool element behind every WNET_EVENT: the record, then the link.
struct WNET_EVENT2 : WNET_EVENT {
  WNET_EVENT2* pNext;
};

// Size classes of the library's buffer pool and its growth step.
constexpr uint32_t kNetBufferMinSize = 256;
constexpr uint32_t kNetBufferMaxSize = 0x20000;
constexpr uint32_t kNetBufferBatch = 10;
// The event pool grows by this many records.
constexpr uint32_t kNetEventBlock = 10;
// Tick and longest interval of the library's timer thread (ms).
constexpr uint32_t kNetTimerTick = 10000;

// Where the library's lines go. Set by CWNetGlobalConfig::SetLogInfo.
extern std::atomic<Zorvex::ILogMgr*> g_nw_log_mgr;
extern std::atomic<int64_t> g_nw_logger_id;
// Stored for callers; the logger's own level filters the lines.
extern std::atomic<int32_t> g_nw_log_level;

class CWNetGlobalConfig {
 public:
  // Ignores SIGPIPE, makes the buffer pool, the event pool and the timer
  // thread. 0, or 6 when an object cannot be made, 1 when the buffer pool or
  // the timer does not start (everything made is released again). 0 at once
  // when already initialised. Both arguments are not used.
  static uint32_t Init(BOOL bSmall, const wchar_t* logPath);
  // Tears everything down and puts SIGPIPE back as it was; 0. Only after
  // every socket manager stopped and every event was freed.
  static uint32_t Release();

  // Copies the record (null: only the type becomes WNET_PROXY_NONE); 0.
  static uint32_t SetProxy(const WNET_PROXY* pProxy);
  // Copies the record out; 5 for null.
  static uint32_t GetProxy(WNET_PROXY* pProxy);
  // Opens a tunnel to host:port through `pProxy` and closes it again: 0 when
  // it opened (or the type is WNET_PROXY_NONE), 1 otherwise, 5 for null.
  static uint32_t TestProxy(const WNET_PROXY* pProxy, const char* host, uint16_t port);
  static void SetLogLevel(Zorvex::LogLevel level);
  static void SetLogInfo(Zorvex::ILogMgr* pLogMgr, int64_t loggerId);

  // A zero-filled event from the pool; null when not initialised or the
  // pool cannot grow. Any thread.
  static WNET_EVENT2* AllocEvent();
  // Releases the event's buffer and gives the record back (without a pool
  // only the buffer is released). Null does nothing. Any thread.
  static void FreeEvent(WNET_EVENT* pEvent);

  // Milliseconds on the monotonic clock; idle time-outs are measured with
  // it. Tests may install their own clock (null restores the real one).
  using NowMsFn = uint64_t (*)();
  static uint64_t NowMs();
  static void SetClock(NowMsFn fn);

  static WBASELIB::WMemoryAllocator* m_pMemoryAllocator;
  static WBASELIB::WTimerManager* m_pTimerManager;
  static WBASELIB::WElementAllocator<WNET_EVENT2>* m_pEventAllocator;
  static bool m_bInitialized;
  // True while SIGPIPE is ignored on the library's behalf.
  static bool m_bWSAIntialized;

 private:
  static void ResetProxyLocked();
};

// Tells the owner named by `pNotify` that an event of `eventType` waits on
// socket `sockId`: mode 5 calls the callback (message id, event type, socket
// id, 0, user value), mode 6 posts to the System V queue without waiting.
// False for a null record, another mode, or when the owner did not take it
// (then logged). Any thread; callbacks must only hand the notice on (post a
// thread message), never call back into the socket library, because they run
// while the library holds its locks.
bool WNET_Notify(uint32_t sockId, uint32_t eventType, const WBASE_NOTIFY* pNotify);

}  // namespace WNET_NETWORK

// One line of the socket library, at `level`.
#define NW_LOG_AT(level, ...)                                                             \
  ZO_LOG(::WNET_NETWORK::g_nw_log_mgr.load(std::memory_order_acquire),                    \
         ::WNET_NETWORK::g_nw_logger_id.load(std::memory_order_acquire), (level), __VA_ARGS__)
// Every line of the socket library is a TRACE line unless it says otherwise.
#define NW_LOG(...) NW_LOG_AT(::Zorvex::LogLevelTrace, __VA_ARGS__)
