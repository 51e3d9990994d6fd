// The poll() work thread with scripted sockets over real socket pairs: what
// it watches, what it dispatches, and when it lets a socket go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "vezororod/wnetwork/sock_work_thread.h"
#include "vezororod/wnetwork/tests/net_test_support.h"
#include "vezororod/wnetwork/wnet_types.h"

namespace WNET_NETWORK {
namespace {

using nettest::WaitUntil;

// A socket whose wishes and handler results the test sets; handlers drain
// input so that a readable socket does not stay readable.
class ScriptedSock : public IWSock {
 public:
  ScriptedSock(int fd, int interest) : fd_(fd), interest_(interest) {}

  int OnConnect() override {
    ++connects;
    return connect_result.load();
  }
  int OnAccept() override {
    ++accepts;
    return 0;
  }
  int OnRead() override {
    ++reads;
    char buf[4096];
    while (recv(fd_.load(), buf, sizeof(buf), MSG_DONTWAIT) > 0) {
    }
    return read_result.load();
  }
  int OnWrite() override {
    ++writes;
    return write_result.load();
  }
  int OnClose() override {
    ++closes;
    interest_.store(0);
    return 0;
  }
  int GetSock() override { return fd_.load(); }
  void WaitForEmpty() override {}
  uint32_t GetSockId() override { return 256; }
  int GetEvent() override {
    ++event_queries;
    return interest_.load();
  }
  void OnAttach(CSockWorkThread* thread) override { attached.store(thread); }

  void set_interest(int interest) { interest_.store(interest); }
  void set_fd(int fd) { fd_.store(fd); }

  std::atomic<int> connects{0}, accepts{0}, reads{0}, writes{0}, closes{0}, event_queries{0};
  std::atomic<int> connect_result{0}, read_result{0}, write_result{0};
  std::atomic<CSockWorkThread*> attached{nullptr};

 private:
  std::atomic<int> fd_;
  std::atomic<int> interest_;
};

class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
  ~SocketPair() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int ours() const { return fds_[0]; }
  int peer() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

// Takes the socket off the thread before the socket goes away.
class Served {
 public:
  Served(CSockWorkThread& thread, IWSock* sock) : thread_(thread), sock_(sock) {}
  ~Served() { thread_.RemoveSock(0, sock_); }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

 private:
  CSockWorkThread& thread_;
  IWSock* sock_;
};

class WorkThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(thread_.Start(), WNET_OK); }
  void TearDown() override { thread_.Stop(); }
  CSockWorkThread thread_;
};

