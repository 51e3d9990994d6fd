// Reconnecting a broken client session against the scripted peer on
// loopback: a reset connection comes back with both sides' numbering intact
// and the unacknowledged tail resent, a refusing server closes the session,
// and a server that never answers is given up after the disconnect
// time-out (on the virtual clock).
#include "vezororod/sessionmanager/connect/session_reconnector.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/sessionmanager/connect/session_connector.h"
#include "vezororod/sessionmanager/wsession.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_peer_driver.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using sessiontest::JsonInt;
using sessiontest::JsonString;
using sessiontest::LogCapture;
using sessiontest::WaitFor;
using sessiontest::ManagerHarness;
using sessiontest::SessionPeer;

constexpr uint32_t kSessionReconnectorCreated = 4097;
constexpr uint32_t kClosed = 4099;
constexpr uint32_t kData = 4100;
constexpr uint32_t kReconnecting = 4101;
constexpr uint32_t kReconnected = 4102;

class ReconnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Start()) << peer.Error();
    harness.globals().SetConnectorFactory(&MakeSessionConnector);
    harness.globals().m_dwReconnectPauseMs = 5;
    harness.globals().m_dwReconnectSliceMs = 5;
    ASSERT_TRUE(harness.Start());
  }

  // A type-0 TCP session to the peer, which numbers it 21.
  uint16_t Connect() {
    const std::string link = "TCP:127.0.0.1:" + std::to_string(peer.Port()) + ";";
    const uint16_t id = harness.manager().CreateSession3(link.c_str(), 0, 20, harness.sink.notify(), 0, FALSE);
    EXPECT_NE(id, 0);
    EXPECT_TRUE(harness.sink.WaitCount(kSessionReconnectorCreated, 1, id));
    EXPECT_TRUE(peer.WaitPacket("request"));
    return id;
  }

  void SendText(uint16_t id, const std::string& text) {
    ASSERT_EQ(harness.manager().Send(id, reinterpret_cast<const uint8_t*>(text.data()),
                                     static_cast<uint32_t>(text.size())),
              S_OK);
  }

  // The next data packet at the peer: its sequence number and its payload
  // as text.
  std::pair<int64_t, std::string> PeerData() {
    auto got = peer.WaitPacket("data");
    if (!got) return {-1, ""};
    std::string hex = JsonString(*got, "payload");
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return {JsonInt(*got, "seq"), text};
  }

  SessionPeer peer;
  ManagerHarness harness{true};
};

// The worked example: the peer acknowledges up to 38, receives 39 to 41,
// then stops reading, so 42 to 45 never reach it, and resets the
// connection. The session reconnects on its own: its re-request names the
// last number it received from the peer, the peer's ack the last it
// received (41); 39 to 41 leave the buffer, 42 to 45 are resent once each,
// in order, and new data goes on from 46. The peer's numbering resumes too,
// and the owner sees each of its packets exactly once.
TEST_F(ReconnectorTest, ResetConnectionResendsTheUnacknowledgedTailOnce) {
  LogCapture log;
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","session_id":21,"data_ack":39})"));
  const uint16_t id = Connect();
  for (int i = 0; i < 42; ++i) SendText(id, "m" + std::to_string(i));
  for (int64_t seq = 0; seq < 42; ++seq) ASSERT_EQ(PeerData(), std::make_pair(seq, "m" + std::to_string(seq)));
  // The peer's own numbering: 0 and 1 reach the session.
  ASSERT_TRUE(peer.Ok(R"({"cmd":"send","conn":1,"packets":[{"type":"data","text":"p0"},{"type":"data","text":"p1"}]})"));
  ASSERT_TRUE(harness.sink.WaitCount(kData, 2, id));

  ASSERT_TRUE(peer.Ok(R"({"cmd":"pause","conn":1})"));
  for (int i = 42; i < 46; ++i) SendText(id, "m" + std::to_string(i));
  ASSERT_TRUE(peer.Ok(R"({"cmd":"close","conn":1,"reset":true})"));

  ASSERT_TRUE(harness.sink.WaitCount(kReconnecting, 1, id));
  auto rereq = peer.WaitPacket("rereq");
  ASSERT_TRUE(rereq);
  EXPECT_EQ(JsonInt(*rereq, "dst"), 21);
  EXPECT_EQ(JsonInt(*rereq, "src"), id);
  EXPECT_EQ(JsonInt(*rereq, "last_seq"), 1) << "the last number the session received";
  ASSERT_TRUE(harness.sink.WaitCount(kReconnected, 1, id));
  EXPECT_EQ(harness.sink.Count(kClosed, id), 0);
  EXPECT_TRUE(WaitFor([&] { return log.Contains("send failed = 4,"); })) << "42 to 45 are resent, 39 to 41 are not";

  // The unacknowledged tail, in order and once, then new data numbered on.
  for (int64_t seq = 42; seq < 46; ++seq) EXPECT_EQ(PeerData(), std::make_pair(seq, "m" + std::to_string(seq)));
  SendText(id, "m46");
  EXPECT_EQ(PeerData(), std::make_pair(int64_t{46}, std::string("m46")));

  // The peer's numbering goes on too: its next packet is 2 and reaches the
  // owner as new data; nothing the owner had is delivered twice.
  ASSERT_TRUE(peer.Ok(R"({"cmd":"send","conn":2,"packets":[{"type":"data","text":"p2"}]})"));
  ASSERT_TRUE(harness.sink.WaitCount(kData, 3, id));
  std::vector<uint32_t> codes;
  std::vector<std::string> got;
  for (SESSION_EVENT* event : harness.Drain(id)) {
    codes.push_back(event->nEventType);
    if (event->nEventType == kData) got.emplace_back(reinterpret_cast<const char*>(event->pData), event->nDataLen);
    harness.Free(event);
  }
  EXPECT_EQ(codes, (std::vector<uint32_t>{kSessionReconnectorCreated, kData, kData, kReconnecting, kReconnected, kData}));
  EXPECT_EQ(got, (std::vector<std::string>{"p0", "p1", "p2"}));
  auto counts = peer.Command(R"({"cmd":"counts"})");
  ASSERT_TRUE(counts);
  EXPECT_EQ(JsonInt((*counts)["counts"], "data"), 47) << "no packet reached the peer twice";
  harness.manager().CloseSession(id);
}

