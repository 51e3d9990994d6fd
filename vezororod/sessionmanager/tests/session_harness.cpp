/*
 * Lets tests drive a real session manager over loopback sockets with observable, controllable
 * surroundings. The harness hands the manager a factory that supplies a counting network wrapper,
 * an allocator, a configuration and either real timers or a simulated clock. Sessions connect
 * through a small threaded connector that performs the session request and acknowledgement itself,
 * then passes the open socket on. Notifications gather in a sink under a mutex, while session
 * events are polled from the manager and must be freed by whoever takes them. The network layer
 * has to be initialised before the manager starts and released after it stops.
 */
#include "vezororod/sessionmanager/tests/session_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "baselib/wthread.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/wnetwork/wnetwork.h"

namespace sessiontest {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Polls about once a millisecond. The condition is tested before the deadline, so it runs at least
// once even with a limit of 0.
bool WaitFor(const std::function<bool()>& done, int limit_ms) {
  const int64_t deadline = SteadyMs() + limit_ms;
  while (!done()) {
    if (SteadyMs() >= deadline) return false;
    usleep(1000);
  }
  return true;
}

// ---------------------------------------------------------------- network

uint32_t WnetNetwork::SetProxy(WNET_PROXY* proxy) { return WNET_SetProxy(proxy); }
uint32_t WnetNetwork::TestProxy(WNET_PROXY* proxy, const char* host, uint16_t port) {
  return WNET_TestProxy(proxy, host, port);
}
uint32_t WnetNetwork::TCP_AddListen(uint32_t ip, uint16_t port, WBASE_NOTIFY* notify) {
  return WNET_TCP_AddListen(ip, port, notify);
}
uint32_t WnetNetwork::TCP_RemoveListen(uint32_t id) { return WNET_TCP_RemoveListen(id); }
uint32_t WnetNetwork::TCP_Connect(uint32_t ip, uint16_t port, uint32_t flag, WBASE_NOTIFY* notify, uint64_t user) {
  return WNET_TCP_Connect(ip, port, flag, notify, user);
}
uint32_t WnetNetwork::TCP_SetNotify(uint32_t sock, WBASE_NOTIFY* notify) { return WNET_TCP_SetNotify(sock, notify); }
// The count rises before the call is forwarded, so it records requests made, whatever the network
// returns.
uint32_t WnetNetwork::TCP_PauseRead(uint32_t sock, BOOL pause) {
  (pause ? pauses : resumes).fetch_add(1);
  return WNET_TCP_PauseRead(sock, pause);
}
uint32_t WnetNetwork::TCP_SetUserData(uint32_t sock, uint64_t user) { return WNET_TCP_SetUserData(sock, user); }
uint32_t WnetNetwork::TCP_Send(uint32_t sock, const uint8_t* data, int length) {
  const uint32_t result = WNET_TCP_Send(sock, reinterpret_cast<const char*>(data), length);
  // Only sends refused for a full buffer are counted, which lets a test see that it really reached
  // back-pressure.
  if (result == WNET_BUFFER_FULL) full_sends.fetch_add(1);
  return result;
}
WNET_EVENT* WnetNetwork::TCP_PopupMsg(uint32_t sock, uint32_t unused) { return WNET_TCP_PopupMsg(sock, unused); }
uint32_t WnetNetwork::TCP_FreeMsg(uint32_t sock, WNET_EVENT* event) { return WNET_TCP_FreeMsg(sock, event); }
uint32_t WnetNetwork::TCP_SetParam(uint32_t sock, int param, void* value, int* length) {
  return WNET_TCP_SetParam(sock, param, value, length);
}
uint32_t WnetNetwork::TCP_GetParam(uint32_t sock, int param, void* value, int* length) {
  return WNET_TCP_GetParam(sock, param, value, length);
}
uint32_t WnetNetwork::TCP_Close(uint32_t sock) {
  closes.fetch_add(1);
  return WNET_TCP_Close(sock);
}
uint32_t WnetNetwork::UDP_Create(uint32_t ip, uint16_t port, BOOL send_thread, WBASE_NOTIFY* notify, uint64_t user) {
  return WNET_UDP_Create(ip, port, send_thread, notify, user);
}
uint32_t WnetNetwork::UDP_SetNotify(uint32_t sock, WBASE_NOTIFY* notify) { return WNET_UDP_SetNotify(sock, notify); }
uint32_t WnetNetwork::UDP_SetUserData(uint32_t sock, uint64_t user) { return WNET_UDP_SetUserData(sock, user); }
uint32_t WnetNetwork::UDP_JoinGroup(uint32_t sock, uint32_t group) { return WNET_UDP_JoinGroup(sock, group); }
uint32_t WnetNetwork::UDP_LeaveGroup(uint32_t sock, uint32_t group) { return WNET_UDP_LeaveGroup(sock, group); }
uint32_t WnetNetwork::UDP_Send(uint32_t sock, const uint8_t* data, int length, uint32_t ip, uint16_t port) {
  return WNET_UDP_Send(sock, reinterpret_cast<const char*>(data), length, ip, port);
}
WNET_EVENT* WnetNetwork::UDP_PopupMsg(uint32_t sock, uint32_t unused) { return WNET_UDP_PopupMsg(sock, unused); }
uint32_t WnetNetwork::UDP_FreeMsg(uint32_t sock, WNET_EVENT* event) { return WNET_UDP_FreeMsg(sock, event); }
uint32_t WnetNetwork::UDP_SetParam(uint32_t sock, int param, void* value, int* length) {
  return WNET_UDP_SetParam(sock, param, value, length);
}
uint32_t WnetNetwork::UDP_GetParam(uint32_t sock, int param, void* value, int* length) {
  return WNET_UDP_GetParam(sock, param, value, length);
}
uint32_t WnetNetwork::UDP_Close(uint32_t sock) { return WNET_UDP_Close(sock); }
uint32_t WnetNetwork::UDP_SetPacedCtr(BOOL enable, uint32_t bitrate) { return WNET_UDP_SetPacedCtr(enable, bitrate); }
uint32_t WnetNetwork::Ping(uint32_t ip, WBASE_NOTIFY* notify) { return WNET_Ping(ip, notify); }
uint32_t WnetNetwork::GetPingResult(uint32_t ip, uint32_t* min_ms, uint32_t* max_ms, uint32_t* avg_ms) {
  return WNET_GetPingResult(ip, min_ms, max_ms, avg_ms);
}
uint32_t WnetNetwork::RemovePing(uint32_t ip, WBASE_NOTIFY* notify) { return WNET_RemovePing(ip, notify); }
WNET_EVENT* WnetNetwork::TCP_AllocMsg() { return WNET_TCP_AllocMsg(); }
WNET_EVENT* WnetNetwork::UDP_AllocMsg() { return WNET_UDP_AllocMsg(); }
uint32_t WnetNetwork::GetProxy(WNET_PROXY* proxy) { return WNET_GetProxy(proxy); }
// Counts packets by the high four bits of byte 4, so a byte of 0x31 goes to slot 3; the low four
// bits hold the version. At least 5 bytes are needed before that byte may be read, and shorter
// data is forwarded uncounted.
uint32_t WnetNetwork::TCP_SendOOB(uint32_t sock, const uint8_t* data, int length) {
  if (data != nullptr && length >= 5) oob_by_type[data[4] >> 4].fetch_add(1);
  return WNET_TCP_SendOOB(sock, reinterpret_cast<const char*>(data), length);
}
BOOL WnetNetwork::GetUdpLocalIpAndPort(uint32_t* local_ip, uint16_t* local_port, uint32_t* remote_ip,
                                       uint16_t* remote_port) {
  return WNET_GetUdpLocalIpAndPort(local_ip, local_port, remote_ip, remote_port);
}
uint32_t WnetNetwork::GetNetworkStat(NetworkStat* tcp, NetworkStat* udp) { return WNET_GetNetworkStat(tcp, udp); }

// ------------------------------------------------------------- fake timers

struct FakeTimerManager::TimerState {
  uint32_t id = 0;
  bool armed = false;
  uint32_t mode = 0;
  uint32_t interval = 0;
  // Simulated time in milliseconds, in 32 bits that may wrap, so compare it by signed difference
  // and not with a plain less-than.
  uint32_t due = 0;
  uint64_t order = 0;  // arming order, for expiries due at the same time
  ZoTimerNotify notify{};
};

// Handle that arms and disarms one state in the manager's list. It does no timing itself: expiries
// happen only inside Advance.
class FakeTimer : public IZoTimer {
 public:
  FakeTimer(FakeTimerManager* owner, FakeTimerManager::TimerState* state) : owner_(owner), state_(state) {}
  // Unlisting and deleting happen under the manager's mutex, so a search in Advance cannot meet a
  // freed state. The manager must therefore outlive its timers.
  ~FakeTimer() override {
    std::lock_guard<std::mutex> hold(owner_->mutex_);
    auto& timers = owner_->timers_;
    timers.erase(std::remove(timers.begin(), timers.end(), state_), timers.end());
    delete state_;
  }
  bool SetTimer(uint32_t mode, int32_t interval, const ZoTimerNotify* notify) override {
    // A rejected call leaves an earlier arming untouched. The lower bound for periodic timers also
    // matters to Advance: with an interval of 0 the due time would not move on and its loop would
    // not end.
    if (mode > ZO_TIMER_PERIODIC || interval < 0 || interval > 2621430 || notify == nullptr ||
        (mode == ZO_TIMER_PERIODIC && interval < 10)) {
      return false;
    }
    std::lock_guard<std::mutex> hold(owner_->mutex_);
    state_->armed = true;
    state_->mode = mode;
    state_->interval = static_cast<uint32_t>(interval);
    // Arming again replaces the old expiry and counts from the present simulated time: at 1000
    // with an interval of 50 it is due at 1050.
    state_->due = owner_->now_.load() + static_cast<uint32_t>(interval);
    state_->order = ++owner_->delivered_order_;
    state_->notify = *notify;
    return true;
  }
  // Returns whether the timer was still armed, so a one-shot that has already fired gives false.
  // An expiry that Advance has already picked up can still be delivered after this returns.
  bool KillTimer() override {
    std::lock_guard<std::mutex> hold(owner_->mutex_);
    const bool was = state_->armed;
    state_->armed = false;
    return was;
  }
  bool IsTimerSet() override {
    std::lock_guard<std::mutex> hold(owner_->mutex_);
    return state_->armed;
  }
  // No lock is needed, as the id is set before the timer object exists and does not change.
  bool IsMyTimer(uint32_t id) override { return id == state_->id; }

