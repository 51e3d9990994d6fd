/*
 * Runs the process-wide side of the QoS layer: a counted start and stop, one timer, and two lists
 * of live clients that each tick walks. Creating or destroying a client changes its list under
 * that list's lock, lets go of it, and then calls UpdateTimer, which starts or ends the timer by
 * the number of clients left. Locks nest one way, m_initlock first and then a single list lock;
 * the two list locks are not held together. The test clock, the round observer and the NACK mirror
 * are atomics, so reading them needs none of these locks.
 */
#include "Client/public_zodivi/ZODivi/avqostransfer/manager/avqos_manager.h"

#include <atomic>

#include "Client/public_zodivi/ZODivi/avqostransfer/adjust/qos_param_config.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_log.h"
#include "baselib/wtimer_manager.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/framework/frame_unknown.h"

namespace avqos_transfer {
namespace {

std::atomic<IAVQosClock*> g_client_clock{nullptr};
std::atomic<CAVQosManager::RoundObserver> g_observer{nullptr};
std::atomic<void*> g_observer_context{nullptr};
// Mirrors of the list sizes and the NACK switch for readers without locks.
std::atomic<bool> g_use_nack{false};

}  // namespace

WBASELIB::WPlainLock CAVQosManager::m_initlock;
int CAVQosManager::m_nInitCount = 0;
bool CAVQosManager::m_bInitialized = false;
bool CAVQosManager::m_bUseNack = false;
WBASELIB::WTimerManager* CAVQosManager::m_pTimerManager = nullptr;
std::atomic<uint32_t> CAVQosManager::m_nCheckTimerID{0};
WBASELIB::WPlainLock CAVQosManager::m_cslock;
std::list<CAVQosClientS*> CAVQosManager::m_lsClientS;
WBASELIB::WPlainLock CAVQosManager::m_crlock;
std::list<CAVQosClientR*> CAVQosManager::m_lsClientR;

// Each call raises the count, also when the layer already runs, so each needs its own Release.
// With flag 0 the switch goes off first and comes on only if the configuration says so; without a
// framework or a configuration service it stays off.
bool CAVQosManager::Init(IComponentFactory* framework, void* /*module*/, int8_t use_nack) {
  WBASELIB::WAutoLock init(&m_initlock);
  ++m_nInitCount;
  {
    WBASELIB::WAutoLock hold(&m_cslock);
    m_bUseNack = use_nack != 0;
    g_use_nack.store(m_bUseNack);
  }
  // Every user that leaves the choice to the configuration gets the
  // configuration's answer: a second media transport starting while the
  // first runs must not switch NACK off for the clients made after it.
  auto read_configuration = [&] {
    if (use_nack == 0 && framework != nullptr) {
      IConfigCenter* config = nullptr;
      if (framework->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&config)) == S_OK &&
          config != nullptr) {
        BOOL on = FALSE;
        // A failed read counts as off, whatever it left in `on`.
        if (!config->GetBool(kQosNackProperty, &on)) on = FALSE;
        config->Release();
        // Taken only after the configuration has answered, so no call into that component runs
        // under the lock that the timer round and client creation need.
        WBASELIB::WAutoLock hold(&m_cslock);
        m_bUseNack = on != FALSE;
        g_use_nack.store(m_bUseNack);
      } else {
        AVQOS_LOG("ERR:CAVQosManager QueryInterface ConfigCenter Component failed.\n");
      }
    }
  };
  // A later start only counts and refreshes the switch; timer, logger and parameters are set up
  // once.
  if (m_bInitialized) {
    read_configuration();
    return true;
  }

  // Must exist before UpdateTimerLocked runs, which does nothing while this pointer is null.
  m_pTimerManager = new WBASELIB::WTimerManager(10, 10000, nullptr);
  m_pTimerManager->StartTimer(FALSE);
  // Clients made before the start are served from now on.
  UpdateTimerLocked();

  if (framework != nullptr && AttachQosLogger(framework) != S_OK) {
    // Without its logger the layer stays silent rather than failing.
    DetachQosLogger();
  }
  CParamConfig::LoadParam();
  // On the first start this follows the logger's attachment, so a missing configuration service
  // can be reported.
  read_configuration();
  m_bInitialized = true;
  return true;
}

