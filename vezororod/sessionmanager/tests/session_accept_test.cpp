// Accepting sessions and the listen sockets they arrive on: the address link
// this host publishes, the listen limit, failed listens across a restart,
// the security-type negotiation as seen on the wire, malformed requests, the
// two-step UDP accept with its reservations and their expiry, and whole
// sessions between this process's own client and server sides over TCP,
// plain UDP and KCP, also across a lossy link.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/framework/addr_config.h"
#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/kcp/kcp_engine.h"
#include "vezororod/sessionmanager/accept/session_listen_manager.h"
#include "vezororod/sessionmanager/connect/session_connector.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/tests/lossy_link.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using sessiontest::EventSink;
using sessiontest::ManagerHarness;

const uint32_t kSessionAcceptLoopback = htonl(INADDR_LOOPBACK);

// A session request as a peer writes it.
std::vector<uint8_t> Request(uint16_t app_id, uint16_t src_id, uint8_t session_type,
                             const std::vector<uint8_t>& offered, uint8_t version = 3) {
  std::vector<uint8_t> out(10 + offered.size());
  SessionWriteU16(out.data(), static_cast<uint16_t>(out.size()));
  SessionWriteU16(out.data() + 2, 0);
  out[4] = SessionTypeVersion(SESSION_PACKET_REQ, version);
  out[5] = static_cast<uint8_t>((offered.size() << 4) | session_type);
  SessionWriteU16(out.data() + 6, app_id);
  SessionWriteU16(out.data() + 8, src_id);
  std::copy(offered.begin(), offered.end(), out.begin() + 10);
  return out;
}

// A plain loopback socket playing the peer.
class RawPeer {
 public:
  explicit RawPeer(int type) : type_(type) {
    fd_ = socket(AF_INET, type, 0);
    if (type == SOCK_DGRAM) {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = kSessionAcceptLoopback;
      bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
  }
  ~RawPeer() { close(fd_); }
  bool Connect(uint16_t port) { return sessiontest::ConnectFdToLoopback(fd_, port); }
  void Send(const std::vector<uint8_t>& bytes, uint16_t port = 0) {
    if (type_ == SOCK_DGRAM) {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = kSessionAcceptLoopback;
      addr.sin_port = htons(port);
      sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
      ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
  }
  // Room for this many bytes of datagrams waiting to be read.
  void SetReceiveRoom(int bytes) { setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes); }
  // The next datagram into `buffer`, without waiting; its length, or -1.
  ssize_t RecvNow(uint8_t* buffer, size_t capacity) { return recv(fd_, buffer, capacity, MSG_DONTWAIT); }
  // The next datagram or the bytes of the next read; nullopt on time-out,
  // an empty vector when a TCP peer closed.
  std::optional<std::vector<uint8_t>> Recv(int limit_ms = 3000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, limit_ms) <= 0) return std::nullopt;
    std::vector<uint8_t> buf(70000);
    const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    return buf;
  }
  // The next session ack (pings and other packets skipped).
  std::optional<std::vector<uint8_t>> RecvAck(int limit_ms = 3000) {
    const int64_t end = sessiontest::SteadyMs() + limit_ms;
    for (;;) {
      const int64_t left = end - sessiontest::SteadyMs();
      if (left <= 0) return std::nullopt;
      auto got = Recv(static_cast<int>(left));
      if (!got || got->empty()) return got;
      if (got->size() >= 5 && ((*got)[4] >> 4) == SESSION_PACKET_ACK) return got;
    }
  }

 private:
  int type_;
  int fd_;
};

// ------------------------------------------------------------ listen sockets

// Socket ids without sockets, so listens can name any address and port.
class ListenNetwork : public sessiontest::NetworkStub {
 public:
  uint32_t TCP_AddListen(uint32_t, uint16_t, WBASE_NOTIFY*) override { return ++tcp_adds; }
  uint32_t TCP_RemoveListen(uint32_t) override { return WNET_OK; }
  uint32_t UDP_Create(uint32_t, uint16_t, BOOL, WBASE_NOTIFY*, uint64_t) override { return 100 + ++udp_creates; }
  uint32_t UDP_SetParam(uint32_t, int, void*, int*) override { return WNET_OK; }
  uint32_t UDP_Close(uint32_t) override { return WNET_OK; }
  uint32_t tcp_adds = 0;
  uint32_t udp_creates = 0;
};

