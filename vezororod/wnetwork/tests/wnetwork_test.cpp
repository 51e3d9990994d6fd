// The flat WNET_ interface end to end on loopback: connects that fail,
// close events, send-queue limits, back-pressure on a 100 MB stream, the id
// table at its full size, descriptors above 1023, proxies, and bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/wnetwork/tests/net_test_support.h"
#include "vezororod/wnetwork/tests/proxy_peers.h"
#include "vezororod/wnetwork/wnetwork.h"

namespace {

using nettest::Clock;
using nettest::Listener;
using nettest::Loopback;
using nettest::NotifySink;
using nettest::Taken;
using nettest::WaitUntil;
using std::chrono::milliseconds;

// ConnectPair passes this as its connect time-out. A nonzero time-out makes WNET_TCP_Connect
// synchronous, so the id it returns is already connected; tests that pass 0 get their id at once
// and learn the outcome from an event.
constexpr uint32_t kTimedMs = 3000;

// SHA-256 over a stream, through OpenSSL's digest interface.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  // The context is owned through a raw pointer, so a copy would make two destructors free the same
  // one.
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, size_t n) { EVP_DigestUpdate(ctx_, data, n); }
  // Ends the digest, so call it once, after the last Update. The result is the 32 raw bytes of
  // SHA-256, not hex text; it may hold zero bytes, which is why the length n is passed to the
  // string.
  std::string Final() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, digest, &n);
    return std::string(reinterpret_cast<char*>(digest), n);
  }

 private:
  EVP_MD_CTX* ctx_;
};

// Pops until the queue answers null and keeps the order, so tests can index the result to check
// which event came first. Each event is handed to TakeEvent together with a callback that frees it
// under the id it was popped from. An empty queue gives an empty vector.
std::vector<Taken> Drain(uint32_t id) {
  std::vector<Taken> out;
  while (WNET_EVENT* e = WNET_TCP_PopupMsg(id, 0)) {
    out.push_back(nettest::TakeEvent(e, [id](WNET_EVENT* x) { WNET_TCP_FreeMsg(id, x); }));
  }
  return out;
}

// Uses plain TEST rather than the WnetTest fixture, because the fixture's SetUp would initialise
// the library. Calls that return an id or a pointer answer 0 or null here, since they have no room
// for an error code.
TEST(WnetUninitialisedTest, EveryForwardingCallAnswersNotInitialised) {
  NotifySink sink;
  int len = 4;
  uint32_t value = 0;
  EXPECT_EQ(WNET_TCP_Connect(Loopback(), 80, 0, sink.notify(), 0), 0u);
  EXPECT_EQ(WNET_TCP_Send(256, "x", 1), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_SendOOB(256, "x", 1), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_Close(256), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_SetUserData(256, 1), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_PauseRead(256, TRUE), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_SetNotify(256, sink.notify()), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_SetParam(256, WNET_PARAM_IDLE_TIMEOUT, &value, &len), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_GetParam(256, WNET_PARAM_IDLE_TIMEOUT, &value, &len), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_PopupMsg(256, 0), nullptr);
  EXPECT_EQ(WNET_TCP_AddListen(Loopback(), 9999, sink.notify()), 0u);
  EXPECT_EQ(WNET_TCP_RemoveListen(1), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_UDP_Create(Loopback(), 9999, FALSE, sink.notify(), 0), 0u);
  EXPECT_EQ(WNET_UDP_Send(1, "x", 1, Loopback(), 9999), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_UDP_PopupMsg(1, 0), nullptr);
  EXPECT_EQ(WNET_Ping(Loopback(), sink.notify()), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_AllocMsg(), nullptr);
  // Freeing a null event and releasing the library succeed even when nothing was initialised,
  // unlike the calls above.
  EXPECT_EQ(WNET_TCP_FreeMsg(0, nullptr), WNET_OK);
  NetworkStat tcp, udp;
  EXPECT_EQ(WNET_GetNetworkStat(&tcp, &udp), WNET_FAILED);
  EXPECT_EQ(WNET_Release(), WNET_OK);
}

