// Connecting results that arrive late: after the owner closed the session,
// in a state they no longer fit, or while the manager stops. Each success
// carries a real TCP connection to a listener of the test, so a result the
// layer drops shows as its connection closing (the far end reads EOF), and
// one it loses as a connection that stays open.
//
// The late connector reports from SetStop, which CloseSession calls with the
// session-table lock held: a reporting thread that still took that lock
// would hang these tests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/connect/session_connector.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/sessionmanager/tests/session_harness.h"

namespace {

using sessiontest::ManagerHarness;

constexpr uint32_t kSessionReportCreated = SESSION_EVENT_CREATED;
constexpr uint32_t kSessionReportCreateFailed = SESSION_EVENT_CREATE_FAILED;
constexpr uint32_t kSessionReportReconnected = SESSION_EVENT_RECONNECTED;

int SessionReportIgnoreEvent(uint32_t, uint64_t, int64_t, uint32_t, uint64_t) { return 1; }

// A TCP listener on 127.0.0.1 whose accepted connections the test watches.
class SessionReportListener {
 public:
  SessionReportListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 64);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SessionReportListener() {
    for (int fd : accepted_) close(fd);
    close(fd_);
  }
  uint16_t port() const { return port_; }
  // The next connection, or -1 when none came within the limit.
  int Accept(int limit_ms = 3000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, limit_ms) != 1) return -1;
    const int fd = accept(fd_, nullptr, nullptr);
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }
  // Whether the far end of `fd` closed within the limit.
  static bool SeesEof(int fd, int limit_ms = 3000) {
    const int64_t deadline = sessiontest::SteadyMs() + limit_ms;
    for (;;) {
      const int64_t left = deadline - sessiontest::SteadyMs();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) != 1) return false;
      char byte;
      const ssize_t n = read(fd, &byte, 1);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> accepted_;
};

// A connector that reports only when it is told to stop, as one whose
// attempt succeeded just as its session was closed: with a connection to
// the listener (a success), or a failure.
class LateConnector : public ISessionConnector {
 public:
  LateConnector(CSessionGlobalConfig* globals, IConnectorNotify* session, uint16_t port, bool success)
      : globals_(globals), session_(session), port_(port), success_(success) {}
  bool Start(const char*, std::vector<ServerAddrItem>*, uint32_t, uint16_t, uint16_t, uint32_t, BOOL) override {
    return true;
  }
  void SetStop() override { Report(); }
  void Stop() override { Report(); }

 private:
  void Report() {
    if (reported_.exchange(true)) return;
    if (!success_) {
      session_->OnSessionConnectFailed();
      return;
    }
    WBASE_NOTIFY notify{};
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify.pCallback = &SessionReportIgnoreEvent;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    const uint32_t sock = globals_->m_pNetwork->TCP_Connect(loopback, port_, 0, &notify, 0);
    ASSERT_NE(sock, 0u);
    session_->OnSessionConnectSucceed(ServerAddrItem{loopback, port_, SESSION_ADDR_TCP},
                                      CSessionSecurityFacroty::CreateSecurity(0), SESSION_VERSION, 0, 99, sock,
                                      loopback, 1);
  }

  CSessionGlobalConfig* globals_;
  IConnectorNotify* session_;
  uint16_t port_;
  bool success_;
  std::atomic<bool> reported_{false};
};

class LateReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Links "late-ok" and "late-fail" get a late connector, "idle" one that
    // never reports; any other link the layer's own.
    const uint16_t port = listener.port();
    harness.globals().SetConnectorFactory(
        [port, this](CSessionGlobalConfig* globals, IConnectorNotify* session) -> std::unique_ptr<ISessionConnector> {
          if (next_link_ == "late-ok") return std::make_unique<LateConnector>(globals, session, port, true);
          if (next_link_ == "late-fail") return std::make_unique<LateConnector>(globals, session, port, false);
          if (next_link_ == "idle") return std::make_unique<sessiontest::IdleConnector>();
          return MakeSessionConnector(globals, session);
        });
    ASSERT_TRUE(harness.Start());
  }
  uint16_t Create(const std::string& link) {
    next_link_ = link;
    return harness.manager().CreateSession3(link.c_str(), 0, 20, harness.sink.notify(), 0, FALSE);
  }
  // A real connection of the layer to the listener, and the listener's end.
  uint32_t Connect(int* far_end) {
    WBASE_NOTIFY notify{};
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify.pCallback = &SessionReportIgnoreEvent;
    const uint32_t sock = harness.globals().m_pNetwork->TCP_Connect(htonl(INADDR_LOOPBACK), listener.port(), 0,
                                                                    &notify, 0);
    *far_end = sock != 0 ? listener.Accept() : -1;
    return sock;
  }

  SessionReportListener listener;
  ManagerHarness harness{false};
  std::string next_link_;
};

