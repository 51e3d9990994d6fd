// Reconnecting a broken client session against the scripted peer on
// loopback: a reset connection comes back with both sides' numbering intact
// and the unacknowledged tail resent, a refusing server closes the session,
// and a server that never answers is given up after the disconnect
// time-out (on the virtual clock).
#include "vezororod/sessionmanager/session_reconnector.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "vezororod/sessionmanager/session_connector.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_peer_driver.h"

namespace {

using sessiontest::JsonInt;
using sessiontest::JsonString;
using sessiontest::ManagerHarness;
using sessiontest::SessionPeer;

constexpr uint32_t kCreated = 4097;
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
    EXPECT_TRUE(harness.sink.WaitCount(kCreated, 1, id));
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

// The peer stops reading, so packets 3 and 4 never reach it, then resets the
// connection. The session reconnects on its own: its re-request names the
// last number it received from the peer, the peer's ack the last it
// received (2); 3 and 4 are resent in order and new data goes on from 5.
TEST_F(ReconnectorTest, ResetConnectionResumesWithBothNumberings) {
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","session_id":21})"));
  const uint16_t id = Connect();
  for (const char* text : {"a", "b", "c"}) SendText(id, text);
  for (int64_t seq = 0; seq < 3; ++seq) EXPECT_EQ(PeerData().first, seq);
  // The peer's own numbering: 0 and 1 reach the session.
  ASSERT_TRUE(peer.Ok(R"({"cmd":"send","conn":1,"packets":[{"type":"data","text":"p0"},{"type":"data","text":"p1"}]})"));
  ASSERT_TRUE(harness.sink.WaitCount(kData, 2, id));

  ASSERT_TRUE(peer.Ok(R"({"cmd":"pause","conn":1})"));
  SendText(id, "d");
  SendText(id, "e");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(peer.Ok(R"({"cmd":"close","conn":1,"reset":true})"));

  ASSERT_TRUE(harness.sink.WaitCount(kReconnecting, 1, id));
  auto rereq = peer.WaitPacket("rereq");
  ASSERT_TRUE(rereq);
  EXPECT_EQ(JsonInt(*rereq, "dst"), 21);
  EXPECT_EQ(JsonInt(*rereq, "src"), id);
  EXPECT_EQ(JsonInt(*rereq, "last_seq"), 1) << "the last number the session received";
  ASSERT_TRUE(harness.sink.WaitCount(kReconnected, 1, id));
  EXPECT_EQ(harness.sink.Count(kClosed, id), 0);

  // The unacknowledged tail, in order, then new data numbered on.
  auto d = PeerData();
  EXPECT_EQ(d.first, 3);
  EXPECT_EQ(d.second, "d");
  auto e = PeerData();
  EXPECT_EQ(e.first, 4);
  EXPECT_EQ(e.second, "e");
  SendText(id, "f");
  auto f = PeerData();
  EXPECT_EQ(f.first, 5);
  EXPECT_EQ(f.second, "f");

  // The peer's numbering goes on too: its next packet is 2, and the
  // session's data acks now name it.
  ASSERT_TRUE(peer.Ok(R"({"cmd":"send","conn":2,"packets":[{"type":"data","text":"p2"}]})"));
  ASSERT_TRUE(harness.sink.WaitCount(kData, 3, id));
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
  harness.manager().CloseSession(id);
}

// A server that takes the connection but never answers: every attempt runs
// out on the virtual clock, and the session closes once the disconnect
// time-out (three session time-outs for a type-0 session) has passed, not
// before.
TEST_F(ReconnectorTest, SilentServerIsGivenUpAfterTheDisconnectTimeout) {
  const uint16_t id = Connect();
  ASSERT_TRUE(peer.Ok(R"({"cmd":"config","on_rereq":"ignore"})"));
  ASSERT_TRUE(peer.Ok(R"({"cmd":"close","conn":1,"reset":true})"));
  ASSERT_TRUE(harness.sink.WaitCount(kReconnecting, 1, id));
  ASSERT_TRUE(peer.WaitPacket("rereq"));
  const uint32_t timeout = 3 * 60000;
  uint32_t advanced = 0;
  while (harness.sink.Count(kClosed, id) == 0 && advanced < timeout + 30000) {
    harness.Advance(500);
    advanced += 500;
    // Let the reconnector look at the clock before it moves on.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (advanced < timeout - 1000) {
      ASSERT_EQ(harness.sink.Count(kClosed, id), 0) << advanced;
    }
  }
  ASSERT_TRUE(harness.sink.WaitCount(kClosed, 1, id));
  EXPECT_LE(advanced, timeout + 11000) << "no attempt starts after the time-out";
  EXPECT_EQ(harness.sink.Count(kReconnected, id), 0);
  // Attempts of 10 s each, every one a re-request on a new connection.
  auto counts = peer.Command(R"({"cmd":"counts"})");
  ASSERT_TRUE(counts);
  const int64_t rereqs = JsonInt((*counts)["counts"], "rereq");
  EXPECT_GE(rereqs, 10);
  EXPECT_LE(rereqs, 19);
  harness.manager().CloseSession(id);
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
