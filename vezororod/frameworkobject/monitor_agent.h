// The monitor agent (IMonitorAgent): the framework's client of a monitoring
// service. It learns a node from a load balancer, authenticates with an
// application id, a token and a user id, keeps the connection alive and
// forwards the reports handed to Put to an analysis service behind the node.
// Reports are sent only while authenticated; nothing is queued. After any
// failure it retries through the balancer every step time-out (10 s).
//
// Wire format, both ways: 4-byte big-endian length (type + body), 4-byte
// big-endian type, compact JSON body.
//
// Ownership: the framework object holds one agent by value, aggregated
// under itself, and hands it its factory (SetConfig); the agent reaches the
// socket layer, the session manager and the framework timers through it.
// Threads: Start, Stop and Put from any thread; socket events and timer
// expiries arrive as messages on the agent's own thread. One recursive lock
// guards every field; Stop joins the thread without holding it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "baselib/wbase_notify.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "vezororod/framework/frame_unknown.h"
#include "vezororod/framework/timer_manager.h"

class IWNetwork;
class ISessionManager2;
struct WNET_EVENT;

// {404ac002-448b-44a0-95c3-56c259f0bd99}
inline constexpr _GUID IID_IMonitorAgent = {
    0x404ac002, 0x448b, 0x44a0, {0x95, 0xc3, 0x56, 0xc2, 0x59, 0xf0, 0xbd, 0x99}};

class IMonitorAgent : public IUnknown {
 public:
  // Starts the agent and its first connection to the balancer at
  // host:port. False when no factory was set, a text is null, the agent
  // already runs, or a service or resource could not be had.
  virtual bool Start(const char* host, int32_t port, const char* appid, const char* token,
                     const char* userid) = 0;
  // Logs out when authenticated, closes the connection, stops the thread
  // and lets go of everything Start obtained. Always true.
  virtual bool Stop() = 0;
  // Sends one report to "/service/analysis/<service>"; false (nothing
  // stored) when not authenticated, a text is null or the frame would not
  // fit the 2048-byte send buffer.
  virtual bool Put(const char* report, const char* service) = 0;
};

class MonitorAgent : public FRAMEWORKSDK::CFrameUnknown, public IMonitorAgent, public WBASELIB::WThread {
 public:
  enum ENUM_CONNECT_STATUS : uint32_t {
    STATUS_STOPPED = 0,
    STATUS_CONNECTING_LB = 1,
    STATUS_REQUESTING_NODE = 2,
    STATUS_CONNECTING_NODE = 3,
    STATUS_AUTHENTICATING = 4,
    STATUS_AUTHENTICATED = 5,
    STATUS_DISCONNECTED = 6,
  };

  // Frame types.
  static constexpr uint32_t kMsgNodeRequest = 1;
  static constexpr uint32_t kMsgAuth = 2;
  static constexpr uint32_t kMsgAck = 4;
  static constexpr uint32_t kMsgReport = 5;
  static constexpr uint32_t kMsgPush = 6;
  static constexpr uint32_t kMsgLogout = 8;
  static constexpr uint32_t kMsgKeepalive = 9;

  static constexpr uint32_t kBufferSize = 2048;
  static constexpr uint32_t kHeadSize = 8;
  // Thread messages: a socket event (lParam: socket id) and a timer expiry.
  static constexpr uint32_t kMsgSocketEvent = 201;
  static constexpr uint32_t kMsgTimer = 202;

  // The times the protocol runs on; tests shorten them.
  struct Timings {
    uint32_t step_timeout_ms = 10000;   // every connecting step, and the retry delay
    uint32_t keepalive_ms = 30000;      // between keep-alives while authenticated
    uint32_t ack_limit_ms = 90000;      // longest silence after the last acknowledgement
  };

  // Aggregated under `outer` when given (the framework object).
  explicit MonitorAgent(IUnknown* outer);
  // Runs Stop.
  ~MonitorAgent() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  // The factory Start queries; not counted (it outlives the agent).
  void SetConfig(IComponentFactory* factory);
  // Only while stopped.
  void SetTimings(const Timings& timings);
  // Milliseconds of a clock that never goes back, against which the age of
  // the last acknowledgement is measured; it should be the clock of the
  // timer manager the factory answers. Empty: the monotonic clock. Only
  // while stopped.
  using Clock = std::function<uint64_t()>;
  void SetClock(Clock clock);

  bool Start(const char* host, int32_t port, const char* appid, const char* token,
             const char* userid) override;
  bool Stop() override;
  bool Put(const char* report, const char* service) override;

  // Diagnostics and tests.
  ENUM_CONNECT_STATUS GetStatus();
  uint32_t GetSocket();
  // The clock's reading at the last authentication or keep-alive
  // acknowledgement.
  uint64_t GetLastAckMs();
  // How many acknowledgements were taken so far, and a wait (at most
  // `limit_ms`) until more than `seen` were.
  uint64_t GetAckCount();
  bool WaitAckCount(uint64_t seen, int limit_ms);

 protected:
  int ThreadProcEx() override;

 private:
  void HandleMessage(const WBASE_MSG& msg);
  void OnSocketEvents(uint32_t sock);
  void OnSocketEvent(const WNET_EVENT& event);
  void OnTimer();
  void ConnectLB();
  void SetStatus(ENUM_CONNECT_STATUS status);
  void OnData(const uint8_t* data, uint32_t length);
  void ProcessFrames();
  void OnAck(int32_t action, int32_t result, const char* ip, int32_t port);
  void Keepalive();
  void Close();
  // Sends one frame; false (nothing sent) when it would not fit.
  bool SendMsg(uint32_t type, const char* body, size_t length);
  void SendNodeRequest();
  void SendAuth();
  void SendLogout();
  void SendKeepalive();
  void ReleaseResources();
  uint64_t NowMs() const;

  WBASELIB::WLock lock_;
  IComponentFactory* factory_ = nullptr;
  ISessionManager2* session_manager_ = nullptr;
  IWNetwork* network_ = nullptr;
  IZoTimerManager* timer_manager_ = nullptr;
  std::shared_ptr<IZoTimer> timer_;
  // Monotonic milliseconds of the last authentication or keep-alive
  // acknowledgement: an age must not follow changes of the system time.
  uint64_t last_ack_ms_ = 0;
  void NoteAck();
  std::mutex ack_mutex_;
  std::condition_variable ack_taken_;
  uint64_t ack_count_ = 0;
  ZoTimerNotify timer_notify_{};
  WBASE_NOTIFY network_notify_{};
  std::string lb_addr_;
  std::string appid_;
  std::string token_;
  std::string userid_;
  uint32_t sock_ = 0;
  ENUM_CONNECT_STATUS status_ = STATUS_STOPPED;
  std::vector<uint8_t> send_buffer_;
  std::vector<uint8_t> recv_buffer_;
  uint32_t received_ = 0;
  Timings timings_;
  Clock clock_;
  bool running_ = false;
};
