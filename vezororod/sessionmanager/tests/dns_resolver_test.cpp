// The name resolver over loopback: a scripted name server on 127.0.0.x for
// what a real one will not do (silence, forged answers, truncation, late
// answers), dnsmasq for real answers, a socket layer whose ICMP pings the
// test scripts, and a clock the test moves for the mode checks.
#include "vezororod/sessionmanager/dns/dns_resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/sessionmanager/dns/dns_wire.h"
#include "vezororod/sessionmanager/connect/server_selector.h"
#include "vezororod/sessionmanager/tests/fake_dns.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using sessiontest::Answer;
using sessiontest::ARecord;
using sessiontest::FakeDns;

uint32_t Ip(const char* text) { return inet_addr(text); }

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// --- DNS messages the scripted server sends ------------------------------

const std::vector<uint8_t> kAddr = {127, 0, 0, 9};

FakeDns::Reply DnsResolverAnswers(const std::vector<uint8_t>& addr = kAddr) {
  return [addr](auto& q, auto& send, auto&) { send(Answer(q, 1, ARecord(addr))); };
}

// --- The socket layer: ICMP pings the test scripts ------------------------

class PingNetwork : public sessiontest::NetworkStub {
 public:
  std::mutex mutex;
  std::vector<uint32_t> answering;  // addresses that answer a ping at once
  std::vector<uint32_t> pinged;
  int removed = 0;

  uint32_t Ping(uint32_t ip, WBASE_NOTIFY* notify) override {
    bool answer = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      pinged.push_back(ip);
      for (uint32_t a : answering) answer |= a == ip;
    }
    if (answer) WBASELIB::DeliverNotify(notify, WNET_EVENT_PING_RESULT, ip);
    return 0;
  }
  uint32_t RemovePing(uint32_t, WBASE_NOTIFY*) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++removed;
    return 0;
  }
  std::vector<uint32_t> Pinged() {
    std::lock_guard<std::mutex> lock(mutex);
    return pinged;
  }
};

