// The record that worker threads hand to the main thread, and the base of
// every receiver of such records.
//
// A sender takes a HandlerMsg from its own pool
// (WBASELIB::WElementAllocator<HandlerMsg>), fills it and gives it to a
// main-thread bridge (MsgToUIThread). The bridge calls the receiver's
// handleMsg on the main thread; from that call on the record belongs to the
// receiver, which dispatches it and gives it back to the pool it came from.
// A record whose message id is 0 is never delivered: the bridge refuses it
// and the sender keeps it.
//
// Threads: handleMsg runs on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct HandlerMsg {
  uint32_t msgId;  // 0 is never delivered
  uint64_t p1;
  int64_t p2;
  int64_t p3;
};
// The bridge reads only the first 32-bit word of a record: the id stays first.
static_assert(offsetof(HandlerMsg, msgId) == 0);

class MsgHandler {
 public:
  // Called on the main thread with a record a sender posted. The answer says
  // whether the record was this receiver's; nothing acts on it.
  virtual bool handleMsg(HandlerMsg* msg) = 0;
  virtual ~MsgHandler() = default;
};
