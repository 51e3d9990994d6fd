// The TCP manager and its sockets on real loopback connections: ids and
// their reuse, work-thread groups, idle time-outs on a test clock, accepted
// connections, notification rules and counters.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/wnetwork/tcp_manager.h"
#include "vezororod/wnetwork/tests/net_test_support.h"
#include "vezororod/wnetwork/wnet_global.h"

namespace WNET_NETWORK {
namespace {

using nettest::Listener;
using nettest::Loopback;
using nettest::NotifySink;
using nettest::Taken;
using nettest::WaitUntil;
using std::chrono::milliseconds;

constexpr uint32_t kTimedMs = 3000;

std::atomic<uint64_t> g_test_now{1000000};
uint64_t TestNow() { return g_test_now.load(); }

class TcpManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CWNetGlobalConfig::Init(TRUE, nullptr), WNET_OK);
    CWNetGlobalConfig::SetLogInfo(&log_, 1);
  }
  void TearDown() override {
    manager_.Stop();
    CWNetGlobalConfig::SetClock(nullptr);
    CWNetGlobalConfig::Release();
  }
  void Start(uint32_t max) { ASSERT_EQ(manager_.Start(CWNetGlobalConfig::m_pMemoryAllocator, max), WNET_OK); }
  // A synchronous connection and the peer's end of it.
  uint32_t ConnectPair(Listener& listener, int* peer, uint64_t user = 0) {
    const uint32_t id = manager_.Connect(Loopback(), listener.port(), kTimedMs, sink_.notify(), user);
    *peer = listener.Accept();
    EXPECT_GE(*peer, 0);
    return id;
  }
  std::vector<Taken> Drain(uint32_t id) {
    std::vector<Taken> out;
    while (WNET_EVENT* e = manager_.PopupMsg(id, 0)) {
      out.push_back(nettest::TakeEvent(e, [](WNET_EVENT* x) { CWNetGlobalConfig::FreeEvent(x); }));
    }
    return out;
  }

  nettest::CaptureLogMgr log_;
  NotifySink sink_;
  CEventTcpManager manager_;
};

TEST_F(TcpManagerTest, NotStartedAnswersFailure) {
  EXPECT_EQ(manager_.Send(256, "x", 1, FALSE), WNET_FAILED);
  EXPECT_EQ(manager_.Close(256), WNET_FAILED);
  EXPECT_EQ(manager_.PopupMsg(256, 0), nullptr);
  EXPECT_EQ(manager_.Connect(Loopback(), 80, 0, sink_.notify(), 0), 0u);
  EXPECT_EQ(manager_.Start(nullptr, 10), WNET_INVALID_ARG);
  EXPECT_EQ(manager_.Start(CWNetGlobalConfig::m_pMemoryAllocator, 0), WNET_INVALID_ARG);
}

// Ids from 256, socket n on thread (n - 256) / 63, threads started only for
// the groups in use (and the first group's), ids out of range refused with 3.
TEST_F(TcpManagerTest, IdsMapOntoWorkThreadsInGroupsOf63) {
  Start(1000);
  EXPECT_EQ(manager_.GetWorkThreadCount(), 16u);
  Listener listener(256);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 64; ++i) ids.push_back(manager_.Connect(Loopback(), listener.port(), 0, sink_.notify(), 0));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(ids[i], 256u + i);
  EXPECT_EQ(manager_.GetWorkThread(0)->GetSockCount(), 63u);
  EXPECT_EQ(manager_.GetWorkThread(1)->GetSockCount(), 1u);
  EXPECT_TRUE(manager_.GetWorkThread(1)->IsRunning());
  EXPECT_FALSE(manager_.GetWorkThread(2)->IsRunning());
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_CONNECTED, 64));

  struct Case {
    uint32_t id;
    uint32_t expected;
  };
  for (const Case& c : {Case{1256, WNET_BAD_SOCK_ID}, Case{255, WNET_BAD_SOCK_ID}, Case{0, WNET_BAD_SOCK_ID},
                        Case{0xFFFFFFFF, WNET_BAD_SOCK_ID}, Case{400, WNET_FAILED}, Case{319, WNET_OK}}) {
    EXPECT_EQ(manager_.Send(c.id, "x", 1, FALSE), c.expected) << c.id;
  }
  for (uint32_t id : ids) EXPECT_EQ(manager_.Close(id), WNET_OK);
  EXPECT_EQ(manager_.GetWorkThread(0)->GetSockCount(), 0u);
  EXPECT_EQ(manager_.GetInUse(), 0u);
}