// A refusing answer ends reconnection at the first attempt: 4101, then
// 4099, never 4102.
TEST_F(ReconnectorTest, RefusedReRequestClosesTheSession) {
  const uint16_t id = Connect();
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","on_rereq":"refuse"})"));
  ASSERT_TRUE(peer.Ok(R"({"cmd":"close","conn":1,"reset":true})"));
  ASSERT_TRUE(harness.sink.WaitCount(kReconnecting, 1, id));
  ASSERT_TRUE(peer.WaitPacket("rereq"));
  ASSERT_TRUE(harness.sink.WaitCount(kClosed, 1, id));
  EXPECT_EQ(harness.sink.Count(kReconnected, id), 0);
  std::vector<uint32_t> codes;
  for (SESSION_EVENT* event : harness.Drain(id)) {
    codes.push_back(event->nEventType);
    harness.Free(event);
  }
  EXPECT_EQ(codes, (std::vector<uint32_t>{kSessionReconnectorCreated, kReconnecting, kClosed}));
  auto counts = peer.Command(R"({"cmd":"counts"})");
  ASSERT_TRUE(counts);
  EXPECT_EQ(JsonInt((*counts)["counts"], "rereq"), 1) << "no second attempt after a refusal";
  harness.manager().CloseSession(id);
}

