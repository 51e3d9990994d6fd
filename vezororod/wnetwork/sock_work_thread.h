// The threads that serve every TCP connection and UDP socket of the library.
//
// A CSockWorkThread holds up to 63 sockets. Each cycle it asks every socket
// which readiness it wants watched (GetEvent), waits in poll() (so
// descriptors of any number work) until a socket is ready or a change wakes
// it (Wake) - at most 10 ms while a socket's wishes depend on the time -
// and hands each readiness back to the
// socket, which reads, writes, completes its connect or reports that it
// failed; a failed socket is told to raise its close event (OnClose) and
// leaves the thread. The thread knows sockets only as IWSock and owns none of
// them: the managers own the sockets and the threads, place each socket on a
// thread by its id, and take it off before they recycle it.
//
// Threads: AddSock, RemoveSock and Wake may be called from any thread (the
// managers call them under their own lock; the work thread removes failed
// sockets itself). The socket operations run on the work thread while it
// holds its list lock, so RemoveSock returning means the socket is no longer
// touched. Lock order: a manager's lock, then this thread's lock, then a
// socket's locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "baselib/wlock.h"
#include "baselib/wthread.h"

namespace WNET_NETWORK {

class CSockWorkThread;

// Readiness bits of IWSock::GetEvent.
constexpr int WSOCK_EVENT_READ = 0x01;        // watch for input → OnRead
constexpr int WSOCK_EVENT_WRITE = 0x02;       // watch for room → OnWrite
constexpr int WSOCK_EVENT_ACCEPT = 0x08;      // watch for input → OnAccept
constexpr int WSOCK_EVENT_CONNECTING = 0x10;  // watch the connect's outcome → OnConnect
constexpr int WSOCK_EVENT_WATCH = 0x20;       // the socket is open; nothing of its own
// What the socket wants changes with the time alone (a retry after a pause),
// not only by a change that calls Wake: ask again within the poll period.
constexpr int WSOCK_EVENT_TIMED = 0x40;

// A socket as its work thread sees it. Every operation runs on the work
// thread; a negative result of the On* handlers means "close me".
class IWSock {
 public:
  virtual ~IWSock() = default;
  virtual int OnConnect() = 0;
  virtual int OnAccept() = 0;
  virtual int OnRead() = 0;
  virtual int OnWrite() = 0;
  // The socket failed: raise its close event (result not used).
  virtual int OnClose() = 0;
  // The descriptor, -1 when there is none.
  virtual int GetSock() = 0;
  // Waits a bounded time for queued output to drain.
  virtual void WaitForEmpty() = 0;
  virtual uint32_t GetSockId() = 0;
  // The readiness bits wanted now.
  virtual int GetEvent() = 0;
  // The thread that serves the socket from now on, null when it leaves one:
  // a socket that wants new readiness watched at once calls its Wake.
  virtual void OnAttach(CSockWorkThread* thread) {}
};

class CSockWorkThread : public WBASELIB::WThread {
 public:
  static constexpr uint32_t kMaxSocks = 63;
  static constexpr int kPollPeriodMs = 10;

  CSockWorkThread();
  // Stops the thread.
  ~CSockWorkThread() override;

  // 0 when the thread runs; 1 (after Stop) when it cannot be started.
  uint32_t Start();
  // Stops and joins the thread, then empties the list; 0.
  uint32_t Stop();
  // Makes the descriptor non-blocking and appends the socket: 0 when it is
  // served from the next cycle on, 1 when its descriptor could not be
  // switched (it is then not served), 5 for a null socket or a slot above 62.
  // The third argument is not used.
  uint32_t AddSock(uint32_t slot, IWSock* sock, int unused = 0);
  // Removes the socket (found by pointer; of the slot only the range is
  // checked); 1, or 5 for a null socket or a slot above 62.
  uint32_t RemoveSock(uint32_t slot, IWSock* sock);
  // Ends the current wait so that changed readiness is watched now: every
  // change of what a socket wants that does not come with the time calls it
  // (without, the thread may wait on for ever). Any thread; cheap when
  // repeated.
  void Wake();

  uint32_t GetSockCount();
  bool IsRunning() { return IsStarted() != FALSE; }

  int ThreadProcEx() override;

 private:
  bool InListLocked(IWSock* sock) const REQUIRES(lock_);

  // Recursive: the dispatch pass removes failed sockets while holding it.
  WBASELIB::WLock lock_;
  std::vector<IWSock*> socks_ GUARDED_BY(lock_);  // in the order added
  // An eventfd that interrupts poll(); -1 when none could be made (then
  // the thread polls every 10 ms and changes wait for the next round).
  int wake_fd_ = -1;
  std::atomic<bool> wake_pending_{false};
};

}  // namespace WNET_NETWORK
