// PointerReleaseUtil: releases component pointers on a worker thread of its
// own, so that a caller on the main thread is not held up by a component's
// slow teardown.
//
//   PointerReleaseUtil* util = PointerReleaseUtil::GetInstance();
//   if (!util->Check() || !util->ReleaseComoponentPointerLater(viewer, &StopAndRelease))
//     StopAndRelease(viewer);  // not taken: release it here
//
// A request is handled as soon as the worker takes it, in queue order. When a
// request is refused (worker not running or stopping, null pointer, no
// record, full queue: 1000 waiting requests) the call returns false and the
// caller still owns the pointer. Stopping (Release, destruction) lets the
// worker release everything queued before it ends.
//
// Threads: requests from any thread; releases run on the worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "baselib/wmsg_queue.h"
#include "baselib/wthread.h"
#include "logging/msg_handler.h"
#include "vezororod/framework/frame_unknown.h"

class PointerReleaseUtil : private WBASELIB::WThread {
 public:
  template <class T>
  struct ReleaseInfo {
    T* pointer = nullptr;
    void (*func)(T*) = nullptr;
  };

  // Request ids and release types of the queued records.
  static constexpr uint32_t kMsgRelease = 1;
  static constexpr uint32_t kMsgStop = 2;
  static constexpr uint64_t kTypeNone = 0;
  static constexpr uint64_t kTypePointer = 1;
  static constexpr uint64_t kTypeComponent = 2;
  static constexpr uint32_t kQueueSize = 1000;

  // The process-wide instance, made (without starting its worker) on first
  // use and kept to process exit.
  static PointerReleaseUtil* GetInstance();

  // Separate instances are for tests.
  PointerReleaseUtil();
  ~PointerReleaseUtil() override;
  PointerReleaseUtil(const PointerReleaseUtil&) = delete;
  PointerReleaseUtil& operator=(const PointerReleaseUtil&) = delete;

  // Starts the worker when it is not running; true when it runs afterwards.
  bool Check();
  // Queues the component for release through `func` (its Release when
  // null). False when not taken; the caller then releases it.
  bool ReleaseComoponentPointerLater(IUnknown* pointer, void (*func)(IUnknown*) = nullptr);
  // The same for any pointer; without a function nothing is released.
  bool ReleasePointerLater(void* pointer, void (*func)(void*));
  // Queues a record; false when no record could be had or the queue refused
  // it (the record is back in the pool then).
  bool PushMessage(uint32_t msgId, uint64_t type, int64_t payload);
  // Stops the worker after everything queued; it may be started again with
  // Check.
  void Release();

 private:
  int ThreadProcEx() override;
  void OnReleaseInstance(uint64_t type, int64_t payload);
  void OnDestroy();
  // Releases what is still queued once the worker is gone.
  void DrainQueue();

  WBASELIB::WElementAllocator<HandlerMsg> m_MsgPool;
  WBASELIB::WMsgQueue<HandlerMsg> m_ReleaseQueue;
  WBASELIB::WLock m_StateLock;  // orders starting and stopping
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bStopping{false};
  static std::atomic<int64_t> s_nStopCount;
};
