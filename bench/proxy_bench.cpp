// Time to open a tunnel through each real proxy daemon on loopback, against
// a direct connect to the same echo target. Each iteration opens the tunnel
// (the handshake included) and closes it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "vezororod/wnetwork/proxy_channel.h"
#include "vezororod/wnetwork/tests/proxy_peers.h"

namespace {

using proxytest::ProxyPeer;
using Kind = ProxyPeer::Kind;
constexpr uint32_t kTimeoutMs = 5000;
constexpr int kIterations = 500;  // bounded: every iteration leaves sockets in TIME_WAIT

proxytest::EchoServer* g_echo = nullptr;
proxytest::EchoServer* g_get_echo = nullptr;
std::map<Kind, std::unique_ptr<ProxyPeer>>* g_peers = nullptr;

// The running daemon of that kind, started on first use; null (with the
// reason in *why) when it cannot run here.
ProxyPeer* Peer(Kind kind, ProxyPeer::Credentials credentials, std::string* why) {
  auto& slot = (*g_peers)[kind];
  if (!slot) {
    slot = std::make_unique<ProxyPeer>(kind, std::move(credentials));
    if (slot->Start() != proxytest::PeerStatus::kStarted) {
      *why = slot->why();
      slot.reset();
      return nullptr;
    }
  }
  return slot.get();
}

void Close(benchmark::State& state, int fd) {
  if (fd < 0) {
    state.SkipWithError("the tunnel did not open");
    return;
  }
  close(fd);
}

void BM_DirectConnect(benchmark::State& state) {
  for (auto _ : state) {
    Close(state, WNET_NETWORK::ConnectWithDeadline("127.0.0.1", g_echo->port(),
                                                    WNET_NETWORK::ProxyDeadlineAfter(kTimeoutMs)));
  }
}
BENCHMARK(BM_DirectConnect)->Iterations(kIterations)->UseRealTime()->Unit(benchmark::kMicrosecond);

enum class Protocol { kSocks4, kSocks5, kSocks5Udp, kHttp };

void BM_Tunnel(benchmark::State& state, Kind kind, Protocol protocol, ProxyPeer::Credentials creds,
               bool get_target) {
  std::string why;
  ProxyPeer* peer = Peer(kind, creds, &why);
  if (peer == nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  const auto& c = peer->credentials();
  uint16_t target = get_target ? g_get_echo->port() : g_echo->port();
  for (auto _ : state) {
    uint32_t auth = 0;
    char relay[16];
    uint16_t relay_port = 0;
    int fd = -1;
    switch (protocol) {
      case Protocol::kSocks4:
        fd = Sock4CreateProxyChannel("127.0.0.1", peer->port(), "127.0.0.1", target, kTimeoutMs);
        break;
      case Protocol::kSocks5:
        fd = Sock5CreateTcpProxyChannel("127.0.0.1", peer->port(), c.user.c_str(), c.password.c_str(),
                                        "127.0.0.1", target, kTimeoutMs);
        break;
      case Protocol::kSocks5Udp:
        fd = Sock5CreateUdpProxyChannel(40000, "127.0.0.1", peer->port(), c.user.c_str(),
                                        c.password.c_str(), relay, &relay_port, kTimeoutMs);
        break;
      case Protocol::kHttp:
        fd = HttpCreateProxyChannel("127.0.0.1", peer->port(), c.user.c_str(), c.password.c_str(),
                                    "127.0.0.1", target, &auth, kTimeoutMs);
        break;
    }
    Close(state, fd);
  }
}

#define TUNNEL_N(iterations, name, ...)        \
  BENCHMARK_CAPTURE(BM_Tunnel, name, __VA_ARGS__) \
      ->Iterations(iterations)                    \
      ->UseRealTime()                             \
      ->Unit(benchmark::kMicrosecond)
#define TUNNEL(name, ...) TUNNEL_N(kIterations, name, __VA_ARGS__)

TUNNEL(dante_socks4, Kind::kDante, Protocol::kSocks4, {}, false);
TUNNEL(dante_socks5, Kind::kDante, Protocol::kSocks5, {}, false);
// Dante checks the password against the system's hash (yescrypt on Debian),
// tens of milliseconds by design: fewer iterations.
TUNNEL_N(40, dante_socks5_user, Kind::kDanteUser, Protocol::kSocks5, {}, false);
TUNNEL(dante_udp_associate, Kind::kDante, Protocol::kSocks5Udp, {}, false);
TUNNEL(microsocks_socks5, Kind::kMicrosocks, Protocol::kSocks5, {}, false);
TUNNEL(microsocks_socks5_user, Kind::kMicrosocksUser, Protocol::kSocks5, {"alice", "s3cret-pw"}, false);
TUNNEL(tinyproxy_connect, Kind::kTinyproxy, Protocol::kHttp, {}, false);
TUNNEL(tinyproxy_basic, Kind::kTinyproxyBasic, Protocol::kHttp, {"alice", "s3cret"}, false);
TUNNEL(tinyproxy_get_fallback, Kind::kTinyproxyGetOnly, Protocol::kHttp, {}, true);
TUNNEL(squid_connect, Kind::kSquid, Protocol::kHttp, {}, false);
TUNNEL(squid_basic, Kind::kSquidBasic, Protocol::kHttp, {"bob", "any-password"}, false);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  g_echo = new proxytest::EchoServer;
  g_get_echo = new proxytest::EchoServer(true);
  g_peers = new std::map<Kind, std::unique_ptr<ProxyPeer>>;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_peers;  // stops every daemon
  delete g_get_echo;
  delete g_echo;
  return 0;
}