// Answers the address configuration only.
class AddrFactory : public IComponentFactory {
 public:
  AddrFactory() : config(&outer, [](std::vector<std::string>*) { return true; }) {}
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (iid == IID_IAddrConfig) return config.NonDelegatingQueryInterface(iid, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateComponent(const _GUID&, const _GUID&, IUnknown*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumCategory(const _GUID&, EnumCategoryCallback, uint64_t) override { return E_NOTIMPL; }
  sessiontest::NullOuter outer;
  CAddrConfig config;
};

TEST(ListenManagerTest, AddressLinkCombinesAddressesWithListenPorts) {
  struct Listen {
    uint16_t type;
    const char* ip;
    uint16_t port;
  };
  struct Case {
    const char* name;
    std::vector<std::string> local;
    std::vector<std::pair<std::string, uint32_t>> configured;
    std::vector<Listen> listens;
    BOOL tcp;
    BOOL udp;
    std::string link;
  };
  const Case cases[] = {
      {"any-address listens, two local addresses",
       {"192.0.2.10", "192.0.2.20"},
       {},
       {{1, nullptr, 5000}, {2, nullptr, 5001}},
       TRUE,
       TRUE,
       "TCP:127.0.0.1:5000;TCP:192.0.2.10:5000;TCP:192.0.2.20:5000;UDP:127.0.0.1:5001;KCP:127.0.0.1:5001;"
       "UDP:192.0.2.10:5001;KCP:192.0.2.10:5001;UDP:192.0.2.20:5001;KCP:192.0.2.20:5001;"},
      {"nothing at all", {}, {}, {}, TRUE, TRUE, "TCP:127.0.0.1:0;UDP:127.0.0.1:0;KCP:127.0.0.1:0;"},
      {"bound listen, TCP only",
       {"192.0.2.10"},
       {},
       {{1, "192.0.2.10", 5000}, {2, nullptr, 5001}},
       TRUE,
       FALSE,
       "TCP:192.0.2.10:5000;TCP:127.0.0.1:5000;"},
      {"configured address with its port",
       {},
       {{"198.51.100.1", 7000}},
       {},
       TRUE,
       TRUE,
       "TCP:198.51.100.1:7000;UDP:198.51.100.1:7000;KCP:198.51.100.1:7000;"},
      {"configured host name",
       {},
       {{"media.example.net", 0}},
       {{1, nullptr, 6000}},
       TRUE,
       TRUE,
       "TCP:media.example.net:6000;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenNetwork network;
    AddrFactory factory;
    for (const auto& [addr, port] : c.configured) {
      ASSERT_EQ(factory.config.SetAddr(addr.c_str(), port, ADDRCONFIG_OP_ADD), S_OK);
    }
    CSessionListenManager listens;
    ASSERT_TRUE(listens.Init(&network, &factory));
    listens.SetLocalAddrSource([&c](std::vector<std::string>* out) {
      *out = c.local;
      return true;
    });
    WBASE_NOTIFY notify{};
    for (const Listen& l : c.listens) {
      const uint32_t ip = l.ip != nullptr ? inet_addr(l.ip) : 0;
      const uint32_t id = l.type == 1 ? listens.AddTcpListen(ip, l.port, notify, TRUE)
                                      : listens.AddUdpListen(ip, l.port, notify, TRUE);
      ASSERT_NE(id, 0u);
    }
    char buffer[1024];
    uint32_t length = sizeof buffer;
    ASSERT_EQ(listens.GetAddrLink(buffer, &length, c.tcp, c.udp), S_OK);
    EXPECT_EQ(std::string(buffer), c.link);
    EXPECT_EQ(length, c.link.size());

    // A buffer one byte short of the whole link ends before its last
    // entry; one byte more holds it all.
    const size_t last = c.link.rfind(';', c.link.size() - 2);
    const std::string cut = last == std::string::npos ? "" : c.link.substr(0, last + 1);
    std::vector<char> exact(c.link.size() + 1, 'x');
    length = static_cast<uint32_t>(c.link.size());
    ASSERT_EQ(listens.GetAddrLink(exact.data(), &length, c.tcp, c.udp), S_OK);
    EXPECT_EQ(std::string(exact.data()), cut);
    EXPECT_EQ(length, cut.size());
    length = static_cast<uint32_t>(c.link.size() + 1);
    ASSERT_EQ(listens.GetAddrLink(exact.data(), &length, c.tcp, c.udp), S_OK);
    EXPECT_EQ(std::string(exact.data()), c.link);
  }
}

TEST(ListenManagerTest, TinyBufferGivesAnEmptyLinkAndNullsAreRefused) {
  ListenNetwork network;
  AddrFactory factory;
  CSessionListenManager listens;
  ASSERT_TRUE(listens.Init(&network, &factory));
  char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
  uint32_t length = sizeof buffer;
  EXPECT_EQ(listens.GetAddrLink(buffer, &length, TRUE, TRUE), S_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(listens.GetAddrLink(nullptr, &length, TRUE, TRUE), E_POINTER);
  EXPECT_EQ(listens.GetAddrLink(buffer, nullptr, TRUE, TRUE), E_POINTER);
}

TEST(ListenManagerTest, FailedListenReopensUnderItsOwnIdButNotAfterARestart) {
  ListenNetwork network;
  AddrFactory factory;
  CSessionListenManager listens;
  ASSERT_TRUE(listens.Init(&network, &factory));
  WBASE_NOTIFY notify{};
  const uint32_t udp = listens.AddUdpListen(0, 7001, notify, TRUE);
  const uint32_t client = listens.AddUdpListen(0, 7002, notify, FALSE);
  EXPECT_EQ(udp, 2u);
  EXPECT_EQ(client, 3u);
  BOOL server = FALSE;
  const uint32_t sock = listens.GetUdpListenSock(udp, server);
  EXPECT_TRUE(server);
  EXPECT_EQ(listens.RemoveTcpListen(udp), S_OK);  // a TCP id that names nothing
  EXPECT_EQ(listens.RemoveUdpListen(999), E_INVALIDARG);

  // Both sockets fail; only the server listen comes back, under the id its
  // owner holds.
  EXPECT_TRUE(listens.OnUdpSockClosed(sock, server));
  EXPECT_TRUE(server);
  EXPECT_TRUE(listens.OnUdpSockClosed(listens.GetUdpListenSock(client, server), server));
  EXPECT_FALSE(server);
  EXPECT_EQ(listens.GetAbnormalCount(), 2u);
  listens.CheckAbnormalListenSock();
  EXPECT_EQ(network.udp_creates, 3u);
  EXPECT_EQ(listens.GetAbnormalCount(), 1u);
  const uint32_t reopened = listens.GetUdpListenSock(udp, server);
  EXPECT_NE(reopened, 0u);
  EXPECT_NE(reopened, sock);
  EXPECT_EQ(listens.AddTcpListen(0, 7004, notify, TRUE), 4u);

  // It fails again and the component stops: the next run starts clean.
  EXPECT_TRUE(listens.OnUdpSockClosed(reopened, server));
  EXPECT_EQ(listens.GetAbnormalCount(), 2u);
  listens.Release();
  EXPECT_EQ(listens.GetAbnormalCount(), 0u);
  ASSERT_TRUE(listens.Init(&network, &factory));
  listens.CheckAbnormalListenSock();
  EXPECT_EQ(network.udp_creates, 3u);
  EXPECT_EQ(listens.GetListenCount(), 0u);
  EXPECT_EQ(listens.AddTcpListen(0, 7003, notify, TRUE), 2u);
}

TEST(ListenManagerTest, SixtyFourthTcpListenFailsAndARemovedOneFreesItsSlot) {
  ManagerHarness h;
  ASSERT_TRUE(h.Start());
  // 65 distinct free ports: all held while they are picked.
  std::vector<int> holders;
  std::vector<uint16_t> ports;
  for (int i = 0; i < 65; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = kSessionAcceptLoopback;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ports.push_back(ntohs(addr.sin_port));
    holders.push_back(fd);
  }
  for (int fd : holders) close(fd);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 63; ++i) {
    const uint32_t id = h.manager().AddTcpListen2(kSessionAcceptLoopback, ports[i], TRUE);
    ASSERT_NE(id, 0u) << i;
    ids.push_back(id);
  }
  EXPECT_EQ(ids.front(), 2u);
  EXPECT_EQ(ids.back(), 64u);
  EXPECT_EQ(h.manager().AddTcpListen2(kSessionAcceptLoopback, ports[63], TRUE), 0u);
  EXPECT_EQ(h.manager().RemoveTcpListen(ids[10]), S_OK);
  EXPECT_EQ(h.manager().AddTcpListen2(kSessionAcceptLoopback, ports[64], TRUE), 65u);
}

// ---------------------------------------------------------- session requests

class AcceptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Start());
    udp_port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
    tcp_port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    ASSERT_NE(h.manager().AddUdpListen2(kSessionAcceptLoopback, udp_port, TRUE), 0u);
    ASSERT_NE(h.manager().AddTcpListen2(kSessionAcceptLoopback, tcp_port, TRUE), 0u);
  }
  void Register(uint16_t app, uint8_t security) {
    ASSERT_EQ(h.manager().RegisterApplication(app, app_sink.notify(), security), S_OK);
  }
  // Asks over UDP for a session of `app` (plain security): the session id
  // the ack reserves, 0 without one.
  uint16_t ReserveUdp(RawPeer& peer, uint16_t app, uint16_t src_id) {
    peer.Send(Request(app, src_id, 1, {0}), udp_port);
    auto ack = peer.RecvAck();
    return ack ? SessionReadU16(ack->data() + 6) : 0;
  }
  static std::vector<uint8_t> Heartbeat(uint16_t id) {
    uint8_t heartbeat[SESSION_HEAD_LEN];
    BuildSessionHeadOnly(heartbeat, SESSION_PACKET_HEARTBEAT, id, 3);
    return std::vector<uint8_t>(heartbeat, heartbeat + SESSION_HEAD_LEN);
  }