 private:
  FakeTimerManager* owner_;
  FakeTimerManager::TimerState* state_;
};

FakeTimerManager::FakeTimerManager() = default;

FakeTimerManager::~FakeTimerManager() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (TimerState* state : timers_) state->armed = false;
}

// The casts matter because each interface is a separate base whose address may differ from that of
// the object. No reference is added to the pointer handed out.
HRESULT FakeTimerManager::QueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IZoTimerManager) {
    *out = static_cast<IZoTimerManager*>(this);
    return S_OK;
  }
  if (iid == IID_ITimerAllocator) {
    *out = static_cast<ITimerAllocator*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The new timer is listed but unarmed, so Advance skips it until SetTimer succeeds. Dropping the
// last shared pointer removes it from the list.
std::shared_ptr<IZoTimer> FakeTimerManager::CreateTimer() {
  auto* state = new TimerState;
  std::lock_guard<std::mutex> hold(mutex_);
  state->id = ZO_TIMER_SINGLE_ID_BASE + next_id_++;
  timers_.push_back(state);
  return std::make_shared<FakeTimer>(this, state);
}

std::vector<uint32_t> FakeTimerManager::ArmedIntervals() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<uint32_t> out;
  for (TimerState* state : timers_) {
    if (state->armed) out.push_back(state->interval);
  }
  return out;
}

