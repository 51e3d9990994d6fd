// Sessions against the scripted peer on loopback, through the real socket
// library, the working threads and the manager: creation, messages both
// ways under each security type, heartbeats and the 15 s disconnect on the
// fake timers' virtual clock, byes, closing, the time-out table and the
// session parameters.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_peer_driver.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

using sessiontest::Hex;
using sessiontest::JsonInt;
using sessiontest::JsonString;
using sessiontest::LogCapture;
using sessiontest::ManagerHarness;
using sessiontest::SessionPeer;
using sessiontest::ToHex;
using sessiontest::WaitFor;

namespace {

// Strips the spaces from ToHex output so it can be compared with the hex payload the peer reports:
// "68 65" becomes "6865".
std::string SessionCompact(const std::string& hex) {
  std::string out;
  for (char c : hex) {
    if (c != ' ') out += c;
  }
  return out;
}

// Runs a real manager and a scripted peer in each test. Socket traffic takes real time, while
// session timers move only on Advance, so a test must wait for traffic before it moves the clock
// past a timer that the traffic should stop.
class SessionLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test runs without a started
    // peer and manager.
    ASSERT_FALSE(SessionPeer::Python().empty()) << "python3 (Debian package python3) is missing";
    ASSERT_TRUE(peer_.Start()) << peer_.Error();
    ASSERT_TRUE(h_.Start());
  }

  // The length is passed without a terminator, so an empty text goes out as a message of zero
  // bytes.
  HRESULT SendText(uint16_t id, const std::string& text) {
    return h_.manager().Send(id, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  }
  // Returns -1 when the peer gives no usable reply, which cannot be mistaken for a count of zero.
  int PeerCount(const std::string& type) {
    auto reply = peer_.Command(R"({"cmd":"counts"})");
    if (!reply || !reply->HasMember("counts")) return -1;
    return static_cast<int>(JsonInt((*reply)["counts"], type.c_str()));
  }
  // Returns -1 when the manager has no information for the id, for example if the session is gone.
  int32_t State(uint16_t id) {
    SESSIONINFO info{};
    if (h_.manager().GetSessionInfo(id, &info) != S_OK) return -1;
    return info.dwState;
  }
  // Counts heartbeats on the sending side since the harness was made. The total is never reset
  // here, so tests read it first and compare differences.
  int Heartbeats() { return h_.factory.network.oob_by_type[SESSION_PACKET_HEARTBEAT].load(); }

  // Declared before the harness, so it is destroyed after it: the manager shuts down while the
  // peer still exists.
  SessionPeer peer_;
  ManagerHarness h_;
};

struct RoundTripCase {
  uint32_t session_type;
  uint8_t security;
};

TEST_F(SessionLoopbackTest, MessagesTravelBothWaysUnderEverySecurityType) {
  const RoundTripCase cases[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 1}};
  // Echo stays on for all cases; the later config commands change only the security type.
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"config","echo":true})"));
  int peer_id = 7;  // the peer numbers its sessions from 7
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.session_type) + " security " + std::to_string(c.security));
    // Must come before Connect, so that this case's session is set up under the chosen security
    // type.
    ASSERT_TRUE(peer_.Ok(R"({"cmd":"config","security":)" + std::to_string(c.security) + "}"));
    const uint16_t id = h_.Connect(peer_.Port(), c.session_type);
    ASSERT_NE(id, 0);
    SESSIONINFO info{};
    ASSERT_EQ(h_.manager().GetSessionInfo(id, &info), S_OK);
    EXPECT_EQ(info.dwState, SESSION_STATE_CONNECTED);
    EXPECT_EQ(info.dwTcp, 1u);
    EXPECT_EQ(info.dwSessionType, c.session_type);
    EXPECT_EQ(info.wRemotePort, peer_.Port());

    // The empty message and lengths around the AES block.
    for (const std::string& text : {std::string("hello"), std::string(), std::string(15, 'a'), std::string(16, 'b'),
                                    std::string(17, 'c'), std::string(1000, 'd')}) {
      ASSERT_EQ(SendText(id, text), S_OK);
      auto packet = peer_.WaitPacket("data");
      ASSERT_TRUE(packet) << "the peer got no data packet";
      EXPECT_EQ(JsonString(*packet, "payload"), SessionCompact(ToHex(reinterpret_cast<const uint8_t*>(text.data()),
                                                              text.size())));
      EXPECT_EQ(JsonInt(*packet, "dst"), peer_id);
      SESSION_EVENT* echoed = h_.WaitEvent(id, SESSION_EVENT_DATA);
      ASSERT_NE(echoed, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(echoed->pData), echoed->nDataLen), text);
      h_.Free(echoed);
    }
    if (c.session_type == 0) {
      // Six messages took the numbers 0 to 5, the empty one included, so the next is 6.
      EXPECT_EQ(h_.manager().GetSessionObject(id)->GetNextSendSeq(), 6) << "numbered from 0";
    }
    ++peer_id;
    ASSERT_EQ(h_.manager().CloseSession(id), S_OK);
    // Waiting for both the bye and the closed connection keeps leftovers of this case out of the
    // next one's waits.
    ASSERT_TRUE(peer_.WaitPacket("bye"));
    ASSERT_TRUE(peer_.WaitEvent("closed"));
  }
}