  // The sink outlives the manager: its threads may still be calling it
  // until the manager has stopped.
  EventSink app_sink;
  ManagerHarness h;
  uint16_t udp_port = 0;
  uint16_t tcp_port = 0;
};

TEST_F(AcceptTest, NegotiationTableDecidesTheAckByte) {
  struct Case {
    int registered;  // -1: not registered
    std::vector<uint8_t> offered;
    uint8_t ack_byte;
  };
  const Case cases[] = {
      {0, {0, 1, 2}, 0x00}, {1, {0, 1, 2}, 0x10}, {2, {0, 1, 2}, 0x20}, {0, {2, 0}, 0x00},
      {0, {}, 0x0F},        {1, {}, 0x1F},        {2, {0, 1}, 0x2F},    {1, {2, 2, 1}, 0x10},
      {1, {0}, 0x1F},       {-1, {0, 1, 2}, 0x0F},
  };
  uint16_t app = 300;
  for (const Case& c : cases) {
    ++app;
    if (c.registered >= 0) Register(app, static_cast<uint8_t>(c.registered));
    for (int tcp = 0; tcp < 2; ++tcp) {
      SCOPED_TRACE("app " + std::to_string(app) + (tcp ? " tcp" : " udp"));
      RawPeer peer(tcp ? SOCK_STREAM : SOCK_DGRAM);
      if (tcp) {
        ASSERT_TRUE(peer.Connect(tcp_port));
      }
      peer.Send(Request(app, 77, 1, c.offered), udp_port);
      auto ack = peer.RecvAck();
      ASSERT_TRUE(ack && ack->size() == SESSION_ACK_LEN);
      EXPECT_EQ(SessionReadU16(ack->data() + 2), 77);
      EXPECT_EQ((*ack)[5], c.ack_byte);
      const bool accepted = (c.ack_byte & 0x0F) == 0;
      EXPECT_EQ(SessionReadU16(ack->data() + 6) != 0, accepted);
      if (tcp && !accepted) {
        // A refused connection is closed right after its ack.
        auto end = peer.Recv();
        ASSERT_TRUE(end.has_value());
        EXPECT_TRUE(end->empty());
      }
    }
  }
  // Registering twice or an unknown type fails; the first registration stays.
  EXPECT_EQ(h.manager().RegisterApplication(301, app_sink.notify(), 1), E_FAIL);
  EXPECT_EQ(h.manager().RegisterApplication(900, app_sink.notify(), 3), E_FAIL);
  EXPECT_EQ(h.manager().RegisterApplication(900, nullptr, 0), E_POINTER);
  EXPECT_EQ(h.manager().UnRegisterApplication(999), S_OK);
}

TEST_F(AcceptTest, MalformedRequestsGetNoAnswer) {
  Register(40, 0);
  std::vector<uint8_t> good = Request(40, 5, 1, {0});
  std::vector<uint8_t> count_too_big = good;
  count_too_big[5] = 0x21;  // claims two offered types, carries one
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  SessionWriteU16(trailing.data(), static_cast<uint16_t>(trailing.size()));  // size fits, count does not
  std::vector<uint8_t> short_req = {0, 8, 0, 0, 0x13, 0x01, 0, 40};

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool tcp;
  };
  const Case cases[] = {
      {"count beyond the packet, udp", count_too_big, false},
      {"size with an extra byte, udp", trailing, false},
      {"too short, udp", short_req, false},
      {"count beyond the packet, tcp", count_too_big, true},
      {"extra byte behind the request, tcp", [&] {
         auto v = good;
         v.push_back(0);
         return v;
       }(), true},
      {"too short, tcp", short_req, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(c.tcp ? SOCK_STREAM : SOCK_DGRAM);
    if (c.tcp) {
      ASSERT_TRUE(peer.Connect(tcp_port));
      peer.Send(c.bytes);
      // No ack: the connection just ends.
      auto got = peer.Recv();
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(got->empty());
    } else {
      peer.Send(c.bytes, udp_port);
      // The working thread takes datagrams in order: the first answer is the
      // one to the good request behind it.
      peer.Send(Request(40, 6, 1, {0}), udp_port);
      auto ack = peer.RecvAck();
      ASSERT_TRUE(ack.has_value());
      EXPECT_EQ(SessionReadU16(ack->data() + 2), 6);
    }
  }
  EXPECT_EQ(h.manager().GetSessionCount(), 0u);
}

TEST_F(AcceptTest, RepeatedUdpRequestKeepsItsIdUnusedOnesExpire) {
  Register(50, 1);
  RawPeer peer(SOCK_DGRAM);
  auto ask = [&](uint16_t src) -> uint16_t {
    peer.Send(Request(50, src, 1, {0, 1, 2}), udp_port);
    auto ack = peer.RecvAck();
    return ack ? SessionReadU16(ack->data() + 6) : 0;
  };
  const uint16_t first = ask(11);
  ASSERT_NE(first, 0);
  const uint16_t other = ask(12);
  EXPECT_NE(other, first);
  h.Advance(10000);
  EXPECT_EQ(ask(11), first);  // renews the reservation
  EXPECT_EQ(h.manager().GetUdpAcceptCount(), 2u);

  // 15 s after both were asked for, the one never renewed is gone; the
  // renewed one is held until 15 s after its renewal.
  h.Advance(5000);
  h.manager().CheckUdpAccept();
  EXPECT_EQ(h.manager().GetUdpAcceptCount(), 1u);
  h.Advance(9999);
  h.manager().CheckUdpAccept();
  EXPECT_EQ(h.manager().GetUdpAcceptCount(), 1u);
  h.Advance(1);
  h.manager().CheckUdpAccept();
  EXPECT_EQ(h.manager().GetUdpAcceptCount(), 0u);

  // The manager thread drops a silent reservation by itself once the clock
  // has moved on 31 s.
  const uint16_t third = ask(13);
  ASSERT_NE(third, 0);
  h.Advance(31000);
  EXPECT_TRUE(sessiontest::WaitFor([&] { return h.manager().GetUdpAcceptCount() == 0; }, 3000));

  // A first packet to an expired id makes no session; a re-request for a
  // session that does not exist is refused.
  uint8_t heartbeat[SESSION_HEAD_LEN];
  BuildSessionHeadOnly(heartbeat, SESSION_PACKET_HEARTBEAT, third, 3);
  peer.Send(std::vector<uint8_t>(heartbeat, heartbeat + SESSION_HEAD_LEN), udp_port);
  uint8_t rereq[SESSION_REREQ_LEN];
  BuildSessionRereq(rereq, 4321, 3, 50, 14, 1, 1, 0);
  peer.Send(std::vector<uint8_t>(rereq, rereq + SESSION_REREQ_LEN), udp_port);
  auto refused = peer.RecvAck();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(SessionReadU16(refused->data() + 2), 14);
  EXPECT_EQ((*refused)[5] & 0x0F, 0x0F);
  EXPECT_EQ(h.manager().GetSessionCount(), 0u);
  EXPECT_TRUE(app_sink.Ids(SESSION_EVENT_ACCEPTED).empty());
}

