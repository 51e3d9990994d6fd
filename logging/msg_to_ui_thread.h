// The main-thread bridge: hands message records from any thread to one
// receiver on the main thread.
//
// MsgToUIThread belongs to the receiver's owner (the conference core's
// message bus, the file manager) and is bound to one receiver from
// construction to destruction. SendMsgToMainThread() queues the record on the
// main run loop and returns at once; on the main thread the receiver's
// handleMsg gets the record, one at a time and in sending order. The bridge
// never copies, allocates or frees a record; it reads only its message id.
//
// Lifetime: a queued delivery keeps the companion UIThreadMsgHandler alive,
// never the receiver. Destruction unbinds the receiver first; deliveries still
// queued then reach no receiver and do not touch their records (whose pool
// may be gone by then). An owner that is itself the receiver destroys its
// bridge first thing in its destructor.
//
// Threads: SendMsgToMainThread from any thread, also the main thread (the
// record is then handled on a later turn of the loop, never inside the call),
// but not concurrently with the destructor. The destructor may run on any
// thread; off the main thread it waits for a delivery in progress to end.
// Lock order: the companion's lock is held while the receiver runs, so it
// comes before every lock the receiver takes; never destroy a bridge while
// holding a lock its receiver takes.
#pragma once

#include <memory>
#include <optional>

#include "baselib/wlock.h"
#include "logging/msg_handler.h"
#include "platform/main_run_loop.h"

// The companion object of a bridge: what queued deliveries point at. It holds
// the receiver as a plain pointer that the bridge clears when it goes away.
class UIThreadMsgHandler : public std::enable_shared_from_this<UIThreadMsgHandler> {
 public:
  // Delivers through `loop`, or through the process-wide main run loop
  // (looked up at each send) when none is given.
  static std::shared_ptr<UIThreadMsgHandler> Create(std::optional<platform::MainRunLoop::Handle> loop = std::nullopt);
  UIThreadMsgHandler(const UIThreadMsgHandler&) = delete;
  UIThreadMsgHandler& operator=(const UIThreadMsgHandler&) = delete;

  // Any thread. Setting null waits for a delivery in progress on another
  // thread to end.
  MsgHandler* pMsgHandler();
  void setPMsgHandler(MsgHandler* handler);

  // Queues handleMsg(msg) on the main run loop. False when nothing was queued
  // (null record, message id 0, no main run loop or it is gone): the record
  // stays with the caller. Any thread.
  bool sendMsgToMainThread(HandlerMsg* msg);

  // Main thread: gives the record to the bound receiver unless there is none
  // or the message id is 0.
  void handleMsg(HandlerMsg* msg);

 private:
  explicit UIThreadMsgHandler(std::optional<platform::MainRunLoop::Handle> loop);

  WBASELIB::WLock lock_;  // guards _pMsgHandler; held while the receiver runs
  MsgHandler* _pMsgHandler = nullptr;
  const std::optional<platform::MainRunLoop::Handle> loop_;
};

class MsgToUIThread {
 public:
  // Delivers on the process-wide main run loop.
  explicit MsgToUIThread(MsgHandler* handler);
  // Delivers on `loop` (a private loop in tests).
  MsgToUIThread(MsgHandler* handler, platform::MainRunLoop::Handle loop);
  ~MsgToUIThread();
  MsgToUIThread(const MsgToUIThread&) = delete;
  MsgToUIThread& operator=(const MsgToUIThread&) = delete;

  // Queues the record for the receiver and returns at once; true when
  // queued. False for a null record, a record whose message id is 0 (it would
  // never be delivered) or when no main run loop takes posts: the record then
  // stays with the caller, who gives it back to its pool.
  bool SendMsgToMainThread(HandlerMsg* msg);

 private:
  std::shared_ptr<UIThreadMsgHandler> m_pHandler;
};
