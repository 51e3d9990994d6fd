#include "baselib/wthread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace WBASELIB {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left until `deadline`, rounded up so a wait never ends
// just before it; 0 once it has passed.
uint32_t MsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const int64_t ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<uint32_t>(std::min<int64_t>(ms, INFINITE - 1));
}

}  // namespace

WThread::WThread() : m_MsgQueue(WTHREAD_QUEUE_SIZE), m_MsgAllocator(WTHREAD_POOL_BLOCK) {
  m_MsgQueue.SetAllocator(&m_MsgAllocator);
}

WThread::~WThread() {
  bool join = false;
  pthread_t thread{};
  {
    WAutoLock hold(&handle_lock_);
    if (has_handle_.load()) {
      if (IsCurrentThreadLocked()) {
        pthread_detach(handle_);
      } else {
        join = true;
        thread = handle_;
      }
      has_handle_.store(false);
    }
  }
  if (join) {
    RequestStop();
    pthread_join(thread, nullptr);
  }
  ClearMsgQueue();
}

BOOL WThread::StartThread(BOOL /*bSuspend*/, void* /*pSecurity*/) {
  WAutoLock hold(&handle_lock_);
  if (has_handle_.load()) return TRUE;
  stop_.store(false);
  delete_after_join_ = false;
  // Held before the thread runs, so the thread can stop itself at once; it
  // reads the handle itself only under this lock, after pthread_create wrote
  // it.
  has_handle_.store(true);
  if (pthread_create(&handle_, nullptr, &WThread::ThreadEntry, this) != 0) {
    has_handle_.store(false);
    handle_ = pthread_t{};
    return FALSE;
  }
  return TRUE;
}

void* WThread::ThreadEntry(void* arg) {
  WThread* self = static_cast<WThread*>(arg);
  const int result = self->ThreadProcEx();
  const bool auto_delete = self->auto_delete_.load();
  // Unless the thread deletes its object, storing the exit code is its last
  // touch of it: an owner that saw the code may delete the object at once.
  self->exit_code_.store(static_cast<uint32_t>(result));
  if (!auto_delete) return nullptr;

  bool delete_now = true;
  {
    WAutoLock hold(&self->handle_lock_);
    if (self->joining_) {
      // A StopThread is waiting for us and still uses the object: it
      // deletes it once the join is done.
      self->delete_after_join_ = true;
      delete_now = false;
    } else if (self->has_handle_.load() && self->IsCurrentThreadLocked()) {
      // Nobody joins an auto-deleting thread: detach, so the system
      // reclaims it when it ends.
      pthread_detach(self->handle_);
      self->has_handle_.store(false);
    }
  }
  if (delete_now) delete self;
  return nullptr;
}

bool WThread::IsCurrentThreadLocked() const {
  return has_handle_.load() && pthread_equal(handle_, pthread_self());
}

void WThread::SetAutoDelete(BOOL bAutoDelete) { auto_delete_.store(bAutoDelete != FALSE); }

int WThread::Suspend() { return 0; }

int WThread::Resume() { return 0; }

BOOL WThread::SetPriority(int /*nPriority*/) { return FALSE; }

BOOL WThread::GetExitCode(unsigned int* pExitCode) {
  if (pExitCode) *pExitCode = exit_code_.load();
  return TRUE;
}

void WThread::RequestStop() {
  {
    std::lock_guard<std::mutex> hold(stop_mutex_);
    stop_.store(true);
  }
  stop_cv_.notify_all();
  // After the flag: a thread woken by the message always sees it. Without a
  // record for the message (the pool cannot grow) the waiting thread is
  // interrupted instead; a full queue ends its wait by itself.
  if (!PostThreadMessage(this, WTHREAD_MSG_STOP, 0, 0)) m_MsgQueue.Interrupt();
}

void WThread::SetStop() {
  if (!has_handle_.load()) return;
  RequestStop();
}

void WThread::StopThread() {
  {
    WAutoLock hold(&handle_lock_);
    if (IsCurrentThreadLocked()) {
      // Stopping from the thread itself (from ThreadProcEx, or from a
      // destructor it runs): a join would wait for ever. Ask for the stop
      // and let the thread end on its own; an auto-deleting one still
      // deletes its object when ThreadProcEx returns.
      SetStop();
      if (!auto_delete_.load() && !joining_) {
        pthread_detach(handle_);
        has_handle_.store(false);
      }
      return;
    }
    if (has_handle_.load() && auto_delete_.load()) {
      // It ends on its own and deletes its object: joining would race with
      // that deletion. The object may be gone as soon as this lock is
      // released, so nothing is touched afterwards.
      SetStop();
      return;
    }
  }

  bool delete_self = false;
  {
    WAutoLock serialise(&stop_lock_);
    bool join = false;
    pthread_t thread{};
    {
      WAutoLock hold(&handle_lock_);
      if (has_handle_.load()) {
        joining_ = true;
        join = true;
        thread = handle_;
      }
    }
    SetStop();
    if (join) {
      pthread_join(thread, nullptr);
      WAutoLock hold(&handle_lock_);
      joining_ = false;
      has_handle_.store(false);
      handle_ = pthread_t{};
      delete_self = delete_after_join_;
      delete_after_join_ = false;
    }
    ClearMsgQueue();
  }
  // The thread was made auto-deleting while we joined it and left its
  // deletion to us.
  if (delete_self) delete this;
}