// How a break is noticed, and what the owner sees. A reset connection is
// noticed at once, from the socket; a connection that silently stops
// carrying anything (no heartbeat answers, nothing read) only when the
// heartbeats have gone unanswered for the heartbeat time-out, on the clock.
// Either way the owner sees 4101, then 4102, and the message sent into the
// dead connection reaches the peer exactly once, on the new one.
TEST_F(ReconnectorTest, ResetIsSeenAtOnceASilentDropAtTheHeartbeatTimeout) {
  struct Case {
    const char* name;
    bool silent;
  };
  const Case cases[] = {{"reset", false}, {"silent drop", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(peer.Ok(std::string(R"({"cmd":"config","heartbeat_ack":)") + (c.silent ? "false" : "true") + "}"));
    const uint16_t id = Connect();
    const uint32_t t0 = harness.Now();
    auto before = peer.Command(R"({"cmd":"counts"})");
    ASSERT_TRUE(before);
    const int64_t data_before = std::max<int64_t>(JsonInt((*before)["counts"], "data"), 0);
    ASSERT_TRUE(peer.Ok(R"({"cmd":"pause"})"));
    SendText(id, "x");
    if (!c.silent) {
      ASSERT_TRUE(peer.Ok(R"({"cmd":"close","reset":true})"));
      ASSERT_TRUE(harness.sink.WaitCount(kReconnecting, 1, id)) << "a reset needs no clock";
      EXPECT_EQ(harness.Now(), t0);
    } else {
      // Nothing on the socket tells: the session only learns from its
      // unanswered heartbeats.
      while (harness.sink.Count(kReconnecting, id) == 0 && harness.Now() - t0 < 30000) {
        harness.Advance(250);
        if (harness.Now() - t0 <= CWSession::kHeartbeatTimeout) {
          ASSERT_EQ(harness.sink.Count(kReconnecting, id), 0) << harness.Now() - t0;
        }
      }
      ASSERT_TRUE(harness.sink.WaitCount(kReconnecting, 1, id));
      EXPECT_GT(harness.Now() - t0, CWSession::kHeartbeatTimeout);
      EXPECT_LE(harness.Now() - t0,
                CWSession::kHeartbeatTimeout + CWSession::kHeartbeatInterval + CWSession::kHeartbeatAckWait);
    }
    ASSERT_TRUE(harness.sink.WaitCount(kReconnected, 1, id));
    EXPECT_EQ(PeerData(), std::make_pair(int64_t{0}, std::string("x")));
    auto after = peer.Command(R"({"cmd":"counts"})");
    ASSERT_TRUE(after);
    EXPECT_EQ(JsonInt((*after)["counts"], "data") - data_before, 1) << "sent once, not lost";
    std::vector<uint32_t> codes;
    for (SESSION_EVENT* event : harness.Drain(id)) {
      codes.push_back(event->nEventType);
      harness.Free(event);
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{kSessionReconnectorCreated, kReconnecting, kReconnected}));
    harness.manager().CloseSession(id);
  }
}

// Over UDP nothing tells of a break but the unanswered heartbeats. The
// reconnector then sends its re-request from a UDP socket of its own, reads
// the ack there, and the session carries on over that socket both ways.
TEST_F(ReconnectorTest, UdpSessionResumesOnTheReconnectorsSocket) {
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","session_id":21,"heartbeat_ack":false})"));
  const std::string link = "UDP:127.0.0.1:" + std::to_string(peer.UdpPort()) + ";";
  const uint16_t id = harness.manager().CreateSession3(link.c_str(), 1, 20, harness.sink.notify(), 0, FALSE);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(harness.sink.WaitCount(kSessionReconnectorCreated, 1, id));
  SESSIONINFO before{};
  ASSERT_EQ(harness.manager().GetSessionInfo(id, &before), S_OK);
  ASSERT_EQ(before.dwTcp, 0u);
  const uint32_t t0 = harness.Now();
  while (harness.sink.Count(kReconnecting, id) == 0 && harness.Now() - t0 < 30000) harness.Advance(250);
  ASSERT_TRUE(harness.sink.WaitCount(kReconnecting, 1, id));
  auto rereq = peer.WaitPacket("rereq");
  ASSERT_TRUE(rereq);
  EXPECT_EQ(JsonString(*rereq, "transport"), "udp");
  ASSERT_TRUE(harness.sink.WaitCount(kReconnected, 1, id));
  SESSIONINFO after{};
  ASSERT_EQ(harness.manager().GetSessionInfo(id, &after), S_OK);
  EXPECT_EQ(after.dwState, SESSION_STATE_CONNECTED);
  EXPECT_EQ(after.dwTcp, 0u);
  EXPECT_NE(after.wLocalPort, before.wLocalPort) << "the reconnector's own socket";
  SendText(id, "y");
  auto y = PeerData();
  EXPECT_EQ(y.second, "y");
  ASSERT_TRUE(peer.Ok(R"({"cmd":"send","udp_port":)" + std::to_string(after.wLocalPort) +
                      R"(,"packets":[{"type":"data","dst":)" + std::to_string(id) + R"(,"text":"z"}]})"));
  ASSERT_TRUE(harness.sink.WaitCount(kData, 1, id));
  harness.manager().CloseSession(id);
}

// The schedule of attempts against a server that takes each connection but
// never answers, driven step by step on the virtual clock: the test moves
// the clock only once the reconnector has shown (by a re-request at the
// peer, or its failure line) that it waits for it. Each attempt lasts its
// share of the total time-out and no longer, attempts are 5 s apart, none
// starts after the total time-out, and the failure comes exactly then.
class ReconnectorScheduleTest : public ReconnectorTest, public IReconnectorNotify {
 protected:
  void OnSessionReconnectSucceed(const ServerAddrItem&, ISessionSecurity* security, uint8_t, uint16_t, uint32_t,
                                 uint32_t, uint16_t, const uint8_t*, uint32_t, bool) override {
    CSessionSecurityFacroty::FreeSecurity(security);
    succeeded = true;
  }
  void OnSessionReconnectFailed() override { failed_at = static_cast<int64_t>(harness.Now()); }