TEST_F(AcceptTest, UdpSessionIsMadeByItsFirstPacketOnTheSameSocketOnly) {
  Register(60, 0);
  RawPeer peer(SOCK_DGRAM);
  const uint16_t id = ReserveUdp(peer, 60, 21);
  ASSERT_NE(id, 0);
  EXPECT_EQ(h.manager().GetSessionCount(), 0u);

  // The same first packet on another listen socket is ignored.
  const uint16_t other_port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_NE(h.manager().AddUdpListen2(kSessionAcceptLoopback, other_port, TRUE), 0u);
  const std::vector<uint8_t> hb = Heartbeat(id);
  peer.Send(hb, other_port);
  peer.Send(Request(60, 22, 1, {0}), other_port);  // answered after the heartbeat was looked at
  ASSERT_TRUE(peer.RecvAck().has_value());
  EXPECT_EQ(h.manager().GetSessionCount(), 0u);
  EXPECT_EQ(h.manager().GetUdpAcceptCount(), 2u);

  peer.Send(hb, udp_port);
  ASSERT_TRUE(sessiontest::WaitFor([&] { return !app_sink.Ids(SESSION_EVENT_ACCEPTED).empty(); }));
  EXPECT_EQ(app_sink.Ids(SESSION_EVENT_ACCEPTED).front(), id);
  CWSession* session = h.manager().GetSessionObject(id);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->IsAccepted());
  EXPECT_EQ(session->GetAddrType(), SESSION_ADDR_UDP);
  EXPECT_EQ(session->GetState(), SESSION_STATE_CONNECTED);
  // The heartbeat reached the new session: it answers it.
  bool answered = false;
  for (int i = 0; i < 5 && !answered; ++i) {
    auto got = peer.Recv(1000);
    answered = got && got->size() == SESSION_HEAD_LEN && ((*got)[4] >> 4) == SESSION_PACKET_HEARTBEATACK;
  }
  EXPECT_TRUE(answered);
}

// A UDP request reserves a session for the application it names; if that
// application unregisters before the peer's first packet makes the session,
// the session is never announced to it (its record may point at what it
// freed), nor to another application registered under the same id since.
TEST_F(AcceptTest, AReservationWhoseApplicationWentMakesNoSession) {
  // Sinks of their own for each round: a sink made again at a freed one's
  // address would carry the same record (the reservation's heartbeat is
  // still being handled after the reservation is gone from the table).
  EventSink gone_sinks[2];
  EventSink newcomer_sinks[2];
  for (const bool registered_again : {false, true}) {
    SCOPED_TRACE(registered_again ? "the id registered again by another sink" : "the id left unregistered");
    EventSink& gone = gone_sinks[registered_again];
    EventSink& newcomer = newcomer_sinks[registered_again];
    ASSERT_EQ(h.manager().RegisterApplication(61, gone.notify(), 0), S_OK);
    RawPeer peer(SOCK_DGRAM);
    const uint16_t id = ReserveUdp(peer, 61, 31);
    ASSERT_NE(id, 0);
    ASSERT_EQ(h.manager().UnRegisterApplication(61), S_OK);
    if (registered_again) {
      ASSERT_EQ(h.manager().RegisterApplication(61, newcomer.notify(), 0), S_OK);
    }

    peer.Send(Heartbeat(id), udp_port);
    // The heartbeat took the reservation; no session came of it.
    ASSERT_TRUE(sessiontest::WaitFor([&] { return h.manager().GetUdpAcceptCount() == 0; }, 5000));
    EXPECT_EQ(h.manager().GetSessionCount(), 0u);
    EXPECT_EQ(h.manager().GetSessionObject(id), nullptr);
    EXPECT_TRUE(gone.Ids(SESSION_EVENT_ACCEPTED).empty());
    EXPECT_TRUE(newcomer.Ids(SESSION_EVENT_ACCEPTED).empty());
    if (registered_again) {
      ASSERT_EQ(h.manager().UnRegisterApplication(61), S_OK);
    }
  }
  // The session id went back: a request afterwards is served as usual.
  Register(62, 0);
  RawPeer peer(SOCK_DGRAM);
  const uint16_t id = ReserveUdp(peer, 62, 32);
  ASSERT_NE(id, 0);
  peer.Send(Heartbeat(id), udp_port);
  ASSERT_TRUE(sessiontest::WaitFor([&] { return !app_sink.Ids(SESSION_EVENT_ACCEPTED).empty(); }, 5000));
  EXPECT_EQ(app_sink.Ids(SESSION_EVENT_ACCEPTED).front(), id);
  // By now the earlier heartbeats were handled too: still nothing for the
  // applications that went, and this one session alone.
  EXPECT_EQ(h.manager().GetSessionCount(), 1u);
  for (EventSink* sink : {&gone_sinks[0], &gone_sinks[1], &newcomer_sinks[0], &newcomer_sinks[1]})
    EXPECT_TRUE(sink->Ids(SESSION_EVENT_ACCEPTED).empty());
}

TEST_F(AcceptTest, RequestVersionIsCappedAndTcpSessionsRunOverTcp) {
  Register(70, 2);
  struct Case {
    uint8_t version;
    uint8_t expected;
    uint8_t session_type;
  };
  for (const Case& c : {Case{5, 3, 0}, Case{1, 1, 1}, Case{3, 3, 2}}) {
    RawPeer peer(SOCK_STREAM);
    ASSERT_TRUE(peer.Connect(tcp_port));
    peer.Send(Request(70, 90, c.session_type, {2}, c.version));
    auto ack = peer.RecvAck();
    ASSERT_TRUE(ack.has_value());
    const uint16_t id = SessionReadU16(ack->data() + 6);
    CWSession* session = h.manager().GetSessionObject(id);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetVersion(), c.expected);
    EXPECT_EQ(session->GetAddrType(), SESSION_ADDR_TCP);
    EXPECT_TRUE(session->IsTcp());
    h.manager().CloseSession(id);
  }
}

