// Name resolution on loopback against dnsmasq (127.0.0.2):
// - the resolver in asynchronous mode, a new name every iteration (one
//   query and answer through the resolver thread), and a cached name;
// - a raw query/answer round trip with the DNS messages alone (DnsQueryA);
// - getaddrinfo of the same kind of name served by the same dnsmasq, when
//   the process can give itself its own /etc/resolv.conf (a private mount
//   namespace, as root, dnsmasq on port 53); otherwise getaddrinfo of
//   "localhost" from /etc/hosts as the system's floor.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/dns/dns_resolver.h"
#include "vezororod/sessionmanager/dns/dns_wire.h"
#include "vezororod/sessionmanager/connect/server_selector.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

uint32_t Ip(const char* text) { return inet_addr(text); }

// A socket layer whose pings of the name server answer at once.
class PingNetwork : public sessiontest::NetworkStub {
 public:
  uint32_t Ping(uint32_t ip, WBASE_NOTIFY* notify) override {
    WBASELIB::DeliverNotify(notify, WNET_EVENT_PING_RESULT, ip);
    return 0;
  }
  uint32_t RemovePing(uint32_t, WBASE_NOTIFY*) override { return 0; }
};

// One dnsmasq for the whole run, answering every name under zorvex.test
// with 127.0.0.9.
struct Server {
  pid_t pid = -1;
  uint16_t port = 0;
  bool up = false;
  bool system_resolver = false;  // getaddrinfo reaches it
  std::string dir;

  Server() {
    const char* binary = "/usr/sbin/dnsmasq";
    if (access(binary, X_OK) != 0) return;
    char tmp[] = "/tmp/zorvex-dnsbench.XXXXXX";
    if (mkdtemp(tmp) == nullptr) return;
    dir = tmp;
    const std::string conf = dir + "/resolv.conf";
    FILE* f = fopen(conf.c_str(), "w");
    if (f == nullptr) return;
    fputs("nameserver 127.0.0.2\noptions attempts:1\n", f);
    fclose(f);
    // Our own /etc/resolv.conf in a private mount namespace, so that the
    // system's lookup asks the same dnsmasq (it can only ask on port 53).
    if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0) {
      port = 53;
      system_resolver = Start(binary);
    }
    if (!system_resolver) {
      port = FreePort();
      up = Start(binary);
    } else {
      up = true;
    }
  }
  ~Server() { Stop(); }

  static uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Ip("127.0.0.2");
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
  }

  bool Start(const char* binary) {
    const std::string port_arg = "--port=" + std::to_string(port);
    pid = fork();
    if (pid == 0) {
      execl(binary, binary, "--keep-in-foreground", "--no-resolv", "--no-hosts", "-C", "/dev/null", "--pid-file=",
            "--bind-interfaces", "--listen-address=127.0.0.2", "--address=/zorvex.test/127.0.0.9",
            "--cache-size=0", port_arg.c_str(), "--log-facility=/dev/null", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 50; ++i) {
      if (WSESSION::DnsQueryA(Ip("127.0.0.2"), port, "probe.zorvex.test", 100, 50, nullptr) ==
          WSESSION::DnsResult::kAddress)
        return true;
    }
    Stop();
    return false;
  }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

Server& TheServer() {
  static Server server;
  return server;
}

std::string Conf() { return TheServer().dir + "/resolv.conf"; }

// Resolves `name` (port 443, TCP) through `resolver`: true when it gave
// one address.
bool ResolveOne(DNSResolver& resolver, const char* name) {
  std::vector<DomainAddrItem> hosts(1);
  snprintf(hosts[0].szDomain, sizeof hosts[0].szDomain, "%s", name);
  hosts[0].wPort = 443;
  hosts[0].wAddrType = SESSION_ADDR_TCP;
  std::list<ServerAddrInner> out;
  resolver.ResolvDomainIP(&hosts, &out, 2000);
  return out.size() == 1;
}

void BM_ResolverNewName(benchmark::State& state) {
  Server& server = TheServer();
  if (!server.up) return state.SkipWithError("dnsmasq is not available");
  PingNetwork network;
  DNSResolver resolver;
  resolver.SetResolvConf(Conf(), server.port);
  resolver.SetHostLookup([](const char*) { return 0xFFFFFFFFu; });
  resolver.Init(&network, nullptr);
  resolver.Start();
  if (!resolver.IsAsync()) return state.SkipWithError("resolver did not turn asynchronous");
  int n = 0;
  for (auto _ : state) {
    char name[64];
    snprintf(name, sizeof name, "n%d.zorvex.test", n++);
    if (!ResolveOne(resolver, name)) return state.SkipWithError("not resolved");
  }
  resolver.Release();
}
BENCHMARK(BM_ResolverNewName)->Unit(benchmark::kMicrosecond);

void BM_ResolverCachedName(benchmark::State& state) {
  Server& server = TheServer();
  if (!server.up) return state.SkipWithError("dnsmasq is not available");
  PingNetwork network;
  DNSResolver resolver;
  resolver.SetResolvConf(Conf(), server.port);
  resolver.SetHostLookup([](const char*) { return 0xFFFFFFFFu; });
  resolver.Init(&network, nullptr);
  resolver.Start();
  for (auto _ : state) {
    if (!ResolveOne(resolver, "srv.zorvex.test")) return state.SkipWithError("not resolved");
  }
  resolver.Release();
}
BENCHMARK(BM_ResolverCachedName)->Unit(benchmark::kMicrosecond);

void BM_RawQueryRoundTrip(benchmark::State& state) {
  Server& server = TheServer();
  if (!server.up) return state.SkipWithError("dnsmasq is not available");
  for (auto _ : state) {
    uint32_t ip = 0;
    if (WSESSION::DnsQueryA(Ip("127.0.0.2"), server.port, "srv.zorvex.test", 2000, 1000, &ip) !=
        WSESSION::DnsResult::kAddress)
      return state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_RawQueryRoundTrip)->Unit(benchmark::kMicrosecond);

uint32_t Getaddrinfo(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  uint32_t ip = 0;
  if (getaddrinfo(name, nullptr, &hints, &result) == 0 && result != nullptr) {
    ip = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  }
  if (result != nullptr) freeaddrinfo(result);
  return ip;
}

// The system's lookup of a name dnsmasq serves (only with our own
// /etc/resolv.conf).
void BM_GetaddrinfoSameServer(benchmark::State& state) {
  Server& server = TheServer();
  if (!server.system_resolver) return state.SkipWithError("no private /etc/resolv.conf (needs root)");
  for (auto _ : state) {
    if (Getaddrinfo("srv.zorvex.test") != Ip("127.0.0.9")) return state.SkipWithError("not resolved");
  }
}
BENCHMARK(BM_GetaddrinfoSameServer)->Unit(benchmark::kMicrosecond);

void BM_GetaddrinfoLocalhost(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Getaddrinfo("localhost"));
}
BENCHMARK(BM_GetaddrinfoLocalhost)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
