// The two executor threads that run the control session and every media
// receiver of the process, and the centre that owns them.
//
// A session given to the centre goes to the executor with fewer sessions
// (index 1 on a tie). The executor creates the session while it holds its
// table lock and enters it in its table before letting go, so the
// session's first event always finds it. The session layer's notify posts
// message 200 with the session id; the executor takes every waiting event
// of that id and delivers it with the table lock released.
//
// Sessions are known by their live ids (baselib/live_ids.h): every delivery
// (an event, a control message, a custom message) pins the session's id,
// taken while the executor's table lock (or the centre's lock, for custom
// messages) shows the session still there. Taking a session out
// (StopBaseSession) removes it from the table and waits until no other
// thread pins it; from the delivering thread itself (a handler closing its
// session, or another session of the same executor) it returns at once,
// since a thread's own pins are not waited for. So a session is never freed
// while it is being delivered to, and no caller ever waits on its own
// thread.
//
// Custom messages (205) carry the session's live id, never its address:
// one posted to a session that has ended since reaches nothing, even when a
// new session was made at the same address meanwhile.
//
// Lock order: the centre's lock or an executor's table lock, then the live
// ids' registry; never two executors' locks at once (a session is only ever
// in its runner's table).
// Threads: every operation from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Client/public_zodivi/ZODivi/wmultiavmp/base_session.h"
#include "baselib/live_ids.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"

namespace wmultiavmp {

class CSessionExecutorThread : public WBASELIB::WThread {
 public:
  static constexpr uint32_t kFirstWaitMs = 1000;
  static constexpr uint32_t kBusyWaitMs = 2000;
  static constexpr uint32_t kIdleWaitMs = 4000;

  explicit CSessionExecutorThread(int index);
  ~CSessionExecutorThread() override;

  int GetIndex() const { return index_; }
  void SetSessionManager(ISessionManager2* sessions) { sessions_.store(sessions); }
  ISessionManager2* GetSessionManager() const { return sessions_.load(); }

  // Creates the session on this executor and enters it in the table.
  bool StartBaseSession(CBaseSession* session);
  // Takes the session out of the table (see above).
  void StopBaseSession(CBaseSession* session, uint16_t session_id);
  // Delivers `msg` to the OnCustomSessionMsg of the session whose live id
  // is `live_id` on this thread, if that session is still alive then.
  BOOL PostCustomMsg(uint64_t live_id, uint32_t msg);

  uint32_t GetSessionCount();
  bool HasSession(uint16_t session_id);
  // True on this executor's own thread.
  bool IsCurrentThread() const;

 protected:
  int ThreadProcEx() override;

 private:
  void Handle(const WBASE_MSG& msg);
  void DeliverEvents(uint16_t session_id);

  const int index_;
  std::atomic<ISessionManager2*> sessions_{nullptr};
  // Guards the table and the count.
  WBASELIB::WLock lock_;
  std::unordered_map<uint16_t, CBaseSession*> table_ GUARDED_BY(lock_);
  uint32_t count_ GUARDED_BY(lock_) = 0;
};

class CSessionExecutorCenter {
 public:
  // The process's one centre; its executors exist from the first call on.
  static CSessionExecutorCenter* GetInstance();

  // Gives the executors the session manager and starts them. False for a
  // null manager or when already initialised.
  bool CheckInit(ISessionManager2* sessions);
  // Stops both executors and forgets the manager; CheckInit may start them
  // again afterwards.
  void Destroy();
  bool IsInitialized() const { return initialized_.load(); }

  // Starts the session on the less loaded executor; false before CheckInit.
  bool StartBaseSession(CBaseSession* session);
  // Posts custom message `msg` to the session's executor, or to executor 1
  // for a session with its own thread.
  BOOL PostCustomMsg2BaseSession(CBaseSession* session, uint32_t msg);

  // Every base session is known here by its live id from its construction
  // until its live id ends.
  void NewBaseSession(CBaseSession* session);
  void DeleteBaseSession(CBaseSession* session);
  // Calls `deliver` with the session whose live id is `live_id`, pinned for
  // the call; false, and nothing called, when it has ended.
  template <class Deliver>
  bool WithLiveSession(uint64_t live_id, Deliver&& deliver);
  // Executor 1 or 2.
  CSessionExecutorThread* GetExecutor(int index) const;

 private:
  CSessionExecutorCenter();
  // Pins `live_id` and returns its session, or null when it has ended.
  CBaseSession* PinLive(uint64_t live_id, std::optional<WBASELIB::LivePin>* pin);

  WBASELIB::WPlainLock mutex_;  // serialises CheckInit and Destroy
  std::atomic<bool> initialized_{false};
  std::unique_ptr<CSessionExecutorThread> executors_[2];
  WBASELIB::WPlainLock live_mutex_;
  std::unordered_map<uint64_t, CBaseSession*> live_ GUARDED_BY(live_mutex_);
};

template <class Deliver>
bool CSessionExecutorCenter::WithLiveSession(uint64_t live_id, Deliver&& deliver) {
  std::optional<WBASELIB::LivePin> pin;
  CBaseSession* session = PinLive(live_id, &pin);
  if (session == nullptr) return false;
  deliver(session);
  return true;
}

}  // namespace wmultiavmp
