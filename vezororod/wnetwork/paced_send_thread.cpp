/*
 * Drives the registered UDP sockets from one loop that pauses, takes the socket lock and calls
 * RealSend on each entry. AddSock and RmvSock change the map under that same lock, and settle
 * starting and stopping under a state lock taken before it. The loop reads its pause from an
 * atomic on each pass, so a change of pace needs no restart.
 */
#include "vezororod/wnetwork/paced_send_thread.h"

#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

#include "vezororod/wnetwork/udp_sock.h"
#include "vezororod/wnetwork/wnet_global.h"

namespace WNET_NETWORK {

namespace {

void PauseUs(uint32_t us) {
  if (us == 0) {
    sched_yield();
    return;
  }
  // Holds for pauses below 1,000,000 us, since the nanosecond part must stay under one second; 200
  // us becomes 200,000 ns.
  timespec pause{0, static_cast<long>(us) * 1000};
  // A signal only shortens one pause; the next pass comes a little early.
  nanosleep(&pause, nullptr);
}

}  // namespace

CEpolSendThread::CEpolSendThread() { m_Socks.max_load_factor(1.0f); }

CEpolSendThread::~CEpolSendThread() { StopThread(); }

void CEpolSendThread::AddSock(CUdpSock* sock) {
  if (!sock) return;
  const bool no_sleep = sock->IsAsyncSend() != FALSE;
  std::lock_guard<std::mutex> state(m_StateLock);
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    m_Socks.emplace(sock->GetSockId(), sock);
    if (no_sleep != m_bNoSleep.load()) {
      m_bNoSleep.store(no_sleep);
      m_nPeriod.store(no_sleep ? 0 : kPeriodUs);
    }
  }
  // Starting after the insert, still under the state lock, lets the first pass find the socket and
  // keeps a concurrent removal from stopping the thread in between.
  if (!IsStarted()) StartThread();
}

void CEpolSendThread::RmvSock(CUdpSock* sock) {
  if (!sock) return;
  std::lock_guard<std::mutex> state(m_StateLock);
  bool now_empty;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    m_Socks.erase(sock->GetSockId());
    now_empty = m_Socks.empty();
  }
  // Stopped outside the socket lock: the pass that holds it must finish.
  if (now_empty && IsStarted()) StopThread();
}

uint32_t CEpolSendThread::GetSockCount() {
  WBASELIB::WAutoLock hold(&m_Lock);
  return static_cast<uint32_t>(m_Socks.size());
}

int CEpolSendThread::ThreadProcEx() {
  prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
  prctl(PR_SET_NAME, "zv-paced-send", 0, 0, 0);
  while (!IsStopRequested()) {
    PauseUs(m_nPeriod.load(std::memory_order_relaxed));
    WBASELIB::WAutoLock hold(&m_Lock);
    for (auto& entry : m_Socks) entry.second->RealSend();
    m_nPasses.fetch_add(1, std::memory_order_relaxed);
  }
  NW_LOG("epoll send thread quited.\n");
  return 0;
}

}  // namespace WNET_NETWORK