// ------------------------------------------------------------- end to end

// Sizes of the messages of a stream. Mixed streams run from 1 byte to 60 KiB
// and hold the sizes around a KCP segment's data part (1376 is one segment,
// 1377 two) and its multiples; datagram streams run from 1 byte to the most
// one plain session datagram carries (the socket layer sends 1440 bytes at
// most, 5 of them the session head); small streams stay below both.
enum class Sizes { kSmall, kDatagram, kMixed };

uint32_t MessageSize(uint32_t index, int side, Sizes sizes) {
  static const uint32_t kMixedSizes[] = {1, 40, 700, 1376, 1377, 5000, 120, 1000, 2752, 2753, 4, 300};
  static const uint32_t kDatagramSizes[] = {1, 40, 700, 1376, 1377, 1435, 120, 1000, 4, 300, 2, 1434};
  static const uint32_t kSmallSizes[] = {4, 40, 700, 1200, 120, 300};
  if (sizes == Sizes::kSmall) return kSmallSizes[(index * 5 + side) % 6];
  if (sizes == Sizes::kDatagram) return kDatagramSizes[(index * 5 + side) % 12];
  if (index % 211 == 17) return 60 * 1024;
  return kMixedSizes[(index * 5 + side) % 12];
}

// One message of the stream: its index, the side it came from and its size
// decide every byte; messages of 4 bytes or more start with the index.
std::vector<uint8_t> SessionAcceptMessage(uint32_t index, int side, Sizes sizes) {
  const uint32_t size = MessageSize(index, side, sizes);
  std::vector<uint8_t> out(size);
  // Through a plain pointer: the checked element access per byte was a
  // tenth of the exchange suites' time in the sanitizer build.
  uint8_t* bytes = out.data();
  for (uint32_t j = 0; j < size; ++j) bytes[j] = static_cast<uint8_t>(index * 31 + j * 7 + side);
  if (size >= 4) SessionWriteU32(bytes, index);
  return out;
}

struct ExchangeSpec {
  const char* transport;  // "TCP", "UDP" or "KCP": the client's link entry
  uint32_t session_type;
  uint8_t security;
  Sizes sizes;
  uint32_t messages;
  // Messages in flight per direction: the owner's event queue holds 1000,
  // and plain datagrams have no flow control of their own.
  uint32_t window;
  int limit_ms;
};

struct ExchangeIds {
  uint16_t client = 0;
  uint16_t server = 0;
};

// A client session of this manager to a listen of its own, and the session
// it accepts, send `messages` each way. "" when each side got every message
// of the other whole, in order and exactly once; else what went wrong. The
// ids of both sessions are left in `ids` (the sessions stay open and keep
// announcing to `server_sink`, which must outlive them).
std::string ExchangeMessages(ManagerHarness& h, const ExchangeSpec& spec, EventSink& server_sink, ExchangeIds* ids) {
  const bool tcp = std::string(spec.transport) == "TCP";
  const uint16_t app = 80;
  if (h.manager().RegisterApplication(app, server_sink.notify(), spec.security) != S_OK) return "register failed";
  const uint16_t port = sessiontest::FreeLoopbackPort(tcp ? SOCK_STREAM : SOCK_DGRAM);
  const uint32_t listen =
      tcp ? h.manager().AddTcpListen2(kSessionAcceptLoopback, port, TRUE) : h.manager().AddUdpListen2(kSessionAcceptLoopback, port, TRUE);
  if (listen == 0) return "no listen on port " + std::to_string(port);
  const std::string link = std::string(spec.transport) + ":127.0.0.1:" + std::to_string(port) + ";";
  const uint16_t client = h.manager().CreateSession3(link.c_str(), spec.session_type, app, h.sink.notify(), 0, FALSE);
  if (client == 0) return "CreateSession3 failed";
  ids->client = client;
  SESSION_EVENT* created = h.WaitEvent(client, SESSION_EVENT_CREATED, 10000);
  if (created == nullptr) return "the client session was not created";
  h.Free(created);

  struct Side {
    uint16_t id = 0;
    uint32_t sent = 0;
    uint32_t received = 0;
  };
  Side sides[2];
  sides[0].id = client;
  const int64_t deadline = sessiontest::SteadyMs() + spec.limit_ms;
  auto check = [&](int s, SESSION_EVENT* event) -> std::string {
    Side& me = sides[s];
    const std::string where = "side " + std::to_string(s) + " message " + std::to_string(me.received);
    if (event->nEventType == SESSION_EVENT_CLOSED) return where + ": session closed";
    if (event->nEventType != SESSION_EVENT_DATA) return "";
    if (me.received >= spec.messages) return where + ": one message too many";
    const std::vector<uint8_t> expected = SessionAcceptMessage(me.received, 1 - s, spec.sizes);
    if (event->nDataLen != expected.size()) {
      return where + ": " + std::to_string(event->nDataLen) + " bytes, expected " + std::to_string(expected.size());
    }
    if (!expected.empty() && std::memcmp(event->pData, expected.data(), expected.size()) != 0) {
      return where + ": wrong bytes";
    }
    ++me.received;
    return "";
  };
  auto drain = [&](int s) -> std::string {
    while (SESSION_EVENT* event = h.manager().GetEvent(sides[s].id)) {
      std::string error = check(s, event);
      h.Free(event);
      if (!error.empty()) return error;
    }
    return "";
  };
  while (sides[0].received < spec.messages || sides[1].received < spec.messages) {
    if (sessiontest::SteadyMs() > deadline) break;
    bool progress = false;
    if (sides[1].id == 0) {
      auto accepted = server_sink.Ids(SESSION_EVENT_ACCEPTED);
      if (!accepted.empty()) sides[1].id = ids->server = accepted.front();
    }
    for (int s = 0; s < 2; ++s) {
      Side& me = sides[s];
      Side& peer = sides[1 - s];
      // The server side speaks once the client's first message made it.
      if (me.id == 0 || (s == 1 && me.received == 0)) continue;
      while (me.sent < spec.messages && me.sent - peer.received < spec.window) {
        const std::vector<uint8_t> msg = SessionAcceptMessage(me.sent, s, spec.sizes);
        if (h.manager().Send(me.id, msg.data(), static_cast<uint32_t>(msg.size())) != S_OK) break;
        ++me.sent;
        progress = true;
      }
    }
    for (int s = 0; s < 2; ++s) {
      if (sides[s].id == 0) continue;
      const uint32_t before = sides[s].received;
      const std::string error = drain(s);
      if (!error.empty()) return error;
      progress = progress || sides[s].received != before;
    }
    if (!progress) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (sides[0].received < spec.messages || sides[1].received < spec.messages) {
    return "time-out: client got " + std::to_string(sides[0].received) + ", server got " +
           std::to_string(sides[1].received) + " of " + std::to_string(spec.messages);
  }
  // Nothing arrives twice: whatever comes late is a message too many.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int s = 0; s < 2; ++s) {
    const std::string error = drain(s);
    if (!error.empty()) return error;
  }
  return "";
}

