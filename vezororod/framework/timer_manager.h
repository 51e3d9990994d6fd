// The framework's timer service: timer objects (IZoTimer), groups of timers
// (IZoGroupTimer) and bare periodic timer ids (ITimerAllocator) on one
// 10 ms timing wheel, polled by the manager's own thread when the first
// armed timer comes due (at least once a second, at most every 5 ms).
//
// An expiry is delivered with the timer id through the WBASE_NOTIFY the
// owner armed the timer with (mode 4 IWTimer sink, mode 5 function, mode 6
// message queue). Delivery runs on the timer thread with the manager's lock
// held: a handler may set, kill or free any timer, its own included; a thread
// that kills or frees a timer returns only after a delivery of that timer in
// progress has finished, so after KillTimer (or the timer object's
// destruction) returns, its sink is not called again. A handler must not wait
// for another thread that is itself waiting to use a timer.
//
// Ownership: the framework object holds the manager (aggregated). Timer and
// group objects keep a plain pointer to it and must be destroyed before it.
// Intervals are measured on the monotonic clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "baselib/wbase_notify.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "vezororod/framework/frame_unknown.h"
#include "vezororod/framework/ros_timer.h"

// {e6450b00-ea77-4fdb-b1bd-b4951130214e}
inline constexpr _GUID IID_IZoTimerManager = {
    0xe6450b00, 0xea77, 0x4fdb, {0xb1, 0xbd, 0xb4, 0x95, 0x11, 0x30, 0x21, 0x4e}};
// {270a386d-8e0b-4815-815a-abdfcfe7368f}
inline constexpr _GUID IID_ITimerAllocator = {
    0x270a386d, 0x8e0b, 0x4815, {0x81, 0x5a, 0xab, 0xdf, 0xcf, 0xe7, 0x36, 0x8f}};

// What a timer delivers on expiry: the notify record and a 64-bit value that
// travels as the second value of mode-5 and mode-6 deliveries.
struct ZoTimerNotify {
  WBASE_NOTIFY Notify;
  uint64_t nExtraData;
};

// The function a mode-5 WBASE_NOTIFY given to AllocTimer carries (cast to
// WBASE_NOTIFY_CALLBACK in its pCallback field): called with the timer id and
// the record's user value.
typedef void (*TIMER_ID_CALLBACK)(uint32_t nTimerId, uint64_t nUserData);
// Puts a TIMER_ID_CALLBACK into a record's pCallback field; AllocTimer turns
// it back into its own type before calling it.
inline WBASE_NOTIFY_CALLBACK ToNotifyCallback(TIMER_ID_CALLBACK callback) {
  return reinterpret_cast<WBASE_NOTIFY_CALLBACK>(reinterpret_cast<void (*)()>(callback));
}

// Timer modes.
constexpr uint32_t ZO_TIMER_ONCE = 0;
constexpr uint32_t ZO_TIMER_PERIODIC = 1;
// Group number of a single timer (top byte of its id).
constexpr uint32_t ZO_TIMER_SINGLE_ID_BASE = 0xFF000000u;

// One timer slot, owned through a shared pointer; its destructor frees the
// slot. Any thread.
class IZoTimer {
 public:
  // Arms the timer (mode 0 once, 1 periodic; interval in ms, counted in 10 ms
  // steps), replacing any earlier arming; the record is copied. False, with
  // the earlier arming kept, for a mode above 1, an interval below 0 or above
  // 2,621,430 ms, a periodic interval under 10 ms, or a null record.
  virtual bool SetTimer(uint32_t nMode, int32_t nInterval, const ZoTimerNotify* pNotify) = 0;
  // False when the timer was not armed.
  virtual bool KillTimer() = 0;
  virtual bool IsTimerSet() = 0;
  virtual bool IsMyTimer(uint32_t nTimerId) = 0;
  virtual ~IZoTimer() = default;
};

// A run of timer slots under one group number; member ids are the group
// number times 0x1000000 plus the member index. Its destructor frees the
// group. Any thread.
class IZoGroupTimer {
 public:
  virtual bool SetTimer(uint16_t nIndex, uint32_t nMode, int32_t nInterval, const ZoTimerNotify* pNotify) = 0;
  virtual bool KillTimer(uint16_t nIndex) = 0;
  virtual bool IsTimerSet(uint16_t nIndex) = 0;
  // Whether the id's top byte is this group's number.
  virtual bool IsMyTimer(uint32_t nTimerId) = 0;
  // The member index of an id: its low 16 bits.
  virtual uint16_t GetTimerIndex(uint32_t nTimerId) = 0;
  virtual ~IZoGroupTimer() = default;
};

