// Raw applications: registration and ids, the prefix routing rule, the
// limits of an application's event list, and real TCP connections and UDP
// datagrams on loopback reaching an application through the session
// manager's sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/rawapp/raw_app_manager.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

using sessiontest::ManagerHarness;
using sessiontest::NetworkStub;
using sessiontest::WaitFor;

namespace {

// Zero-initialises the descriptor, so prefix bytes past the text stay zero. The copy is clamped to
// the array while dwPrefixLen keeps the full text length; a test that changes the length
// afterwards, as RefusesBadRegistrations does, therefore compares against zero bytes.
SESSIONRAWAPP MakeApp(const std::string& prefix, bool exact, bool tcp, bool udp) {
  SESSIONRAWAPP app{};
  std::memcpy(app.bPrefix, prefix.data(), std::min<size_t>(prefix.size(), sizeof app.bPrefix));
  app.dwPrefixLen = static_cast<uint32_t>(prefix.size());
  app.bExactMatch = exact ? 1 : 0;
  app.bTcp = tcp ? 1 : 0;
  app.bUdp = udp ? 1 : 0;
  return app;
}

// Counts announcements made to an application's owner.
struct Announcements {
  // Atomic because the loopback tests receive the callback on a delivering thread while the test
  // thread reads the count.
  std::atomic<int> count{0};
  WBASE_NOTIFY notify{};
  Announcements() {
    std::memset(&notify, 0, sizeof notify);
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify.pCallback = &Callback;
    // The notify carries this object's address, so the object must stay in place and alive for as
    // long as an application registered with it can still be announced to.
    notify.nUserData = reinterpret_cast<uint64_t>(this);
  }
  static int Callback(uint32_t, uint64_t, int64_t, uint32_t, uint64_t user) {
    reinterpret_cast<Announcements*>(user)->count.fetch_add(1);
    return 1;
  }
};

// A socket layer that takes notifies and user values and remembers the
// sockets it was asked to close.
class RecordingNetwork : public NetworkStub {
 public:
  uint32_t TCP_SetNotify(uint32_t, WBASE_NOTIFY*) override { return WNET_OK; }
  uint32_t TCP_SetUserData(uint32_t, uint64_t) override { return WNET_OK; }
  uint32_t TCP_Close(uint32_t sock) override {
    closed.push_back(sock);
    return WNET_OK;
  }
  WNET_EVENT* TCP_PopupMsg(uint32_t, uint32_t) override { return nullptr; }
  // Kept in call order and compared whole, so an extra or repeated close fails the test as surely
  // as a missing one.
  std::vector<uint32_t> closed;
};

// The event borrows the bytes of data instead of copying them, so the string must outlive every
// read through pData. The user value starts at 0, which leaves routing to the prefix.
WNET_EVENT MakeEvent(uint32_t type, uint32_t sock, const std::string& data) {
  WNET_EVENT event{};
  event.nEventType = type;
  event.nSockID = sock;
  event.pData = reinterpret_cast<uint8_t*>(const_cast<char*>(data.data()));
  event.nDataLen = static_cast<uint32_t>(data.size());
  return event;
}

// Drives the manager without real sockets or threads. network and store are declared ahead of
// manager, so they are destroyed after it, because Init handed it their addresses.
class RawAppManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(manager.Init(&network, &store)); }
  RecordingNetwork network;
  WBASELIB::WElementAllocator<WBASE_MSG> store{100};
  CRawAppManager manager;
  Announcements owner;
};

// A returned id of 0 means refused. The first accepted registration still gets kFirstRawAppId,
// which shows that the refused calls before it used up no id.
TEST_F(RawAppManagerTest, RefusesBadRegistrations) {
  SESSIONRAWAPP app = MakeApp("ABCD", false, false, true);
  EXPECT_EQ(manager.RegisterRawApplication(nullptr, &owner.notify), 0u);
  EXPECT_EQ(manager.RegisterRawApplication(&app, nullptr), 0u);
  app.dwPrefixLen = 33;
  EXPECT_EQ(manager.RegisterRawApplication(&app, &owner.notify), 0u);
  // 32 is the longest prefix accepted and 33 is one too many. Only the length changes here; the
  // bytes after "ABCD" are zeros from MakeApp.
  app.dwPrefixLen = 32;
  EXPECT_EQ(manager.RegisterRawApplication(&app, &owner.notify), CRawAppManager::kFirstRawAppId);
  // The descriptor and notify were just accepted by the initialised manager, so the refusal here
  // can only come from the missing Init.
  CRawAppManager uninitialised;
  EXPECT_EQ(uninitialised.RegisterRawApplication(&app, &owner.notify), 0u);
  manager.FreeRawEvent(0, nullptr);  // ignored
}

