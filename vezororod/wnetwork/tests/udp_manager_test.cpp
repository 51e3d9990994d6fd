// The UDP manager and the flat WNET_UDP_ functions on loopback: round-robin
// ids, the placement of sockets on work threads and paced send threads,
// the result codes, the traffic counters, the close check on the library's
// timer, and datagrams through a real SOCKS5 relay (dante).
#include "vezororod/wnetwork/udp_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vezororod/wnetwork/tests/net_test_support.h"
#include "vezororod/wnetwork/tests/proxy_peers.h"
#include "vezororod/wnetwork/tests/udp_test_support.h"
#include "vezororod/wnetwork/wnetwork.h"

namespace WNET_NETWORK {
namespace {

using nettest::NotifySink;
using nettest::WaitUntil;
using udptest::Loopback;
using udptest::UdpPeer;

// A timer clock the test moves.
class ManualClock : public WBASELIB::ITimerClock {
 public:
  uint64_t NowMs() override { return now_.load(); }
  void Advance(uint64_t ms) { now_.fetch_add(ms); }

 private:
  // Atomic because the timer thread reads the time while the test thread moves it. It changes only
  // through Advance, so no timer comes due by real time passing.
  std::atomic<uint64_t> now_{1000000};
};

// Fixture for the manager used directly. Each test calls Start with its own socket limit, and the
// timers run on a clock that the test moves. The manager borrows timers_ and the global allocator,
// so both have to be up before Start and stay up until the manager is gone.
class UdpManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CWNetGlobalConfig::Init(TRUE, nullptr), WNET_OK);
    // The clock goes in before the timer thread starts, so that thread works on test time from its
    // first look.
    timers_.SetClock(&clock_);
    ASSERT_TRUE(timers_.StartTimer());
  }
  void TearDown() override {
    // Null in a test that did not call Start. The manager goes first because it has a timer in
    // timers_ and works with the global allocator. The log is detached before Release because log_
    // belongs to this fixture and is destroyed after it.
    if (manager_) manager_->Stop();
    manager_.reset();
    timers_.StopTimer();
    CWNetGlobalConfig::SetLogInfo(nullptr, 0);
    CWNetGlobalConfig::Release();
  }
  void Start(uint32_t max) {
    manager_ = std::make_unique<CEventUdpManager>();
    // A failed ASSERT here returns from this helper only; the calling test runs on with a manager
    // that is not started.
    ASSERT_EQ(manager_->Start(CWNetGlobalConfig::m_pMemoryAllocator, &timers_, max), WNET_OK);
  }
  // A socket on a free port of 127.0.0.1; 0 when none worked.
  uint32_t Create(BOOL async = FALSE, uint16_t* port = nullptr, uint64_t user = 0) {
    // A port can be taken by another process between being picked and being bound, so a failed
    // create is tried again with a fresh port. With a full table all 20 attempts fail and the
    // result is 0 as well.
    for (int attempt = 0; attempt < 20; ++attempt) {
      const uint16_t p = udptest::FreeUdpPort();
      const uint32_t id = manager_->Create(Loopback(), p, async, sink_.notify(), user);
      if (id != 0) {
        if (port) *port = p;
        return id;
      }
    }
    return 0;
  }
  uint32_t Send(uint32_t id, const std::string& data, uint16_t port) {
    return manager_->Send(id, data.data(), static_cast<int>(data.size()), Loopback(), port);
  }

  // Outlives everything that may still write a line.
  nettest::CaptureLogMgr log_;
  // Declared before timers_ and so destroyed after it: the timer thread holds a pointer to this
  // clock.
  ManualClock clock_;
  WBASELIB::WTimerManager timers_{kNetTimerTick, kNetTimerTick};
  std::unique_ptr<CEventUdpManager> manager_;
  NotifySink sink_;
};

