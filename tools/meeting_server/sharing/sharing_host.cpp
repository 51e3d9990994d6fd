/*
 * Joins the session layer to the relay. The pump's thread calls Serve, which drains a session in
 * ServeEvents; data and close events go to relay_ under lock_, and the messages it returns are
 * sent after the lock is released. open_ and held_ need no lock because only the pump's thread
 * touches them until Stop has ended it. Serve ends by raising steps_, which is what WaitUntil
 * sleeps on.
 */
#include "tools/meeting_server/sharing/sharing_host.h"

#include <chrono>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vnc_mp_msg_processor.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_wire.h"
#include "tools/meeting_server/meeting_log.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace meetingserver {

SharingHost::SharingHost(ISessionManager2* sessions, SharingRelayOptions options)
    : sessions_(sessions), relay_(options), pump_(sessions, [this](uint16_t id) { Serve(id); }) {}

// Stop has to come before the members go: open_, held_ and the step variables are declared after
// pump_, so they are destroyed first, while its thread could still use them.
SharingHost::~SharingHost() { Stop(); }

bool SharingHost::Start(uint16_t app_id, uint8_t security) {
  const int32_t hr = pump_.Start(app_id, security);
  if (hr != 0) {
    MeetingLog("sharing: cannot register application %u (0x%08x)", app_id, static_cast<unsigned>(hr));
    return false;
  }
  return true;
}

void SharingHost::Stop() {
  pump_.Stop();
  for (uint16_t id : open_) sessions_->CloseSession(id);
  open_.clear();
}

void SharingHost::RefuseNextHost(uint16_t result) {
  WBASELIB::WAutoLock lock(&lock_);
  relay_.RefuseNextHost(result);
}

void SharingHost::DropNextPiece(uint8_t index) {
  WBASELIB::WAutoLock lock(&lock_);
  relay_.DropNextPiece(index);
}

void SharingHost::HoldViewers(bool hold) {
  hold_viewers_ = hold;
  // The pump serves the held sessions when it next wakes.
  if (!hold) pump_.Wake();
}

uint32_t SharingHost::ViewerCount(const _GUID& room) {
  WBASELIB::WAutoLock lock(&lock_);
  return relay_.ViewerCount(room);
}

uint64_t SharingHost::dropped() {
  WBASELIB::WAutoLock lock(&lock_);
  return relay_.dropped();
}

uint64_t SharingHost::host_byes() {
  WBASELIB::WAutoLock lock(&lock_);
  return relay_.host_byes();
}

// The count is read before `done` is tried, so no step is lost between the check and the wait. If
// 7 is read, `done` fails and the pump then reaches 8, the wait returns at once and `done` is
// tried again. One step is one Serve call and may cover several messages.
bool SharingHost::WaitUntil(const std::function<bool(const SharingRelay&)>& done, int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> hold(step_mutex_);
      seen = steps_;
    }
    {
      WBASELIB::WAutoLock lock(&lock_);
      if (done(relay_)) return true;
    }
    std::unique_lock<std::mutex> hold(step_mutex_);
    if (!step_cv_.wait_until(hold, deadline, [&] { return steps_ != seen; })) return false;
  }
}

void SharingHost::SendHostBye(const _GUID& room) {
  std::vector<SharingRelay::Send> out;
  {
    WBASELIB::WAutoLock lock(&lock_);
    out = relay_.ByeToHost(room);
  }
  // Sent from the caller's thread: the session layer takes sends from any
  // thread, and the open set is only read for sessions the relay knows.
  for (const auto& item : out) sessions_->Send(item.session, item.bytes.data(), static_cast<uint32_t>(item.bytes.size()));
}

void SharingHost::SendAll(const std::vector<SharingRelay::Send>& out) {
  for (const auto& item : out) {
    // A viewer's data relayed after its host left is addressed to session 0, which is never in
    // open_, and ends here.
    if (!open_.count(item.session)) continue;
    const HRESULT hr = sessions_->Send(item.session, item.bytes.data(), static_cast<uint32_t>(item.bytes.size()));
    if (hr != 0) {
      // A viewer that cannot keep up loses this piece, which costs it the
      // message; the next key frame brings it back.
      MeetingLog("sharing: session %u refused %zu bytes (0x%08x)", item.session, item.bytes.size(),
                 static_cast<unsigned>(hr));
    }
  }
}

void SharingHost::Serve(uint16_t session) {
  if (session == 0 && !hold_viewers_) {
    std::set<uint16_t> held;
    // Emptied before the walk, because ServeEvents puts a viewer back into held_ if the hold is
    // switched on again meanwhile.
    held.swap(held_);
    for (uint16_t id : held) ServeEvents(id);
  } else if (session != 0) {
    ServeEvents(session);
  }
  {
    std::lock_guard<std::mutex> hold(step_mutex_);
    ++steps_;
  }
  step_cv_.notify_all();
}

void SharingHost::ServeEvents(uint16_t session) {
  // Looked at once per call, before any event is taken, so a held viewer's close event waits too
  // and the relay still counts that viewer. Viewers waiting for a host are not held, since
  // IsViewer knows only admitted ones.
  if (hold_viewers_) {
    bool viewer = false;
    {
      WBASELIB::WAutoLock lock(&lock_);
      viewer = relay_.IsViewer(session);
    }
    if (viewer) {
      held_.insert(session);
      return;
    }
  }
  while (SESSION_EVENT* event = sessions_->GetEvent(session)) {
    switch (event->nEventType) {
      case SESSION_EVENT_ACCEPTED:
        MeetingLog("sharing: session %u opened", session);
        open_.insert(session);
        break;
      case SESSION_EVENT_DATA: {
        std::vector<SharingRelay::Send> out;
        {
          WBASELIB::WAutoLock lock(&lock_);
          out = relay_.OnMessage(session, event->pData, event->nDataLen);
        }
        bool answered = false;
        // The size test covers the result field, which is read from bytes 4 and 5.
        for (const auto& item : out) {
          // Login replies are the story worth telling: who shares, who watches.
          if (item.bytes.size() < 6) continue;
          const uint16_t id = vncmp::wire::Get16(item.bytes.data());
          if (id == vncmp::kMsgHostRep || id == vncmp::kMsgViewRep)
            MeetingLog("sharing: session %u %s login result %u", item.session,
                       id == vncmp::kMsgHostRep ? "host" : "viewer", vncmp::wire::Get16(item.bytes.data() + 4));
          answered = answered || (id == vncmp::kMsgViewRep && item.session == session);
        }
        if (!answered && event->nDataLen >= 2 && vncmp::wire::Get16(event->pData) == vncmp::kMsgViewReq)
          MeetingLog("sharing: session %u viewer waits for the host", session);
        SendAll(out);
        break;
      }
      case SESSION_EVENT_CLOSED: {
        MeetingLog("sharing: session %u closed", session);
        std::vector<SharingRelay::Send> out;
        {
          WBASELIB::WAutoLock lock(&lock_);
          out = relay_.OnClosed(session);
        }
        // The closing session leaves open_ before SendAll runs, and its event is freed while the
        // session still exists. Returning skips the FreeEvent below, which would free the event
        // twice, and another GetEvent on a closed session.
        open_.erase(session);
        sessions_->FreeEvent(session, event);
        sessions_->CloseSession(session);
        SendAll(out);
        return;
      }
      default: break;
    }
    sessions_->FreeEvent(session, event);
  }
}

}  // namespace meetingserver
