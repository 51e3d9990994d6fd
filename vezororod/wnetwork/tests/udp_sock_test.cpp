// One UDP socket at a time, on loopback, served by a real work thread (and
// a paced send thread where paced): datagram limits, the send queue's
// limit, failed sends that must not hold up other peers, the SOCKS5 relay
// against a scripted proxy and a relay the test plays, truncated and
// unusable datagrams, the close report, parameters and reuse after Close.
#include "vezororod/wnetwork/udp_sock.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "baselib/wbase_time.h"
#include "vezororod/wnetwork/paced_send_thread.h"
#include "vezororod/wnetwork/tests/net_test_support.h"
#include "vezororod/wnetwork/tests/scripted_proxy.h"
#include "vezororod/wnetwork/tests/udp_test_support.h"

namespace WNET_NETWORK {
namespace {

using nettest::NotifySink;
using nettest::WaitUntil;
using std::chrono::milliseconds;
using udptest::Bytes;
using udptest::FaultyUdpSock;
using udptest::Loopback;
using udptest::UdpPeer;

// How Open builds the socket: kDirect passes no pacer and async FALSE, kSenderThread passes async
// TRUE, and kPaced passes pacer_ to Init and also registers the socket with paced_. Async together
// with a pacer is not one of the modes; the queue limit test near the end sets that up by hand.
enum class Mode { kDirect, kSenderThread, kPaced };

// The result becomes the suffix of the parameterized test names, so each string must be unique and
// made of letters, digits and underscores. A new mode needs its own case, because the default
// would give it the name "paced" a second time.
const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kDirect:
      return "direct";
    case Mode::kSenderThread:
      return "sender_thread";
    default:
      return "paced";
  }
}

// A plain copy of one event, so that a test can check the fields after the event itself has been
// freed. Addresses are in network byte order, as inet_addr returns them, while ports are in host
// order.
struct UdpTaken {
  uint32_t type;
  uint32_t id;
  uint64_t user;
  uint32_t remote_ip;
  uint16_t remote_port;
  uint32_t local_ip;
  uint16_t local_port;
  bool has_buffer;
  std::string data;
};

// Takes over the event: everything is copied out first, then the event is freed, and the caller
// must not touch it again. The checks on the reserved field and on close events run here, so every
// event taken through Drain passes them.
UdpTaken Take(WNET_EVENT* e) {
  UdpTaken t{e->nEventType, e->nSockID, e->u64UserData, e->dwRemoteIP, e->wRemotePort,
             e->dwLocalIP, e->wLocalPort, e->pBuffer != nullptr, std::string()};
  // An event without data leaves the string empty. The explicit length keeps zero bytes, which the
  // relay headers contain.
  if (e->pData) t.data.assign(reinterpret_cast<const char*>(e->pData), e->nDataLen);
  EXPECT_EQ(e->u64Reserved, 0u);
  if (e->nEventType == WNET_EVENT_UDP_CLOSED) {
    EXPECT_EQ(e->pBuffer, nullptr);
    EXPECT_EQ(e->nDataLen, 0u);
  }
  CWNetGlobalConfig::FreeEvent(e);
  return t;
}

// A global because ShiftedClock takes no arguments and so cannot reach the fixture. It is added to
// the real monotonic time, so raising it by 5000 makes 5 s pass at once. It only grows, and
// TearDown takes the clock out again.
uint64_t g_clock_offset_ms = 0;
uint64_t ShiftedClock() { return WBASELIB::MonotonicTickMs() + g_clock_offset_ms; }

class UdpSockTest : public ::testing::Test {
 protected:
  // Init comes first because packs_ takes its allocator from the global configuration. The work
  // thread runs before a socket is opened, so Open can hand it over at once.
  void SetUp() override {
    ASSERT_EQ(CWNetGlobalConfig::Init(TRUE, nullptr), WNET_OK);
    packs_.SetMemoryAllocator(CWNetGlobalConfig::m_pMemoryAllocator);
    ASSERT_EQ(thread_.Start(), WNET_OK);
    // 1,000,000,000 bits per second is 125,000 bytes per ms, so the pacer does not noticeably
    // delay the few small datagrams of the mode tests. Tests that measure pacing set a lower rate
    // before they open their socket.
    pacer_.setBitrate(TRUE, 1000000000);
  }
  // The order matters: sockets leave the threads and close, the threads stop, and only then are
  // the sockets destroyed. Their packets go back to packs_, which is cleared after them, and the
  // global configuration with its allocator is released last.
  void TearDown() override {
    CloseAll();
    thread_.Stop();
    paced_.StopThread();
    socks_.clear();
    packs_.Clear();
    CWNetGlobalConfig::SetClock(nullptr);
    CWNetGlobalConfig::SetLogInfo(nullptr, 0);
    CWNetGlobalConfig::Release();
  }

  // Creates a socket on a free port of 127.0.0.1 in the given mode, served
  // by the work thread unless `serve` is false. Null when no port worked.
  FaultyUdpSock* Open(Mode mode, bool serve = true, uint64_t user = 0) {
    auto sock = std::make_unique<FaultyUdpSock>();
    // Ids count from 1, so the first socket of a test has id 1, which the tests check in its
    // events. paced_ keeps one entry per id, so two sockets sharing an id would not both be
    // registered.
    sock->SetSockId(static_cast<uint32_t>(socks_.size() + 1));
    EXPECT_EQ(sock->Init(&packs_, mode == Mode::kPaced ? &pacer_ : nullptr), WNET_OK);
    const BOOL async = mode == Mode::kSenderThread ? TRUE : FALSE;
    uint32_t result = WNET_FAILED;
    // A port found free can be taken by another process before Create binds it, so a failure is
    // tried again with a new port, up to 20 times.
    for (int attempt = 0; attempt < 20 && result != WNET_OK; ++attempt) {
      // port_ is overwritten on each call and names the socket opened last. A test with several
      // sockets must not use it for an earlier one.
      port_ = udptest::FreeUdpPort();
      result = sock->Create(Loopback(), port_, async, sink_.notify(), user);
    }
    if (result != WNET_OK) {
      ADD_FAILURE() << "no free port";
      return nullptr;
    }
    if (serve) {
      EXPECT_EQ(thread_.AddSock(static_cast<uint32_t>(socks_.size()), sock.get()), WNET_OK);
    }
    // Registration waits until Create has succeeded, so the paced thread does not get a socket
    // that has no port yet. The first registration also starts that thread.
    if (mode == Mode::kPaced) paced_.AddSock(sock.get());
    socks_.push_back(std::move(sock));
    return socks_.back().get();
  }

