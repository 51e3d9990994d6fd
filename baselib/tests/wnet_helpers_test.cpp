/*
 * Tests the network helpers: address text conversion, name lookup, socket options, telling
 * Ethernet from Wi-Fi cards and listing local addresses. Addresses travel as 32-bit values in
 * network byte order, which FromBytes builds. The card tests do not depend on the machine's
 * hardware: a fixture builds a small interface tree in a temporary folder and SetNetSysfsRoot
 * points the lookup at it. That root outlives a single test, so it has to be reset afterwards. The
 * socket and address list tests run against the real system, so they adapt to what the kernel and
 * the machine offer.
 */
#include "baselib/wnet_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace WBASELIB {
namespace {

namespace fs = std::filesystem;

uint32_t FromBytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint8_t bytes[4] = {a, b, c, d};
  uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

TEST(WNetHelpersTest, DottedTextBothWays) {
  struct Case {
    uint32_t address;
    const char* text;
  } cases[] = {
      {FromBytes(192, 168, 1, 10), "192.168.1.10"},
      {FromBytes(0, 0, 0, 0), "0.0.0.0"},
      {FromBytes(255, 255, 255, 255), "255.255.255.255"},
      {FromBytes(127, 0, 0, 1), "127.0.0.1"},
  };
  for (const auto& c : cases) {
    char buffer[kIPStringSize];
    // Filled with a non-zero character, so the text comparison below holds only if IPToString
    // writes the terminator itself.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(IPToString(c.address, buffer), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(IPtoInt(c.text), c.address) << c.text;
    EXPECT_EQ(IPtoInt((std::string(c.text) + "\n").c_str()), c.address) << c.text;
    // Parsing stops at the line end, so an address can be read straight out of a longer text
    // without cutting it first.
    EXPECT_EQ(IPtoInt((std::string(c.text) + "\r\nnext line").c_str()), c.address) << c.text;
  }
  EXPECT_EQ(IPToString(1, nullptr), 0);
}

TEST(WNetHelpersTest, TextThatIsNoAddressGivesZero) {
  for (const char* text : {"", "abc", "1.2.3.4.5", "256.1.1.1", "\n1.2.3.4"}) {
    EXPECT_EQ(IPtoInt(text), 0u) << text;
  }
  EXPECT_EQ(IPtoInt(nullptr), 0u);
}

TEST(WNetHelpersTest, NameLookup) {
  struct Case {
    const char* name;
    BOOL ok;
    const char* text;
  } cases[] = {
      {"127.0.0.1", TRUE, "127.0.0.1"},
      {"10.1.2.3", TRUE, "10.1.2.3"},
      {"localhost", TRUE, "127.0.0.1"},
      {"", FALSE, ""},
  };
  for (const auto& c : cases) {
    char buffer[kIPStringSize] = {};
    EXPECT_EQ(DNSToIPString(c.name, buffer), c.ok) << c.name;
    if (c.ok) {
      EXPECT_STREQ(buffer, c.text) << c.name;
    }
  }
  char buffer[kIPStringSize];
  EXPECT_FALSE(DNSToIPString(nullptr, buffer));
  EXPECT_FALSE(DNSToIPString("localhost", nullptr));
}

// Odd and even threads ask for names with different answers, so a result kept in shared storage
// would show up as the other group's text. Each thread counts in its own element, which needs no
// lock.
TEST(WNetHelpersTest, ConcurrentLookupsSeeTheirOwnAnswers) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      const char* name = (t % 2) ? "localhost" : "10.9.8.7";
      const char* expected = (t % 2) ? "127.0.0.1" : "10.9.8.7";
      for (int i = 0; i < 50; ++i) {
        char buffer[kIPStringSize] = {};
        if (!DNSToIPString(name, buffer) || std::strcmp(buffer, expected) != 0) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(WNetHelpersTest, NonBlockingSwitch) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_TRUE(SetSockNonBlocking(fds[0], TRUE));
  EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
  char byte;
  // Nothing is written to the other end, so this read would hang if the switch had not taken
  // effect.
  EXPECT_EQ(read(fds[0], &byte, 1), -1);  // would block: returns at once
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_TRUE(SetSockNonBlocking(fds[0], FALSE));
  EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(SetSockNonBlocking(-1, TRUE));
  EXPECT_FALSE(SetSockNonBlocking(fds[0], TRUE));  // closed
}

// What a session's TCP socket gets, and what is refused: only a TCP socket
// takes the back-off cap (where the kernel has it), and Nagle goes off.
TEST(WnetHelpersTest, TcpSessionOptionsCapTheRetransmitGapOfTcpSocketsOnly) {
  constexpr int kRtoMaxOption = 44;  // TCP_RTO_MAX_MS
  const int tcp = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(tcp, 0);
  int cap = 0;
  socklen_t n = sizeof(cap);
  const bool kernel_caps = getsockopt(tcp, IPPROTO_TCP, kRtoMaxOption, &cap, &n) == 0;
  // The result depends on the kernel: without the cap option the call reports FALSE, yet the check
  // below still expects Nagle to be off, so the one failure must not skip the other option.
  EXPECT_EQ(SetTcpSessionOptions(tcp), kernel_caps ? TRUE : FALSE);
  if (kernel_caps) {
    // getsockopt overwrites the length with what it returned, so it is set again before each call.
    n = sizeof(cap);
    ASSERT_EQ(getsockopt(tcp, IPPROTO_TCP, kRtoMaxOption, &cap, &n), 0);
    EXPECT_EQ(cap, kTcpMaxRetransmitGapMs);
  }
  int nodelay = 0;
  n = sizeof(nodelay);
  ASSERT_EQ(getsockopt(tcp, IPPROTO_TCP, TCP_NODELAY, &nodelay, &n), 0);
  EXPECT_NE(nodelay, 0);
  close(tcp);

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_FALSE(SetTcpSessionOptions(pair[0]));
  close(pair[0]);
  close(pair[1]);
  EXPECT_FALSE(SetTcpSessionOptions(-1));
  EXPECT_FALSE(SetTcpSessionOptions(pair[0]));  // closed
}

// A sysfs-like tree of interfaces in a temporary folder.
class NetSysfsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/zorvex-netsys.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    SetNetSysfsRoot("");
    // With an error code, remove_all reports a failure without throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // An interface folder with the given type, and optional entries.
  void AddInterface(const std::string& name, const char* type, bool device, bool wireless,
                    bool phy80211) {
    fs::path dir = fs::path(root_) / name;
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // lookup reads it.
    if (type) std::ofstream(dir / "type") << type << "\n";
    if (device) fs::create_directory(dir / "device");
    if (wireless) fs::create_directory(dir / "wireless");
    // In a real tree phy80211 is a link to the radio.
    if (phy80211) fs::create_directory_symlink("/nonexistent/phy0", dir / "phy80211");
  }
  std::string root_;
};