class WnetTest : public ::testing::Test {
 protected:
  // The first flag switches TCP on, as the test with TCP off shows. The limits of 1000 fix the id
  // range 256 to 1255 that the table test and the bad-input cases count on. The ASSERT keeps a
  // test body from running if initialisation fails.
  void SetUp() override { ASSERT_EQ(WNET_Init(TRUE, TRUE, 1000, 1000, ""), WNET_OK); }
  void TearDown() override { WNET_Release(); }
  // A synchronous connection and the peer's end of it.
  uint32_t ConnectPair(Listener& listener, int* peer) {
    // The synchronous connect can return before Accept is called, because the kernel completes the
    // handshake for a listening socket on its own.
    const uint32_t id = WNET_TCP_Connect(Loopback(), listener.port(), kTimedMs, sink_.notify(), 0);
    *peer = listener.Accept();
    // ASSERT macros work only in functions returning void, so these checks do not stop the test:
    // after a failure the caller goes on with id 0 or a negative peer.
    EXPECT_NE(id, 0u);
    EXPECT_GE(*peer, 0);
    return id;
  }
  // As a fixture member the sink is destroyed only after TearDown has run, so the library is
  // released while the notify object it was given still exists.
  NotifySink sink_;
};

TEST_F(WnetTest, InitWithTcpOffAnswersNotInitialisedToTcp) {
  // SetUp has already initialised the library with TCP on, so it is released before being started
  // again with TCP off.
  WNET_Release();
  ASSERT_EQ(WNET_Init(FALSE, TRUE, 1000, 1000, ""), WNET_OK);
  EXPECT_EQ(WNET_TCP_Send(256, "x", 1), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_Connect(Loopback(), 80, 0, sink_.notify(), 0), 0u);
  EXPECT_NE(WNET_TCP_AllocMsg(), nullptr) << "the event pool exists";
}

TEST_F(WnetTest, AsyncConnectToClosedPortFailsOnce) {
  // An asynchronous connect hands out an id even though the port is closed; the refusal follows as
  // an event. The user value 5 must come back in that event.
  const uint32_t id = WNET_TCP_Connect(Loopback(), nettest::ClosedPort(), 0, sink_.notify(), 5);
  ASSERT_GE(id, 256u);
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_CONNECT_FAILED, 1, id));
  // Gives a wrong second event time to turn up before the total is checked.
  usleep(30 * 1000);
  EXPECT_EQ(sink_.Total(), 1u) << "refused connect looked connected or closed twice";
  std::vector<Taken> events = Drain(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, WNET_EVENT_TCP_CONNECT_FAILED);
  EXPECT_EQ(events[0].user, 5u);
  // The failed connection keeps its id until it is closed, so Send answers "not connected" here,
  // while an id nobody uses gives WNET_FAILED.
  EXPECT_EQ(WNET_TCP_Send(id, "x", 1), WNET_NOT_CONNECTED);
  EXPECT_EQ(WNET_TCP_Close(id), WNET_OK);
}

TEST_F(WnetTest, TimedAndBlockingConnectsToClosedPortFailAtOnce) {
  // One bounded time-out and one without a limit. Both must end within 500 ms, so the refusal
  // itself has to end the wait, not the timer.
  for (uint32_t timeout : {500u, 0xFFFFFFFFu}) {
    const auto start = Clock::now();
    EXPECT_EQ(WNET_TCP_Connect(Loopback(), nettest::ClosedPort(), timeout, sink_.notify(), 0), 0u);
    EXPECT_LT(Clock::now() - start, milliseconds(500)) << timeout;
  }
  EXPECT_EQ(sink_.Total(), 0u) << "a failed synchronous connect raises no event";
}

// The peer's accept queue is full, so the connect is never answered: a
// timed connect gives up at its time-out.
TEST_F(WnetTest, TimedConnectToSilentPeerEndsAtItsTimeout) {
  Listener listener(0);
  std::vector<int> fillers;
  // Nobody accepts, so these connects use up the small accept queue. The sockets are non-blocking
  // because some of them will never complete; the result of connect() is ignored for the same
  // reason.
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    // The listener's port is in host order and is converted here, while Loopback() is used as it
    // is, already in network order. The library calls take both in these same forms.
    a.sin_port = htons(listener.port());
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    fillers.push_back(fd);
  }
  usleep(50 * 1000);
  const auto start = Clock::now();
  EXPECT_EQ(WNET_TCP_Connect(Loopback(), listener.port(), 300, sink_.notify(), 0), 0u);
  const auto elapsed = Clock::now() - start;
  // The lower bound is 10 ms under the 300 ms time-out to allow for timer rounding; the upper one
  // leaves room for a busy machine.
  EXPECT_GE(elapsed, milliseconds(290));
  EXPECT_LT(elapsed, milliseconds(1500));
  for (int fd : fillers) close(fd);
}

