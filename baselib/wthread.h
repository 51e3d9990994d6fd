// The base class of every worker thread: a pthread that runs the virtual
// ThreadProcEx, with a bounded queue of WBASE_MSG thread messages.
//
// Any thread may post to a WThread; only the thread itself waits on or peeks
// its queue (WaitForThreadMsg, PeekMessage, WaitForThreadExit), which is also
// how it learns that it is asked to stop: SetStop sets the stop flag and posts
// message 199. The owner starts and stops the thread (StartThread,
// StopThread) and must stop it before deleting the object, except for an
// auto-deleting thread, which deletes its own object when ThreadProcEx
// returns; StopThread on one only asks it to stop, and the object may be gone
// as soon as that call returns.
//
// Records come from the thread's own pool unless SetMsgAllocator binds a
// shared one. A WBASE_NOTIFY made by GetThreadMsgNotify points at this object:
// take it back from every component before the thread object goes away.
//
// Lock order: the handle lock, then the queue's lock, then the pool's lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wmsg_queue.h"

// One thread message, copied out to the receiver.
struct WBASE_MSG {
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};

namespace WBASELIB {

// Message id that asks a thread to stop (posted by SetStop with 0, 0).
constexpr uint32_t WTHREAD_MSG_STOP = 199;
// Messages a thread's queue holds at most.
constexpr uint32_t WTHREAD_QUEUE_SIZE = 10000;
// Records a thread's own pool grows by.
constexpr uint32_t WTHREAD_POOL_BLOCK = 100;

// Results of WaitForThreadMsg and WaitForThreadExit.
constexpr int WTHREAD_WAIT_STOP = 0;
constexpr int WTHREAD_WAIT_MSG = 1;
constexpr int WTHREAD_WAIT_TIMEOUT = 2;

class WThread {
 public:
  WThread();
  // Does not stop the thread: owners call StopThread first. A thread still
  // held here is stopped and joined (or, when it is the calling thread,
  // detached) rather than left running on freed members.
  virtual ~WThread();
  WThread(const WThread&) = delete;
  WThread& operator=(const WThread&) = delete;

  // Creates the thread unless one exists (then nothing is created); clears
  // the stop flag first. TRUE when a thread exists afterwards. Both
  // arguments are ignored. Owner's thread.
  virtual BOOL StartThread(BOOL bSuspend = FALSE, void* pSecurity = nullptr);
  virtual void SetAutoDelete(BOOL bAutoDelete);
  // Kept for callers; do nothing.
  virtual int Suspend();
  virtual int Resume();
  virtual BOOL SetPriority(int nPriority);
  // The result of the last ThreadProcEx that ended (0 before any ended).
  virtual BOOL GetExitCode(unsigned int* pExitCode);
  // SetStop, wait for the thread to end, drop every queued message and
  // forget the thread; it may be started again. On the thread itself, or on
  // an auto-deleting thread, it asks for the stop without waiting (see
  // above). Any thread.
  virtual void StopThread();
  // When a thread exists: sets the stop flag, then posts message 199. Any
  // thread.
  virtual void SetStop();
  // The thread's work; the base returns 0 at once.
  virtual int ThreadProcEx();
  // The thread's handle, 0 when none is held.
  virtual pthread_t GetThreadID();
  // TRUE while a handle is held.
  virtual BOOL IsStarted();

  // Queues a message for `pThread`; FALSE when it is null, no record can be
  // had, the queue holds WTHREAD_QUEUE_SIZE messages or is stopped. Any
  // thread.
  static BOOL PostThreadMessage(WThread* pThread, uint32_t nMsg, uint64_t wParam, int64_t lParam);

  // Waits for the next message; a stop request ends the wait at once.
  // WTHREAD_WAIT_MSG: taken and copied to `pMsg` (may be null);
  // WTHREAD_WAIT_STOP: stop was requested (a message taken on this call is
  // dropped); WTHREAD_WAIT_TIMEOUT: the time ran out. 0 tries once, INFINITE
  // waits without limit. Elapsed time is taken on the monotonic clock. The
  // thread itself only.
  int WaitForThreadMsg(uint32_t nTimeout, WBASE_MSG* pMsg);
  // Takes one queued message without waiting, the stop message 199 included;
  // TRUE when one was taken. The filter arguments are ignored.
  BOOL PeekMessage(WBASE_MSG* pMsg, void* hWnd = nullptr, uint32_t nMsgFilterMin = 0,
                   uint32_t nMsgFilterMax = 0, uint32_t nRemoveMsg = 0);
  // An interruptible sleep: WTHREAD_WAIT_STOP as soon as stop is requested,
  // WTHREAD_WAIT_TIMEOUT when the time ran out (monotonic clock).
  int WaitForThreadExit(uint32_t nTimeout);
  // Drops every queued message, giving the records back.
  void ClearMsgQueue();

  // Fills `notify` (mode 5) so that an event delivered through it arrives as
  // message `nMsgId` of this thread, with the event's first value as wParam
  // and its second value as lParam.
  void GetThreadMsgNotify(WBASE_NOTIFY& notify, uint32_t nMsgId);
  // The mode-5 callback of those records: posts (nMsgId, wParam, lParam) to
  // the WThread whose address is `nUserData`; the result of the post.
  static int ThreadMsgCallback(uint32_t nMsgId, uint64_t wParam, int64_t lParam,
                               uint32_t nReserved, uint64_t nUserData);

  // Makes `pool` the source of this thread's message records (null: the
  // thread's own pool again). Only while the queue is empty, normally before
  // StartThread; the pool must outlive the thread object.
  void SetMsgAllocator(WElementAllocator<WBASE_MSG>* pool);
  // Whether stop was requested, for threads that wait on something else
  // than their queue. Any thread.
  bool IsStopRequested() const { return stop_.load(); }

 private:
  static void* ThreadEntry(void* arg);
  void RequestStop();
  bool IsCurrentThreadLocked() const;

  // Written by the owner, read by the thread when it ends.
  std::atomic<bool> auto_delete_{false};
  std::atomic<uint32_t> exit_code_{0};
  // Written by any thread, read by the thread while it waits.
  std::atomic<bool> stop_{false};
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;

  // Guards the handle and the hand-over between StopThread and a thread
  // that ends on its own.
  WLock handle_lock_;
  pthread_t handle_{};
  std::atomic<bool> has_handle_{false};
  bool joining_ = false;             // a StopThread is waiting for the thread
  bool delete_after_join_ = false;   // it must then delete the object
  // Serialises StopThread calls from other threads: a thread is joined once.
  WLock stop_lock_;

 protected:
  // The queue is made first, then the pool, then the queue is bound to it;
  // the pool goes first on destruction.
  WMsgQueue<WBASE_MSG> m_MsgQueue;
  WElementAllocator<WBASE_MSG> m_MsgAllocator;
};

}  // namespace WBASELIB