TEST_F(SessionLoopbackTest, SilentPeerGetsHeartbeatsThenFastOnesAndIsDroppedAfterFifteenSeconds) {
  // The peer leaves re-requests unanswered, so that the session is still
  // reconnecting when it is looked at, not already back.
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"config","heartbeat_ack":false,"on_rereq":"ignore"})"));
  const uint16_t id = h_.Connect(peer_.Port(), 1);
  ASSERT_NE(id, 0);
  // Everything below is measured from this count, with the virtual clock standing at the moment of
  // connection.
  const int before = Heartbeats();
  h_.Advance(4999);
  EXPECT_EQ(Heartbeats() - before, 0);
  h_.Advance(1);  // 5000: the first heartbeat, with its 1000 ms answer timer
  EXPECT_EQ(Heartbeats() - before, 1);
  h_.Advance(999);
  EXPECT_EQ(Heartbeats() - before, 1);
  h_.Advance(1);  // 6000: no answer, heartbeats every 500 ms from now
  h_.Advance(500);
  EXPECT_EQ(Heartbeats() - before, 2);
  h_.Advance(500);
  EXPECT_EQ(Heartbeats() - before, 3);
  h_.Advance(8000);  // 15000 since the last sign of life: not yet more than 15000
  EXPECT_EQ(State(id), SESSION_STATE_CONNECTED);
  EXPECT_EQ(h_.sink.Count(SESSION_EVENT_RECONNECTING, id), 0);
  // Three heartbeats by 7000, then one every 500 ms for 8000 ms makes 16 more, the last at 15000
  // itself.
  EXPECT_EQ(Heartbeats() - before, 19);
  h_.Advance(1000);  // the next answer timer disconnects
  EXPECT_EQ(h_.sink.Count(SESSION_EVENT_RECONNECTING, id), 1);
  EXPECT_EQ(State(id), SESSION_STATE_RECONNECTING);
  EXPECT_TRUE(peer_.WaitEvent("closed"));
  // Had the fast heartbeats gone on, those at 15500 and 16000 would have made it 21.
  EXPECT_EQ(Heartbeats() - before, 19) << "no heartbeats once disconnected";
}

TEST_F(SessionLoopbackTest, AnsweredHeartbeatsKeepTheSlowCadence) {
  const uint16_t id = h_.Connect(peer_.Port(), 1);
  ASSERT_NE(id, 0);
  const int before = Heartbeats();
  // Recognises the answer timer by its interval alone, which works because this is the only
  // session and its other timers use different intervals.
  auto answer_timer_armed = [&] {
    for (uint32_t interval : h_.factory.fake_timers->ArmedIntervals()) {
      if (interval == CWSession::kHeartbeatAckWait) return true;
    }
    return false;
  };
  // Four rounds: 20 s of virtual time, more than the heartbeat time-out.
  for (int round = 1; round <= 4; ++round) {
    h_.Advance(5000);
    ASSERT_EQ(Heartbeats() - before, round);
    // The answer stops the answer timer before it runs out.
    ASSERT_TRUE(WaitFor([&] { return !answer_timer_armed(); })) << "round " << round;
    // The exact list also shows that no fast heartbeat timer was left running.
    EXPECT_EQ(h_.factory.fake_timers->ArmedIntervals(),
              (std::vector<uint32_t>{CWSession::kCheckInterval, CWSession::kHeartbeatInterval}));
  }
  EXPECT_EQ(State(id), SESSION_STATE_CONNECTED);
  // The peer's own count confirms that the four heartbeats arrived, not merely that they were
  // sent.
  EXPECT_EQ(PeerCount("heartbeat"), 4);
}