  std::atomic<bool> succeeded{false};
  std::atomic<int64_t> failed_at{-1};
};

TEST_F(ReconnectorScheduleTest, AttemptTable) {
  struct Case {
    uint32_t total;
    uint32_t attempt;             // length of a full attempt
    std::vector<uint32_t> starts;  // when each attempt begins, from the break
  };
  const Case cases[] = {
      {15000, 15000, {0}},                   // below 20 s: one attempt of the whole time-out
      {20000, 10000, {0, 15000}},            // type 1 or 2 by default; the second is cut at 20 s
      {45000, 11250, {0, 16250, 32500}},     // the reconnector's own default: 4 per round
      {180000, 10000, {0, 15000, 30000, 45000, 60000, 75000, 90000, 105000, 120000, 135000, 150000, 165000}},
  };
  constexpr uint32_t kPause = 5000;
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","on_rereq":"ignore"})"));
  harness.globals().m_dwReconnectPauseMs = kPause;
  std::vector<ServerAddrItem> servers{{htonl(INADDR_LOOPBACK), peer.Port(), SESSION_ADDR_TCP}};
  LogCapture log;
  auto failures = [&] {
    int n = 0;
    for (const auto& line : log.Lines()) n += line.find("Failed to reconnect server item") != std::string::npos;
    return n;
  };
  auto quiet = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    log.Reset();
    failed_at = -1;
    CSessionReconnector reconnector;
    ASSERT_TRUE(reconnector.Init(&harness.globals(), this));
    const uint32_t t0 = harness.Now();
    ASSERT_TRUE(reconnector.Start(&servers, servers[0], 0, 20, 5, 21, 3, 0, 0, c.total, 0, FALSE));
    for (size_t k = 0; k < c.starts.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(peer.WaitPacket("rereq"));
      EXPECT_EQ(harness.Now() - t0, c.starts[k]);
      const uint32_t length = std::min(c.attempt, c.total - c.starts[k]);
      harness.Advance(length - 1);
      quiet();
      EXPECT_EQ(failures(), static_cast<int>(k)) << "the attempt ended early";
      harness.Advance(1);
      ASSERT_TRUE(WaitFor([&] { return failures() == static_cast<int>(k) + 1; }));
      const uint32_t now = c.starts[k] + length;
      if (k + 1 < c.starts.size()) {
        harness.Advance(c.starts[k + 1] - now - 1);
        quiet();
        EXPECT_EQ(failed_at.load(), -1);
        harness.Advance(1);
      } else if (now < c.total) {
        harness.Advance(c.total - now - 1);
        quiet();
        EXPECT_EQ(failed_at.load(), -1) << "given up before the total time-out";
        harness.Advance(1);
      }
    }
    ASSERT_TRUE(WaitFor([&] { return failed_at.load() != -1; }));
    EXPECT_EQ(static_cast<uint32_t>(failed_at.load()) - t0, c.total);
    reconnector.Stop();
    EXPECT_FALSE(succeeded.load());
  }
  auto counts = peer.Command(R"({"cmd":"counts"})");
  ASSERT_TRUE(counts);
  EXPECT_EQ(JsonInt((*counts)["counts"], "rereq"), 1 + 2 + 3 + 12) << "one re-request per attempt, no more";
}

// The owner closes the session while its reconnector waits for an answer:
// the reconnector is stopped and joined, and reports nothing afterwards.
TEST_F(ReconnectorTest, CloseWhileReconnectingStopsTheReconnectorQuietly) {
  const uint16_t id = Connect();
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","on_rereq":"ignore"})"));
  ASSERT_TRUE(peer.Ok(R"({"cmd":"close","conn":1,"reset":true})"));
  ASSERT_TRUE(harness.sink.WaitCount(kReconnecting, 1, id));
  ASSERT_TRUE(peer.WaitPacket("rereq"));
  const int64_t start = sessiontest::SteadyMs();
  EXPECT_EQ(harness.manager().CloseSession(id), S_OK);
  harness.Advance(20000);
  EXPECT_LT(sessiontest::SteadyMs() - start, 2000);
  // The reconnector's connection goes, and nothing more arrives.
  EXPECT_TRUE(peer.WaitEvent("closed"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(harness.sink.Count(kReconnected, id), 0);
  EXPECT_EQ(harness.sink.Count(kClosed, id), 0);
}

}  // namespace
