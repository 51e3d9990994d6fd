/*
 * Runs sessions on two worker threads: the centre picks an executor for a new session, and that
 * executor creates it, lists it by session id and hands it what arrives on its message queue. Each
 * turn of the thread loop either drains the queue or, after a quiet wait, calls SendMsgData on the
 * listed sessions. CheckInit has to come before StartBaseSession, which refuses sessions until
 * then. The table and the live map hold plain pointers and own nothing, so handlers run with the
 * session's live id pinned.
 */
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"

namespace wmultiavmp {
namespace {

// Set by ThreadProcEx for the length of its run, so IsCurrentThread needs no lock: it compares
// this thread's own pointer with the executor asked about.
thread_local const CSessionExecutorThread* t_current_executor = nullptr;

}  // namespace

// ---------------------------------------------------------------- executor

CSessionExecutorThread::CSessionExecutorThread(int index) : index_(index) {}

// The thread has to end before the members go, since its loop uses the table and the lock up to
// its last steps.
CSessionExecutorThread::~CSessionExecutorThread() { StopThread(); }

bool CSessionExecutorThread::IsCurrentThread() const { return t_current_executor == this; }

bool CSessionExecutorThread::StartBaseSession(CBaseSession* session) {
  if (session == nullptr) return false;
  WBASE_NOTIFY notify;
  std::memset(&notify, 0, sizeof notify);
  GetThreadMsgNotify(notify, kMsgSessionEvents);
  // Stored before the creation, so a custom message posted to the session meanwhile is already
  // routed to this executor.
  session->runner_.store(this);
  // The table lock is held across the creation: an event the session layer
  // posts at once waits for the table entry below.
  WBASELIB::WAutoLock hold(&lock_);
  const bool created = session->CreateSession(session->app_id_, session->addr_link_.c_str(), session->udp_port_,
                                              notify);
  if (created) {
    const uint16_t id = session->GetSessionID();
    table_[id] = session;
    ++count_;
    // Wakes the loop so that it recomputes its wait: an idle executor may be in a 4000 ms wait,
    // and with a session listed the next one is 2000 ms.
    PostThreadMessage(this, kMsgSessionAdded, 0, 0);
    MT_LOG("executorthread %d add new sessionid: %d, count: %d\n", index_, static_cast<int>(id),
           static_cast<int>(count_));
  }
  return created;
}

void CSessionExecutorThread::StopBaseSession(CBaseSession* session, uint16_t session_id) {
  {
    WBASELIB::WAutoLock hold(&lock_);
    auto it = table_.find(session_id);
    // The pointer is compared as well as the id, so an entry that belongs to another session under
    // the same id stays in place, and the count goes down only with a real removal.
    if (it != table_.end() && it->second == session) {
      table_.erase(it);
      --count_;
      MT_LOG("executorthread %d remove sessionid: %d, count: %d\n", index_, static_cast<int>(session_id),
             static_cast<int>(count_));
    }
  }
  // A delivery in progress on another thread finishes first; one on this
  // thread is the caller's own and is not waited for.
  WBASELIB::WaitUnpinned(session->GetLiveID());
}

// The live id travels in wParam and the message number in lParam, which is where Handle reads
// them.
BOOL CSessionExecutorThread::PostCustomMsg(uint64_t live_id, uint32_t msg) {
  return PostThreadMessage(this, kMsgCustom, live_id, static_cast<int64_t>(msg));
}

uint32_t CSessionExecutorThread::GetSessionCount() {
  WBASELIB::WAutoLock hold(&lock_);
  return count_;
}

bool CSessionExecutorThread::HasSession(uint16_t session_id) {
  WBASELIB::WAutoLock hold(&lock_);
  return table_.count(session_id) != 0;
}

void CSessionExecutorThread::DeliverEvents(uint16_t session_id) {
  ISessionManager2* sessions = sessions_.load();
  if (sessions == nullptr) return;
  // The stop request is tested before each event, so a long backlog does not keep the thread from
  // ending.
  while (!IsStopRequested()) {
    SESSION_EVENT* event = sessions->GetEvent(session_id);
    if (event == nullptr) break;
    CBaseSession* session = nullptr;
    std::optional<WBASELIB::LivePin> pin;
    {
      WBASELIB::WAutoLock hold(&lock_);
      // The receiver is looked up by the id inside the event, while GetEvent and FreeEvent use the
      // id that came with the notification.
      auto it = table_.find(event->wSessionID);
      if (it != table_.end()) {
        session = it->second;
        // A closed or failed session leaves the table before its handler
        // runs, so the handler's own close does not look for it again.
        if (event->nEventType == SESSION_EVENT_CREATE_FAILED || event->nEventType == SESSION_EVENT_CLOSED) {
          table_.erase(it);
          --count_;
          MT_LOG("executorthread %d remove sessionid: %d, count: %d\n", index_,
                 static_cast<int>(event->wSessionID), static_cast<int>(count_));
        }
        pin.emplace(session->GetLiveID());
        // A session whose destruction has begun gets nothing more.
        if (!pin->held()) session = nullptr;
      }
    }
    if (session != nullptr) session->ProcessSessionEvent(event);
    // The pin ends as soon as the handler returns, which lets a StopBaseSession waiting on another
    // thread go on. The event is freed even if no session took it.
    pin.reset();
    sessions->FreeEvent(session_id, event);
  }
}

void CSessionExecutorThread::Handle(const WBASE_MSG& msg) {
  switch (msg.message) {
    case kMsgSessionEvents:
      DeliverEvents(static_cast<uint16_t>(msg.lParam));
      return;
    case kMsgCustom:
      // Delivered outside the table lock (as session events are): the
      // handler takes its owner's locks, and owners make sessions while
      // holding them, which takes the table lock.
      CSessionExecutorCenter::GetInstance()->WithLiveSession(
          msg.wParam, [&](CBaseSession* session) { session->OnCustomSessionMsg(static_cast<uint32_t>(msg.lParam)); });
      return;
    default: {
      // Other messages, kMsgSessionAdded included, go to a control session if the table has one.
      // The search ends at the first one found, and a failed pin means the message is dropped.
      CBaseSession* control = nullptr;
      std::optional<WBASELIB::LivePin> pin;
      {
        WBASELIB::WAutoLock hold(&lock_);
        for (auto& [id, session] : table_) {
          if (session->GetUsage() == kUsageControl) {
            pin.emplace(session->GetLiveID());
            if (pin->held()) control = session;
            break;
          }
        }
      }
      if (control != nullptr) control->ProcessMessage(msg.message, msg.wParam, msg.lParam);
      return;
    }
  }
}

int CSessionExecutorThread::ThreadProcEx() {
  t_current_executor = this;
  MT_LOG("enter CSessionExecutorThread thread\n");
  uint32_t wait = kFirstWaitMs;
  WBASE_MSG msg;
  for (;;) {
    const int got = WaitForThreadMsg(wait, &msg);
    if (got == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (got == WBASELIB::WTHREAD_WAIT_TIMEOUT) {
      // The lock is kept for the whole round, so no other thread can take a session out of the
      // table while it is being walked.
      WBASELIB::WAutoLock hold(&lock_);
      for (auto& [id, session] : table_) session->SendMsgData();
    } else {
      bool stop = false;
      // The queue is emptied before the next wait. A stop message ends this inner loop at once,
      // leaving later messages unhandled, and the flag then ends the outer loop.
      do {
        if (msg.message == WBASELIB::WTHREAD_MSG_STOP) {
          stop = true;
          break;
        }
        Handle(msg);
      } while (PeekMessage(&msg));
      if (stop) break;
    }
    wait = GetSessionCount() != 0 ? kBusyWaitMs : kIdleWaitMs;
  }
  {
    // Entries are only forgotten here, not closed. A later StopBaseSession finds no entry, leaves
    // the count alone and just waits for pins.
    WBASELIB::WAutoLock hold(&lock_);
    table_.clear();
    count_ = 0;
  }
  MT_LOG("leave CSessionExecutorThread thread\n");
  t_current_executor = nullptr;
  return 0;
}

// ---------------------------------------------------------------- centre

CSessionExecutorCenter::CSessionExecutorCenter() {
  executors_[0] = std::make_unique<CSessionExecutorThread>(1);
  executors_[1] = std::make_unique<CSessionExecutorThread>(2);
}

CSessionExecutorCenter* CSessionExecutorCenter::GetInstance() {
  // Never destroyed: sessions may outlive static destruction at exit.
  static CSessionExecutorCenter* const instance = new CSessionExecutorCenter();
  return instance;
}

bool CSessionExecutorCenter::CheckInit(ISessionManager2* sessions) {
  if (sessions == nullptr) return false;
  WBASELIB::WAutoLock hold(&mutex_);
  if (initialized_.load()) return false;
  for (auto& executor : executors_) {
    // A manager that is already set is kept; Destroy clears it, so a later CheckInit can supply a
    // different one.
    if (executor->GetSessionManager() == nullptr) executor->SetSessionManager(sessions);
    executor->StartThread(TRUE, nullptr);
  }
  initialized_.store(true);
  return true;
}

void CSessionExecutorCenter::Destroy() {
  WBASELIB::WAutoLock hold(&mutex_);
  for (auto& executor : executors_) {
    // Each thread is stopped before its manager is cleared, because DeliverEvents loads the
    // pointer once and goes on using that copy for its whole loop.
    executor->StopThread();
    executor->SetSessionManager(nullptr);
  }
  initialized_.store(false);
}

bool CSessionExecutorCenter::StartBaseSession(CBaseSession* session) {
  // Executors that do not run would never deliver the session's events.
  if (!initialized_.load()) {
    MT_LOG("ERR:CSessionExecutorCenter::StartBaseSession the executors are not started.\n");
    return false;
  }
  CSessionExecutorThread* chosen = executors_[0].get();
  // With counts 3 and 2 the second executor is chosen, with 2 and 2 the first. The counts are read
  // under separate locks, so a concurrent start can change them; that affects only the balance.
  if (executors_[1]->GetSessionCount() < chosen->GetSessionCount()) chosen = executors_[1].get();
  return chosen->StartBaseSession(session);
}

BOOL CSessionExecutorCenter::PostCustomMsg2BaseSession(CBaseSession* session, uint32_t msg) {
  if (session == nullptr) return FALSE;
  CSessionExecutorThread* runner = session->GetRunner();
  // Falling back to the first executor works because the message is resolved by live id through
  // the centre's map, not through an executor's table.
  if (runner != executors_[0].get() && runner != executors_[1].get()) runner = executors_[0].get();
  return runner->PostCustomMsg(session->GetLiveID(), msg);
}

void CSessionExecutorCenter::NewBaseSession(CBaseSession* session) {
  WBASELIB::WAutoLock hold(&live_mutex_);
  live_[session->GetLiveID()] = session;
}

void CSessionExecutorCenter::DeleteBaseSession(CBaseSession* session) {
  WBASELIB::WAutoLock hold(&live_mutex_);
  live_.erase(session->GetLiveID());
}

CBaseSession* CSessionExecutorCenter::PinLive(uint64_t live_id, std::optional<WBASELIB::LivePin>* pin) {
  // The session leaves the map before its id ends, so an entry found here
  // has a live id until the pin is taken.
  WBASELIB::WAutoLock hold(&live_mutex_);
  auto it = live_.find(live_id);
  if (it == live_.end()) return nullptr;
  pin->emplace(live_id);
  return pin->has_value() && (*pin)->held() ? it->second : nullptr;
}

CSessionExecutorThread* CSessionExecutorCenter::GetExecutor(int index) const {
  return index == 1 ? executors_[0].get() : index == 2 ? executors_[1].get() : nullptr;
}

}  // namespace wmultiavmp