// Moves simulated time forward by firing the expiries in the window one at a time, in due order,
// and waiting for each to be handled. A timer armed by a handler therefore fires in the same call
// if it falls due before the target. The handled callback must return a running total that matches
// the deliveries counted here, not a count for this call.
void FakeTimerManager::Advance(uint32_t ms, const std::function<uint64_t()>& handled) {
  const uint32_t target = now_.load() + ms;
  for (;;) {
    ZoTimerNotify notify;
    uint32_t id;
    uint64_t expected;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      TimerState* next = nullptr;
      for (TimerState* state : timers_) {
        // The signed difference keeps the order right across the 32-bit wrap: a due time of 5
        // against a target of 0xFFFFFFF0 gives 21, so it counts as later.
        if (!state->armed || static_cast<int32_t>(state->due - target) > 0) continue;
        if (next == nullptr || static_cast<int32_t>(state->due - next->due) < 0 ||
            (state->due == next->due && state->order < next->order)) {
          next = state;
        }
      }
      if (next == nullptr) break;
      // The clock stands at the expiry's own due time while its handler runs, and is not moved
      // back for a timer that is already overdue.
      if (static_cast<int32_t>(next->due - now_.load()) > 0) now_.store(next->due);
      notify = next->notify;
      id = next->id;
      if (next->mode == ZO_TIMER_PERIODIC) {
        // The next expiry counts from the last due time, so periods do not drift. Armed at 0 with
        // interval 30, a step of 100 fires at 30, 60 and 90 and leaves 120 pending.
        next->due += next->interval;
        next->order = ++delivered_order_;
      } else {
        next->armed = false;
      }
      expected = ++delivered_;
    }
    // Delivery happens with the mutex released, because a handler may set or kill timers and would
    // otherwise block on it. The wait is bounded and its result is not checked, so a slow handler
    // delays the loop but cannot hang it.
    if (WBASELIB::DeliverNotify(&notify.Notify, id, static_cast<int64_t>(notify.nExtraData))) {
      WaitFor([&] { return handled() >= expected; });
    } else {
      std::lock_guard<std::mutex> hold(mutex_);
      // An undelivered notification will not be handled, so it is taken back; otherwise later
      // waits would expect one too many.
      --delivered_;
    }
  }
  now_.store(target);
}

