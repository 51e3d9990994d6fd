// Which bus notify targets are alive.
//
// A component fires a notify record on its own thread with the user value of
// the handler that made it (SessionMsgHandler, CommonMsgHandler). The handler
// may be gone by then: the component's thread must not touch it. Handlers
// register here for their lifetime and put the id they get, never their
// address, in their records; a notify posts on the handler's bus only while
// that id is registered, under the registry's lock, so a handler's
// destructor waits for a post in progress. Ids are never reused, so a new
// handler at a freed address gets nothing meant for the old one.
//
// Threads: any. Lock order: the registry's lock, then the bus's pool and the
// main run loop's lock (posting takes no lock that a handler's destructor
// holds while unregistering).
#pragma once

#include <cstdint>

class MsgMgr;

namespace notifytargets {

// A fresh id (never 0) for a handler posting on `bus`.
uint64_t Add(MsgMgr* bus);
void Remove(uint64_t id);
// Posts (msgId, p1, p2, user) on the bus of the handler whose id is `user`;
// false, and nothing posted, when it is gone.
bool Post(uint64_t user, uint32_t msgId, uint64_t p1, int64_t p2);

}  // namespace notifytargets
