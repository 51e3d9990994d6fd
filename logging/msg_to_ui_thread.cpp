#include "logging/msg_to_ui_thread.h"

#include <utility>

// ---- UIThreadMsgHandler ----

UIThreadMsgHandler::UIThreadMsgHandler(std::optional<platform::MainRunLoop::Handle> loop) : loop_(std::move(loop)) {}

std::shared_ptr<UIThreadMsgHandler> UIThreadMsgHandler::Create(std::optional<platform::MainRunLoop::Handle> loop) {
  return std::shared_ptr<UIThreadMsgHandler>(new UIThreadMsgHandler(std::move(loop)));
}

MsgHandler* UIThreadMsgHandler::pMsgHandler() {
  WBASELIB::WAutoLock lock(&lock_);
  return _pMsgHandler;
}

void UIThreadMsgHandler::setPMsgHandler(MsgHandler* handler) {
  // Taking the lock waits out a delivery running on the main thread, so once
  // this returns with null no call into the old receiver is in progress. The
  // lock is recursive: a receiver may unbind its own bridge from handleMsg.
  WBASELIB::WAutoLock lock(&lock_);
  _pMsgHandler = handler;
}

bool UIThreadMsgHandler::sendMsgToMainThread(HandlerMsg* msg) {
  // The sender still owns the record here, so reading its id is safe; a
  // record refused now goes back to its pool instead of being lost.
  if (!msg || msg->msgId == 0) return false;
  const platform::MainRunLoop::Handle loop = loop_ ? *loop_ : platform::MainRunLoop::Main();
  return loop.Post([self = shared_from_this(), msg] { self->handleMsg(msg); });
}

void UIThreadMsgHandler::handleMsg(HandlerMsg* msg) {
  WBASELIB::WAutoLock lock(&lock_);
  // Check the binding before the record: after unbinding, the record's pool
  // may already be freed.
  MsgHandler* receiver = _pMsgHandler;
  if (!receiver || !msg || msg->msgId == 0) return;
  receiver->handleMsg(msg);
}

// ---- MsgToUIThread ----

MsgToUIThread::MsgToUIThread(MsgHandler* handler) : m_pHandler(UIThreadMsgHandler::Create()) {
  m_pHandler->setPMsgHandler(handler);
}

MsgToUIThread::MsgToUIThread(MsgHandler* handler, platform::MainRunLoop::Handle loop)
    : m_pHandler(UIThreadMsgHandler::Create(std::move(loop))) {
  m_pHandler->setPMsgHandler(handler);
}

MsgToUIThread::~MsgToUIThread() {
  if (!m_pHandler) return;
  m_pHandler->setPMsgHandler(nullptr);
  m_pHandler.reset();  // queued deliveries keep the companion until they run
}

bool MsgToUIThread::SendMsgToMainThread(HandlerMsg* msg) {
  if (!m_pHandler) return false;
  return m_pHandler->sendMsgToMainThread(msg);
}