  // Takes every socket off its threads and closes it (which also ends the
  // SOCKS5 control connections a scripted proxy waits on).
  void CloseAll() {
    // Runs a second time from TearDown when a test has already called it, so each step must
    // tolerate a socket that is off its threads and closed. The objects stay in socks_, and
    // pointers from Open remain valid until TearDown clears the list.
    for (auto& sock : socks_) {
      paced_.RmvSock(sock.get());
      thread_.RemoveSock(0, sock.get());
      sock->Close();
    }
  }

  static uint32_t Send(CUdpSock* sock, const std::string& data, uint16_t port,
                       uint32_t ip = Loopback()) {
    return sock->Send(reinterpret_cast<const uint8_t*>(data.data()),
                      static_cast<uint32_t>(data.size()), ip, port);
  }

  // Stops at the first null, which does not prove that nothing is left: PopupMsg can answer null
  // for an empty queue and still read the socket in the same call. Such a datagram shows up in the
  // next Drain.
  std::vector<UdpTaken> Drain(CUdpSock* sock) {
    std::vector<UdpTaken> out;
    while (WNET_EVENT* e = sock->PopupMsg(0)) out.push_back(Take(e));
    return out;
  }

  // The setting is global and counts when a socket is created, so it must come before Open. A
  // socket opened earlier stays direct, which the datagram limit test uses to have both kinds side
  // by side.
  static void SetSocks5Proxy(uint16_t port) {
    WNET_PROXY proxy{};
    proxy.nProxyType = WNET_PROXY_SOCKS5;
    std::strcpy(proxy.szProxyHost, "127.0.0.1");
    proxy.wProxyPort = port;
    CWNetGlobalConfig::SetProxy(&proxy);
  }

  // Outlives the threads that may still write a line.
  nettest::CaptureLogMgr log_;
  CUdpPackAllocator packs_;
  PacedSender pacer_;
  CSockWorkThread thread_;
  CEpolSendThread paced_;
  NotifySink sink_;
  uint16_t port_ = 0;
  // Declared last and therefore destroyed first, before the sink, threads, pacer and packet pool
  // that the sockets point to. Keep new members that sockets use above this line.
  std::vector<std::unique_ptr<FaultyUdpSock>> socks_;
};

// The socket is made by hand because Open would retry a refused Create and report a test failure,
// while here the exact result of each refusal is the point.
TEST_F(UdpSockTest, CreateRefusesPortZeroNullNotifyAndProxiesWithoutUdp) {
  FaultyUdpSock sock;
  ASSERT_EQ(sock.Init(&packs_, nullptr), WNET_OK);
  EXPECT_EQ(sock.Init(nullptr, nullptr), WNET_INVALID_ARG);
  EXPECT_EQ(sock.Create(Loopback(), 0, FALSE, sink_.notify(), 0), WNET_INVALID_ARG);
  EXPECT_EQ(sock.Create(Loopback(), udptest::FreeUdpPort(), FALSE, nullptr, 0), WNET_INVALID_ARG);
  // The proxy setting stays in force for later Create calls, so these cases come after the
  // argument checks, which would otherwise meet a proxy as well.
  for (uint32_t type : {WNET_PROXY_HTTP, WNET_PROXY_SOCKS4}) {
    WNET_PROXY proxy{};
    proxy.nProxyType = type;
    std::strcpy(proxy.szProxyHost, "127.0.0.1");
    proxy.wProxyPort = 1;
    CWNetGlobalConfig::SetProxy(&proxy);
    EXPECT_EQ(sock.Create(Loopback(), udptest::FreeUdpPort(), FALSE, sink_.notify(), 0), WNET_FAILED)
        << type;
    EXPECT_EQ(sock.GetSock(), -1) << "no socket is opened for proxy type " << type;
  }
}

TEST_F(UdpSockTest, DatagramsGoBothWaysWithAddressesAndUserValue) {
  UdpPeer peer;
  CUdpSock* sock = Open(Mode::kDirect, true, 77);
  ASSERT_NE(sock, nullptr);
  ASSERT_EQ(Send(sock, "to the peer", peer.port()), WNET_OK);
  auto got = peer.Recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, "to the peer");
  EXPECT_EQ(got->port, port_);

  ASSERT_TRUE(peer.SendTo(port_, "to the socket"));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_UDP_DATA, 1, 1));
  // The datagram was queued while the value was still 77. Finding 78 below shows that the value is
  // filled in when PopupMsg hands the event out, not when the work thread receives the data.
  sock->SetUserData(78);
  std::vector<UdpTaken> events = Drain(sock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, WNET_EVENT_UDP_DATA);
  EXPECT_EQ(events[0].id, 1u);
  EXPECT_EQ(events[0].data, "to the socket");
  EXPECT_EQ(events[0].remote_ip, Loopback());
  EXPECT_EQ(events[0].remote_port, peer.port());
  EXPECT_EQ(events[0].local_ip, Loopback());
  EXPECT_EQ(events[0].local_port, port_);
  EXPECT_EQ(events[0].user, 78u) << "the user value current when the event is taken";
  EXPECT_TRUE(events[0].has_buffer);
}