TEST_F(UdpManagerTest, StartRefusesBadArgumentsAndAStoppedManagerAnswersFailed) {
  // A local manager whose three starts are all refused. Each refused start must leave it not
  // started, because the checks further down rely on that state.
  CEventUdpManager manager;
  EXPECT_EQ(manager.Start(nullptr, &timers_, 10), WNET_INVALID_ARG);
  EXPECT_EQ(manager.Start(CWNetGlobalConfig::m_pMemoryAllocator, nullptr, 10), WNET_INVALID_ARG);
  EXPECT_EQ(manager.Start(CWNetGlobalConfig::m_pMemoryAllocator, &timers_, 0), WNET_INVALID_ARG);
  EXPECT_FALSE(manager.IsStarted());
  CWNetGlobalConfig::SetLogInfo(&log_, 1);
  EXPECT_EQ(manager.Create(Loopback(), udptest::FreeUdpPort(), FALSE, sink_.notify(), 0), 0u);
  EXPECT_EQ(log_.CountContaining("Created udp sock failed,udp manager uninitialized."), 1u);
  uint32_t value = 0;
  int length = 4;
  // Id 1 would be in range on a started manager. Here the expected answer is WNET_FAILED and not
  // WNET_BAD_SOCK_ID, which is kept for ids outside a started manager's table.
  EXPECT_EQ(manager.Close(1), WNET_FAILED);
  EXPECT_EQ(manager.Send(1, "x", 1, Loopback(), 9), WNET_FAILED);
  EXPECT_EQ(manager.PopupMsg(1, 0), nullptr);
  EXPECT_EQ(manager.SetUserData(1, 1), WNET_FAILED);
  EXPECT_EQ(manager.SetNotify(1, sink_.notify()), WNET_FAILED);
  EXPECT_EQ(manager.JoinGroup(1, inet_addr("239.1.2.3")), WNET_FAILED);
  EXPECT_EQ(manager.GetParam(1, WNET_PARAM_SEND_QUEUE_SIZE, &value, &length), WNET_FAILED);
  // The exception: pacing can be set without a started manager.
  EXPECT_EQ(manager.SetPacedCtr(TRUE, 1000), WNET_OK);
}

// Ids are handed out round-robin: a freed id comes back only after the
// search passed every other one.
TEST_F(UdpManagerTest, IdsAreHandedOutRoundRobin) {
  Start(3);
  EXPECT_EQ(Create(), 1u);
  EXPECT_EQ(Create(), 2u);
  EXPECT_EQ(Create(), 3u);
  CWNetGlobalConfig::SetLogInfo(&log_, 1);
  // Calls the manager directly, since the Create helper would try 20 times and log the failure
  // each time, while the next line expects it exactly once.
  EXPECT_EQ(manager_->Create(Loopback(), udptest::FreeUdpPort(), FALSE, sink_.notify(), 0), 0u);
  EXPECT_EQ(log_.CountContaining("Created udp sock failed, bindip = "), 1u);
  // With 1 and 3 in use, entry 2 is the only free one. The last id given out was 3, so the search
  // has to wrap and pass entry 1 to find it.
  ASSERT_EQ(manager_->Close(2), WNET_OK);
  EXPECT_EQ(Create(), 2u);
  // Now 1 and 2 are free and 2 was the last id given out. The search goes on at 3, finds it in use
  // and wraps to 1, then 2 follows.
  ASSERT_EQ(manager_->Close(1), WNET_OK);
  ASSERT_EQ(manager_->Close(2), WNET_OK);
  EXPECT_EQ(Create(), 1u) << "the search wrapped to the first entry";
  EXPECT_EQ(Create(), 2u);
  EXPECT_EQ(manager_->GetInUse(), 3u);
}

// A port already bound elsewhere fails the create and gives back its id.
TEST_F(UdpManagerTest, FailedCreateGivesItsIdBack) {
  // The table has just two entries, so an id lost by either failed create, the busy port or the
  // null notify, would make one of the last two creates return 0.
  Start(2);
  UdpPeer busy;
  EXPECT_EQ(manager_->Create(Loopback(), busy.port(), FALSE, sink_.notify(), 0), 0u);
  EXPECT_EQ(manager_->Create(Loopback(), udptest::FreeUdpPort(), FALSE, nullptr, 0), 0u);
  EXPECT_EQ(manager_->GetInUse(), 0u);
  EXPECT_NE(Create(), 0u);
  EXPECT_NE(Create(), 0u);
}

