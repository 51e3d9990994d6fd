// The ping service: the echo request and checksum, the reply parser over
// crafted datagrams, the round-trip bookkeeping and the 15 s cache over a
// stand-in socket the test feeds (with a clock the test moves), and a real
// ping of 127.0.0.1 where the process may open an ICMP socket (as root, the
// datagram kind in a network namespace of the test's own).
#include "vezororod/wnetwork/ping.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vezororod/wnetwork/tests/net_test_support.h"
#include "vezororod/wnetwork/tests/udp_test_support.h"
#include "vezororod/wnetwork/wnet_global.h"
#include "vezororod/wnetwork/wnetwork.h"

namespace WNET_NETWORK {
namespace {

using nettest::NotifySink;
using nettest::WaitUntil;
using udptest::Loopback;

constexpr uint16_t kTestId = 0x1234;

// The checksum the way RFC 1071 states it: 16-bit big-endian words.
uint16_t ReferenceChecksum(const std::vector<uint8_t>& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
  if (bytes.size() % 2) sum += bytes.back() << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

TEST(PingFormatTest, ChecksumIsTheInternetChecksumOnTheWire) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7},  // RFC 1071's example
      {0xff, 0xff, 0xff, 0xff},
      {0x45},
      {0x08, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x01, 0xde, 0xad, 0xbe},
      {},
  };
  for (const auto& input : inputs) {
    const uint16_t ours = checksum(reinterpret_cast<const uint16_t*>(input.data()),
                                   static_cast<uint32_t>(input.size()));
    uint8_t wire[2];
    std::memcpy(wire, &ours, 2);
    const uint16_t reference = ReferenceChecksum(input);
    EXPECT_EQ(wire[0], reference >> 8) << input.size();
    EXPECT_EQ(wire[1], reference & 0xFF) << input.size();
  }
}

TEST(PingFormatTest, EchoRequestLayout) {
  uint8_t request[kPingRequestSize];
  std::memset(request, 0xAA, sizeof(request));
  FillIcmpData(request, sizeof(request));
  EXPECT_EQ(request[0], 8);
  EXPECT_EQ(request[1], 0);
  EXPECT_EQ(request[2], 0);
  EXPECT_EQ(request[3], 0);
  uint16_t id;
  std::memcpy(&id, request + 4, 2);
  EXPECT_EQ(id, static_cast<uint16_t>(getpid() & 0xFFFF));
  EXPECT_EQ(request[6], 0);
  EXPECT_EQ(request[7], 0);
  for (uint32_t i = 12; i < kPingRequestSize; ++i) EXPECT_EQ(request[i], 0x45) << i;
  uint8_t tiny[11];
  std::memset(tiny, 0xAA, sizeof(tiny));
  FillIcmpData(tiny, sizeof(tiny));
  EXPECT_EQ(tiny[0], 0xAA) << "too short for a request: left alone";
}

// An echo message: type, identifier, send time.
std::string Icmp(uint8_t type, uint16_t id, uint32_t send_time, size_t length = 44) {
  std::string m(length, '\x45');
  if (length >= 1) m[0] = static_cast<char>(type);
  if (length >= 2) m[1] = 0;
  if (length >= 6) std::memcpy(&m[4], &id, 2);
  if (length >= 12) std::memcpy(&m[8], &send_time, 4);
  return m;
}

// An IPv4 header of `words` 32-bit words in front of `payload`.
std::string Ip(const std::string& payload, int words = 5, int version = 4) {
  std::string h(static_cast<size_t>(words) * 4, '\0');
  h[0] = static_cast<char>((version << 4) | words);
  h[9] = 1;  // ICMP
  return h + payload;
}

struct ParseCase {
  const char* name;
  std::string datagram;
  bool with_ip_header;
  bool accepted;
};