TEST_F(WnetTest, AsyncConnectAnnouncesConnectedWithBothAddresses) {
  Listener listener;
  const uint32_t id = WNET_TCP_Connect(Loopback(), listener.port(), 0, sink_.notify(), 11);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_CONNECTED, 1, id));
  std::vector<Taken> events = Drain(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, WNET_EVENT_TCP_CONNECTED);
  EXPECT_EQ(events[0].remote_ip, Loopback());
  EXPECT_EQ(events[0].remote_port, listener.port());
  EXPECT_EQ(events[0].local_ip, Loopback());
  EXPECT_NE(events[0].local_port, 0);
  EXPECT_EQ(events[0].user, 11u);
  // The peer has not been accepted yet. The bytes wait in the kernel's buffer for that connection
  // until Accept and RecvExactly fetch them.
  EXPECT_EQ(WNET_TCP_Send(id, "ok", 2), WNET_OK);
  const int peer = listener.Accept();
  EXPECT_EQ(nettest::RecvExactly(peer, 2), "ok");
  close(peer);
  WNET_TCP_Close(id);
}

// A loopback handshake is usually complete when connect() returns, and the
// connection is then announced from the caller's thread while the socket
// thread may find it writable too: still one connected event, ahead of the
// peer's first bytes.
TEST_F(WnetTest, LoopbackConnectsAreAnnouncedOnceBeforeTheirData) {
  Listener listener;
  // The outcome depends on which thread gets there first, so the connect is repeated to give both
  // orders a chance.
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    const uint32_t id = WNET_TCP_Connect(Loopback(), listener.port(), 0, sink_.notify(), 0);
    ASSERT_NE(id, 0u);
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "hi", 2), 2);
    std::vector<Taken> events;
    // The two events may come in different polls, so they are gathered across calls until the last
    // one is data. A second connected event before the data would make the size 3; one after it
    // would keep the condition false until the wait fails.
    ASSERT_TRUE(WaitUntil([&] {
      for (Taken& t : Drain(id)) events.push_back(std::move(t));
      return !events.empty() && events.back().type == WNET_EVENT_TCP_DATA;
    }));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, WNET_EVENT_TCP_CONNECTED);
    EXPECT_EQ(events[1].type, WNET_EVENT_TCP_DATA);
    EXPECT_EQ(events[0].local_ip, Loopback());
    EXPECT_NE(events[0].local_port, 0);
    close(peer);
    WNET_TCP_Close(id);
  }
}

TEST_F(WnetTest, PeerThatClosesGivesExactlyOneClose) {
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  EXPECT_EQ(sink_.Total(), 0u) << "a synchronous connect raises no connected event";
  // The bytes are written before the close, so the receive event has to come ahead of the closed
  // event in the queue.
  ASSERT_TRUE(nettest::SendAll(peer, "last words", 10));
  close(peer);
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_CLOSED, 1, id));
  // Sending into the closed connection fails; it never brings a second close.
  EXPECT_NE(WNET_TCP_Send(id, "x", 1), WNET_OK);
  usleep(50 * 1000);
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CLOSED), 1u);
  std::vector<Taken> events = Drain(id);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].data, "last words");
  EXPECT_EQ(events[1].type, WNET_EVENT_TCP_CLOSED);
  // A close by the peer does not give the id back; the owner still has to close it. The first call
  // does that, and the second finds the id unused.
  EXPECT_EQ(WNET_TCP_Close(id), WNET_OK);
  EXPECT_EQ(WNET_TCP_Close(id), WNET_FAILED);
}