// Owners are told once per batch: a second datagram while the first waits
// raises no second notice, unless the first notice was not taken.
TEST_F(UdpSockTest, OwnerIsToldOncePerBatchAndAgainWhenANoticeWasRefused) {
  UdpPeer peer;
  CUdpSock* sock = Open(Mode::kDirect);
  ASSERT_NE(sock, nullptr);
  ASSERT_TRUE(peer.SendTo(port_, "a"));
  // Waits on the queue, not on notices: the second datagram is meant to raise none, so only the
  // event count can tell that it has arrived.
  ASSERT_TRUE(WaitUntil([&] { return sock->GetEventCount() == 1; }));
  ASSERT_TRUE(peer.SendTo(port_, "b"));
  ASSERT_TRUE(WaitUntil([&] { return sock->GetEventCount() == 2; }));
  EXPECT_EQ(sink_.Count(WNET_EVENT_UDP_DATA), 1u);
  EXPECT_EQ(Drain(sock).size(), 2u);

  // The sink counts refused notices too. Datagram "c" raises the count from 1 to 2 but is refused,
  // so "d" raises it to 3 although "c" is still waiting in the queue.
  sink_.set_accept(false);
  ASSERT_TRUE(peer.SendTo(port_, "c"));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_UDP_DATA, 2));
  sink_.set_accept(true);
  ASSERT_TRUE(peer.SendTo(port_, "d"));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_UDP_DATA, 3)) << "a refused notice is repeated";
  // SetNotify tells the new owner of what waits.
  NotifySink other;
  ASSERT_EQ(sock->SetNotify(other.notify()), WNET_OK);
  EXPECT_EQ(other.Count(WNET_EVENT_UDP_DATA, 1), 1u);
  EXPECT_EQ(sock->SetNotify(nullptr), WNET_INVALID_ARG);
  EXPECT_EQ(Drain(sock).size(), 2u);
}

// The length is the payload alone. Through the relay 1430 + 10 gives 1440 and passes, while 1431 +
// 10 gives 1441 and is refused.
struct LimitCase {
  const char* name;
  bool relay;
  uint32_t length;
  uint32_t expected;
};

// 1440 bytes is the largest datagram, the relay's 10-byte header included.
TEST_F(UdpSockTest, DatagramLimitsWithAndWithoutTheRelay) {
  UdpPeer target;
  UdpPeer relay;
  // The proxy's side of the SOCKS5 exchange: it reads a 4-byte greeting, picks "no
  // authentication", reads the 10-byte IPv4 request and answers with the relay's address, port
  // high byte first. WaitClose then holds the control connection open, since the UDP association
  // lasts only as long as that connection.
  proxytest::ScriptedProxy proxy({{proxytest::Read(4), proxytest::Write(Bytes({5, 0})),
                                   proxytest::Read(10),
                                   proxytest::Write(Bytes({5, 0, 0, 1, 127, 0, 0, 1, relay.port() >> 8,
                                                           relay.port() & 0xFF})),
                                   proxytest::WaitClose()}});
  FaultyUdpSock* direct = Open(Mode::kDirect);
  ASSERT_NE(direct, nullptr);
  SetSocks5Proxy(proxy.port());
  FaultyUdpSock* relayed = Open(Mode::kDirect);
  ASSERT_NE(relayed, nullptr);
  ASSERT_TRUE(relayed->IsRelayOn());
  EXPECT_EQ(relayed->GetRelayPort(), relay.port());
  EXPECT_EQ(relayed->GetRelayIP(), Loopback());

  const LimitCase cases[] = {
      {"direct 1440", false, 1440, WNET_OK},
      {"direct 1441", false, 1441, WNET_INVALID_ARG},
      {"relay 1430", true, 1430, WNET_OK},
      {"relay 1431", true, 1431, WNET_INVALID_ARG},
  };
  for (const LimitCase& c : cases) {
    std::string payload(c.length, 'p');
    EXPECT_EQ(Send(c.relay ? relayed : direct, payload, target.port()), c.expected) << c.name;
    // A refused datagram was not sent, so waiting for it would only run into the timeout.
    if (c.expected != WNET_OK) continue;
    auto got = (c.relay ? relay : target).Recv();
    ASSERT_TRUE(got) << c.name;
    // The expected header is two reserved bytes, fragment number 0, address type 1 for IPv4, the
    // four address bytes and the port, high byte first. It names the target, although the datagram
    // itself arrives at the relay.
    const std::string header =
        c.relay ? Bytes({0, 0, 0, 1, 127, 0, 0, 1, target.port() >> 8, target.port() & 0xFF}) : "";
    EXPECT_EQ(got->data, header + payload) << c.name;
  }
  // Bad arguments.
  EXPECT_EQ(direct->Send(nullptr, 5, Loopback(), target.port()), WNET_INVALID_ARG);
  // An empty string still has a non-null data pointer, so this call is refused for its length,
  // whereas the one above is refused for its null pointer.
  EXPECT_EQ(Send(direct, "", target.port()), WNET_INVALID_ARG);
  EXPECT_EQ(Send(direct, "x", 0), WNET_INVALID_ARG);
  EXPECT_EQ(Send(direct, "x", target.port(), 0), WNET_INVALID_ARG);
  // The scripted proxy is a local of this test and is destroyed before TearDown runs. Closing the
  // sockets here ends the connection its WaitClose step waits on; the other relay tests end the
  // same way.
  CloseAll();
}

