// Reconnection with both ends in this process: a client session made with
// CreateSession3 to this process's own listen socket and the session the
// layer accepted for it. A connection broken underneath either end comes
// back through the client's re-request and the accepting side's answer and
// take-over, with numbered streams in both directions intact; an accepted
// session whose peer never returns closes at its disconnect time-out; and a
// re-request that does not match the session it names is refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/sessionmanager/connect/session_connector.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using sessiontest::EventSink;
using sessiontest::LogCapture;
using sessiontest::ManagerHarness;
using sessiontest::SteadyMs;
using sessiontest::WaitFor;

const uint32_t kSessionReconnectE2eLoopback = htonl(INADDR_LOOPBACK);
constexpr uint16_t kApp = 80;

// SessionReconnectE2eMessage `index` from `side`: its index and side decide every byte. Sizes
// fit one datagram.
std::vector<uint8_t> SessionReconnectE2eMessage(uint32_t index, int side) {
  static const uint32_t kSizes[] = {4, 40, 700, 1200, 120, 300};
  const uint32_t size = kSizes[(index * 5 + static_cast<uint32_t>(side)) % 6];
  std::vector<uint8_t> out(size);
  for (uint32_t j = 0; j < size; ++j) out[j] = static_cast<uint8_t>(index * 31 + j * 7 + static_cast<uint32_t>(side));
  SessionWriteU32(out.data(), index);
  return out;
}