// A resolv.conf in a folder of its own.
class TempResolvConf {
 public:
  TempResolvConf() {
    char dir[] = "/tmp/zorvex-dns.XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/resolv.conf";
  }
  ~TempResolvConf() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Write(const std::string& text) {
    FILE* f = fopen(path_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

DomainAddrItem Host(const char* name, uint16_t port, uint16_t type = SESSION_ADDR_TCP) {
  DomainAddrItem item{};
  snprintf(item.szDomain, sizeof item.szDomain, "%s", name);
  item.wPort = port;
  item.wAddrType = type;
  return item;
}

std::vector<std::string> Text(const std::list<ServerAddrInner>& out) {
  std::vector<std::string> text;
  for (const ServerAddrInner& c : out) {
    char ip[16];
    inet_ntop(AF_INET, &c.dwIP, ip, sizeof ip);
    text.push_back(std::string(ip) + ":" + std::to_string(c.wPort) + "/" + std::to_string(c.wAddrType) +
                   (c.bDomain ? "d" : ""));
  }
  return text;
}

// A resolver asking `server` (a FakeDns or dnsmasq) on 127.0.0.x, whose
// ping the network answers, so it turns asynchronous at Init. Synchronous
// lookups go to `lookups` and answer 127.0.0.7 for names starting "sync".
class ResolverTest : public ::testing::Test {
 protected:
  void StartResolver(const std::vector<std::string>& servers, uint16_t port, bool answer_ping = true) {
    std::string text = "# test\nsearch zorvex.test\n";
    for (auto& s : servers) {
      text += "nameserver " + s + "\n";
      if (answer_ping) network.answering.push_back(Ip(s.c_str()));
    }
    conf.Write(text);
    resolver.SetResolvConf(conf.path(), port);
    resolver.SetHostLookup([this](const char* name) {
      std::lock_guard<std::mutex> lock(mutex);
      lookups.push_back(name);
      return std::string(name).rfind("sync", 0) == 0 ? Ip("127.0.0.7") : 0xFFFFFFFFu;
    });
    resolver.Init(&network, nullptr);
    ASSERT_TRUE(resolver.Start());
    std::lock_guard<std::mutex> lock(mutex);
    lookups.clear();  // this machine's own name, looked up at Init
  }
  void TearDown() override { resolver.Release(); }

  std::vector<std::string> Lookups() {
    std::lock_guard<std::mutex> lock(mutex);
    return lookups;
  }
  std::vector<std::string> Resolve(std::vector<DomainAddrItem>* hosts, uint32_t limit_ms = 5000) {
    std::list<ServerAddrInner> out;
    resolver.ResolvDomainIP(hosts, &out, limit_ms);
    return Text(out);
  }

  PingNetwork network;
  TempResolvConf conf;
  DNSResolver resolver;
  std::mutex mutex;
  std::vector<std::string> lookups;
};

// Callers of one name share one query; the answer is matched to every entry
// of that name whatever its letter case, one candidate per (port, type).
TEST_F(ResolverTest, CallersShareOneQuery) {
  FakeDns server("127.0.0.3", 0, [](auto& q, auto& send, auto&) {
    // Long enough for both callers to be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    send(Answer(q, 1, ARecord(kAddr)));
  });
  ASSERT_TRUE(server.ok());
  resolver.SetResendInterval(60000);  // every query counted is a first send
  StartResolver({"127.0.0.3"}, server.port());
  ASSERT_TRUE(resolver.IsAsync());
  std::vector<DomainAddrItem> first = {Host("srv.test", 443), Host("SRV.Test", 443), Host("srv.test", 80, 2)};
  std::vector<DomainAddrItem> second = {Host("Srv.TEST", 8443)};
  std::vector<std::string> out1, out2;
  const auto start = Clock::now();
  std::thread other([&] { out2 = Resolve(&second); });
  out1 = Resolve(&first);
  other.join();
  EXPECT_LT(MsSince(start), 4000);  // answered, not timed out
  EXPECT_EQ(server.Count("srv.test"), 1);
  EXPECT_EQ(out1, (std::vector<std::string>{"127.0.0.9:443/1d", "127.0.0.9:80/2d"}));
  EXPECT_EQ(out2, (std::vector<std::string>{"127.0.0.9:8443/1d"}));
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(Lookups().empty());
  // From the stub's cache now: no further query.
  std::vector<DomainAddrItem> again = {Host("srv.test", 1)};
  EXPECT_EQ(Resolve(&again), (std::vector<std::string>{"127.0.0.9:1/1d"}));
  EXPECT_EQ(server.Count("srv.test"), 1);
}

// "localhost" needs no query in asynchronous mode; in synchronous mode it
// goes to the system's lookup like any name.
TEST_F(ResolverTest, LocalhostWithoutQuery) {
  FakeDns server("127.0.0.3", 0, DnsResolverAnswers());
  ASSERT_TRUE(server.ok());
  StartResolver({"127.0.0.3"}, server.port());
  std::vector<DomainAddrItem> hosts = {Host("localhost", 5)};
  EXPECT_EQ(Resolve(&hosts), (std::vector<std::string>{"127.0.0.1:5/1d"}));
  EXPECT_EQ(server.Total(), 0);
  resolver.FallBack2SyncParse();
  hosts = {Host("localhost", 5)};
  Resolve(&hosts);
  EXPECT_EQ(Lookups(), (std::vector<std::string>{"localhost"}));
}

// What a name server may send, and what the caller gets. Each case starts
// a fresh resolver in asynchronous mode.
TEST(ResolverAnswers, ScriptedServer) {
  struct Case {
    const char* what;
    FakeDns::Reply reply;
    bool resolved;
    bool async_after;  // still asynchronous after the call
  };
  auto send_bad = [](std::function<void(std::vector<uint8_t>&)> spoil) {
    return [spoil](auto& q, auto& send, auto&) {
      auto a = Answer(q, 1, ARecord(kAddr));
      spoil(a);
      send(a);
    };
  };
  // The owner name written out instead of a pointer; then one with the
  // reserved label type 0x40 that a check of 0xC0 alone would misread.
  auto full_owner = [](auto& q, auto& send, auto&) {
    std::vector<uint8_t> rec(q.begin() + 12, q.end() - 4);
    rec.insert(rec.end(), {0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 9});
    send(Answer(q, 1, rec));
  };
  const Case cases[] = {
      {"answers", DnsResolverAnswers(), true, true},
      {"full owner name", full_owner, true, true},
      {"silence", [](auto&, auto&, auto&) {}, false, true},
      {"wrong id, then the answer",
       [](auto& q, auto& send, auto&) {
         auto bad = Answer(q, 1, ARecord({10, 0, 0, 1}));
         bad[0] ^= 0x5A;
         send(bad);
         send(Answer(q, 1, ARecord(kAddr)));
       },
       true, true},
      {"wrong id only", send_bad([](auto& a) { a[1] ^= 1; }), false, true},
      {"other question", send_bad([](auto& a) { a[13] = 'x'; }), false, true},
      {"from another source port",
       [](auto& q, auto&, auto& from) {
         uint16_t p = 0;
         int other = sessiontest::BoundUdp("127.0.0.3", &p);
         auto a = Answer(q, 1, ARecord(kAddr));
         sendto(other, a.data(), a.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
         close(other);
       },
       false, true},
      {"reserved label type", send_bad([](auto& a) { a[a.size() - 16] = 0x40; }), false, true},
      {"RDLENGTH 5",
       [](auto& q, auto& send, auto&) { send(Answer(q, 1, ARecord({127, 0, 0, 9, 1}))); }, false, true},
      {"RDLENGTH past the end", send_bad([](auto& a) { a[a.size() - 5] = 40; }), false, true},
      {"cut short", send_bad([](auto& a) { a.resize(a.size() - 2); }), false, true},
      {"truncation bit", [](auto& q, auto& send, auto&) { send(Answer(q, 0, {}, 0x82)); }, false, true},
      {"ANCOUNT 0: synchronous again", [](auto& q, auto& send, auto&) { send(Answer(q, 0, {})); }, false, false},
      {"NXDOMAIN: synchronous again", [](auto& q, auto& send, auto&) { send(Answer(q, 0, {}, 0x80, 3)); }, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDns server("127.0.0.3", 0, c.reply);
    ASSERT_TRUE(server.ok());
    PingNetwork network;
    network.answering = {Ip("127.0.0.3")};
    TempResolvConf conf;
    conf.Write("nameserver 127.0.0.3\n");
    DNSResolver resolver;
    resolver.SetResolvConf(conf.path(), server.port());
    std::atomic<int> lookups{0};
    resolver.SetHostLookup([&](const char*) {
      ++lookups;
      return 0xFFFFFFFFu;
    });
    resolver.Init(&network, nullptr);
    ASSERT_TRUE(resolver.Start());
    ASSERT_TRUE(resolver.IsAsync());
    lookups = 0;  // this machine's own name, looked up at Init
    std::vector<DomainAddrItem> hosts = {Host("srv.test", 443)};
    std::list<ServerAddrInner> out;
    const auto start = Clock::now();
    // A caller that should be answered gets a generous limit, so that a
    // loaded machine cannot turn a slow answer into a miss; returning well
    // before that limit shows it did not wait for it.
    const bool answered = c.resolved || !c.async_after;
    const uint32_t limit = answered ? 5000 : 300;
    resolver.ResolvDomainIP(&hosts, &out, limit);
    const long took = MsSince(start);
    EXPECT_EQ(out.size(), c.resolved ? 1u : 0u);
    if (c.resolved) {
      EXPECT_EQ(out.front().dwIP, Ip("127.0.0.9"));
      EXPECT_LT(took, 4000);
    }
    EXPECT_EQ(resolver.IsAsync(), c.async_after);
    if (!c.async_after) {
      // The caller looked its name up synchronously at once.
      EXPECT_EQ(lookups.load(), 1);
      EXPECT_LT(took, 4000);
    } else if (!c.resolved) {
      EXPECT_GE(took, 290);
      EXPECT_EQ(hosts.size(), 1u);
    }
    resolver.Release();
  }
}

// An unanswered name is sent four times to the only name server, more than
// 100 ms apart, then given up; the caller waits its whole limit.
TEST_F(ResolverTest, SilentServerResendsThenGivesUp) {
  FakeDns server("127.0.0.3", 0, [](auto&, auto&, auto&) {});
  ASSERT_TRUE(server.ok());
  StartResolver({"127.0.0.3"}, server.port());
  std::vector<DomainAddrItem> hosts = {Host("quiet.test", 1)};
  const auto start = Clock::now();
  EXPECT_TRUE(Resolve(&hosts, 1200).empty());
  EXPECT_GE(MsSince(start), 1190);
  ASSERT_TRUE(sessiontest::WaitFor([&] { return resolver.QueriesInFlight() == 0; }, 3000));
  EXPECT_EQ(server.Count("quiet.test"), 4);
  EXPECT_TRUE(resolver.IsAsync());
}

// A resolver kept for a whole meeting asks nothing for most of it: its
// thread must then sleep until the name servers' next check, not look at
// the clock twenty times a second. A new query still wakes it, and a
// silent server still gets its resends.
TEST_F(ResolverTest, TheThreadSleepsWhileNothingIsAsked) {
  FakeDns server("127.0.0.3", 0, [](auto& q, auto& send, auto&) {
    if (sessiontest::QName(q) == "answered.test") send(Answer(q, 1, ARecord(kAddr)));
  });
  ASSERT_TRUE(server.ok());
  // The real clock, counted: every look at it is the thread awake. Static:
  // the thread may look once more after the body, until TearDown stops it.
  static std::atomic<int> looks{0};
  resolver.SetClock([] {
    looks.fetch_add(1);
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
  });
  StartResolver({"127.0.0.3"}, server.port());
  ASSERT_TRUE(resolver.IsAsync());
  // Settled: nobody looks at the clock for 300 ms. A thread waking every
  // 50 ms never gets there; load can only make a sleeping thread's window
  // quieter.
  auto quiet_for = [](int ms) {
    return sessiontest::WaitFor(
        [ms] {
          const int before = looks.load();
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          return looks.load() == before;
        },
        20000);
  };
  EXPECT_TRUE(quiet_for(300)) << "the idle thread kept waking";
  std::vector<DomainAddrItem> hosts = {Host("answered.test", 1)};
  EXPECT_EQ(Resolve(&hosts), (std::vector<std::string>{"127.0.0.9:1/1d"}));
  hosts = {Host("silent.test", 1)};
  EXPECT_TRUE(Resolve(&hosts, 1200).empty());
  ASSERT_TRUE(sessiontest::WaitFor([&] { return resolver.QueriesInFlight() == 0; }, 5000));
  EXPECT_EQ(server.Count("silent.test"), 4) << "the sleeping thread missed resends";
  EXPECT_TRUE(quiet_for(300)) << "the thread kept waking after the queries ended";
}

// A late answer misses its caller but fills the cache for the next one.
TEST_F(ResolverTest, LateAnswerServesTheNextCaller) {
  std::atomic<int> seen{0};
  FakeDns server("127.0.0.3", 0, [&](auto& q, auto& send, auto&) {
    if (++seen == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (seen == 1) send(Answer(q, 1, ARecord(kAddr)));
  });
  ASSERT_TRUE(server.ok());
  StartResolver({"127.0.0.3"}, server.port());
  std::vector<DomainAddrItem> hosts = {Host("late.test", 1)};
  EXPECT_TRUE(Resolve(&hosts, 150).empty());
  ASSERT_TRUE(sessiontest::WaitFor([&] { return resolver.StubCacheSize() == 1; }, 2000));
  // The server answers only its first query: this comes from the cache.
  hosts = {Host("late.test", 2)};
  EXPECT_EQ(Resolve(&hosts, 150), (std::vector<std::string>{"127.0.0.9:2/1d"}));
}

// The stub's cache keeps at most limit - 1 answers and drops the least
// recently used one.
TEST_F(ResolverTest, CacheDropsLeastRecentlyUsed) {
  FakeDns server("127.0.0.3", 0, DnsResolverAnswers());
  ASSERT_TRUE(server.ok());
  resolver.SetStubCacheLimit(4);  // three answers stay
  resolver.SetResendInterval(60000);  // every query counted is a first send
  StartResolver({"127.0.0.3"}, server.port());
  for (const char* name : {"a.test", "b.test", "c.test", "a.test", "d.test"}) {
    std::vector<DomainAddrItem> hosts = {Host(name, 1)};
    EXPECT_EQ(Resolve(&hosts).size(), 1u) << name;
  }
  EXPECT_EQ(resolver.StubCacheSize(), 3u);
  // b was the least recently used when d came in; a was used again.
  EXPECT_EQ(server.Count("a.test"), 1);
  for (const char* name : {"a.test", "c.test", "d.test", "b.test"}) {
    std::vector<DomainAddrItem> hosts = {Host(name, 1)};
    Resolve(&hosts);
  }
  EXPECT_EQ(server.Count("a.test"), 1);
  EXPECT_EQ(server.Count("c.test"), 1);
  EXPECT_EQ(server.Count("d.test"), 1);
  EXPECT_EQ(server.Count("b.test"), 2);
}

// Names that DNS cannot carry are refused before anything is sent.
TEST_F(ResolverTest, OverLongNamesAreNotSent) {
  FakeDns server("127.0.0.3", 0, DnsResolverAnswers());
  ASSERT_TRUE(server.ok());
  StartResolver({"127.0.0.3"}, server.port());
  const std::string long_label = std::string(64, 'a') + ".test";
  const std::string long_name = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                std::string(63, 'd');
  std::vector<DomainAddrItem> hosts = {Host(long_label.c_str(), 1), Host(long_name.c_str(), 2)};
  EXPECT_TRUE(Resolve(&hosts, 300).empty());
  EXPECT_EQ(server.Total(), 0);
}

// --- Modes, on a clock the test moves and without the thread ------------

class ResolverModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resolver.SetClock([this] { return now.load(); });
    resolver.SetHostLookup([this](const char* name) {
      ++lookups;
      return std::string(name) == "gone.test" ? 0xFFFFFFFFu : Ip("127.0.0.7");
    });
  }
  void TearDown() override { resolver.Release(); }
  void Init(const std::string& text) {
    conf.Write(text);
    resolver.SetResolvConf(conf.path(), 53);
    resolver.Init(&network, nullptr);
  }

  std::atomic<uint32_t> now{100000};
  std::atomic<int> lookups{0};
  PingNetwork network;
  TempResolvConf conf;
  DNSResolver resolver;
};

TEST_F(ResolverModeTest, PingDecidesTheMode) {
  struct Case {
    const char* what;
    std::vector<const char*> answering;  // of 127.0.0.3 and 127.0.0.4
    uint32_t answer_after;               // ms after the ping
    bool async_after;
  };
  const Case cases[] = {
      {"no answer", {}, 0, false},
      {"both answer", {"127.0.0.3", "127.0.0.4"}, 10, true},
      {"only the second answers", {"127.0.0.4"}, 10, true},
      {"only the first answers", {"127.0.0.3"}, 10, true},
      {"answer after the window", {"127.0.0.3", "127.0.0.4"}, 1001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DNSResolver r;
    r.SetClock([this] { return now.load(); });
    r.SetHostLookup([](const char*) { return 0xFFFFFFFFu; });
    conf.Write("nameserver 127.0.0.3\nnameserver 127.0.0.4\n");
    r.SetResolvConf(conf.path(), 53);
    r.Init(&network, nullptr);
    EXPECT_FALSE(r.IsAsync());
    now += c.answer_after;
    for (const char* a : c.answering) r.ProcessPingMsg(Ip(a));
    now += 1001 - c.answer_after;
    r.CheckDNSPingTimeout();
    EXPECT_EQ(r.IsAsync(), c.async_after);
    r.Release();
  }
}

TEST_F(ResolverModeTest, SynchronousCacheLastsFiveMinutes) {
  Init("nameserver 127.0.0.3\n");
  EXPECT_FALSE(resolver.IsAsync());
  EXPECT_EQ(resolver.GetDomainIP(nullptr), 0u);
  EXPECT_EQ(resolver.GetDomainIP("srv.test"), Ip("127.0.0.7"));
  const int after_first = lookups.load();
  now += DNSResolver::kSyncCacheMs - 1;
  EXPECT_EQ(resolver.GetDomainIP("srv.test"), Ip("127.0.0.7"));
  EXPECT_EQ(lookups.load(), after_first);
  now += 1;
  EXPECT_EQ(resolver.GetDomainIP("srv.test"), Ip("127.0.0.7"));
  EXPECT_EQ(lookups.load(), after_first + 1);
  EXPECT_EQ(resolver.GetDomainIP("gone.test"), 0xFFFFFFFFu);
  // Synchronous: entries stay in the host list, one candidate each.
  std::vector<DomainAddrItem> hosts = {Host("srv.test", 1), Host("srv.test", 1), Host("gone.test", 2)};
  std::list<ServerAddrInner> out;
  resolver.ResolvDomainIP(&hosts, &out, 10);
  EXPECT_EQ(Text(out), (std::vector<std::string>{"127.0.0.7:1/1d"}));
  EXPECT_EQ(hosts.size(), 3u);
}

TEST_F(ResolverModeTest, NameServerChangeIsPingedAgain) {
  Init("nameserver 127.0.0.3\n");
  resolver.ProcessPingMsg(Ip("127.0.0.3"));
  ASSERT_TRUE(resolver.IsAsync());
  resolver.MaybeNameServerChanged(now);  // the first check reads the file
  conf.Write("nameserver 127.0.0.5\n");
  resolver.MaybeNameServerChanged(now + 4999);  // too soon
  EXPECT_EQ(network.Pinged(), (std::vector<uint32_t>{Ip("127.0.0.3")}));
  now += 5000;
  resolver.MaybeNameServerChanged(now);
  EXPECT_EQ(network.Pinged(), (std::vector<uint32_t>{Ip("127.0.0.3"), Ip("127.0.0.5")}));
  now += 1001;
  resolver.CheckDNSPingTimeout();  // the new server stays silent
  EXPECT_FALSE(resolver.IsAsync());
  // A resolv.conf without servers keeps it synchronous.
  conf.Write("search zorvex.test\nnameserver ::1\n");
  now += 5000;
  resolver.MaybeNameServerChanged(now);
  EXPECT_FALSE(resolver.IsAsync());
  resolver.Release();
  EXPECT_GE(network.removed, 2);  // every ping record taken back
}

TEST(ResolverConfig, AsyncPropertyFalseKeepsItSynchronous) {
  sessiontest::NullOuter outer;
  CConfigCenter config{&outer};
  ASSERT_TRUE(config.Set(DNSResolver::kAsyncProperty, "false"));
  TempResolvConf conf;
  conf.Write("nameserver 127.0.0.3\n");
  PingNetwork network;
  network.answering = {Ip("127.0.0.3")};
  DNSResolver resolver;
  resolver.SetResolvConf(conf.path(), 53);
  std::atomic<int> lookups{0};
  resolver.SetHostLookup([&](const char*) {
    ++lookups;
    return Ip("127.0.0.7");
  });
  resolver.Init(&network, &config);
  EXPECT_TRUE(resolver.Start());
  EXPECT_FALSE(resolver.HasStub());
  EXPECT_TRUE(network.Pinged().empty());
  std::vector<DomainAddrItem> hosts = {Host("srv.test", 1), Host("localhost", 2)};
  std::list<ServerAddrInner> out;
  resolver.ResolvDomainIP(&hosts, &out, 10);
  EXPECT_EQ(lookups.load(), 2);
  EXPECT_FALSE(resolver.IsAsync());
  resolver.Release();
}

// --- dnsmasq ---------------------------------------------------------------

// dnsmasq on 127.0.0.2 at a free high port, serving host records; killed
// when the test ends.
class Dnsmasq {
 public:
  explicit Dnsmasq(const std::vector<std::string>& records) {
    const char* binary = "/usr/sbin/dnsmasq";
    if (access(binary, X_OK) != 0) {
      why_ = "dnsmasq is not installed";
      return;
    }
    uint16_t port = 0;
    int probe = sessiontest::BoundUdp("127.0.0.2", &port);
    if (probe < 0) {
      why_ = "127.0.0.2 cannot be bound";
      return;
    }
    close(probe);
    port_ = port;
    std::vector<std::string> args = {binary,       "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                     "-C",         "/dev/null",            "--pid-file=", "--bind-interfaces",
                                     "--listen-address=127.0.0.2", "--port=" + std::to_string(port),
                                     "--log-facility=/dev/null", "--local=/zorvex.test/"};
    for (auto& r : records) args.push_back("--host-record=" + r);
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary, argv.data());
      _exit(127);
    }
    // Wait until it answers.
    for (int i = 0; i < 50 && !up_; ++i) {
      up_ = WSESSION::DnsQueryA(Ip("127.0.0.2"), port_, records.empty() ? "x" : "probe.test", 100, 50, nullptr) ==
            WSESSION::DnsResult::kAddress;
    }
    if (!up_) why_ = "dnsmasq did not come up";
  }
  ~Dnsmasq() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool up() const { return up_; }
  const std::string& why() const { return why_; }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  bool up_ = false;
  std::string why_;
};

TEST_F(ResolverTest, Dnsmasq) {
  Dnsmasq dnsmasq({"probe.test,127.0.0.1", "srv.zorvex.test,127.0.0.9", "alt.zorvex.test,127.0.0.10"});
  if (!dnsmasq.up()) GTEST_SKIP() << dnsmasq.why();
  StartResolver({"127.0.0.2"}, dnsmasq.port());
  ASSERT_TRUE(resolver.IsAsync());
  std::vector<DomainAddrItem> hosts = {Host("srv.zorvex.test", 443), Host("ALT.zorvex.test", 80, SESSION_ADDR_UDP),
                                       Host("srv.zorvex.test", 443, SESSION_ADDR_KCP)};
  // In the order the answers came.
  std::vector<std::string> got = Resolve(&hosts, 2000);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"127.0.0.10:80/2d", "127.0.0.9:443/1d", "127.0.0.9:443/8d"}));
  EXPECT_TRUE(hosts.empty());
  // A name dnsmasq does not know: synchronous again, looked up at once.
  hosts = {Host("nothing.zorvex.test", 1)};
  const auto start = Clock::now();
  EXPECT_TRUE(Resolve(&hosts, 2000).empty());
  EXPECT_LT(MsSince(start), 1500);
  EXPECT_FALSE(resolver.IsAsync());
  EXPECT_EQ(Lookups(), (std::vector<std::string>{"nothing.zorvex.test"}));
}