// A surplus call leaves the count at 0 and does nothing. The last one deletes clients that are
// still listed, so pointers from CreateClientS and CreateClientR must not be used or destroyed
// after it.
void CAVQosManager::Release() {
  WBASELIB::WAutoLock init(&m_initlock);
  if (m_nInitCount > 0) --m_nInitCount;
  if (m_nInitCount > 0 || !m_bInitialized) return;
  // Once RemoveTimer returns no round runs or starts, so the clients can go.
  const uint32_t timer_id = m_nCheckTimerID.exchange(0);
  if (m_pTimerManager != nullptr && timer_id != 0) m_pTimerManager->RemoveTimer(timer_id);
  {
    WBASELIB::WAutoLock hold(&m_crlock);
    for (CAVQosClientR* c : m_lsClientR) delete c;
    m_lsClientR.clear();
  }
  {
    WBASELIB::WAutoLock hold(&m_cslock);
    for (CAVQosClientS* c : m_lsClientS) delete c;
    m_lsClientS.clear();
  }
  if (m_pTimerManager != nullptr) {
    m_pTimerManager->StopTimer();
    delete m_pTimerManager;
    m_pTimerManager = nullptr;
  }
  // Follows the deletion of the sending clients, because ending one can still change the learned
  // ratios that are saved.
  CParamConfig::SaveParam();
  DetachQosLogger();
  m_bInitialized = false;
}

// The sum may be out of date once the list locks are free, but each creation and destruction calls
// here after its own change, one at a time under m_initlock, so the last call sees the final
// lists. Going from 0 to 1 client adds the timer, and from 1 to 0 removes it.
void CAVQosManager::UpdateTimerLocked() {
  if (m_pTimerManager == nullptr) return;
  size_t clients = 0;
  {
    WBASELIB::WAutoLock hold(&m_crlock);
    clients += m_lsClientR.size();
  }
  {
    WBASELIB::WAutoLock hold(&m_cslock);
    clients += m_lsClientS.size();
  }
  const uint32_t running = m_nCheckTimerID.load();
  if (clients != 0 && running == 0) {
    const uint32_t id = m_pTimerManager->AddTimer(&CAVQosManager::TimerCallback, 0, kTimerMs);
    // A failure stores 0, so the next client created or destroyed tries again.
    if (id == 0) AVQOS_LOG("ERR:CAVQosManager AddTimer failed.\n");
    m_nCheckTimerID.store(id);
  } else if (clients == 0 && running != 0) {
    // Neither list lock is held here: a running round holds one, and this
    // waits for it to end.
    m_nCheckTimerID.store(0);
    m_pTimerManager->RemoveTimer(running);
  }
}

// Callers must have released both list locks, since the count takes them after m_initlock.
void CAVQosManager::UpdateTimer() {
  WBASELIB::WAutoLock init(&m_initlock);
  UpdateTimerLocked();
}

bool CAVQosManager::TimerRunning() { return m_nCheckTimerID.load() != 0; }

void CAVQosManager::RunClients() {
  {
    WBASELIB::WAutoLock hold(&m_crlock);
    for (CAVQosClientR* c : m_lsClientR) c->OnTimer();
  }
  {
    WBASELIB::WAutoLock hold(&m_cslock);
    for (CAVQosClientS* c : m_lsClientS) c->OnIdleCheck();
  }
}

int CAVQosManager::TimerCallback(uint32_t timer_id, uint64_t) {
  // The stored id is cleared before a timer is removed, so late ticks stop here. A tick that comes
  // before AddTimer's result is stored is also skipped, and the next one does the work.
  if (timer_id == 0 || timer_id != m_nCheckTimerID.load()) return 0;
  RunClients();
  // Runs with both list locks released. RunRound does not call it.
  if (RoundObserver observer = g_observer.load()) observer(g_observer_context.load());
  return 0;
}

void CAVQosManager::RunRound() {
  // Release clears the lists under their locks, so a round racing the last
  // release finds them empty.
  if (m_nCheckTimerID.load() == 0) return;
  RunClients();
}