// A client session and the session accepted for it, with a numbered stream
// each way. Every message taken must be the next expected one, whole.
class ReconnectE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.globals().SetConnectorFactory(&MakeSessionConnector);
    h.globals().m_dwReconnectPauseMs = 5;
    h.globals().m_dwReconnectSliceMs = 5;
    ASSERT_TRUE(h.Start());
    ASSERT_EQ(h.manager().RegisterApplication(kApp, app.notify(), 0), S_OK);
  }
  void TearDown() override {
    for (uint16_t id : ids) {
      if (id != 0) h.manager().CloseSession(id);
    }
  }

  // Opens the pair over "TCP", "UDP" or "KCP"; false when either side is
  // missing.
  bool Open(const std::string& scheme, uint32_t session_type) {
    const bool udp = scheme != "TCP";
    const uint16_t port = sessiontest::FreeLoopbackPort(udp ? SOCK_DGRAM : SOCK_STREAM);
    const uint32_t listen = udp ? h.manager().AddUdpListen2(kSessionReconnectE2eLoopback, port, TRUE)
                                : h.manager().AddTcpListen2(kSessionReconnectE2eLoopback, port, TRUE);
    if (listen == 0) return false;
    const std::string link = scheme + ":127.0.0.1:" + std::to_string(port) + ";";
    ids[0] = h.manager().CreateSession3(link.c_str(), session_type, kApp, h.sink.notify(), 0, FALSE);
    if (ids[0] == 0 || !h.sink.WaitCount(SESSION_EVENT_CREATED, 1, ids[0])) return false;
    // A UDP session is made at the accepting end by the first packet.
    if (udp) Send(0, 1);
    if (!app.WaitCount(SESSION_EVENT_ACCEPTED, 1)) return false;
    ids[1] = app.Ids(SESSION_EVENT_ACCEPTED).front();
    return true;
  }

  // Sends `count` more messages from `side`, every one of which the layer
  // must take.
  void Send(int side, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const std::vector<uint8_t> msg = SessionReconnectE2eMessage(sent[side], side);
      const HRESULT hr = h.manager().Send(ids[side], msg.data(), static_cast<uint32_t>(msg.size()));
      ASSERT_EQ(hr, S_OK) << "side " << side << " message " << sent[side];
      ++sent[side];
    }
  }

  // Takes every queued event of both sides, checking data against the
  // stream and noting the other codes.
  void Take() {
    for (int side = 0; side < 2; ++side) {
      while (SESSION_EVENT* event = h.manager().GetEvent(ids[side])) {
        if (event->nEventType == SESSION_EVENT_DATA) {
          const std::vector<uint8_t> expected = SessionReconnectE2eMessage(received[side], 1 - side);
          const bool same = event->nDataLen == expected.size() &&
                            std::memcmp(event->pData, expected.data(), expected.size()) == 0;
          EXPECT_TRUE(same) << "side " << side << " message " << received[side] << " length " << event->nDataLen
                            << " carries index "
                            << (event->nDataLen >= 4 ? SessionReadU32(event->pData) : 0xFFFFFFFFu);
          if (same) ++received[side];
        } else if (event->nEventType != SESSION_EVENT_SEND_RESUMED) {
          codes[side].push_back(event->nEventType);
        }
        h.Free(event);
      }
    }
  }

  // Takes events until both sides have every message sent to them.
  bool Drain(int limit_ms = 10000) {
    const int64_t deadline = SteadyMs() + limit_ms;
    for (;;) {
      Take();
      if (::testing::Test::HasFailure()) return false;
      if (received[0] == sent[1] && received[1] == sent[0]) return true;
      if (SteadyMs() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }

  // Whether `side` was told `code` (among the events taken so far).
  bool Seen(int side, uint32_t code) const {
    for (uint32_t c : codes[side]) {
      if (c == code) return true;
    }
    return false;
  }

  bool WaitCode(int side, uint32_t code, int limit_ms = 10000) {
    return WaitFor(
        [&] {
          Take();
          return Seen(side, code);
        },
        limit_ms);
  }

  // Moves the virtual clock in small steps until `done`, at most `total` ms.
  bool AdvanceUntil(const std::function<bool()>& done, uint32_t total) {
    const uint32_t t0 = h.Now();
    while (!done()) {
      if (h.Now() - t0 >= total) return false;
      h.Advance(250);
      Take();
    }
    return true;
  }

  CWSession* Session(int side) { return h.manager().GetSessionObject(ids[side]); }

  ManagerHarness h{true};
  EventSink app;
  uint16_t ids[2] = {0, 0};
  uint32_t sent[2] = {0, 0};
  uint32_t received[2] = {0, 0};
  std::vector<uint32_t> codes[2];
};

// A type-0 TCP session whose connection is closed underneath one end while
// both streams are in flight, and more is sent by both owners while it is
// down. Closed under the accepting end, the client sees the connection go at
// once and its re-request reaches a server that still believes itself
// connected; closed under the client, the server sees it go and waits while
// the client learns only from its unanswered heartbeats. Either way both
// owners see 4101 then 4102, and every message arrives once, in order.
class TcpBreakTest : public ReconnectE2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(TcpBreakTest, ReliableSessionSurvivesAConnectionClosedUnderEitherEnd) {
  struct Case {
    const char* name;
    int broken_side;  // whose socket is closed underneath
  };
  const Case c = GetParam() == 1 ? Case{"closed under the server", 1} : Case{"closed under the client", 0};
  {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ASSERT_TRUE(Open("TCP", 0));
    for (int round = 0; round < 4; ++round) {
      Send(0, 50);
      Send(1, 50);
      ASSERT_TRUE(Drain());
    }
    // In flight when the connection goes.
    Send(0, 60);
    Send(1, 60);
    CWSession* broken = Session(c.broken_side);
    ASSERT_NE(broken, nullptr);
    const uint32_t old_server_sock = Session(1)->GetSock();
    h.factory.network.TCP_Close(broken->GetSock());
    if (c.broken_side == 1) {
      ASSERT_TRUE(WaitCode(0, SESSION_EVENT_RECONNECTING));
    } else {
      ASSERT_TRUE(WaitCode(1, SESSION_EVENT_RECONNECTING)) << "the server sees its peer go";
      // Sent into a connection the client does not yet know is dead.
      Send(0, 20);
      ASSERT_TRUE(AdvanceUntil([&] { return Seen(0, SESSION_EVENT_RECONNECTING); }, 30000));
    }
    // Both owners go on sending while the session is down.
    Send(0, 30);
    Send(1, 30);
    ASSERT_TRUE(WaitCode(0, SESSION_EVENT_RECONNECTED));
    Send(0, 30);
    ASSERT_TRUE(WaitCode(1, SESSION_EVENT_RECONNECTED)) << "the server takes the client's new connection over";
    Send(1, 30);
    ASSERT_TRUE(Drain()) << "received " << received[0] << "/" << sent[1] << " and " << received[1] << "/" << sent[0];
    EXPECT_NE(Session(1)->GetSock(), old_server_sock);
    EXPECT_TRUE(Session(1)->IsTcp());
    EXPECT_TRUE(log.Contains("On Reconnect Request,sessionid = " + std::to_string(ids[1])));
    if (c.broken_side == 1) {
      EXPECT_TRUE(log.Contains("Receive peer reconnectreq,so session disconnect,sessionid = " +
                               std::to_string(ids[1])));
    }

    // And after it, both ways, as before.
    Send(0, 50);
    Send(1, 50);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(codes[0], (std::vector<uint32_t>{SESSION_EVENT_CREATED, SESSION_EVENT_RECONNECTING,
                                               SESSION_EVENT_RECONNECTED}));
    EXPECT_EQ(codes[1], (std::vector<uint32_t>{SESSION_EVENT_ACCEPTED, SESSION_EVENT_RECONNECTING,
                                               SESSION_EVENT_RECONNECTED}));
  }
}

INSTANTIATE_TEST_SUITE_P(Breaks, TcpBreakTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("UnderServer") : std::string("UnderClient");
                         });

