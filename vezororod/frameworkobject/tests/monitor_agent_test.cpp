// The monitor agent against the loopback monitor test server, inside a
// started framework (real socket layer and session manager). Its timers and
// the age of its acknowledgements run on a clock the test moves: a step
// times out, and a keep-alive is due, only when the test says so, however
// slowly the machine runs.
#include "vezororod/frameworkobject/monitor_agent.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstring>
#include <string>
#include <thread>

#include "vezororod/framework/timer_manager.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/frameworkobject/log_json.h"
#include "vezororod/frameworkobject/tests/monitor_test_server.h"
#include "vezororod/sessionmanager/wsession_manager.h"

namespace {

using monitor_test::EncodeFrame;
using monitor_test::Frame;
using monitor_test::MonitorTestServer;

constexpr int kWaitMs = 5000;

// The session manager's address parsing as the agent uses it: "TCP:" host
// ":" port gives one address. The rest is the real, unstarted component.
class ParsingSessionManager : public CWSessionManager {
 public:
  ParsingSessionManager() : CWSessionManager(nullptr, nullptr) {}
  uint32_t ParseAndSortAddrLink(const char* link, uint32_t mask, uint32_t, void*,
                                SESSIONSRVADDRITEM** out) override {
    ++parses;
    if (link == nullptr || out == nullptr || mask != 1 || std::strncmp(link, "TCP:", 4) != 0) return 0;
    std::string text(link + 4);
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return 0;
    auto* items = new SESSIONSRVADDRITEM[1]{};
    items[0].dwIP = inet_addr(text.substr(0, colon).c_str());
    items[0].wPort = static_cast<uint16_t>(std::stoi(text.substr(colon + 1)));
    *out = items;
    return 1;
  }
  std::atomic<int> parses{0};
};

// The framework's factory, with the session manager above answering the
// session interface and a timer manager on `clock`, polled by the test,
// answering the timer interface.
class TestFactory : public IComponentFactory {
 public:
  TestFactory(IComponentFactory* framework, TimerManager::Clock clock)
      : timers_(new TimerManager(nullptr, std::move(clock))), framework_(framework) {
    session_manager_->NonDelegatingAddRef();
    timers_->NonDelegatingAddRef();
  }
  ~TestFactory() {
    session_manager_->NonDelegatingRelease();
    timers_->NonDelegatingRelease();
  }
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (iid == IID_ISessionManager2) {
      return GetComponentInterface(static_cast<ISessionManager2*>(session_manager_), out);
    }
    if (iid == IID_IZoTimerManager) return GetComponentInterface(static_cast<IZoTimerManager*>(timers_), out);
    return framework_->QueryInterface(iid, out);
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateComponent(const _GUID& clsid, const _GUID& iid, IUnknown* outer, void** out) override {
    return framework_->CreateComponent(clsid, iid, outer, out);
  }
  HRESULT EnumCategory(const _GUID& category, EnumCategoryCallback callback, uint64_t user) override {
    return framework_->EnumCategory(category, callback, user);
  }
  ParsingSessionManager* session_manager_ = new ParsingSessionManager;
  TimerManager* timers_;

