#include "clientcommon/meetingcore/bus/msg_mgr.h"

#include <algorithm>

#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/bus/msg_ids.h"

namespace {
constexpr uint32_t kPoolBlock = 100;
}  // namespace

MsgMgr* MsgMgr::getInstance() {
  static MsgMgr instance;
  return &instance;
}

MsgMgr::MsgMgr() : m_MsgPool(kPoolBlock), m_pToUIThread(std::make_unique<MsgToUIThread>(this)) {}

MsgMgr::MsgMgr(platform::MainRunLoop::Handle loop)
    : m_MsgPool(kPoolBlock), m_pToUIThread(std::make_unique<MsgToUIThread>(this, std::move(loop))) {}

MsgMgr::~MsgMgr() {
  // Unbind first: queued deliveries then reach nothing and never touch the
  // records of the pool that goes next.
  m_pToUIThread.reset();
}

bool MsgMgr::sendMsg(uint32_t msgId, uint64_t p1, int64_t p2, int64_t p3) {
  if (msgId == 0) return false;
  HandlerMsg* msg = m_MsgPool.Alloc();
  if (!msg) {
    DESKTOP_LOG("MsgMgr::sendMsg no record for message %u.\n", msgId);
    return false;
  }
  msg->msgId = msgId;
  msg->p1 = p1;
  msg->p2 = p2;
  msg->p3 = p3;
  if (!m_pToUIThread->SendMsgToMainThread(msg)) {
    // Refused: the record is still ours.
    m_MsgPool.Free(msg);
    DESKTOP_LOG("MsgMgr::sendMsg message %u not posted: no main run loop.\n", msgId);
    return false;
  }
  return true;
}

void MsgMgr::addMsgHandler(MsgHandler* handler) {
  if (!handler) return;
  WBASELIB::WAutoLock lock(&m_Lock);
  m_HandlerList.push_back(handler);
}

void MsgMgr::removeMsgHandler(MsgHandler* handler) {
  WBASELIB::WAutoLock lock(&m_Lock);
  m_HandlerList.remove(handler);
}

void MsgMgr::cloneMsgHandlerList(const std::list<MsgHandler*>& source, std::list<MsgHandler*>& destination) {
  destination.insert(destination.end(), source.begin(), source.end());
}

size_t MsgMgr::handlerCount() {
  WBASELIB::WAutoLock lock(&m_Lock);
  return m_HandlerList.size();
}

bool MsgMgr::handleMsg(HandlerMsg* msg) {
  if (!msg) return false;
  if (msg->msgId == meetingcore::kMsgCallback) {
    if (auto* object = reinterpret_cast<MsgCallbackObj*>(msg->p1)) object->OnMsgCallback(msg);
    m_MsgPool.Free(msg);
    return true;
  }
  {
    WBASELIB::WAutoLock lock(&m_Lock);
    // The snapshot buffer is reused across deliveries (no allocation per
    // message); a delivery nested inside a receiver gets a buffer of its own.
    std::vector<MsgHandler*> nested;
    std::vector<MsgHandler*>& snapshot = m_nDeliveryDepth == 0 ? m_Snapshot : nested;
    ++m_nDeliveryDepth;
    snapshot.assign(m_HandlerList.begin(), m_HandlerList.end());
    // A receiver registered twice appears twice in the snapshot and is
    // called twice; one removed meanwhile is no longer in the live list.
    for (MsgHandler* handler : snapshot) {
      if (std::find(m_HandlerList.begin(), m_HandlerList.end(), handler) == m_HandlerList.end()) continue;
      handler->handleMsg(msg);
    }
    --m_nDeliveryDepth;
  }
  m_MsgPool.Free(msg);
  return true;
}