struct EndToEndCase {
  const char* name;
  ExchangeSpec spec;
  uint16_t client_addr_type;
  uint16_t server_addr_type;
};

void PrintTo(const EndToEndCase& c, std::ostream* out) { *out << c.name; }

class EndToEndTest : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEndTest, TenThousandMessagesEachWayArriveWholeAndInOrder) {
  const EndToEndCase& c = GetParam();
  EventSink server_sink;  // outlives the sessions that announce to it
  ManagerHarness h(false);
  h.globals().SetConnectorFactory(&MakeSessionConnector);
  ASSERT_TRUE(h.Start());
  ExchangeIds ids;
  EXPECT_EQ(ExchangeMessages(h, c.spec, server_sink, &ids), "");
  CWSession* server = h.manager().GetSessionObject(ids.server);
  CWSession* client = h.manager().GetSessionObject(ids.client);
  ASSERT_NE(server, nullptr);
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(server->IsAccepted());
  EXPECT_EQ(client->GetAddrType(), c.client_addr_type);
  EXPECT_EQ(server->GetAddrType(), c.server_addr_type);
  // Both ends run KCP or neither does.
  EXPECT_EQ(client->HasKcp(), c.server_addr_type == SESSION_ADDR_KCP);
  EXPECT_EQ(server->HasKcp(), c.server_addr_type == SESSION_ADDR_KCP);
  SESSIONINFO info{};
  ASSERT_EQ(h.manager().GetSessionInfo(ids.server, &info), S_OK);
  EXPECT_EQ(info.dwSessionType, c.spec.session_type);
  h.manager().CloseSession(ids.client);
  h.manager().CloseSession(ids.server);
}

constexpr uint32_t kTenThousand = 10000;

INSTANTIATE_TEST_SUITE_P(
    Sessions, EndToEndTest,
    ::testing::Values(
        EndToEndCase{"tcp_type0_plain", {"TCP", 0, 0, Sizes::kMixed, kTenThousand, 400, 20000}, 1, 1},
        EndToEndCase{"tcp_type1_xor", {"TCP", 1, 1, Sizes::kSmall, kTenThousand, 400, 20000}, 1, 1},
        EndToEndCase{"tcp_type2_aes", {"TCP", 2, 2, Sizes::kSmall, kTenThousand, 400, 20000}, 1, 1},
        EndToEndCase{"udp_type1_aes", {"UDP", 1, 2, Sizes::kSmall, kTenThousand, 100, 20000}, 2, 2},
        EndToEndCase{"udp_type1_largest", {"UDP", 1, 0, Sizes::kDatagram, kTenThousand, 100, 20000}, 2, 2},
        EndToEndCase{"kcp_type2_plain", {"KCP", 2, 0, Sizes::kMixed, kTenThousand, 400, 30000}, 8, 8},
        EndToEndCase{"kcp_type2_xor", {"KCP", 2, 1, Sizes::kMixed, kTenThousand, 400, 30000}, 8, 8},
        // A type-1 client reached through a KCP entry runs plain datagrams,
        // as the accepting side does for that type.
        EndToEndCase{"kcp_entry_type1_xor", {"KCP", 1, 1, Sizes::kSmall, kTenThousand, 100, 20000}, 2, 2}),
    [](const ::testing::TestParamInfo<EndToEndCase>& info) { return info.param.name; });

TEST(EndToEndKcpTest, TypeZeroClientTakesNoDatagramEntries) {
  // A reliable session connects over TCP only: a link of nothing but
  // datagram entries fails it, and the KCP entry of a mixed link is passed
  // over for the TCP one.
  EventSink sink;  // outlives the manager that calls it
  ManagerHarness h(false);
  h.globals().SetConnectorFactory(&MakeSessionConnector);
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.manager().RegisterApplication(81, sink.notify(), 0), S_OK);
  const uint16_t udp_port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_NE(h.manager().AddUdpListen2(kSessionAcceptLoopback, udp_port, TRUE), 0u);
  const std::string kcp_only = "KCP:127.0.0.1:" + std::to_string(udp_port) + ";";
  const uint16_t id = h.manager().CreateSession3(kcp_only.c_str(), 0, 81, h.sink.notify(), 0, FALSE);
  ASSERT_NE(id, 0);
  SESSION_EVENT* failed = h.WaitEvent(id, SESSION_EVENT_CREATE_FAILED);
  ASSERT_NE(failed, nullptr);
  h.Free(failed);
  EXPECT_EQ(h.manager().GetUdpAcceptCount(), 0u);
  h.manager().CloseSession(id);
}

// A peer that asks for a reliable (type 0) session over UDP, as only other
// clients do (this layer's own client takes TCP for that type), and runs its
// own KCP block behind the session head and sequence field of that type.
class RawKcpPeer {
 public:
  RawKcpPeer() : kcp_(ikcp_create(CWSession::kKcpConv, this)), buffer_(70000) {
    udp_.SetReceiveRoom(4 << 20);
    ikcp_setoutput(kcp_, &RawKcpPeer::Output);
    ikcp_wndsize(kcp_, 128, 128);
    ikcp_nodelay(kcp_, 1, 10, 2, 1);
    kcp_->rx_minrto = 30;
  }
  ~RawKcpPeer() { ikcp_release(kcp_); }