// A peer that reads nothing: sends are taken until more than the limit is
// queued, then refused with 8; once a queued buffer has gone out the owner
// is told it may send again, and every accepted byte arrives in order.
TEST_F(WnetTest, SendQueueLimitRefusesThenAnnouncesSendComplete) {
  Listener listener;
  int small = 4096;
  // Accepted sockets inherit the receive buffer size from the listening socket, so it is shrunk
  // before connecting. Small buffers on both sides leave little room in the kernel, so the
  // library's own queue fills soon.
  setsockopt(listener.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  int len = 4;
  ASSERT_EQ(WNET_TCP_SetParam(id, WNET_PARAM_SNDBUF, &small, &len), WNET_OK);
  uint32_t limit = 0;
  len = 4;
  ASSERT_EQ(WNET_TCP_GetParam(id, WNET_PARAM_SEND_QUEUE_SIZE, &limit, &len), WNET_OK);
  EXPECT_EQ(limit, 0x40000u);

  std::string expected;
  std::vector<char> chunk(60000);
  uint32_t result = WNET_OK;
  // In queued bytes, four chunks make 240,000, still within the limit of 262,144, so a fifth is
  // taken and brings 300,000; the next is refused. What the kernel's buffers absorb comes on top.
  // The bound of 100 rounds ends the loop if no refusal ever comes.
  for (int i = 0; i < 100 && result == WNET_OK; ++i) {
    // The pattern runs on from the stream offset, so lost or swapped chunks show up in the
    // comparison. A refused chunk is not added to expected, and its offset is used again by the
    // forced send below.
    for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<char>(nettest::PatternByte(expected.size() + k));
    result = WNET_TCP_Send(id, chunk.data(), static_cast<int>(chunk.size()));
    if (result == WNET_OK) expected.append(chunk.data(), chunk.size());
  }
  ASSERT_EQ(result, WNET_BUFFER_FULL);
  EXPECT_GT(expected.size(), 0x40000u);
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_SEND_COMPLETE), 0u);
  // A forced send is queued over the limit.
  for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<char>(nettest::PatternByte(expected.size() + k));
  ASSERT_EQ(WNET_TCP_SendOOB(id, chunk.data(), static_cast<int>(chunk.size())), WNET_OK);
  expected.append(chunk.data(), chunk.size());

  const std::string got = nettest::RecvExactly(peer, expected.size(), milliseconds(10000));
  ASSERT_EQ(got.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, which are hundreds of
  // kilobytes long.
  EXPECT_TRUE(got == expected) << "the stream was reordered or corrupted";
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_SEND_COMPLETE, 1, id));
  std::vector<Taken> events = Drain(id);
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0].type, WNET_EVENT_TCP_SEND_COMPLETE);
  EXPECT_EQ(WNET_TCP_Send(id, "more", 4), WNET_OK);
  EXPECT_EQ(nettest::RecvExactly(peer, 4), "more");
  close(peer);
}

// 100 MB to an owner that stops taking events for a while: the library stops
// reading (the peer's sends wait) rather than dropping what does not fit,
// and every byte arrives.
TEST_F(WnetTest, HundredMegabytesToASlowOwnerArriveWhole) {
  constexpr size_t kTotal = 100u << 20;
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  std::atomic<size_t> written{0};
  std::string sent_digest;
  // The writer hashes each block and sends it, then closes the peer, which gives the main loop its
  // closing event. The counter is atomic because the main thread polls it meanwhile; sent_digest
  // is a plain string and may be read only after join().
  std::thread writer([&] {
    Sha256 sha;
    std::vector<uint8_t> block(256 * 1024);
    size_t at = 0;
    while (at < kTotal) {
      // 104,857,600 bytes are exactly 400 blocks of 262,144, so the shorter last block occurs only
      // if kTotal is changed.
      const size_t n = std::min(block.size(), kTotal - at);
      for (size_t k = 0; k < n; ++k) block[k] = nettest::PatternByte(at + k);
      sha.Update(block.data(), n);
      if (!nettest::SendAll(peer, block.data(), n)) break;
      at += n;
      written.store(at);
    }
    sent_digest = sha.Final();
    close(peer);
  });

  // Take nothing until the writer is held up: the queue fills and reading
  // stops, so the peer cannot get far.
  size_t last = 0;
  // The writer counts as held up after five samples in a row, 20 ms apart, with no progress; a
  // change in the counter starts the count again.
  for (int still = 0; still < 5;) {
    usleep(20 * 1000);
    const size_t now = written.load();
    still = now == last ? still + 1 : 0;
    last = now;
  }
  EXPECT_LT(written.load(), kTotal / 2) << "the library kept reading with a full queue";

  Sha256 sha;
  size_t received = 0;
  bool closed = false;
  int pauses = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!closed && Clock::now() < deadline) {
    // Events are popped one at a time rather than with Drain, so the rest stay queued during the
    // pauses and keep the pressure on. The data is hashed before the event is freed, since pData
    // belongs to it.
    WNET_EVENT* e = WNET_TCP_PopupMsg(id, 0);
    if (!e) {
      usleep(200);
      continue;
    }
    if (e->nEventType == WNET_EVENT_TCP_RECV_COMPLETE) {
      sha.Update(e->pData, e->nDataLen);
      received += e->nDataLen;
      // Stay slow now and then, so reading stops and resumes repeatedly.
      if (received / (16u << 20) > static_cast<size_t>(pauses)) {
        // One pause for each full 16 MB received: 100 MB gives 100 / 16 = 6 whole steps, so six
        // pauses of 30 ms in all.
        ++pauses;
        usleep(30 * 1000);
      }
    } else {
      EXPECT_EQ(e->nEventType, WNET_EVENT_TCP_CLOSED);
      closed = true;
    }
    WNET_TCP_FreeMsg(id, e);
  }
  writer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(received, kTotal);
  EXPECT_TRUE(sha.Final() == sent_digest) << "bytes were lost or changed";
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CLOSED), 1u);
  EXPECT_EQ(WNET_TCP_Close(id), WNET_OK);
}

