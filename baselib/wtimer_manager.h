// The base library's timer thread: owners register periodic timers (an
// ITimer object or a plain callback with a 64-bit user value) and the thread
// calls them once their interval has passed. Timers sit on decimal timing
// levels, one per power of ten between the tick and the longest interval;
// a level is examined ten times less often than the one below it, so a timer
// is looked at about as often as its interval needs. The socket layer runs
// one with a 10 s tick (one level), the media QoS layer one with a 10 ms tick
// and a 10 s longest interval (four levels).
//
// Threads: StartTimer, StopTimer, SetClock and destruction belong to the
// owner's thread. AddTimer and RemoveTimer may be called from any thread,
// from inside a timer callback too. Callbacks run on the timer thread with
// their level's lock held, so a callback that blocks delays every other
// timer. Every timer gets an id of its own, also when it reuses a pooled
// record; ids come back only after the 32-bit count wraps, and never while
// still in use, so a stale id never ends a newer timer. Once
// RemoveTimer returns, the timer's callback is not started again; called
// from another thread while that timer's callback runs, RemoveTimer waits
// for the callback to return, so the owner may free the timer's target right
// after it. It must therefore not be called while holding a lock that the
// same timer's callback takes.
//
// Time is read from the monotonic clock (or from an ITimerClock set for
// tests) in 64-bit milliseconds; the thread sleeps until the next tick is
// due, and after a stall it catches up with one examination per level.
// Inside one of its own callbacks StopTimer only asks the thread to end,
// and the manager must not be destroyed there.
//
// Lock order: the state lock (reader side in AddTimer/RemoveTimer from
// other threads than the timer thread), then a level's lock, then the map
// lock, then the callback lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "baselib/wbasetype.h"
#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wmsg_queue.h"
#include "baselib/wthread.h"

namespace WBASELIB {

class WLog;

// The object form of a timer. A result of WTIMER_RESULT_END ends the timer;
// any other result keeps it running.
class ITimer {
 public:
  virtual ~ITimer() = default;
  virtual int OnTimer(uint32_t nTimerID) = 0;
};

// The callback form of a timer: (timer id, user value) → the same result as
// ITimer::OnTimer.
typedef int (*TimerCallback)(uint32_t nTimerID, uint64_t nUserData);

// A timer result that ends the timer.
constexpr int WTIMER_RESULT_END = 1;

class ITimerManager {
 public:
  virtual ~ITimerManager() = default;
  // Starts the timer thread; the argument is accepted and not used.
  virtual BOOL StartTimer(BOOL bSuspend) = 0;
  // Stops the thread and forgets every timer; ids restart at 1.
  virtual void StopTimer() = 0;
  // Registers a timer; its id, or 0 when the manager is not started, the
  // target is null or no record can be had.
  virtual uint32_t AddTimer(ITimer* pTimer, uint32_t nInterval) = 0;
  virtual uint32_t AddTimer(TimerCallback pCallback, uint64_t nUserData, uint32_t nInterval) = 0;
  // Ends a timer; an id that is not registered is ignored.
  virtual void RemoveTimer(uint32_t nTimerID) = 0;
};

// Where the manager reads the time, in milliseconds that never go back.
// Tests install one they can advance; it must outlive the manager's use.
class ITimerClock {
 public:
  virtual ~ITimerClock() = default;
  virtual uint64_t NowMs() = 0;
};

class WTimerManager : public WThread, public ITimerManager {
 public:
  // Message types on the timer thread's own queue.
  static constexpr uint32_t MSG_REMOVE_TIMER = 200;  // first value: timer id
  static constexpr uint32_t MSG_STOP = 201;
  static constexpr uint32_t MSG_PROCESS_LEVEL = 202;  // first value: level index
  static constexpr uint32_t MSG_FLUSH = 203;          // first value: flush number

  static constexpr uint32_t kPoolBlock = 100;
  static constexpr uint32_t kQueueSize = 1000;

  // One registered timer (a pooled record).
  struct TimerNode {
    // 1 while the timer runs; 0 once removed (it may still sit in its
    // level's list until the timer thread unlinks it).
    std::atomic<uint32_t> active{0};
    uint32_t id = 0;
    uint32_t interval = 0;
    uint32_t level = 0;
    // When the timer was added or last fired.
    uint64_t last_time = 0;
    ITimer* timer = nullptr;
    TimerCallback callback = nullptr;
    uint64_t user_data = 0;
    bool linked = false;
    TimerNode* next = nullptr;
    TimerNode* prev = nullptr;
  };

  // One record on the timer thread's queue.
  struct TimerMsg {
    uint32_t type = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
  };

  // `nTick` is the examination period of level 0 and `nLongest` the longest
  // interval to be served well, both in milliseconds; the levels are made
  // here. A tick of 0 gives no levels, and StartTimer then fails. The log is
  // stored and not written to.
  WTimerManager(uint32_t nTick, uint32_t nLongest, WLog* pLog = nullptr);
  ~WTimerManager() override;

  int ThreadProcEx() override;