TEST(PingFormatTest, ReplyParserAcceptsOnlyWholeMatchingReplies) {
  const std::string reply = Icmp(0, kTestId, 777);
  const ParseCase cases[] = {
      {"raw reply", Ip(reply), true, true},
      {"raw reply with options", Ip(reply, 6), true, true},
      {"header length + 12", Ip(Icmp(0, kTestId, 777, 12)), true, true},
      {"header length + 11: no room for the send time", Ip(Icmp(0, kTestId, 777, 11)), true, false},
      {"header length + 8", Ip(Icmp(0, kTestId, 777, 8)), true, false},
      {"header length + 7", Ip(Icmp(0, kTestId, 777, 7)), true, false},
      {"header length below 20", Ip(reply, 4), true, false},
      {"header length past the end", Ip(Icmp(0, kTestId, 777, 12), 5).substr(0, 19), true, false},
      {"header claims 60 bytes in 40", Ip(Icmp(0, kTestId, 777, 20), 5).replace(0, 1, 1, '\x4f'), true,
       false},
      {"not IPv4", Ip(reply, 5, 6), true, false},
      {"echo request", Ip(Icmp(8, kTestId, 777)), true, false},
      {"other process", Ip(Icmp(0, kTestId + 1, 777)), true, false},
      {"empty", "", true, false},
      {"datagram socket reply", reply, false, true},
      {"datagram socket, 11 bytes", Icmp(0, kTestId, 777, 11), false, false},
      {"datagram socket, other id", Icmp(0, 1, 777), false, false},
  };
  for (const ParseCase& c : cases) {
    uint32_t send_time = 0;
    const bool ok = CPing::ParseEchoReply(reinterpret_cast<const uint8_t*>(c.datagram.data()),
                                          c.datagram.size(), c.with_ip_header, kTestId, &send_time);
    EXPECT_EQ(ok, c.accepted) << c.name;
    if (ok) {
      EXPECT_EQ(send_time, 777u) << c.name;
    }
  }
  EXPECT_FALSE(CPing::ParseEchoReply(nullptr, 40, true, kTestId, nullptr));
}

// The library's clock during the stand-in tests: it moves only when the
// test moves it.
std::atomic<uint64_t> g_now_ms{1000000};
uint64_t TestClock() { return g_now_ms.load(); }
uint32_t PingStampNow() { return static_cast<uint32_t>(TestClock()); }

// The service over a datagram socket the test feeds with crafted replies
// (without IPv4 header, identifier kTestId), on a clock the test moves.
class PingStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CWNetGlobalConfig::SetClock(&TestClock);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    socklen_t n = sizeof(a);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
    port_ = ntohs(a.sin_port);
    ASSERT_TRUE(ping_.StartOn(fd, false, kTestId));
  }
  void TearDown() override {
    ping_.Stop();
    CWNetGlobalConfig::SetClock(nullptr);
  }
  // Sends a crafted datagram and waits until the reader has handled it.
  void Feed(const std::string& datagram) {
    const uint32_t before = ping_.GetReceivedCount();
    ASSERT_TRUE(peer_.SendTo(port_, datagram));
    ASSERT_TRUE(WaitUntil([&] { return ping_.GetReceivedCount() > before; }));
  }
  void ExpectResult(uint32_t min, uint32_t max, uint32_t avg) {
    uint32_t got_min = 0, got_max = 0, got_avg = 0;
    ASSERT_EQ(ping_.GetPingResult(Loopback(), &got_min, &got_max, &got_avg), WNET_OK);
    EXPECT_EQ(got_min, min);
    EXPECT_EQ(got_max, max);
    EXPECT_EQ(got_avg, avg);
  }

  CPing ping_;
  udptest::UdpPeer peer_;
  uint16_t port_ = 0;
  NotifySink first_;
  NotifySink second_;
};