 private:
  IComponentFactory* framework_;
};

const char* kNodeRequest = R"({"msgId":1,"appid":"app","userid":"user","type":3})";
const char* kAuth = R"({"msgId":2,"appid":"app","token":"tok","userid":"user","type":3})";
const char* kLogout = R"({"msgId":8,"appid":"app"})";

class MonitorAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
    test_factory_ = std::make_unique<TestFactory>(factory_, [this] { return now_ms_.load(); });
    agent_ = std::make_unique<MonitorAgent>(nullptr);
    agent_->SetConfig(test_factory_.get());
    agent_->SetClock([this] { return now_ms_.load(); });
    iface_ = agent_.get();
    timings_.step_timeout_ms = 1000;
    timings_.keepalive_ms = 10000;
    timings_.ack_limit_ms = 60000;
  }
  void TearDown() override {
    if (agent_) agent_->Stop();
    agent_.reset();
    test_factory_.reset();
    if (factory_) factory_->Release();
    FWReleaseFrameWork();
  }

  // Moves the clock and fires what fell due: the expiries reach the
  // agent's thread as messages.
  void Advance(uint32_t ms) {
    now_ms_ += ms;
    test_factory_->timers_->Poll();
  }

  bool Start() {
    agent_->SetTimings(timings_);
    return iface_->Start("127.0.0.1", lb_.port(), "app", "tok", "user");
  }

  bool WaitStatus(MonitorAgent::ENUM_CONNECT_STATUS status, int ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (agent_->GetStatus() != status) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::string NodeAck() {
    return R"({"action":1,"result":0,"ip":"127.0.0.1","port":)" + std::to_string(node_.port()) + "}";
  }

  // Starts the agent and answers the balancer: the balancer connection.
  int ReachNodeRequest() {
    if (!Start()) return -1;
    int lb = lb_.Accept(kWaitMs);
    Frame frame;
    if (lb < 0 || !MonitorTestServer::ReadFrame(lb, &frame, kWaitMs)) return -1;
    EXPECT_EQ(frame.type, 1u);
    EXPECT_EQ(frame.body, kNodeRequest);
    return lb;
  }

  // Drives the agent to the node's authentication request: the node
  // connection.
  int ReachAuth() {
    int lb = ReachNodeRequest();
    if (lb < 0 || !MonitorTestServer::SendFrame(lb, 4, NodeAck())) return -1;
    int node = node_.Accept(kWaitMs);
    Frame frame;
    if (node < 0 || !MonitorTestServer::ReadFrame(node, &frame, kWaitMs)) return -1;
    EXPECT_EQ(frame.type, 2u);
    EXPECT_EQ(frame.body, kAuth);
    // The request goes out just before the step's time-out is armed.
    return WaitStatus(MonitorAgent::STATUS_AUTHENTICATING) ? node : -1;
  }

  int Authenticate() {
    int node = ReachAuth();
    if (node < 0 || !MonitorTestServer::SendFrame(node, 4, R"({"action":2,"result":0})")) return -1;
    return WaitStatus(MonitorAgent::STATUS_AUTHENTICATED) ? node : -1;
  }

  std::atomic<uint64_t> now_ms_{1'000'000};
  IComponentFactory* factory_ = nullptr;
  std::unique_ptr<TestFactory> test_factory_;
  std::unique_ptr<MonitorAgent> agent_;
  IMonitorAgent* iface_ = nullptr;
  MonitorAgent::Timings timings_;
  MonitorTestServer lb_;
  MonitorTestServer node_;
};

TEST(LogJsonTest, WritesCompactJsonInMemberOrderWithEscapes) {
  Zorvex::LogJson json;
  EXPECT_TRUE(json.StartObject());
  EXPECT_TRUE(json.AddInt("msgId", 5));
  EXPECT_TRUE(json.AddString("payload", "{\"a\":\"x\ny\"}"));
  EXPECT_TRUE(json.AddString("name", "\xc3\xa9t\xc3\xa9"));
  EXPECT_TRUE(json.AddInt("neg", -7));
  EXPECT_FALSE(json.AddString("null", nullptr));
  EXPECT_TRUE(json.EndObject());
  EXPECT_STREQ(json.ToString(), "{\"msgId\":5,\"payload\":\"{\\\"a\\\":\\\"x\\ny\\\"}\",\"name\":\"\xc3\xa9t\xc3\xa9\",\"neg\":-7}");
}

