/*
 * Builds and tears down the state the library's sockets share, and answers the small process-wide
 * calls that use it. Init makes the buffer pool, the event pool and the timer in that order, each
 * only if the step before succeeded; a failure goes through Release, so one teardown path serves
 * both cases. The proxy record has its own lock, while the log target and the clock are atomics.
 * Event records leave the pool through AllocEvent and return through FreeEvent, and WNET_Notify
 * only says that something waits without carrying it.
 */
#include "vezororod/wnetwork/wnet_global.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>

#include "baselib/wbase_time.h"
#include "vezororod/wnetwork/proxy_channel.h"

namespace WNET_NETWORK {

std::atomic<Zorvex::ILogMgr*> g_nw_log_mgr{nullptr};
std::atomic<int64_t> g_nw_logger_id{0};
std::atomic<int32_t> g_nw_log_level{Zorvex::LogLevelTrace};

WBASELIB::WMemoryAllocator* CWNetGlobalConfig::m_pMemoryAllocator = nullptr;
WBASELIB::WTimerManager* CWNetGlobalConfig::m_pTimerManager = nullptr;
WBASELIB::WElementAllocator<WNET_EVENT2>* CWNetGlobalConfig::m_pEventAllocator = nullptr;
bool CWNetGlobalConfig::m_bInitialized = false;
bool CWNetGlobalConfig::m_bWSAIntialized = false;

namespace {

// The process-wide proxy settings, copied whole under the lock.
std::mutex g_proxy_lock;
WNET_PROXY g_proxy = {WNET_PROXY_NONE, {}, 0, {}, {}};

// SIGPIPE as it was before Init, put back by Release.
struct sigaction g_old_sigpipe;

std::atomic<CWNetGlobalConfig::NowMsFn> g_now_fn{nullptr};

}  // namespace

// The caller holds g_proxy_lock. Zeroing the whole record also drops the user name and password
// left by an earlier SetProxy.
void CWNetGlobalConfig::ResetProxyLocked() {
  std::memset(&g_proxy, 0, sizeof(g_proxy));
  g_proxy.nProxyType = WNET_PROXY_NONE;
}

uint32_t CWNetGlobalConfig::Init(BOOL /*bSmall*/, const wchar_t* /*logPath*/) {
  // A second Init returns before ResetProxyLocked, so it keeps the proxy settings in force. Calls
  // are not counted: one Release undoes any number of them.
  if (m_bInitialized) return WNET_OK;

  // A peer that closes while we write must give an error, not end the
  // process; sends also pass MSG_NOSIGNAL.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof(ignore));
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // g_old_sigpipe is filled only when this call succeeds, and the flag tells Release so. A failure
  // here does not stop Init.
  if (sigaction(SIGPIPE, &ignore, &g_old_sigpipe) == 0) m_bWSAIntialized = true;

  uint32_t result = WNET_OK;
  // The nothrow form gives null instead of an exception, so a lack of memory becomes a result code
  // and the teardown below still runs.
  m_pMemoryAllocator = new (std::nothrow) WBASELIB::WMemoryAllocator();
  if (!m_pMemoryAllocator) {
    result = WNET_NO_MEMORY;
  } else if (!m_pMemoryAllocator->Init2(kNetBufferMinSize, kNetBufferMaxSize, kNetBufferBatch)) {
    result = WNET_FAILED;
  }
  // After a failure the later steps are skipped and their pointers stay null, which is how Release
  // knows what to undo. If the event pool cannot be made, for example, the memory allocator is
  // cleared and the null timer pointer is passed over.
  if (result == WNET_OK) {
    NW_LOG("CWNetGlobalConfig::Initialized memory allocator.\n");
    m_pEventAllocator = new (std::nothrow) WBASELIB::WElementAllocator<WNET_EVENT2>(kNetEventBlock);
    if (!m_pEventAllocator) result = WNET_NO_MEMORY;
  }
  if (result == WNET_OK) {
    NW_LOG("CWNetGlobalConfig::Initialized net event allocator.\n");
    m_pTimerManager = new (std::nothrow) WBASELIB::WTimerManager(kNetTimerTick, kNetTimerTick, nullptr);
    if (!m_pTimerManager) {
      result = WNET_NO_MEMORY;
    } else if (!m_pTimerManager->StartTimer(FALSE)) {
      result = WNET_FAILED;
    }
  }
  if (result != WNET_OK) {
    // Undo exactly what was made; the log manager stays set.
    Zorvex::ILogMgr* log_mgr = g_nw_log_mgr.load();
    // Release ends with SetLogInfo(nullptr, 0), so the pair is saved before it and put back after
    // it.
    int64_t logger_id = g_nw_logger_id.load();
    m_bInitialized = true;  // lets Release run its teardown
    Release();
    SetLogInfo(log_mgr, logger_id);
    return result;
  }
  NW_LOG("CWNetGlobalConfig::Started timer manager.\n");

  {
    std::lock_guard<std::mutex> hold(g_proxy_lock);
    // Settings given before Init are lost here, so SetProxy has to come after it.
    ResetProxyLocked();
  }
  m_bInitialized = true;
  return WNET_OK;
}

uint32_t CWNetGlobalConfig::Release() {
  // A repeated Release stops here and so leaves alone a logger that was set since the first one.
  if (!m_bInitialized) return WNET_OK;
  if (m_bWSAIntialized) {
    sigaction(SIGPIPE, &g_old_sigpipe, nullptr);
    // Cleared together with the restore, so that a later Release does not put an outdated handler
    // back when the next Init could not install its own.
    m_bWSAIntialized = false;
  }
  if (m_pMemoryAllocator) {
    m_pMemoryAllocator->Clear();
    delete m_pMemoryAllocator;
    m_pMemoryAllocator = nullptr;
    NW_LOG("CWNetGlobalConfig::Cleared memory allocator.\n");
  }
  if (m_pTimerManager) {
    m_pTimerManager->StopTimer();
    delete m_pTimerManager;
    m_pTimerManager = nullptr;
    NW_LOG("CWNetGlobalConfig::Stoped timer manager.\n");
  }
  if (m_pEventAllocator) {
    m_pEventAllocator->Clear();
    delete m_pEventAllocator;
    m_pEventAllocator = nullptr;
    NW_LOG("CWNetGlobalConfig::Cleared net event allocator.\n");
  }
  // Comes after the pools and the timer because the lines logged above still need the manager and
  // the id.
  SetLogInfo(nullptr, 0);
  {
    std::lock_guard<std::mutex> hold(g_proxy_lock);
    ResetProxyLocked();
  }
  m_bInitialized = false;
  return WNET_OK;
}

uint32_t CWNetGlobalConfig::SetProxy(const WNET_PROXY* pProxy) {
  std::lock_guard<std::mutex> hold(g_proxy_lock);
  if (!pProxy) {
    // Host, port, user and password stay in the record; only the type says they are not in use.
    // Init and Release are what wipe them.
    g_proxy.nProxyType = WNET_PROXY_NONE;
  } else {
    g_proxy = *pProxy;
    // Texts that fill their field are cut rather than read past it.
    g_proxy.szProxyHost[sizeof(g_proxy.szProxyHost) - 1] = '\0';
    g_proxy.szProxyUser[sizeof(g_proxy.szProxyUser) - 1] = '\0';
    g_proxy.szProxyPassword[sizeof(g_proxy.szProxyPassword) - 1] = '\0';
  }
  return WNET_OK;
}

uint32_t CWNetGlobalConfig::GetProxy(WNET_PROXY* pProxy) {
  if (!pProxy) return WNET_INVALID_ARG;
  std::lock_guard<std::mutex> hold(g_proxy_lock);
  *pProxy = g_proxy;
  return WNET_OK;
}

// Works on its argument alone and does not take g_proxy_lock, so a slow proxy holds up neither
// SetProxy nor GetProxy. Opening the tunnel is the whole test; nothing is sent through it here.
uint32_t CWNetGlobalConfig::TestProxy(const WNET_PROXY* pProxy, const char* host, uint16_t port) {
  if (!pProxy) return WNET_INVALID_ARG;
  // Tested before the host: without a proxy there is no tunnel to try, so a null host gives
  // WNET_OK too.
  if (pProxy->nProxyType == WNET_PROXY_NONE) return WNET_OK;
  if (!host) return WNET_FAILED;
  // A private copy with terminated texts: the caller's record may not be.
  WNET_PROXY proxy = *pProxy;
  proxy.szProxyHost[sizeof(proxy.szProxyHost) - 1] = '\0';
  proxy.szProxyUser[sizeof(proxy.szProxyUser) - 1] = '\0';
  proxy.szProxyPassword[sizeof(proxy.szProxyPassword) - 1] = '\0';
  int fd = -1;
  switch (proxy.nProxyType) {
    case WNET_PROXY_HTTP: {
      uint32_t auth_used = 0;
      fd = HttpCreateProxyChannel(proxy.szProxyHost, proxy.wProxyPort, proxy.szProxyUser,
                                  proxy.szProxyPassword, host, port, &auth_used);
      break;
    }
    case WNET_PROXY_SOCKS4:
      fd = Sock4CreateProxyChannel(proxy.szProxyHost, proxy.wProxyPort, host, port);
      break;
    case WNET_PROXY_SOCKS5:
      fd = Sock5CreateTcpProxyChannel(proxy.szProxyHost, proxy.wProxyPort, proxy.szProxyUser,
                                      proxy.szProxyPassword, host, port);
      break;
    default:
      return WNET_FAILED;
  }
  if (fd == -1) return WNET_FAILED;
  close(fd);
  return WNET_OK;
}

void CWNetGlobalConfig::SetLogLevel(Zorvex::LogLevel level) { g_nw_log_level.store(level); }

void CWNetGlobalConfig::SetLogInfo(Zorvex::ILogMgr* pLogMgr, int64_t loggerId) {
  // The id first when clearing, the manager first when setting, so a line
  // never pairs a manager with a logger of another one.
  if (!pLogMgr) {
    g_nw_log_mgr.store(nullptr, std::memory_order_release);
    g_nw_logger_id.store(loggerId, std::memory_order_release);
  } else {
    // An id of 0 keeps lines from being written while the manager is swapped, since both must be
    // set; storing the real id last turns them on again.
    g_nw_logger_id.store(0, std::memory_order_release);
    g_nw_log_mgr.store(pLogMgr, std::memory_order_release);
    g_nw_logger_id.store(loggerId, std::memory_order_release);
  }
}

WNET_EVENT2* CWNetGlobalConfig::AllocEvent() {
  WBASELIB::WElementAllocator<WNET_EVENT2>* pool = m_pEventAllocator;
  if (!pool) return nullptr;
  WNET_EVENT2* event = pool->Alloc();
  // Only the WNET_EVENT part is cleared. The pool link pNext lies behind it in WNET_EVENT2 and is
  // left as it is.
  if (event) std::memset(static_cast<WNET_EVENT*>(event), 0, sizeof(WNET_EVENT));
  return event;
}

// Takes only records that came from AllocEvent, because the cast to WNET_EVENT2 below is valid for
// nothing else. The pointers are cleared first so that the pooled record keeps no reference to a
// released buffer.
void CWNetGlobalConfig::FreeEvent(WNET_EVENT* pEvent) {
  if (!pEvent) return;
  if (pEvent->pBuffer) {
    pEvent->pBuffer->Release();
    pEvent->pBuffer = nullptr;
  }
  pEvent->pData = nullptr;
  WBASELIB::WElementAllocator<WNET_EVENT2>* pool = m_pEventAllocator;
  if (pool) pool->Free(static_cast<WNET_EVENT2*>(pEvent));
}

uint64_t CWNetGlobalConfig::NowMs() {
  // Loaded once, so the test and the call use the same function even when SetClock stores null in
  // between.
  NowMsFn fn = g_now_fn.load(std::memory_order_acquire);
  return fn ? fn() : WBASELIB::MonotonicTickMs();
}

void CWNetGlobalConfig::SetClock(NowMsFn fn) { g_now_fn.store(fn, std::memory_order_release); }

bool WNET_Notify(uint32_t sockId, uint32_t eventType, const WBASE_NOTIFY* pNotify) {
  if (!pNotify) return false;
  bool told = false;
  // Socket events go to callbacks and message queues only; a timer sink
  // (mode 4) is not a socket owner.
  if (pNotify->nNotifyMode == WBASE_NOTIFYMODE_CALLBACK ||
      pNotify->nNotifyMode == WBASE_NOTIFYMODE_MSGQUEUE) {
    // Without this an old error of the thread could be logged as the reason for a delivery that
    // failed without setting one.
    errno = 0;
    told = WBASELIB::DeliverNotify(pNotify, eventType, static_cast<int64_t>(sockId));
  }
  if (!told) {
    // Taken before the log call, which may change errno itself.
    const int error = errno;
    NW_LOG("WNET_Notify:Failed to notify event,eventtype = %d,sock = %d,error = %d.\n", eventType,
           sockId, error);
  }
  return told;
}

}  // namespace WNET_NETWORK
