// Client sessions on a shared UDP listen socket, end to end in one process
// over loopback: the session ack arrives on the shared socket, which only the
// session's UDP receive path reads, and must reach the connector (and, after
// a break, the reconnector) for the session to come up at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "baselib/wthread.h"
#include "vezororod/sessionmanager/core/forwarded_events.h"
#include "vezororod/sessionmanager/connect/session_connector.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"
#include "vezororod/sessionmanager/wsession.h"
#include "vezororod/sessionmanager/wsession_manager.h"

namespace {

using sessiontest::EventSink;
using sessiontest::FreeLoopbackPort;
using sessiontest::ManagerHarness;
using sessiontest::SteadyMs;
using sessiontest::WaitFor;

const uint32_t kSessionSharedUdpLoopback = htonl(INADDR_LOOPBACK);
constexpr uint16_t kSessionSharedUdpApp = 81;

// SessionSharedUdpMessage `index` of pair `pair` from `side` (0 client, 1 server): the first
// six bytes name it, the rest follow from them.
std::vector<uint8_t> SessionSharedUdpMessage(uint32_t pair, int side, uint32_t index) {
  const uint32_t size = 6 + (index * 37 + pair * 11 + static_cast<uint32_t>(side) * 5) % 600;
  std::vector<uint8_t> out(size);
  SessionWriteU32(out.data(), index);
  out[4] = static_cast<uint8_t>(pair);
  out[5] = static_cast<uint8_t>(side);
  for (uint32_t j = 6; j < size; ++j) out[j] = static_cast<uint8_t>(index * 13 + j * 3 + pair + side);
  return out;
}

// A client session on the shared socket and the session accepted for it.
struct Pair {
  uint16_t ids[2] = {0, 0};
  uint32_t sent[2] = {0, 0};
  uint32_t received[2] = {0, 0};
  std::vector<uint32_t> codes[2];
};

class SharedUdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.globals().SetConnectorFactory(&MakeSessionConnector);
    h.globals().m_dwConnectResendMs = 20;
    h.globals().m_dwReconnectPauseMs = 5;
    h.globals().m_dwReconnectSliceMs = 5;
    ASSERT_TRUE(h.Start());
    ASSERT_EQ(h.manager().RegisterApplication(kSessionSharedUdpApp, app.notify(), 0), S_OK);
    server_port = FreeLoopbackPort(SOCK_DGRAM);
    server_listen = h.manager().AddUdpListen2(kSessionSharedUdpLoopback, server_port, TRUE);
    ASSERT_NE(server_listen, 0u);
    shared_port = FreeLoopbackPort(SOCK_DGRAM);
    shared_listen = h.manager().AddUdpListen2(kSessionSharedUdpLoopback, shared_port, FALSE);
    ASSERT_NE(shared_listen, 0u);
  }
  void TearDown() override {
    for (Pair& p : pairs) {
      for (uint16_t id : p.ids) {
        if (id != 0) h.manager().CloseSession(id);
      }
    }
  }

  // Opens pair `n` over the shared socket: 4097 for the client, then its
  // first message makes the session at the accepting end.
  bool Open(size_t n) {
    Pair& p = pairs[n];
    const std::string link = "UDP:127.0.0.1:" + std::to_string(server_port) + ";";
    p.ids[0] = h.manager().CreateSession3(link.c_str(), SESSIONTYPE_ANY_TRANSPORT, kSessionSharedUdpApp, h.sink.notify(),
                                          shared_listen, FALSE);
    if (p.ids[0] == 0 || !h.sink.WaitCount(SESSION_EVENT_CREATED, 1, p.ids[0])) return false;
    const size_t accepted = app.Ids(SESSION_EVENT_ACCEPTED).size();
    Send(n, 0, 1);
    if (!WaitFor([&] { return app.Ids(SESSION_EVENT_ACCEPTED).size() > accepted; })) return false;
    p.ids[1] = app.Ids(SESSION_EVENT_ACCEPTED)[accepted];
    return true;
  }

  void Send(size_t n, int side, uint32_t count) {
    Pair& p = pairs[n];
    for (uint32_t i = 0; i < count; ++i) {
      const std::vector<uint8_t> msg = SessionSharedUdpMessage(static_cast<uint32_t>(n), side, p.sent[side]);
      ASSERT_EQ(h.manager().Send(p.ids[side], msg.data(), static_cast<uint32_t>(msg.size())), S_OK)
          << "pair " << n << " side " << side << " message " << p.sent[side];
      ++p.sent[side];
    }
  }

  // Takes every queued event of every session: data must be the next
  // message of this pair's other side.
  void Take() {
    for (size_t n = 0; n < pairs.size(); ++n) {
      Pair& p = pairs[n];
      for (int side = 0; side < 2; ++side) {
        if (p.ids[side] == 0) continue;
        while (SESSION_EVENT* event = h.manager().GetEvent(p.ids[side])) {
          if (event->nEventType == SESSION_EVENT_DATA) {
            const std::vector<uint8_t> expected = SessionSharedUdpMessage(static_cast<uint32_t>(n), 1 - side, p.received[side]);
            const bool same = event->nDataLen == expected.size() &&
                              std::memcmp(event->pData, expected.data(), expected.size()) == 0;
            EXPECT_TRUE(same) << "pair " << n << " side " << side << " expected message " << p.received[side]
                              << ", got one of pair " << (event->nDataLen >= 6 ? event->pData[4] : -1);
            if (same) ++p.received[side];
          } else if (event->nEventType != SESSION_EVENT_SEND_RESUMED) {
            p.codes[side].push_back(event->nEventType);
          }
          h.Free(event);
        }
      }
    }
  }

  bool Drain(int limit_ms = 10000) {
    const int64_t deadline = SteadyMs() + limit_ms;
    for (;;) {
      Take();
      if (::testing::Test::HasFailure()) return false;
      bool all = true;
      for (const Pair& p : pairs) all = all && p.received[0] == p.sent[1] && p.received[1] == p.sent[0];
      if (all) return true;
      if (SteadyMs() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }

  bool Has(size_t n, int side, uint32_t code) {
    Take();
    for (uint32_t c : pairs[n].codes[side]) {
      if (c == code) return true;
    }
    return false;
  }

  uint16_t LocalPort(uint16_t id) {
    SESSIONINFO info{};
    if (h.manager().GetSessionInfo(id, &info) != S_OK) return 0;
    return info.wLocalPort;
  }

  ManagerHarness h{true};
  EventSink app;
  uint16_t server_port = 0;
  uint16_t shared_port = 0;
  uint32_t server_listen = 0;
  uint32_t shared_listen = 0;
  std::vector<Pair> pairs;
};

// One client session on the shared socket, and two that share it, each to a
// session of its own at the accepting end: every session comes up, stays on
// the shared socket, and takes only its own peer's messages, whole and in
// order, both ways.
TEST_F(SharedUdpTest, SessionsOnASharedSocketComeUpAndKeepTheirOwnData) {
  struct Case {
    const char* name;
    size_t clients;
  };
  const Case cases[] = {{"one client", 1}, {"two clients", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    h.sink.Reset();
    app.Reset();
    pairs.assign(c.clients, Pair{});
    for (size_t n = 0; n < c.clients; ++n) {
      ASSERT_TRUE(Open(n)) << "session " << n << " gets its ack through the shared socket";
      EXPECT_EQ(LocalPort(pairs[n].ids[0]), shared_port) << "session " << n << " runs on the shared socket";
    }
    for (int round = 0; round < 4; ++round) {
      // Interleaved, so that the shared socket carries both streams at once.
      for (size_t n = 0; n < c.clients; ++n) {
        Send(n, 0, 25);
        Send(n, 1, 25);
      }
      ASSERT_TRUE(Drain());
    }
    for (size_t n = 0; n < c.clients; ++n) {
      EXPECT_EQ(pairs[n].codes[0], std::vector<uint32_t>{SESSION_EVENT_CREATED});
      EXPECT_EQ(pairs[n].codes[1], std::vector<uint32_t>{SESSION_EVENT_ACCEPTED});
    }
  }
}

// The accepting end goes away under a session on the shared socket and comes
// back on the same port. The client learns of the break from its unanswered
// heartbeats; its reconnector re-requests over the shared socket, and the ack
// that comes back there must reach it. The session resumes on the shared
// socket and the accepting end follows it to its new listen socket.
TEST_F(SharedUdpTest, SessionReconnectsOverTheSharedSocket) {
  pairs.assign(1, Pair{});
  ASSERT_TRUE(Open(0));
  Send(0, 0, 20);
  Send(0, 1, 20);
  ASSERT_TRUE(Drain());

  ASSERT_EQ(h.manager().RemoveUdpListen(server_listen), S_OK);
  // The clock moves only until the client gives the session up for broken:
  // its reconnector then has all the time it needs on a still clock.
  const uint32_t t0 = h.Now();
  while (!Has(0, 0, SESSION_EVENT_RECONNECTING)) {
    ASSERT_LT(h.Now() - t0, 60000u) << "the client never saw the break";
    h.Advance(250);
  }
  ASSERT_TRUE(WaitFor([&] {
    server_listen = h.manager().AddUdpListen2(kSessionSharedUdpLoopback, server_port, TRUE);
    return server_listen != 0;
  }));
  ASSERT_TRUE(WaitFor([&] { return Has(0, 0, SESSION_EVENT_RECONNECTED); }, 10000))
      << "the reconnector gets its ack through the shared socket";
  EXPECT_EQ(LocalPort(pairs[0].ids[0]), shared_port);
  Send(0, 0, 20);
  ASSERT_TRUE(WaitFor([&] { return Has(0, 1, SESSION_EVENT_RECONNECTED); }, 10000));
  Send(0, 1, 20);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(pairs[0].codes[0], (std::vector<uint32_t>{SESSION_EVENT_CREATED, SESSION_EVENT_RECONNECTING,
                                                      SESSION_EVENT_RECONNECTED}));
}

// A thread that never reads its queue until it is told to stop, as a
// connector busy elsewhere, or one stopped with messages still queued.
class IdleThread : public WBASELIB::WThread {
 public:
  ~IdleThread() override { StopThread(); }
  int ThreadProcEx() override {
    WaitForThreadExit(INFINITE);
    return 0;
  }
};

// Frees the events the gate gives back, and notes each.
class FreeingNetwork : public sessiontest::NetworkStub {
 public:
  uint32_t UDP_FreeMsg(uint32_t, WNET_EVENT* event) override {
    freed.push_back(event);
    delete event;
    return WNET_OK;
  }
  std::vector<WNET_EVENT*> freed;
};

// Events handed to a thread that never reads them are freed, once each, when
// the gate shuts; one the thread took is its own; a shut gate takes nothing.
TEST(ForwardedEventsTest, UnreadEventsAreFreedOnceWhenTheGateShuts) {
  FreeingNetwork network;
  CForwardedEvents gate;
  IdleThread thread;
  auto* early = new WNET_EVENT{};
  EXPECT_FALSE(gate.Post(&thread, early)) << "refused before the gate opens";
  delete early;
  gate.Open();
  ASSERT_TRUE(thread.StartThread());
  std::vector<WNET_EVENT*> events;
  for (int i = 0; i < 3; ++i) {
    events.push_back(new WNET_EVENT{});
    ASSERT_TRUE(gate.Post(&thread, events.back()));
  }
  EXPECT_TRUE(gate.Take(events[1])) << "the thread read this one";
  EXPECT_FALSE(gate.Take(events[1]));
  thread.StopThread();
  gate.Shut(&network);
  EXPECT_EQ(std::set<WNET_EVENT*>(network.freed.begin(), network.freed.end()),
            (std::set<WNET_EVENT*>{events[0], events[2]}));
  EXPECT_EQ(network.freed.size(), 2u);
  delete events[1];
  auto* late = new WNET_EVENT{};
  EXPECT_FALSE(gate.Post(&thread, late)) << "refused once shut";
  delete late;
  EXPECT_FALSE(gate.Take(events[0]));
}

}  // namespace