TEST_F(WorkThreadTest, SlotsAreCheckedAndUnknownSocketsIgnored) {
  SocketPair pair;
  ScriptedSock sock(pair.ours(), 0);
  ScriptedSock stranger(pair.peer(), 0);
  Served served(thread_, &sock);
  EXPECT_EQ(thread_.AddSock(63, &sock), WNET_INVALID_ARG);
  EXPECT_EQ(thread_.AddSock(0, nullptr), WNET_INVALID_ARG);
  EXPECT_EQ(thread_.GetSockCount(), 0u);
  EXPECT_EQ(thread_.AddSock(62, &sock), WNET_OK);
  EXPECT_EQ(sock.attached.load(), &thread_);
  // The descriptor was switched to non-blocking for the thread.
  EXPECT_TRUE(fcntl(pair.ours(), F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(thread_.RemoveSock(0, &stranger), WNET_FAILED);
  EXPECT_EQ(thread_.RemoveSock(63, &sock), WNET_INVALID_ARG);
  EXPECT_EQ(thread_.GetSockCount(), 1u);
  EXPECT_EQ(thread_.RemoveSock(5, &sock), WNET_FAILED);
  EXPECT_EQ(thread_.GetSockCount(), 0u);
  EXPECT_EQ(sock.attached.load(), nullptr);
}

TEST_F(WorkThreadTest, SocketWithoutDescriptorTakesNoPart) {
  SocketPair pair;
  ScriptedSock absent(-1, WSOCK_EVENT_READ | WSOCK_EVENT_WATCH);
  ScriptedSock present(pair.ours(), WSOCK_EVENT_WATCH);
  Served served_absent(thread_, &absent);
  Served served_present(thread_, &present);
  ASSERT_EQ(thread_.AddSock(0, &absent), WNET_FAILED);  // no descriptor to switch
  ASSERT_EQ(thread_.AddSock(1, &present), WNET_OK);
  // Serve it, then take its descriptor away: it must not be asked again.
  absent.set_fd(pair.peer());
  ASSERT_EQ(thread_.AddSock(0, &absent), WNET_OK);
  absent.set_fd(-1);
  const int queries = absent.event_queries.load();
  const int cycles = present.event_queries.load();
  // The thread sleeps until woken: wake it for the cycles.
  ASSERT_TRUE(WaitUntil([&] {
    thread_.Wake();
    return present.event_queries.load() >= cycles + 5;
  }));
  EXPECT_LE(absent.event_queries.load(), queries + 1);
  EXPECT_EQ(absent.reads.load(), 0);
}

TEST_F(WorkThreadTest, InputIsDispatchedToOnRead) {
  SocketPair pair;
  ScriptedSock sock(pair.ours(), WSOCK_EVENT_READ | WSOCK_EVENT_WATCH);
  Served served(thread_, &sock);
  ASSERT_EQ(thread_.AddSock(0, &sock), WNET_OK);
  ASSERT_TRUE(nettest::SendAll(pair.peer(), "x", 1));
  ASSERT_TRUE(WaitUntil([&] { return sock.reads.load() >= 1; }));
  EXPECT_EQ(sock.writes.load(), 0);
  EXPECT_EQ(sock.closes.load(), 0);
}

// Readable and writable in one cycle, the read fails and the write does not:
// the socket is closed once, in that cycle, and leaves the thread.
TEST_F(WorkThreadTest, FailingReadClosesEvenWhenTheWriteSucceeds) {
  SocketPair pair;
  ScriptedSock sock(pair.ours(), WSOCK_EVENT_READ | WSOCK_EVENT_WRITE | WSOCK_EVENT_WATCH);
  sock.read_result = -1;
  Served served(thread_, &sock);
  ASSERT_TRUE(nettest::SendAll(pair.peer(), "x", 1));
  ASSERT_EQ(thread_.AddSock(0, &sock), WNET_OK);
  ASSERT_TRUE(WaitUntil([&] { return thread_.GetSockCount() == 0; }));
  EXPECT_EQ(sock.closes.load(), 1);
  EXPECT_EQ(sock.reads.load(), 1);
  EXPECT_EQ(sock.writes.load(), 1);
  EXPECT_EQ(sock.attached.load(), nullptr);
}

// A refused connect shows as output readiness with an error: the socket is
// asked to complete it (it reads the error) and is closed on its refusal.
TEST_F(WorkThreadTest, RefusedConnectGoesToOnConnectThenClose) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = nettest::Loopback();
  a.sin_port = htons(nettest::ClosedPort());
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ScriptedSock sock(fd, WSOCK_EVENT_CONNECTING | WSOCK_EVENT_WATCH);
  sock.connect_result = -1;
  Served served(thread_, &sock);
  ASSERT_EQ(thread_.AddSock(0, &sock), WNET_OK);
  ASSERT_TRUE(WaitUntil([&] { return sock.closes.load() == 1; }));
  EXPECT_EQ(sock.connects.load(), 1);
  EXPECT_EQ(sock.writes.load(), 0);
  EXPECT_EQ(thread_.GetSockCount(), 0u);
  close(fd);
}

// A socket that wants nothing (reading paused, nothing to send) is not
// watched: its waiting input does not turn the thread into a busy loop.
TEST_F(WorkThreadTest, PausedSocketWithInputDoesNotSpin) {
  SocketPair pair;
  ScriptedSock sock(pair.ours(), WSOCK_EVENT_WATCH);
  Served served(thread_, &sock);
  ASSERT_TRUE(nettest::SendAll(pair.peer(), "waiting", 7));
  ASSERT_EQ(thread_.AddSock(0, &sock), WNET_OK);
  usleep(100 * 1000);
  // About ten cycles in 100 ms; a spinning thread would make thousands.
  EXPECT_LT(sock.event_queries.load(), 60);
  EXPECT_EQ(sock.reads.load(), 0);
  sock.set_interest(WSOCK_EVENT_WATCH | WSOCK_EVENT_READ);
  thread_.Wake();
  ASSERT_TRUE(WaitUntil([&] { return sock.reads.load() >= 1; }));
}

// Without a socket whose wishes change with the time the thread sleeps in
// poll() until a socket is ready or Wake is called; one that waits for the
// time (a retry after a pause) is asked again within the poll period, with
// no Wake.
TEST_F(WorkThreadTest, TheThreadSleepsUnlessASocketWaitsForTheTime) {
  SocketPair pair;
  ScriptedSock sock(pair.ours(), WSOCK_EVENT_READ | WSOCK_EVENT_WATCH);
  Served served(thread_, &sock);
  ASSERT_EQ(thread_.AddSock(0, &sock), WNET_OK);
  ASSERT_TRUE(WaitUntil([&] { return sock.event_queries.load() >= 1; }));
  const int settled = sock.event_queries.load();
  usleep(200 * 1000);
  // A thread polling every 10 ms would have asked about twenty times; the
  // add's own wake-up may still be on its way.
  EXPECT_LE(sock.event_queries.load(), settled + 1);

  sock.set_interest(WSOCK_EVENT_READ | WSOCK_EVENT_WATCH | WSOCK_EVENT_TIMED);
  thread_.Wake();
  ASSERT_TRUE(WaitUntil([&] { return sock.event_queries.load() >= settled + 2; }));
  const int timed = sock.event_queries.load();
  ASSERT_TRUE(WaitUntil([&] { return sock.event_queries.load() >= timed + 5; }))
      << "a socket waiting for the time was not asked again";

  // Input still ends the wait of a sleeping thread.
  sock.set_interest(WSOCK_EVENT_READ | WSOCK_EVENT_WATCH);
  thread_.Wake();
  ASSERT_TRUE(nettest::SendAll(pair.peer(), "x", 1));
  ASSERT_TRUE(WaitUntil([&] { return sock.reads.load() >= 1; }));
}

TEST(WorkThreadLifeTest, StopEndsAnIdleThreadAtOnce) {
  CSockWorkThread thread;
  ASSERT_EQ(thread.Start(), WNET_OK);
  EXPECT_TRUE(thread.IsRunning());
  usleep(20 * 1000);
  const auto start = nettest::Clock::now();
  EXPECT_EQ(thread.Stop(), WNET_OK);
  EXPECT_LT(nettest::Clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(thread.IsRunning());
  // It can be started again.
  EXPECT_EQ(thread.Start(), WNET_OK);
}

// poll() serves descriptors past the 1,024 that select() could watch.
TEST_F(WorkThreadTest, ServesDescriptorsAbove1023) {
  ASSERT_TRUE(nettest::RaiseFdLimit(4096)) << "cannot raise the descriptor limit";
  SocketPair pair;
  const int high = fcntl(pair.ours(), F_DUPFD_CLOEXEC, 2000);
  ASSERT_GE(high, 2000);
  ScriptedSock sock(high, WSOCK_EVENT_READ | WSOCK_EVENT_WATCH);
  Served served(thread_, &sock);
  ASSERT_EQ(thread_.AddSock(0, &sock), WNET_OK);
  ASSERT_TRUE(nettest::SendAll(pair.peer(), "x", 1));
  ASSERT_TRUE(WaitUntil([&] { return sock.reads.load() >= 1; }));
  thread_.RemoveSock(0, &sock);
  close(high);
}

}  // namespace
}  // namespace WNET_NETWORK
