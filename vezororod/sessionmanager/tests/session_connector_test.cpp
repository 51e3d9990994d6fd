// Establishing a session with the layer's own connector: TCP and UDP
// against the scripted peer on loopback, refusals, silent servers, split
// and coalesced acks, acks for other sessions, and close while connecting.
#include "vezororod/sessionmanager/connect/session_connector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_peer_driver.h"

namespace {

using sessiontest::ManagerHarness;
using sessiontest::SessionPeer;

constexpr uint32_t kCreated = 4097;
constexpr uint32_t kCreateFailed = 4098;

// A UDP server that never answers and counts what it receives.
class SilentUdp {
 public:
  SilentUdp() {
    fd_ = sessiontest::BoundUdp("127.0.0.1", &port_);
    reader_ = std::thread([this] {
      uint8_t buf[512];
      while (!stop_) {
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // Session requests only (type nibble 1); the selector's pings are 7.
        if (n >= 5 && (buf[4] >> 4) == 1) ++requests_;
      }
    });
  }
  ~SilentUdp() {
    stop_ = true;
    reader_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  int requests() const { return requests_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread reader_;
};

class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Start()) << peer.Error();
    harness.globals().SetConnectorFactory(&MakeSessionConnector);
    ASSERT_TRUE(harness.Start());
  }
  uint16_t Create(const std::string& link, uint32_t type) {
    return harness.manager().CreateSession3(link.c_str(), type, 20, harness.sink.notify(), 0, FALSE);
  }
  std::string Tcp(uint16_t port) { return "TCP:127.0.0.1:" + std::to_string(port) + ";"; }
  std::string Udp(uint16_t port) { return "UDP:127.0.0.1:" + std::to_string(port) + ";"; }

  SessionPeer peer;
  ManagerHarness harness{false};
};

TEST_F(ConnectorTest, TcpAndUdpSessionsAreCreated) {
  struct Case {
    std::string link;
    uint32_t type;
    const char* transport;
  };
  const Case cases[] = {{Tcp(peer.Port()), 0, "tcp"}, {Udp(peer.UdpPort()), 1, "udp"}};
  for (const Case& c : cases) {
    const uint16_t id = Create(c.link, c.type);
    ASSERT_NE(id, 0) << c.link;
    ASSERT_TRUE(harness.sink.WaitCount(kCreated, 1, id)) << c.link;
    EXPECT_EQ(harness.sink.Count(kCreateFailed, id), 0);
    auto request = peer.WaitPacket("request");
    ASSERT_TRUE(request);
    EXPECT_STREQ((*request)["transport"].GetString(), c.transport);
    // Data flows over the new session.
    const char text[] = "hello";
    EXPECT_EQ(harness.manager().Send(id, reinterpret_cast<const uint8_t*>(text), 5), S_OK);
    EXPECT_TRUE(peer.WaitPacket("data"));
    harness.manager().CloseSession(id);
  }
}

TEST_F(ConnectorTest, FirstServerUnreachableSecondTriedAtOnce) {
  const uint16_t dead = sessiontest::FreeLoopbackPort(SOCK_STREAM);
  const int64_t start = sessiontest::SteadyMs();
  const uint16_t id = Create(Tcp(dead) + Tcp(peer.Port()), 0);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(harness.sink.WaitCount(kCreated, 1, id, 5000));
  EXPECT_LT(sessiontest::SteadyMs() - start, 4000);
  // The refusing server is now sorted behind the one that answered.
  SESSIONSRVADDRITEM* items = nullptr;
  const std::string link = Tcp(dead) + Tcp(peer.Port());
  ASSERT_EQ(harness.manager().ParseAndSortAddrLink(link.c_str(), 1, 0, nullptr, &items), 2u);
  EXPECT_EQ(items[0].wPort, peer.Port());
  EXPECT_EQ(items[1].wPort, dead);
  harness.manager().FreeSrvAddrItem(items);
}

