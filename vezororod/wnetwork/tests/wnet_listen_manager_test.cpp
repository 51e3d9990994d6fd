// The listen manager with the real TCP manager behind it, on loopback:
// listen slots, hand-over on the first data, the accept time-out, a close
// that races with the hand-over, freeing a slot, running out of
// descriptors, and the routing of listen ids through the flat interface.
#include "vezororod/wnetwork/wnet_listen_manager.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "vezororod/wnetwork/tests/net_test_support.h"
#include "vezororod/wnetwork/wnetwork.h"

namespace WNET_NETWORK {
namespace {

using nettest::Clock;
using nettest::Loopback;
using nettest::NotifySink;
using nettest::WaitUntil;
using std::chrono::milliseconds;

// Drives a listen manager and a TCP manager with kernel sockets whose two ends both lie in this
// process. A connection is pending until its first bytes arrive; then an accepted event enters the
// listen queue and the owner is notified. A test pops that event, reads the socket id from it and
// carries on with the TCP manager. The work happens on other threads, so tests wait for a counter
// or a note before they look at a queue. Popped events belong to the test and must be freed while
// the global pools still exist.
int ConnectTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ADD_FAILURE() << "connect: " << strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// For a client this is the port the system picked at connect, the same number the accepting side
// sees as the remote port.
uint16_t LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// True when the peer closed the connection (recv gives 0 or a reset)
// before the limit.
bool SeesClose(int fd, milliseconds limit = milliseconds(3000)) {
  // An end of stream makes the descriptor readable as well, so POLLIN is enough to wake on a
  // close.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char c;
  // If data arrived instead, this takes one byte and answers false, so it suits connections on
  // which the test expects nothing to read.
  return recv(fd, &c, 1, 0) <= 0;
}

// An owner whose callback, once armed, stops the announcing thread at the
// next WNET_EVENT_TCP_ACCEPTED until the test opens the gate.
class GatedSink {
 public:
  GatedSink() {
    std::memset(&notify_, 0, sizeof(notify_));
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &GatedSink::Callback;
    // The object's address comes back as the last callback argument, which is how the static
    // function finds its sink.
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  const WBASE_NOTIFY* notify() const { return &notify_; }
  // Call this before sending the data whose hand-over is to be held. It works for one hold, since
  // held_ is not reset.
  void Arm() {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = true;
    open_ = false;
  }
  // True once the announcing thread sits inside the callback; from then on it does nothing else
  // until Open.
  bool WaitHeld() {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::seconds(5), [&] { return held_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  std::vector<NotifySink::Note> Notes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return notes_;
  }
  bool WaitCount(uint32_t type, uint32_t id, size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::seconds(5), [&] { return CountLocked(type, id) >= n; });
  }
  size_t Count(uint32_t type, uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    return CountLocked(type, id);
  }
  // Position of the first note, or -1.
  int IndexOf(uint32_t type, uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < notes_.size(); ++i) {
      if (notes_[i].type == type && notes_[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  // The caller must hold mutex_. It is not recursive, so the wait predicates use this and not
  // Count, which would lock it a second time. Each matching note adds 1, the value of a true
  // comparison.
  size_t CountLocked(uint32_t type, uint32_t id) {
    size_t n = 0;
    for (const auto& note : notes_) n += note.type == type && note.id == id;
    return n;
  }
  static int Callback(uint32_t, uint64_t type, int64_t id, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<GatedSink*>(user);
    std::unique_lock<std::mutex> hold(self->mutex_);
    // Recorded before any stop, so a held announcement is already visible in Notes and Count.
    self->notes_.push_back({static_cast<uint32_t>(type), static_cast<uint32_t>(id)});
    self->cv_.notify_all();
    if (type == WNET_EVENT_TCP_ACCEPTED && self->armed_) {
      // Disarmed at once: later accepted notes pass through without stopping.
      self->armed_ = false;
      self->held_ = true;
      self->cv_.notify_all();
      // The wait gives up mutex_, so the test can still read the notes and call Open. The
      // predicate also covers an Open that comes before the wait begins, because open_ stays true.
      self->cv_.wait(hold, [&] { return self->open_; });
    }
    return 1;
  }

  WBASE_NOTIFY notify_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool armed_ = false;
  bool held_ = false;
  bool open_ = true;
  std::vector<NotifySink::Note> notes_;
};

class ListenTest : public ::testing::Test {
 protected:
  // The order follows the dependencies: the TCP manager takes its buffers from the global pool,
  // and the listen manager hands connections to the TCP manager.
  void SetUp() override {
    ASSERT_EQ(CWNetGlobalConfig::Init(TRUE, nullptr), WNET_OK);
    ASSERT_EQ(tcp_.Start(CWNetGlobalConfig::m_pMemoryAllocator, 100), WNET_OK);
    ASSERT_EQ(listen_.Start(&tcp_), WNET_OK);
  }
  // Undone in reverse: the listen manager stops before the TCP manager it uses, and the pools go
  // last. The log is detached once both managers have stopped.
  void TearDown() override {
    for (int fd : clients_) close(fd);
    listen_.Stop();
    tcp_.Stop();
    CWNetGlobalConfig::SetLogInfo(nullptr, 0);
    CWNetGlobalConfig::Release();
  }
  // A listen id on a free port of 127.0.0.1; 0 when none worked.
  uint32_t Listen(const WBASE_NOTIFY* notify, uint16_t* port) {
    // The port was free when it was looked up, but another process may take it before the bind, so
    // a failure is tried again with a new port.
    for (int attempt = 0; attempt < 20; ++attempt) {
      *port = nettest::ClosedPort();
      const uint32_t id = listen_.AddListen(Loopback(), *port, notify);
      if (id != 0) return id;
    }
    return 0;
  }
  int Client(uint16_t port) {
    const int fd = ConnectTo(port);
    if (fd >= 0) clients_.push_back(fd);
    return fd;
  }
  // Empties the queue of one socket without waiting for more. The events go back to the pool
  // through the function passed along.
  std::vector<nettest::Taken> DrainTcp(uint32_t id) {
    std::vector<nettest::Taken> out;
    while (WNET_EVENT* e = tcp_.PopupMsg(id, 0)) {
      out.push_back(nettest::TakeEvent(e, [](WNET_EVENT* x) { CWNetGlobalConfig::FreeEvent(x); }));
    }
    return out;
  }

  // Outlives the threads that may still write a line.
  nettest::CaptureLogMgr log_;
  CEventTcpManager tcp_;
  CWNetListenManager listen_;
  NotifySink sink_;
  // Closed in TearDown. A test that closes its client itself uses ConnectTo directly, so that a
  // descriptor number is not closed twice, perhaps after it has been reused.
  std::vector<int> clients_;
};

TEST_F(ListenTest, StartAndSlotOperationsRefuseWhatTheyCannotServe) {
  // Never started successfully, so even id 1, which is in range, has nothing behind it.
  CWNetListenManager idle;
  EXPECT_EQ(idle.Start(nullptr), WNET_INVALID_ARG);
  EXPECT_EQ(idle.AddListen(Loopback(), nettest::ClosedPort(), sink_.notify()), 0u)
      << "not started";
  EXPECT_EQ(idle.PopupMsg(1, 0), nullptr);
  EXPECT_EQ(idle.SetNotify(1, sink_.notify()), WNET_FAILED);
  EXPECT_EQ(idle.RemoveListen(1), WNET_FAILED);

  CWNetGlobalConfig::SetLogInfo(&log_, 1);
  EXPECT_EQ(listen_.AddListen(Loopback(), 0, sink_.notify()), 0u);
  EXPECT_EQ(listen_.AddListen(Loopback(), nettest::ClosedPort(), nullptr), 0u);
  EXPECT_EQ(log_.CountContaining("AddListen"), 0u) << "refused without a line";
  // A port someone listens on already.
  nettest::Listener taken;
  EXPECT_EQ(listen_.AddListen(Loopback(), taken.port(), sink_.notify()), 0u);
  // Unlike the bad arguments above, a failed bind depends on the system and leaves a line.
  EXPECT_EQ(log_.CountContaining("bind failed"), 1u);

  // Valid ids run from 1 to 63: 0 and 64 lie just outside, and 255 is well past the end.
  for (uint32_t id : {0u, 64u, 255u}) {
    EXPECT_EQ(listen_.PopupMsg(id, 0), nullptr) << id;
    EXPECT_EQ(listen_.SetNotify(id, sink_.notify()), WNET_FAILED) << id;
    EXPECT_EQ(listen_.RemoveListen(id), WNET_FAILED) << id;
  }
  // In range, but no AddListen has succeeded so far in this test, so the failed bind above must
  // have left slot 1 free.
  EXPECT_EQ(listen_.SetNotify(1, sink_.notify()), WNET_FAILED) << "a free slot";
}

TEST_F(ListenTest, SixtyThreeListenSlotsAndTheLowestFreeOneIsReused) {
  std::vector<uint16_t> ports;
  // Ids are handed out from 1 upwards without gaps, so the port of id n is stored at ports[n - 1].
  for (uint32_t expected = 1; expected <= kMaxListenSocks; ++expected) {
    uint16_t port = 0;
    ASSERT_EQ(Listen(sink_.notify(), &port), expected);
    ports.push_back(port);
  }
  uint16_t port = 0;
  // The helper tries twenty ports and all are refused, since it is slots that have run out.
  EXPECT_EQ(Listen(sink_.notify(), &port), 0u) << "the 64th";
  EXPECT_EQ(listen_.RemoveListen(5), WNET_OK);
  EXPECT_EQ(listen_.RemoveListen(5), WNET_FAILED);
  EXPECT_EQ(Listen(sink_.notify(), &port), 5u);
  // A removed slot's port is free again.
  EXPECT_EQ(listen_.RemoveListen(7), WNET_OK);
  // ports[6] is the port of id 7. Binding it again works only if RemoveListen really closed the
  // old listen socket.
  EXPECT_EQ(listen_.AddListen(Loopback(), ports[6], sink_.notify()), 7u);
}

// The expected result holds for SetParam and GetParam alike.
struct ListenParamCase {
  const char* name;
  uint32_t id;
  int param;
  int length;
  uint32_t expected;
};

TEST_F(ListenTest, OnlyTheAcceptTimeoutIsAParameter) {
  uint16_t port = 0;
  const uint32_t id = Listen(sink_.notify(), &port);
  ASSERT_EQ(id, 1u);
  // The length must be exactly 4; a larger buffer is refused just like a smaller one.
  const ListenParamCase cases[] = {
      {"accept time-out", id, WNET_PARAM_ACCEPT_TIMEOUT, 4, WNET_OK},
      {"length 2", id, WNET_PARAM_ACCEPT_TIMEOUT, 2, WNET_FAILED},
      {"length 8", id, WNET_PARAM_ACCEPT_TIMEOUT, 8, WNET_FAILED},
      {"idle time-out", id, WNET_PARAM_IDLE_TIMEOUT, 4, WNET_FAILED},
      {"free slot", 2, WNET_PARAM_ACCEPT_TIMEOUT, 4, WNET_FAILED},
      {"id 64", 64, WNET_PARAM_ACCEPT_TIMEOUT, 4, WNET_FAILED},
  };
  for (const ListenParamCase& c : cases) {
    uint32_t value = 5000;
    // A fresh copy for each case, because the call gets a pointer to it.
    int length = c.length;
    EXPECT_EQ(listen_.SetParam(c.id, c.param, &value, &length), c.expected) << c.name;
    EXPECT_EQ(listen_.GetParam(c.id, c.param, &value, &length), c.expected) << c.name;
  }
  uint32_t value = 0;
  int length = 4;
  EXPECT_EQ(listen_.SetParam(id, WNET_PARAM_ACCEPT_TIMEOUT, nullptr, &length), WNET_FAILED);
  ASSERT_EQ(listen_.GetParam(id, WNET_PARAM_ACCEPT_TIMEOUT, &value, &length), WNET_OK);
  // Still the value from the first case: the refused calls, including the one with a null value,
  // changed nothing.
  EXPECT_EQ(value, 5000u);
  EXPECT_EQ(listen_.GetCheckPeriod(), 5000u) << "lowered to the shortest time-out";
  // With 20000 the period could be longer, but it stays at 5000; checking more often than needed
  // does no harm to the longer time-out.
  value = 20000;
  ASSERT_EQ(listen_.SetParam(id, WNET_PARAM_ACCEPT_TIMEOUT, &value, &length), WNET_OK);
  EXPECT_EQ(listen_.GetCheckPeriod(), 5000u) << "never raised again";
}

// The listener hears of a connection only when its first data arrives:
// first (listen id, accepted) with the event in the listen queue, then
// (socket id, data) from the connection itself.
TEST_F(ListenTest, ConnectionIsHandedOverOnItsFirstData) {
  uint16_t port = 0;
  const uint32_t lid = Listen(sink_.notify(), &port);
  ASSERT_NE(lid, 0u);
  const int client = Client(port);
  // Shows that the accept thread has taken the connection, so the silence checked next is not
  // merely a connection nobody has noticed yet.
  ASSERT_TRUE(WaitUntil([&] { return listen_.GetPendingCount() == 1; }));
  EXPECT_EQ(sink_.Total(), 0u) << "nothing is said before the first data";
  EXPECT_EQ(listen_.PopupMsg(lid, 0), nullptr);

  ASSERT_TRUE(nettest::SendAll(client, "hello", 5));
  // The data note comes after the accepted note, so once it is here both can be examined.
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, 1));
  const std::vector<NotifySink::Note> notes = sink_.Notes();
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0].type, WNET_EVENT_TCP_ACCEPTED);
  EXPECT_EQ(notes[0].id, lid);
  EXPECT_EQ(notes[1].type, WNET_EVENT_TCP_RECV_COMPLETE);
  const uint32_t sid = notes[1].id;
  // Connection ids start above the range of listen ids, so one number cannot mean both.
  EXPECT_GE(sid, kTcpFirstSockId);

