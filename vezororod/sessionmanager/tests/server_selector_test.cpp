// Address-link parsing, candidate order and the selector's ping-driven sort,
// over a scripted socket layer and a clock the test moves, and end to end
// over loopback against the scripted session peer.
#include "vezororod/sessionmanager/connect/server_selector.h"
#include "vezororod/sessionmanager/dns/dns_wire.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_peer_driver.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using sessiontest::NetworkStub;

// inet_addr gives network byte order, the form in which dwIP is stored and handed to inet_ntop.
uint32_t ServerSelectorIp(const char* text) { return inet_addr(text); }

// A socket layer whose pings the test scripts: addresses in `answers`
// answer the ICMP ping at once with their value; others stay silent. Every
// ping and session ping is counted. Thread-safe.
class ServerSelectorPingNetwork : public NetworkStub {
 public:
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint32_t>> answers;  // address, ms
  std::vector<uint32_t> pinged;
  int session_pings = 0;
  // With this type host names of a link are resolved wherever they stand;
  // ProxyDropsHostNamesAfterNumericEntries sets 1 to get the other behaviour.
  uint32_t proxy_type = 0x4000;
  bool udp_ok = true;

  uint32_t UDP_Create(uint32_t, uint16_t, BOOL, WBASE_NOTIFY*, uint64_t) override { return udp_ok ? 77 : 0; }
  uint32_t UDP_Close(uint32_t) override { return 0; }
  uint32_t UDP_Send(uint32_t, const uint8_t*, int, uint32_t, uint16_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++session_pings;
    return 0;
  }
  uint32_t Ping(uint32_t ip, WBASE_NOTIFY* notify) override {
    bool answer = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      pinged.push_back(ip);
      for (auto& a : answers) answer |= a.first == ip;
    }
    // Delivered after the lock is released. A receiver that asks for the result at once enters
    // GetPingResult, which takes the same non-recursive mutex and would deadlock.
    if (answer) WBASELIB::DeliverNotify(notify, WNET_EVENT_PING_RESULT, ip);
    return 0;
  }
  // Returns 0 with the scripted value as minimum, maximum and average, or 1 and untouched outputs
  // for an address that has no answer.
  uint32_t GetPingResult(uint32_t ip, uint32_t* min_ms, uint32_t* max_ms, uint32_t* avg_ms) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& a : answers) {
      if (a.first == ip) {
        *min_ms = *max_ms = *avg_ms = a.second;
        return 0;
      }
    }
    return 1;
  }
  uint32_t GetProxy(WNET_PROXY* proxy) override {
    *proxy = WNET_PROXY{};
    proxy->nProxyType = proxy_type;
    return 0;
  }
  size_t PingCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return pinged.size();
  }
};

class SelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Time is whatever the test puts in now, so ping timeouts and cache age advance only when a
    // test adds to it.
    selector.SetClock([this] { return now.load(); });
    // Fills in an address for srv.test alone; other names keep the value they came with. Each name
    // is recorded so that a test can see what reached the resolver.
    selector.SetResolver([this](std::vector<DomainAddrItem>& hosts, uint32_t) {
      for (DomainAddrItem& h : hosts) {
        if (std::string(h.szDomain) == "srv.test") h.dwIP = ServerSelectorIp("192.0.2.50");
        resolved.push_back(h.szDomain);
      }
    });
    ASSERT_TRUE(selector.Init(&network, &writer, &pool, nullptr));
    ASSERT_TRUE(writer.Init(&network, &buffers.allocator));
  }
  // Ends the selector while the network, writer and pool it was given still exist.
  void TearDown() override { selector.Release(); }

  std::vector<std::string> Parse(const char* link, uint32_t mask = 0xF) {
    std::list<ServerAddrInner> out;
    selector.ParseServerAddr(link, out, mask);
    std::vector<std::string> text;
    for (auto& c : out) {
      // 16 bytes hold the longest dotted address, 15 characters, and its terminating zero.
      char ip[16];
      inet_ntop(AF_INET, &c.dwIP, ip, sizeof ip);
      text.push_back(std::to_string(c.wAddrType) + ":" + ip + ":" + std::to_string(c.wPort) +
                     (c.bDomain ? "/d" : ""));
    }
    return text;
  }

  // Runs a sort on a thread of its own; the test moves the clock meanwhile.
  std::future<std::list<ServerAddrItem>> SortAsync(const char* link, int8_t wait_all) {
    std::list<ServerAddrInner> candidates;
    selector.ParseServerAddr(link, candidates, 0xF);
    // The candidates are parsed on the calling thread and captured by copy, because the local list
    // is gone once this function returns. A future from std::async waits in its destructor, so a
    // test that ends early still waits for the sort.
    return std::async(std::launch::async, [this, candidates, wait_all] {
      std::list<ServerAddrItem> out;
      selector.SortServer(candidates, out, wait_all);
      return out;
    });
  }

  static std::vector<uint32_t> Ips(const std::list<ServerAddrItem>& items) {
    std::vector<uint32_t> ips;
    for (auto& i : items) ips.push_back(i.dwIP);
    return ips;
  }

  // Atomic because the test moves it while the selector reads it from other threads.
  std::atomic<uint32_t> now{1000};
  ServerSelectorPingNetwork network;
  sessiontest::TestPool buffers;
  CMsgWriter writer;
  WBASELIB::WElementAllocator<WBASE_MSG> pool{16};
  CServerSelector selector;
  std::vector<std::string> resolved;
};

