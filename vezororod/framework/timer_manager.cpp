/*
 * Hands out timers that are slots of one timer wheel and runs the thread that fires them. A timer
 * comes either as an object, whose destructor frees its slot or group, or as a number from
 * AllocTimer that must go back through FreeTimer. Arming a timer that is due sooner than planned
 * posts a message that wakes the thread. The thread then polls the wheel, and expired timers reach
 * OnTimerExpired, which builds the timer id and delivers the notification.
 */
#include "vezororod/framework/timer_manager.h"

#include <cstring>
#include <new>

#include "baselib/wbase_time.h"
#include "vezororod/framework/framework_log.h"

namespace {

constexpr const char* kTimerManagerLog = "timermanager";

}  // namespace

// One single timer: a slot of the wheel, freed when the object goes.
class TimerManager::CTimer final : public IZoTimer {
 public:
  CTimer(TimerManager* owner, int32_t slot)
      : owner_(owner), slot_(slot), id_(static_cast<uint32_t>(slot) + ZO_TIMER_SINGLE_ID_BASE) {}
  // Calls back into the manager through a plain pointer, so the manager must outlive the timers it
  // created.
  ~CTimer() override { owner_->FreeSlot(slot_, kKindObject); }

  bool SetTimer(uint32_t nMode, int32_t nInterval, const ZoTimerNotify* pNotify) override {
    return owner_->ArmSlot(slot_, nMode, nInterval, pNotify);
  }
  bool KillTimer() override { return owner_->DisarmSlot(slot_); }
  bool IsTimerSet() override { return owner_->IsSlotArmed(slot_); }
  bool IsMyTimer(uint32_t nTimerId) override { return nTimerId == id_; }

 private:
  TimerManager* owner_;
  int32_t slot_;
  uint32_t id_;
};

// One group of timers: a run of slots, freed when the object goes.
class TimerManager::CGroupTimer final : public IZoGroupTimer {
 public:
  CGroupTimer(TimerManager* owner, uint8_t group) : owner_(owner), group_(group) {}
  ~CGroupTimer() override { owner_->FreeGroup(group_); }

  bool SetTimer(uint16_t nIndex, uint32_t nMode, int32_t nInterval, const ZoTimerNotify* pNotify) override {
    return owner_->ArmGroupMember(group_, nIndex, nMode, nInterval, pNotify);
  }
  bool KillTimer(uint16_t nIndex) override { return owner_->DisarmGroupMember(group_, nIndex); }
  bool IsTimerSet(uint16_t nIndex) override { return owner_->IsGroupMemberArmed(group_, nIndex); }
  // The top byte of an id is the group and the low bits are the index: 0x03000005 is index 5 of
  // group 3.
  bool IsMyTimer(uint32_t nTimerId) override { return (nTimerId >> 24) == group_; }
  // Takes the index without looking at the group, so an id from another group gives an index too.
  // IsMyTimer has to be asked first.
  uint16_t GetTimerIndex(uint32_t nTimerId) override { return static_cast<uint16_t>(nTimerId & 0xFFFF); }

 private:
  TimerManager* owner_;
  uint8_t group_;
};

TimerManager::TimerManager(IUnknown* outer, Clock clock)
    : FRAMEWORKSDK::CFrameUnknown("TimerManager", outer, nullptr), clock_(std::move(clock)) {
  // Set up now rather than at Start: a component may create and arm its
  // timers before the thread runs, and those calls need the lock.
  Init(&wheel_lock_, &TimerManager::OnTimerExpired, this);
}

// The thread runs on this object, so it must end before the members are destroyed.
TimerManager::~TimerManager() { Stop(); }

