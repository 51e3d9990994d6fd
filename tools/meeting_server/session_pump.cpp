/*
 * Turns notify callbacks into calls of serve_ on one thread. OnNotify, Wake and WakeAt only change
 * ready_ or deadline_ under mutex_ and signal wake_; Run sleeps until an id, the deadline or the
 * stop flag is there, then serves a batch with the mutex released. Id 0 stands for a wake-up
 * without a session.
 */
#include "tools/meeting_server/session_pump.h"

#include <cstring>

#include "vezororod/sessionmanager/isession_manager.h"

SessionPump::SessionPump(ISessionManager2* sessions, std::function<void(uint16_t)> serve)
    : sessions_(sessions), serve_(std::move(serve)) {
  std::memset(&notify_, 0, sizeof notify_);
  notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify_.pCallback = &SessionPump::OnNotify;
  notify_.nUserData = reinterpret_cast<uint64_t>(this);
}

SessionPump::~SessionPump() { Stop(); }

int32_t SessionPump::Start(uint16_t app_id, uint8_t security) {
  const HRESULT hr = sessions_->RegisterApplication(app_id, &notify_, security);
  if (hr != S_OK) return hr;
  app_id_ = app_id;
  registered_ = true;
  thread_ = std::thread([this] { Run(); });
  return 0;
}

void SessionPump::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Must not be reached from inside serve_, as a thread cannot join itself.
  if (thread_.joinable()) thread_.join();
  // No notify may reach this object once it is gone.
  if (registered_) sessions_->UnRegisterApplication(app_id_);
  registered_ = false;
}

std::set<uint16_t> SessionPump::TakeUnserved() {
  std::set<uint16_t> unserved;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    unserved.swap(ready_);
  }
  unserved.erase(0);
  return unserved;
}

int SessionPump::OnNotify(uint32_t, uint64_t, int64_t session_id, uint32_t, uint64_t user) {
  auto* self = reinterpret_cast<SessionPump*>(user);
  {
    std::lock_guard<std::mutex> hold(self->mutex_);
    // The set keeps one entry however many events a session reports, so serve_ has to drain the
    // session on each call.
    self->ready_.insert(static_cast<uint16_t>(session_id));
  }
  self->wake_.notify_one();
  return 1;
}

void SessionPump::Run() {
  for (;;) {
    std::set<uint16_t> ready;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      // A time asked for ends the wait like an event; every wake-up looks
      // at the time again, since an earlier one may have been asked for.
      while (!stop_ && ready_.empty()) {
        if (!deadline_) {
          wake_.wait(hold);
        } else if (std::chrono::steady_clock::now() >= *deadline_) {
          deadline_.reset();
          ready_.insert(0);
        } else {
          wake_.wait_until(hold, *deadline_);
        }
      }
      // Stop wins over queued ids, which stay in ready_ for TakeUnserved.
      if (stop_) return;
      // Swapping lets serve_ call Wake or WakeAt without deadlock, and an id notified meanwhile is
      // queued for another round.
      ready.swap(ready_);
    }
    for (uint16_t id : ready) serve_(id);
  }
}
