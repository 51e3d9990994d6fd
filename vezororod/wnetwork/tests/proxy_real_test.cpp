// Tunnels through real proxy daemons on loopback, checked end to end against
// an echo target: what goes in must come back byte for byte, with nothing of
// the handshake in front of it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "vezororod/wnetwork/proxy_channel.h"
#include "vezororod/wnetwork/tests/proxy_peers.h"

namespace proxytest {
namespace {

using Kind = ProxyPeer::Kind;
using Clock = std::chrono::steady_clock;
// Long enough that a refusal is told apart from the time-out with room to
// spare: dante checks a user's password through PAM, whose failure delay
// alone is about 2 s, and on a loaded machine its answer has taken over 5 s.
// Only failing cases ever wait this long.
constexpr uint32_t kTimeoutMs = 20000;
constexpr size_t kEchoBytes = 256 * 1024;

#define START_OR_SKIP(peer)                                          \
  do {                                                               \
    PeerStatus status_ = (peer).Start();                             \
    if (status_ == PeerStatus::kMissing) {                           \
      GTEST_SKIP() << (peer).why();                                  \
    }                                                                \
    ASSERT_EQ(status_, PeerStatus::kStarted) << (peer).why();        \
  } while (0)

struct ScopedFd {
  int fd;
  explicit ScopedFd(int f) : fd(f) {}
  ~ScopedFd() {
    if (fd >= 0) close(fd);
  }
};

enum class Protocol { kSocks4, kSocks5, kHttp };

// Opens a tunnel to 127.0.0.1:target_port through the proxy with the
// socket-returning function of the protocol.
int OpenTunnel(Protocol protocol, uint16_t proxy_port, const ProxyPeer::Credentials& creds,
               uint16_t target_port, uint32_t* auth_used) {
  switch (protocol) {
    case Protocol::kSocks4:
      return Sock4CreateProxyChannel("127.0.0.1", proxy_port, "127.0.0.1", target_port, kTimeoutMs);
    case Protocol::kSocks5:
      return Sock5CreateTcpProxyChannel("127.0.0.1", proxy_port, creds.user.c_str(),
                                        creds.password.c_str(), "127.0.0.1", target_port, kTimeoutMs);
    case Protocol::kHttp:
      return HttpCreateProxyChannel("127.0.0.1", proxy_port, creds.user.c_str(),
                                    creds.password.c_str(), "127.0.0.1", target_port, auth_used,
                                    kTimeoutMs);
  }
  return -1;
}

struct TunnelCase {
  const char* name;
  Kind kind;
  Protocol protocol;
  ProxyPeer::Credentials credentials;  // given to the daemon and to the client
  uint32_t expected_auth;              // HTTP only
  bool get_target;                     // the target answers a GET first
};

// Test names already say which case runs; print just the name.
void PrintTo(const TunnelCase& c, std::ostream* os) { *os << c.name; }

class RealTunnelTest : public ::testing::TestWithParam<TunnelCase> {};

TEST_P(RealTunnelTest, EchoesEveryByte) {
  const TunnelCase& c = GetParam();
  EchoServer echo(c.get_target);
  ProxyPeer peer(c.kind, c.credentials);
  START_OR_SKIP(peer);

  uint32_t auth_used = 99;
  ScopedFd tunnel(OpenTunnel(c.protocol, peer.port(), peer.credentials(), echo.port(), &auth_used));
  ASSERT_GE(tunnel.fd, 0);
  if (c.protocol == Protocol::kHttp) {
    EXPECT_EQ(auth_used, c.expected_auth);
  }
  EXPECT_EQ(EchoRoundTrip(tunnel.fd, kEchoBytes, std::chrono::seconds(10)), "");
  ASSERT_EQ(echo.accepted(), 1);
}

// A 63-character user and password are the longest the proxy record holds;
// their Basic credential is 172 characters.
const std::string kLongUser(63, 'u');
const std::string kLongPassword = std::string(62, 'p') + "9";

INSTANTIATE_TEST_SUITE_P(
    Proxies, RealTunnelTest,
    ::testing::Values(
        TunnelCase{"dante_socks4", Kind::kDante, Protocol::kSocks4, {}, 0, false},
        TunnelCase{"dante_socks5", Kind::kDante, Protocol::kSocks5, {}, 0, false},
        TunnelCase{"dante_socks5_user", Kind::kDanteUser, Protocol::kSocks5, {}, 0, false},
        TunnelCase{"microsocks_socks5", Kind::kMicrosocks, Protocol::kSocks5, {}, 0, false},
        TunnelCase{"microsocks_socks5_user", Kind::kMicrosocksUser, Protocol::kSocks5,
                   {"alice", "s3cret-pw"}, 0, false},
        TunnelCase{"tinyproxy_connect", Kind::kTinyproxy, Protocol::kHttp, {}, 0, false},
        TunnelCase{"tinyproxy_basic", Kind::kTinyproxyBasic, Protocol::kHttp, {"alice", "s3cret"}, 1,
                   false},
        TunnelCase{"tinyproxy_basic_longest", Kind::kTinyproxyBasic, Protocol::kHttp,
                   {kLongUser, kLongPassword}, 1, false},
        TunnelCase{"tinyproxy_get_fallback", Kind::kTinyproxyGetOnly, Protocol::kHttp, {}, 0, true},
        TunnelCase{"squid_connect", Kind::kSquid, Protocol::kHttp, {}, 0, false},
        TunnelCase{"squid_basic", Kind::kSquidBasic, Protocol::kHttp, {"bob", "any-password"}, 1,
                   false}),
    [](const ::testing::TestParamInfo<TunnelCase>& info) { return std::string(info.param.name); });

struct RejectCase {
  const char* name;
  Kind kind;
  Protocol protocol;
  ProxyPeer::Credentials daemon_credentials;
  ProxyPeer::Credentials client_credentials;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class RealRejectTest : public ::testing::TestWithParam<RejectCase> {};

// A proxy's "no" must be recognised as such, at once, and leave nothing open.
TEST_P(RealRejectTest, WrongCredentialsFailWithoutWaiting) {
  const RejectCase& c = GetParam();
  EchoServer echo;
  ProxyPeer peer(c.kind, c.daemon_credentials);
  START_OR_SKIP(peer);
  ProxyPeer::Credentials client = c.client_credentials;
  if (c.kind == Kind::kDanteUser) client.user = ProxyPeer::DanteUser().user;

  uint32_t auth_used = 99;
  auto start = Clock::now();
  int fd = OpenTunnel(c.protocol, peer.port(), client, echo.port(), &auth_used);
  auto elapsed = Clock::now() - start;
  if (fd >= 0) close(fd);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(auth_used, 99u) << "written only on success";
  // Waiting for the time-out would take all of kTimeoutMs.
  EXPECT_LT(elapsed, std::chrono::milliseconds(kTimeoutMs * 3 / 4));
  EXPECT_EQ(echo.accepted(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, RealRejectTest,
    ::testing::Values(
        RejectCase{"dante_socks5_user", Kind::kDanteUser, Protocol::kSocks5, {}, {"", "wrong"}},
        RejectCase{"microsocks_socks5_user", Kind::kMicrosocksUser, Protocol::kSocks5,
                   {"alice", "s3cret-pw"}, {"alice", "wrong"}},
        RejectCase{"tinyproxy_basic", Kind::kTinyproxyBasic, Protocol::kHttp, {"alice", "s3cret"},
                   {"alice", "wrong"}}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

std::string ReadWhole(const char* path) {
  std::string text;
  if (FILE* f = fopen(path, "rb")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    fclose(f);
  }
  return text;
}

// Dante's test account works for dante, yet the machine's account files
// never change: it lives only in the daemon's own view of them.
TEST(RealDanteAccountTest, AccountWorksWithoutTouchingTheMachinesFiles) {
  const std::string passwd = ReadWhole("/etc/passwd");
  const std::string shadow = ReadWhole("/etc/shadow");
  {
    EchoServer echo;
    ProxyPeer peer(Kind::kDanteUser);
    START_OR_SKIP(peer);
    uint32_t auth_used = 0;
    ScopedFd tunnel(OpenTunnel(Protocol::kSocks5, peer.port(), peer.credentials(), echo.port(), &auth_used));
    ASSERT_GE(tunnel.fd, 0);
    EXPECT_EQ(EchoRoundTrip(tunnel.fd, 1000, std::chrono::seconds(5)), "");
    EXPECT_EQ(ReadWhole("/etc/passwd"), passwd) << "while dante runs";
    EXPECT_EQ(ReadWhole("/etc/shadow"), shadow) << "while dante runs";
  }
  EXPECT_EQ(ReadWhole("/etc/passwd"), passwd);
  EXPECT_EQ(ReadWhole("/etc/shadow"), shadow);
}

// What a SOCKS4 proxy does with bytes after the request's user id: it passes
// them on to the target. So the request must end at the user id.
TEST(RealSocks4Test, BytesAfterTheUserIdReachTheTarget) {
  EchoServer echo;
  ProxyPeer peer(Kind::kDante);
  START_OR_SKIP(peer);

  ScopedFd fd(WNET_NETWORK::ConnectWithDeadline("127.0.0.1", peer.port(),
                                                WNET_NETWORK::ProxyDeadlineAfter(kTimeoutMs)));
  ASSERT_GE(fd.fd, 0);
  uint8_t request[9] = {4, 1, uint8_t(echo.port() >> 8), uint8_t(echo.port()), 127, 0, 0, 1, 0};
  std::string trailing = "127.0.0.1";
  trailing.push_back('\0');
  std::string bytes(reinterpret_cast<char*>(request), sizeof request);
  bytes += trailing;
  ASSERT_EQ(send(fd.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  uint8_t reply[8];
  ASSERT_EQ(recv(fd.fd, reply, sizeof reply, MSG_WAITALL), 8);
  ASSERT_EQ(reply[1], 0x5A);

  // The echo target answers with whatever reached it.
  std::string back(trailing.size(), '\0');
  pollfd p{fd.fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, kTimeoutMs), 1);
  ASSERT_EQ(recv(fd.fd, back.data(), back.size(), MSG_WAITALL), ssize_t(back.size()));
  EXPECT_EQ(back, trailing);
}

// The plain request: the target sees the caller's data first.
TEST(RealSocks4Test, TargetSeesOnlyTheCallersData) {
  EchoServer echo;
  ProxyPeer peer(Kind::kDante);
  START_OR_SKIP(peer);
  ScopedFd tunnel(Sock4CreateProxyChannel("127.0.0.1", peer.port(), "127.0.0.1", echo.port(), kTimeoutMs));
  ASSERT_GE(tunnel.fd, 0);
  ASSERT_EQ(EchoRoundTrip(tunnel.fd, 1000, std::chrono::seconds(5)), "");
  ASSERT_EQ(echo.first_bytes().size(), 1u);
  std::string first = echo.first_bytes()[0];
  EXPECT_EQ(first.find("127.0.0.1"), std::string::npos) << "proxy passed on request bytes";
}

class RealUdpAssociateTest : public ::testing::TestWithParam<Kind> {};

// A datagram framed for the relay reaches the target and its answer comes
// back framed; the control connection carries nothing after the reply.
TEST_P(RealUdpAssociateTest, RelayCarriesDatagramsBothWays) {
  UdpEchoServer target;
  ProxyPeer peer(GetParam());
  START_OR_SKIP(peer);

  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ScopedFd udp_holder(udp);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  socklen_t local_length = sizeof local;
  getsockname(udp, reinterpret_cast<sockaddr*>(&local), &local_length);

  char relay_text[16] = {};
  uint16_t relay_port = 0;
  const ProxyPeer::Credentials& creds = peer.credentials();
  ScopedFd control(Sock5CreateUdpProxyChannel(ntohs(local.sin_port), "127.0.0.1", peer.port(),
                                              creds.user.c_str(), creds.password.c_str(),
                                              relay_text, &relay_port, kTimeoutMs));
  ASSERT_GE(control.fd, 0);
  EXPECT_STREQ(relay_text, "127.0.0.1");
  ASSERT_NE(relay_port, 0);
  pollfd leftover{control.fd, POLLIN, 0};
  EXPECT_EQ(poll(&leftover, 1, 0), 0) << "reply bytes left on the control connection";

  sockaddr_in relay{};
  relay.sin_family = AF_INET;
  relay.sin_port = htons(relay_port);
  inet_pton(AF_INET, relay_text, &relay.sin_addr);
  std::string payload = "datagram through the relay";
  std::string framed = {0, 0, 0, 1, 127, 0, 0, 1, char(target.port() >> 8), char(target.port() & 0xFF)};
  framed += payload;
  ASSERT_EQ(sendto(udp, framed.data(), framed.size(), 0, reinterpret_cast<sockaddr*>(&relay),
                   sizeof relay),
            ssize_t(framed.size()));
  pollfd p{udp, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, kTimeoutMs), 1) << "no answer through the relay";
  char buf[2048];
  ssize_t n = recv(udp, buf, sizeof buf, 0);
  ASSERT_EQ(n, ssize_t(framed.size()));
  EXPECT_EQ(std::string(buf, 10), framed.substr(0, 10)) << "header names the target as source";
  EXPECT_EQ(std::string(buf + 10, size_t(n) - 10), payload);
}

INSTANTIATE_TEST_SUITE_P(Dante, RealUdpAssociateTest,
                         ::testing::Values(Kind::kDante, Kind::kDanteUser),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param == Kind::kDante ? "no_auth" : "user");
                         });

}  // namespace
}  // namespace proxytest