HRESULT TimerManager::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IZoTimerManager) return GetComponentInterface(static_cast<IZoTimerManager*>(this), out);
  if (iid == IID_ITimerAllocator) return GetComponentInterface(static_cast<ITimerAllocator*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

std::shared_ptr<IZoTimer> TimerManager::CreateTimer() {
  const int32_t slot = AllocSlot(kKindObject);
  if (slot < 0) return nullptr;
  IZoTimer* timer = new (std::nothrow) CTimer(this, slot);
  if (timer == nullptr) {
    // Freed by hand because no object exists yet to do it. From the next return on the destructor
    // is responsible, even if shared_ptr fails to allocate and deletes the timer itself.
    FreeSlot(slot, kKindObject);
    return nullptr;
  }
  return std::shared_ptr<IZoTimer>(timer);
}

std::shared_ptr<IZoGroupTimer> TimerManager::CreateGroupTimer(uint8_t nGroup, uint16_t nCount) {
  if (!AllocGroup(nGroup, nCount)) return nullptr;
  IZoGroupTimer* group = new (std::nothrow) CGroupTimer(this, nGroup);
  if (group == nullptr) {
    FreeGroup(nGroup);
    return nullptr;
  }
  return std::shared_ptr<IZoGroupTimer>(group);
}

int TimerManager::DumpFree() { return DumpFreeSlots(); }

int TimerManager::DumpTimers() { return DumpArmedSlots(); }

// Returns 0 for a null notification, an interval of zero or above the maximum, and when no slot
// can be had or armed. Intervals below the minimum are raised to it rather than refused.
uint32_t TimerManager::AllocTimer(uint32_t nInterval, const WBASE_NOTIFY* pNotify) {
  if (pNotify == nullptr || nInterval == 0) return 0;
  if (nInterval > kMaxIntervalMs) return 0;
  if (nInterval < kMinAllocIntervalMs) nInterval = kMinAllocIntervalMs;
  ZoTimerNotify notify;
  std::memset(&notify, 0, sizeof(notify));
  notify.Notify = *pNotify;
  notify.nExtraData = 0;
  if (pNotify->nNotifyMode == WBASE_NOTIFYMODE_CALLBACK) {
    // The caller's function has a different signature from the one the wheel's notification
    // expects. CallIdCallback takes its place and the real function travels in nExtraData, which
    // OnTimerExpired passes on as lParam.
    notify.Notify.pCallback = &TimerManager::CallIdCallback;
    notify.nExtraData = reinterpret_cast<uintptr_t>(pNotify->pCallback);
  }
  const int32_t slot = AllocSlot(kKindId);
  if (slot < 0) return 0;
  if (!ArmSlot(slot, ZO_TIMER_PERIODIC, static_cast<int32_t>(nInterval), &notify)) {
    FreeSlot(slot, kKindId);
    return 0;
  }
  return static_cast<uint32_t>(slot) + ZO_TIMER_SINGLE_ID_BASE;
}

HRESULT TimerManager::FreeTimer(uint32_t nTimerId) {
  // Zero is AllocTimer's failure value. Other ids must carry the single-timer base in the top
  // byte, which keeps group timer ids out; the low 24 bits are the slot.
  if (nTimerId == 0 || (nTimerId & 0xFF000000u) != ZO_TIMER_SINGLE_ID_BASE) return E_UNEXPECTED;
  const int32_t slot = static_cast<int32_t>(nTimerId & 0x00FFFFFFu);
  return FreeSlot(slot, kKindId) ? S_OK : E_UNEXPECTED;
}

BOOL TimerManager::Start() { return StartThread(); }

void TimerManager::Stop() { StopThread(); }

uint64_t TimerManager::timeGetTime() { return clock_ ? clock_() : WBASELIB::MonotonicTickMs(); }

int TimerManager::CallIdCallback(uint32_t, uint64_t wParam, int64_t lParam, uint32_t, uint64_t nUserData) {
  // The caller's function was stored as an integer; it goes back to its own
  // type before the call.
  auto callback = reinterpret_cast<TIMER_ID_CALLBACK>(static_cast<uintptr_t>(lParam));
  // wParam holds the timer id built in OnTimerExpired, which fits in 32 bits.
  if (callback != nullptr) callback(static_cast<uint32_t>(wParam), nUserData);
  return 1;
}

int TimerManager::ThreadProcEx() {
  // Sleeps until the first armed timer comes due, woken early by an arming
  // that comes due sooner (OnEarlierArming) and by the stop.
  for (;;) {
    const uint32_t wait = PlanNextPoll(kIdleWaitMs, kPollIntervalMs);
    WBASE_MSG msg;
    // A stop leaves before the poll, so timers due at that moment are not fired.
    if (WaitForThreadMsg(wait, &msg) == WBASELIB::WTHREAD_WAIT_STOP) break;
    // Wake messages carry no data, so the queue is emptied and one poll serves them together.
    while (PeekMessage(&msg)) {
    }
    Poll();
  }
  return 0;
}

// The message has no handler of its own; its arrival ends the wait, and the loop then plans a new
// one.
void TimerManager::OnEarlierArming() { PostThreadMessage(this, kWakeMessage, 0, 0); }

void TimerManager::OnTimerExpired(void*, uint8_t group, uint32_t index, ZoTimerNotify* notify) {
  const uint32_t id = static_cast<uint32_t>(group) * 0x1000000u + index;
  // A failed delivery is only traced. Nothing here retries it or disarms the timer.
  if (WBASELIB::DeliverNotify(&notify->Notify, id, static_cast<int64_t>(notify->nExtraData))) return;
  FW_LOG(Zorvex::LogLevelTrace, kTimerManagerLog,
         "Failed to notify timer out event, Notify.nNotifyMode: %d, groupnum = %d, id_idx = %d, result: %d.\n",
         static_cast<int>(notify->Notify.nNotifyMode), static_cast<int>(group), static_cast<int>(index), 0);
}
