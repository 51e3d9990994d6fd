// KCP sessions end to end: two sessions of one manager wired to each other
// over real UDP sockets on 127.0.0.1, their blocks driven by the manager's
// flush thread on the real clock (or one shifted to wrap during the test).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "baselib/wbase_time.h"
#include "gtest/gtest.h"
#include "vezororod/sessionmanager/kcp/kcp_engine.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using sessiontest::LogCapture;
using sessiontest::ManagerHarness;
using sessiontest::SteadyMs;
using sessiontest::WnetNetwork;

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

int IgnoreEvent(uint32_t, uint64_t, int64_t, uint32_t, uint64_t) { return 1; }

// The real socket layer, dropping every n-th session data datagram sent on
// one socket (0: none).
class DroppingNetwork : public WnetNetwork {
 public:
  std::atomic<uint32_t> drop_sock{0};
  std::atomic<int> drop_every{0};
  std::atomic<int> data_sent{0};
  std::atomic<int> dropped{0};

  uint32_t UDP_Send(uint32_t sock, const uint8_t* data, int length, uint32_t ip, uint16_t port) override {
    if (sock == drop_sock.load() && length > static_cast<int>(SESSION_HEAD_LEN) && (data[4] >> 4) == SESSION_PACKET_DATA) {
      const int n = ++data_sent;
      const int every = drop_every.load();
      if (every > 0 && n % every == 0) {
        ++dropped;
        return WNET_OK;
      }
    }
    return WnetNetwork::UDP_Send(sock, data, length, ip, port);
  }
};

// Message i: its index in the first four bytes, then bytes derived from it.
std::vector<uint8_t> Message(uint32_t index, uint32_t size) {
  std::vector<uint8_t> m(size);
  for (uint32_t k = 0; k < size; ++k) m[k] = static_cast<uint8_t>(index * 31 + k * 7);
  if (size >= 4) std::memcpy(m.data(), &index, 4);
  return m;
}

class KcpSessionTest : public ::testing::Test {
 protected:
  // A pair of connected KCP sessions of `type`; `clock_offset` shifts the
  // layer's clock (set before anything runs).
  void StartPair(uint32_t type, uint32_t clock_offset = 0) {
    h_.factory.UseNetwork(&net_);
    if (clock_offset != 0) {
      h_.globals().SetClock(
          [clock_offset] { return static_cast<uint32_t>(WBASELIB::MonotonicTickMs()) + clock_offset; });
    }
    ASSERT_TRUE(h_.Start());
    h_.globals().SetConnectorFactory(&sessiontest::MakeIdleConnector);
    a_ = h_.manager().CreateSession3("127.0.0.1:1", type, 20, h_.sink.notify(), 0, FALSE);
    b_ = h_.manager().CreateSession3("127.0.0.1:1", type, 20, h_.sink.notify(), 0, FALSE);
    ASSERT_NE(a_, 0);
    ASSERT_NE(b_, 0);
    uint16_t port_a = 0;
    uint16_t port_b = 0;
    sock_a_ = Bind(&port_a);
    sock_b_ = Bind(&port_b);
    ASSERT_NE(sock_a_, 0u);
    ASSERT_NE(sock_b_, 0u);
    A()->OnSessionConnectSucceed(ServerAddrItem{kLoopback, port_b, SESSION_ADDR_KCP}, nullptr, SESSION_VERSION, 0,
                                 b_, sock_a_, kLoopback, port_a);
    B()->OnSessionConnectSucceed(ServerAddrItem{kLoopback, port_a, SESSION_ADDR_KCP}, nullptr, SESSION_VERSION, 0,
                                 a_, sock_b_, kLoopback, port_b);
    // The reports are applied on the manager thread.
    ASSERT_TRUE(sessiontest::WaitFor([&] { return A()->HasKcp() && B()->HasKcp(); }, 2000));
    for (uint16_t id : {a_, b_}) {
      SESSION_EVENT* created = h_.WaitEvent(id, SESSION_EVENT_CREATED, 2000);
      ASSERT_NE(created, nullptr);
      h_.Free(created);
    }
  }