// Broadcast and multicast destinations bypass the relay: no header, and the
// whole 1440 bytes are allowed. (The test socket records such sends instead
// of letting them reach the network.)
TEST_F(UdpSockTest, BroadcastAndMulticastGoDirectlyEvenWithTheRelay) {
  UdpPeer relay;
  proxytest::ScriptedProxy proxy({{proxytest::Read(4), proxytest::Write(Bytes({5, 0})),
                                   proxytest::Read(10),
                                   proxytest::Write(Bytes({5, 0, 0, 1, 127, 0, 0, 1, relay.port() >> 8,
                                                           relay.port() & 0xFF})),
                                   proxytest::WaitClose()}});
  SetSocks5Proxy(proxy.port());
  FaultyUdpSock* sock = Open(Mode::kDirect);
  ASSERT_NE(sock, nullptr);
  ASSERT_TRUE(sock->IsRelayOn());
  // 1440 bytes are more than the 1430 the relay path accepts, so WNET_OK alone already shows that
  // the relay was not used.
  const std::string payload(1440, 'b');
  const uint32_t broadcast = 0xFFFFFFFFu;
  const uint32_t multicast = inet_addr("239.1.2.3");
  ASSERT_EQ(Send(sock, payload, 5000, broadcast), WNET_OK);
  ASSERT_EQ(Send(sock, payload, 5001, multicast), WNET_OK);
  std::vector<FaultyUdpSock::Sent> sent = sock->Captured();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].ip, broadcast);
  EXPECT_EQ(sent[0].port, 5000);
  EXPECT_EQ(sent[0].bytes, payload);
  EXPECT_EQ(sent[1].ip, multicast);
  EXPECT_EQ(sent[1].port, 5001);
  EXPECT_EQ(sent[1].bytes, payload);
  EXPECT_FALSE(relay.Recv(milliseconds(50))) << "nothing went to the relay";
  CloseAll();
}

// What the relay sends back: an IPv4 header names the source and the data
// starts behind it; a header of another address type, a fragment and a
// datagram too short for a header are dropped, and the socket goes on.
TEST_F(UdpSockTest, RelayDatagramsAreUnwrappedAndUnusableOnesDropped) {
  UdpPeer relay;
  UdpPeer other;
  proxytest::ScriptedProxy proxy({{proxytest::Read(4), proxytest::Write(Bytes({5, 0})),
                                   proxytest::Read(10),
                                   proxytest::Write(Bytes({5, 0, 0, 1, 127, 0, 0, 1, relay.port() >> 8,
                                                           relay.port() & 0xFF})),
                                   proxytest::WaitClose()}});
  SetSocks5Proxy(proxy.port());
  FaultyUdpSock* sock = Open(Mode::kDirect);
  ASSERT_NE(sock, nullptr);
  ASSERT_TRUE(sock->IsRelayOn());

  // Address type 3 is a host name with a length byte in front: 11 for "example.org", then the
  // port. In the next string the third byte, 1, marks a fragment. The third string ends inside the
  // address, and the last is a zero-length datagram, which UDP allows and which must not pass for
  // a closed socket.
  const std::string type3 = Bytes({0, 0, 0, 3, 11}) + "example.org" + Bytes({0x12, 0x34}) + "name";
  const std::string fragment = Bytes({0, 0, 1, 1, 10, 1, 2, 3, 0x11, 0xD7}) + "frag";
  const std::string too_short = Bytes({0, 0, 0, 1, 10});
  const std::string empty;
  for (const std::string& bad : {type3, fragment, too_short, empty}) ASSERT_TRUE(relay.SendTo(port_, bad));
  // The usable datagrams go last. Loopback delivers to the one receiving socket in order, so once
  // two events are queued the four bad datagrams have already been handled and the drop count is
  // final.
  ASSERT_TRUE(relay.SendTo(port_, Bytes({0, 0, 0, 1, 10, 1, 2, 3, 0x11, 0xD7}) + "payload"));
  ASSERT_TRUE(other.SendTo(port_, Bytes({0, 0, 0, 1, 10, 1, 2, 3, 0x11, 0xD7})));
  ASSERT_TRUE(WaitUntil([&] { return sock->GetEventCount() == 2; }));
  std::vector<UdpTaken> events = Drain(sock);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].data, "payload");
  // The address stays in network byte order as it stood in the header, but the port is converted:
  // bytes 0x11 0xD7 become 0x11D7, which is 4567.
  EXPECT_EQ(events[0].remote_ip, inet_addr("10.1.2.3"));
  EXPECT_EQ(events[0].remote_port, 0x11D7);
  // From anyone but the relay a datagram is taken as it is.
  EXPECT_EQ(events[1].data, Bytes({0, 0, 0, 1, 10, 1, 2, 3, 0x11, 0xD7}));
  EXPECT_EQ(events[1].remote_port, other.port());
  EXPECT_EQ(sock->GetDroppedReceives(), 4u);
  CloseAll();
}

// The 1 in the second byte of the proxy's last answer reports a general failure. Create still
// succeeds, and the payload reaches the target without a relay header, so a refused association
// costs the relay but not the socket.
TEST_F(UdpSockTest, RefusedAssociationLeavesTheSocketDirect) {
  UdpPeer target;
  proxytest::ScriptedProxy proxy({{proxytest::Read(4), proxytest::Write(Bytes({5, 0})),
                                   proxytest::Read(10),
                                   proxytest::Write(Bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})),
                                   proxytest::WaitClose()}});
  SetSocks5Proxy(proxy.port());
  FaultyUdpSock* sock = Open(Mode::kDirect);
  ASSERT_NE(sock, nullptr);
  EXPECT_FALSE(sock->IsRelayOn());
  ASSERT_EQ(Send(sock, "direct", target.port()), WNET_OK);
  auto got = target.Recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, "direct");
  CloseAll();
}

struct QueueCase {
  const char* name;
  std::vector<uint32_t> queued;  // datagrams that cannot go out now
  uint32_t next;
  uint32_t expected;
};