  WNET_EVENT* accepted = listen_.PopupMsg(lid, 0);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->nEventType, WNET_EVENT_TCP_ACCEPTED);
  // The note gave the listen id; the event is what tells the owner which socket it has received.
  EXPECT_EQ(accepted->nSockID, sid);
  EXPECT_EQ(accepted->dwRemoteIP, Loopback());
  EXPECT_EQ(accepted->wRemotePort, LocalPort(client));
  EXPECT_EQ(accepted->dwLocalIP, Loopback());
  EXPECT_EQ(accepted->wLocalPort, port);
  EXPECT_EQ(accepted->u64UserData, 0u);
  CWNetGlobalConfig::FreeEvent(accepted);
  EXPECT_EQ(listen_.PopupMsg(lid, 0), nullptr);

  std::vector<nettest::Taken> events = DrainTcp(sid);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "hello");
  ASSERT_EQ(tcp_.Send(sid, "back", 4, FALSE), WNET_OK);
  EXPECT_EQ(nettest::RecvExactly(client, 4), "back");
  EXPECT_EQ(listen_.GetPendingCount(), 0u);
  EXPECT_EQ(listen_.GetAcceptCount(), 1u);
  EXPECT_EQ(tcp_.Close(sid), WNET_OK);
}

// The accepting side's end of a session's connection retransmits at most a
// second apart too (where the kernel can cap it): after an outage the data it
// owes the peer must not wait seconds behind a doubled back-off.
TEST_F(ListenTest, AcceptedConnectionRetransmitsAtMostASecondApart) {
  uint16_t port = 0;
  const uint32_t lid = Listen(sink_.notify(), &port);
  ASSERT_NE(lid, 0u);
  const int client = Client(port);
  ASSERT_TRUE(WaitUntil([&] { return listen_.GetPendingCount() == 1; }));
  // Finds the accepting end in this process by its port pair, since a pending connection has not
  // been announced and its id is unknown to the test.
  const int fd = nettest::ConnectionDescriptor(port, LocalPort(client));
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(nettest::NagleOff(fd));
  // The client's socket shows whether the kernel offers the cap at all: a negative answer there
  // means there is nothing to compare.
  if (nettest::RetransmitGapCapMs(client) >= 0) {
    EXPECT_EQ(nettest::RetransmitGapCapMs(fd), 1000);
  }
}