  uint32_t Bind(uint16_t* port) {
    WBASE_NOTIFY notify{};
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify.pCallback = &IgnoreEvent;
    uint16_t p = static_cast<uint16_t>(20000 + (getpid() * 7 + next_port_++ * 13) % 20000);
    for (int i = 0; i < 200; ++i, ++p) {
      const uint32_t sock = h_.globals().m_pNetwork->UDP_Create(kLoopback, p, FALSE, &notify, 0);
      if (sock != 0) {
        *port = p;
        return sock;
      }
    }
    return 0;
  }

  CWSession* A() { return h_.manager().GetSessionObject(a_); }
  CWSession* B() { return h_.manager().GetSessionObject(b_); }

  // Takes B's data events into `got`; counts 4103 events of A.
  void DrainB(std::vector<std::vector<uint8_t>>* got) {
    while (SESSION_EVENT* e = h_.manager().GetEvent(b_)) {
      if (e->nEventType == SESSION_EVENT_DATA) got->emplace_back(e->pData, e->pData + e->nDataLen);
      h_.Free(e);
    }
  }
  int DrainA() {
    int resumed = 0;
    while (SESSION_EVENT* e = h_.manager().GetEvent(a_)) {
      if (e->nEventType == SESSION_EVENT_SEND_RESUMED) ++resumed;
      h_.Free(e);
    }
    return resumed;
  }

  // Sends at least `count` messages of mixed sizes from A to B, more while
  // `more` says so, and checks that B delivers each once, in order, within
  // `limit_ms`.
  void Exchange(uint32_t count, int limit_ms, const std::function<bool()>& more = nullptr) {
    const uint32_t sizes[] = {1, 60, 700, 1376, 1377, 2753, 9000, 30000};
    std::mt19937 rng(11);
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::vector<uint8_t>> got;
    const int64_t deadline = SteadyMs() + limit_ms;
    for (uint32_t i = 0; i < count || (more && more()); ++i) {
      ASSERT_LT(SteadyMs(), deadline) << "still sending message " << i;
      const uint32_t size = i % 100 == 50 ? CWSession::kKcpMaxMessage : sizes[rng() % 8];
      sent.push_back(Message(i, size));
      for (;;) {
        const HRESULT hr = h_.manager().Send(a_, sent.back().data(), size);
        if (hr == S_OK) break;
        if (hr == E_FAIL) {
          // Types 1 and 2 are not blocked: their sends are refused while
          // 2048 segments wait for the window.
          ASSERT_GE(A()->KcpWaitSnd(), 2048) << "message " << i;
          ++refused_;
        } else {
          ASSERT_EQ(hr, SESSION_E_PENDING) << "message " << i;
          ++pending_;
        }
        DrainB(&got);
        resumed_ += DrainA();
        ASSERT_LT(SteadyMs(), deadline) << "stuck sending message " << i;
        usleep(500);
      }
      DrainB(&got);
    }
    while (got.size() < sent.size() && SteadyMs() < deadline) {
      DrainB(&got);
      usleep(1000);
    }
    resumed_ += DrainA();
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      ASSERT_TRUE(got[i] == sent[i]) << "message " << i << " of " << sent[i].size() << " bytes";
    }
  }

  DroppingNetwork net_;
  ManagerHarness h_{false};
  uint16_t a_ = 0;
  uint16_t b_ = 0;
  uint32_t sock_a_ = 0;
  uint32_t sock_b_ = 0;
  int next_port_ = 0;
  int pending_ = 0;
  int refused_ = 0;
  int resumed_ = 0;
};

// A type-0 session blocks its sender on the unacknowledged bytes and
// resumes it with event 4103; every message arrives once and in order.
TEST_F(KcpSessionTest, ThousandMixedMessagesArriveInOrderExactlyOnce) {
  ASSERT_NO_FATAL_FAILURE(StartPair(SESSIONTYPE_RELIABLE));
  // A limit below the larger messages, so that blocking happens however
  // fast the loopback acknowledges.
  uint32_t limit = 32768;
  ASSERT_EQ(h_.manager().SetSessionParam(a_, SESSION_PARAM_SEND_LIMIT, &limit, sizeof limit), S_OK);
  ASSERT_NO_FATAL_FAILURE(Exchange(1200, 60000));
  EXPECT_GT(pending_, 0) << "the send limit was never reached";
  EXPECT_GT(resumed_, 0) << "a blocked sender was never told to resume";
  EXPECT_TRUE(sessiontest::WaitFor([&] { return A()->KcpWaitSnd() == 0; }, 5000));
  EXPECT_GT(h_.manager().GetKcpSweepCount(), 0u);
  // Both blocks idle once everything is acknowledged: the flush thread then
  // sleeps without a time limit instead of sweeping every 10 ms.
  EXPECT_TRUE(sessiontest::WaitFor([&] { return h_.manager().KcpFlushWaitsUnbounded(); }, 20000));
}