// The queue counts as full only above its limit; a full queue gets one
// drain attempt, then the datagram is refused with 8.
TEST_F(UdpSockTest, SendQueueLimitRefusesWithEightAfterOneDrainAttempt) {
  // With a limit of 1000, the test looks at what is already queued and not at the sum: 900 queued
  // still admits 500 and ends at 1400, and exactly 1000 admits 10 more. At 1400 even a single byte
  // is refused. The queue can thus exceed its limit by one datagram.
  const QueueCase cases[] = {
      {"1200 queued", {600, 600}, 100, WNET_BUFFER_FULL},
      {"900 queued", {900}, 500, WNET_OK},
      {"1400 queued", {900, 500}, 1, WNET_BUFFER_FULL},
      {"exactly 1000", {1000}, 10, WNET_OK},
  };
  UdpPeer target;
  for (const QueueCase& c : cases) {
    // Not on the work thread: nothing but the test drives the sends.
    FaultyUdpSock* sock = Open(Mode::kDirect, /*serve=*/false);
    ASSERT_NE(sock, nullptr);
    uint32_t limit = 1000;
    int length = 4;
    ASSERT_EQ(sock->SetParam(WNET_PARAM_SEND_QUEUE_SIZE, &limit, &length), WNET_OK);
    sock->blocked.store(true);
    for (uint32_t size : c.queued) ASSERT_EQ(Send(sock, std::string(size, 'q'), target.port()), WNET_OK);
    // Queueing the first datagrams may already have tried to send, so the attempts are counted
    // from here on.
    const uint32_t calls = sock->calls.load();
    EXPECT_EQ(Send(sock, std::string(c.next, 'n'), target.port()), c.expected) << c.name;
    if (c.expected == WNET_BUFFER_FULL) {
      EXPECT_EQ(sock->calls.load() - calls, 1u) << c.name << ": one drain attempt";
    }
    // Once the system takes datagrams again, a writability report sends
    // them all.
    sock->blocked.store(false);
    EXPECT_EQ(sock->GetEvent() & WSOCK_EVENT_WRITE, WSOCK_EVENT_WRITE) << c.name;
    sock->OnWrite();
    // A refused datagram was not queued and is not expected at the target. The target is shared by
    // all cases, so each case must receive everything it sent or the next one would read its
    // leftovers.
    const size_t expected = c.queued.size() + (c.expected == WNET_OK ? 1 : 0);
    for (size_t i = 0; i < expected; ++i) ASSERT_TRUE(target.Recv()) << c.name << " datagram " << i;
    EXPECT_TRUE(WaitUntil([&] { return sock->GetQueuedBytes() == 0; })) << c.name;
  }
}

// Runs each test below once per mode, since the same promises must hold whether the work thread, a
// sender thread or the paced thread does the sending.
class UdpSendModeTest : public UdpSockTest, public ::testing::WithParamInterface<Mode> {};

// A peer the system refuses for good costs only its own datagrams.
TEST_P(UdpSendModeTest, PermanentErrorToOnePeerDoesNotBlockAnother) {
  UdpPeer good;
  UdpPeer bad;
  FaultyUdpSock* sock = Open(GetParam());
  ASSERT_NE(sock, nullptr);
  // Even numbers go to the failing port and odd ones to the good peer, so a failure sits in front
  // of each good datagram. Send returns WNET_OK for both kinds: a permanent failure shows up only
  // in the drop count, which reaches 3 for m0, m2 and m4.
  sock->fail_port.store(bad.port());
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(Send(sock, "m" + std::to_string(i), i % 2 ? good.port() : bad.port()), WNET_OK);
  }
  for (const char* expected : {"m1", "m3", "m5"}) {
    auto got = good.Recv();
    ASSERT_TRUE(got) << expected;
    EXPECT_EQ(got->data, expected);
  }
  // In the threaded modes the sends happen outside the test's thread, so the count is waited for.
  EXPECT_TRUE(WaitUntil([&] { return sock->GetDroppedSends() == 3; }));
  EXPECT_EQ(sock->GetQueuedBytes(), 0u);
  // Only a transient failure may leave the socket marked as blocked. If a permanent one did, the
  // good peer would have to wait for a writability report.
  EXPECT_FALSE(sock->IsSendBlocked());
}

// A datagram the system cannot take for the moment waits at the head, and
// everything leaves in order once the system takes datagrams again.
TEST_P(UdpSendModeTest, TransientErrorKeepsOrderAndResumes) {
  UdpPeer target;
  FaultyUdpSock* sock = Open(GetParam());
  ASSERT_NE(sock, nullptr);
  sock->blocked.store(true);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Send(sock, "t" + std::to_string(i), target.port()), WNET_OK);
  // Makes sure that at least one send has really met the block. In the threaded modes the block
  // could otherwise be lifted before the first attempt, and the test would pass without trying
  // anything.
  ASSERT_TRUE(WaitUntil([&] { return sock->calls.load() > 0; }));
  // Nobody calls OnWrite here: the threads that serve the socket must notice by themselves that
  // sending works again.
  sock->blocked.store(false);
  for (const char* expected : {"t0", "t1", "t2"}) {
    auto got = target.Recv();
    ASSERT_TRUE(got) << expected;
    EXPECT_EQ(got->data, expected);
  }
  EXPECT_EQ(sock->GetDroppedSends(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, UdpSendModeTest,
                         ::testing::Values(Mode::kDirect, Mode::kSenderThread, Mode::kPaced),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::string(ModeName(info.param));
                         });

TEST_F(UdpSockTest, SenderThreadRunsOnlyInItsMode) {
  FaultyUdpSock* direct = Open(Mode::kDirect);
  FaultyUdpSock* threaded = Open(Mode::kSenderThread);
  FaultyUdpSock* paced = Open(Mode::kPaced);
  ASSERT_TRUE(direct && threaded && paced);
  EXPECT_FALSE(direct->HasSenderThread());
  EXPECT_TRUE(threaded->HasSenderThread());
  EXPECT_FALSE(paced->HasSenderThread()) << "a paced socket sends from its paced thread";
  // The socket leaves its work thread before it is closed, the same order CloseAll keeps, so the
  // thread does not serve a socket while Close takes it down.
  thread_.RemoveSock(0, threaded);
  threaded->Close();
  EXPECT_FALSE(threaded->HasSenderThread()) << "Close stops the sender thread";
}

