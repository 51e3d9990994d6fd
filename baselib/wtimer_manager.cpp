#include "baselib/wtimer_manager.h"

#include <algorithm>
#include <chrono>

#include "baselib/wbase_time.h"

namespace WBASELIB {

namespace {

// Levels whose interval (tick × 10^i) still fits the longest interval;
// `interval` is the largest power-of-ten multiple of the tick not above it.
uint32_t PowerOfTenSteps(uint32_t tick, uint64_t value) {
  uint32_t steps = 0;
  for (uint64_t p = static_cast<uint64_t>(tick) * 10; p <= value; p *= 10) ++steps;
  return steps;
}

// Whether flush number `done` has reached `wanted` (numbers wrap).
bool FlushReached(uint32_t done, uint32_t wanted) { return static_cast<int32_t>(done - wanted) >= 0; }

// Wakes the timer thread to plan its sleep again (a timer joined a level
// that was empty); handled as nothing.
constexpr uint32_t kMsgWake = 299;

}  // namespace

WTimerManager::WTimerManager(uint32_t nTick, uint32_t nLongest, WLog* pLog)
    : node_pool_(kPoolBlock), msg_pool_(kPoolBlock), queue_(kQueueSize), tick_(nTick),
      longest_(nLongest) {
  // One level per power of ten from the tick up to the longest interval;
  // a longest interval below the tick still gets the tick's own level.
  count_ = tick_ == 0 ? 0 : PowerOfTenSteps(tick_, longest_) + 1;
  if (count_ == 0) return;
  levels_.reset(new Level[count_]);
  uint64_t interval = tick_;
  for (uint32_t i = 0; i < count_; ++i, interval *= 10) {
    levels_[i].interval = static_cast<uint32_t>(interval);
    levels_[i].half_interval = interval <= 1 ? 1 : static_cast<uint32_t>(interval / 2);
  }
}

WTimerManager::~WTimerManager() { StopTimer(); }

// The timer thread never runs while timers are forgotten (that happens
// after it was joined), so its callbacks need not hold the state lock; it
// would otherwise be taken under a level lock, against the order above.
WTimerManager::StateReader::StateReader(WTimerManager* mgr)
    : lock_(mgr->OnTimerThread() ? nullptr : &mgr->state_lock_) {
  if (lock_) lock_->RDLock();
}

WTimerManager::StateReader::~StateReader() {
  if (lock_) lock_->RDUnLock();
}

uint64_t WTimerManager::Now() {
  ITimerClock* clock = clock_.load(std::memory_order_acquire);
  return clock ? clock->NowMs() : MonotonicTickMs();
}

void WTimerManager::SetClock(ITimerClock* pClock) { clock_.store(pClock, std::memory_order_release); }

uint32_t WTimerManager::GetLevelInterval(uint32_t nLevel) const {
  return nLevel < count_ ? levels_[nLevel].interval : 0;
}

uint32_t WTimerManager::ChooseLevel(uint32_t nInterval) const {
  if (count_ == 0) return 0;
  uint32_t level = std::min(PowerOfTenSteps(tick_, nInterval), count_ - 1);
  // A short interval that is not a whole multiple of the level below is
  // served by that lower level, which is examined often enough to keep its
  // period: 150 ms runs on the 10 ms level, not the 100 ms one. Long
  // intervals (5 periods of their level or more) stay where they are.
  uint64_t rest = nInterval;
  while (level > 0 && rest < 5ull * levels_[level].interval &&
         (rest / levels_[level - 1].interval) % 10 != 0) {
    rest = nInterval % levels_[level].interval;
    --level;
  }
  return level;
}

uint32_t WTimerManager::GetTimerCount() {
  WAutoLock hold(&map_lock_);
  return static_cast<uint32_t>(id_map_.size());
}

BOOL WTimerManager::StartTimer(BOOL /*bSuspend*/) {
  if (count_ == 0) return FALSE;
  // From a callback the thread is already there (or on its way out).
  if (OnTimerThread()) return started_.load() ? TRUE : FALSE;
  if (started_.load()) return TRUE;
  // A thread that stopped itself from a callback is joined and its timers
  // forgotten before a new one starts.
  FinishStop();
  stop_flag_.store(false);
  in_callback_.store(0);
  base_time_ = Now();
  const BOOL ok = StartThread(TRUE, nullptr);
  started_.store(ok != FALSE);
  return ok;
}

void WTimerManager::StopTimer() {
  started_.store(false);
  {
    // Flushes in progress end now rather than at their time-out.
    std::lock_guard<std::mutex> hold(flush_mutex_);
  }
  flush_cv_.notify_all();
  if (OnTimerThread()) {
    // Joining ourselves would never return, and the level being walked must
    // stay intact until the walk ends: only ask the loop to end.
    stop_flag_.store(true);
    stop_pending_.store(true);
    PushMsg(MSG_STOP, 0, 0);
    return;
  }
  FinishStop();
}

void WTimerManager::FinishStop() {
  if (IsStarted()) {
    stop_flag_.store(true);
    PushMsg(MSG_STOP, 0, 0);
    StopThread();
  }
  {
    WAutoWRLock hold(&state_lock_);
    ForgetAll();
  }
  stop_pending_.store(false);
}

void WTimerManager::ForgetAll() {
  {
    WAutoLock hold(&map_lock_);
    id_map_.clear();
    next_id_ = 1;
  }
  for (uint32_t i = 0; i < count_; ++i) {
    Level& level = levels_[i];
    WAutoLock hold(&level.lock);
    level.head = nullptr;
    level.size.store(0);
    level.counter = 0;
    level.pending = false;
  }
  while (TimerMsg* record = queue_.PopMsg(0)) msg_pool_.Free(record);
  node_pool_.Clear();
  msg_pool_.Clear();
  in_callback_.store(0);
  {
    std::lock_guard<std::mutex> hold(callback_mutex_);
    running_id_ = 0;
  }
  callback_done_.notify_all();
  {
    std::lock_guard<std::mutex> hold(flush_mutex_);
    flush_done_ = flush_requested_;
    flush_waiting_ = false;
  }
  flush_cv_.notify_all();
}

uint32_t WTimerManager::AddTimer(ITimer* pTimer, uint32_t nInterval) {
  if (!pTimer) return 0;
  return AddNode(pTimer, nullptr, 0, nInterval);
}

uint32_t WTimerManager::AddTimer(TimerCallback pCallback, uint64_t nUserData, uint32_t nInterval) {
  if (!pCallback) return 0;
  return AddNode(nullptr, pCallback, nUserData, nInterval);
}

uint32_t WTimerManager::AddNode(ITimer* pTimer, TimerCallback pCallback, uint64_t nUserData,
                                uint32_t nInterval) {
  StateReader hold(this);
  if (!started_.load()) return 0;
  TimerNode* node = node_pool_.Alloc();
  if (!node) return 0;
  node->interval = nInterval;
  node->last_time = Now();
  node->timer = pTimer;
  node->callback = pTimer ? nullptr : pCallback;
  node->user_data = pTimer ? 0 : nUserData;
  node->linked = false;
  node->next = node->prev = nullptr;
  node->active.store(1);
  // The id comes back from the call: once linked, the timer may fire, end
  // and its node go to another timer before we could read it from there.
  return InternalAddTimer(node);
}

uint32_t WTimerManager::InternalAddTimer(TimerNode* pNode) {
  const uint32_t index = ChooseLevel(pNode->interval);
  pNode->level = index;
  Level& level = levels_[index];
  // The level's lock is held across both steps, so a walk or a removal
  // never sees the node in the map but not yet linked.
  WAutoLock hold_level(&level.lock);
  uint32_t id;
  {
    WAutoLock hold_map(&map_lock_);
    // Every timer gets an id of its own, also when it reuses a node: a
    // stale id (a removal still queued, an owner's late RemoveTimer) then
    // names nothing instead of a newer timer. After a wrap, ids still in
    // use are skipped.
    id = next_id_;
    while (id == 0 || id_map_.count(id) != 0) ++id;
    next_id_ = id + 1;
    pNode->id = id;
    id_map_.emplace(id, pNode);
  }
  pNode->prev = nullptr;
  pNode->next = level.head;
  if (level.head) level.head->prev = pNode;
  level.head = pNode;
  pNode->linked = true;
  // The thread plans its sleep by the levels that hold timers: one that was
  // empty may come due before the planned wake-up.
  if (level.size.fetch_add(1) == 0 && !OnTimerThread()) PushMsg(kMsgWake, 0, 0);
  return id;
}

void WTimerManager::UnlinkLocked(Level& level, TimerNode* node) {
  if (!node->linked) return;
  if (node->prev) {
    node->prev->next = node->next;
  } else {
    level.head = node->next;
  }
  if (node->next) node->next->prev = node->prev;
  node->next = node->prev = nullptr;
  node->linked = false;
  level.size.fetch_sub(1);
}

void WTimerManager::RemoveTimer(uint32_t nTimerID) {
  if (nTimerID == 0) return;
  StateReader hold(this);
  if (!started_.load()) {
    // Stopping: the timers are forgotten anyway, but a callback of this
    // timer may still be running on the thread being stopped.
    if (!OnTimerThread()) {
      std::unique_lock<std::mutex> wait(callback_mutex_);
      callback_done_.wait(wait, [&] { return running_id_ != nTimerID; });
    }
    return;
  }
  InternalRemoveTimer(nTimerID);
}

void WTimerManager::InternalRemoveTimer(uint32_t nTimerID) {
  const bool other_thread = !OnTimerThread();
  auto wait_for_callback = [&] {
    if (!other_thread) return;
    std::unique_lock<std::mutex> wait(callback_mutex_);
    callback_done_.wait(wait, [&] { return running_id_ != nTimerID; });
  };

  if (in_callback_.load()) {
    // A walk is inside a callback and holds its level: leave the node
    // linked, inactive, and let the thread unlink it later.
    bool found = false;
    {
      WAutoLock hold(&map_lock_);
      auto it = id_map_.find(nTimerID);
      if (it != id_map_.end()) {
        it->second->active.store(0);
        found = true;
      }
    }
    wait_for_callback();
    // Should the message be lost, the next walk of the level removes the
    // inactive node itself.
    if (found) PushMsg(MSG_REMOVE_TIMER, nTimerID, 0);
    return;
  }

  TimerNode* node = nullptr;
  {
    WAutoLock hold(&map_lock_);
    auto it = id_map_.find(nTimerID);
    if (it != id_map_.end()) {
      node = it->second;
      node->active.store(0);
      id_map_.erase(it);
    }
  }
  // A walk may have started this timer's callback after the check above.
  wait_for_callback();
  if (!node || node->level >= count_) return;
  Level& level = levels_[node->level];
  {
    WAutoLock hold(&level.lock);
    UnlinkLocked(level, node);
  }
  node_pool_.Free(node);
}

BOOL WTimerManager::PushMsg(uint32_t nType, uint32_t nValue1, uint32_t nValue2) {
  TimerMsg* record = msg_pool_.Alloc();
  if (!record) return FALSE;
  record->type = nType;
  record->value1 = nValue1;
  record->value2 = nValue2;
  if (!queue_.PushMsg(record)) {
    msg_pool_.Free(record);
    return FALSE;
  }
  return TRUE;
}

void WTimerManager::PostLevel(uint32_t nLevel) {
  Level& level = levels_[nLevel];
  // An examination still queued covers this tick too: a walk fires every
  // timer that is due by the time it runs.
  if (level.pending) return;
  if (PushMsg(MSG_PROCESS_LEVEL, nLevel, 0)) level.pending = true;
}

void WTimerManager::OnTimeProc(uint32_t /*nUnused*/) {
  if (levels_[0].size.load() != 0) PostLevel(0);
  for (uint32_t i = 0; i + 1 < count_; ++i) {
    Level& upper = levels_[i + 1];
    if (++upper.counter < 10) break;
    upper.counter = 0;
    if (upper.size.load() != 0) PostLevel(i + 1);
  }
}

void WTimerManager::ProcessTimerEvent(uint32_t nLevel) {
  if (nLevel >= count_) return;
  Level& level = levels_[nLevel];
  const uint64_t now = Now();
  WAutoLock hold(&level.lock);
  TimerNode* node = level.head;
  while (node && !stop_flag_.load()) {
    int result = 0;
    bool fire = false;
    {
      // The activity check and the mark of the running id are one step, so
      // a removal either sees the callback running or stops it starting.
      std::lock_guard<std::mutex> guard(callback_mutex_);
      if (node->active.load() == 0) {
        result = WTIMER_RESULT_END;
      } else {
        const uint64_t elapsed = now >= node->last_time ? now - node->last_time : 0;
        if (elapsed >= node->interval || node->interval - elapsed < level.half_interval) {
          fire = true;
          running_id_ = node->id;
          in_callback_.store(1);
        }
      }
    }
    if (fire) {
      const uint32_t id = node->id;
      result = node->timer ? node->timer->OnTimer(id) : node->callback(id, node->user_data);
      in_callback_.store(0);
      // Measured from this firing, not from when it was due.
      node->last_time = now;
      {
        std::lock_guard<std::mutex> guard(callback_mutex_);
        running_id_ = 0;
      }
      callback_done_.notify_all();
    }
    // Removals made by the callback were deferred, so the node and its
    // successor are still linked here.
    TimerNode* next = node->next;
    if (result == WTIMER_RESULT_END) InternalRemoveTimer(node->id);
    node = next;
  }
}

void WTimerManager::HandleMsg(const TimerMsg& msg) {
  switch (msg.type) {
    case MSG_REMOVE_TIMER:
      InternalRemoveTimer(msg.value1);
      break;
    case MSG_STOP:
      stop_flag_.store(true);
      break;
    case MSG_PROCESS_LEVEL:
      if (msg.value1 < count_) {
        levels_[msg.value1].pending = false;
        ProcessTimerEvent(msg.value1);
      }
      break;
    case MSG_FLUSH:
      flush_waiting_ = true;
      flush_seen_ = msg.value1;
      break;
    default:
      break;
  }
}

void WTimerManager::CompleteFlushIfIdle() {
  if (!flush_waiting_ || queue_.GetMsgCount() != 0) return;
  flush_waiting_ = false;
  {
    std::lock_guard<std::mutex> hold(flush_mutex_);
    flush_done_ = flush_seen_;
  }
  flush_cv_.notify_all();
}

BOOL WTimerManager::Flush(uint32_t nTimeoutMs) {
  if (!started_.load() || OnTimerThread()) return FALSE;
  uint32_t wanted;
  {
    std::lock_guard<std::mutex> hold(flush_mutex_);
    wanted = ++flush_requested_;
  }
  if (!PushMsg(MSG_FLUSH, wanted, 0)) return FALSE;
  std::unique_lock<std::mutex> hold(flush_mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  flush_cv_.wait_until(hold, deadline, [&] { return FlushReached(flush_done_, wanted) || !started_.load(); });
  return FlushReached(flush_done_, wanted) && started_.load() ? TRUE : FALSE;
}

int WTimerManager::ThreadProcEx() {
  timer_thread_.store(std::this_thread::get_id());
  const uint64_t base = base_time_;
  // Ticks processed since the time base (level 0's counter).
  uint64_t ticks = 0;
  // A whole cycle of the highest level: skipping a multiple of it leaves
  // every level's counter where it was.
  uint64_t cycle = 1;
  for (uint32_t i = 1; i < count_; ++i) cycle *= 10;

  while (!stop_flag_.load() && !IsStopRequested()) {
    // Sleep until the next tick is due, not a whole tick from now, so the
    // time spent walking the levels does not push every later tick back.
    uint64_t now = Now();
    uint64_t elapsed = now >= base ? now - base : 0;
    // Ticks until the first level holding timers is examined; without any,
    // only a message (a new timer, a removal, the stop) ends the wait.
    uint64_t busy = 0;
    if (count_ > 0 && levels_[0].size.load() != 0) {
      busy = 1;
    } else {
      uint64_t until = 0;
      uint64_t step = 1;
      for (uint32_t i = 1; i < count_; ++i, step *= 10) {
        until += (i == 1 ? 10 - levels_[i].counter : 9 - levels_[i].counter) * step;
        if (levels_[i].size.load() != 0) {
          busy = until;
          break;
        }
      }
    }
    uint32_t wait = INFINITE;
    if (busy != 0) {
      const uint64_t next_due = (ticks + busy) * tick_;
      wait = next_due > elapsed ? static_cast<uint32_t>(std::min<uint64_t>(next_due - elapsed, INFINITE - 1)) : 0;
    }
    TimerMsg* record = queue_.PopMsg(wait);
    TimerMsg msg;
    if (record) {
      msg = *record;
      msg_pool_.Free(record);
    }

    now = Now();
    elapsed = now >= base ? now - base : 0;
    const uint64_t due = elapsed / tick_;
    if (due > ticks) {
      uint64_t behind = due - ticks;
      if (behind > cycle) {
        // Far behind (the thread was starved): every level came due at
        // least once in the skipped cycles, and one walk fires whatever
        // is due, so one examination of each level stands for them all.
        for (uint32_t i = 0; i < count_; ++i) {
          if (levels_[i].size.load() != 0) PostLevel(i);
        }
        const uint64_t skip = (behind / cycle) * cycle;
        ticks += skip;
        behind -= skip;
      }
      for (; behind > 0 && !stop_flag_.load(); --behind, ++ticks) OnTimeProc(0);
    }
    if (record) HandleMsg(msg);
    CompleteFlushIfIdle();
  }
  timer_thread_.store(std::thread::id());
  return 0;
}

}  // namespace WBASELIB