// The first group's thread is running when Start returns, before any socket
// (the first connection does not wait for a thread to start), serves that
// connection, and is stopped by Stop; a manager started again has it again.
TEST_F(TcpManagerTest, TheFirstGroupsThreadRunsFromTheStart) {
  Listener listener;
  for (int round = 0; round < 2; ++round) {
    Start(200);
    ASSERT_EQ(manager_.GetWorkThreadCount(), 4u);
    EXPECT_TRUE(manager_.GetWorkThread(0)->IsRunning()) << round;
    EXPECT_FALSE(manager_.GetWorkThread(1)->IsRunning()) << round;
    EXPECT_EQ(manager_.GetWorkThread(0)->GetSockCount(), 0u);
    int peer = -1;
    const uint32_t id = ConnectPair(listener, &peer);
    ASSERT_NE(id, 0u);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(manager_.Send(id, "hello", 5, FALSE), WNET_OK);
    EXPECT_EQ(nettest::RecvExactly(peer, 5, milliseconds(5000)), "hello");
    close(peer);
    manager_.Stop();
    EXPECT_EQ(manager_.GetWorkThreadCount(), 0u);
  }
}

// Freed ids come back in the order they were freed, after the ids never
// used; a full table refuses at once and takes the next free id afterwards.
TEST_F(TcpManagerTest, IdsAreReusedInTheOrderFreed) {
  Start(10);
  Listener listener;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 2; ++i) ids.push_back(manager_.Connect(Loopback(), listener.port(), 0, sink_.notify(), 0));
  EXPECT_EQ(ids[0], 256u);
  EXPECT_EQ(manager_.Close(256), WNET_OK);
  EXPECT_EQ(manager_.Connect(Loopback(), listener.port(), 0, sink_.notify(), 0), 258u);
  for (uint32_t i = 259; i < 266; ++i) {
    EXPECT_EQ(manager_.Connect(Loopback(), listener.port(), 0, sink_.notify(), 0), i);
  }
  // 257..265 in use plus 256 free: 256 comes back, then the table is full.
  EXPECT_EQ(manager_.Connect(Loopback(), listener.port(), 0, sink_.notify(), 0), 256u);
  EXPECT_EQ(manager_.Connect(Loopback(), listener.port(), 0, sink_.notify(), 0), 0u);
  manager_.Close(261);
  manager_.Close(259);
  EXPECT_EQ(manager_.Connect(Loopback(), listener.port(), 0, sink_.notify(), 0), 261u);
  EXPECT_EQ(manager_.Connect(Loopback(), listener.port(), 0, sink_.notify(), 0), 259u);
  const size_t logged = log_.CountContaining("close sock : 259.");
  EXPECT_EQ(manager_.Close(259), WNET_OK);
  EXPECT_EQ(manager_.Close(259), WNET_FAILED);
  EXPECT_EQ(log_.CountContaining("close sock : 259."), logged + 2);
}

// A work thread that cannot start must not leave a socket that looks open
// and is served by nobody.
class NoThreadManager : public CEventTcpManager {
 protected:
  uint32_t StartWorkThread(CSockWorkThread*) override { return WNET_FAILED; }
};