int WThread::ThreadProcEx() { return 0; }

pthread_t WThread::GetThreadID() {
  WAutoLock hold(&handle_lock_);
  return has_handle_.load() ? handle_ : pthread_t{};
}

BOOL WThread::IsStarted() { return has_handle_.load() ? TRUE : FALSE; }

BOOL WThread::PostThreadMessage(WThread* pThread, uint32_t nMsg, uint64_t wParam, int64_t lParam) {
  if (!pThread) return FALSE;
  WMsgQueue<WBASE_MSG>& queue = pThread->m_MsgQueue;
  WBASE_MSG* record = queue.AllocMsg();
  if (!record) return FALSE;
  record->message = nMsg;
  record->wParam = wParam;
  record->lParam = lParam;
  if (!queue.PushMsg(record)) {
    queue.FreeMsg(record);
    return FALSE;
  }
  return TRUE;
}

int WThread::WaitForThreadMsg(uint32_t nTimeout, WBASE_MSG* pMsg) {
  const bool forever = nTimeout == INFINITE;
  const Clock::time_point deadline =
      forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(nTimeout);
  for (;;) {
    // A stop always ends the wait: its message, or the queue's interrupt
    // when no record could carry the message. An idle thread sleeps.
    uint32_t wait = forever ? INFINITE : MsUntil(deadline);
    // Stop already requested: only collect what is there, do not wait.
    if (stop_.load()) wait = 0;
    WBASE_MSG* record = m_MsgQueue.PopMsg(wait);
    if (stop_.load()) {
      m_MsgQueue.FreeMsg(record);
      return WTHREAD_WAIT_STOP;
    }
    if (record) {
      if (pMsg) *pMsg = *record;
      m_MsgQueue.FreeMsg(record);
      return WTHREAD_WAIT_MSG;
    }
    if (nTimeout == 0) break;
    if (!forever && Clock::now() >= deadline) break;
  }
  return WTHREAD_WAIT_TIMEOUT;
}

BOOL WThread::PeekMessage(WBASE_MSG* pMsg, void* /*hWnd*/, uint32_t /*nMsgFilterMin*/,
                          uint32_t /*nMsgFilterMax*/, uint32_t /*nRemoveMsg*/) {
  WBASE_MSG* record = m_MsgQueue.PopMsg(0);
  if (!record) return FALSE;
  if (pMsg) *pMsg = *record;
  m_MsgQueue.FreeMsg(record);
  return TRUE;
}

int WThread::WaitForThreadExit(uint32_t nTimeout) {
  if (stop_.load()) return WTHREAD_WAIT_STOP;
  // A look without a wait: a timed wait on a deadline already passed still
  // costs a system call and the timer's slack.
  if (nTimeout == 0) return WTHREAD_WAIT_TIMEOUT;
  std::unique_lock<std::mutex> hold(stop_mutex_);
  auto stopped = [this] { return stop_.load(); };
  if (nTimeout == INFINITE) {
    stop_cv_.wait(hold, stopped);
    return WTHREAD_WAIT_STOP;
  }
  // The deadline is on the monotonic clock, computed in 64 bits: a change
  // of the system time neither ends the wait early nor stretches it.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeout);
  return stop_cv_.wait_until(hold, deadline, stopped) ? WTHREAD_WAIT_STOP : WTHREAD_WAIT_TIMEOUT;
}

void WThread::ClearMsgQueue() {
  while (WBASE_MSG* record = m_MsgQueue.PopMsg(0)) m_MsgQueue.FreeMsg(record);
}

void WThread::GetThreadMsgNotify(WBASE_NOTIFY& notify, uint32_t nMsgId) {
  // Zeroed as a whole: owners compare these records byte for byte.
  std::memset(&notify, 0, sizeof(notify));
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &WThread::ThreadMsgCallback;
  notify.nMsgId = nMsgId;
  notify.nUserData = reinterpret_cast<uintptr_t>(this);
}

int WThread::ThreadMsgCallback(uint32_t nMsgId, uint64_t wParam, int64_t lParam,
                               uint32_t /*nReserved*/, uint64_t nUserData) {
  WThread* thread = reinterpret_cast<WThread*>(static_cast<uintptr_t>(nUserData));
  return PostThreadMessage(thread, nMsgId, wParam, lParam) ? TRUE : FALSE;
}

void WThread::SetMsgAllocator(WElementAllocator<WBASE_MSG>* pool) {
  m_MsgQueue.SetAllocator(pool ? pool : &m_MsgAllocator);
}

}  // namespace WBASELIB