// The accepting end's owner sends from a thread of its own, without pause,
// while its connection is closed underneath it and the client takes the
// session over on a new one: sends race the switch of socket and the resend
// of everything not acknowledged. Every message reaches the client once, in
// order, and nothing stays buffered or unwritten once the client has it.
TEST_F(ReconnectE2eTest, SendsOnAnotherThreadSurviveATakeOverInOrder) {
  ASSERT_TRUE(Open("TCP", 0));
  std::atomic<uint32_t> sent_by_thread{0};
  std::atomic<bool> reconnected{false};
  std::atomic<bool> failed{false};
  std::thread owner([&] {
    uint32_t index = 0;
    uint32_t after = 0;  // sent once both ends are back
    const int64_t deadline = SteadyMs() + 20000;
    while (after < 200 && SteadyMs() < deadline) {
      const std::vector<uint8_t> msg = SessionReconnectE2eMessage(index, 1);
      const HRESULT hr = h.manager().Send(ids[1], msg.data(), static_cast<uint32_t>(msg.size()));
      if (hr == SESSION_E_PENDING) {
        // The send limit while the session is down: try again shortly.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      if (hr != S_OK) {
        failed.store(true);
        break;
      }
      sent_by_thread.store(++index);
      if (reconnected.load()) ++after;
      if (index % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  ASSERT_TRUE(WaitFor([&] {
    Take();
    return sent_by_thread.load() >= 100;
  }));
  h.factory.network.TCP_Close(Session(1)->GetSock());
  // The client's first message on its new connection gives it to the server.
  bool back = WaitCode(0, SESSION_EVENT_RECONNECTED);
  if (back) {
    Send(0, 5);
    back = WaitCode(1, SESSION_EVENT_RECONNECTED);
  }
  reconnected.store(true);
  owner.join();
  ASSERT_TRUE(back);
  ASSERT_FALSE(failed.load()) << "a send refused at message " << sent_by_thread.load();
  sent[1] = sent_by_thread.load();
  ASSERT_TRUE(Drain()) << "received " << received[0] << "/" << sent[1];
  // The client's last ack may wait for its 2 s delay, then for the server's
  // working thread.
  h.Advance(2100);
  EXPECT_TRUE(WaitFor([&] {
    h.Advance(10);
    Take();
    return Session(1)->GetAckBufferCount() == 0;
  })) << "everything acknowledged";
  EXPECT_EQ(Session(1)->GetAckBufferLen(), 0);
  EXPECT_EQ(Session(1)->GetSendFailedCount(), 0);
  EXPECT_EQ(Session(1)->GetNextSendSeq(), static_cast<uint16_t>(sent[1]));
}

// A type-1 session over UDP, its client's socket closed underneath: only
// unanswered heartbeats tell, on both sides. The client's reconnector
// re-requests from a socket of its own, and the server follows the client
// to it when the first data arrives there. Type-1 datagrams are not resent,
// so the owners keep quiet while the session is down.
TEST_F(ReconnectE2eTest, UdpSessionFollowsItsClientToANewSocket) {
  LogCapture log;
  ASSERT_TRUE(Open("UDP", 1));
  Send(0, 99);
  Send(1, 100);
  ASSERT_TRUE(Drain());
  SESSIONINFO before{};
  ASSERT_EQ(h.manager().GetSessionInfo(ids[1], &before), S_OK);
  h.factory.network.UDP_Close(Session(0)->GetSock());
  // The clock moves only until the client gives the session up for broken:
  // its reconnector then has all the time it needs on a still clock.
  ASSERT_TRUE(AdvanceUntil([&] { return Seen(0, SESSION_EVENT_RECONNECTING); }, 30000));
  ASSERT_TRUE(WaitCode(0, SESSION_EVENT_RECONNECTED));
  Send(0, 100);
  if (!WaitCode(1, SESSION_EVENT_RECONNECTED)) {
    for (auto& l : log.Lines()) fprintf(stderr, "%s", l.c_str());
    FAIL();
  }
  Send(1, 100);
  ASSERT_TRUE(Drain()) << "received " << received[0] << "/" << sent[1] << " and " << received[1] << "/" << sent[0];
  SESSIONINFO after{};
  ASSERT_EQ(h.manager().GetSessionInfo(ids[1], &after), S_OK);
  EXPECT_EQ(after.dwState, SESSION_STATE_CONNECTED);
  EXPECT_EQ(after.dwTcp, 0u);
  EXPECT_NE(after.wRemotePort, before.wRemotePort) << "the server follows the client's new socket";
  EXPECT_EQ(codes[0], (std::vector<uint32_t>{SESSION_EVENT_CREATED, SESSION_EVENT_RECONNECTING,
                                             SESSION_EVENT_RECONNECTED}));
  EXPECT_EQ(codes[1], (std::vector<uint32_t>{SESSION_EVENT_ACCEPTED, SESSION_EVENT_RECONNECTING,
                                             SESSION_EVENT_RECONNECTED}));
}

// A server that closes the connection right behind its ack. The close may
// reach the session while its connector is still handing the connection
// over, on the connector's own thread, which must not be stopped from
// itself. Either way the owner sees 4097, then 4101.
TEST(ConnectorHandOverTest, ConnectionClosedBehindTheAckIsABreak) {
  ManagerHarness h(true);
  h.globals().SetConnectorFactory(&MakeSessionConnector);
  h.globals().m_dwReconnectPauseMs = 5;
  h.globals().m_dwReconnectSliceMs = 5;
  ASSERT_TRUE(h.Start());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    int listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = kSessionReconnectE2eLoopback;
    ASSERT_EQ(bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listen_fd, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::thread server([listen_fd] {
      pollfd p{listen_fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return;
      const int fd = accept(listen_fd, nullptr, nullptr);
      if (fd < 0) return;
      std::vector<uint8_t> held;
      SessionReqBody req{};
      const int64_t end = SteadyMs() + 5000;
      while (SteadyMs() < end) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 20) <= 0) continue;
        uint8_t buf[512];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        held.insert(held.end(), buf, buf + n);
        if (held.size() >= 5 && held.size() >= SessionReadU16(held.data()) &&
            ParseSessionReq(held.data(), SessionReadU16(held.data()), &req)) {
          uint8_t ack[SESSION_ACK_LEN];
          BuildSessionAck(ack, req.wSrcSessionID, 7, SESSION_ACK_ACCEPTED, 0, 0);
          (void)!send(fd, ack, sizeof ack, MSG_NOSIGNAL);
          break;
        }
      }
      close(fd);
    });
    const std::string link = "TCP:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + ";";
    const uint16_t id = h.manager().CreateSession3(link.c_str(), 0, kApp, h.sink.notify(), 0, FALSE);
    ASSERT_NE(id, 0);
    server.join();
    // Re-requests find nobody listening.
    close(listen_fd);
    EXPECT_TRUE(h.sink.WaitCount(SESSION_EVENT_CREATED, 1, id));
    EXPECT_TRUE(h.sink.WaitCount(SESSION_EVENT_RECONNECTING, 1, id));
    std::vector<uint32_t> codes;
    for (SESSION_EVENT* event : h.Drain(id)) {
      codes.push_back(event->nEventType);
      h.Free(event);
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{SESSION_EVENT_CREATED, SESSION_EVENT_RECONNECTING}));
    h.manager().CloseSession(id);
  }
}

// ------------------------------------------------ a peer played by the test

// A session request as a peer writes it.
std::vector<uint8_t> SessionReconnectE2eRequest(uint16_t app_id, uint16_t src_id, uint8_t session_type) {
  std::vector<uint8_t> out(11);
  SessionWriteU16(out.data(), static_cast<uint16_t>(out.size()));
  SessionWriteU16(out.data() + 2, 0);
  out[4] = SessionTypeVersion(SESSION_PACKET_REQ, 3);
  out[5] = static_cast<uint8_t>((1 << 4) | session_type);
  SessionWriteU16(out.data() + 6, app_id);
  SessionWriteU16(out.data() + 8, src_id);
  out[10] = 0;
  return out;
}

class TcpPeer {
 public:
  TcpPeer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {}
  ~TcpPeer() { Close(); }
  bool Connect(uint16_t port) { return sessiontest::ConnectFdToLoopback(fd_, port); }
  bool Send(const std::vector<uint8_t>& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The next session ack; nullopt on time-out or when the server closed.
  std::optional<std::vector<uint8_t>> RecvAck(int limit_ms = 5000) {
    const int64_t end = SteadyMs() + limit_ms;
    std::vector<uint8_t> held;
    while (SteadyMs() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      held.insert(held.end(), buf, buf + n);
      // Packets are cut by their size fields; the ack is the first of them.
      while (held.size() >= 5) {
        const uint16_t size = SessionReadU16(held.data());
        if (size < 5 || held.size() < size) break;
        if ((held[4] >> 4) == SESSION_PACKET_ACK) return std::vector<uint8_t>(held.begin(), held.begin() + size);
        held.erase(held.begin(), held.begin() + size);
      }
    }
    return std::nullopt;
  }
  // Whether the server closed the connection within the limit.
  bool WaitClosed(int limit_ms = 5000) {
    const int64_t end = SteadyMs() + limit_ms;
    while (SteadyMs() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t buf[4096];
      if (recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class AcceptedPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Start());
    port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    ASSERT_NE(h.manager().AddTcpListen2(kSessionReconnectE2eLoopback, port, TRUE), 0u);
    ASSERT_EQ(h.manager().RegisterApplication(kApp, app.notify(), 0), S_OK);
  }
  // A session accepted for `peer` (which numbers it kPeerId); its id here.
  uint16_t Accept(TcpPeer& peer, uint8_t session_type) {
    if (!peer.Connect(port) || !peer.Send(SessionReconnectE2eRequest(kApp, kPeerId, session_type))) return 0;
    auto ack = peer.RecvAck();
    if (!ack || ack->size() != SESSION_ACK_LEN) return 0;
    return SessionReadU16(ack->data() + 6);
  }
  std::vector<uint32_t> Codes(uint16_t id) {
    std::vector<uint32_t> out;
    for (SESSION_EVENT* event : h.Drain(id)) {
      out.push_back(event->nEventType);
      h.Free(event);
    }
    return out;
  }

  // Events are queued a moment after the state they report: at least
  // `count` of them, gathered with a deadline.
  std::vector<uint32_t> Gather(uint16_t id, size_t count) {
    std::vector<uint32_t> got;
    WaitFor([&] {
      for (uint32_t code : Codes(id)) got.push_back(code);
      return got.size() >= count;
    });
    return got;
  }

  static constexpr uint16_t kPeerId = 21;
  ManagerHarness h{true};
  EventSink app;
  uint16_t port = 0;
};

// The peer goes and never comes back: the accepted session waits for its
// disconnect time-out (three session time-outs for type 0, a third of one
// for type 1, on the virtual clock), and not a check longer, then closes.
TEST_F(AcceptedPeerTest, WaitingSessionClosesAtItsDisconnectTimeout) {
  struct Case {
    uint8_t session_type;
    uint32_t timeout;
  };
  for (const Case& c : {Case{0, 180000}, Case{1, 20000}}) {
    SCOPED_TRACE(static_cast<int>(c.session_type));
    TcpPeer peer;
    const uint16_t id = Accept(peer, c.session_type);
    ASSERT_NE(id, 0);
    CWSession* session = h.manager().GetSessionObject(id);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetDisconnectTimeout(), c.timeout);
    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return session->GetState() == SESSION_STATE_WAIT_PEER; }));
    const uint32_t t0 = h.Now();
    h.Advance(c.timeout - 1);
    EXPECT_EQ(session->GetState(), SESSION_STATE_WAIT_PEER);
    EXPECT_EQ(Gather(id, 2), (std::vector<uint32_t>{SESSION_EVENT_ACCEPTED, SESSION_EVENT_RECONNECTING}));
    h.Advance(CWSession::kCheckInterval);
    EXPECT_EQ(Gather(id, 1), std::vector<uint32_t>{SESSION_EVENT_CLOSED}) << h.Now() - t0;
    h.manager().CloseSession(id);
  }
}

