// Network-event working threads: the session layer's own threads on which
// every socket event of its sockets is handled, so that no session code runs
// on the socket layer's threads.
//
// The socket layer announces (event type, socket id) through the notify a
// socket was given; the notify made by GetTcpNotify / GetUdpNotify posts that
// as message 201 / 202 to a CWorkingThread, which then pops every event
// queued on the socket and hands each to its INetworkMsgCallback. The
// callback tells, through the free flag, whether the thread returns the
// event to the socket layer (nonzero) or the callback kept it (zero).
//
// CWorkingThreadManager holds the session manager's pair: one thread for all
// TCP sockets, one for all UDP sockets. Start and Stop on the owner's
// thread; Pause and the Get*Notify operations from any thread. The network,
// the callback and the message store must outlive the running thread, and
// every notify made here must be taken back from the socket layer (by
// closing the sockets) before the thread object goes away.
#pragma once

#include <atomic>
#include <cstdint>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/welement_allocator.h"
#include "baselib/wthread.h"
#include "vezororod/wnetwork/iwnetwork.h"

// Message ids of a working thread.
constexpr uint32_t SESSION_MSG_TCP_EVENT = 201;
constexpr uint32_t SESSION_MSG_UDP_EVENT = 202;

class INetworkMsgCallback {
 public:
  // One socket event. `free_flag` arrives nonzero; a callback that keeps the
  // event sets it to 0 and later returns the event itself. The result is
  // not used.
  virtual BOOL OnUdpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) = 0;
  virtual BOOL OnTcpNetworkMsg(uint32_t sock, WNET_EVENT* event, BOOL* free_flag) = 0;

 protected:
  ~INetworkMsgCallback() = default;
};

class CWorkingThread : public WBASELIB::WThread {
 public:
  CWorkingThread() = default;
  ~CWorkingThread() override;

  // False (nothing started) when an argument is null.
  bool Start(IWNetwork* network, INetworkMsgCallback* callback, WBASELIB::WElementAllocator<WBASE_MSG>* store);
  // 0 when no thread runs; else clears the pause, stops and joins the
  // thread and drops its queued messages.
  int Stop();
  // While paused the thread keeps its messages and takes none.
  void Pause(BOOL pause) { m_bPaused.store(pause != FALSE); }
  bool IsPaused() const { return m_bPaused.load(); }

  void GetTcpNotify(WBASE_NOTIFY& notify) { GetThreadMsgNotify(notify, SESSION_MSG_TCP_EVENT); }
  void GetUdpNotify(WBASE_NOTIFY& notify) { GetThreadMsgNotify(notify, SESSION_MSG_UDP_EVENT); }

  // Drain every event queued on one socket (the thread itself; public for
  // the raw applications' threads and tests).
  void ProcessTcpMsg(uint32_t sock);
  void ProcessUdpMsg(uint32_t sock);

 protected:
  int ThreadProcEx() override;

 private:
  void Handle(const WBASE_MSG& msg);

  std::atomic<bool> m_bPaused{false};
  INetworkMsgCallback* m_pCallback = nullptr;
  IWNetwork* m_pNetwork = nullptr;
};

class CWorkingThreadManager {
 public:
  CWorkingThreadManager() = default;
  virtual ~CWorkingThreadManager() { Stop(); }
  CWorkingThreadManager(const CWorkingThreadManager&) = delete;
  CWorkingThreadManager& operator=(const CWorkingThreadManager&) = delete;

  // Starts the TCP thread, then the UDP thread; true.
  bool Start(IWNetwork* network, INetworkMsgCallback* callback, WBASELIB::WElementAllocator<WBASE_MSG>* store);
  void Stop();
  void GetTcpNotify(WBASE_NOTIFY& notify) { m_TcpThread.GetTcpNotify(notify); }
  void GetUdpNotify(WBASE_NOTIFY& notify) { m_UdpThread.GetUdpNotify(notify); }
  void GetNotify(WBASE_NOTIFY& tcp, WBASE_NOTIFY& udp) {
    GetTcpNotify(tcp);
    GetUdpNotify(udp);
  }

 private:
  CWorkingThread m_TcpThread;
  CWorkingThread m_UdpThread;
};