TEST_F(UdpManagerTest, SocketsArePlacedOnThreadsByTheirIds) {
  Start(100);
  // 100 sockets in groups of 63 need two threads. Socket id n sits on work thread (n - 1) / 63: id
  // 63 gives 62 / 63 = 0, id 64 gives 63 / 63 = 1.
  EXPECT_EQ(manager_->GetWorkThreadCount(), 2u);
  // Pacing is on for the first three sockets only. A paced socket goes to paced thread (id - 1) %
  // 2, so ids 1 and 3 land on thread 0 and id 2 on thread 1.
  manager_->SetPacedCtr(TRUE, 100000000);
  for (uint32_t expected = 1; expected <= 3; ++expected) ASSERT_EQ(Create(), expected);
  manager_->SetPacedCtr(FALSE, 100000000);
  for (uint32_t expected = 4; expected <= 64; ++expected) ASSERT_EQ(Create(), expected);
  // Paced sockets count on their work thread too: ids 1 to 63 include the three paced ones.
  EXPECT_EQ(manager_->GetWorkThread(0)->GetSockCount(), 63u);
  EXPECT_EQ(manager_->GetWorkThread(1)->GetSockCount(), 1u) << "id 64 goes to the second thread";
  EXPECT_EQ(manager_->GetPacedThread(0)->GetSockCount(), 2u) << "ids 1 and 3";
  EXPECT_EQ(manager_->GetPacedThread(1)->GetSockCount(), 1u) << "id 2";
}

TEST_F(UdpManagerTest, ResultCodesOfBadAndClosedIds) {
  Start(5);
  const uint32_t id = Create();
  ASSERT_EQ(id, 1u);
  // With a limit of 5 the valid ids are 1 to 5, so 0 and 6 are bad ids. Id 2 is in range but has
  // no socket, which gives WNET_FAILED instead.
  EXPECT_EQ(manager_->Close(0), WNET_BAD_SOCK_ID);
  EXPECT_EQ(manager_->Close(6), WNET_BAD_SOCK_ID);
  EXPECT_EQ(manager_->Close(2), WNET_FAILED);
  EXPECT_EQ(manager_->Close(id), WNET_OK);
  EXPECT_EQ(manager_->Close(id), WNET_FAILED);
  uint32_t value = 0;
  int length = 4;
  EXPECT_EQ(manager_->SetParam(0, WNET_PARAM_SEND_QUEUE_SIZE, &value, &length), WNET_BAD_SOCK_ID);
  EXPECT_EQ(manager_->GetParam(id, WNET_PARAM_SEND_QUEUE_SIZE, &value, &length), WNET_FAILED);
  EXPECT_EQ(manager_->SetNotify(6, sink_.notify()), WNET_BAD_SOCK_ID);
  EXPECT_EQ(manager_->PopupMsg(0, 0), nullptr);

  // A send on a closed id is refused and still counted.
  uint32_t before[4], after[4];
  ASSERT_EQ(manager_->GetNetworkStat(&before[0], &before[1], &before[2], &before[3]), WNET_OK);
  EXPECT_EQ(Send(id, "12345", 9), WNET_FAILED);
  EXPECT_EQ(Send(0, "12345", 9), WNET_BAD_SOCK_ID);
  ASSERT_EQ(manager_->GetNetworkStat(&after[0], &after[1], &after[2], &after[3]), WNET_OK);
  // Index 0 counts sends and index 2 their bytes. Both refused sends count, even the one with the
  // out-of-range id 0: 2 calls of 5 bytes make 10.
  EXPECT_EQ(after[0] - before[0], 2u);
  EXPECT_EQ(after[2] - before[2], 10u);
  EXPECT_EQ(manager_->GetNetworkStat(nullptr, &after[1], &after[2], &after[3]), WNET_FAILED);
}