TEST_F(LateReportTest, ResultsArrivingAfterCloseAreDroppedAndTheirSocketsClosed) {
  for (const char* link : {"late-ok", "late-fail"}) {
    SCOPED_TRACE(link);
    const bool success = std::string(link) == "late-ok";
    const uint16_t id = Create(link);
    ASSERT_NE(id, 0);
    // The connector reports from inside CloseSession, under the table lock.
    harness.manager().CloseSession(id);
    if (success) {
      const int far_end = listener.Accept();
      ASSERT_GE(far_end, 0);
      EXPECT_TRUE(SessionReportListener::SeesEof(far_end)) << "the reported connection stayed open";
    }
    // A later session's result passes through the same thread after it.
    const uint16_t marker = Create("idle");
    ASSERT_NE(marker, 0);
    CWSession* session = harness.manager().GetSessionObject(marker);
    ASSERT_NE(session, nullptr);
    session->OnSessionConnectFailed();
    ASSERT_TRUE(harness.sink.WaitCount(kSessionReportCreateFailed, 1, marker));
    EXPECT_EQ(harness.sink.Count(kSessionReportCreated, id), 0);
    EXPECT_EQ(harness.sink.Count(kSessionReportCreateFailed, id), 0);
    harness.manager().CloseSession(marker);
  }
}

TEST_F(LateReportTest, ResultsThatDoNotFitTheStateAreDropped) {
  // Connecting: a reconnection result is not for it. Closed, but still
  // allocated: neither result is for it.
  struct Case {
    const char* name;
    bool close_first;
    bool reconnect;
  } cases[] = {
      {"reconnected while connecting", false, true},
      {"reconnected after close", true, true},
      {"connected after close", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness.sink.Reset();
    const uint16_t id = Create("idle");
    ASSERT_NE(id, 0);
    CWSession* session = harness.manager().GetSessionObject(id);
    ASSERT_NE(session, nullptr);
    // The object stays allocated for a while after its close.
    if (c.close_first) harness.manager().CloseSession(id);
    int far_end = -1;
    const uint32_t sock = Connect(&far_end);
    ASSERT_NE(sock, 0u);
    ASSERT_GE(far_end, 0);
    const ServerAddrItem item{htonl(INADDR_LOOPBACK), listener.port(), SESSION_ADDR_TCP};
    if (c.reconnect) {
      session->OnSessionReconnectSucceed(item, CSessionSecurityFacroty::CreateSecurity(0), 0, 0, sock,
                                         htonl(INADDR_LOOPBACK), 1);
    } else {
      session->OnSessionConnectSucceed(item, CSessionSecurityFacroty::CreateSecurity(0), SESSION_VERSION, 0, 99, sock,
                                       htonl(INADDR_LOOPBACK), 1);
    }
    EXPECT_TRUE(SessionReportListener::SeesEof(far_end)) << "the reported connection stayed open";
    EXPECT_EQ(harness.sink.Count(kSessionReportCreated, id), 0);
    EXPECT_EQ(harness.sink.Count(kSessionReportReconnected, id), 0);
    if (!c.close_first) {
      EXPECT_EQ(session->GetState(), SESSION_STATE_CONNECTING);
      harness.manager().CloseSession(id);
    }
  }
}

TEST_F(LateReportTest, StoppingTheManagerWithAttemptsInFlightClosesEveryConnection) {
  // Sessions of the layer's own connector, each with its request sent to a
  // listener that never answers, and sessions whose result comes as the
  // manager closes them.
  constexpr int kWaiting = 3;
  constexpr int kLate = 3;
  std::vector<int> far_ends;
  for (int i = 0; i < kWaiting; ++i) {
    ASSERT_NE(Create("TCP:127.0.0.1:" + std::to_string(listener.port()) + ";"), 0);
    const int fd = listener.Accept();
    ASSERT_GE(fd, 0);
    far_ends.push_back(fd);
  }
  for (int i = 0; i < kLate; ++i) ASSERT_NE(Create("late-ok"), 0);
  const int64_t start = sessiontest::SteadyMs();
  harness.manager().Stop();
  EXPECT_LT(sessiontest::SteadyMs() - start, 3000) << "stopping waited for an attempt";
  for (int i = 0; i < kLate; ++i) {
    const int fd = listener.Accept();
    ASSERT_GE(fd, 0);
    far_ends.push_back(fd);
  }
  // The socket library still runs: every connection was closed by the layer.
  for (int fd : far_ends) EXPECT_TRUE(SessionReportListener::SeesEof(fd));
  EXPECT_EQ(harness.sink.Count(kSessionReportCreated), 0);
}

}  // namespace