// ----------------------------------------------------------------- factory

TestFactory::TestFactory(bool fake) {
  allocator.Init2(128, 8 * 1024 * 1024, 10);
  // Keep the managers' name resolver off the machine's own name servers:
  // tests stay on loopback.
  config.Set("vezororod.net.dns.async", "false");
  if (fake) {
    fake_timers = std::make_unique<FakeTimerManager>();
  } else {
    real_timers = std::make_unique<TimerManager>(&outer);
    real_timers->Start();
  }
}

TestFactory::~TestFactory() {
  if (real_timers) real_timers->Stop();
}

// Refused interfaces are checked before all others, so a test can make even the network or the
// allocator unavailable. The output is already null when a refusal returns.
HRESULT TestFactory::QueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const _GUID& refused : refused_) {
    if (refused == iid) return E_NOINTERFACE;
  }
  if (iid == IID_IWNetwork) {
    *out = network_override_ != nullptr ? network_override_ : static_cast<IWNetwork*>(&network);
    return S_OK;
  }
  if (iid == IID_IMemoryAllocator) return allocator.NonDelegatingQueryInterface(iid, out);
  if (iid == IID_IConfigCenter) return config.NonDelegatingQueryInterface(iid, out);
  if (iid == IID_IZoTimerManager || iid == IID_ITimerAllocator) {
    // The constructor creates exactly one of the two timer managers, so the other pointer is null.
    if (fake_timers) return fake_timers->QueryInterface(iid, out);
    return real_timers->NonDelegatingQueryInterface(iid, out);
  }
  return E_NOINTERFACE;
}

