/*
 * Sets up and tears down the services the session layer shares, lends out event records and
 * delivers session notifications. Init fetches the interfaces from the component factory and wires
 * the message writer and server selector to them; Release undoes this. Event records come from
 * striped pools through AllocEvent and return through FreeEvent, which also gives back the payload
 * they hold. Events holding socket data must come back before Release, while the network pointer
 * is still set.
 */
#include "vezororod/sessionmanager/core/session_global_config.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "baselib/wbase_time.h"
#include "vezororod/sessionmanager/connect/session_connector.h"
#include "vezororod/sessionmanager/core/session_log.h"

CSessionGlobalConfig::CSessionGlobalConfig() : m_ConnectorFactory(&MakeSessionConnector) {}

CSessionGlobalConfig::~CSessionGlobalConfig() { Release(); }

// Cut to 32 bits, the tick wraps after about 49.7 days, so times are to be compared by unsigned
// difference and not by size.
uint32_t CSessionGlobalConfig::DefaultNow() { return static_cast<uint32_t>(WBASELIB::MonotonicTickMs()); }

namespace {

template <class T>
HRESULT Query(IComponentFactory* factory, const _GUID& iid, T** out) {
  return factory->QueryInterface(iid, reinterpret_cast<void**>(out));
}

// Takes the pointer by reference and nulls it, so a second Release, such as the destructor's after
// an explicit one, does not release it twice.
template <class T>
void ReleaseInterface(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

}  // namespace

// Stops at the first missing interface and returns its error. Those already fetched stay held
// until Release or the destructor lets them go. A selector that fails to initialise is left
// unstarted without failing this call.
HRESULT CSessionGlobalConfig::Init(IComponentFactory* factory, BOOL server_mode) {
  if (factory == nullptr) return E_POINTER;
  HRESULT hr = Query(factory, IID_IWNetwork, &m_pNetwork);
  if (FAILED(hr)) return hr;
  hr = Query(factory, IID_IMemoryAllocator, &m_pMemoryAllocator);
  if (FAILED(hr)) return hr;
  hr = Query(factory, IID_ITimerAllocator, &m_pTimerAllocator);
  if (FAILED(hr)) return hr;
  hr = Query(factory, IID_IConfigCenter, &m_pConfigCenter);
  if (FAILED(hr)) return hr;
  hr = Query(factory, IID_IZoTimerManager, &m_pTimerManager);
  if (FAILED(hr)) return hr;
  m_MsgWriter.Init(m_pNetwork, m_pMemoryAllocator);
  m_ServerSelector.SetClock([this] { return Now(); });
  if (m_ServerSelector.Init(m_pNetwork, &m_MsgWriter, &m_MsgAllocator, m_pConfigCenter)) m_ServerSelector.Start();
  m_bServerMode = server_mode;
  return S_OK;
}

void CSessionGlobalConfig::Release() {
  // The selector and the writer were given the network and allocator pointers, so they are shut
  // down before those interfaces are released.
  m_ServerSelector.Release();
  m_MsgWriter.Release();
  for (EventPool& stripe : m_EventPools) stripe.pool.Clear();
  m_MsgAllocator.Clear();
  ReleaseInterface(m_pNetwork);
  ReleaseInterface(m_pTimerAllocator);
  ReleaseInterface(m_pTimerManager);
  ReleaseInterface(m_pMemoryAllocator);
  ReleaseInterface(m_pConfigCenter);
}

namespace {

// The event-pool stripe of the calling thread, handed out in turn.
uint8_t ThreadStripe() {
  // A thread draws its number on first use and keeps it. With 4 stripes the first four threads
  // would get 0 to 3 and the fifth 0 again. Relaxed order is enough, since the counter guards no
  // other data.
  static std::atomic<uint32_t> next{0};
  thread_local const uint8_t stripe =
      static_cast<uint8_t>(next.fetch_add(1, std::memory_order_relaxed) % CSessionGlobalConfig::kEventPoolStripes);
  return stripe;
}

}  // namespace

SESSION_EVENT2* CSessionGlobalConfig::AllocEvent() {
  const uint8_t stripe = ThreadStripe();
  SESSION_EVENT2* event = m_EventPools[stripe].pool.Alloc();
  if (event != nullptr) {
    *event = SESSION_EVENT2{};
    // Set after the record is cleared, which would wipe it. FreeEvent needs it to find the pool
    // the record came from, even when another thread frees it.
    event->bPool = stripe;
  }
  return event;
}

void SessionEventReturn::operator()(SESSION_EVENT2* event) const {
  if (globals != nullptr) globals->FreeEvent(event);
}

// Releases whichever holder the payload has, and with it the bytes pData points to, then returns
// the record to its pool. Null is ignored.
void CSessionGlobalConfig::FreeEvent(SESSION_EVENT2* event) {
  if (event == nullptr) return;
  if (event->pBuffer != nullptr) {
    event->pBuffer->Release();
    event->pBuffer = nullptr;
  }
  if (event->pRawEvent != nullptr) {
    if (m_pNetwork != nullptr) {
      if (event->bTcp) {
        m_pNetwork->TCP_FreeMsg(event->dwSock, event->pRawEvent);
      } else {
        m_pNetwork->UDP_FreeMsg(event->dwSock, event->pRawEvent);
      }
    }
    event->pRawEvent = nullptr;
  }
  event->pData = nullptr;
  event->nDataLen = 0;
  m_EventPools[event->bPool % kEventPoolStripes].pool.Free(event);
}

// Returns true only if the callback gave a non-zero result or the queue took the message; an
// incomplete or unknown mode counts as not delivered. The callback runs on the calling thread.
bool SessionNotify(const WBASE_NOTIFY& notify, uint16_t session_id, uint32_t code) {
  bool delivered = false;
  if (notify.nNotifyMode == WBASE_NOTIFYMODE_CALLBACK && notify.pCallback != nullptr) {
    delivered = notify.pCallback(notify.nMsgId, code, static_cast<int64_t>(session_id), 0, notify.nUserData) != 0;
  } else if (notify.nNotifyMode == WBASE_NOTIFYMODE_MSGQUEUE && notify.nQueueId != WBASE_NOTIFY_NOQUEUE) {
    struct {
      long mtype;
      int64_t code;
      uint64_t session_id;
    } message;
    message.mtype = static_cast<long>(notify.nMsgType);
    message.code = static_cast<int64_t>(code);
    message.session_id = session_id;
    // The size leaves out mtype, as msgsnd requires: two 8-byte fields make 16. With IPC_NOWAIT a
    // full queue makes the call fail instead of blocking the caller.
    delivered = msgsnd(static_cast<int>(notify.nQueueId), &message, 16, IPC_NOWAIT) == 0;
  }
  if (!delivered) {
    SESSION_LOG("Failed to notify session event,sessionid = %d,event = %d,\n", session_id, static_cast<int>(code));
  }
  return delivered;
}