// The paced send thread spreads the datagrams at the pacer's rate.
TEST_F(UdpSockTest, PacedSocketSendsAtThePacersRate) {
  UdpPeer target;
  pacer_.setBitrate(TRUE, 2000000);  // 250 bytes per ms
  FaultyUdpSock* sock = Open(Mode::kPaced);
  ASSERT_NE(sock, nullptr);
  const auto start = nettest::Clock::now();
  for (int i = 0; i < 50; ++i) {
    std::string data(1000, 'a');
    // The number overwrites the first characters, so the size stays at 1000 bytes: datagram 12
    // begins with "12aaa". The receiving loop reads the prefix back to check the order.
    data.replace(0, std::to_string(i).size(), std::to_string(i));
    ASSERT_EQ(Send(sock, data, target.port()), WNET_OK);
  }
  for (int i = 0; i < 50; ++i) {
    auto got = target.Recv();
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(got->data.substr(0, std::to_string(i).size()), std::to_string(i));
  }
  // 50,000 bytes at 250 bytes per ms, less what the pacer lets go at once
  // (one window and two datagrams), take at least 188 ms.
  EXPECT_GE(nettest::Clock::now() - start, milliseconds(150));
}

TEST_F(UdpSockTest, TruncatedDatagramsAreDropped) {
  UdpPeer peer;
  CUdpSock* sock = Open(Mode::kDirect);
  ASSERT_NE(sock, nullptr);
  // 3000 bytes are more than twice the largest datagram the socket handles, so the read cuts it
  // off. It goes first, so the arrival of "whole" also shows that the socket keeps receiving after
  // a drop.
  ASSERT_TRUE(peer.SendTo(port_, std::string(3000, 'x')));
  ASSERT_TRUE(peer.SendTo(port_, "whole"));
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_UDP_DATA, 1));
  std::vector<UdpTaken> events = Drain(sock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "whole");
  EXPECT_EQ(sock->GetDroppedReceives(), 1u);
}

TEST_F(UdpSockTest, CloseRaisesNoCloseEvent) {
  CUdpSock* sock = Open(Mode::kSenderThread);
  ASSERT_NE(sock, nullptr);
  thread_.RemoveSock(0, sock);
  EXPECT_EQ(sock->Close(), WNET_OK);
  // The owner closed the socket itself and needs no report. Even the later check that repeats
  // untaken reports must find nothing to raise.
  EXPECT_EQ(sock->OnClose(), 0);
  EXPECT_EQ(sink_.Total(), 0u);
  EXPECT_EQ(sock->PopupMsg(0), nullptr);
}

// A read that fails ends the socket with one close event, however often
// the manager's check reports again; a report the owner did not take is
// repeated until it is.
TEST_F(UdpSockTest, ReceiveErrorRaisesExactlyOneCloseEvent) {
  FaultyUdpSock* sock = Open(Mode::kDirect, true, 9);
  ASSERT_NE(sock, nullptr);
  sink_.set_accept(false);
  // The socket's descriptor number now names a pipe with data: the work
  // thread sees it readable and the read fails (not a socket).
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_GE(dup2(fds[0], sock->GetSock()), 0);
  // The work thread polls the socket's old file until it looks again.
  sock->WakeWorkThread();
  // The refused notice is counted, so this sees the first attempt. The owner has not accepted it,
  // which leaves the repeat to OnClose below.
  ASSERT_TRUE(sink_.WaitCount(WNET_EVENT_UDP_CLOSED, 1, 1));
  ASSERT_TRUE(WaitUntil([&] { return thread_.GetSockCount() == 0; })) << "the socket left its thread";
  EXPECT_TRUE(sock->IsClosed());
  sink_.set_accept(true);
  sock->OnClose();  // the manager's periodic check
  EXPECT_EQ(sink_.Count(WNET_EVENT_UDP_CLOSED), 2u) << "the refused report is repeated";
  sock->OnClose();
  sock->OnClose();
  EXPECT_EQ(sink_.Count(WNET_EVENT_UDP_CLOSED), 2u) << "a taken report is not repeated";
  std::vector<UdpTaken> events = Drain(sock);
  // Two notices but one event: a repeated notice points again at the close event already queued
  // and does not add another.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, WNET_EVENT_UDP_CLOSED);
  EXPECT_EQ(events[0].user, 9u);
  EXPECT_EQ(events[0].remote_ip, 0u);
  EXPECT_EQ(events[0].remote_port, 0);
  EXPECT_EQ(events[0].local_port, port_);
  // These are the two descriptors the test got from pipe2. The third reference to the pipe sits
  // under the socket's own descriptor number and is left for the socket to close.
  close(fds[0]);
  close(fds[1]);
}

// A socket whose readiness report was missed is read when its owner asks
// for events after 5 s without a datagram.
TEST_F(UdpSockTest, PopupMsgReadsAfterAQuietSpell) {
  // The clock is replaced before the socket exists, so the socket's times and the later comparison
  // come from the same clock.
  CWNetGlobalConfig::SetClock(&ShiftedClock);
  UdpPeer peer;
  CUdpSock* sock = Open(Mode::kDirect, /*serve=*/false);
  ASSERT_NE(sock, nullptr);
  ASSERT_TRUE(peer.SendTo(port_, "one"));
  EXPECT_EQ(sock->PopupMsg(0), nullptr) << "the queue was empty when asked";
  EXPECT_EQ(sink_.Count(WNET_EVENT_UDP_DATA), 1u) << "but the socket was read";
  std::vector<UdpTaken> events = Drain(sock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "one");
  // A datagram has just been read, so the quiet time starts anew and the next PopupMsg leaves
  // "two" in the system's buffer. Moving the clock by kUdpIdleReadMs makes the following call read
  // it without any real waiting.
  ASSERT_TRUE(peer.SendTo(port_, "two"));
  EXPECT_EQ(sock->PopupMsg(0), nullptr);
  EXPECT_EQ(sock->GetEventCount(), 0u) << "read again only after 5 s without a datagram";
  g_clock_offset_ms += kUdpIdleReadMs;
  EXPECT_EQ(sock->PopupMsg(0), nullptr);
  EXPECT_EQ(sock->GetEventCount(), 1u);
}