TEST_F(ListenTest, SilentConnectionIsClosedAtItsAcceptTimeout) {
  uint16_t port = 0;
  const uint32_t lid = Listen(sink_.notify(), &port);
  ASSERT_NE(lid, 0u);
  uint32_t timeout = 200;
  int length = 4;
  ASSERT_EQ(listen_.SetParam(lid, WNET_PARAM_ACCEPT_TIMEOUT, &timeout, &length), WNET_OK);
  // Taken before the connect, so the measured time covers the whole time-out.
  const auto start = Clock::now();
  const int client = Client(port);
  ASSERT_TRUE(SeesClose(client)) << "closed at its time-out";
  const auto waited = Clock::now() - start;
  // 20 ms below the time-out of 200 ms, as room for timer rounding. The upper bound demands that
  // overdue connections are looked for often enough to honour so short a time-out.
  EXPECT_GE(waited, milliseconds(180));
  EXPECT_LT(waited, milliseconds(2000));
  EXPECT_EQ(sink_.Total(), 0u) << "the listener never saw it";
  EXPECT_EQ(listen_.PopupMsg(lid, 0), nullptr);
  EXPECT_EQ(listen_.GetPendingCount(), 0u);
  // The socket is given back on another thread, perhaps a little after the peer sees the close,
  // hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return tcp_.GetInUse() == 0; })) << "its socket was freed";
}