// The whole table: ids 256 to 1255 handed out in order, the 1,001st
// connection refused at once, and a freed id handed out again.
TEST_F(WnetTest, ThousandConnectionsFillTheTable) {
  ASSERT_TRUE(nettest::RaiseFdLimit(4096)) << "cannot raise the descriptor limit";
  // None of these connections is accepted; they stay in the listener's queue, which therefore
  // needs room for the 1,000 and for the one that later replaces id 700.
  Listener listener(1100);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t id = WNET_TCP_Connect(Loopback(), listener.port(), 0, sink_.notify(), 0);
    ASSERT_EQ(id, 256u + i);
    ids.push_back(id);
  }
  const auto start = Clock::now();
  EXPECT_EQ(WNET_TCP_Connect(Loopback(), listener.port(), 0, sink_.notify(), 0), 0u);
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  // The 0 in place of an id counts events of all connections together.
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_CONNECTED, 1000, 0, milliseconds(20000)));
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_CONNECT_FAILED), 0u);
  for (uint32_t id : ids) Drain(id);
  EXPECT_EQ(WNET_TCP_Close(700), WNET_OK);
  // With every other slot taken, 700 is the only id left to hand out. The loop below then closes
  // the new connection under that number, so each close still succeeds.
  EXPECT_EQ(WNET_TCP_Connect(Loopback(), listener.port(), 0, sink_.notify(), 0), 700u);
  for (uint32_t id : ids) EXPECT_EQ(WNET_TCP_Close(id), WNET_OK);
}

// Connections whose descriptors lie above 1023 are served like any other.
TEST_F(WnetTest, ConnectionsAboveDescriptor1023Work) {
  ASSERT_TRUE(nettest::RaiseFdLimit(4096)) << "cannot raise the descriptor limit";
  std::vector<int> fillers;
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  while (true) {
    // Duplicating from 0 upwards takes the lowest free descriptor each time, so the loop fills
    // every gap. When it passes 1100, no number below that is free, and sockets opened afterwards
    // must lie above 1023, beyond what select() can hold in an fd_set.
    const int fd = fcntl(null_fd, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    fillers.push_back(fd);
    if (fd > 1100) break;
  }
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GT(probe, 1023);
  close(probe);

  Listener listener;
  std::vector<std::pair<uint32_t, int>> pairs;
  for (int i = 0; i < 3; ++i) {
    int peer;
    const uint32_t id = ConnectPair(listener, &peer);
    pairs.emplace_back(id, peer);
  }
  for (auto& [id, peer] : pairs) {
    const std::string text = "to " + std::to_string(id);
    ASSERT_EQ(WNET_TCP_Send(id, text.data(), static_cast<int>(text.size())), WNET_OK);
    EXPECT_EQ(nettest::RecvExactly(peer, text.size()), text);
    ASSERT_TRUE(nettest::SendAll(peer, "back", 4));
    ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, 1, id));
    // The peer is closed only after its data was announced, so the two events have a fixed order.
    close(peer);
    ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_CLOSED, 1, id));
    std::vector<Taken> events = Drain(id);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].data, "back");
    WNET_TCP_Close(id);
  }
  for (int fd : fillers) close(fd);
  close(null_fd);
}