TEST_F(MonitorAgentTest, RefusesBadStartsAndPutsBeforeAuthentication) {
  EXPECT_FALSE(iface_->Put("{}", "svc"));
  EXPECT_FALSE(iface_->Start("127.0.0.1", lb_.port(), "app", nullptr, "user"));
  EXPECT_EQ(agent_->GetStatus(), MonitorAgent::STATUS_STOPPED);
  MonitorAgent lonely(nullptr);  // no factory
  EXPECT_FALSE(lonely.Start("127.0.0.1", lb_.port(), "app", "tok", "user"));

  int lb = ReachNodeRequest();
  ASSERT_GE(lb, 0);
  EXPECT_FALSE(iface_->Start("127.0.0.1", lb_.port(), "app", "tok", "user"));
  EXPECT_EQ(agent_->GetStatus(), MonitorAgent::STATUS_REQUESTING_NODE);
  EXPECT_FALSE(iface_->Put("{}", "svc"));
  EXPECT_TRUE(MonitorTestServer::StaysSilent(lb, 50));
}

TEST_F(MonitorAgentTest, AuthenticatesThroughTheNodeAndForwardsReports) {
  int node = Authenticate();
  ASSERT_GE(node, 0);
  ASSERT_TRUE(iface_->Put(R"({"k":1})", "quality"));
  Frame frame;
  ASSERT_TRUE(MonitorTestServer::ReadFrame(node, &frame, kWaitMs));
  EXPECT_EQ(frame.type, 5u);
  EXPECT_EQ(frame.body, R"({"msgId":5,"dest":"/service/analysis/quality","payload":"{\"k\":1}"})");

  // Stop logs out and closes.
  iface_->Stop();
  ASSERT_TRUE(MonitorTestServer::ReadFrame(node, &frame, kWaitMs));
  EXPECT_EQ(frame.type, 8u);
  EXPECT_EQ(frame.body, kLogout);
  EXPECT_TRUE(MonitorTestServer::WaitClosed(node, kWaitMs));
  EXPECT_EQ(agent_->GetStatus(), MonitorAgent::STATUS_STOPPED);
}

TEST_F(MonitorAgentTest, ReportTooLongForTheSendBufferIsRefusedAtPut) {
  int node = Authenticate();
  ASSERT_GE(node, 0);
  EXPECT_FALSE(iface_->Put(std::string(3000, 'x').c_str(), "svc"));
  // Nothing of it went out: the next report is the next frame.
  ASSERT_TRUE(iface_->Put("ok", "svc"));
  Frame frame;
  ASSERT_TRUE(MonitorTestServer::ReadFrame(node, &frame, kWaitMs));
  EXPECT_EQ(frame.type, 5u);
  EXPECT_EQ(frame.body, R"({"msgId":5,"dest":"/service/analysis/svc","payload":"ok"})");
}

TEST_F(MonitorAgentTest, RefusedNodeClosesAndRetriesThroughTheBalancer) {
  timings_.step_timeout_ms = 200;
  int lb = ReachNodeRequest();
  ASSERT_GE(lb, 0);
  ASSERT_TRUE(MonitorTestServer::SendFrame(lb, 4, R"({"action":1,"result":3})"));
  EXPECT_TRUE(MonitorTestServer::WaitClosed(lb, kWaitMs));
  ASSERT_TRUE(WaitStatus(MonitorAgent::STATUS_DISCONNECTED));
  EXPECT_EQ(node_.Accept(0), -1);
  // Not before one step time-out...
  Advance(timings_.step_timeout_ms - 10);
  EXPECT_EQ(lb_.Accept(50), -1);
  // ...and then the agent asks the balancer again.
  Advance(10);
  int again = lb_.Accept(kWaitMs);
  ASSERT_GE(again, 0);
  Frame frame;
  ASSERT_TRUE(MonitorTestServer::ReadFrame(again, &frame, kWaitMs));
  EXPECT_EQ(frame.body, kNodeRequest);
}