TEST_F(ListenTest, CloseBeforeAnyDataIsQuiet) {
  uint16_t port = 0;
  ASSERT_NE(Listen(sink_.notify(), &port), 0u);
  // Opened without the fixture's list, because the test closes it itself.
  const int client = ConnectTo(port);
  ASSERT_TRUE(WaitUntil([&] { return listen_.GetPendingCount() == 1; }));
  close(client);
  // Both counts matter: the listen manager must forget the connection and the TCP manager must
  // free its socket.
  ASSERT_TRUE(WaitUntil([&] { return listen_.GetPendingCount() == 0 && tcp_.GetInUse() == 0; }));
  EXPECT_EQ(sink_.Total(), 0u);
}

// A connection whose data and close both reach the accept thread before its
// hand-over: handed over, then announced as data and as closed, once, and
// the owner takes the data before the close.
TEST_F(ListenTest, DataThenCloseBeforeTheHandOverAreAnnouncedInOrder) {
  GatedSink gated;
  uint16_t port = 0;
  const uint32_t lid = Listen(gated.notify(), &port);
  ASSERT_NE(lid, 0u);
  const int first = Client(port);
  // Waiting here fixes the order of acceptance, and with it the ids: a fresh TCP manager gives the
  // first connection kTcpFirstSockId and the second the next number.
  ASSERT_TRUE(WaitUntil([&] { return listen_.GetPendingCount() == 1; }));
  const int second = ConnectTo(port);
  ASSERT_TRUE(WaitUntil([&] { return listen_.GetPendingCount() == 2; }));
  const uint32_t first_id = kTcpFirstSockId;
  const uint32_t second_id = kTcpFirstSockId + 1;

  // The first hand-over holds the accept thread ...
  gated.Arm();
  ASSERT_TRUE(nettest::SendAll(first, "1", 1));
  ASSERT_TRUE(gated.WaitHeld());
  // ... while the second connection delivers its data and closes.
  ASSERT_TRUE(nettest::SendAll(second, "data", 4));
  close(second);
  // Two queued events are the data and the close. With both present before the gate opens, the
  // hand-over finds a connection that has already ended.
  ASSERT_TRUE(WaitUntil([&] { return tcp_.GetEventCount(second_id) == 2; }));
  gated.Open();

  ASSERT_TRUE(gated.WaitCount(WNET_EVENT_TCP_CLOSED, second_id, 1));
  ASSERT_TRUE(gated.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, first_id, 1));
  const std::vector<NotifySink::Note> notes = gated.Notes();
  int accepted_second = -1;
  // Accepted notes carry the listen id for both connections, so the second one can be told only by
  // its place: the loop keeps the last index it finds.
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].type == WNET_EVENT_TCP_ACCEPTED && notes[i].id == lid) {
      accepted_second = static_cast<int>(i);  // the last one belongs to the second
    }
  }
  const int data_second = gated.IndexOf(WNET_EVENT_TCP_RECV_COMPLETE, second_id);
  const int closed_second = gated.IndexOf(WNET_EVENT_TCP_CLOSED, second_id);
  EXPECT_EQ(gated.Count(WNET_EVENT_TCP_ACCEPTED, lid), 2u);
  EXPECT_LT(accepted_second, data_second);
  EXPECT_LT(data_second, closed_second);
  // Leaves time for a second close notice to turn up before the count is checked.
  usleep(30 * 1000);
  EXPECT_EQ(gated.Count(WNET_EVENT_TCP_CLOSED, second_id), 1u) << "one close notice";

  std::vector<nettest::Taken> events = DrainTcp(second_id);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, WNET_EVENT_TCP_RECV_COMPLETE);
  EXPECT_EQ(events[0].data, "data");
  EXPECT_EQ(events[1].type, WNET_EVENT_TCP_CLOSED);
  // The peer is gone, yet the id stays in use until the owner closes it, so this still succeeds.
  EXPECT_EQ(tcp_.Close(second_id), WNET_OK);
  EXPECT_EQ(tcp_.Close(first_id), WNET_OK);
  while (WNET_EVENT* e = listen_.PopupMsg(lid, 0)) CWNetGlobalConfig::FreeEvent(e);
}

