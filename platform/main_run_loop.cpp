#include "platform/main_run_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace platform {

using Clock = std::chrono::steady_clock;
using WaitResult = MainRunLoop::WaitResult;

namespace internal {

// What a thread blocked in PostAndWait() waits on. Guarded by the core's mutex.
struct Waiter {
  enum class State { kPending, kRunning, kDone, kCancelled };
  State state = State::kPending;
  // A task taken off the queue by a canceller; the waiting thread destroys
  // it, so its captures die on the thread that made them.
  MainRunLoop::Task dropped;
  std::condition_variable cv;
};

struct Item {
  MainRunLoop::Task task;
  std::shared_ptr<Waiter> waiter;  // null for a plain post
  uint64_t seq = 0;
};

// The loop's state, shared by the loop object, its handles and the tasks that
// are running, so that a handle kept past the loop's end finds it dead instead
// of freed.
struct MainRunLoopCore {
  mutable std::mutex mu;
  std::condition_variable work_cv;  // the loop's thread waits here for work or Stop()
  std::deque<Item> queue;
  std::thread::id owner;
  uint64_t next_seq = 0;
  int refuse_waits = 0;
  int efd = -1;
  bool alive = true;
  bool stop_requested = false;

  // The eventfd counter is 1 exactly while the queue is not empty: set when
  // the queue leaves empty, cleared when it becomes empty. mu held.
  void GrewLocked() {
    if (queue.size() != 1) return;
    if (efd >= 0) {
      const uint64_t one = 1;
      while (write(efd, &one, sizeof one) < 0 && errno == EINTR) {
      }
    }
    work_cv.notify_all();
  }
  void ShrankLocked() {
    if (!queue.empty() || efd < 0) return;
    uint64_t value;
    while (read(efd, &value, sizeof value) < 0 && errno == EINTR) {
    }
  }

  // Completes a pending wait with kCancelled; the caller has taken the item
  // off the queue. mu held.
  static void CancelLocked(Item& item) {
    item.waiter->dropped = std::move(item.task);
    item.waiter->state = Waiter::State::kCancelled;
    item.waiter->cv.notify_all();
  }

  size_t CancelPendingWaitsLocked() {
    size_t cancelled = 0;
    for (auto it = queue.begin(); it != queue.end();) {
      if (it->waiter) {
        CancelLocked(*it);
        it = queue.erase(it);
        ++cancelled;
      } else {
        ++it;
      }
    }
    if (cancelled) ShrankLocked();
    return cancelled;
  }

  // Takes the front item when it was queued no later than `last_seq`. mu held.
  bool PopLocked(uint64_t last_seq, Item* out) {
    if (queue.empty() || queue.front().seq > last_seq) return false;
    *out = std::move(queue.front());
    queue.pop_front();
    if (out->waiter) out->waiter->state = Waiter::State::kRunning;
    ShrankLocked();
    return true;
  }
};

}  // namespace internal

namespace {

using internal::Item;
using internal::MainRunLoopCore;
using internal::Waiter;
using CorePtr = std::shared_ptr<MainRunLoopCore>;

// The process-wide main loop. Never destroyed, so threads still posting while
// the process exits find it intact.
struct MainRole {
  std::mutex mu;
  CorePtr core;
};
MainRole& Role() {
  static MainRole* role = new MainRole;
  return *role;
}

// The deadline `timeout` from now, or none when it is beyond the clock's range.
std::optional<Clock::time_point> DeadlineAfter(std::chrono::milliseconds timeout) {
  if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
  const Clock::time_point now = Clock::now();
  if (timeout == MainRunLoop::kNoTimeout ||
      timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)) {
    return std::nullopt;
  }
  return now + timeout;
}

// Runs one popped item outside the lock and reports its end to its waiter.
// The task is destroyed before the waiter is released, so a waiter sees every
// effect of the task, its captures included.
void RunItem(MainRunLoopCore& core, Item& item) {
  struct Finish {
    MainRunLoopCore& core;
    Item& item;
    ~Finish() {
      item.task = nullptr;
      if (!item.waiter) return;
      std::lock_guard<std::mutex> lock(core.mu);
      item.waiter->state = Waiter::State::kDone;
      item.waiter->cv.notify_all();
    }
  } finish{core, item};
  item.task();
}