// The server selector resolves the host names of a link through its
// resolver: asynchronously here, dnsmasq answering.
TEST(ResolverSelector, AddressLinkThroughDnsmasq) {
  Dnsmasq dnsmasq({"probe.test,127.0.0.1", "srv.zorvex.test,127.0.0.9"});
  if (!dnsmasq.up()) GTEST_SKIP() << dnsmasq.why();
  TempResolvConf conf;
  conf.Write("nameserver 127.0.0.2\n");
  PingNetwork network;
  network.answering = {Ip("127.0.0.2")};
  CMsgWriter writer;
  WBASELIB::WElementAllocator<WBASE_MSG> pool{16};
  CServerSelector selector;
  selector.SetResolvConf(conf.path(), dnsmasq.port());
  selector.GetDnsResolver().SetHostLookup([](const char*) { return 0xFFFFFFFFu; });
  ASSERT_TRUE(selector.Init(&network, &writer, &pool, nullptr));
  ASSERT_TRUE(selector.GetDnsResolver().IsAsync());
  ASSERT_TRUE(selector.Start());
  std::list<ServerAddrInner> out;
  ASSERT_TRUE(selector.ParseServerAddr("TCP:127.0.0.9:80;TCP:srv.zorvex.test:443;UDP:srv.zorvex.test:443", out, 0xF));
  EXPECT_EQ(Text(out), (std::vector<std::string>{"127.0.0.9:80/1d", "127.0.0.9:443/1d", "127.0.0.9:443/2d"}));
  selector.Release();
}

// A host name longer than a DNS name can be is skipped with a log line,
// not cut to another name.
TEST(ResolverSelector, OverLongHostNameSkippedWithLogLine) {
  sessiontest::LogCapture log;
  CServerSelector selector;
  std::atomic<int> lookups{0};
  selector.GetDnsResolver().SetHostLookup([&](const char*) {
    ++lookups;
    return Ip("127.0.0.7");
  });
  const std::string link = "TCP:" + std::string(300, 'a') + ":443;TCP:srv.test:80";
  std::list<ServerAddrInner> out;
  ASSERT_TRUE(selector.ParseServerAddr(link.c_str(), out, 0xF));
  EXPECT_EQ(Text(out), (std::vector<std::string>{"127.0.0.7:80/1d"}));
  EXPECT_EQ(lookups.load(), 1);
  EXPECT_TRUE(log.Contains("host name of 300 bytes skipped"));
}

}  // namespace