// Freeing a slot closes what the listener does not own: pending
// connections and handed-over ones whose event it never took. What it took
// stays its own.
TEST_F(ListenTest, RemoveListenClosesPendingAndUntakenConnections) {
  uint16_t port = 0;
  const uint32_t lid = Listen(sink_.notify(), &port);
  ASSERT_NE(lid, 0u);
  const int taken = Client(port);
  ASSERT_TRUE(nettest::SendAll(taken, "t", 1));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_ACCEPTED, 1, lid));
  WNET_EVENT* e = listen_.PopupMsg(lid, 0);
  ASSERT_NE(e, nullptr);
  // Popping the event makes the connection the owner's, and RemoveListen must leave it alone from
  // here on.
  const uint32_t taken_id = e->nSockID;
  CWNetGlobalConfig::FreeEvent(e);

  const int untaken = Client(port);
  ASSERT_TRUE(nettest::SendAll(untaken, "u", 1));
  // The accepted note is out but its event stays in the listen queue, which is what makes this
  // connection untaken.
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_ACCEPTED, 2, lid));
  const int pending = Client(port);
  // The third client sends nothing and so remains the single pending connection.
  ASSERT_TRUE(WaitUntil([&] { return listen_.GetPendingCount() == 1; }));

  ASSERT_EQ(listen_.RemoveListen(lid), WNET_OK);
  EXPECT_TRUE(SeesClose(pending));
  EXPECT_TRUE(SeesClose(untaken));
  ASSERT_EQ(tcp_.Send(taken_id, "still", 5, FALSE), WNET_OK);
  EXPECT_EQ(nettest::RecvExactly(taken, 5), "still");
  EXPECT_EQ(listen_.PopupMsg(lid, 0), nullptr);
  // Of the three connections only the taken one is left.
  EXPECT_EQ(tcp_.GetInUse(), 1u);
  DrainTcp(taken_id);
  EXPECT_EQ(tcp_.Close(taken_id), WNET_OK);
}