TEST_F(WnetTest, BadInputIsRefusedWithItsCode) {
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  const std::vector<char> big(65536, 'b');
  // The argument cases use a live connection, so a refusal can only come from the arguments. Ids
  // outside 256 to 1255 give WNET_BAD_SOCK_ID: 1256 is one past the last. 300 lies inside the
  // range but is unused, hence WNET_FAILED.
  struct SendCase {
    const char* name;
    uint32_t id;
    const char* data;
    int length;
    uint32_t expected;
  };
  for (const SendCase& c : {SendCase{"length 0", id, "x", 0, WNET_INVALID_ARG},
                            SendCase{"negative length", id, "x", -1, WNET_INVALID_ARG},
                            SendCase{"null data", id, nullptr, 1, WNET_INVALID_ARG},
                            SendCase{"65,536 bytes", id, big.data(), 65536, WNET_INVALID_ARG},
                            SendCase{"65,535 bytes", id, big.data(), 65535, WNET_OK},
                            SendCase{"beyond the table", 1256, "x", 1, WNET_BAD_SOCK_ID},
                            SendCase{"listen range", 5, "x", 1, WNET_BAD_SOCK_ID},
                            SendCase{"id 0", 0, "x", 1, WNET_BAD_SOCK_ID},
                            SendCase{"unused id", 300, "x", 1, WNET_FAILED}}) {
    EXPECT_EQ(WNET_TCP_Send(c.id, c.data, c.length), c.expected) << c.name;
  }

  // length_after is what the call must leave in the length: mostly 4, the true size, even when the
  // call is refused. Reading the send buffer with length 2 leaves it at 2. With a null length it
  // is not checked.
  struct ParamCase {
    const char* name;
    bool set;
    int param;
    int length;
    bool null_value;
    bool null_length;
    uint32_t expected;
    int length_after;
  };
  for (const ParamCase& c : {ParamCase{"set short", true, WNET_PARAM_SEND_QUEUE_SIZE, 2, false, false, WNET_FAILED, 4},
                             ParamCase{"get short", false, WNET_PARAM_IDLE_TIMEOUT, 3, false, false, WNET_FAILED, 4},
                             ParamCase{"set null value", true, WNET_PARAM_IDLE_TIMEOUT, 4, true, false, WNET_FAILED, 4},
                             ParamCase{"null length", true, WNET_PARAM_SEND_QUEUE_SIZE, 4, false, true, WNET_FAILED, 0},
                             ParamCase{"recv queue", true, WNET_PARAM_RECV_QUEUE_SIZE, 4, false, false, WNET_NOT_SUPPORTED, 4},
                             ParamCase{"udp only", false, WNET_PARAM_MULTICAST_TTL, 4, false, false, WNET_NOT_SUPPORTED, 4},
                             ParamCase{"listen only", true, WNET_PARAM_ACCEPT_TIMEOUT, 4, false, false, WNET_NOT_SUPPORTED, 4},
                             ParamCase{"unknown", false, 0x7777, 4, false, false, WNET_NOT_SUPPORTED, 4},
                             ParamCase{"sndbuf short get", false, WNET_PARAM_SNDBUF, 2, false, false, WNET_OK, 2},
                             ParamCase{"long set", true, WNET_PARAM_IDLE_TIMEOUT, 8, false, false, WNET_OK, 4}}) {
    // Eight bytes wide so that the case with length 8 stays inside real storage. On a
    // little-endian machine its first four bytes read as 60000 too.
    uint64_t value = 60000;
    int length = c.length;
    void* v = c.null_value ? nullptr : &value;
    int* l = c.null_length ? nullptr : &length;
    const uint32_t result = c.set ? WNET_TCP_SetParam(id, c.param, v, l) : WNET_TCP_GetParam(id, c.param, v, l);
    EXPECT_EQ(result, c.expected) << c.name;
    if (!c.null_length) {
      EXPECT_EQ(length, c.length_after) << c.name;
    }
  }

  EXPECT_EQ(WNET_TCP_SetNotify(id, nullptr), WNET_INVALID_ARG);
  EXPECT_EQ(WNET_TCP_PopupMsg(300, 0), nullptr);
  EXPECT_EQ(WNET_TCP_PopupMsg(0xFFFFFFFF, 0), nullptr);
  EXPECT_EQ(WNET_TCP_Connect(Loopback(), listener.port(), 0, nullptr, 0), 0u);
  EXPECT_EQ(WNET_TCP_Connect(0, listener.port(), 0, sink_.notify(), 0), 0u);
  EXPECT_EQ(WNET_TCP_Connect(Loopback(), 0, 0, sink_.notify(), 0), 0u);
  // Ids 1..255 of the shared functions belong to the listen manager, which
  // has no listening socket under them here; WNET_TCP_Close always goes to
  // the connection manager.
  int len = 4;
  uint32_t value = 0;
  EXPECT_EQ(WNET_TCP_SetNotify(255, sink_.notify()), WNET_FAILED);
  EXPECT_EQ(WNET_TCP_GetParam(5, WNET_PARAM_ACCEPT_TIMEOUT, &value, &len), WNET_FAILED);
  EXPECT_EQ(WNET_TCP_PopupMsg(255, 0), nullptr);
  EXPECT_EQ(WNET_TCP_Close(5), WNET_BAD_SOCK_ID);
  // Id 0 belongs to neither manager's range, so it is a bad id, whereas 255 above is in range but
  // empty.
  EXPECT_EQ(WNET_TCP_SetNotify(0, sink_.notify()), WNET_BAD_SOCK_ID);
  WNET_TCP_FreeMsg(id, nullptr);

  EXPECT_EQ(WNET_TCP_Close(id), WNET_OK);
  EXPECT_EQ(WNET_TCP_Close(id), WNET_FAILED);
  EXPECT_EQ(WNET_TCP_Send(id, "x", 1), WNET_FAILED);
  close(peer);
}