TEST_F(SessionLoopbackTest, ByeFromThePeerQueuesExactlyOneClose) {
  const uint16_t id = h_.Connect(peer_.Port(), 0);
  ASSERT_NE(id, 0);
  // Installed before any bye is sent, so the log line awaited below cannot be missed.
  LogCapture log;
  // Two byes sent together try for a second close while the first is being handled; the single bye
  // further down arrives when the session is already closed.
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"send","packets":[{"type":"bye"},{"type":"bye"}],"coalesce":true})"));
  SESSION_EVENT* closed = h_.WaitEvent(id, SESSION_EVENT_CLOSED);
  ASSERT_NE(closed, nullptr);
  h_.Free(closed);
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"send","packets":[{"type":"bye"}]})"));
  // The log line proves the late bye was received and refused. Without this wait the count below
  // could be taken too early.
  ASSERT_TRUE(WaitFor([&] { return log.Contains("OnTcpRecvComplete failed,session is closed"); }));
  h_.Advance(10000);  // checks find nothing more to report
  EXPECT_EQ(h_.sink.Count(SESSION_EVENT_CLOSED, id), 1);
  EXPECT_EQ(State(id), SESSION_STATE_CLOSED);
  // The peer's bye closes the session but leaves its id with the owner, who still has to close it.
  EXPECT_EQ(h_.manager().CloseSession(id), S_OK);
}

TEST_F(SessionLoopbackTest, OwnerCloseSendsOneByeAndQueuesNothing) {
  const uint16_t id = h_.Connect(peer_.Port(), 1);
  ASSERT_NE(id, 0);
  const int byes = h_.factory.network.oob_by_type[SESSION_PACKET_BYE].load();
  ASSERT_EQ(h_.manager().CloseSession(id), S_OK);
  // Read with no wait, so the bye has to be sent before CloseSession returns.
  EXPECT_EQ(h_.factory.network.oob_by_type[SESSION_PACKET_BYE].load() - byes, 1);
  EXPECT_TRUE(peer_.WaitPacket("bye"));
  EXPECT_TRUE(peer_.WaitEvent("closed"));
  EXPECT_EQ(h_.manager().GetSessionObject(id), nullptr);
  // The owner asked for the close, so no event reports it.
  EXPECT_EQ(h_.sink.Count(SESSION_EVENT_CLOSED, id), 0);
}

TEST_F(SessionLoopbackTest, LostConnectionReconnectsThenClosesAfterTheDisconnectTimeOut) {
  // These are real pauses of the reconnector thread; short ones let it notice the moved clock
  // quickly.
  h_.globals().m_dwReconnectPauseMs = 5;
  h_.globals().m_dwReconnectSliceMs = 5;
  const uint16_t id = h_.Connect(peer_.Port(), 1);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(peer_.WaitEvent("connected"));
  // The server takes the reconnector's connections but never answers.
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"config","on_rereq":"ignore"})"));
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"close"})"));
  ASSERT_TRUE(h_.sink.WaitCount(SESSION_EVENT_RECONNECTING, 1, id));
  EXPECT_EQ(State(id), SESSION_STATE_RECONNECTING);
  // Type 1, default time-out 60000: 20000 ms to come back.
  h_.Advance(15000);
  // Gives the reconnector several 5 ms slices of real time in which a premature close at 15000
  // would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(h_.sink.Count(SESSION_EVENT_CLOSED, id), 0);
  // 25000 ms in total, past the 20000 allowed.
  h_.Advance(10000);
  // The reconnector gives up on its own thread.
  EXPECT_TRUE(h_.sink.WaitCount(SESSION_EVENT_CLOSED, 1, id));
  EXPECT_EQ(h_.sink.Count(SESSION_EVENT_CLOSED, id), 1);
  EXPECT_EQ(State(id), SESSION_STATE_CLOSED);
  // A message while reconnecting or closed.
  EXPECT_EQ(SendText(id, "late"), E_FAIL);
}

TEST_F(SessionLoopbackTest, FailedCreationQueues4098) {
  // The call itself succeeds and returns an id; the failure arrives later as an event on that id.
  const uint16_t id = h_.manager().CreateSession3("fail", 1, 20, h_.sink.notify(), 0, FALSE);
  ASSERT_NE(id, 0);
  SESSION_EVENT* failed = h_.WaitEvent(id, SESSION_EVENT_CREATE_FAILED);
  ASSERT_NE(failed, nullptr);
  h_.Free(failed);
  EXPECT_EQ(State(id), SESSION_STATE_CLOSED);
  h_.Advance(20000);
  EXPECT_EQ(h_.sink.Count(SESSION_EVENT_CLOSED, id), 0) << "a session never created is never closed by a check";
  EXPECT_EQ(h_.manager().CloseSession(id), S_OK);
}

// One row: the session type, the version the peer acknowledges and the time-out asked for, then
// the two time-outs expected from them.
struct TimeoutCase {
  uint32_t session_type;
  int peer_version;
  uint32_t set;
  uint32_t session_timeout;
  uint32_t disconnect_timeout;
};