// Many connections at once: every accept pass ends on "nothing more
// waiting", which is never a listen error.
TEST_F(ListenTest, DrainingTheBacklogIsNeverAListenError) {
  uint16_t port = 0;
  const uint32_t lid = Listen(sink_.notify(), &port);
  ASSERT_NE(lid, 0u);
  constexpr int kClients = 40;
  // Connections are made first and data is sent afterwards, so many of them can be waiting at the
  // same time.
  for (int i = 0; i < kClients; ++i) ASSERT_GE(Client(port), 0);
  for (int fd : clients_) ASSERT_TRUE(nettest::SendAll(fd, "x", 1));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_ACCEPTED, kClients, lid));
  EXPECT_EQ(sink_.Count(WNET_EVENT_TCP_LISTEN_ERROR), 0u);
  EXPECT_EQ(listen_.GetListenErrorCount(), 0u);
  int accepted = 0;
  while (WNET_EVENT* e = listen_.PopupMsg(lid, 0)) {
    EXPECT_EQ(e->nEventType, WNET_EVENT_TCP_ACCEPTED);
    DrainTcp(e->nSockID);
    // The id is read from the event, so the event is freed last.
    tcp_.Close(e->nSockID);
    CWNetGlobalConfig::FreeEvent(e);
    ++accepted;
  }
  // An exact match: no connection was lost, and none was announced twice.
  EXPECT_EQ(accepted, kClients);
}