TEST_F(TcpManagerTest, SocketOnAThreadThatFailedToStartIsRefused) {
  NoThreadManager manager;
  ASSERT_EQ(manager.Start(CWNetGlobalConfig::m_pMemoryAllocator, 100), WNET_OK);
  Listener listener;
  EXPECT_EQ(manager.Connect(Loopback(), listener.port(), kTimedMs, sink_.notify(), 0), 0u);
  EXPECT_EQ(manager.GetInUse(), 0u);
  EXPECT_EQ(log_.LevelOf("ERROR:Start workthread failed"), Zorvex::LogLevelError);
  // The connection that was made is closed again.
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  EXPECT_EQ(nettest::RecvExactly(peer, 1, milliseconds(2000)), "");
  close(peer);
  // Accepted connections are refused the same way; the descriptor stays the
  // caller's.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  AcceptItem item{};
  item.sock = fds[0];
  item.notify = *sink_.notify();
  item.internalNotify = *sink_.notify();
  EXPECT_EQ(manager.CreateAcceptSock(&item), 0u);
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1) << "descriptor was closed";
  close(fds[0]);
  close(fds[1]);
  manager.Stop();
}

TEST_F(TcpManagerTest, IdleTimeoutClosesOnceOnTheTestClock) {
  CWNetGlobalConfig::SetClock(&TestNow);
  Start(10);
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  ASSERT_NE(id, 0u);
  uint32_t timeout = 1000;
  int len = 4;
  ASSERT_EQ(manager_.SetParam(id, WNET_PARAM_IDLE_TIMEOUT, &timeout, &len), WNET_OK);
  g_test_now += 999;
  manager_.CheckIdleSockets();
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CLOSED), 0u);
  // Data arriving restarts the time-out.
  ASSERT_TRUE(nettest::SendAll(peer, "ping", 4));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, 1));
  g_test_now += 999;
  manager_.CheckIdleSockets();
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CLOSED), 0u);
  g_test_now += 1;
  manager_.CheckIdleSockets();
  manager_.CheckIdleSockets();
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CLOSED, id), 1u);
  EXPECT_EQ(log_.CountContaining("sock timeout,sock = 256."), 1u);
  std::vector<Taken> events = Drain(id);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].data, "ping");
  EXPECT_EQ(events[1].type, WNET_EVENT_TCP_CLOSED);
  // The socket left its thread; the id stays until the owner closes it.
  EXPECT_EQ(manager_.GetWorkThread(0)->GetSockCount(), 0u);
  EXPECT_EQ(manager_.Send(id, "x", 1, FALSE), WNET_NOT_CONNECTED);
  EXPECT_EQ(manager_.Close(id), WNET_OK);
  close(peer);
}

TEST_F(TcpManagerTest, IdleTimeoutOfAllOnesNeverFires) {
  CWNetGlobalConfig::SetClock(&TestNow);
  Start(10);
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  uint32_t never = kTcpIdleTimeoutNever;
  int len = 4;
  ASSERT_EQ(manager_.SetParam(id, WNET_PARAM_IDLE_TIMEOUT, &never, &len), WNET_OK);
  g_test_now += 100ull * 24 * 3600 * 1000;
  manager_.CheckIdleSockets();
  EXPECT_EQ(sink_.Total(), 0u);
  close(peer);
}

// An asynchronous connect that neither completes nor fails (the peer's
// accept queue is full, so its SYN goes unanswered) is ended by the idle
// check with a connect failure.
TEST_F(TcpManagerTest, StalledAsyncConnectEndsAsConnectFailed) {
  CWNetGlobalConfig::SetClock(&TestNow);
  Start(10);
  Listener listener(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    a.sin_port = htons(listener.port());
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    fillers.push_back(fd);
  }
  usleep(50 * 1000);
  const uint32_t id = manager_.Connect(Loopback(), listener.port(), 0, sink_.notify(), 0);
  ASSERT_NE(id, 0u);
  usleep(50 * 1000);
  ASSERT_EQ(sink_.Count(WNET_EVENT_TCP_CONNECTED, id), 0u) << "the listener's queue was not full";
  g_test_now += kTcpDefaultIdleTimeout;
  manager_.CheckIdleSockets();
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CONNECT_FAILED, id), 1u);
  std::vector<Taken> events = Drain(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, WNET_EVENT_TCP_CONNECT_FAILED);
  for (int fd : fillers) close(fd);
}