TEST_F(WnetTest, PauseReadHoldsDataUntilResumed) {
  Listener listener;
  int peer;
  const uint32_t id = ConnectPair(listener, &peer);
  // Reading is paused before the peer sends, so the bytes cannot slip through in a read already
  // under way.
  ASSERT_EQ(WNET_TCP_PauseRead(id, TRUE), WNET_OK);
  ASSERT_TRUE(nettest::SendAll(peer, "held", 4));
  usleep(50 * 1000);
  EXPECT_EQ(sink_.Total(), 0u);
  ASSERT_EQ(WNET_TCP_PauseRead(id, FALSE), WNET_OK);
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, 1, id));
  std::vector<Taken> events = Drain(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "held");
  close(peer);
}

TEST_F(WnetTest, UdpLocalAddressProbe) {
  // Both outputs start nonzero so that the refused call can be seen to clear them.
  uint32_t ip = 1;
  uint16_t port = 1;
  const uint32_t zero = 0;
  const uint16_t remote_port = 9;
  EXPECT_EQ(WNET_GetUdpLocalIpAndPort(&ip, &port, &zero, &remote_port), FALSE);
  EXPECT_EQ(ip, 0u);
  EXPECT_EQ(port, 0);
  const uint32_t loopback = Loopback();
  EXPECT_EQ(WNET_GetUdpLocalIpAndPort(&ip, &port, &loopback, &remote_port), TRUE);
  EXPECT_EQ(ip, Loopback());
  EXPECT_NE(port, 0);
  // The broadcast address is answered with TRUE but leaves the outputs alone; the 7s prove that
  // nothing was written.
  ip = 7;
  port = 7;
  const uint32_t broadcast = 0xFFFFFFFF;
  EXPECT_EQ(WNET_GetUdpLocalIpAndPort(&ip, &port, &broadcast, &remote_port), TRUE);
  EXPECT_EQ(ip, 7u);
  EXPECT_EQ(port, 7);
  EXPECT_EQ(WNET_GetUdpLocalIpAndPort(nullptr, &port, &loopback, &remote_port), FALSE);
}

// ---- Through real proxies ----------------------------------------------------

using proxytest::EchoServer;
using proxytest::PeerStatus;
using proxytest::ProxyPeer;

struct ProxyCase {
  const char* name;
  ProxyPeer::Kind kind;
  uint32_t type;
  ProxyPeer::Credentials credentials;
};

// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

class WnetProxyTest : public WnetTest, public ::testing::WithParamInterface<ProxyCase> {};