// Out of descriptors, accepting pauses with one line and no listen error,
// and resumes once descriptors are free again.
TEST_F(ListenTest, AcceptPausesWhileTheProcessIsOutOfDescriptors) {
  CWNetGlobalConfig::SetLogInfo(&log_, 1);
  uint16_t port = 0;
  const uint32_t lid = Listen(sink_.notify(), &port);
  ASSERT_NE(lid, 0u);
  // Created before the shortage, when a descriptor can still be had; connecting it later needs no
  // new one.
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  clients_.push_back(client);

  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  std::vector<int> fillers;
  // Take every descriptor number below the current maximum, then lower the
  // limit to just above it.
  int highest = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) highest = std::max(highest, atoi(entry->d_name));
    closedir(dir);
  }
  rlimit low = old_limit;
  // With 20 as the highest number in use the limit becomes 21, so numbers 0 to 20 remain allowed.
  // The dup loop then fills the gaps among them until EMFILE.
  low.rlim_cur = static_cast<rlim_t>(highest) + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd; (fd = dup(client)) >= 0;) fillers.push_back(fd);
  ASSERT_EQ(errno, EMFILE);

  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = Loopback();
  a.sin_port = htons(port);
  // Succeeds although nobody can accept: the kernel completes the handshake and keeps the
  // connection in the listen backlog.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  // Kept in a variable and asserted only after the descriptors and the limit are restored, so that
  // a failure here does not starve the rest of the program.
  const bool paused = WaitUntil([&] { return listen_.GetBackoffCount() == 1; });
  usleep(300 * 1000);  // a few more accept attempts fail meanwhile
  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &old_limit);
  ASSERT_TRUE(paused);
  EXPECT_EQ(listen_.GetBackoffCount(), 1u);
  EXPECT_EQ(log_.CountContaining("Accept paused"), 1u) << "one line for the whole shortage";
  EXPECT_EQ(listen_.GetListenErrorCount(), 0u);
  EXPECT_EQ(sink_.Total(), 0u);

  // This is the same connection, which waited in the backlog through the shortage and was not
  // dropped.
  ASSERT_TRUE(WaitUntil([&] { return listen_.GetPendingCount() == 1; })) << "accepted afterwards";
  ASSERT_TRUE(nettest::SendAll(client, "x", 1));
  EXPECT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_ACCEPTED, 1, lid));
  while (WNET_EVENT* e = listen_.PopupMsg(lid, 0)) {
    DrainTcp(e->nSockID);
    tcp_.Close(e->nSockID);
    CWNetGlobalConfig::FreeEvent(e);
  }
}

// The descriptor of this process that listens on the port, or -1.
int FindListeningDescriptor(uint16_t port) {
  int found = -1;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      const int fd = atoi(entry->d_name);
      int listening = 0;
      socklen_t length = sizeof(listening);
      // The "." and ".." entries would be read as descriptor 0 and are skipped. For a descriptor
      // that is not a socket getsockopt fails, and for a connected one SO_ACCEPTCONN is 0, so a
      // connection sharing the listen port is not mistaken for the listener.
      if (entry->d_name[0] == '.' ||
          getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) {
        continue;
      }
      if (LocalPort(fd) == port) found = fd;
    }
    closedir(dir);
  }
  return found;
}

// A listen socket whose accept fails for good reports a listen error with
// its descriptor and address, and stays watched.
TEST_F(ListenTest, BrokenListenSocketRaisesListenErrors) {
  uint16_t port = 0;
  const uint32_t lid = Listen(sink_.notify(), &port);
  ASSERT_NE(lid, 0u);
  const int fd = FindListeningDescriptor(port);
  ASSERT_GE(fd, 0);
  // No longer listening: every accept fails with EINVAL.
  ASSERT_EQ(shutdown(fd, SHUT_RD), 0);
  // Waiting for two notes proves that the socket is still watched after its first error.
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_TCP_LISTEN_ERROR, 2, lid)) << "repeated on every pass";
  WNET_EVENT* e = listen_.PopupMsg(lid, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nEventType, WNET_EVENT_TCP_LISTEN_ERROR);
  // For a listen error this field holds the descriptor of the listen socket, not a connection id,
  // so it must not be passed to the TCP manager.
  EXPECT_EQ(e->nSockID, static_cast<uint32_t>(fd));
  EXPECT_EQ(e->dwLocalIP, Loopback());
  EXPECT_EQ(e->wLocalPort, port);
  EXPECT_EQ(e->dwRemoteIP, 0u);
  CWNetGlobalConfig::FreeEvent(e);
  EXPECT_EQ(listen_.RemoveListen(lid), WNET_OK);
  // More errors may have been queued since the first; removing the slot discards them.
  EXPECT_EQ(listen_.PopupMsg(lid, 0), nullptr);
}