// A card needs type 1 and a device entry; a wireless or phy80211 entry then makes it Wi-Fi instead
// of Ethernet. So tun0 fails on its type and veth1 on the missing device. An alias such as eth0:1
// is looked up as eth0. A name with path parts is refused: as a plain path, eth0/../wlan0 would
// reach wlan0 and give Wi-Fi.
TEST_F(NetSysfsFixture, ClassifiesInterfacesFromTheTree) {
  AddInterface("eth0", "1", true, false, false);
  AddInterface("wlan0", "1", true, true, false);
  // The phy80211 link points to nothing, so the lookup has to notice the link itself and not
  // follow it to a target.
  AddInterface("wlp2s0", "1", true, false, true);
  AddInterface("veth1", "1", false, false, false);   // virtual: no device
  AddInterface("br0", "1", false, false, false);
  AddInterface("lo", "772", false, false, false);    // loopback type
  AddInterface("tun0", "65534", true, false, false);
  AddInterface("notype", nullptr, true, false, false);
  struct Case {
    const char* name;
    int expected;
  } cases[] = {
      {"eth0", kNetCardEthernet}, {"eth0:1", kNetCardEthernet}, {"wlan0", kNetCardWifi},
      {"wlp2s0", kNetCardWifi},   {"veth1", kNetCardUnknown},   {"br0", kNetCardUnknown},
      {"lo", kNetCardUnknown},    {"tun0", kNetCardUnknown},    {"notype", kNetCardUnknown},
      {"absent0", kNetCardUnknown}, {"", kNetCardUnknown},       {"..", kNetCardUnknown},
      {"../" , kNetCardUnknown},  {"eth0/../wlan0", kNetCardUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyNetInterface(root_, c.name), c.expected) << c.name;
  }
}