  // Sends the session request until the ack names the accepting session.
  bool Open(uint16_t port, uint16_t app) {
    port_ = port;
    for (int i = 0; i < 5 && server_id_ == 0; ++i) {
      udp_.Send(Request(app, 4242, SESSIONTYPE_RELIABLE, {0}), port_);
      auto ack = udp_.RecvAck(1000);
      if (ack && ack->size() == SESSION_ACK_LEN && ((*ack)[5] & 0x0F) == 0) server_id_ = SessionReadU16(ack->data() + 6);
    }
    return server_id_ != 0;
  }
  int Send(const std::vector<uint8_t>& msg) {
    return ikcp_send(kcp_, msg.data(), static_cast<int>(msg.size()));
  }
  int WaitSnd() { return ikcp_waitsnd(kcp_); }
  // The block's counters, for a failure's message.
  std::string State() const {
    return "peer kcp: rcv_nxt " + std::to_string(kcp_->rcv_nxt) + ", queue " + std::to_string(kcp_->nrcv_que) +
           ", buffered " + std::to_string(kcp_->nrcv_buf) + ", snd_una " + std::to_string(kcp_->snd_una) +
           ", snd_nxt " + std::to_string(kcp_->snd_nxt) + ", remote window " + std::to_string(kcp_->rmt_wnd) +
           ", rto " + std::to_string(kcp_->rx_rto) + ", datagrams read " + std::to_string(datagrams_) +
           ", heartbeats answered " + std::to_string(heartbeats_) + ", other not data " + std::to_string(not_data_) +
           ", refused by the engine " + std::to_string(refused_);
  }
  // Feeds what arrived into the block, drives its clock and hands every
  // whole message to `take`.
  template <typename Take>
  void Pump(Take take) {
    for (ssize_t n; (n = udp_.RecvNow(buffer_.data(), buffer_.size())) > 0;) {
      const ssize_t head = SESSION_SEQ_HEAD_LEN;
      ++datagrams_;
      if (n > head && (buffer_[4] >> 4) == SESSION_PACKET_DATA) {
        if (ikcp_input(kcp_, buffer_.data() + head, n - head) < 0) ++refused_;
      } else if (n >= static_cast<ssize_t>(SESSION_HEAD_LEN) && (buffer_[4] >> 4) == SESSION_PACKET_HEARTBEAT) {
        // Answered, as every session peer answers them: a session whose
        // heartbeats go unanswered for 15 s takes its peer for gone and
        // waits for it to come back, and this peer, once its own messages
        // are through, sends nothing unless it receives.
        std::vector<uint8_t> ack(SESSION_HEAD_LEN);
        BuildSessionHeadOnly(ack.data(), SESSION_PACKET_HEARTBEATACK, server_id_, SESSION_VERSION);
        udp_.Send(ack, port_);
        ++heartbeats_;
      } else {
        ++not_data_;
      }
    }
    ikcp_update(kcp_, static_cast<uint32_t>(sessiontest::SteadyMs()));
    for (int size = ikcp_peeksize(kcp_); size >= 0; size = ikcp_peeksize(kcp_)) {
      std::vector<uint8_t> msg(static_cast<size_t>(size));
      ikcp_recv(kcp_, msg.data(), size);
      take(msg);
    }
  }

 private:
  static int Output(const uint8_t* data, int len, IKCPCB*, void* user) {
    auto* self = static_cast<RawKcpPeer*>(user);
    std::vector<uint8_t> packet(SESSION_SEQ_HEAD_LEN + static_cast<size_t>(len));
    SessionWriteU16(packet.data(), static_cast<uint16_t>(packet.size()));
    SessionWriteU16(packet.data() + 2, self->server_id_);
    packet[4] = SessionTypeVersion(SESSION_PACKET_DATA, SESSION_VERSION);
    SessionWriteU16(packet.data() + 5, self->seq_++);
    std::memcpy(packet.data() + SESSION_SEQ_HEAD_LEN, data, static_cast<size_t>(len));
    self->udp_.Send(packet, self->port_);
    return 0;
  }

  RawPeer udp_{SOCK_DGRAM};
  IKCPCB* kcp_;
  std::vector<uint8_t> buffer_;
  uint16_t port_ = 0;
  uint16_t server_id_ = 0;
  uint16_t seq_ = 0;
  uint64_t datagrams_ = 0;
  uint64_t heartbeats_ = 0;
  uint64_t not_data_ = 0;
  uint64_t refused_ = 0;
};