TEST_F(PingStandInTest, RepliesSetTheRoundTripsAndTellEveryWaitingCallerOnce) {
  EXPECT_EQ(ping_.GetPingResult(Loopback(), nullptr, nullptr, nullptr), WNET_FAILED);
  ASSERT_EQ(ping_.Ping(Loopback(), first_.notify()), WNET_OK);
  ASSERT_EQ(ping_.Ping(Loopback(), second_.notify()), WNET_OK);
  EXPECT_EQ(ping_.GetSentCount(), 6u) << "a burst of three per request";
  EXPECT_EQ(ping_.GetWaitingCount(Loopback()), 2u);
  ExpectResult(kPingNoReplyRtt, kPingNoReplyRtt, kPingNoReplyRtt);

  // Crafted datagrams that are no reply of ours change nothing.
  Feed(Icmp(0, kTestId, PingStampNow(), 11));
  Feed(Icmp(0, kTestId + 1, PingStampNow()));
  Feed(Icmp(8, kTestId, PingStampNow()));
  Feed(Icmp(0, kTestId, PingStampNow() + 60000));  // sent in the future
  EXPECT_EQ(first_.Total() + second_.Total(), 0u);
  ExpectResult(kPingNoReplyRtt, kPingNoReplyRtt, kPingNoReplyRtt);

  Feed(Icmp(0, kTestId, PingStampNow() - 20));
  ASSERT_TRUE(first_.WaitCount(WNET_EVENT_PING_RESULT, 1, Loopback()));
  ASSERT_TRUE(second_.WaitCount(WNET_EVENT_PING_RESULT, 1, Loopback()));
  ExpectResult(20, 20, 20);
  Feed(Icmp(0, kTestId, PingStampNow() - 25));
  Feed(Icmp(0, kTestId, PingStampNow() - 30));
  ExpectResult(20, 30, 25);
  EXPECT_EQ(first_.Total(), 1u);
  EXPECT_EQ(second_.Total(), 1u);
  EXPECT_EQ(ping_.GetWaitingCount(Loopback()), 0u);
}

TEST_F(PingStandInTest, ResultsYoungerThanFifteenSecondsAreServedFromTheTable) {
  ASSERT_EQ(ping_.Ping(Loopback(), first_.notify()), WNET_OK);
  Feed(Icmp(0, kTestId, PingStampNow() - 20));
  ASSERT_EQ(first_.Total(), 1u);
  const uint32_t sent = ping_.GetSentCount();
  g_now_ms += kPingCacheMs - 1;
  ASSERT_EQ(ping_.Ping(Loopback(), second_.notify()), WNET_OK);
  EXPECT_EQ(second_.Total(), 1u) << "told at once";
  EXPECT_EQ(ping_.GetSentCount(), sent) << "nothing sent";
  EXPECT_EQ(ping_.GetWaitingCount(Loopback()), 0u);

  g_now_ms += 1;
  ASSERT_EQ(ping_.Ping(Loopback(), second_.notify()), WNET_OK);
  EXPECT_EQ(ping_.GetSentCount(), sent + 3) << "a stale result starts a new burst";
  EXPECT_EQ(second_.Total(), 1u);
  ExpectResult(20, 20, 20);  // until the new burst's first reply
  Feed(Icmp(0, kTestId, PingStampNow() - 40));
  ASSERT_TRUE(second_.WaitCount(WNET_EVENT_PING_RESULT, 2));
  ExpectResult(40, 40, 40);
}

TEST_F(PingStandInTest, RemovePingTakesOneEntryOfARecordGivenTwice) {
  EXPECT_EQ(ping_.Ping(Loopback(), nullptr), WNET_INVALID_ARG);
  EXPECT_EQ(ping_.RemovePing(Loopback(), nullptr), WNET_INVALID_ARG);
  EXPECT_EQ(ping_.RemovePing(Loopback(), first_.notify()), WNET_OK) << "nothing to remove";
  ASSERT_EQ(ping_.Ping(Loopback(), first_.notify()), WNET_OK);
  ASSERT_EQ(ping_.Ping(Loopback(), first_.notify()), WNET_OK);
  ASSERT_EQ(ping_.Ping(Loopback(), second_.notify()), WNET_OK);
  ASSERT_EQ(ping_.RemovePing(Loopback(), first_.notify()), WNET_OK);
  EXPECT_EQ(ping_.GetWaitingCount(Loopback()), 2u);
  Feed(Icmp(0, kTestId, PingStampNow()));
  ASSERT_TRUE(second_.WaitCount(WNET_EVENT_PING_RESULT, 1));
  EXPECT_EQ(first_.Count(WNET_EVENT_PING_RESULT), 1u) << "the other entry was still told";
}