// Re-requests on new connections to a waiting session: each that does not
// match the session (type, security, either id) is refused under the ids it
// used and its connection closed, and the session keeps waiting; the
// application id is not looked at. The matching one is answered with the
// session's own last received number, and the peer's first heartbeat on
// that connection brings the session back.
TEST_F(AcceptedPeerTest, MismatchedReRequestsAreRefusedTheMatchingOneResumes) {
  TcpPeer first;
  const uint16_t id = Accept(first, 0);
  ASSERT_NE(id, 0);
  CWSession* session = h.manager().GetSessionObject(id);
  first.Close();
  ASSERT_TRUE(WaitFor([&] { return session->GetState() == SESSION_STATE_WAIT_PEER; }));

  struct Case {
    const char* name;
    uint16_t dst;
    uint16_t src;
    uint8_t session_type;
    uint8_t security;
    const char* log;
  };
  const Case cases[] = {
      {"session type", id, kPeerId, 1, 0, "invalid session type"},
      {"security type", id, kPeerId, 0, 1, "invalid security type"},
      {"source id", id, kPeerId + 1, 0, 0, "invalid src sessionid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    TcpPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    std::vector<uint8_t> rereq(SESSION_REREQ_LEN);
    BuildSessionRereq(rereq.data(), c.dst, 3, kApp, c.src, c.session_type, c.security, 0);
    ASSERT_TRUE(peer.Send(rereq));
    auto ack = peer.RecvAck();
    ASSERT_TRUE(ack.has_value());
    SessionAckBody body{};
    ASSERT_TRUE(ParseSessionAck(ack->data(), static_cast<uint32_t>(ack->size()), &body));
    EXPECT_EQ(body.bResult, SESSION_ACK_REFUSED);
    EXPECT_EQ(SessionReadU16(ack->data() + 2), c.src);
    EXPECT_EQ(body.wSrcSessionID, c.dst);
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_TRUE(log.Contains(c.log)) << c.log;
    EXPECT_EQ(session->GetState(), SESSION_STATE_WAIT_PEER);
  }

  TcpPeer back;
  ASSERT_TRUE(back.Connect(port));
  std::vector<uint8_t> rereq(SESSION_REREQ_LEN);
  BuildSessionRereq(rereq.data(), id, 3, kApp + 1, kPeerId, 0, 0, 0xFFFF);
  ASSERT_TRUE(back.Send(rereq));
  auto ack = back.RecvAck();
  ASSERT_TRUE(ack.has_value());
  SessionAckBody body{};
  ASSERT_TRUE(ParseSessionAck(ack->data(), static_cast<uint32_t>(ack->size()), &body));
  EXPECT_EQ(body.bResult, 0);
  EXPECT_EQ(body.wSrcSessionID, id);
  EXPECT_EQ(body.wLastRecvSeq, 0xFFFF) << "nothing received yet";
  EXPECT_EQ(session->GetState(), SESSION_STATE_WAIT_PEER) << "the switch waits for the peer's traffic";
  uint8_t heartbeat[SESSION_HEAD_LEN];
  BuildSessionHeadOnly(heartbeat, SESSION_PACKET_HEARTBEAT, id, 3);
  ASSERT_TRUE(back.Send(std::vector<uint8_t>(heartbeat, heartbeat + SESSION_HEAD_LEN)));
  ASSERT_TRUE(WaitFor([&] { return session->GetState() == SESSION_STATE_CONNECTED; }));
  EXPECT_EQ(Gather(id, 3),
            (std::vector<uint32_t>{SESSION_EVENT_ACCEPTED, SESSION_EVENT_RECONNECTING, SESSION_EVENT_RECONNECTED}));
  h.manager().CloseSession(id);
}

// A refused re-request is answered like an accepted one apart from its
// result: with the session's security type and the number of the last
// data packet it received, whatever the re-request asked for.
TEST_F(AcceptedPeerTest, RefusalsCarryTheSessionsSecurityAndLastReceivedNumber) {
  constexpr uint16_t kXorApp = kApp + 7;
  ASSERT_EQ(h.manager().RegisterApplication(kXorApp, app.notify(), SESSION_SECURITY_XOR), S_OK);
  TcpPeer first;
  ASSERT_TRUE(first.Connect(port));
  // A request that offers every security type.
  std::vector<uint8_t> request = SessionReconnectE2eRequest(kXorApp, kPeerId, 0);
  request[5] = static_cast<uint8_t>((3 << 4) | 0);
  request.back() = SESSION_SECURITY_NONE;
  request.push_back(SESSION_SECURITY_XOR);
  request.push_back(SESSION_SECURITY_AES);
  SessionWriteU16(request.data(), static_cast<uint16_t>(request.size()));
  ASSERT_TRUE(first.Send(request));
  auto accepted = first.RecvAck();
  ASSERT_TRUE(accepted.has_value());
  SessionAckBody accepted_body{};
  ASSERT_TRUE(ParseSessionAck(accepted->data(), static_cast<uint32_t>(accepted->size()), &accepted_body));
  ASSERT_EQ(accepted_body.bResult, 0);
  ASSERT_EQ(accepted_body.bSecurityType, SESSION_SECURITY_XOR);
  const uint16_t id = SessionReadU16(accepted->data() + 6);
  CWSession* session = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (session = h.manager().GetSessionObject(id)) != nullptr; })) << id;
  // Data packets 0 to 4 (their payloads need not decrypt to be counted).
  std::vector<uint8_t> data;
  for (uint16_t seq = 0; seq < 5; ++seq) {
    uint8_t packet[SESSION_SEQ_HEAD_LEN + 4] = {};
    WriteSessionHead(packet, sizeof packet, id, SESSION_PACKET_DATA, 3);
    SessionWriteU16(packet + SESSION_HEAD_LEN, seq);
    data.insert(data.end(), packet, packet + sizeof packet);
  }
  ASSERT_TRUE(first.Send(data));
  ASSERT_TRUE(WaitFor([&] { return session->GetLastRecvSeq() == 4; }));
  first.Close();
  ASSERT_TRUE(WaitFor([&] { return session->GetState() == SESSION_STATE_WAIT_PEER; }));

  struct Case {
    const char* name;
    uint16_t src;
    uint8_t security;
  };
  for (const Case& c : {Case{"source id", kPeerId + 1, SESSION_SECURITY_XOR},
                        Case{"security type", kPeerId, SESSION_SECURITY_NONE}}) {
    SCOPED_TRACE(c.name);
    TcpPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    std::vector<uint8_t> rereq(SESSION_REREQ_LEN);
    BuildSessionRereq(rereq.data(), id, 3, kXorApp, c.src, 0, c.security, 0);
    ASSERT_TRUE(peer.Send(rereq));
    auto ack = peer.RecvAck();
    ASSERT_TRUE(ack.has_value());
    SessionAckBody body{};
    ASSERT_TRUE(ParseSessionAck(ack->data(), static_cast<uint32_t>(ack->size()), &body));
    EXPECT_EQ(body.bResult, SESSION_ACK_REFUSED);
    EXPECT_EQ(body.bSecurityType, SESSION_SECURITY_XOR);
    EXPECT_EQ(body.wLastRecvSeq, 4);
    EXPECT_EQ(session->GetState(), SESSION_STATE_WAIT_PEER);
  }
  h.manager().CloseSession(id);
}

}  // namespace