// Which application (index in registration order, -1 none) takes a
// datagram, for prefixes as text or exact, data longer than the prefix
// only, and the lowest id first.
TEST(RawAppRouting, PrefixTable) {
  struct App {
    std::string prefix;
    bool exact;
    bool tcp;
    bool udp;
  };
  struct Case {
    const char* name;
    std::vector<App> apps;
    std::string data;
    int expected;
  };
  // The binary prefixes pass an explicit length because a plain literal would end at the zero
  // byte, leaving a one-byte prefix. The length rule is strict: "ABCD" against "ABCDx" is 5 > 4
  // and matches, "ABCD" against itself is 4 > 4 and does not, and an empty prefix needs 1 > 0.
  const std::vector<Case> cases = {
      {"text ignores case", {{"ABCD", false, false, true}}, "abcdEFGHIJ", 0},
      {"data equal to prefix is not longer", {{"ABCD", false, false, true}}, "ABCD", -1},
      {"one byte longer matches", {{"ABCD", false, false, true}}, "ABCDx", 0},
      {"exact respects case", {{"ABCD", true, false, true}}, "abcdEFGHIJ", -1},
      {"exact matches bytes", {{std::string("\x01\x00\xff", 3), true, false, true}},
       std::string("\x01\x00\xff\x07", 4), 0},
      {"exact rejects other bytes", {{std::string("\x01\x00\xff", 3), true, false, true}},
       std::string("\x01\x01\xff\x07", 4), -1},
      {"lowest id wins", {{"AB", false, false, true}, {"ABCD", true, false, true}}, "ABCDEF", 0},
      {"first that matches", {{"XY", false, false, true}, {"AB", false, false, true}}, "ABCDEF", 1},
      {"tcp-only app takes no datagram", {{"AB", false, true, false}, {"AB", false, false, true}}, "ABC", 1},
      {"empty prefix takes any data", {{"", false, false, true}}, "z", 0},
      {"empty prefix needs data", {{"", false, false, true}}, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingNetwork network;
    WBASELIB::WElementAllocator<WBASE_MSG> store{100};
    Announcements owner;
    CRawAppManager manager;
    ASSERT_TRUE(manager.Init(&network, &store));
    std::vector<uint32_t> ids;
    // Registering in table order makes the ids ascend with the index, so expected can be used
    // directly as an index into ids.
    for (const App& a : c.apps) {
      SESSIONRAWAPP desc = MakeApp(a.prefix, a.exact, a.tcp, a.udp);
      ids.push_back(manager.RegisterRawApplication(&desc, &owner.notify));
      ASSERT_NE(ids.back(), 0u);
    }
    WNET_EVENT event = MakeEvent(WNET_EVENT_UDP_DATA, 7, c.data);
    // Starts FALSE so that the TRUE expected for an untaken datagram must have been written by the
    // manager. TRUE tells the caller that it still has to give the event back.
    BOOL free_flag = FALSE;
    const bool taken = manager.OnUdpNetworkMsg(7, &event, &free_flag);
    EXPECT_EQ(taken, c.expected >= 0);
    EXPECT_EQ(free_flag, c.expected >= 0 ? FALSE : TRUE);
    for (size_t i = 0; i < ids.size(); ++i) {
      // Checks every application, not just the expected one, so a datagram queued twice or to a
      // later match is caught.
      EXPECT_EQ(manager.FindForTest(ids[i])->GetEventCount(), static_cast<int>(i) == c.expected ? 1 : 0) << i;
    }
    if (c.expected >= 0) {
      // Takes the event out again by pointer, which proves that it was queued itself and leaves no
      // reference to this stack object in the manager.
      EXPECT_EQ(manager.GetRawEvent(ids[c.expected]), &event);
    }
  }
}

TEST_F(RawAppManagerTest, UdpDatagramBeyondTheLimitIsDropped) {
  SESSIONRAWAPP desc = MakeApp("D", false, false, true);
  const uint32_t id = manager.RegisterRawApplication(&desc, &owner.notify);
  ASSERT_NE(id, 0u);
  const std::string data = "Datagram";
  // One event more than the list holds. All of them share the same bytes, so the address of an
  // element is the only thing that tells them apart below.
  std::vector<WNET_EVENT> events(RawApplication::kMaxEvents + 1, MakeEvent(WNET_EVENT_UDP_DATA, 9, data));
  for (int i = 0; i < RawApplication::kMaxEvents; ++i) {
    // Preset to TRUE, the opposite of what is expected, so the manager must clear it for each
    // datagram it keeps.
    BOOL free_flag = TRUE;
    ASSERT_TRUE(manager.OnUdpNetworkMsg(9, &events[i], &free_flag));
    ASSERT_EQ(free_flag, FALSE) << i;
  }
  BOOL free_flag = FALSE;
  // The return value and the flag say different things: TRUE means that an application matched, so
  // no other one is tried, while the flag reports that the event was not stored.
  EXPECT_TRUE(manager.OnUdpNetworkMsg(9, &events.back(), &free_flag));
  EXPECT_EQ(free_flag, TRUE) << "the caller must give the dropped datagram back";
  EXPECT_EQ(manager.FindForTest(id)->GetEventCount(), RawApplication::kMaxEvents);
  // The dropped datagram is not announced, so the count equals the number of stored events.
  EXPECT_EQ(owner.count.load(), RawApplication::kMaxEvents);
  // Oldest first.
  EXPECT_EQ(manager.GetRawEvent(id), &events[0]);
  EXPECT_EQ(manager.GetRawEvent(id), &events[1]);
  manager.UnRegisterRawApplication(id);  // gives back what it still holds
}

TEST_F(RawAppManagerTest, TcpListPausesAtTheLimitAndResumesBelowTheMark) {
  SESSIONRAWAPP desc = MakeApp("T", false, true, false);
  const uint32_t id = manager.RegisterRawApplication(&desc, &owner.notify);
  ASSERT_NE(id, 0u);
  RawApplication* app = manager.FindForTest(id);
  const std::string data = "TcpData";
  std::vector<WNET_EVENT> events(RawApplication::kMaxEvents + 1, MakeEvent(WNET_EVENT_TCP_DATA, 300, data));
  for (int i = 0; i < RawApplication::kMaxEvents; ++i) {
    BOOL free_flag = TRUE;
    // Calls the application directly, skipping the manager's routing, so that only the list's
    // limits are under test.
    app->OnTcpNetworkMsg(300, &events[i], &free_flag);
    ASSERT_EQ(free_flag, FALSE);
  }
  // A list holding exactly kMaxEvents is full but not paused; it is the next event that pauses it.
  // That event is stored as well, which is why the count goes one past the limit.
  EXPECT_FALSE(app->IsPaused());
  BOOL free_flag = TRUE;
  app->OnTcpNetworkMsg(300, &events.back(), &free_flag);
  EXPECT_EQ(free_flag, FALSE) << "TCP events are never dropped";
  EXPECT_TRUE(app->IsPaused());
  EXPECT_EQ(app->GetEventCount(), RawApplication::kMaxEvents + 1);
  // Still paused with 2500 left; the take that leaves 2499 resumes.
  while (app->GetEventCount() > RawApplication::kResumeEvents) ASSERT_NE(manager.GetRawEvent(id), nullptr);
  // The loop stops with exactly kResumeEvents left. Resuming needs strictly fewer, so one more
  // take is required; the gap between the two limits keeps the list from pausing and resuming on
  // every event.
  EXPECT_TRUE(app->IsPaused());
  ASSERT_NE(manager.GetRawEvent(id), nullptr);
  EXPECT_FALSE(app->IsPaused());
  EXPECT_EQ(app->GetEventCount(), RawApplication::kResumeEvents - 1);
  manager.UnRegisterRawApplication(id);
}

TEST_F(RawAppManagerTest, UnregisterClosesConnectionsNotYetClosedByThePeer) {
  SESSIONRAWAPP desc = MakeApp("T", false, true, false);
  const uint32_t id = manager.RegisterRawApplication(&desc, &owner.notify);
  const std::string data = "Tdata";
  WNET_EVENT first = MakeEvent(WNET_EVENT_TCP_DATA, 300, data);
  WNET_EVENT other = MakeEvent(WNET_EVENT_TCP_DATA, 301, data);
  WNET_EVENT closed = MakeEvent(WNET_EVENT_TCP_CLOSED, 301, "");
  BOOL free_flag = TRUE;
  // Both connections start with a user value of 0 and are taken by prefix: "Tdata" begins with "T"
  // and is longer than it.
  ASSERT_TRUE(manager.OnTcpNetworkMsg(300, &first, &free_flag));
  ASSERT_TRUE(manager.OnTcpNetworkMsg(301, &other, &free_flag));
  other.u64UserData = id;
  // The stub's TCP_SetUserData stores nothing, so the test writes the application's id into the
  // event by hand. The close event has no data and could not be matched by prefix.
  closed.u64UserData = id;
  // The close of 301 arrives through the user-value route.
  ASSERT_TRUE(manager.OnTcpNetworkMsg(301, &closed, &free_flag));
  // The close of 301 removed it from the application's sockets, leaving 300 alone.
  EXPECT_EQ(manager.FindForTest(id)->GetSockCount(), 1u);
  manager.UnRegisterRawApplication(id);
  // Only 300 is closed here. Closing 301 again would act on a socket number whose connection has
  // already ended.
  EXPECT_EQ(network.closed, std::vector<uint32_t>{300});
  // Its id is gone: later events with its user value are not taken.
  WNET_EVENT late = MakeEvent(WNET_EVENT_TCP_DATA, 300, data);
  late.u64UserData = id;
  // Keeps one application registered, so the refusal below comes from the dead id and not from an
  // empty table. Its prefix "Q" does not match "Tdata", so falling back to the prefix finds
  // nothing either.
  SESSIONRAWAPP keep = MakeApp("Q", false, true, false);
  ASSERT_NE(manager.RegisterRawApplication(&keep, &owner.notify), 0u);
  EXPECT_FALSE(manager.OnTcpNetworkMsg(300, &late, &free_flag));
  EXPECT_EQ(free_flag, TRUE);
}

// ------------------------------------------------- through the session manager

// True when the peer closed the connection within the limit.
bool WaitPeerClosed(int fd, int limit_ms = 5000) {
  // The deadline is fixed once, so bytes that keep arriving cannot stretch the wait.
  const int64_t deadline = sessiontest::SteadyMs() + limit_ms;
  for (;;) {
    const int64_t left = deadline - sessiontest::SteadyMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the check of the remaining time ends
    // the loop.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char byte;
    // Pending data is read and thrown away a byte at a time until recv returns 0, the orderly end.
    // A hard error such as a reset also counts as closed.
    const ssize_t n = recv(fd, &byte, 1, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

class RawAppLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Start());
    network = h.globals().m_pNetwork;
    WBASE_NOTIFY tcp;
    WBASE_NOTIFY udp;
    // The sockets opened below report to the notifies filled in here, which is how their events
    // reach the manager and then the applications.
    h.manager().GetWorkingNotify(tcp, udp);
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    tcp_port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    listen_id = network->TCP_AddListen(loopback, tcp_port, &tcp);
    ASSERT_NE(listen_id, 0u);
    udp_port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
    udp_sock = network->UDP_Create(loopback, udp_port, FALSE, &udp, 0);
    ASSERT_NE(udp_sock, 0u);
  }
  void TearDown() override {
    // Also runs after a SetUp that stopped halfway: a null network or a zero id marks what was
    // never opened. The sockets go before the harness stops, because the network comes from it.
    if (network != nullptr) {
      if (listen_id != 0) network->TCP_RemoveListen(listen_id);
      if (udp_sock != 0) network->UDP_Close(udp_sock);
    }
    h.Stop();
  }
  // Waits for the application's next event.
  WNET_EVENT* NextEvent(uint32_t id, int limit_ms = 5000) {
    // The condition itself takes the event and stops at the first one, so none is taken and lost.
    // The result is null on timeout; otherwise the caller must pass it to FreeRawEvent.
    WNET_EVENT* event = nullptr;
    WaitFor([&] { return (event = h.manager().GetRawEvent(id)) != nullptr; }, limit_ms);
    return event;
  }
  static std::string Text(const WNET_EVENT* event) {
    return std::string(reinterpret_cast<const char*>(event->pData), event->nDataLen);
  }

  ManagerHarness h;
  IWNetwork* network = nullptr;
  uint16_t tcp_port = 0;
  uint16_t udp_port = 0;
  uint32_t listen_id = 0;
  uint32_t udp_sock = 0;
  Announcements owner;
};

TEST_F(RawAppLoopbackTest, IdsCountUpAndAreNeverReused) {
  SESSIONRAWAPP app = MakeApp("ID", false, true, true);
  const uint32_t a = h.manager().RegisterRawApplication(&app, &owner.notify);
  const uint32_t b = h.manager().RegisterRawApplication(&app, &owner.notify);
  EXPECT_EQ(a, 65536u);
  EXPECT_EQ(b, 65537u);
  EXPECT_EQ(h.manager().UnRegisterRawApplication(a), S_OK);
  EXPECT_EQ(h.manager().UnRegisterRawApplication(b), S_OK);
  // Unregistering an id that is already gone still reports S_OK, so callers may repeat it.
  EXPECT_EQ(h.manager().UnRegisterRawApplication(b), S_OK);
  // Both earlier ids are free by now, yet the counter moves on to 65538. A stale id held by a
  // caller therefore cannot reach a newer application.
  EXPECT_EQ(h.manager().RegisterRawApplication(&app, &owner.notify), 65538u);
  EXPECT_EQ(h.manager().GetRawEvent(a), nullptr);
  // A restart of the component does not reset the ids either.
  h.manager().Stop();
  ASSERT_EQ(h.manager().Start(&h.factory, FALSE), S_OK);
  EXPECT_EQ(h.manager().RegisterRawApplication(&app, &owner.notify), 65539u);
}

TEST_F(RawAppLoopbackTest, TcpConnectionFollowsItsFirstDataAndUnregisterClosesIt) {
  SESSIONRAWAPP app = MakeApp("RAWX", false, true, false);
  const uint32_t id = h.manager().RegisterRawApplication(&app, &owner.notify);
  ASSERT_NE(id, 0u);
  const int fd = sessiontest::ConnectLoopback(tcp_port);
  ASSERT_GE(fd, 0);
  // The connection is unassigned until this data arrives. Ten bytes are longer than the four of
  // the prefix, and a text prefix ignores case.
  ASSERT_EQ(send(fd, "rawx hello", 10, 0), 10);
  WNET_EVENT* first = NextEvent(id);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->nEventType, WNET_EVENT_TCP_DATA);
  EXPECT_EQ(Text(first), "rawx hello");
  // Copied out before the event is given back, because the event must not be read after that.
  const uint32_t sock = first->nSockID;
  h.manager().FreeRawEvent(id, first);
  // Later data of the connection needs no prefix: it belongs to the
  // application and arrives through its own thread.
  ASSERT_EQ(send(fd, "zz", 2, 0), 2);
  WNET_EVENT* second = NextEvent(id);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Text(second), "zz");
  EXPECT_EQ(second->nSockID, sock);
  // The connection was tagged with the application's id when its first data matched, and later
  // events carry that tag.
  EXPECT_EQ(second->u64UserData, id);
  h.manager().FreeRawEvent(id, second);
  // The owner is told after the event is queued, on the delivering thread:
  // the test may take the event before that call has counted it.
  EXPECT_TRUE(WaitFor([&] { return owner.count.load() >= 2; }, 5000)) << owner.count.load();

  EXPECT_EQ(h.manager().UnRegisterRawApplication(id), S_OK);
  EXPECT_TRUE(WaitPeerClosed(fd)) << "the application's connection must not be left open";
  close(fd);
}