// The length is both input and output: length goes in, and length_after is what the call must
// leave there. For example, "queue get" offers 8 bytes and gets 4 back, and a set that is too
// short fails but still reports the 4 it needs.
struct UdpParamCase {
  const char* name;
  bool set;
  int id;
  bool with_value;
  bool with_length;
  int length;
  uint32_t expected;
  int length_after;
};

TEST_F(UdpSockTest, ParametersFollowTheirTable) {
  CUdpSock* sock = Open(Mode::kDirect);
  ASSERT_NE(sock, nullptr);
  // All rows run in order on one socket, so a row may depend on those before it, and the values
  // read after the loop are what the successful sets left behind. Failed sets must not disturb
  // them.
  const UdpParamCase cases[] = {
      {"queue set", true, WNET_PARAM_SEND_QUEUE_SIZE, true, true, 4, WNET_OK, 4},
      {"queue set short", true, WNET_PARAM_SEND_QUEUE_SIZE, true, true, 2, WNET_FAILED, 4},
      {"queue set no value", true, WNET_PARAM_SEND_QUEUE_SIZE, false, true, 4, WNET_FAILED, 4},
      {"queue set no length", true, WNET_PARAM_SEND_QUEUE_SIZE, true, false, 0, WNET_FAILED, 0},
      {"queue get", false, WNET_PARAM_SEND_QUEUE_SIZE, true, true, 8, WNET_OK, 4},
      {"recv queue", true, WNET_PARAM_RECV_QUEUE_SIZE, true, true, 4, WNET_NOT_SUPPORTED, 4},
      {"recv queue get", false, WNET_PARAM_RECV_QUEUE_SIZE, true, false, 0, WNET_NOT_SUPPORTED, 0},
      {"idle", true, WNET_PARAM_IDLE_TIMEOUT, true, true, 4, WNET_NOT_SUPPORTED, 4},
      {"accept", false, WNET_PARAM_ACCEPT_TIMEOUT, true, true, 4, WNET_NOT_SUPPORTED, 4},
      {"ttl set", true, WNET_PARAM_MULTICAST_TTL, true, true, 4, WNET_OK, 4},
      {"ttl get", false, WNET_PARAM_MULTICAST_TTL, true, true, 4, WNET_OK, 4},
      {"ttl no length", true, WNET_PARAM_MULTICAST_TTL, true, false, 0, WNET_FAILED, 0},
      {"ttl bad length", true, WNET_PARAM_MULTICAST_TTL, true, true, -1, WNET_SOCKET_ERROR, -1},
      {"broadcast set", true, WNET_PARAM_BROADCAST, true, true, 4, WNET_OK, 4},
      {"sndbuf set", true, WNET_PARAM_SNDBUF, true, true, 4, WNET_OK, 4},
      {"sndbuf set short", true, WNET_PARAM_SNDBUF, true, true, 3, WNET_FAILED, 4},
      {"rcvbuf get", false, WNET_PARAM_RCVBUF, true, true, 4, WNET_OK, 4},
      {"rcvbuf get no value", false, WNET_PARAM_RCVBUF, false, true, 4, WNET_SOCKET_ERROR, 4},
  };
  for (const UdpParamCase& c : cases) {
    // Two elements, because "queue get" announces 8 bytes of room. The 100 serves the different
    // options alike: as a queue limit, as a TTL, and as a nonzero value that turns broadcast on.
    uint32_t value[2] = {100, 0};
    int length = c.length;
    void* v = c.with_value ? value : nullptr;
    int* l = c.with_length ? &length : nullptr;
    const uint32_t result = c.set ? sock->SetParam(c.id, v, l) : sock->GetParam(c.id, v, l);
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(length, c.with_length ? c.length_after : c.length) << c.name;
  }
  uint32_t value = 0;
  int length = 4;
  ASSERT_EQ(sock->GetParam(WNET_PARAM_SEND_QUEUE_SIZE, &value, &length), WNET_OK);
  EXPECT_EQ(value, 100u);
  value = 0;
  ASSERT_EQ(sock->GetParam(WNET_PARAM_MULTICAST_TTL, &value, &length), WNET_OK);
  EXPECT_EQ(value, 100u) << "the TTL set above";
}

// A sender thread behind a pacer keeps room for a twentieth of a second of
// the paced rate, and says so.
TEST_F(UdpSockTest, QueueLimitOfAPacedSenderThreadKeepsATwentiethOfTheRate) {
  CWNetGlobalConfig::SetLogInfo(&log_, 1);
  pacer_.setBitrate(TRUE, 4000000);
  // Built by hand because Open has no mode that gives one socket both a pacer and a sender thread.
  // It is not in socks_, so the test must close it itself.
  FaultyUdpSock sock;
  sock.SetSockId(1);
  ASSERT_EQ(sock.Init(&packs_, &pacer_), WNET_OK);
  ASSERT_EQ(sock.Create(Loopback(), udptest::FreeUdpPort(), TRUE, sink_.notify(), 0), WNET_OK);
  uint32_t limit = 10000;
  int length = 4;
  ASSERT_EQ(sock.SetParam(WNET_PARAM_SEND_QUEUE_SIZE, &limit, &length), WNET_OK);
  // The larger value wins: 4,000,000 / 20 = 200,000 replaces the requested 10,000, while the
  // 300,000 asked for below is already above that and stays as it is.
  EXPECT_EQ(sock.GetSendQueueLimit(), 200000u);
  EXPECT_EQ(log_.CountContaining("set send buffer max size,app size:10000,Correction size:200000."), 1u);
  limit = 300000;
  ASSERT_EQ(sock.SetParam(WNET_PARAM_SEND_QUEUE_SIZE, &limit, &length), WNET_OK);
  EXPECT_EQ(sock.GetSendQueueLimit(), 300000u);
  sock.Close();
}