// A queue filled with data to its limit still takes the close event: the
// last slot is kept for it, and reading stops instead of overwriting it.
TEST_F(TcpManagerTest, FullQueueStillTakesTheCloseEvent) {
  CWNetGlobalConfig::SetClock(&TestNow);
  Start(10);
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  const uint32_t room = kTcpEventQueueSize - kTcpReservedEventSlots;
  for (uint32_t i = 0; i < room; ++i) {
    const char byte = static_cast<char>(i);
    ASSERT_TRUE(nettest::SendAll(peer, &byte, 1));
    // One chunk per byte: wait until it is queued before the next.
    const auto deadline = nettest::Clock::now() + milliseconds(5000);
    while (manager_.GetEventCount(id) != i + 1) {
      ASSERT_LT(nettest::Clock::now(), deadline) << "chunk " << i;
      usleep(20);
    }
  }
  ASSERT_TRUE(nettest::SendAll(peer, "!", 1));
  usleep(30 * 1000);
  EXPECT_EQ(manager_.GetEventCount(id), room) << "data took the close event's slot";
  g_test_now += kTcpDefaultIdleTimeout;
  manager_.CheckIdleSockets();
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CLOSED, id), 1u);
  std::vector<Taken> events = Drain(id);
  ASSERT_EQ(events.size(), size_t(room) + 1);
  for (uint32_t i = 0; i < room; ++i) ASSERT_EQ(events[i].data, std::string(1, static_cast<char>(i)));
  EXPECT_EQ(events.back().type, WNET_EVENT_TCP_CLOSED);
  close(peer);
}

// An owner that did not take the close notice is told again by the idle
// check until it does; the event itself is queued once.
TEST_F(TcpManagerTest, UntakenCloseIsAnnouncedAgain) {
  Start(10);
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  sink_.set_accept(false);
  close(peer);
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_CLOSED, 1));
  manager_.CheckIdleSockets();
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CLOSED), 2u);
  sink_.set_accept(true);
  manager_.CheckIdleSockets();
  manager_.CheckIdleSockets();
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CLOSED), 3u);
  std::vector<Taken> events = Drain(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, WNET_EVENT_TCP_CLOSED);
}

// Three chunks before the owner takes anything: one notice, three events.
TEST_F(TcpManagerTest, ThreeChunksOneNotification) {
  Start(10);
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer, 77);
  const char* chunks[] = {"first", "second", "third"};
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(nettest::SendAll(peer, chunks[i], std::strlen(chunks[i])));
    ASSERT_TRUE(WaitUntil([&] { return manager_.GetEventCount(id) == i + 1; }));
  }
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_RECV_COMPLETE, id), 1u);
  // The user value of the pop, not of the queueing.
  ASSERT_EQ(manager_.SetUserData(id, 99), WNET_OK);
  std::vector<Taken> events = Drain(id);
  ASSERT_EQ(events.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].data, chunks[i]);
    EXPECT_EQ(events[i].user, 99u);
    EXPECT_EQ(events[i].remote_ip, Loopback());
    EXPECT_EQ(events[i].remote_port, listener.port());
    EXPECT_EQ(events[i].local_ip, Loopback());
    EXPECT_NE(events[i].local_port, 0);
  }
  // Emptied: the next chunk is announced again.
  ASSERT_TRUE(nettest::SendAll(peer, "fourth", 6));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, 2, id));
  close(peer);
}

