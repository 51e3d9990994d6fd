// The container's room records, caches and the front server's address
// links.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <thread>

#include "clientcommon/meetingcore/tests/container/container_fixture.h"

namespace containertest {
namespace {

bool FakeResolve(const char* name, std::string* address) {
  const std::string n = name;
  if (n == "good1") *address = "10.0.0.1";
  else if (n == "good2") *address = "10.0.0.2";
  else if (n == "proxy.local") *address = "127.0.0.9";
  else if (n.rfind("srv", 0) == 0) *address = "10.1.1." + std::to_string(n.size() % 200);
  else return false;
  return true;
}

// Reads the whole client configuration, replaces only the default server list and writes it back,
// so the product settings from the fixture survive.
void SetServers(CConfDataContainer& data, const StringList& servers) {
  ClientConfig config;
  data.GetConfConfig()->ReadClientConfig(config);
  config.lsDefServer = servers;
  data.GetConfConfig()->WriteClientConfig(config);
}

// Walks a table of login settings through MakeLoginAddrLink and compares both the result and the
// finished link text. The last check covers null arguments, which must be refused rather than
// followed.
TEST_F(ContainerTest, FrontServerLinksFollowTheUsersServerAndPort) {
  Start(false);
  struct Case {
    // Decides which source names the server: 1 takes the user's own address in last, 0 takes the
    // default list and ignores last.
    uint8_t set_addr;
    std::string last;
    uint8_t set_port;
    int port;
    StringList defaults;
    bool ok;
    std::string link;
  };
  // Port 1089 appears wherever set_port is 0. The third row drops the empty name from its list,
  // giving two entries and not three. The fifth row fails although a default server exists: a user
  // who chose an own server but left it empty isn't moved to the defaults.
  const Case cases[] = {
      {1, "10.0.0.5", 0, 0, {}, true, "TCP:10.0.0.5:1089;"},
      {1, "10.0.0.5", 1, 443, {}, true, "TCP:10.0.0.5:443;"},
      {0, "ignored", 1, 8080, {"A", "", "B"}, true, "TCP:A:8080;TCP:B:8080;"},
      {0, "", 0, 0, {"A"}, true, "TCP:A:1089;"},
      {1, "", 0, 0, {"A"}, false, ""},
      {0, "", 0, 0, {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    SetServers(data_, c.defaults);
    LoginParam login;
    login.bSetServerAddr = c.set_addr;
    login.strLastServerAddr = c.last;
    // Filled beforehand so that the failing rows prove the old link is emptied, not just left
    // alone.
    login.strLoginAddrLink = "stale";
    NetworkParam net;
    net.bSetServerPort = c.set_port;
    net.dwServerPort = c.port;
    EXPECT_EQ(data_.MakeLoginAddrLink(&login, &net), c.ok);
    EXPECT_EQ(login.strLoginAddrLink, c.link);
  }
  EXPECT_FALSE(data_.MakeLoginAddrLink(nullptr, nullptr));
}

// Checks that cutting a long multi-byte name respects character borders and still leaves a
// well-formed entry around it.
TEST_F(ContainerTest, OverlongServerNamesAreCutWholeCharactersWithinTheirEntry) {
  Start(false);
  std::string name;
  // One character of three UTF-8 bytes, repeated, so a cut at an arbitrary byte would leave a
  // broken character two times out of three.
  for (int i = 0; i < 200; ++i) name += "\xE4\xB8\xAD";  // 600 bytes
  SetServers(data_, {name});
  LoginParam login;
  NetworkParam net;
  ASSERT_TRUE(data_.MakeLoginAddrLink(&login, &net));
  const std::string& link = login.strLoginAddrLink;
  EXPECT_LE(link.size(), CConfDataContainer::kServerEntryBytes - 1);
  ASSERT_TRUE(link.starts_with("TCP:") && link.ends_with(":1089;"));
  // Strips the 4 characters of "TCP:" and the 6 of ":1089;", which leaves only the host part.
  const std::string host = link.substr(4, link.size() - 4 - 6);
  EXPECT_EQ(host.size() % 3, 0u);  // no character cut in half
  EXPECT_TRUE(log_.Has("server name cut"));
}

// Shows the two policies side by side: a default that can't be resolved is passed over and logged,
// while the user's own server has no substitute.
TEST_F(ContainerTest, ResolvedLinksSkipUnresolvableDefaultsAndRefuseAnUnresolvableUserServer) {
  Start(false);
  data_.SetNameResolver(&FakeResolve);
  SetServers(data_, {"good1", "nowhere", "", "good2"});
  LoginParam login;
  NetworkParam net;
  EXPECT_TRUE(data_.MakeLoginDomain(&login, &net));
  EXPECT_EQ(login.strLoginAddrLink, "TCP:10.0.0.1:1089;TCP:10.0.0.2:1089;");
  EXPECT_TRUE(log_.Has("DNSToIPString:strLastServerAddr error!:nowhere."));

  // Starts again from an empty record. The default list still holds two resolvable names, so the
  // refusal shows that there is no fallback to them.
  login = LoginParam{};
  login.bSetServerAddr = 1;
  login.strLastServerAddr = "nowhere";
  EXPECT_FALSE(data_.MakeLoginDomain(&login, &net));
  // Reuses the refused record, which shows that a failure doesn't spoil the next attempt and that
  // the user's port 99 replaces 1089.
  login.strLastServerAddr = "good2";
  net.bSetServerPort = 1;
  net.dwServerPort = 99;
  EXPECT_TRUE(data_.MakeLoginDomain(&login, &net));
  EXPECT_EQ(login.strLoginAddrLink, "TCP:10.0.0.2:99;");
}

// Feeds in more server names than the link may hold and checks that the surplus is left out entry
// by entry.
TEST_F(ContainerTest, ALongDefaultServerListKeepsWholeEntriesWithinTheLink) {
  Start(false);
  data_.SetNameResolver(&FakeResolve);
  StringList servers;
  size_t total = 0;
  // Bounded by the bytes of the names, not by their number. The first ten names have 34 bytes and
  // the later ones 35, so the loop ends with 58 names and 2020 bytes.
  for (int i = 0; total < 2000; ++i) {
    servers.push_back("srv" + std::string(30, 'x') + std::to_string(i));
    total += servers.back().size();
  }
  SetServers(data_, servers);
  LoginParam login;
  NetworkParam net;
  ASSERT_TRUE(data_.MakeDefaultLoginDomain(&login, &net));
  const std::string& link = login.strLoginAddrLink;
  EXPECT_LE(link.size(), CConfDataContainer::kDefaultLinkBytes - 1);
  // A link cut in the middle of an entry wouldn't end in a semicolon, and an emptied entry would
  // show up as two in a row.
  EXPECT_TRUE(link.ends_with(";"));
  EXPECT_EQ(link.find(";;"), std::string::npos);
  EXPECT_TRUE(log_.Has("default server list longer than"));
}

// The rows form a sequence, because net and the cached parameters carry over: each row is judged
// against the one before it. The order of the rows therefore matters.
TEST_F(ContainerTest, ChangingThePortDropsTheCachedLinkButAProxyChangeKeepsIt) {
  Start(false);
  struct Case {
    uint8_t set_port;
    int port;
    uint8_t proxy;
    bool kept;
  };
  // Row three changes only the proxy and keeps the link. The last row leaves the number at 443 and
  // only switches the user's port off, which also counts as a port change.
  const Case cases[] = {{0, 0, 1, true}, {1, 8080, 0, false}, {1, 8080, 1, true}, {1, 443, 1, false}, {0, 443, 1, false}};
  NetworkParam net;
  // Gives the first row a known predecessor to be compared with.
  data_.SetLoginNetworkParamToCache(net);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    LoginParam login;
    login.strLoginAddrLink = "TCP:cached:1;";
    // Put back in every round, since a row that drops the link leaves the cache without one. It
    // must come before the new network parameters, whose arrival triggers the drop.
    data_.SetLoginInfoToCache(login);
    net.bSetServerPort = c.set_port;
    net.dwServerPort = c.port;
    net.bUserProxy = c.proxy;
    data_.SetLoginNetworkParamToCache(net);
    data_.GetLoginInfoFromCache(&login);
    EXPECT_EQ(login.strLoginAddrLink.empty(), !c.kept);
  }
}

// Reads the proxy back from the network object after each SetProxy, because the call also returns
// true when the host couldn't be resolved and its result alone proves little.
TEST_F(ContainerTest, ProxySettingsReachTheSocketLayer) {
  Start();
  data_.SetNameResolver(&FakeResolve);
  data_.SetResolveTimeoutMs(2000);
  NetworkParam net;
  net.bUserProxy = 1;
  net.Proxy.nProxyType = WNET_PROXY_SOCKS5;
  net.Proxy.wProxyPort = 1080;
  std::strcpy(net.Proxy.szProxyUser, "u");
  net.strProxyAddr = "proxy.local";
  ASSERT_TRUE(data_.SetProxy(net));
  WNET_PROXY applied{};
  ASSERT_EQ(data_.GetNetwork()->GetProxy(&applied), 0u);
  EXPECT_EQ(applied.nProxyType, WNET_PROXY_SOCKS5);
  EXPECT_STREQ(applied.szProxyHost, "127.0.0.9");
  EXPECT_EQ(applied.wProxyPort, 1080);
  EXPECT_STREQ(applied.szProxyUser, "u");

  // An unresolvable host keeps the previous one; a dotted address is taken
  // as it is; switching the proxy off reaches the socket layer too.
  net.strProxyAddr = "nowhere";
  ASSERT_TRUE(data_.SetProxy(net));
  data_.GetNetwork()->GetProxy(&applied);
  EXPECT_STREQ(applied.szProxyHost, "127.0.0.9");
  // FakeResolve doesn't know this text and would refuse it, so it can reach the socket layer only
  // without a successful lookup.
  net.strProxyAddr = "127.0.0.3";
  ASSERT_TRUE(data_.SetProxy(net));
  data_.GetNetwork()->GetProxy(&applied);
  EXPECT_STREQ(applied.szProxyHost, "127.0.0.3");
  net.bUserProxy = 0;
  ASSERT_TRUE(data_.SetProxy(net));
  data_.GetNetwork()->GetProxy(&applied);
  EXPECT_EQ(applied.nProxyType, WNET_PROXY_NONE);
  data_.SetLoginNetworkParamToCache(NetworkParam{});
}

// Checks that SetProxy gives up on a lookup that doesn't return, and that no half-finished host
// name gets into the cached parameters.
TEST_F(ContainerTest, ASlowResolverDoesNotHoldUpTheCaller) {
  Start(false);
  // The resolver is held until the test ends (it outlives the wait the
  // container gives it).
  static std::mutex gate;
  // Static like the mutex, since the resolver may still be running when the test body ends and
  // would then touch destroyed locals.
  static std::condition_variable opened;
  static bool release = false;
  data_.SetNameResolver([](const char*, std::string* out) {
    std::unique_lock<std::mutex> hold(gate);
    // The condition is tested before sleeping and after each wake-up, so an early release or a
    // spurious wake-up does no harm.
    opened.wait(hold, [] { return release; });
    *out = "10.9.9.9";
    return true;
  });
  data_.SetResolveTimeoutMs(50);
  NetworkParam net;
  net.bUserProxy = 1;
  net.strProxyAddr = "slow.example";
  const auto start = std::chrono::steady_clock::now();
  data_.SetProxy(net);
  // A wide margin over the 50 ms limit for slow machines. The release comes only further down, so
  // a caller that waited for the resolver would never get here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  NetworkParam cached;
  data_.GetLoginNetworkParamFromCache(&cached);
  EXPECT_STREQ(cached.Proxy.szProxyHost, "");
  {
    // Set under the mutex, so a resolver that has just tested the flag but isn't asleep yet can't
    // miss the notification.
    std::lock_guard<std::mutex> hold(gate);
    release = true;
  }
  opened.notify_all();
}

// Checks that a listed room is found by id and node together, and what is filled in when the
// record or the node is lacking.
TEST_F(ContainerTest, PickingARoomCopiesItsListedRecordOnlyForTheSameNode) {
  Start(false);
  data_.SetFrontIdentity(1, "FRONT");
  RoomInfo a;
  a.dwRoomID = 5;
  a.strRoomNodeID = "N1";
  a.strRoomName = "Alpha";
  a.wRoomAppID = 0;
  a.dwRoomUserID = 77;
  // Copies the id 5 and the user id 77 as well, so only the node tells the two records apart.
  RoomInfo b = a;
  b.strRoomNodeID = "FRONT";
  b.strRoomName = "Beta";
  b.wRoomAppID = 40;
  data_.AddRoomListInfo({a, b});
  struct Case {
    uint32_t id;
    const char* node;
    std::string name;
    uint16_t app;
    std::string node_after;
  };
  // The 11 is the RoomAppID of the fixture's product file and stands in for a missing id; the
  // listed 40 in the second row is kept. The third row still selects the room, though without a
  // name.
  const Case cases[] = {
      {5, "N1", "Alpha", 11, "N1"},      // listed, no app id: the product's
      {5, "", "Beta", 40, "FRONT"},      // empty node: the front node
      {5, "N2", "", 11, "N2"},           // same id under another node: nothing copied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    // Cleared so that values copied for the previous row can't satisfy this one.
    data_.CurrentRoom() = RoomInfo{};
    EXPECT_TRUE(data_.SetCurrentRoomID(c.id, c.node));
    EXPECT_EQ(data_.CurrentRoom().dwRoomID, c.id);
    EXPECT_EQ(data_.CurrentRoom().strRoomName, c.name);
    EXPECT_EQ(data_.CurrentRoom().wRoomAppID, c.app);
    EXPECT_EQ(data_.CurrentRoom().strRoomNodeID, c.node_after);
    // An empty expected name marks the row without a matching record, where the user id must stay
    // 0 too.
    EXPECT_EQ(data_.CurrentRoom().dwRoomUserID, c.name.empty() ? 0u : 77u);
  }
}

// Files are matched by their GUID: a second add of the same item makes no second entry, and
// deleting an unknown one removes nothing.
TEST_F(ContainerTest, RoomFilesAreKeptOncePerIdentityWithBoundedNames) {
  Start(false);
  WFILELISTITEM item{};
  item.guidItem = {1, 2, 3, {4}};
  std::wcscpy(item.szDisplayName, L"a.txt");
  data_.AddRoomFile(&item);
  data_.AddRoomFile(&item);
  ASSERT_EQ(data_.RoomFiles().size(), 1u);

  const std::wstring long_name(400, L'\x4E2D');
  data_.RenameRoomFile(item.guidItem, long_name.c_str());
  // One character short of the buffer, which leaves room for the terminator.
  EXPECT_EQ(std::wstring(data_.RoomFiles()[0].szDisplayName), long_name.substr(0, WFILE_NAME_CHARS - 1));
  const _GUID parent{9, 9, 9, {9}};
  data_.MoveFile(item.guidItem, parent);
  EXPECT_TRUE(data_.RoomFiles()[0].guidParent == parent);
  const _GUID other{8, 0, 0, {0}};
  data_.DelRoomFile(&other);
  EXPECT_EQ(data_.RoomFiles().size(), 1u);
  data_.DelRoomFile(&item.guidItem);
  EXPECT_TRUE(data_.RoomFiles().empty());
}

}  // namespace
}  // namespace containertest

namespace containertest {
namespace {

// Runs the link building on a worker while the main thread keeps rewriting the configuration, to
// show that the worker depends on its copy alone.
TEST_F(ContainerTest, TheUpdateCheckBuildsItsLinkFromACopyTakenBeforeTheHandOver) {
  Start(false);
  data_.SetNameResolver(&FakeResolve);
  SetServers(data_, {"good1", "good2"});
  // Must be taken before the thread starts; from then on the worker alone uses this copy until the
  // join.
  CConfDataContainer::LoginLinkInputs inputs = data_.CaptureLoginLinkInputs();
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread worker([&] {
    // Called without a container object, so everything it needs comes in through the two
    // arguments. The plain bool is read only after the join, which orders the accesses.
    ok = CConfDataContainer::MakeLoginDomainFrom(inputs, &FakeResolve);
    done = true;
  });
  // The main thread refills the configuration meanwhile.
  for (int i = 0; !done.load() && i < 100000; ++i) SetServers(data_, {"srv" + std::to_string(i % 7)});
  worker.join();
  EXPECT_TRUE(ok);
  // An address beginning with 10.1.1 here would mean that the names written meanwhile had reached
  // the worker.
  EXPECT_EQ(inputs.login.strLoginAddrLink, "TCP:10.0.0.1:1089;TCP:10.0.0.2:1089;");
}

}  // namespace
}  // namespace containertest

#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace containertest {
namespace {

// Keeps the preferred addresses and closed session ids in the order they arrive, so that tests can
// compare whole sequences.
class PreferSessions : public meetingtest::RecordingSessions {
 public:
  std::vector<uint32_t> preferred;
  std::vector<uint16_t> closed;
  void SetPreferAddr(uint32_t ip) override { preferred.push_back(ip); }
  HRESULT CloseSession(uint16_t id) override {
    closed.push_back(id);
    return 0;
  }
};

// Applies network parameters under different session states and checks which address is passed on
// as preferred, then checks which sessions leaving the room closes.
TEST_F(ContainerTest, ThePreferredServerIsTheOneTheLoginSessionReached) {
  Start();
  ASSERT_TRUE(data_.CreateComponent());
  PreferSessions sessions;
  data_.UseSessionManager(&sessions);
  struct Case {
    uint8_t prefer;
    uint16_t login_session;
    HRESULT info_result;
    std::vector<uint32_t> preferred;
  };
  // An expected list holding 0 means a call was made to clear the address; an empty list means
  // that no call was made at all.
  const Case cases[] = {
      {0, 5, 0, {0}},                                          // no preference: cleared
      {1, 0, 0, {}},                                           // no login session: unchanged
      {1, 5, static_cast<HRESULT>(0x80004005u), {}},           // unreadable session: unchanged
      {1, 5, 0, {0x0100007Fu}},                                // the address the session is connected to
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.prefer) << " " << c.login_session);
    sessions.preferred.clear();
    sessions.info_result = c.info_result;
    sessions.info.dwRemoteIP = 0x0100007Fu;
    data_.SetLoginSessionID(c.login_session);
    NetworkParam net;
    net.bPreferLoginIP = c.prefer;
    net.bReuseUdpPort = 1;
    fakes::ClearLog();
    EXPECT_TRUE(data_.ApplyNetParam(net));
    EXPECT_EQ(sessions.preferred, c.preferred);
    // The same in each row: reuse of the UDP port doesn't depend on whether a preferred address
    // was found. The log is cleared just before the call, so exactly one line is expected.
    EXPECT_EQ(fakes::LogOf("AVMP.EnableReuseUdpPort"), std::vector<std::string>{"AVMP.EnableReuseUdpPort 1"});
  }
  data_.SetMainSessionID(6);
  data_.ExitRoom();
  // The login session 5 is left over from the last row of the table; it must be closed before the
  // main session 6.
  EXPECT_EQ(sessions.closed, (std::vector<uint16_t>{5, 6}));
  // The recorder is a local of this test, while the container lives on into TearDown, so it has to
  // be detached here.
  data_.UseSessionManager(nullptr);
}

}  // namespace
}  // namespace containertest