TEST_F(RawAppLoopbackTest, TcpDataMatchingNoApplicationIsClosed) {
  SESSIONRAWAPP app = MakeApp("RAWX", true, true, false);
  const uint32_t id = h.manager().RegisterRawApplication(&app, &owner.notify);
  ASSERT_NE(id, 0u);
  const int fd = sessiontest::ConnectLoopback(tcp_port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, "rawx hello", 10, 0), 10);  // exact prefix: case differs
  // Unmatched first data costs the peer its connection. The check for an event comes after the
  // close, when the manager has already decided about this data.
  EXPECT_TRUE(WaitPeerClosed(fd));
  close(fd);
  EXPECT_EQ(h.manager().GetRawEvent(id), nullptr);
}

TEST_F(RawAppLoopbackTest, UdpDatagramsAreMatchedOneByOne) {
  SESSIONRAWAPP app = MakeApp("PING", false, false, true);
  const uint32_t id = h.manager().RegisterRawApplication(&app, &owner.notify);
  ASSERT_NE(id, 0u);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(udp_port);
  // "ping one" and "PINGtwo" are longer than the prefix and match it. "PING" is only as long as
  // the prefix, and "nope-data" differs. One that matches is sent last, so the others have
  // normally been handled by the time it arrives.
  for (const char* text : {"ping one", "PING", "nope-data", "PINGtwo"}) {
    // strlen leaves out the terminating zero. With it, "PING" would be five bytes long and would
    // match.
    ASSERT_GT(sendto(fd, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }
  std::vector<std::string> got;
  ASSERT_TRUE(WaitFor([&] {
    // Each attempt drains the queue and adds to got, which lives outside the lambda, so the two
    // datagrams may arrive in different attempts.
    while (WNET_EVENT* event = h.manager().GetRawEvent(id)) {
      EXPECT_EQ(event->nEventType, WNET_EVENT_UDP_DATA);
      EXPECT_EQ(event->nSockID, udp_sock);
      got.push_back(Text(event));
      h.manager().FreeRawEvent(id, event);
    }
    return got.size() >= 2;
  }));
  EXPECT_EQ(got, (std::vector<std::string>{"ping one", "PINGtwo"}));
  close(fd);
}

}  // namespace