TEST_F(SessionLoopbackTest, SessionTimeoutTable) {
  // The session time-out is at least 15000. The disconnect time-out is three times that for type 0
  // or a version 2 peer, otherwise a third of it but at least 10000: 15000 / 3 = 5000 is raised to
  // 10000, and 31000 / 3 is cut to 10333.
  const TimeoutCase cases[] = {
      {0, 3, 5000, 15000, 45000},    {1, 3, 5000, 15000, 10000},    {0, 3, 60000, 60000, 180000},
      {1, 3, 60000, 60000, 20000},   {2, 3, 90000, 90000, 30000},   {1, 2, 60000, 60000, 180000},
      {2, 3, 0, 15000, 10000},       {1, 3, 31000, 31000, 10333},
  };
  for (const TimeoutCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.session_type) + " version " + std::to_string(c.peer_version) +
                 " set " + std::to_string(c.set));
    ASSERT_TRUE(peer_.Ok(R"({"cmd":"config","ack_version":)" + std::to_string(c.peer_version) + "}"));
    const uint16_t id = h_.Connect(peer_.Port(), c.session_type);
    ASSERT_NE(id, 0);
    ASSERT_EQ(h_.manager().SetSessionTimeout(id, c.set), S_OK);
    // Used only before CloseSession, after which the manager no longer finds the session.
    CWSession* session = h_.manager().GetSessionObject(id);
    EXPECT_EQ(session->GetSessionTimeout(), c.session_timeout);
    EXPECT_EQ(session->GetDisconnectTimeout(), c.disconnect_timeout);
    uint32_t value = 0;
    uint32_t length = 4;
    ASSERT_EQ(h_.manager().GetSessionParam(id, SESSION_PARAM_TIMEOUT, &value, &length), S_OK);
    EXPECT_EQ(value, c.session_timeout);
    h_.manager().CloseSession(id);
  }
}

TEST_F(SessionLoopbackTest, SessionParameters) {
  const uint16_t id = h_.Connect(peer_.Port(), 0);
  ASSERT_NE(id, 0);
  CWSessionManager& m = h_.manager();
  uint32_t value = 1048576;
  ASSERT_EQ(m.SetSessionParam(id, SESSION_PARAM_SEND_LIMIT, &value, 4), S_OK);
  // Accepted yet without effect: the limit read back below is still 1048576, not 77.
  uint64_t wide = 77;
  EXPECT_EQ(m.SetSessionParam(id, SESSION_PARAM_SEND_LIMIT, &wide, 8), S_OK) << "length 8 changes nothing";
  uint32_t got = 0;
  uint32_t length = 4;
  ASSERT_EQ(m.GetSessionParam(id, SESSION_PARAM_SEND_LIMIT, &got, &length), S_OK);
  EXPECT_EQ(got, 1048576u);

  value = 20000;
  ASSERT_EQ(m.SetSessionParam(id, SESSION_PARAM_TIMEOUT, &value, 4), S_OK);
  // A type 0 session waits three times its time-out: 3 * 20000.
  EXPECT_EQ(m.GetSessionObject(id)->GetDisconnectTimeout(), 60000u);

  // Socket parameters reach the socket.
  value = 123456;
  ASSERT_EQ(m.SetSessionParam(id, SESSION_PARAM_SEND_QUEUE_SIZE, &value, 4), S_OK);
  got = 0;
  length = 4;
  ASSERT_EQ(m.GetSessionParam(id, SESSION_PARAM_SEND_QUEUE_SIZE, &got, &length), S_OK);
  EXPECT_EQ(got, 123456u);
  // Refused by the socket, ignored by the session; unknown ids ignored.
  EXPECT_EQ(m.SetSessionParam(id, SESSION_PARAM_RECV_QUEUE_SIZE, &value, 4), S_OK);
  EXPECT_EQ(m.SetSessionParam(id, 0x7777, &value, 4), S_OK);

  EXPECT_EQ(m.SetSessionParam(id, SESSION_PARAM_SEND_LIMIT, nullptr, 4), E_INVALIDARG);
  length = 0;
  EXPECT_EQ(m.GetSessionParam(id, SESSION_PARAM_SEND_LIMIT, nullptr, &length), E_INVALIDARG);
  // Even when refused for a null buffer, the call reports the size needed.
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(m.GetSessionParam(id, SESSION_PARAM_SEND_LIMIT, &got, nullptr), E_INVALIDARG);
  EXPECT_EQ(m.GetSessionInfo(id, nullptr), E_POINTER);
  EXPECT_EQ(m.SetSessionNotify(id, nullptr), E_POINTER);
}

}  // namespace
