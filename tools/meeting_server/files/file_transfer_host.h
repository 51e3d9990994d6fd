// FileTransferHost: runs a FileTransferRole on the session layer. It
// registers the role's application id, takes the events of its sessions on
// a thread of its own, hands every received message to the role, sends the
// role's messages, and pulls download blocks while each session's send
// queue takes them (a refused block waits for the session's event that
// sending is possible again). Stop() ends the thread and closes the
// sessions still open.
//
// Threads: the session layer's notify only queues the session id; all role
// work runs on the host's thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "baselib/wbase_notify.h"
#include "tools/meeting_server/files/file_transfer_role.h"

class ISessionManager2;

namespace meetingserver {

class FileTransferHost {
 public:
  FileTransferHost(std::unique_ptr<FileTransferRole> role, uint16_t app_id, ISessionManager2* sessions);
  ~FileTransferHost();
  FileTransferHost(const FileTransferHost&) = delete;
  FileTransferHost& operator=(const FileTransferHost&) = delete;

  // Tests: sees every message the server is about to send (bytes or a
  // close) and may rewrite it; false drops it as if it had been sent. Set
  // before Start; called on the host's thread.
  using OutgoingFilter = std::function<bool(FileTransferOut*)>;
  void SetOutgoingFilter(OutgoingFilter filter) { filter_ = std::move(filter); }

  bool Start(uint8_t security);
  void Stop();
  // The role's counters (any thread; 0 after Stop).
  uint64_t BytesStored() const { return role_ ? role_->BytesStored() : 0; }
  uint64_t BytesServed() const { return role_ ? role_->BytesServed() : 0; }

 private:
  static int OnNotify(uint32_t, uint64_t, int64_t session_id, uint32_t, uint64_t user);
  void Run();
  void Serve(uint16_t session);
  // Sends `out`; false when the session's queue refused it (kept pending).
  bool Send(FileTransferOut& out);
  void Pump(uint16_t session);

  std::unique_ptr<FileTransferRole> role_;
  uint16_t app_id_;
  ISessionManager2* sessions_;
  WBASE_NOTIFY notify_{};
  bool registered_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<uint16_t> ready_;
  bool stop_ = false;
  // Host thread only.
  std::set<uint16_t> open_;
  std::set<uint16_t> streaming_;
  std::map<uint16_t, FileTransferOut> pending_;
  OutgoingFilter filter_;
  std::thread thread_;
};

}  // namespace meetingserver