TEST_F(SelectorTest, LinkGrammar) {
  struct Case {
    const char* link;
    uint32_t mask;
    std::vector<std::string> expected;
  };
  const std::string long_name(300, 'a');
  // The over-long name is dropped alone; the entry after it must still be parsed.
  const std::string long_link = "TCP:" + long_name + ":443;TCP:192.0.2.9:80";
  // The types 1, 2, 4 and 8 are separate bits, so mask 1 keeps only TCP. Ports are cut to 16 bits:
  // 65979 - 65536 = 443. A missing or zero port drops the entry, and so does a space before the
  // scheme, while a space before the port and letters after it are ignored. Entries are duplicates
  // only when type, address and port all agree.
  const Case cases[] = {
      {"tcp:192.0.2.1:443;", 0xF, {"1:192.0.2.1:443"}},
      {" TCP:192.0.2.1:443;", 0xF, {}},
      {"TCP:192.0.2.1;192.0.2.1:443;TCP:192.0.2.1:0", 0xF, {}},
      {"TCP:192.0.2.1:65979", 0xF, {"1:192.0.2.1:443"}},
      {"TCP:192.0.2.1:443;TCP:192.0.2.1:443;UDP:192.0.2.1:443", 0xF, {"1:192.0.2.1:443", "2:192.0.2.1:443"}},
      {"UDP:192.0.2.1:8000;TCP:192.0.2.2:443", 1, {"1:192.0.2.2:443"}},
      {";;TCP:192.0.2.1:1;;KCP:192.0.2.2:2;HTTP:192.0.2.3:3;;", 0xF,
       {"1:192.0.2.1:1", "8:192.0.2.2:2", "4:192.0.2.3:3"}},
      {"", 0xF, {}},
      {"FTP:192.0.2.1:21;TCP:192.0.2.1: 22x", 0xF, {"1:192.0.2.1:22"}},
      // A host name comes after every numeric entry and marks its address.
      {"TCP:srv.test:443;TCP:192.0.2.50:80", 0xF, {"1:192.0.2.50:80/d", "1:192.0.2.50:443/d"}},
      {"TCP:nowhere.test:443", 0xF, {}},
      {long_link.c_str(), 0xF, {"1:192.0.2.9:80"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.link, c.mask), c.expected) << c.link;
  // The over-long name never reached the resolver.
  for (const std::string& name : resolved) EXPECT_LT(name.size(), 256u);
}

TEST_F(SelectorTest, ProxyDropsHostNamesAfterNumericEntries) {
  network.proxy_type = 1;
  EXPECT_EQ(Parse("TCP:192.0.2.1:443;TCP:srv.test:443"), std::vector<std::string>{"1:192.0.2.1:443"});
  // The position in the link decides: a name ahead of the numeric entry is still resolved, though
  // its result is listed after the numeric one.
  EXPECT_EQ(Parse("TCP:srv.test:443;TCP:192.0.2.1:443"),
            (std::vector<std::string>{"1:192.0.2.1:443", "1:192.0.2.50:443/d"}));
}

TEST(SelectorOrder, CompareTable) {
  auto item = [](uint16_t type, uint32_t ping, uint8_t domain = 0, uint8_t able = 1, uint8_t prefer = 0) {
    ServerAddrInner i{};
    i.wAddrType = type;
    i.dwPingValue = ping;
    i.bDomain = domain;
    i.bAbleConnected = able;
    i.bPrefer = prefer;
    return i;
  };
  struct Case {
    const char* what;
    ServerAddrInner a, b;
    // Both directions are stated because two false answers mean a tie. A sort needs that: a
    // comparison that puts each of two items first is not a valid order.
    bool a_first, b_first;
  };
  // Preference and connectability outrank the type, and the type outranks the ping. Within one
  // type a host name gets a head start: its 200 ties with a numeric 100, so 150 wins and 250
  // loses.
  const Case cases[] = {
      {"UDP at 80 before TCP at 5", item(2, 80), item(1, 5), true, false},
      {"KCP before TCP", item(8, 900), item(1, 1), true, false},
      {"KCP before HTTP", item(8, 900), item(4, 1), true, false},
      {"TCP before HTTP", item(1, 900), item(4, 1), true, false},
      {"preferred first", item(4, 900, 0, 1, 1), item(2, 1), true, false},
      {"connectable first", item(4, 900), item(2, 1, 0, 0), true, false},
      {"name 150 before numeric 100", item(1, 150, 1), item(1, 100), true, false},
      {"name 250 after numeric 100", item(1, 250, 1), item(1, 100), false, true},
      {"name 200 equals numeric 100", item(1, 200, 1), item(1, 100), false, false},
      {"lower ping first", item(1, 10), item(1, 11), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CServerSelector::CompareServerAddrInner(c.a, c.b), c.a_first) << c.what;
    EXPECT_EQ(CServerSelector::CompareServerAddrInner(c.b, c.a), c.b_first) << c.what;
  }
}

TEST_F(SelectorTest, SilentAddressRecords2000AndWaitAllReturnsEveryone) {
  ASSERT_TRUE(selector.Start());
  network.answers = {{ServerSelectorIp("192.0.2.1"), 30}};
  auto sorted = SortAsync("TCP:192.0.2.2:80;TCP:192.0.2.1:80;UDP:192.0.2.2:81", 1);
  // The clock may move only after both pings are out; otherwise the silent address would start its
  // wait at a later time and the 2000 ms sum would be off.
  ASSERT_TRUE(sessiontest::WaitFor([&] { return network.PingCount() == 2; }));
  // Nothing is ready while the silent address could still answer.
  EXPECT_EQ(sorted.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  now += 1999;
  // At 1999 ms the silent address is still waited for. The 300 ms of real time give the selector's
  // thread a chance to finish too early if it were going to.
  EXPECT_EQ(sorted.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  now += 1;
  ASSERT_EQ(sorted.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  auto out = sorted.get();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out.front().wAddrType, SESSION_ADDR_UDP);
  // UDP leads although its address recorded 2000, because type comes before ping. The two TCP
  // entries then follow by ping, 30 before 2000.
  EXPECT_EQ(Ips(out), (std::vector<uint32_t>{ServerSelectorIp("192.0.2.2"), ServerSelectorIp("192.0.2.1"), ServerSelectorIp("192.0.2.2")}));
  for (auto& e : selector.GetCacheSnapshot()) EXPECT_EQ(e.dwPingValue, e.dwIP == ServerSelectorIp("192.0.2.1") ? 30u : 2000u);
  // One ping per address, three session pings each.
  EXPECT_EQ(network.PingCount(), 2u);
  EXPECT_EQ(network.session_pings, 6);
}

TEST_F(SelectorTest, FastestAnswerReadyWhenNoPingCanBeatTheBest) {
  ASSERT_TRUE(selector.Start());
  network.answers = {{ServerSelectorIp("192.0.2.1"), 10}};
  auto sorted = SortAsync("TCP:192.0.2.2:80;TCP:192.0.2.1:80", 0);
  ASSERT_TRUE(sessiontest::WaitFor([&] { return network.PingCount() == 2; }));
  // The best answer is 10 ms. After 9 ms the silent address could still beat it; after 10 ms it
  // cannot, so the sort ends without waiting for the full timeout.
  now += 9;
  EXPECT_EQ(sorted.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  now += 1;
  ASSERT_EQ(sorted.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  // Without wait_all the silent address is left out of the result altogether.
  EXPECT_EQ(Ips(sorted.get()), std::vector<uint32_t>{ServerSelectorIp("192.0.2.1")});
}

TEST_F(SelectorTest, CacheServesAnHourThenRemeasures) {
  ASSERT_TRUE(selector.Start());
  // Both addresses answer at once, so these sorts finish without the clock being moved.
  network.answers = {{ServerSelectorIp("192.0.2.1"), 10}, {ServerSelectorIp("192.0.2.2"), 20}};
  const char* link = "TCP:192.0.2.2:80;TCP:192.0.2.1:80";
  std::list<ServerAddrItem> out;
  ASSERT_TRUE(selector.ParseAndSortServer(link, out, 0xF, 1));
  EXPECT_EQ(Ips(out), (std::vector<uint32_t>{ServerSelectorIp("192.0.2.1"), ServerSelectorIp("192.0.2.2")}));
  EXPECT_EQ(network.PingCount(), 2u);
  // Connection feedback moves a refusing server behind the others...
  selector.UpdateAbleConnected(out.front(), 0);
  // 3,599,999 ms is one short of an hour, so the cached pings still serve and the ping count stays
  // at 2.
  now += 3599999;
  // The same list is passed to each call and comes back with two entries, so its old contents are
  // replaced and not added to.
  ASSERT_TRUE(selector.ParseAndSortServer(link, out, 0xF, 1));
  EXPECT_EQ(Ips(out), (std::vector<uint32_t>{ServerSelectorIp("192.0.2.2"), ServerSelectorIp("192.0.2.1")}));
  EXPECT_EQ(network.PingCount(), 2u);
  // ...and back once it connects.
  selector.UpdateAbleConnected(ServerAddrItem{ServerSelectorIp("192.0.2.1"), 80, 1}, 1);
  ASSERT_TRUE(selector.ParseAndSortServer(link, out, 0xF, 1));
  EXPECT_EQ(out.front().dwIP, ServerSelectorIp("192.0.2.1"));
  // The preferred address leads whatever its ping; 0 clears it.
  selector.SetPreferAddr(ServerSelectorIp("192.0.2.2"));
  ASSERT_TRUE(selector.ParseAndSortServer(link, out, 0xF, 1));
  EXPECT_EQ(out.front().dwIP, ServerSelectorIp("192.0.2.2"));
  selector.SetPreferAddr(0);
  // This completes the hour, 3,600,000 ms, and both addresses are pinged again, taking the count
  // from 2 to 4.
  now += 1;
  ASSERT_TRUE(selector.ParseAndSortServer(link, out, 0xF, 1));
  EXPECT_EQ(out.front().dwIP, ServerSelectorIp("192.0.2.1"));
  EXPECT_EQ(network.PingCount(), 4u);  // an hour after the measurement
}

TEST_F(SelectorTest, SortWithoutThreadFallsBackToLinkOrder) {
  // Not started: the sort must not hang.
  std::list<ServerAddrItem> out;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(selector.ParseAndSortServer("TCP:192.0.2.2:80;UDP:192.0.2.1:80", out, 0xF, 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The UDP entry stays second. A real sort would put it first, so this order shows that the link
  // was returned as written.
  EXPECT_EQ(Ips(out), (std::vector<uint32_t>{ServerSelectorIp("192.0.2.2"), ServerSelectorIp("192.0.2.1")}));
}

TEST_F(SelectorTest, SortGivesUpAfterItsLimit) {
  ASSERT_TRUE(selector.Start());
  // The limit runs in real time: the test clock is frozen here, yet the call returns, with both
  // silent addresses still in the list.
  selector.SetSortLimit(200);
  std::list<ServerAddrItem> out;
  // The clock stands still: the silent address never times out.
  ASSERT_TRUE(selector.ParseAndSortServer("TCP:192.0.2.2:80;TCP:192.0.2.3:80", out, 0xF, 1));
  EXPECT_EQ(out.size(), 2u);
  // A later sort is not confused by a stale release.
  network.answers = {{ServerSelectorIp("192.0.2.4"), 5}};
  // The unanswered pings of the abandoned sort must not end this one early or add their addresses
  // to its result.
  ASSERT_TRUE(selector.ParseAndSortServer("TCP:192.0.2.4:80", out, 0xF, 1));
  EXPECT_EQ(Ips(out), std::vector<uint32_t>{ServerSelectorIp("192.0.2.4")});
}

// End to end: the manager's selector pings the scripted peer over UDP on
// loopback (ICMP of loopback answers too) and sorts its link.
TEST(SelectorLoopback, ParseAndSortAddrLinkAgainstPeer) {
  sessiontest::SessionPeer peer;
  ASSERT_TRUE(peer.Start());
  sessiontest::ManagerHarness harness(false);
  ASSERT_TRUE(harness.Start());
  SESSIONSRVADDRITEM* items = nullptr;
  // A null link, a null output pointer and a link without entries each give 0, and items stays
  // null, so there is nothing to free.
  EXPECT_EQ(harness.manager().ParseAndSortAddrLink(nullptr, 0xF, 0, nullptr, &items), 0u);
  EXPECT_EQ(harness.manager().ParseAndSortAddrLink("TCP:127.0.0.1:1", 0xF, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(harness.manager().ParseAndSortAddrLink(";;", 0xF, 0, nullptr, &items), 0u);
  EXPECT_EQ(items, nullptr);
  const std::string link = "TCP:127.0.0.1:" + std::to_string(peer.Port()) + ";UDP:127.0.0.1:" +
                           std::to_string(peer.UdpPort()) + ";HTTP:127.0.0.1:" + std::to_string(peer.Port());
  auto start = std::chrono::steady_clock::now();
  uint32_t count = harness.manager().ParseAndSortAddrLink(link.c_str(), 0xF, 0, nullptr, &items);
  // 1500 ms is below the 2000 ms a silent address costs, so passing means that the pings were
  // answered.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  ASSERT_EQ(count, 3u);
  // All three entries share one address and so one ping, which leaves the type to decide. The link
  // has TCP first, so UDP in front shows that it was sorted.
  EXPECT_EQ(items[0].wAddrType, SESSION_ADDR_UDP);
  EXPECT_EQ(items[1].wAddrType, SESSION_ADDR_TCP);
  EXPECT_EQ(items[2].wAddrType, SESSION_ADDR_HTTP);
  EXPECT_EQ(items[0].wPort, peer.UdpPort());
  // The array belongs to the manager's allocation and goes back through this call, which also
  // accepts null.
  harness.manager().FreeSrvAddrItem(items);
  harness.manager().FreeSrvAddrItem(nullptr);
}

}  // namespace

namespace {

// Host names of a link are resolved by the name servers of the resolv.conf
// the selector is pointed at: dnsmasq on 127.0.0.2 serving one record.
TEST(SelectorDns, HostNameFromResolvConfServer) {
  const char* binary = "/usr/sbin/dnsmasq";
  if (access(binary, X_OK) != 0) GTEST_SKIP() << "dnsmasq is not installed";
  // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
  char dir_template[] = "/tmp/zorvex-resolv.XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string conf = std::string(dir_template) + "/resolv.conf";
  FILE* f = fopen(conf.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The comment, the search line and the IPv6 server are passed over; the two IPv4 servers are
  // expected in file order.
  fputs("# test\nsearch zorvex.test\nnameserver ::1\nnameserver 127.0.0.2\nnameserver 127.0.0.3\n", f);
  fclose(f);
  EXPECT_EQ(CServerSelector::ReadNameServers(conf), (std::vector<uint32_t>{inet_addr("127.0.0.2"),
                                                                           inet_addr("127.0.0.3")}));
  // A free port on 127.0.0.2.
  int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = inet_addr("127.0.0.2");
  // The port is still 0 here, so the kernel picks a free one and getsockname reads it back. The
  // probe is closed so that dnsmasq can bind the same port.
  bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  close(probe);
  const uint16_t port = ntohs(addr.sin_port);
  const std::string port_arg = "--port=" + std::to_string(port);
  pid_t pid = fork();
  if (pid == 0) {
    // With no upstream servers and no hosts file, the single host record is all that dnsmasq can
    // answer from.
    execl(binary, binary, "--keep-in-foreground", "--no-resolv", "--no-hosts", "-C", "/dev/null", "--pid-file=",
          "--bind-interfaces", "--listen-address=127.0.0.2", "--host-record=srv.zorvex.test,127.0.0.9",
          port_arg.c_str(), "--log-facility=/dev/null", static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit leaves at once, without running the exit handlers or
    // flushing the stdio buffers that the child copied from the test process.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Wait until dnsmasq answers.
  bool up = false;
  // Polls until the record is served, since the child needs time to start. After 50 failed tries
  // the test is skipped, not failed.
  for (int i = 0; i < 50 && !up; ++i) {
    up = WSESSION::DnsQueryA(inet_addr("127.0.0.2"), port, "srv.zorvex.test", 100, 50, nullptr) ==
         WSESSION::DnsResult::kAddress;
  }
  CServerSelector selector;
  // The port applies to the servers read from the file, because resolv.conf itself gives only
  // addresses.
  selector.SetResolvConf(conf, port);
  std::list<ServerAddrInner> out;
  // Nothing is asserted until the clean-up below is done: a failed assertion returns at once and
  // would leave the child process and the temporary directory behind.
  const bool parsed = up && selector.ParseServerAddr("TCP:srv.zorvex.test:443", out, 0xF);
  kill(pid, SIGTERM);
  // Reaps the child so that it does not stay behind as a zombie.
  waitpid(pid, nullptr, 0);
  unlink(conf.c_str());
  rmdir(dir_template);
  if (!up) GTEST_SKIP() << "dnsmasq did not come up";
  ASSERT_TRUE(parsed);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.front().dwIP, inet_addr("127.0.0.9"));
  EXPECT_EQ(out.front().wPort, 443);
  EXPECT_EQ(out.front().bDomain, 1);
}

}  // namespace
