/*
 * Drives a FileTransferRole from session events on one thread. OnNotify only puts the session id
 * in ready_ and wakes Run; Run then drains each such session's events in Serve and lets Pump pull
 * download blocks from the role for the sessions in streaming_. A message refused by a full send
 * queue moves to pending_, which stops pumping for that session until its resumed event. mutex_
 * guards ready_ and stop_; the session sets belong to the host thread until Stop has joined it.
 */
#include "tools/meeting_server/files/file_transfer_host.h"

#include <cstring>

#include "tools/meeting_server/meeting_log.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace meetingserver {

namespace {
constexpr HRESULT kQueueFull = static_cast<HRESULT>(0x8000000Au);
// Blocks one session sends in a row before the others get their turn.
constexpr int kBlocksPerTurn = 32;
}  // namespace

FileTransferHost::FileTransferHost(std::unique_ptr<FileTransferRole> role, uint16_t app_id,
                                   ISessionManager2* sessions)
    : role_(std::move(role)), app_id_(app_id), sessions_(sessions) {
  std::memset(&notify_, 0, sizeof notify_);
  notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  // The callback is static and finds this object through nUserData, so the object must stay at one
  // address while the application is registered.
  notify_.pCallback = &FileTransferHost::OnNotify;
  notify_.nUserData = reinterpret_cast<uint64_t>(this);
}

FileTransferHost::~FileTransferHost() { Stop(); }

bool FileTransferHost::Start(uint8_t security) {
  const HRESULT hr = sessions_->RegisterApplication(app_id_, &notify_, security);
  if (hr != S_OK) {
    MeetingLog("files: cannot register application %u (0x%08x)", app_id_, static_cast<unsigned>(hr));
    return false;
  }
  registered_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Joining comes before the clean-up, because open_ is used here without the lock and the host
// thread must be done with it and with the role. A second call finds nothing registered and no
// session open, so the destructor may follow an explicit Stop.
void FileTransferHost::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (registered_) sessions_->UnRegisterApplication(app_id_);
  registered_ = false;
  for (uint16_t id : open_) sessions_->CloseSession(id);
  open_.clear();
  role_.reset();
}

int FileTransferHost::OnNotify(uint32_t, uint64_t, int64_t session_id, uint32_t, uint64_t user) {
  auto* self = reinterpret_cast<FileTransferHost*>(user);
  {
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->ready_.insert(static_cast<uint16_t>(session_id));
  }
  self->wake_.notify_one();
  return 1;
}

void FileTransferHost::Run() {
  for (;;) {
    std::set<uint16_t> ready;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      // Sessions with blocks to send and room for them keep the loop going.
      bool busy = false;
      for (uint16_t id : streaming_) busy = busy || pending_.count(id) == 0;
      // While some session can still send, the wait is skipped and new events are picked up
      // between turns of sending. A session with a held message does not count, or the loop would
      // spin until its queue has room.
      if (!busy) wake_.wait(hold, [this] { return stop_ || !ready_.empty(); });
      if (stop_) return;
      ready.swap(ready_);
    }
    for (uint16_t id : ready) Serve(id);
    // Pump erases finished sessions from streaming_, so the loop walks a copy.
    std::set<uint16_t> streaming = streaming_;
    for (uint16_t id : streaming) {
      if (pending_.count(id) == 0) Pump(id);
    }
  }
}

bool FileTransferHost::Send(FileTransferOut& out) {
  if (filter_ && !filter_(&out)) return true;
  // A close drops the session's held message too and tells the role at once, without waiting for a
  // closed event.
  if (out.close) {
    sessions_->CloseSession(out.session);
    open_.erase(out.session);
    streaming_.erase(out.session);
    pending_.erase(out.session);
    role_->OnClosed(out.session);
    return true;
  }
  const HRESULT hr = sessions_->Send(out.session, out.bytes.data(), static_cast<uint32_t>(out.bytes.size()));
  if (hr == kQueueFull) {
    pending_[out.session] = std::move(out);
    return false;
  }
  return true;
}

void FileTransferHost::Pump(uint16_t session) {
  if (auto held = pending_.find(session); held != pending_.end()) {
    FileTransferOut out = std::move(held->second);
    pending_.erase(held);
    if (!Send(out)) return;
  }
  for (int i = 0; i < kBlocksPerTurn; ++i) {
    FileTransferOut out;
    if (!role_->NextBlock(session, &out)) {
      streaming_.erase(session);
      return;
    }
    // A refused block already sits in pending_ and a close ends the session, so either one ends
    // the turn early.
    if (!Send(out) || out.close) return;
  }
}

void FileTransferHost::Serve(uint16_t session) {
  while (SESSION_EVENT* event = sessions_->GetEvent(session)) {
    switch (event->nEventType) {
      case SESSION_EVENT_ACCEPTED:
        open_.insert(session);
        break;
      case SESSION_EVENT_DATA: {
        std::vector<FileTransferOut> out;
        role_->OnMessage(session, event->pData, event->nDataLen, out);
        for (FileTransferOut& one : out) {
          if (pending_.count(one.session) != 0 && !one.close && (!filter_ || filter_(&one))) {
            // Keep order behind a held block: the control replies are small
            // and rare, so waiting is fine.
            sessions_->Send(one.session, one.bytes.data(), static_cast<uint32_t>(one.bytes.size()));
          } else {
            Send(one);
          }
        }
        streaming_.insert(session);  // a seek may have started a download
        break;
      }
      case SESSION_EVENT_SEND_RESUMED:
        if (pending_.count(session) != 0) Pump(session);
        break;
      case SESSION_EVENT_CLOSED:
        role_->OnClosed(session);
        open_.erase(session);
        streaming_.erase(session);
        pending_.erase(session);
        // The event is given back before its session is closed, and the return below keeps the
        // shared FreeEvent from freeing it twice.
        sessions_->FreeEvent(session, event);
        sessions_->CloseSession(session);
        return;
      default:
        break;
    }
    sessions_->FreeEvent(session, event);
  }
}

}  // namespace meetingserver