TEST_F(UdpManagerTest, CountersCountSendsAndTakenDataOnly) {
  Start(5);
  uint16_t port_b = 0;
  const uint32_t a = Create(FALSE, nullptr, 1);
  const uint32_t b = Create(FALSE, &port_b, 2);
  ASSERT_TRUE(a && b);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Send(a, "0123456789", port_b), WNET_OK);
  // Waits for the queue itself to hold three events. The loop below ends at the first null, so a
  // datagram arriving later would be missed and the totals would fall short.
  ASSERT_TRUE(WaitUntil([&] {
    bool done = false;
    manager_->WithSock(b, [&](CEventUdpSock* sock) { done = sock->GetEventCount() == 3; });
    return done;
  }));
  // Changed after the datagrams were queued: the events must carry 22, the value at the pop, and
  // not the 2 given at creation.
  manager_->SetUserData(b, 22);
  int taken = 0;
  while (WNET_EVENT* e = manager_->PopupMsg(b, 0)) {
    EXPECT_EQ(e->nEventType, WNET_EVENT_UDP_DATA);
    EXPECT_EQ(e->u64UserData, 22u);
    CWNetGlobalConfig::FreeEvent(e);
    ++taken;
  }
  EXPECT_EQ(taken, 3);
  uint32_t sends, recvs, send_bytes, recv_bytes;
  ASSERT_EQ(manager_->GetNetworkStat(&sends, &recvs, &send_bytes, &recv_bytes), WNET_OK);
  EXPECT_EQ(sends, 3u);
  EXPECT_EQ(send_bytes, 30u);
  EXPECT_EQ(recvs, 3u);
  EXPECT_EQ(recv_bytes, 30u);

  // The close event of a socket whose read failed is not data.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // The byte makes the pipe readable, so the work thread's poll reports the descriptor that takes
  // the socket's place below.
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_TRUE(manager_->WithSock(b, [&](CEventUdpSock* sock) {
    // Forces a read error. dup2 closes the socket's file and puts the pipe under the same
    // descriptor number, and a socket receive on a pipe fails with ENOTSOCK.
    dup2(fds[0], sock->GetSock());
    // The work thread polls the socket's old file until it looks again.
    sock->WakeWorkThread();
  }));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_UDP_CLOSED, 1, b));
  WNET_EVENT* closed = manager_->PopupMsg(b, 0);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->nEventType, WNET_EVENT_UDP_CLOSED);
  CWNetGlobalConfig::FreeEvent(closed);
  ASSERT_EQ(manager_->GetNetworkStat(&sends, &recvs, &send_bytes, &recv_bytes), WNET_OK);
  // Still 3 after the close event was popped: only data events add to the receive counters.
  EXPECT_EQ(recvs, 3u);
  EXPECT_EQ(manager_->Close(b), WNET_OK);
  close(fds[0]);
  close(fds[1]);
}

// Pacing applies to sockets created after it was switched on, and a paced
// socket leaves its paced thread when closed even after pacing was
// switched off again.
TEST_F(UdpManagerTest, PacingSwitchAppliesToNewSocketsOnly) {
  Start(10);
  const uint32_t before = Create();
  ASSERT_EQ(manager_->SetPacedCtr(TRUE, 8000000), WNET_OK);
  EXPECT_TRUE(manager_->GetPacedSender()->IsPaced());
  const uint32_t paced = Create();
  ASSERT_TRUE(before && paced);
  // Both start at the opposite of the expected value, so a WithSock that did not run its callback
  // fails the checks.
  bool before_paced = true, paced_paced = false;
  manager_->WithSock(before, [&](CEventUdpSock* s) { before_paced = s->IsPaced(); });
  manager_->WithSock(paced, [&](CEventUdpSock* s) { paced_paced = s->IsPaced(); });
  EXPECT_FALSE(before_paced);
  EXPECT_TRUE(paced_paced);
  // The same rule as for placement: the second socket has id 2, so this is thread (2 - 1) % 2 = 1.
  CEpolSendThread* thread = manager_->GetPacedThread((paced - 1) % 2);
  EXPECT_EQ(thread->GetSockCount(), 1u);
  EXPECT_TRUE(thread->IsStarted());
  ASSERT_EQ(manager_->SetPacedCtr(FALSE, 8000000), WNET_OK);
  ASSERT_EQ(manager_->Close(paced), WNET_OK);
  // The socket must be found on its paced thread by what it was at creation, not by the present
  // switch. The thread stops when its last socket leaves.
  EXPECT_EQ(thread->GetSockCount(), 0u);
  EXPECT_FALSE(thread->IsStarted());
}