TEST_F(MonitorAgentTest, AuthenticationFailureSendsLogoutAndCloses) {
  int node = ReachAuth();
  ASSERT_GE(node, 0);
  ASSERT_TRUE(MonitorTestServer::SendFrame(node, 4, R"({"action":2,"result":5})"));
  Frame frame;
  ASSERT_TRUE(MonitorTestServer::ReadFrame(node, &frame, kWaitMs));
  EXPECT_EQ(frame.type, 8u);
  EXPECT_EQ(frame.body, kLogout);
  EXPECT_TRUE(MonitorTestServer::WaitClosed(node, kWaitMs));
  EXPECT_TRUE(WaitStatus(MonitorAgent::STATUS_DISCONNECTED));
  EXPECT_FALSE(iface_->Put("{}", "svc"));
}

TEST_F(MonitorAgentTest, SilentNodeTimesOutTheAuthentication) {
  timings_.step_timeout_ms = 200;
  int node = ReachAuth();
  ASSERT_GE(node, 0);
  Advance(timings_.step_timeout_ms - 10);
  EXPECT_TRUE(MonitorTestServer::StaysSilent(node, 50));
  Advance(10);
  Frame frame;
  ASSERT_TRUE(MonitorTestServer::ReadFrame(node, &frame, kWaitMs));
  EXPECT_EQ(frame.type, 8u);
  EXPECT_TRUE(MonitorTestServer::WaitClosed(node, kWaitMs));
  EXPECT_TRUE(WaitStatus(MonitorAgent::STATUS_DISCONNECTED));
}

TEST_F(MonitorAgentTest, KeepAlivesGoOnWhileAcknowledgedAndLogOutWhenNot) {
  timings_.keepalive_ms = 100;
  timings_.ack_limit_ms = 1000;
  int node = Authenticate();
  ASSERT_GE(node, 0);
  EXPECT_EQ(agent_->GetLastAckMs(), now_ms_.load());
  // Acknowledged keep-alives keep the connection well past the limit.
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    Advance(timings_.keepalive_ms);
    Frame frame;
    ASSERT_TRUE(MonitorTestServer::ReadFrame(node, &frame, kWaitMs));
    ASSERT_EQ(frame.type, 9u);
    EXPECT_EQ(EncodeFrame(frame.type, frame.body).size(), 19u);
    EXPECT_EQ(frame.body, R"({"msgId":9})");
    const uint64_t acks = agent_->GetAckCount();
    ASSERT_TRUE(MonitorTestServer::SendFrame(node, 4, R"({"action":9,"result":0})"));
    ASSERT_TRUE(agent_->WaitAckCount(acks, kWaitMs)) << "acknowledgement not taken";
    EXPECT_EQ(agent_->GetLastAckMs(), now_ms_.load());
  }
  EXPECT_EQ(agent_->GetStatus(), MonitorAgent::STATUS_AUTHENTICATED);
  // Unanswered ones go on while the last acknowledgement is at most the
  // limit old, then end in a logout and a close.
  int unanswered = 0;
  Frame frame;
  while (unanswered <= 10) {
    Advance(timings_.keepalive_ms);
    ASSERT_TRUE(MonitorTestServer::ReadFrame(node, &frame, kWaitMs));
    if (frame.type != 9u) break;
    ++unanswered;
  }
  EXPECT_EQ(unanswered, 10);
  EXPECT_EQ(frame.type, 8u);
  EXPECT_TRUE(MonitorTestServer::WaitClosed(node, kWaitMs));
}