  void RemoveTimer(uint32_t nTimerID) override;
  uint32_t AddTimer(ITimer* pTimer, uint32_t nInterval) override;
  uint32_t AddTimer(TimerCallback pCallback, uint64_t nUserData, uint32_t nInterval) override;
  // TRUE when the thread runs afterwards. Calling it while started does
  // nothing more.
  BOOL StartTimer(BOOL bSuspend = FALSE) override;
  // From the owner's thread: stops and joins the thread, then forgets every
  // timer. From inside a timer callback it only asks the thread to end; the
  // owner's next StartTimer, StopTimer or the destructor finishes the job.
  void StopTimer() override;

  // Only while stopped; null goes back to the monotonic clock.
  void SetClock(ITimerClock* pClock);
  // Waits until the timer thread has caught up with the clock and handled
  // every message queued so far (removals, level examinations); FALSE when
  // the thread does not run or the time ran out. For tests and for owners
  // that need a removal to have taken effect. Not from a timer callback.
  BOOL Flush(uint32_t nTimeoutMs);

  uint32_t GetLevelCount() const { return count_; }
  // The interval of a level in ms; 0 for a level that does not exist.
  uint32_t GetLevelInterval(uint32_t nLevel) const;
  // The level a timer of this interval is put on.
  uint32_t ChooseLevel(uint32_t nInterval) const;
  // Timers registered and not yet removed.
  uint32_t GetTimerCount();
  uint32_t GetTick() const { return tick_; }
  uint32_t GetLongest() const { return longest_; }

 protected:
  // One tick: posts the examination of every level that is due and has
  // timers. Timer thread only.
  void OnTimeProc(uint32_t nUnused);
  // Walks a level and fires the timers that are due. Timer thread only.
  void ProcessTimerEvent(uint32_t nLevel);
  BOOL PushMsg(uint32_t nType, uint32_t nValue1, uint32_t nValue2);
  // Gives the node a fresh id, links it on its level and returns the id.
  uint32_t InternalAddTimer(TimerNode* pNode);
  void InternalRemoveTimer(uint32_t nTimerID);

 private:
  struct Level {
    uint32_t interval = 0;
    uint32_t half_interval = 0;
    WLock lock;
    TimerNode* head = nullptr;  // newest first; guarded by `lock`
    // Nodes linked; read without the lock to skip empty levels.
    std::atomic<uint32_t> size{0};
    // Level i > 0: ticks of level i - 1 since this level was last due.
    // Timer thread only.
    uint32_t counter = 0;
    // A MSG_PROCESS_LEVEL for this level waits in the queue. Timer thread
    // only: one waiting examination covers any number of due ticks.
    bool pending = false;
  };

  // Holds the state lock's reader side, except on the timer thread.
  class StateReader {
   public:
    explicit StateReader(WTimerManager* mgr);
    ~StateReader();
    StateReader(const StateReader&) = delete;
    StateReader& operator=(const StateReader&) = delete;

   private:
    WRWLock* lock_;
  };

  uint64_t Now();
  uint32_t AddNode(ITimer* pTimer, TimerCallback pCallback, uint64_t nUserData, uint32_t nInterval);
  void HandleMsg(const TimerMsg& msg);
  void PostLevel(uint32_t nLevel);
  void CompleteFlushIfIdle();
  // Unlinks a node from its level (caller holds the level's lock).
  void UnlinkLocked(Level& level, TimerNode* node);
  // Drops every timer, message and record. Only with the thread joined.
  void ForgetAll();
  void FinishStop();
  bool OnTimerThread() const { return timer_thread_.load() == std::this_thread::get_id(); }

  WElementAllocator<TimerNode> node_pool_;
  WElementAllocator<TimerMsg> msg_pool_;
  WMsgQueue<TimerMsg> queue_;
  std::unique_ptr<Level[]> levels_;
  uint32_t count_ = 0;

  // Guards the id map and the next id.
  WLock map_lock_;
  std::map<uint32_t, TimerNode*> id_map_;
  uint32_t next_id_ = 1;

  // Set while the timer thread is inside a callback; removals then leave
  // the node linked and post MSG_REMOVE_TIMER instead.
  std::atomic<uint32_t> in_callback_{0};
  // The id whose callback runs now (0: none), so that a removal from
  // another thread can wait for it.
  std::mutex callback_mutex_;
  std::condition_variable callback_done_;
  uint32_t running_id_ = 0;

  // Readers: AddTimer and RemoveTimer off the timer thread; writer:
  // forgetting every timer.
  WRWLock state_lock_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_flag_{false};
  // The thread stopped itself from a callback; its records still need
  // forgetting.
  std::atomic<bool> stop_pending_{false};
  std::atomic<std::thread::id> timer_thread_{};

  const uint32_t tick_;
  const uint32_t longest_;
  std::atomic<ITimerClock*> clock_{nullptr};
  // The time base of the tick count, read by StartTimer.
  uint64_t base_time_ = 0;

  std::mutex flush_mutex_;
  std::condition_variable flush_cv_;
  uint32_t flush_requested_ = 0;  // guarded by flush_mutex_
  uint32_t flush_done_ = 0;       // guarded by flush_mutex_
  bool flush_waiting_ = false;    // timer thread only: a flush awaits an empty queue
  uint32_t flush_seen_ = 0;       // timer thread only
};

}  // namespace WBASELIB
