#include "tools/meeting_server/update/session_update_role.h"

#include <cstring>

#include "tools/meeting_server/meeting_log.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/wnetwork/iwnetwork.h"

namespace meetingserver {

bool SessionUpdateRole::Start(ISessionManager2* sessions, IWNetwork* network) {
  if (sessions == nullptr || network == nullptr || thread_.joinable()) return false;
  SESSIONRAWAPP app{};
  std::memcpy(app.bPrefix, "UPDT", 4);
  app.dwPrefixLen = 4;
  app.bExactMatch = 1;
  app.bTcp = 1;
  WBASE_NOTIFY notify;
  std::memset(&notify, 0, sizeof notify);
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &SessionUpdateRole::Announced;
  notify.nUserData = reinterpret_cast<uint64_t>(this);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = false;
    announced_ = false;
  }
  sessions_ = sessions;
  network_ = network;
  // The thread first: the session layer may announce at once.
  thread_ = std::thread([this] { Run(); });
  const uint32_t id = sessions->RegisterRawApplication(&app, &notify);
  if (id == 0) {
    Stop();
    return false;
  }
  {
    // The thread drains only once the id is known: an announcement that
    // came before it (the session layer can announce from its own threads
    // before the registration returns) waits for it and is drained now.
    std::lock_guard<std::mutex> hold(mutex_);
    app_id_ = id;
  }
  wake_.notify_one();
  return true;
}

void SessionUpdateRole::Stop() {
  if (!thread_.joinable()) return;
  // Unregistered first: no announcement follows, the session layer closes
  // the connections it still gives to the role and returns their events.
  if (app_id_ != 0) sessions_->UnRegisterRawApplication(app_id_);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  app_id_ = 0;
  connections_.clear();
}

int SessionUpdateRole::Announced(uint32_t, uint64_t, int64_t, uint32_t, uint64_t self) {
  auto* role = reinterpret_cast<SessionUpdateRole*>(self);
  {
    std::lock_guard<std::mutex> hold(role->mutex_);
    role->announced_ = true;
  }
  role->wake_.notify_one();
  return 1;
}

void SessionUpdateRole::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      wake_.wait(hold, [this] { return (announced_ && app_id_ != 0) || stopping_; });
      if (stopping_) return;
      announced_ = false;
    }
    Drain();
  }
}

void SessionUpdateRole::Drain() {
  while (WNET_EVENT* event = sessions_->GetRawEvent(app_id_)) {
    const uint32_t sock = event->nSockID;
    if (event->nEventType == WNET_EVENT_TCP_CLOSED) {
      sessions_->FreeRawEvent(app_id_, event);
      // The peer ended the connection: the role closes its side.
      connections_.erase(sock);
      network_->TCP_Close(sock);
      continue;
    }
    if (event->nEventType != WNET_EVENT_TCP_DATA) {
      sessions_->FreeRawEvent(app_id_, event);
      continue;
    }
    Connection& conn = connections_[sock];
    if (!conn.answered) conn.in.append(reinterpret_cast<const char*>(event->pData), event->nDataLen);
    sessions_->FreeRawEvent(app_id_, event);
    if (conn.answered) continue;  // a silent connection: read and ignore
    std::string product, requested;
    const UpdateRequest read = ReadUpdateRequest(conn.in, &product, &requested);
    if (read == UpdateRequest::kIncomplete) continue;
    if (read == UpdateRequest::kRefused) {
      conn.answered = true;
      network_->TCP_Close(sock);
      continue;
    }
    conn.answered = true;
    conn.in.clear();
    ++requests_;
    const std::string reply = UpdateServer::MakeReply(demo_, mode_, requested);
    MeetingLog("update: request at a session address from product %s version %s, %zu reply bytes",
               Quoted(product).c_str(), Quoted(requested).c_str(), reply.size());
    if (!reply.empty()) {
      network_->TCP_Send(sock, reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(reply.size()));
    }
    if (ClosesAfterReply(mode_)) network_->TCP_Close(sock);
  }
}

}  // namespace meetingserver