IAVQosClientS* CAVQosManager::CreateClientS(int media_type, const char* channel_id, const char* session_id) {
  auto* client = new CAVQosClientS(media_type, channel_id, session_id, g_client_clock.load());
  {
    WBASELIB::WAutoLock hold(&m_cslock);
    // Set before the client is listed, so no round meets it without its NACK setting. A client
    // made before Init gets the switch as it stands and has no timer until the start.
    client->SetNackParam(m_bUseNack ? 1 : 0);
    m_lsClientS.push_back(client);
  }
  UpdateTimer();
  return client;
}

void CAVQosManager::DestroyClientS(IAVQosClientS* client) {
  if (client == nullptr) return;
  {
    WBASELIB::WAutoLock hold(&m_cslock);
    // Waits for a round that is walking the list; after the removal no later round can reach the
    // client, so it can be deleted without the lock.
    m_lsClientS.remove_if([client](CAVQosClientS* c) { return static_cast<IAVQosClientS*>(c) == client; });
  }
  delete client;
  UpdateTimer();
}

IAVQosClientR* CAVQosManager::CreateClientR(int media_type, const char* channel_id, const char* session_id) {
  auto* client = new CAVQosClientR(media_type, channel_id, session_id, g_client_clock.load());
  bool nack;
  {
    // The switch is guarded by the sending list's lock, so it is copied out first and that lock
    // released before the receiving list's lock is taken.
    WBASELIB::WAutoLock hold(&m_cslock);
    nack = m_bUseNack;
  }
  {
    WBASELIB::WAutoLock hold(&m_crlock);
    client->SetNackParam(nack ? 1 : 0);
    m_lsClientR.push_back(client);
  }
  UpdateTimer();
  return client;
}

void CAVQosManager::DestroyClientR(IAVQosClientR* client) {
  if (client == nullptr) return;
  {
    WBASELIB::WAutoLock hold(&m_crlock);
    m_lsClientR.remove_if([client](CAVQosClientR* c) { return static_cast<IAVQosClientR*>(c) == client; });
  }
  delete client;
  // No list lock may be held here: removing the last client's timer waits for a running round,
  // which needs those locks.
  UpdateTimer();
}

bool CAVQosManager::Initialized() {
  WBASELIB::WAutoLock init(&m_initlock);
  return m_bInitialized;
}

int CAVQosManager::InitCount() {
  WBASELIB::WAutoLock init(&m_initlock);
  return m_nInitCount;
}

bool CAVQosManager::UseNack() { return g_use_nack.load(); }

size_t CAVQosManager::ClientCountS() {
  WBASELIB::WAutoLock hold(&m_cslock);
  return m_lsClientS.size();
}

size_t CAVQosManager::ClientCountR() {
  WBASELIB::WAutoLock hold(&m_crlock);
  return m_lsClientR.size();
}

void CAVQosManager::SetClientClock(IAVQosClock* clock) { g_client_clock.store(clock); }

void CAVQosManager::SetRoundObserver(RoundObserver observer, void* context) {
  // The context goes in first. TimerCallback loads the observer and then the context, so a tick
  // that sees a newly set function also sees its context.
  g_observer_context.store(context);
  g_observer.store(observer);
}

bool AVQosInit(IComponentFactory* framework, void* module, int8_t use_nack) {
  return CAVQosManager::Init(framework, module, use_nack);
}
void AVQosRelease() { CAVQosManager::Release(); }
IAVQosClientS* AVQosCreateClientS(int media_type, const char* channel_id, const char* session_id) {
  return CAVQosManager::CreateClientS(media_type, channel_id, session_id);
}
void AVQosDestroyClientS(IAVQosClientS* client) { CAVQosManager::DestroyClientS(client); }
IAVQosClientR* AVQosCreateClientR(int media_type, const char* channel_id, const char* session_id) {
  return CAVQosManager::CreateClientR(media_type, channel_id, session_id);
}
void AVQosDestroyClientR(IAVQosClientR* client) { CAVQosManager::DestroyClientR(client); }

}  // namespace avqos_transfer