TEST_F(TcpManagerTest, NewNotifyIsToldOfWaitingEvents) {
  Start(10);
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  ASSERT_TRUE(nettest::SendAll(peer, "waiting", 7));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, 1));
  NotifySink other;
  EXPECT_EQ(manager_.SetNotify(id, nullptr), WNET_INVALID_ARG);
  ASSERT_EQ(manager_.SetNotify(id, other.notify()), WNET_OK);
  EXPECT_EQ(other.Count(WNET_EVENT_TCP_RECV_COMPLETE, id), 1u);
  // Later events go to the new owner only.
  close(peer);
  ASSERT_TRUE(other.WaitCount(WNET_EVENT_TCP_CLOSED, 1));
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CLOSED), 0u);
  Drain(id);
  // The owner takes its record back before it goes away.
  manager_.Close(id);
}

TEST_F(TcpManagerTest, CountersCountCallsBytesAndTakenData) {
  Start(10);
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  const std::string hundred(100, 'h');
  EXPECT_EQ(manager_.Send(id, hundred.data(), 100, FALSE), WNET_OK);
  EXPECT_EQ(manager_.Send(id, hundred.data(), 100, FALSE), WNET_OK);
  EXPECT_EQ(manager_.Send(5000, hundred.data(), 100, FALSE), WNET_BAD_SOCK_ID);
  ASSERT_TRUE(nettest::SendAll(peer, "fifty-fifty-fifty-fifty-fifty-fifty-fifty-fifty-50", 50));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, 1));
  Drain(id);
  uint32_t calls, events, sent, received;
  EXPECT_EQ(manager_.GetStat(nullptr, &events, &sent, &received), WNET_FAILED);
  ASSERT_EQ(manager_.GetStat(&calls, &events, &sent, &received), WNET_OK);
  EXPECT_EQ(calls, 3u);
  EXPECT_EQ(sent, 300u);
  EXPECT_EQ(events, 1u);
  EXPECT_EQ(received, 50u);
  EXPECT_EQ(nettest::RecvExactly(peer, 200), hundred + hundred);
  close(peer);
}

// Two threads sending at once: every send reaches the peer whole.
TEST_F(TcpManagerTest, ConcurrentSendsNeverInterleave) {
  Start(10);
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  constexpr int kSends = 300;
  constexpr int kSize = 3000;
  auto sender = [&](char c) {
    const std::string record(kSize, c);
    for (int i = 0; i < kSends; ++i) ASSERT_EQ(manager_.Send(id, record.data(), kSize, TRUE), WNET_OK);
  };
  std::thread a(sender, 'a');
  std::thread b(sender, 'b');
  const std::string got = nettest::RecvExactly(peer, 2 * kSends * kSize, milliseconds(20000));
  a.join();
  b.join();
  ASSERT_EQ(got.size(), size_t(2) * kSends * kSize);
  // Every run of one sender's bytes is a whole number of its records.
  for (size_t pos = 0; pos < got.size();) {
    size_t end = got.find_first_not_of(got[pos], pos);
    if (end == std::string::npos) end = got.size();
    ASSERT_EQ((end - pos) % kSize, 0u) << "a record at " << pos << " was interleaved";
    pos = end;
  }
  close(peer);
}

// A session's connection must come back soon after an outage: its
// retransmissions are at most a second apart (where the kernel can cap
// them), whether it was connected in a wait or asynchronously. The peer's
// plain socket shows what an uncapped connection says.
TEST_F(TcpManagerTest, ItsConnectionsRetransmitAtMostASecondApart) {
  Start(10);
  Listener listener;
  for (const uint32_t timeout : {kTimedMs, 0u}) {
    SCOPED_TRACE(timeout);
    const uint32_t id = manager_.Connect(Loopback(), listener.port(), timeout, sink_.notify(), 0);
    ASSERT_NE(id, 0u);
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    sockaddr_in own{};
    socklen_t n = sizeof(own);
    ASSERT_EQ(getpeername(peer, reinterpret_cast<sockaddr*>(&own), &n), 0);
    const int fd = nettest::ConnectionDescriptor(ntohs(own.sin_port), listener.port());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(nettest::NagleOff(fd));
    if (nettest::RetransmitGapCapMs(peer) >= 0) {
      EXPECT_EQ(nettest::RetransmitGapCapMs(fd), 1000);
      EXPECT_GT(nettest::RetransmitGapCapMs(peer), 1000);
    }
    close(peer);
    EXPECT_EQ(manager_.Close(id), WNET_OK);
  }
}