bool PostTo(const CorePtr& core, MainRunLoop::Task task) {
  if (!core || !task) return false;
  std::lock_guard<std::mutex> lock(core->mu);
  if (!core->alive) return false;  // `task` dies with this frame, on this thread
  core->queue.push_back(Item{std::move(task), nullptr, core->next_seq++});
  core->GrewLocked();
  return true;
}

WaitResult PostAndWaitTo(const CorePtr& core, MainRunLoop::Task task, std::chrono::milliseconds timeout) {
  if (!core || !task) return WaitResult::kCancelled;
  std::unique_lock<std::mutex> lock(core->mu);
  if (!core->alive) return WaitResult::kCancelled;
  if (core->owner == std::this_thread::get_id()) {
    // Waiting for ourselves would never end: run it here, as the platform's
    // wait-until-done perform does on the main thread.
    lock.unlock();
    task();
    return WaitResult::kDone;
  }
  if (core->refuse_waits > 0) return WaitResult::kCancelled;

  auto waiter = std::make_shared<Waiter>();
  core->queue.push_back(Item{std::move(task), waiter, core->next_seq++});
  core->GrewLocked();

  const std::optional<Clock::time_point> deadline = DeadlineAfter(timeout);
  while (waiter->state == Waiter::State::kPending) {
    if (!deadline) {
      waiter->cv.wait(lock);
      continue;
    }
    if (waiter->cv.wait_until(lock, *deadline) == std::cv_status::timeout &&
        waiter->state == Waiter::State::kPending) {
      // Still queued: take it back so it can never run after we return.
      MainRunLoop::Task mine;
      for (auto it = core->queue.begin(); it != core->queue.end(); ++it) {
        if (it->waiter == waiter) {
          mine = std::move(it->task);
          core->queue.erase(it);
          core->ShrankLocked();
          break;
        }
      }
      waiter->state = Waiter::State::kCancelled;
      lock.unlock();
      return WaitResult::kTimedOut;  // `mine` is destroyed here, unlocked
    }
  }
  // Started work is waited for: it may write into our caller's frame.
  while (waiter->state == Waiter::State::kRunning) waiter->cv.wait(lock);
  if (waiter->state == Waiter::State::kDone) return WaitResult::kDone;
  MainRunLoop::Task dropped = std::move(waiter->dropped);
  lock.unlock();
  return WaitResult::kCancelled;
}

}  // namespace

// ---- Handle ----

bool MainRunLoop::Handle::Post(Task task) const { return PostTo(core_, std::move(task)); }

MainRunLoop::WaitResult MainRunLoop::Handle::PostAndWait(Task task, std::chrono::milliseconds timeout) const {
  return PostAndWaitTo(core_, std::move(task), timeout);
}

bool MainRunLoop::Handle::IsLoopThread() const {
  if (!core_) return false;
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->alive && core_->owner == std::this_thread::get_id();
}

bool MainRunLoop::Handle::IsAlive() const {
  if (!core_) return false;
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->alive;
}

// ---- MainRunLoop ----

MainRunLoop::MainRunLoop() : core_(std::make_shared<MainRunLoopCore>()) {
  core_->owner = std::this_thread::get_id();
  core_->efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MainRunLoop::~MainRunLoop() {
  {
    MainRole& role = Role();
    std::lock_guard<std::mutex> lock(role.mu);
    if (role.core == core_) role.core.reset();
  }
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->alive = false;
    for (Item& item : core_->queue) {
      if (item.waiter) MainRunLoopCore::CancelLocked(item);
    }
    dropped.swap(core_->queue);
    if (core_->efd >= 0) close(core_->efd);
    core_->efd = -1;
    core_->work_cv.notify_all();
  }
  // Plain posts that never ran are destroyed here, with no lock held: their
  // captures may post (refused now) or take locks of their own.
}