// The check for unannounced closes runs on the library's timer every 30 s
// and not at all once the manager stopped.
TEST_F(UdpManagerTest, CloseCheckRunsOnTheTimerUntilStop) {
  Start(5);
  const uint32_t id = Create();
  ASSERT_NE(id, 0u);
  // Set before the failure is provoked, so the first close report is refused and stays open for
  // the timer check to repeat.
  sink_.set_accept(false);
  int fds[2];
  // The same forced read error as in the counter test: a readable pipe is put under the socket's
  // descriptor.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_TRUE(manager_->WithSock(id, [&](CEventUdpSock* sock) {
    dup2(fds[0], sock->GetSock());
    // The work thread polls the socket's old file until it looks again.
    sock->WakeWorkThread();
  }));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_UDP_CLOSED, 1, id));
  sink_.set_accept(true);
  // The timer thread looks every 10 s and fires a timer within half of
  // that of its time.
  clock_.Advance(kUdpCloseCheckPeriod - kNetTimerTick);
  // 20 s of the 30 have passed. The timer can fire from 25 s on, half a tick early, so this look
  // must not repeat the report; the next advance reaches the full 30 s.
  ASSERT_TRUE(timers_.Flush(2000));
  EXPECT_EQ(sink_.Count(WNET_EVENT_UDP_CLOSED), 1u) << "not yet";
  clock_.Advance(kNetTimerTick);
  ASSERT_TRUE(timers_.Flush(2000));
  EXPECT_EQ(sink_.Count(WNET_EVENT_UDP_CLOSED), 2u) << "the refused report was repeated";
  clock_.Advance(kUdpCloseCheckPeriod);
  ASSERT_TRUE(timers_.Flush(2000));
  EXPECT_EQ(sink_.Count(WNET_EVENT_UDP_CLOSED), 2u) << "a taken report is not repeated";
  const uint32_t timers_before = timers_.GetTimerCount();
  manager_->Stop();
  // Stop has to take exactly its own timer out of the shared timer manager.
  EXPECT_EQ(timers_.GetTimerCount(), timers_before - 1);
  manager_.reset();
  // A timer left behind would now call a destroyed manager.
  clock_.Advance(3 * kUdpCloseCheckPeriod);
  EXPECT_TRUE(timers_.Flush(2000));
  close(fds[0]);
  close(fds[1]);
}

// --- through the flat interface --------------------------------------------

class WnetUdpTest : public ::testing::Test {
 protected:
  // The first flag switches the TCP manager on, the second the UDP manager. The limit of 100 makes
  // 101 the first UDP id out of range.
  void SetUp() override { ASSERT_EQ(WNET_Init(TRUE, TRUE, 100, 100, ""), WNET_OK); }
  void TearDown() override { WNET_Release(); }
  uint32_t Create(uint16_t* port) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      *port = udptest::FreeUdpPort();
      const uint32_t id = WNET_UDP_Create(Loopback(), *port, FALSE, sink_.notify(), 0);
      if (id != 0) return id;
    }
    return 0;
  }
  NotifySink sink_;
};

TEST_F(WnetUdpTest, DatagramsRoundTripAndAreCounted) {
  uint16_t port_a = 0, port_b = 0;
  const uint32_t a = Create(&port_a);
  const uint32_t b = Create(&port_b);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(WNET_UDP_Send(a, "ping", 4, Loopback(), port_b), WNET_OK);
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_UDP_DATA, 1, b));
  WNET_EVENT* e = WNET_UDP_PopupMsg(b, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e->pData), e->nDataLen), "ping");
  EXPECT_EQ(e->wRemotePort, port_a);
  EXPECT_EQ(e->wLocalPort, port_b);
  EXPECT_EQ(WNET_UDP_FreeMsg(b, e), WNET_OK);
  NetworkStat tcp{}, udp{};
  ASSERT_EQ(WNET_GetNetworkStat(&tcp, &udp), WNET_OK);
  EXPECT_EQ(udp.dwSendPackets, 1u);
  EXPECT_EQ(udp.dwSendBytes, 4u);
  EXPECT_EQ(udp.dwRecvPackets, 1u);
  EXPECT_EQ(udp.dwRecvBytes, 4u);
  // Both results are required; asking for the TCP counters alone fails.
  EXPECT_EQ(WNET_GetNetworkStat(&tcp, nullptr), WNET_FAILED);
  EXPECT_EQ(WNET_UDP_SetPacedCtr(TRUE, 1000000), WNET_OK);
  EXPECT_EQ(WNET_UDP_Close(a), WNET_OK);
  EXPECT_EQ(WNET_UDP_Close(a), WNET_FAILED);
  EXPECT_EQ(WNET_UDP_Close(101), WNET_BAD_SOCK_ID);
}