TEST_F(ConnectorTest, RefusalAndBadSecurityFail) {
  struct Case {
    const char* config;
  };
  const Case cases[] = {{R"({"cmd":"config","on_request":"refuse"})"}, {R"({"cmd":"config","security":5})"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(peer.Ok(c.config));
    const uint16_t id = Create(Tcp(peer.Port()), 0);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(harness.sink.WaitCount(kCreateFailed, 1, id)) << c.config;
    EXPECT_EQ(harness.sink.Count(kCreated, id), 0) << c.config;
    harness.manager().CloseSession(id);
    ASSERT_TRUE(peer.Ok(R"({"cmd":"config","on_request":"accept","security":0})"));
  }
}

TEST_F(ConnectorTest, SplitCoalescedAndForeignAcks) {
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","on_request":"ignore"})"));
  struct Case {
    const char* how;  // how the peer writes the acks
    bool foreign_first;
  };
  const Case cases[] = {{R"("split":"bytes")", false}, {R"("split":[3,7])", false}, {R"("coalesce":true)", true}};
  for (const Case& c : cases) {
    const uint16_t id = Create(Tcp(peer.Port()), 0);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(peer.WaitPacket("request"));
    std::string packets = R"({"type":"ack","dst":)" + std::to_string(id) + "}";
    if (c.foreign_first) packets = R"({"type":"ack","dst":)" + std::to_string(id + 1000) + "}," + packets;
    ASSERT_TRUE(peer.Ok(std::string(R"({"cmd":"send",)") + c.how + R"(,"packets":[)" + packets + "]}"));
    EXPECT_TRUE(harness.sink.WaitCount(kCreated, 1, id)) << c.how;
    harness.manager().CloseSession(id);
  }
}

// What a server writes right behind its ack (in the same read, or before
// the session has taken the socket over) is the start of the session's
// stream: none of it may be lost.
TEST_F(ConnectorTest, DataRightBehindTheAckReachesTheSession) {
  constexpr uint32_t kData = 4100;
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","on_request":"ignore"})"));
  const uint16_t id = Create(Tcp(peer.Port()), 0);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(peer.WaitPacket("request"));
  const std::string dst = std::to_string(id);
  ASSERT_TRUE(peer.Ok(R"({"cmd":"send","coalesce":true,"packets":[{"type":"ack","dst":)" + dst +
                      R"(},{"type":"data","dst":)" + dst + R"(,"seq":1,"payload":"41"},{"type":"data","dst":)" +
                      dst + R"(,"seq":2,"payload":"4243"}]})"));
  ASSERT_TRUE(harness.sink.WaitCount(kCreated, 1, id));
  EXPECT_TRUE(harness.sink.WaitCount(kData, 2, id)) << "both packets behind the ack arrive";
  harness.manager().CloseSession(id);
}

TEST_F(ConnectorTest, ForeignAckIgnoredAttemptGoesOn) {
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","on_request":"ignore"})"));
  const uint16_t id = Create(Tcp(peer.Port()), 0);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(peer.WaitPacket("request"));
  ASSERT_TRUE(peer.Ok(R"({"cmd":"send","packets":[{"type":"ack","dst":)" + std::to_string(id + 1) + "}]}"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(harness.sink.Count(0, id), 0);
  ASSERT_TRUE(peer.Ok(R"({"cmd":"send","packets":[{"type":"ack","dst":)" + std::to_string(id) + "}]}"));
  EXPECT_TRUE(harness.sink.WaitCount(kCreated, 1, id));
}

TEST_F(ConnectorTest, SilentUdpServerGivesUpAfterItsAttempt) {
  SilentUdp silent;
  // One attempt of 600 ms with a request every 40 ms stands for the 15 s
  // with one a second.
  harness.globals().m_dwConnectResendMs = 40;
  harness.globals().m_dwConnectAttemptMs = 600;
  const int64_t start = sessiontest::SteadyMs();
  const uint16_t id = Create(Udp(silent.port()), 1);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(harness.sink.WaitCount(kCreateFailed, 1, id, 5000));
  const int64_t took = sessiontest::SteadyMs() - start;
  EXPECT_GE(took, 600);
  EXPECT_GE(silent.requests(), 10);
  EXPECT_LE(silent.requests(), 17);
}

TEST_F(ConnectorTest, TypeAndLinkChecks) {
  EXPECT_EQ(Create(Tcp(peer.Port()), 3), 0);
  EXPECT_EQ(harness.manager().CreateSession3(nullptr, 0, 20, harness.sink.notify(), 0, FALSE), 0);
  // A TCP-only session with only UDP entries fails at once.
  const uint16_t id = Create(Udp(peer.UdpPort()), 0);
  ASSERT_NE(id, 0);
  EXPECT_TRUE(harness.sink.WaitCount(kCreateFailed, 1, id));
}

TEST_F(ConnectorTest, CloseWhileConnectingGivesNoEvent) {
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","on_request":"ignore"})"));
  const uint16_t id = Create(Tcp(peer.Port()), 0);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(peer.WaitPacket("request"));
  harness.manager().CloseSession(id);
  // The ack goes out if the connection is still there; the close usually
  // reaches the peer first (then the send fails). Either way nothing may
  // be announced. Results that did arrive after the close are the late
  // report tests' subject.
  (void)peer.Ok(R"({"cmd":"send","packets":[{"type":"ack","dst":)" + std::to_string(id) + "}]}");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(harness.sink.Count(kCreated, id), 0);
  EXPECT_EQ(harness.sink.Count(kCreateFailed, id), 0);
}

}  // namespace