TEST(PingServiceTest, WithoutASocketEveryRequestAnswersNotInitialised) {
  CPing ping;
  NotifySink sink;
  uint32_t value = 0;
  EXPECT_EQ(ping.Ping(Loopback(), sink.notify()), WNET_NOT_INITIALIZED);
  EXPECT_EQ(ping.GetPingResult(Loopback(), &value, &value, &value), WNET_NOT_INITIALIZED);
  EXPECT_EQ(ping.RemovePing(Loopback(), sink.notify()), WNET_NOT_INITIALIZED);
  EXPECT_FALSE(ping.StartOn(-1, true, 1));
}

// A real ping of 127.0.0.1 on a service already started: three replies,
// with round trips in order. Plain code rather than assertions, so that a
// child process can run it too; returns what went wrong, or "".
std::string LoopbackPingFault(CPing& ping) {
  NotifySink sink;
  if (ping.Ping(Loopback(), sink.notify()) != WNET_OK) return "Ping refused the request";
  if (!sink.WaitCount(WNET_EVENT_PING_RESULT, 1, Loopback())) return "no ping result announced";
  uint32_t min = 0, max = 0, avg = 0;
  // All three replies of the burst arrive within moments on loopback.
  if (!WaitUntil([&] {
        ping.GetPingResult(Loopback(), &min, &max, &avg);
        return ping.GetWaitingCount(Loopback()) == 0 && max < kPingNoReplyRtt;
      })) {
    return "not all replies of the burst arrived: max " + std::to_string(max);
  }
  const std::string rtts =
      " (min " + std::to_string(min) + ", avg " + std::to_string(avg) + ", max " + std::to_string(max) + ")";
  if (min > avg || avg > max) return "round trips out of order" + rtts;
  if (max >= 1000) return "round trip of a second or more on loopback" + rtts;
  if (sink.Total() != 1) return "the caller was told " + std::to_string(sink.Total()) + " times";
  ping.Stop();
  if (ping.Ping(Loopback(), sink.notify()) != WNET_NOT_INITIALIZED) return "Ping still served after Stop";
  return "";
}

void PingLoopback(CPing::SocketKind kind, const char* why_not) {
  CPing ping;
  if (!ping.Start(kind)) GTEST_SKIP() << why_not;
  EXPECT_EQ(LoopbackPingFault(ping), "");
}

TEST(PingServiceTest, RealPingOfLoopbackOnARawSocket) {
  PingLoopback(CPing::SocketKind::kRaw, "no raw ICMP socket: the process lacks CAP_NET_RAW");
}

// Exit codes of the child that pings inside a network namespace of its own.
constexpr int kChildPassed = 0;
constexpr int kChildFailed = 1;
constexpr int kChildNoNamespace = 2;

// Runs in the forked child: moves into a new network namespace, brings its
// loopback up, lets every group open datagram ICMP sockets there (the
// setting belongs to the namespace, so the machine's own stays as it is)
// and pings 127.0.0.1 over a datagram socket. Says why on stderr and
// through `report_fd` when it does not pass.
int PingInPrivateNamespace(int report_fd) {
  const auto say = [report_fd](int code, const std::string& why) {
    std::fprintf(stderr, "datagram ping child: %s\n", why.c_str());
    const ssize_t written = write(report_fd, why.data(), why.size());
    (void)written;
    return code;
  };
  const auto errno_text = [](const char* what) { return std::string(what) + ": " + std::strerror(errno); };
  struct stat before {};
  if (stat("/proc/self/ns/net", &before) != 0) return say(kChildNoNamespace, errno_text("stat ns/net"));
  if (unshare(CLONE_NEWNET) != 0) return say(kChildNoNamespace, errno_text("unshare(CLONE_NEWNET) refused"));
  struct stat after {};
  // Never write the setting below unless this process really is in a new
  // namespace.
  if (stat("/proc/self/ns/net", &after) != 0) return say(kChildFailed, errno_text("stat ns/net"));
  if (after.st_ino == before.st_ino && after.st_dev == before.st_dev) {
    return say(kChildFailed, "still in the machine's network namespace after unshare");
  }

  const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (control < 0) return say(kChildFailed, errno_text("socket for ioctl"));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(control, SIOCGIFFLAGS, &request) != 0) {
    close(control);
    return say(kChildFailed, errno_text("SIOCGIFFLAGS lo"));
  }
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  const int up = ioctl(control, SIOCSIFFLAGS, &request);
  const std::string up_error = errno_text("SIOCSIFFLAGS lo up");
  close(control);
  if (up != 0) return say(kChildFailed, up_error);

  const int range = open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY | O_CLOEXEC);
  if (range < 0) return say(kChildFailed, errno_text("open ping_group_range"));
  static const char kAllGroups[] = "0 2147483647";
  const ssize_t written = write(range, kAllGroups, sizeof(kAllGroups) - 1);
  const std::string range_error = errno_text("write ping_group_range");
  close(range);
  if (written != static_cast<ssize_t>(sizeof(kAllGroups) - 1)) return say(kChildFailed, range_error);

  CPing ping;
  if (!ping.Start(CPing::SocketKind::kDatagram)) {
    return say(kChildFailed, "no datagram ICMP socket even with every group permitted");
  }
  if (ping.IsRawSocket()) return say(kChildFailed, "asked for a datagram socket, got a raw one");
  const std::string fault = LoopbackPingFault(ping);
  return fault.empty() ? kChildPassed : say(kChildFailed, fault);
}

