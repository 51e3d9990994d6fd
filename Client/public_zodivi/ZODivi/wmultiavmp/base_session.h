// One connection of the media transport to a server: a session of the
// session layer, created over TCP, UDP or KCP from the server's address
// link, whose events are handed to virtual handlers.
//
// Who runs the handlers depends on the usage: a media sender runs its
// session on a thread of its own (this object's WThread); the control
// session and the media receivers share the two executor threads of the
// process-wide CSessionExecutorCenter (session_executor.h). Either way a
// session's events, data and custom messages run on one thread at a time.
//
// Lifetime: the owner calls Stop before deleting a session (a subclass's
// handlers must not run while it is being destroyed). CloseSession returns
// only when no executor is delivering to the session any more, so once Stop
// returned nothing calls into the object again; from inside one of its own
// handlers it returns at once. Work posted to the session across threads
// (custom messages) names it by its live id, which ends when destruction
// begins (EndLiveness; a subclass with members such work touches ends it
// first thing in its own destructor).
//
// CReconnectorState is the small record with which the control session and
// the receivers decide when to connect again.
//
// Threads: Start, Stop and CloseSession from any thread (not concurrently
// with each other for one session); handlers on the session's thread; the
// net-card callback on the session layer's threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Client/public_zodivi/ZODivi/wmultiavmp/global_interface.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/msg_writer.h"
#include "baselib/live_ids.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "vezororod/framework/com_ptr.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace wmultiavmp {

class CSessionExecutorThread;

enum SessionUsage : uint32_t {
  kUsageControl = 0,   // the component's control session: shared executor
  kUsageSender = 1,    // a media sender: its own thread
  kUsageReceiver = 2,  // a media receiver: shared executor
};

// Session types handed to the session layer.
enum MediaSessionType : uint32_t {
  kSessionTcp = 0,     // TCP only
  kSessionAny = 1,     // TCP, UDP or KCP
  kSessionTcpKcp = 2,  // TCP or KCP
};

// Thread messages of the session threads and the executors.
constexpr uint32_t kMsgSessionEvents = 200;  // second value: the session id
constexpr uint32_t kMsgSessionAdded = 203;
constexpr uint32_t kMsgCustom = 205;  // first value: the session, second: the message
constexpr uint32_t kMsgNetcardChanged = 4105;

// The session time-out towards stream servers.
constexpr uint32_t kStreamServerTimeoutMs = 15000;

class CBaseSession : public WBASELIB::WThread {
 public:
  CBaseSession(SessionUsage usage, uint32_t session_type);
  ~CBaseSession() override;
  CBaseSession(const CBaseSession&) = delete;
  CBaseSession& operator=(const CBaseSession&) = delete;

  // Keeps `global`; keeps a reference to `config`, or to the global
  // interface's configuration centre when it is null.
  void SetGlobalInterface(CGlobalInterface* global, IConfigCenter* config);
  // Non-zero: stream-server mode (TLV packets, 15000 ms session time-out).
  void SetClientVersion(int8_t version) { client_version_.store(version); }
  int8_t GetClientVersion() const { return client_version_.load(); }

  // Closes any earlier session, then creates the session on the session's
  // thread: an executor for usages 0 and 2, its own thread for usage 1.
  // True when the session was created.
  virtual bool Start(uint16_t app_id, const char* addr_link, uint32_t udp_port);
  // Closes the session and stops the own thread if it runs.
  virtual void Stop();
  // Hands one event to the handler of its type.
  virtual void ProcessSessionEvent(SESSION_EVENT* event);
  virtual void UpdateNetcard(uint64_t /*type*/) {}
  virtual void ProcessMessage(uint32_t /*msg*/, uint64_t /*first*/, int64_t /*second*/) {}
  virtual void OnSessionClosed(uint16_t session_id);
  virtual void OnSessionReconnected(uint16_t session_id);
  virtual void OnSessionReconnecting(uint16_t session_id);
  virtual void OnSessionCreatFailed(uint16_t session_id);
  virtual void OnSessionCreated(uint16_t session_id);
  virtual void OnSessionSend(uint16_t /*session_id*/) {}
  virtual void OnCustomSessionMsg(uint32_t /*msg*/) {}
  // Non-zero when the message was consumed here.
  virtual int OnSessionData(const uint8_t* /*data*/, uint32_t /*length*/, uint16_t /*session_id*/) { return 0; }
  // Called when the session's thread found nothing to do for its wait.
  virtual void SendMsgData() {}