// --- through the flat interface --------------------------------------------

TEST(WnetListenTest, ListenIdsRouteToTheListenManager) {
  NotifySink sink;
  ASSERT_EQ(WNET_Init(TRUE, TRUE, 10, 10, ""), WNET_OK);
  uint16_t port = 0;
  uint32_t lid = 0;
  // Tries another port when the one found free has been taken in the meantime.
  for (int attempt = 0; attempt < 20 && lid == 0; ++attempt) {
    port = nettest::ClosedPort();
    lid = WNET_TCP_AddListen(Loopback(), port, sink.notify());
  }
  ASSERT_EQ(lid, 1u);
  uint32_t value = 0;
  int length = 4;
  EXPECT_EQ(WNET_TCP_SetNotify(lid, sink.notify()), WNET_OK);
  // Routing goes by number, not by whether a slot exists: 255 has no slot but still goes to the
  // listen manager, while 256 and 0 go to the connection manager. The different error codes for
  // 255 and 0 show which side answered.
  EXPECT_EQ(WNET_TCP_SetNotify(255, sink.notify()), WNET_FAILED) << "listen manager";
  EXPECT_EQ(WNET_TCP_SetNotify(256, sink.notify()), WNET_FAILED) << "connection manager, no socket";
  EXPECT_EQ(WNET_TCP_SetNotify(0, sink.notify()), WNET_BAD_SOCK_ID) << "connection manager";
  EXPECT_EQ(WNET_TCP_GetParam(lid, WNET_PARAM_ACCEPT_TIMEOUT, &value, &length), WNET_OK);
  EXPECT_EQ(value, kDefaultAcceptTimeout);
  EXPECT_EQ(WNET_TCP_GetParam(lid, WNET_PARAM_IDLE_TIMEOUT, &value, &length), WNET_FAILED);
  EXPECT_EQ(WNET_TCP_SetParam(255, WNET_PARAM_ACCEPT_TIMEOUT, &value, &length), WNET_FAILED);
  EXPECT_EQ(WNET_TCP_PopupMsg(255, 0), nullptr);
  // A listen id is therefore ended with WNET_TCP_RemoveListen, not with Close.
  EXPECT_EQ(WNET_TCP_Close(5), WNET_BAD_SOCK_ID) << "Close always goes to the connection manager";

  const int client = ConnectTo(port);
  ASSERT_TRUE(nettest::SendAll(client, "hi", 2));
  ASSERT_TRUE(sink.WaitCount(WNET_EVENT_TCP_ACCEPTED, 1, lid));
  WNET_EVENT* e = WNET_TCP_PopupMsg(lid, 0);
  ASSERT_NE(e, nullptr);
  // Copied out before the event is freed, as the event must not be read afterwards.
  const uint32_t sid = e->nSockID;
  WNET_TCP_FreeMsg(lid, e);
  // The accepted note precedes the data note, so the data may not have been announced yet when the
  // accepted event is popped.
  ASSERT_TRUE(sink.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, 1, sid));
  e = WNET_TCP_PopupMsg(sid, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e->pData), e->nDataLen), "hi");
  WNET_TCP_FreeMsg(sid, e);
  // The connection was taken from the queue, so it survives the removal and has to be closed
  // separately.
  EXPECT_EQ(WNET_TCP_RemoveListen(lid), WNET_OK);
  EXPECT_EQ(WNET_TCP_RemoveListen(lid), WNET_FAILED);
  EXPECT_EQ(WNET_TCP_Close(sid), WNET_OK);
  close(client);
  WNET_Release();
  // After WNET_Release the answer changes from a failed lookup to "not initialized", whatever the
  // id.
  EXPECT_EQ(WNET_TCP_RemoveListen(lid), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_TCP_SetNotify(lid, sink.notify()), WNET_NOT_INITIALIZED);
}

}  // namespace
}  // namespace WNET_NETWORK