// -------------------------------------------------------------- event sink

EventSink::EventSink() {
  notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify_.pCallback = &EventSink::Callback;
  notify_.nMsgId = 1;
  // The sink's own address travels as user data, so the sink must stay in place and outlive
  // whoever holds this notification.
  notify_.nUserData = reinterpret_cast<uint64_t>(this);
}

// Runs on the notifying thread and recovers the sink from the user value. The session id is
// narrowed to 16 bits, the width the queries compare.
int EventSink::Callback(uint32_t, uint64_t code, int64_t session_id, uint32_t, uint64_t user) {
  auto* self = reinterpret_cast<EventSink*>(user);
  {
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->notes_.emplace_back(static_cast<uint32_t>(code), static_cast<uint16_t>(session_id));
  }
  // Waking waiters after the lock is released spares them from blocking on it straight away.
  self->arrived_.notify_all();
  return 1;
}

// Zero acts as a wildcard for either argument. With notes (1,5), (1,6) and (2,5), code 1 with id 0
// gives 2, and code 0 with id 5 also gives 2. The caller must hold the mutex.
int EventSink::CountLocked(uint32_t code, uint16_t id) const {
  int n = 0;
  for (auto& [c, s] : notes_) {
    if ((code == 0 || c == code) && (id == 0 || s == id)) ++n;
  }
  return n;
}

int EventSink::Count(uint32_t code, uint16_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  return CountLocked(code, id);
}

// Counts everything since the last Reset, so notes that came before the call satisfy it at once.
// Having more than the requested number also succeeds.
bool EventSink::WaitCount(uint32_t code, int count, uint16_t id, int limit_ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  return arrived_.wait_for(hold, std::chrono::milliseconds(limit_ms),
                           [&] { return CountLocked(code, id) >= count; });
}

// Ids come in order of arrival and repeat if a session was noted twice. Unlike in the counts, code
// 0 is no wildcard here.
std::vector<uint16_t> EventSink::Ids(uint32_t code) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<uint16_t> ids;
  for (auto& [c, s] : notes_) {
    if (c == code) ids.push_back(s);
  }
  return ids;
}

void EventSink::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  notes_.clear();
}

// --------------------------------------------------------------- connector

namespace {

// Connects one session from its own thread. Unless it is stopped, a run ends in exactly one
// callback to the session, either success or failure.
class LoopbackConnector : public ISessionConnector, public WBASELIB::WThread {
 public:
  LoopbackConnector(CSessionGlobalConfig* globals, IConnectorNotify* session) : globals_(globals), session_(session) {}
  ~LoopbackConnector() override { StopThread(); }

  bool Start(const char* addr_link, std::vector<ServerAddrItem>*, uint32_t session_type, uint16_t app_id,
             uint16_t own_session_id, uint32_t, BOOL) override {
    // The parameters are stored before the thread starts, since the thread reads them without a
    // lock.
    link_ = addr_link;
    type_ = session_type;
    app_id_ = app_id;
    own_id_ = own_session_id;
    return StartThread() != FALSE;
  }
  // The qualified name is needed, as a plain call would come back to this override without end.
  void SetStop() override { WThread::SetStop(); }
  void Stop() override { StopThread(); }