TEST_F(UdpSockTest, MulticastMembershipOnLoopback) {
  CUdpSock* sock = Open(Mode::kDirect);
  ASSERT_NE(sock, nullptr);
  const uint32_t group = inet_addr("239.1.2.3");
  EXPECT_EQ(sock->JoinGroup(group), WNET_OK);
  EXPECT_EQ(sock->LeaveGroup(group), WNET_OK);
  EXPECT_EQ(sock->LeaveGroup(group), WNET_SOCKET_ERROR) << "not a member any more";
}

TEST_F(UdpSockTest, ClosedSocketHoldsNothingAndCanBeCreatedAgain) {
  UdpPeer target;
  FaultyUdpSock* sock = Open(Mode::kDirect);
  ASSERT_NE(sock, nullptr);
  // Keeps the datagram in the send queue, so that together with the unread event the socket holds
  // something in both directions when it is closed.
  sock->blocked.store(true);
  ASSERT_EQ(Send(sock, "queued", target.port()), WNET_OK);
  ASSERT_TRUE(target.SendTo(port_, "event"));
  ASSERT_TRUE(WaitUntil([&] { return sock->GetEventCount() == 1; }));
  thread_.RemoveSock(0, sock);
  ASSERT_EQ(sock->Close(), WNET_OK);
  EXPECT_EQ(sock->GetSock(), -1);
  EXPECT_EQ(sock->GetQueuedBytes(), 0u);
  // A limit set during the first life does not carry over: Close puts the default back.
  EXPECT_EQ(sock->GetSendQueueLimit(), kUdpDefaultSendQueueLimit);
  EXPECT_EQ(Send(sock, "x", target.port()), WNET_NOT_READY);
  EXPECT_EQ(sock->JoinGroup(inet_addr("239.1.2.3")), WNET_NOT_INITIALIZED);
  EXPECT_EQ(sock->PopupMsg(0), nullptr);
  EXPECT_EQ(packs_.GetFreeCount(), packs_.GetTotal()) << "the queued packet went back to its pool";

  // The block belongs to the test socket and outlasts Close, so it is lifted by hand. After that
  // the socket goes through Init, Create and AddSock in the same order as in Open, on the same
  // port, which shows that Close gave the port up.
  sock->blocked.store(false);
  ASSERT_EQ(sock->Init(&packs_, nullptr), WNET_OK);
  ASSERT_EQ(sock->Create(Loopback(), port_, FALSE, sink_.notify(), 0), WNET_OK);
  ASSERT_EQ(thread_.AddSock(0, sock), WNET_OK);
  ASSERT_EQ(Send(sock, "again", target.port()), WNET_OK);
  auto got = target.Recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, "again");
  ASSERT_TRUE(target.SendTo(port_, "back"));
  ASSERT_TRUE(WaitUntil([&] { return sock->GetEventCount() == 1; }));
  std::vector<UdpTaken> events = Drain(sock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "back");
}

// In steady state every datagram reuses a pooled packet.
TEST_F(UdpSockTest, PacketsAreReused) {
  UdpPeer target;
  CUdpSock* sock = Open(Mode::kDirect);
  ASSERT_NE(sock, nullptr);
  // Receiving each datagram before sending the next keeps at most one in flight, so the first
  // block of packets is enough. A packet that failed to return to the pool would show in the free
  // count, and enough of them would make the total grow.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Send(sock, "p", target.port()), WNET_OK);
    ASSERT_TRUE(target.Recv());
  }
  EXPECT_EQ(packs_.GetTotal(), kUdpPacketBlock);
  EXPECT_EQ(packs_.GetFreeCount(), kUdpPacketBlock);
}

// --- paced send threads ----------------------------------------------------

class PacedThreadSock : public CEventUdpSock {
 public:
  // Sets just the id and the async flag, the two things registration looks at in this test.
  // Without Init and Create the socket has no port and nothing to send, so the paced thread can
  // run over it without traffic.
  PacedThreadSock(uint32_t id, bool async) {
    SetSockId(id);
    m_bAsyncSend.store(async);
  }
};

TEST(PacedSendThreadTest, RegistrationSetsThePeriodAndKeepsOneEntryPerId) {
  CEpolSendThread thread;
  PacedThreadSock plain(1, false);
  PacedThreadSock same_id(1, true);
  PacedThreadSock async(2, true);
  EXPECT_EQ(thread.GetPeriod(), CEpolSendThread::kPeriodUs);
  thread.AddSock(nullptr);
  EXPECT_FALSE(thread.IsStarted());
  thread.AddSock(&plain);
  EXPECT_TRUE(thread.IsStarted());
  // The second socket with id 1 is not added, yet its async flag still switches the period to 0.
  // The entry in the list and the period are handled separately.
  thread.AddSock(&same_id);
  EXPECT_EQ(thread.GetSockCount(), 1u) << "the id is already registered";
  EXPECT_EQ(thread.GetPeriod(), 0u) << "the flag still follows the last registration";
  thread.AddSock(&plain);
  EXPECT_EQ(thread.GetPeriod(), CEpolSendThread::kPeriodUs);
  thread.AddSock(&async);
  EXPECT_EQ(thread.GetPeriod(), 0u);
  EXPECT_TRUE(thread.IsNoSleep());
  // The async socket leaves but the period stays 0, because only AddSock sets it. It takes the
  // registration of plain further down to bring the period back.
  thread.RmvSock(&async);
  EXPECT_EQ(thread.GetPeriod(), 0u) << "a removal changes nothing";
  thread.RmvSock(&plain);
  EXPECT_FALSE(thread.IsStarted()) << "the last removal stops the thread";
  thread.AddSock(&plain);
  EXPECT_TRUE(thread.IsStarted()) << "and a new registration starts it again";
  // Being started is only a flag; ten more passes show that the loop really runs again after the
  // restart.
  const uint64_t passes = thread.GetPassCount();
  EXPECT_TRUE(WaitUntil([&] { return thread.GetPassCount() > passes + 10; }));
  thread.RmvSock(&plain);
  thread.RmvSock(nullptr);
  EXPECT_FALSE(thread.IsStarted());
}

}  // namespace
}  // namespace WNET_NETWORK