class IZoTimerManager : public IUnknown {
 public:
  // An unarmed timer; empty when all 20,000 slots are taken.
  virtual std::shared_ptr<IZoTimer> CreateTimer() = 0;
  // Reserves group `nGroup` (below 200) with `nCount` members (1 to 60,000,
  // at most the free slots); empty when refused or the number is in use.
  virtual std::shared_ptr<IZoGroupTimer> CreateGroupTimer(uint8_t nGroup, uint16_t nCount) = 0;
  // Print the free count / the armed timers to standard output; 1.
  virtual int DumpFree() = 0;
  virtual int DumpTimers() = 0;
};

class ITimerAllocator : public IUnknown {
 public:
  // A periodic timer of `nInterval` ms (under 100 raised to 100) delivering
  // through a copy of `pNotify`; its id, or 0 for a null record, a zero or
  // too long interval, or no free slot. In mode 5 the record's function is a
  // TIMER_ID_CALLBACK (see above).
  virtual uint32_t AllocTimer(uint32_t nInterval, const WBASE_NOTIFY* pNotify) = 0;
  // Frees a timer returned by AllocTimer: 0, or 0x8000FFFF for 0, an id not
  // made by AllocTimer, or one already freed.
  virtual HRESULT FreeTimer(uint32_t nTimerId) = 0;
};

class TimerManager : public FRAMEWORKSDK::CFrameUnknown,
                     public IZoTimerManager,
                     public ITimerAllocator,
                     public RosTimer<ZoTimerNotify>,
                     public WBASELIB::WThread {
 public:
  // Milliseconds of a clock that never goes back; tests pass their own.
  using Clock = std::function<uint64_t()>;

  // The wait before a poll when timers were armed into the current bucket
  // during the last one, and the longest wait (nothing armed sooner).
  static constexpr uint32_t kPollIntervalMs = 5;
  static constexpr uint32_t kIdleWaitMs = 1000;
  // The thread message of an earlier arming.
  static constexpr uint32_t kWakeMessage = 200;
  static constexpr uint32_t kMinAllocIntervalMs = 100;

  // Aggregated under `outer` when given. Usable at once (timers can be
  // created and armed); they fire only while the thread runs. An empty
  // `clock` means the monotonic clock.
  explicit TimerManager(IUnknown* outer, Clock clock = {});
  // Stops the thread. Every timer and group object must be gone.
  ~TimerManager() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  std::shared_ptr<IZoTimer> CreateTimer() override;
  std::shared_ptr<IZoGroupTimer> CreateGroupTimer(uint8_t nGroup, uint16_t nCount) override;
  int DumpFree() override;
  int DumpTimers() override;

  uint32_t AllocTimer(uint32_t nInterval, const WBASE_NOTIFY* pNotify) override;
  HRESULT FreeTimer(uint32_t nTimerId) override;

  // Starts and stops the timer thread (framework start and release; owner's
  // thread). Start is TRUE when the thread runs afterwards.
  BOOL Start();
  void Stop();

  // The wheel's clock.
  uint64_t timeGetTime() override;
  void OnEarlierArming() override;

  // The mode-5 adapter of AllocTimer: calls the TIMER_ID_CALLBACK carried in
  // lParam with (wParam, nUserData); always 1.
  static int CallIdCallback(uint32_t nMsgId, uint64_t wParam, int64_t lParam, uint32_t nReserved,
                            uint64_t nUserData);

 protected:
  int ThreadProcEx() override;

 private:
  // The timer wheel takes and gives back its lock in separate calls, which
  // the thread-safety analysis cannot pair up.
  class MyLock : public RosLock {
   public:
    void Lock() override NO_THREAD_SAFETY_ANALYSIS { lock_.Lock(); }
    void UnLock() override NO_THREAD_SAFETY_ANALYSIS { lock_.UnLock(); }

   private:
    WBASELIB::WLock lock_;
  };
  class CTimer;
  class CGroupTimer;

  // Slot kinds, so that FreeTimer cannot free a timer object's slot.
  static constexpr uint8_t kKindObject = 0;
  static constexpr uint8_t kKindId = 1;

  static void OnTimerExpired(void* context, uint8_t group, uint32_t index, ZoTimerNotify* notify);

  Clock clock_;
  MyLock wheel_lock_;
};
