// CForwardedEvents: the hand-over of socket events that a session's UDP
// receive path passes to its connecting or reconnecting thread (thread
// message 203, wParam = the event). A posted event belongs to the thread,
// which frees it with UDP_FreeMsg; this object remembers every event in
// flight, so that one whose message is never read (the thread was told to
// stop, or ended, while it was queued) is still freed when the gate shuts.
//
// Open by the owner before the thread starts; Post from any thread (the UDP
// working thread); Take on the thread for each message it reads; Shut on the
// thread as it ends and by the owner after joining it. Lock order: this
// object's lock, then the thread's message queue.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "baselib/wthread.h"
#include "vezororod/wnetwork/iwnetwork.h"

class CForwardedEvents {
 public:
  static constexpr uint32_t kMsgForwarded = 203;

  CForwardedEvents() = default;
  CForwardedEvents(const CForwardedEvents&) = delete;
  CForwardedEvents& operator=(const CForwardedEvents&) = delete;

  void Open() {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_bOpen = true;
  }

  // Queues `event` for `thread`; true when it now belongs to the thread.
  bool Post(WBASELIB::WThread* thread, WNET_EVENT* event) {
    if (thread == nullptr || event == nullptr) return false;
    std::lock_guard<std::mutex> hold(m_Lock);
    if (!m_bOpen) return false;
    if (!WBASELIB::WThread::PostThreadMessage(thread, kMsgForwarded, reinterpret_cast<uint64_t>(event), 0)) {
      return false;
    }
    m_Pending.push_back(event);
    return true;
  }

  // The thread read the message of `event`: false when the event is no
  // longer in flight (it must not be touched).
  bool Take(WNET_EVENT* event) {
    std::lock_guard<std::mutex> hold(m_Lock);
    auto it = std::find(m_Pending.begin(), m_Pending.end(), event);
    if (it == m_Pending.end()) return false;
    m_Pending.erase(it);
    return true;
  }

  // Refuses further events and frees those still in flight.
  void Shut(IWNetwork* network) {
    std::vector<WNET_EVENT*> left;
    {
      std::lock_guard<std::mutex> hold(m_Lock);
      m_bOpen = false;
      left.swap(m_Pending);
    }
    if (network == nullptr) return;
    for (WNET_EVENT* event : left) network->UDP_FreeMsg(event->nSockID, event);
  }

 private:
  std::mutex m_Lock;
  bool m_bOpen = false;
  std::vector<WNET_EVENT*> m_Pending;
};