// The loopback interface holds 127.0.0.1 on every machine, so dressing "lo"
// up in the fixture tree drives the whole lookup through getifaddrs.
TEST_F(NetSysfsFixture, CardTypeOfALocalAddressFollowsItsInterface) {
  const uint32_t loopback = FromBytes(127, 0, 0, 1);
  // Taken from a range reserved for documentation, so no local interface should hold it.
  const uint32_t foreign = FromBytes(203, 0, 113, 77);
  SetNetSysfsRoot(root_);
  EXPECT_EQ(GetNetSysfsRoot(), root_);

  struct Case {
    bool device, wireless;
    int expected;
  } cases[] = {
      {false, false, kNetCardUnknown},
      {true, false, kNetCardEthernet},
      {true, true, kNetCardWifi},
  };
  for (const auto& c : cases) {
    // Start each row from an empty folder, so entries made for an earlier row cannot change the
    // answer.
    fs::remove_all(fs::path(root_) / "lo");
    AddInterface("lo", "1", c.device, c.wireless, false);
    EXPECT_EQ(GetNetType(loopback), c.expected);
    EXPECT_EQ(GetNetType(0xFFFFFFFF00000000ull | loopback), c.expected);  // low 32 bits
    EXPECT_EQ(GetNetCardTypeByIp(loopback, nullptr), c.expected);
    EXPECT_EQ(GetNetStatus(kNetCardWifi, loopback), c.expected == kNetCardWifi);
    EXPECT_EQ(GetNetStatus(kNetCardEthernet, loopback), c.expected == kNetCardEthernet);
    EXPECT_EQ(GetNetType(foreign), kNetCardUnknown);
  }
  SetNetSysfsRoot("");
  EXPECT_EQ(GetNetSysfsRoot(), "/sys/class/net");
}

// The count goes in as the room in the list and comes back as the number of entries written, which
// is why each call below has its own variable.
TEST(WNetHelpersTest, LocalAddressListHoldsEachAddressOnce) {
  char list[32][kIPStringSize];
  uint32_t count = 32;
  ASSERT_TRUE(GetPhysicalIPList(list, count, TRUE));
  ASSERT_GE(count, 1u);
  ASSERT_LE(count, 32u);
  std::set<std::string> seen;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_TRUE(seen.insert(list[i]).second) << "twice: " << list[i];
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, list[i], &a), 1) << list[i];
    EXPECT_STRNE(list[i], "255.255.255.255");
  }
  EXPECT_EQ(seen.count("127.0.0.1"), 1u);

  uint32_t without = 32;
  ASSERT_TRUE(GetPhysicalIPList(list, without, FALSE));
  EXPECT_EQ(without, count - 1);
  for (uint32_t i = 0; i < without; ++i) EXPECT_STRNE(list[i], "127.0.0.1");

  // A list too small for all addresses is filled as far as it goes and still counts as success;
  // only no room at all, or no list, is a failure.
  uint32_t one = 1;
  ASSERT_TRUE(GetPhysicalIPList(list, one, TRUE));
  EXPECT_EQ(one, 1u);

  uint32_t zero = 0;
  EXPECT_FALSE(GetPhysicalIPList(list, zero, TRUE));
  uint32_t some = 4;
  EXPECT_FALSE(GetPhysicalIPList(nullptr, some, TRUE));
}

}  // namespace
}  // namespace WBASELIB