TEST(EndToEndKcpTest, ReliableSessionAcceptedOverUdpRunsKcp) {
  sessiontest::LogCapture log;  // what the session said of itself, for a stall's message
  EventSink server_sink;
  ManagerHarness h(false);
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.manager().RegisterApplication(82, server_sink.notify(), 0), S_OK);
  const uint16_t port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_NE(h.manager().AddUdpListen2(kSessionAcceptLoopback, port, TRUE), 0u);
  RawKcpPeer peer;
  ASSERT_TRUE(peer.Open(port, 82));

  constexpr uint32_t kMessages = kTenThousand;
  uint32_t peer_sent = 0, peer_received = 0, server_sent = 0, server_received = 0;
  uint16_t server = 0;
  HRESULT last_send = S_OK;
  std::string error;
  // A stall (nothing received either way for 10 s) fails the test; a slow
  // machine only makes it longer, up to a bound under the test's limit (it
  // took 17-23 s at twice the cores beside a build, once past 30 s).
  const int64_t deadline = sessiontest::SteadyMs() + 50000;
  int64_t last_progress = sessiontest::SteadyMs();
  uint64_t progress = 0;
  while ((peer_received < kMessages || server_received < kMessages) && error.empty() &&
         sessiontest::SteadyMs() < deadline && sessiontest::SteadyMs() - last_progress < 10000) {
    if (peer_received + server_received != progress) {
      progress = peer_received + server_received;
      last_progress = sessiontest::SteadyMs();
    }
    // Side 0 is the peer, side 1 the accepted session.
    while (peer_sent < kMessages && peer_sent - server_received < 400 && peer.WaitSnd() < 1024) {
      ASSERT_EQ(peer.Send(SessionAcceptMessage(peer_sent, 0, Sizes::kMixed)), 0);
      ++peer_sent;
    }
    peer.Pump([&](const std::vector<uint8_t>& msg) {
      if (error.empty() && msg != SessionAcceptMessage(peer_received, 1, Sizes::kMixed)) {
        error = "peer: message " + std::to_string(peer_received) + " differs";
      }
      ++peer_received;
    });
    if (server == 0) {
      auto accepted = server_sink.Ids(SESSION_EVENT_ACCEPTED);
      if (!accepted.empty()) server = accepted.front();
    }
    if (server == 0) continue;
    while (server_received > 0 && server_sent < kMessages && server_sent - peer_received < 400) {
      const std::vector<uint8_t> msg = SessionAcceptMessage(server_sent, 1, Sizes::kMixed);
      last_send = h.manager().Send(server, msg.data(), static_cast<uint32_t>(msg.size()));
      if (last_send != S_OK) break;
      ++server_sent;
    }
    while (SESSION_EVENT* event = h.manager().GetEvent(server)) {
      if (event->nEventType == SESSION_EVENT_DATA && error.empty()) {
        const std::vector<uint8_t> expected = SessionAcceptMessage(server_received, 0, Sizes::kMixed);
        if (event->nDataLen != expected.size() || std::memcmp(event->pData, expected.data(), expected.size()) != 0) {
          error = "server: message " + std::to_string(server_received) + " differs";
        }
        ++server_received;
      }
      h.Free(event);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  CWSession* session = h.manager().GetSessionObject(server);
  SESSIONINFO info{};
  const bool have_info = h.manager().GetSessionInfo(server, &info) == S_OK;
  // What a stall looked like on each side, should there be one (the counts
  // are checked first: a session never accepted fails them too).
  const std::string state =
      "after " + std::to_string(sessiontest::SteadyMs() - last_progress) + " ms without progress: server sent " +
      std::to_string(server_sent) + ", last send " + std::to_string(last_send) + ", session state " +
      (have_info ? std::to_string(info.dwState) : "unknown") + ", its kcp waiting " +
      (session != nullptr ? std::to_string(session->KcpWaitSnd()) + " (" + session->KcpState() + ")" : "unknown") +
      "; " + peer.State() + "; the session's own lines:" + [&] {
        std::string lines;
        const std::string id = std::to_string(server);
        for (const std::string& line : log.Lines()) {
          if (line.find("sessionid = " + id) != std::string::npos || line.find("session[" + id + "]") != std::string::npos)
            lines += "\n  " + line;
        }
        return lines.empty() ? std::string(" none") : lines;
      }();
  EXPECT_EQ(error, "");
  EXPECT_EQ(peer_received, kMessages) << state;
  EXPECT_EQ(server_received, kMessages) << state;
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(have_info);
  EXPECT_EQ(session->GetAddrType(), SESSION_ADDR_KCP);
  EXPECT_TRUE(session->HasKcp());
  EXPECT_EQ(info.dwSessionType, 0u);
  h.manager().CloseSession(server);
}

// The accepting session makes its KCP block (and wakes the flush thread for
// it) before it enters the manager's table. A log sink holds the accept at
// its "Accept Session" line until the flush thread has handled that wake-up
// (and found no session), forcing the order in which a wake-up could be
// lost: the peer's message must still be acknowledged and answered, and the
// thread must come back to its unlimited wait once nothing is in flight.
std::atomic<CWSessionManager*> g_held_manager{nullptr};
std::atomic<uint64_t> g_wakes_before{0};
std::atomic<int> g_held_accepts{0};

void HoldAcceptUntilTheFlushThreadLooked(Zorvex::LogLevel, const char*, int, const char* text) {
  CWSessionManager* manager = g_held_manager.load();
  if (manager == nullptr || std::strstr(text, "Accept Session,") == nullptr) return;
  if (sessiontest::WaitFor([&] { return manager->GetKcpWakeCount() > g_wakes_before.load(); }, 20000)) {
    ++g_held_accepts;
  }
}

TEST(EndToEndKcpTest, BlockWokenBeforeItsSessionEnteredTheTableIsStillDriven) {
  EventSink server_sink;
  ManagerHarness h(false);
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.manager().RegisterApplication(83, server_sink.notify(), 0), S_OK);
  const uint16_t port = sessiontest::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_NE(h.manager().AddUdpListen2(kSessionAcceptLoopback, port, TRUE), 0u);
  // No block has work yet: the flush thread sleeps without a time limit.
  ASSERT_TRUE(sessiontest::WaitFor([&] { return h.manager().KcpFlushWaitsUnbounded(); }, 20000));
  RawKcpPeer peer;
  ASSERT_TRUE(peer.Open(port, 83));

  g_wakes_before = h.manager().GetKcpWakeCount();
  g_held_accepts = 0;
  g_held_manager = &h.manager();
  const WSESSION::SessionLogSink saved = WSESSION::SetSessionLogSink(&HoldAcceptUntilTheFlushThreadLooked);
  const std::vector<uint8_t> question = SessionAcceptMessage(1, 0, Sizes::kSmall);
  const std::vector<uint8_t> answer = SessionAcceptMessage(2, 1, Sizes::kSmall);
  ASSERT_EQ(peer.Send(question), 0);
  uint16_t server = 0;
  bool asked = false;
  bool answered = false;
  const int64_t deadline = sessiontest::SteadyMs() + 30000;
  while (!(answered && peer.WaitSnd() == 0) && sessiontest::SteadyMs() < deadline) {
    peer.Pump([&](const std::vector<uint8_t>& msg) { answered = answered || msg == answer; });
    if (server == 0) {
      auto accepted = server_sink.Ids(SESSION_EVENT_ACCEPTED);
      if (!accepted.empty()) server = accepted.front();
    }
    while (server != 0 && !asked) {
      SESSION_EVENT* event = h.manager().GetEvent(server);
      if (event == nullptr) break;
      if (event->nEventType == SESSION_EVENT_DATA &&
          std::vector<uint8_t>(event->pData, event->pData + event->nDataLen) == question) {
        asked = true;
        EXPECT_EQ(h.manager().Send(server, answer.data(), static_cast<uint32_t>(answer.size())), S_OK);
      }
      h.Free(event);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  g_held_manager = nullptr;
  WSESSION::SetSessionLogSink(saved);
  EXPECT_EQ(g_held_accepts.load(), 1) << "the accept was not held until the flush thread had looked";
  ASSERT_NE(server, 0);
  EXPECT_TRUE(asked) << "the peer's message never reached the accepted session";
  EXPECT_EQ(peer.WaitSnd(), 0) << "the peer's message was never acknowledged";
  EXPECT_TRUE(answered) << "the answer never reached the peer";
  // Everything acknowledged both ways: the thread sleeps without a limit
  // again (the peer keeps answering heartbeats meanwhile).
  EXPECT_TRUE(sessiontest::WaitFor(
      [&] {
        peer.Pump([](const std::vector<uint8_t>&) {});
        return h.manager().KcpFlushWaitsUnbounded();
      },
      20000));
  h.manager().CloseSession(server);
}

// ------------------------------------------------------------ under loss

// A KCP session through a loopback link that delays every packet by 20 ms
// each way and drops 5 % of them: every message arrives in order, once.
TEST(LossyLinkTest, KcpSessionDeliversEveryMessageInOrderOnce) {
  const sessiontest::IsolatedResult result =
      sessiontest::RunOnLossyLink(20, 5, 25000, [](std::string* failure) {
        EventSink server_sink;
        ManagerHarness h(false);
        h.globals().SetConnectorFactory(&MakeSessionConnector);
        if (!h.Start()) {
          *failure = "the manager did not start";
          return false;
        }
        ExchangeIds ids;
        const ExchangeSpec spec{"KCP", 2, 0, Sizes::kMixed, 2000, 400, 20000};
        std::string error = ExchangeMessages(h, spec, server_sink, &ids);
        if (error.empty()) {
          CWSession* server = h.manager().GetSessionObject(ids.server);
          if (server == nullptr || !server->HasKcp()) error = "the accepted session runs no KCP";
        }
        h.manager().CloseSession(ids.client);
        h.manager().CloseSession(ids.server);
        *failure = error;
        return error.empty();
      });
  if (result.kind == sessiontest::IsolatedResult::kSkipped) GTEST_SKIP() << result.text;
  EXPECT_EQ(result.kind, sessiontest::IsolatedResult::kPassed) << result.text;
}

}  // namespace