// An accepted connection: its data goes to the listen manager's notify until
// the hand-over, then to its owner, who collects everything.
TEST_F(TcpManagerTest, AcceptedConnectionIsHandedOver) {
  Start(10);
  Listener listener;
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  a.sin_port = htons(listener.port());
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  NotifySink listen_sink;
  AcceptItem item{};
  item.sock = listener.Accept();
  item.notify = *sink_.notify();
  item.internalNotify = *listen_sink.notify();
  item.dwLocalIP = Loopback();
  item.wLocalPort = listener.port();
  item.dwRemoteIP = Loopback();
  item.wRemotePort = 4242;
  EXPECT_EQ(manager_.CreateAcceptSock(nullptr), 0u);
  const uint32_t id = manager_.CreateAcceptSock(&item);
  ASSERT_EQ(id, 256u);
  ASSERT_TRUE(nettest::SendAll(client, "hello", 5));
  ASSERT_TRUE(listen_sink.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, 1, id));
  EXPECT_EQ(sink_.Total(), 0u);
  // Sending waits for the hand-over.
  EXPECT_EQ(manager_.Send(id, "x", 1, FALSE), WNET_NOT_CONNECTED);
  manager_.CompleteAccept(id, TRUE);
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_RECV_COMPLETE, id), 1u);
  std::vector<Taken> events = Drain(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "hello");
  EXPECT_EQ(events[0].remote_port, 4242);
  EXPECT_EQ(manager_.Send(id, "back", 4, FALSE), WNET_OK);
  EXPECT_EQ(nettest::RecvExactly(client, 4), "back");
  close(client);
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_CLOSED, 1, id));
  EXPECT_EQ(listen_sink.Count(WNET_EVENT_TCP_CLOSED), 0u);
  EXPECT_EQ(manager_.Close(id), WNET_OK);
}

TEST_F(TcpManagerTest, RejectedAcceptClosesTheConnection) {
  Start(10);
  Listener listener;
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  a.sin_port = htons(listener.port());
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  NotifySink listen_sink;
  AcceptItem item{};
  item.sock = listener.Accept();
  item.notify = *sink_.notify();
  item.internalNotify = *listen_sink.notify();
  const uint32_t id = manager_.CreateAcceptSock(&item);
  ASSERT_NE(id, 0u);
  manager_.CompleteAccept(id, FALSE);
  EXPECT_EQ(manager_.GetInUse(), 0u);
  EXPECT_EQ(nettest::RecvExactly(client, 1, milliseconds(2000)), "");
  EXPECT_EQ(sink_.Total(), 0u);
  close(client);
}

// A peer that closes while the connection is still accepting: the close
// goes to the listen manager, once.
TEST_F(TcpManagerTest, CloseWhileAcceptingGoesToTheListenManager) {
  Start(10);
  Listener listener;
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  a.sin_port = htons(listener.port());
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  NotifySink listen_sink;
  AcceptItem item{};
  item.sock = listener.Accept();
  item.notify = *sink_.notify();
  item.internalNotify = *listen_sink.notify();
  const uint32_t id = manager_.CreateAcceptSock(&item);
  close(client);
  ASSERT_TRUE(listen_sink.WaitCount(WNET_EVENT_TCP_CLOSED, 1, id));
  usleep(30 * 1000);
  EXPECT_EQ(listen_sink.Count(WNET_EVENT_TCP_CLOSED), 1u);
  EXPECT_EQ(sink_.Total(), 0u);
  manager_.CompleteAccept(id, FALSE);
}

}  // namespace
}  // namespace WNET_NETWORK