bool MainRunLoop::MakeMain() {
  MainRole& role = Role();
  std::lock_guard<std::mutex> lock(role.mu);
  if (role.core && role.core != core_) return false;
  role.core = core_;
  return true;
}

MainRunLoop::Handle MainRunLoop::Main() {
  MainRole& role = Role();
  std::lock_guard<std::mutex> lock(role.mu);
  return Handle(role.core);
}

bool MainRunLoop::IsMainThread() { return Main().IsLoopThread(); }

MainRunLoop::Handle MainRunLoop::GetHandle() const { return Handle(core_); }

void MainRunLoop::BindToCurrentThread() {
  std::lock_guard<std::mutex> lock(core_->mu);
  core_->owner = std::this_thread::get_id();
}

bool MainRunLoop::IsLoopThread() const { return GetHandle().IsLoopThread(); }

bool MainRunLoop::Post(Task task) { return PostTo(core_, std::move(task)); }

MainRunLoop::WaitResult MainRunLoop::PostAndWait(Task task, std::chrono::milliseconds timeout) {
  return PostAndWaitTo(core_, std::move(task), timeout);
}

void MainRunLoop::Run() {
  // A task may destroy this object; the core stays until we return.
  CorePtr core = core_;
  std::unique_lock<std::mutex> lock(core->mu);
  assert(core->owner == std::this_thread::get_id() && "Run() belongs to the loop's thread");
  for (;;) {
    core->work_cv.wait(lock, [&] { return core->stop_requested || !core->alive || !core->queue.empty(); });
    if (core->stop_requested) {
      core->stop_requested = false;
      return;
    }
    if (!core->alive) return;
    Item item;
    core->PopLocked(UINT64_MAX, &item);
    lock.unlock();
    RunItem(*core, item);
    item = Item();  // destroy the waiter reference too, unlocked
    lock.lock();
  }
}

void MainRunLoop::Stop() {
  std::lock_guard<std::mutex> lock(core_->mu);
  core_->stop_requested = true;
  core_->work_cv.notify_all();
}

size_t MainRunLoop::RunOnce(std::chrono::milliseconds timeout) {
  CorePtr core = core_;
  std::unique_lock<std::mutex> lock(core->mu);
  assert(core->owner == std::this_thread::get_id() && "RunOnce() belongs to the loop's thread");
  auto has_work = [&] { return !core->alive || !core->queue.empty(); };
  if (!has_work() && timeout.count() > 0) {
    const std::optional<Clock::time_point> deadline = DeadlineAfter(timeout);
    if (deadline)
      core->work_cv.wait_until(lock, *deadline, has_work);
    else
      core->work_cv.wait(lock, has_work);
  }
  // Only what is queued now: a task that posts again must not keep us here.
  const uint64_t last_seq = core->next_seq - 1;
  size_t ran = 0;
  Item item;
  while (core->alive && core->PopLocked(last_seq, &item)) {
    lock.unlock();
    RunItem(*core, item);
    item = Item();
    ++ran;
    lock.lock();
  }
  return ran;
}

int MainRunLoop::fd() const {
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->efd;
}

size_t MainRunLoop::CancelPendingWaits() {
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->CancelPendingWaitsLocked();
}

size_t MainRunLoop::PendingCount() const {
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->queue.size();
}

// ---- ScopedCancelWaits ----

MainRunLoop::ScopedCancelWaits::ScopedCancelWaits(MainRunLoop& loop) : ScopedCancelWaits(loop.GetHandle()) {}

MainRunLoop::ScopedCancelWaits::ScopedCancelWaits(const Handle& loop) : core_(loop.core_) {
  if (!core_) return;
  std::lock_guard<std::mutex> lock(core_->mu);
  ++core_->refuse_waits;
  core_->CancelPendingWaitsLocked();
}

MainRunLoop::ScopedCancelWaits::~ScopedCancelWaits() {
  if (!core_) return;
  std::lock_guard<std::mutex> lock(core_->mu);
  --core_->refuse_waits;
}

}  // namespace platform