TEST_F(WnetUdpTest, ManagersThatAreOffAnswerNotInitialised) {
  // SetUp has switched both managers on. The choice is made in WNET_Init, so each combination
  // needs a release first; TearDown releases the last one.
  WNET_Release();
  ASSERT_EQ(WNET_Init(TRUE, FALSE, 10, 10, ""), WNET_OK);
  EXPECT_EQ(WNET_UDP_Send(1, "x", 1, Loopback(), 9), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_UDP_SetPacedCtr(TRUE, 1), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_UDP_Create(Loopback(), udptest::FreeUdpPort(), FALSE, sink_.notify(), 0), 0u);
  NetworkStat tcp{}, udp{};
  // The counters of both managers are fetched together, so the call fails with either one off,
  // here UDP and below TCP.
  EXPECT_EQ(WNET_GetNetworkStat(&tcp, &udp), WNET_FAILED);
  WNET_Release();
  ASSERT_EQ(WNET_Init(FALSE, TRUE, 10, 10, ""), WNET_OK);
  EXPECT_EQ(WNET_GetNetworkStat(&tcp, &udp), WNET_FAILED);
  EXPECT_EQ(WNET_TCP_AddListen(Loopback(), nettest::ClosedPort(), sink_.notify()), 0u);
}

// Through a real SOCKS5 proxy: the datagram goes out framed to the relay,
// the echo comes back framed, and the owner sees the echo server as the
// sender and only the payload.
TEST_F(WnetUdpTest, DatagramsThroughDantesRelay) {
  proxytest::UdpEchoServer echo;
  proxytest::ProxyPeer peer(proxytest::ProxyPeer::Kind::kDante);
  const proxytest::PeerStatus status = peer.Start();
  // Only a proxy that is not installed skips the test. One that is there but does not start is a
  // failure.
  if (status == proxytest::PeerStatus::kMissing) GTEST_SKIP() << peer.why();
  ASSERT_EQ(status, proxytest::PeerStatus::kStarted) << peer.why();
  WNET_PROXY proxy{};
  proxy.nProxyType = WNET_PROXY_SOCKS5;
  std::strcpy(proxy.szProxyHost, "127.0.0.1");
  proxy.wProxyPort = peer.port();
  ASSERT_EQ(WNET_SetProxy(&proxy), WNET_OK);
  uint16_t port = 0;
  const uint32_t id = Create(&port);
  ASSERT_NE(id, 0u);
  const std::string payload(1430, 'r');
  // 1430 bytes is the most a datagram through the proxy may carry. The length 1431 takes in the
  // string's terminating null, so the buffer still covers it.
  EXPECT_EQ(WNET_UDP_Send(id, payload.data(), 1431, Loopback(), echo.port()), WNET_INVALID_ARG);
  ASSERT_EQ(WNET_UDP_Send(id, payload.data(), 1430, Loopback(), echo.port()), WNET_OK);
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_UDP_DATA, 1, id)) << "no echo through the relay";
  WNET_EVENT* e = WNET_UDP_PopupMsg(id, 0);
  ASSERT_NE(e, nullptr);
  // SOCKS5 puts a 10-byte header before the data for an IPv4 address. Left on, it would make 1440
  // bytes here instead of 1430.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e->pData), e->nDataLen), payload);
  EXPECT_EQ(e->dwRemoteIP, Loopback());
  // The datagram arrives from the relay's own port, so the echo server's address has to come from
  // the relay header.
  EXPECT_EQ(e->wRemotePort, echo.port());
  WNET_UDP_FreeMsg(id, e);
  EXPECT_EQ(WNET_UDP_Close(id), WNET_OK);
}

}  // namespace
}  // namespace WNET_NETWORK