 protected:
  int ThreadProcEx() override {
    // The link "fail" lets a test provoke a connect failure without opening a socket.
    if (link_ == "fail") {
      session_->OnSessionConnectFailed();
      return 0;
    }
    const size_t colon = link_.rfind(':');
    const uint16_t port = static_cast<uint16_t>(std::atoi(link_.c_str() + (colon == std::string::npos ? 0 : colon + 1)));
    IWNetwork* network = globals_->m_pNetwork;
    WBASE_NOTIFY notify;
    GetThreadMsgNotify(notify, 201);
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    const uint32_t sock = network->TCP_Connect(loopback, port, 0, &notify, own_id_);
    if (sock == 0) {
      session_->OnSessionConnectFailed();
      return 0;
    }
    IWBuffer* request = globals_->m_MsgWriter.MakeSessionReq(app_id_, own_id_, type_);
    bool succeeded = false;
    bool failed = false;
    bool stopped = false;
    SessionAckBody ack{};
    uint8_t version = 0;
    uint32_t local_ip = 0;
    uint16_t local_port = 0;
    const int64_t deadline = SteadyMs() + 5000;
    while (!succeeded && !failed && !stopped && SteadyMs() < deadline) {
      WBASE_MSG msg;
      // The short wait lets the loop look at its deadline again even when no message arrives.
      const int wait = WaitForThreadMsg(100, &msg);
      if (wait == WBASELIB::WTHREAD_WAIT_STOP) {
        stopped = true;
        break;
      }
      if (wait != WBASELIB::WTHREAD_WAIT_MSG) continue;
      // Queued messages are drained together, since the loop below pops all pending socket events
      // anyway. A stop among them must still be noticed.
      do {
        if (msg.message == WBASELIB::WTHREAD_MSG_STOP) stopped = true;
      } while (PeekMessage(&msg));
      while (WNET_EVENT* event = network->TCP_PopupMsg(sock, 0)) {
        // Events popped after the outcome is settled are not examined, but they still have to be
        // freed below.
        if (!succeeded && !failed) {
          if (event->nEventType == WNET_EVENT_TCP_CONNECTED) {
            globals_->m_MsgWriter.WriteData(request, sock, TRUE, 0, 0);
          } else if (event->nEventType == WNET_EVENT_TCP_DATA && event->nDataLen == SESSION_ACK_LEN &&
                     ParseSessionAck(event->pData, event->nDataLen, &ack) &&
                     SessionReadU16(event->pData + 2) == own_id_) {
            // An accepted session still fails if its security type is unsupported, because no
            // cipher could be created for it.
            succeeded = ack.bResult == SESSION_ACK_ACCEPTED && CSessionSecurityFacroty::IsSupported(ack.bSecurityType);
            failed = !succeeded;
            version = event->pData[4] & 0x0F;
            local_ip = event->dwLocalIP;
            local_port = event->wLocalPort;
          } else if (event->nEventType == WNET_EVENT_TCP_CLOSED ||
                     event->nEventType == WNET_EVENT_TCP_CONNECT_FAILED) {
            failed = true;
          }
        }
        network->TCP_FreeMsg(sock, event);
      }
    }
    if (request != nullptr) request->Release();
    // Stop is tested before success, so a connection completed in the same pass is closed and the
    // session gets no callback.
    if (stopped) {
      network->TCP_Close(sock);
      return 0;
    }
    // Covers refusal, a closed or failed connection, and the deadline running out.
    if (!succeeded) {
      network->TCP_Close(sock);
      session_->OnSessionConnectFailed();
      return 0;
    }
    ServerAddrItem item{loopback, port, SESSION_ADDR_TCP};
    // The socket stays open here and passes to the session together with the cipher and the peer's
    // session id.
    session_->OnSessionConnectSucceed(item, CSessionSecurityFacroty::CreateSecurity(ack.bSecurityType), version,
                                      ack.bSecurityType, ack.wSrcSessionID, sock, local_ip, local_port);
    return 0;
  }

 private:
  CSessionGlobalConfig* globals_;
  IConnectorNotify* session_;
  std::string link_;
  uint32_t type_ = 0;
  uint16_t app_id_ = 0;
  uint16_t own_id_ = 0;
};

}  // namespace