  // Creates the session with the stored parameters' filtered address link;
  // the net-card notify is registered for it and taken back again when the
  // creation fails. Runs on the caller's thread.
  bool CreateSession(uint16_t app_id, const char* addr_link, uint32_t udp_port, WBASE_NOTIFY notify);
  // Takes the session out of its executor (waiting for a delivery to it in
  // progress on another thread), closes it and takes the net-card notify
  // back. Nothing without a session.
  void CloseSession();
  // Posts to the session's own thread; FALSE while it is stopping.
  BOOL PostMessage(uint32_t msg, uint64_t first, int64_t second);

  // The net-card callback registered with the session layer.
  static int CbSetNetcardType(uint32_t msg_id, uint64_t first, int64_t type, uint32_t reserved, uint64_t user);

  uint16_t GetSessionID() const { return session_id_.load(); }
  bool IsLoggedIn() const { return logged_in_.load(); }
  SessionUsage GetUsage() const { return usage_; }
  uint32_t GetSessionType() const { return session_type_.load(); }
  uint32_t GetNetcardType() const { return netcard_type_.load(); }
  CSessionExecutorThread* GetRunner() const { return runner_.load(); }
  // The session's live id (baselib/live_ids.h), from construction until
  // EndLiveness.
  uint64_t GetLiveID() const { return live_id_; }
  CGlobalInterface* GetGlobalInterface() const { return global_; }
  IConfigCenter* GetConfigCenter() const { return config_.Get(); }
  CMsgWriter& GetMsgWriter() { return msg_writer_; }
  uint16_t GetAppID() const { return app_id_; }
  const std::string& GetAddrLink() const { return addr_link_; }
  uint32_t GetUdpPort() const { return udp_port_; }
  // The own thread's wait when idle (ms).
  void SetWaitMs(uint32_t ms) { wait_ms_.store(ms); }

 protected:
  int ThreadProcEx() override;
  ISessionManager2* Sessions() const { return global_ != nullptr ? global_->GetSessionManager() : nullptr; }
  // Ends the live id: no custom message reaches the session afterwards, and
  // one being delivered on another thread has finished. Idempotent.
  void EndLiveness();

  std::atomic<bool> logged_in_{false};
  CMsgWriter msg_writer_;

 private:
  friend class CSessionExecutorThread;
  void RemoveNetcardNotify();

  CGlobalInterface* global_ = nullptr;
  FRAMEWORKSDK::ComPtr<IConfigCenter> config_;
  std::atomic<uint32_t> session_type_;
  std::atomic<uint16_t> session_id_{0};
  std::atomic<uint32_t> netcard_type_{0};
  std::string addr_link_;
  uint16_t app_id_ = 0;
  uint32_t udp_port_ = 0;
  std::atomic<uint32_t> wait_ms_;
  std::atomic<int8_t> client_version_{0};
  const SessionUsage usage_;
  WBASE_NOTIFY netcard_notify_{};
  WBASELIB::WPlainLock netcard_mutex_;
  bool netcard_registered_ GUARDED_BY(netcard_mutex_) = false;
  // The executor that runs the session (null for an own thread).
  std::atomic<CSessionExecutorThread*> runner_{nullptr};
  const uint64_t live_id_;
};

class CReconnectorState {
 public:
  enum State : uint32_t { kIdle = 0, kConnecting = 1, kOnline = 2, kLost = 3 };

  // With `online_first`, reconnection is wanted only after having been
  // online once.
  explicit CReconnectorState(bool online_first) : online_first_(online_first) {}

  void Reset();
  void OnConnectStart();
  void OnConnectEstablished();
  void OnSessionClosed();
  void OnSessionCreateFail();
  bool NeedConnect() const;
  bool IsOnline() const { return state_.load() == kOnline; }
  State GetState() const { return state_.load(); }

 private:
  void Lose();
  std::atomic<State> state_{kIdle};
  const bool online_first_;
  std::atomic<bool> was_online_{false};
};

}  // namespace wmultiavmp