TEST_F(MonitorAgentTest, SplitAndMergedFramesAreProcessedWhole) {
  int lb = ReachNodeRequest();
  ASSERT_GE(lb, 0);
  // A pushed frame and the node's address in one segment: both are read.
  ASSERT_TRUE(MonitorTestServer::SendRaw(lb, EncodeFrame(6, R"({"x":1})") + EncodeFrame(4, NodeAck())));
  int node = node_.Accept(kWaitMs);
  ASSERT_GE(node, 0);
  Frame frame;
  ASSERT_TRUE(MonitorTestServer::ReadFrame(node, &frame, kWaitMs));
  ASSERT_EQ(frame.type, 2u);
  // The acceptance split over three segments counts when its last byte
  // arrives.
  const std::string ack = EncodeFrame(4, R"({"action":2,"result":0})");
  ASSERT_TRUE(MonitorTestServer::SendRaw(node, ack.substr(0, 3)));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(MonitorTestServer::SendRaw(node, ack.substr(3, 10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(agent_->GetStatus(), MonitorAgent::STATUS_AUTHENTICATING);
  ASSERT_TRUE(MonitorTestServer::SendRaw(node, ack.substr(13)));
  EXPECT_TRUE(WaitStatus(MonitorAgent::STATUS_AUTHENTICATED));
}

TEST_F(MonitorAgentTest, BadLengthsCloseTheConnection) {
  struct Case {
    const char* name;
    uint32_t length;
  } cases[] = {{"zero", 0}, {"below the type field", 3}, {"above the buffer", 2045}, {"huge", 0x7fffffff}};
  timings_.step_timeout_ms = 5000;
  int lb = ReachNodeRequest();
  ASSERT_GE(lb, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (lb < 0) {
      // After a close the agent comes back through the balancer.
      iface_->Stop();
      lb = ReachNodeRequest();
      ASSERT_GE(lb, 0);
    }
    std::string head = EncodeFrame(4, "");
    head[0] = static_cast<char>(c.length >> 24);
    head[1] = static_cast<char>(c.length >> 16);
    head[2] = static_cast<char>(c.length >> 8);
    head[3] = static_cast<char>(c.length);
    ASSERT_TRUE(MonitorTestServer::SendRaw(lb, head));
    EXPECT_TRUE(MonitorTestServer::WaitClosed(lb, kWaitMs));
    EXPECT_TRUE(WaitStatus(MonitorAgent::STATUS_DISCONNECTED));
    lb = -1;
  }
}

TEST_F(MonitorAgentTest, AcknowledgementsWithoutUsableMembersChangeNothing) {
  int node = ReachAuth();
  ASSERT_GE(node, 0);
  // Bodies that are not objects, do not parse, or carry members of the
  // wrong type read as objects without those members: action 0, ignored.
  const char* bodies[] = {"[2,0]", "not json", "", R"({"action":"2","result":0})", R"({"result":0})",
                          R"({"action":2.5,"result":0})", "{\"action\":2"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    ASSERT_TRUE(MonitorTestServer::SendFrame(node, 4, body));
  }
  // The last frame received is processed after all of the above.
  ASSERT_TRUE(MonitorTestServer::SendFrame(node, 4, R"({"action":2,"result":0})"));
  EXPECT_TRUE(WaitStatus(MonitorAgent::STATUS_AUTHENTICATED));
}

TEST_F(MonitorAgentTest, GarbageFromTheNodeNeverBreaksTheAgent) {
  timings_.step_timeout_ms = 5000;
  int node = Authenticate();
  ASSERT_GE(node, 0);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  // Random bytes, sometimes behind a plausible head, until the agent gives
  // up the connection or the bytes run out.
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    if (round % 3 == 0) bytes = EncodeFrame(4, "");
    const size_t size = next() % 300;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(next()));
    if (!MonitorTestServer::SendRaw(node, bytes)) break;
  }
  // Whatever happened, the agent still stops cleanly and can start again.
  iface_->Stop();
  EXPECT_EQ(agent_->GetStatus(), MonitorAgent::STATUS_STOPPED);
  EXPECT_GE(ReachNodeRequest(), 0);
}

TEST_F(MonitorAgentTest, LargestFrameThatFitsIsStillRead) {
  int lb = ReachNodeRequest();
  ASSERT_GE(lb, 0);
  // A push of the largest size the receive buffer holds, then the address.
  std::string push = "\"" + std::string(2048 - 8 - 2, 'p') + "\"";
  ASSERT_TRUE(MonitorTestServer::SendRaw(lb, EncodeFrame(6, push)));
  ASSERT_TRUE(MonitorTestServer::SendFrame(lb, 4, NodeAck()));
  EXPECT_GE(node_.Accept(kWaitMs), 0);
}

}  // namespace
