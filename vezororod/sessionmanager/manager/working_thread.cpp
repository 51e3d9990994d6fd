/*
 * Turns posted socket ids into callback calls: a message carries only the id, and the thread then
 * pops and dispatches everything queued on that socket. The callback and network pointers are set
 * before the thread starts and are read without a lock. Pausing is polled between messages and, on
 * TCP, between events, and a stop request ends either wait. Events the callback did not keep go
 * back to the network layer.
 */
#include "vezororod/sessionmanager/manager/working_thread.h"

#include "baselib/wbase_time.h"

namespace {
// How often a paused thread looks again (messages and the stop wake a
// waiting one).
constexpr uint32_t kPausePollMs = 10;
}  // namespace

// The join has to happen here, while ThreadProcEx and the members it reads still exist.
CWorkingThread::~CWorkingThread() { Stop(); }

bool CWorkingThread::Start(IWNetwork* network, INetworkMsgCallback* callback,
                           WBASELIB::WElementAllocator<WBASE_MSG>* store) {
  if (network == nullptr || callback == nullptr || store == nullptr) return false;
  m_pCallback = callback;
  m_pNetwork = network;
  // Must precede StartThread, like the two pointers above, so the thread finds all three in place.
  SetMsgAllocator(store);
  m_bPaused.store(false);
  StartThread();
  return true;
}

int CWorkingThread::Stop() {
  if (!IsStarted()) return 0;
  m_bPaused.store(false);
  StopThread();
  return 0;
}

int CWorkingThread::ThreadProcEx() {
  WBASE_MSG msg;
  for (;;) {
    const int wait = WaitForThreadMsg(INFINITE, &msg);
    if (wait == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (wait != WBASELIB::WTHREAD_WAIT_MSG) continue;
    do {
      if (msg.message == WBASELIB::WTHREAD_MSG_STOP) return 0;
      // A paused thread handles nothing, also not the message that woke it.
      while (m_bPaused.load() && !IsStopRequested()) {
        WBASELIB::Sleep(kPausePollMs);
      }
      // The pause loop also ends on a stop request; the message in hand is then dropped unhandled.
      if (IsStopRequested()) return 0;
      Handle(msg);
    } while (PeekMessage(&msg));
  }
  return 0;
}

void CWorkingThread::Handle(const WBASE_MSG& msg) {
  const uint32_t sock = static_cast<uint32_t>(msg.lParam);
  if (msg.message == SESSION_MSG_TCP_EVENT) {
    ProcessTcpMsg(sock);
  } else if (msg.message == SESSION_MSG_UDP_EVENT) {
    ProcessUdpMsg(sock);
  }
}

void CWorkingThread::ProcessTcpMsg(uint32_t sock) {
  if (m_pNetwork == nullptr || m_pCallback == nullptr) return;
  BOOL free_flag = TRUE;
  // A message for a socket that an earlier drain already emptied pops null at once and does
  // nothing.
  while (WNET_EVENT* event = m_pNetwork->TCP_PopupMsg(sock, 0)) {
    m_pCallback->OnTcpNetworkMsg(sock, event, &free_flag);
    if (free_flag) m_pNetwork->TCP_FreeMsg(sock, event);
    // A callback may pause the thread from inside (a full raw application
    // list): the socket's further events then wait in its own queue.
    while (m_bPaused.load() && !IsStopRequested()) WBASELIB::Sleep(kPausePollMs);
    // Events not yet popped stay in the socket's own queue.
    if (IsStopRequested()) return;
  }
}

void CWorkingThread::ProcessUdpMsg(uint32_t sock) {
  if (m_pNetwork == nullptr || m_pCallback == nullptr) return;
  BOOL free_flag = TRUE;
  while (WNET_EVENT* event = m_pNetwork->UDP_PopupMsg(sock, 0)) {
    m_pCallback->OnUdpNetworkMsg(sock, event, &free_flag);
    if (free_flag) m_pNetwork->UDP_FreeMsg(sock, event);
  }
}

bool CWorkingThreadManager::Start(IWNetwork* network, INetworkMsgCallback* callback,
                                  WBASELIB::WElementAllocator<WBASE_MSG>* store) {
  m_TcpThread.Start(network, callback, store);
  m_UdpThread.Start(network, callback, store);
  return true;
}

void CWorkingThreadManager::Stop() {
  m_TcpThread.Stop();
  m_UdpThread.Stop();
}