// Lost datagrams are resent by the flush thread alone (nothing else drives
// the blocks), while the layer's 32-bit clock wraps during the transfer.
TEST_F(KcpSessionTest, FlushThreadResendsLostDatagramsAcrossTheClockWrap) {
  // The clock wraps 2 s after it is set; the transfer goes on until 300
  // messages were sent after the wrap.
  const uint32_t offset = 0xFFFFFFFFu - static_cast<uint32_t>(WBASELIB::MonotonicTickMs()) - 2000;
  ASSERT_NO_FATAL_FAILURE(StartPair(SESSIONTYPE_TCP_KCP, offset));
  net_.drop_sock = sock_a_;
  net_.drop_every = 6;
  ASSERT_GT(h_.Now(), 0x80000000u) << "the clock wrapped before the transfer began";
  int after_wrap = 0;
  ASSERT_NO_FATAL_FAILURE(Exchange(1000, 60000, [&] { return h_.Now() > 0x80000000u || ++after_wrap < 300; }));
  EXPECT_LT(h_.Now(), 0x80000000u);
  EXPECT_GT(after_wrap, 0);
  EXPECT_GT(net_.dropped.load(), 10);
}

TEST_F(KcpSessionTest, OversizedSendIsRefusedAndQueuesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartPair(SESSIONTYPE_TCP_KCP));
  std::vector<uint8_t> big(CWSession::kKcpMaxMessage + 1, 1);
  EXPECT_EQ(h_.manager().Send(a_, big.data(), static_cast<uint32_t>(big.size())), E_INVALIDARG);
  EXPECT_EQ(A()->KcpWaitSnd(), 0);
  const std::vector<uint8_t> small = Message(7, 100);
  ASSERT_EQ(h_.manager().Send(a_, small.data(), 100), S_OK);
  SESSION_EVENT* e = h_.WaitEvent(b_, SESSION_EVENT_DATA, 5000);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(e->pData, e->pData + e->nDataLen), small);
  h_.Free(e);
}

// A peer that sends a message larger than any event can carry does not
// stall the session: that message is dropped, the next one delivered.
TEST_F(KcpSessionTest, OversizedIncomingMessageIsDroppedAndLaterOnesArrive) {
  ASSERT_NO_FATAL_FAILURE(StartPair(SESSIONTYPE_TCP_KCP));
  LogCapture log;
  struct Sink {
    std::vector<std::vector<uint8_t>> datagrams;
  } sink;
  IKCPCB* peer = ikcp_create(CWSession::kKcpConv, &sink);
  ikcp_setoutput(peer, [](const uint8_t* data, int len, IKCPCB*, void* user) {
    static_cast<Sink*>(user)->datagrams.emplace_back(data, data + len);
    return 0;
  });
  ikcp_wndsize(peer, 128, 128);
  ikcp_nodelay(peer, 1, 10, 1, 1);
  peer->rmt_wnd = 128;  // the test never feeds the session's acks back
  std::vector<uint8_t> big(70000, 0x33);
  const std::vector<uint8_t> after = Message(9, 40);
  ASSERT_EQ(ikcp_send(peer, big.data(), static_cast<int>(big.size())), 0);
  ASSERT_EQ(ikcp_send(peer, after.data(), static_cast<int>(after.size())), 0);
  ikcp_update(peer, 5000);
  ikcp_release(peer);
  ASSERT_GT(sink.datagrams.size(), 50u);

  CSessionGlobalConfig& g = h_.globals();
  for (const auto& d : sink.datagrams) {
    IWBuffer* packet = g.m_MsgWriter.MakeSessionData(b_, SESSION_VERSION, 0, nullptr, 1, d.data(),
                                                     static_cast<uint32_t>(d.size()));
    ASSERT_NE(packet, nullptr);
    uint8_t* bytes = nullptr;
    uint32_t len = 0;
    packet->GetBuffer(&bytes);
    packet->GetDataLen(&len);
    WNET_EVENT event{};
    event.nEventType = WNET_EVENT_UDP_DATA;
    event.nSockID = sock_b_;
    event.pData = bytes;
    event.nDataLen = len;
    event.dwRemoteIP = kLoopback;
    BOOL free_flag = TRUE;
    h_.manager().OnUdpNetworkMsg(sock_b_, &event, &free_flag);
    EXPECT_TRUE(free_flag);
    packet->Release();
  }
  SESSION_EVENT* e = h_.WaitEvent(b_, SESSION_EVENT_DATA, 2000);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(e->pData, e->pData + e->nDataLen), after);
  h_.Free(e);
  EXPECT_TRUE(log.Contains("Kcp message too large,dropped,sessionid = " + std::to_string(b_)));
}