std::unique_ptr<ISessionConnector> MakeLoopbackConnector(CSessionGlobalConfig* globals, IConnectorNotify* session) {
  return std::make_unique<LoopbackConnector>(globals, session);
}

// ----------------------------------------------------------------- harness

ManagerHarness::ManagerHarness(bool fake_timers, BOOL server_mode)
    : factory(fake_timers), manager_(std::make_unique<CWSessionManager>(&outer_, &factory)),
      server_mode_(server_mode) {
  if (factory.fake_timers) {
    // The clock callback keeps this plain pointer, so the factory must live as long as the manager
    // can ask for the time.
    FakeTimerManager* timers = factory.fake_timers.get();
    manager_->GetGlobalConfig()->SetClock([timers] { return timers->Now(); });
  }
  // Installed with real and fake timers alike, and before Start, so that sessions connect over
  // loopback.
  manager_->GetGlobalConfig()->SetConnectorFactory(&MakeLoopbackConnector);
}

ManagerHarness::~ManagerHarness() { Stop(); }

bool ManagerHarness::Start() {
  if (WNET_Init(TRUE, TRUE, 1000, 1000, "") != WNET_OK) return false;
  // Recorded apart from the manager's state, so Stop releases the network even if the manager
  // fails to start.
  wnet_ = true;
  started_ = manager_->Start(&factory, server_mode_) == S_OK;
  return started_;
}

// The manager stops first because it still uses the network. Clearing the flags makes a second
// call, such as the destructor's, do nothing.
void ManagerHarness::Stop() {
  if (started_) manager_->Stop();
  started_ = false;
  if (wnet_) WNET_Release();
  wnet_ = false;
}

// Works only with fake timers, as the pointer is null otherwise. The manager's count of timer
// messages tells the clock when each expiry has been handled.
void ManagerHarness::Advance(uint32_t ms) {
  factory.fake_timers->Advance(ms, [this] { return manager_->GetTimerMessageCount(); });
}

uint32_t ManagerHarness::Now() { return manager_->GetGlobalConfig()->Now(); }

// Returns 0 if no session could be created or the created event did not come in time. Events
// queued before that one are discarded by the wait.
uint16_t ManagerHarness::Connect(uint16_t port, uint32_t session_type, uint16_t app_id, int limit_ms) {
  const std::string link = "127.0.0.1:" + std::to_string(port);
  const uint16_t id = manager_->CreateSession3(link.c_str(), session_type, app_id, sink.notify(), 0, FALSE);
  if (id == 0) return 0;
  SESSION_EVENT* created = WaitEvent(id, SESSION_EVENT_CREATED, limit_ms);
  if (created == nullptr) return 0;
  Free(created);
  return id;
}

// The caller takes over the events and must free them, for instance with FreeAll.
std::vector<SESSION_EVENT*> ManagerHarness::Drain(uint16_t id) {
  std::vector<SESSION_EVENT*> out;
  while (SESSION_EVENT* event = manager_->GetEvent(id)) out.push_back(event);
  return out;
}

// Events with other codes are freed on the way and cannot be waited for later, so wait for codes
// in the order they should occur. The deadline is checked only once the queue is empty, so a limit
// of 0 still searches what is queued. The caller frees the returned event.
SESSION_EVENT* ManagerHarness::WaitEvent(uint16_t id, uint32_t code, int limit_ms) {
  const int64_t deadline = SteadyMs() + limit_ms;
  for (;;) {
    while (SESSION_EVENT* event = manager_->GetEvent(id)) {
      if (event->nEventType == code) return event;
      Free(event);
    }
    if (SteadyMs() >= deadline) return nullptr;
    usleep(1000);
  }
}

void ManagerHarness::FreeAll(std::vector<SESSION_EVENT*>& events) {
  for (SESSION_EVENT* event : events) Free(event);
  // Clearing the list keeps the freed pointers from being used or freed again.
  events.clear();
}

}  // namespace sessiontest