// The datagram path (identifier chosen by the system, no IPv4 header in
// front of replies) against a real kernel. Machines seldom let any group
// open such sockets, so as root the check runs in a private network
// namespace where the test may allow it.
TEST(PingServiceTest, RealPingOfLoopbackOnADatagramSocket) {
  const char* why_not = "no datagram ICMP socket: the group is outside /proc/sys/net/ipv4/ping_group_range";
  if (geteuid() != 0) {
    PingLoopback(CPing::SocketKind::kDatagram, why_not);
    return;
  }
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    close(report[0]);
    _exit(PingInPrivateNamespace(report[1]));
  }
  close(report[1]);
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; },
                               std::chrono::milliseconds(20000));
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::string why;
  char chunk[256];
  for (ssize_t n; (n = read(report[0], chunk, sizeof(chunk))) > 0;) why.append(chunk, static_cast<size_t>(n));
  close(report[0]);
  ASSERT_TRUE(ended) << "the child pinging in its own namespace hung and was killed";
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kChildNoNamespace) {
    // No namespace of our own: the machine's setting decides, as for any
    // other user.
    std::fprintf(stderr, "%s; trying the machine's own namespace\n", why.c_str());
    PingLoopback(CPing::SocketKind::kDatagram, why_not);
    return;
  }
  EXPECT_EQ(WEXITSTATUS(status), kChildPassed) << why;
}

TEST(PingServiceTest, FlatInterfaceReachesThePingService) {
  NotifySink sink;
  uint32_t min = 0, max = 0, avg = 0;
  ASSERT_EQ(WNET_Init(TRUE, TRUE, 10, 10, ""), WNET_OK);
  const uint32_t result = WNET_Ping(Loopback(), sink.notify());
  if (result == WNET_NOT_INITIALIZED) {
    WNET_Release();
    GTEST_SKIP() << "no ICMP socket of either kind can be opened here";
  }
  ASSERT_EQ(result, WNET_OK);
  EXPECT_EQ(WNET_Ping(Loopback(), nullptr), WNET_INVALID_ARG);
  EXPECT_EQ(WNET_GetPingResult(inet_addr("127.0.0.2"), &min, &max, &avg), WNET_FAILED);
  ASSERT_TRUE(sink.WaitCount(WNET_EVENT_PING_RESULT, 1, Loopback()));
  EXPECT_EQ(WNET_GetPingResult(Loopback(), &min, nullptr, nullptr), WNET_OK);
  EXPECT_LT(min, kPingNoReplyRtt);
  EXPECT_EQ(WNET_RemovePing(Loopback(), sink.notify()), WNET_OK);
  WNET_Release();
  EXPECT_EQ(WNET_Ping(Loopback(), sink.notify()), WNET_NOT_INITIALIZED);
  EXPECT_EQ(WNET_GetPingResult(Loopback(), &min, &max, &avg), WNET_NOT_INITIALIZED);
}

}  // namespace
}  // namespace WNET_NETWORK