// An asynchronous connect through the proxy, then data both ways as events.
TEST_P(WnetProxyTest, ConnectsAndCarriesDataThroughTheProxy) {
  const ProxyCase& c = GetParam();
  EchoServer echo;
  ProxyPeer proxy(c.kind, c.credentials);
  const PeerStatus status = proxy.Start();
  // A proxy program that is not installed skips the case; one that is there but does not start
  // fails it.
  if (status == PeerStatus::kMissing) GTEST_SKIP() << proxy.why();
  ASSERT_EQ(status, PeerStatus::kStarted) << proxy.why();

  WNET_PROXY p;
  std::memset(&p, 0, sizeof(p));
  p.nProxyType = c.type;
  std::strcpy(p.szProxyHost, "127.0.0.1");
  p.wProxyPort = proxy.port();
  std::snprintf(p.szProxyUser, sizeof(p.szProxyUser), "%s", proxy.credentials().user.c_str());
  std::snprintf(p.szProxyPassword, sizeof(p.szProxyPassword), "%s", proxy.credentials().password.c_str());
  // The check opens a tunnel of its own to the echo server, which is the first of the two counted
  // at the end. SetProxy has to come before the connect that is meant to use it.
  EXPECT_EQ(WNET_TestProxy(&p, "127.0.0.1", echo.port()), WNET_OK);
  ASSERT_EQ(WNET_SetProxy(&p), WNET_OK);

  const uint32_t id = WNET_TCP_Connect(Loopback(), echo.port(), 0, sink_.notify(), 0);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_CONNECTED, 1, id));
  std::string sent;
  // 20 pieces of 5,000 bytes make 100,000, under the default queue limit of 262,144, so every send
  // must be taken even if nothing has left yet. Each piece has its own letter, A to T, which makes
  // a wrong order visible.
  for (int i = 0; i < 20; ++i) {
    std::string piece(5000, static_cast<char>('A' + i));
    ASSERT_EQ(WNET_TCP_Send(id, piece.data(), static_cast<int>(piece.size())), WNET_OK);
    sent += piece;
  }
  std::string got;
  ASSERT_TRUE(WaitUntil([&] {
    for (const Taken& t : Drain(id)) got += t.data;
    return got.size() >= sent.size();
  }, milliseconds(10000)));
  EXPECT_TRUE(got == sent) << "data through the proxy differs";
  // One tunnel for the test of the proxy, one for the connection.
  EXPECT_EQ(echo.accepted(), 2);
  WNET_TCP_Close(id);
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, WnetProxyTest,
    ::testing::Values(ProxyCase{"dante_socks4", ProxyPeer::Kind::kDante, WNET_PROXY_SOCKS4, {}},
                      ProxyCase{"dante_socks5", ProxyPeer::Kind::kDante, WNET_PROXY_SOCKS5, {}},
                      ProxyCase{"microsocks_socks5_user", ProxyPeer::Kind::kMicrosocksUser,
                                WNET_PROXY_SOCKS5, {"alice", "s3cret-pw"}},
                      ProxyCase{"tinyproxy_http", ProxyPeer::Kind::kTinyproxy, WNET_PROXY_HTTP, {}},
                      ProxyCase{"tinyproxy_http_basic", ProxyPeer::Kind::kTinyproxyBasic,
                                WNET_PROXY_HTTP, {"alice", "s3cret"}}),
    [](const ::testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.name); });

// A proxy that accepts and never answers holds a timed connect no longer
// than its time-out, whatever the proxy type.
TEST_F(WnetTest, SilentProxyHonoursTheConnectTimeout) {
  Listener silent;
  for (uint32_t type : {WNET_PROXY_SOCKS4, WNET_PROXY_SOCKS5, WNET_PROXY_HTTP}) {
    WNET_PROXY p;
    std::memset(&p, 0, sizeof(p));
    p.nProxyType = type;
    std::strcpy(p.szProxyHost, "127.0.0.1");
    p.wProxyPort = silent.port();
    WNET_SetProxy(&p);
    const auto start = Clock::now();
    EXPECT_EQ(WNET_TCP_Connect(Loopback(), 80, 300, sink_.notify(), 0), 0u) << type;
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(250)) << type;
    EXPECT_LT(elapsed, milliseconds(1500)) << type;
    // Takes this round's connection off the queue so the next proxy type starts with an empty one;
    // if there is none, nothing is closed.
    const int fd = silent.Accept(milliseconds(100));
    if (fd >= 0) close(fd);
  }
  EXPECT_EQ(sink_.Total(), 0u);
}

}  // namespace