// Closing releases the block; later sends and updates find none.
TEST_F(KcpSessionTest, CloseReleasesTheBlock) {
  ASSERT_NO_FATAL_FAILURE(StartPair(SESSIONTYPE_TCP_KCP));
  CWSession* a = A();
  EXPECT_EQ(h_.manager().CloseSession(a_), S_OK);
  a->Close();
  EXPECT_FALSE(a->HasKcp());
  a->KcpUpdate();
  EXPECT_EQ(a->KcpWaitSnd(), -1);
}

TEST(KcpTickDiffTest, WrapAwareDifference) {
  struct Case {
    uint32_t a;
    uint32_t b;
    int64_t expected;
  };
  const Case cases[] = {
      {100, 90, 10},
      {90, 100, -10},
      {5, 0xFFFFFFF0u, 1},    // computed just after the wrap: not due before it
      {0xFFFFFFF0u, 5, -1},   // computed just before the wrap: due after it
      {999999, 0, 999999},
      {1000000, 0, -1},
      {0, 1000000, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CWSession::KcpTickDiff(c.a, c.b), c.expected) << c.a << " - " << c.b;
  }
}

}  // namespace

namespace {

// KCP acknowledges a message when it arrives, so a receiver whose owner
// takes nothing must not lose what does not fit its event queue: the rest
// waits inside KCP, whose closing window stops the sender, until the owner
// drains.
TEST_F(KcpSessionTest, MessagesBeyondAFullQueueWaitInsideKcp) {
  ASSERT_NO_FATAL_FAILURE(StartPair(SESSIONTYPE_RELIABLE));
  constexpr uint32_t kMessages = 3000;
  std::atomic<uint32_t> sent{0};
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (uint32_t i = 0; i < kMessages && !stop.load(); ++i) {
      const std::vector<uint8_t> m = Message(i, 8);
      while (!stop.load() && h_.manager().Send(a_, m.data(), 8) != S_OK) usleep(200);
      sent.store(i + 1);
    }
  });
  // B takes nothing until its queue has settled, full as data may make it.
  EXPECT_TRUE(sessiontest::WaitFor([&] { return h_.sink.Count(SESSION_EVENT_DATA, b_) >= 900; }, 30000));
  int seen = -1;
  int64_t changed = SteadyMs();
  EXPECT_TRUE(sessiontest::WaitFor(
      [&] {
        const int now = h_.sink.Count(SESSION_EVENT_DATA, b_);
        if (now != seen) {
          seen = now;
          changed = SteadyMs();
        }
        return SteadyMs() - changed >= 300;
      },
      30000));
  EXPECT_LE(h_.sink.Count(SESSION_EVENT_DATA, b_), 1000);
  std::vector<std::vector<uint8_t>> got;
  const int64_t deadline = SteadyMs() + 60000;
  while (got.size() < kMessages && SteadyMs() < deadline) {
    DrainB(&got);
    DrainA();
    usleep(1000);
  }
  stop.store(true);
  sender.join();
  ASSERT_EQ(got.size(), kMessages);
  for (uint32_t i = 0; i < kMessages; ++i) ASSERT_TRUE(got[i] == Message(i, 8)) << "message " << i;
}

}  // namespace
