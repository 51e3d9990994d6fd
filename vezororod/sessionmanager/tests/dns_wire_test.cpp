// The stub resolver's messages and one query over loopback: a fake DNS
// server for what a real one will not do, and dnsmasq for a real answer.
#include "vezororod/sessionmanager/dns/dns_wire.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "vezororod/sessionmanager/tests/fake_dns.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using sessiontest::Answer;
using sessiontest::ARecord;
using sessiontest::FakeDns;
using WSESSION::DnsResult;

// The default id is fixed so that the bytes of the message are predictable. A failed build is
// recorded but does not stop the test, so q is returned even then.
std::vector<uint8_t> Query(const char* name, uint16_t id = 0x1234) {
  std::vector<uint8_t> q;
  EXPECT_TRUE(WSESSION::BuildDnsQuery(name, id, &q));
  return q;
}

// Length limits apply to the encoded name, where each label gains a length byte and the root adds
// one more. Four labels of 61 take 4 * 62 + 1 = 249 bytes and fit in 255; four of 63 take 4 * 64 +
// 1 = 257 and do not.
TEST(DnsWire, QueryNames) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"srv.test", true},
      {"srv.test.", true},
      {"", false},
      {"a..b", false},
      {std::string(63, 'a') + ".test", true},
      {std::string(64, 'a') + ".test", false},
      {std::string(61, 'a') + "." + std::string(61, 'b') + "." + std::string(61, 'c') + "." + std::string(61, 'd'),
       true},  // 247 bytes
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd'),
       false},  // 255 bytes
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> q;
    EXPECT_EQ(WSESSION::BuildDnsQuery(c.name.c_str(), 7, &q), c.ok) << c.name;
    // A refused name must also leave the output empty, so that no half-built message can be sent.
    EXPECT_EQ(q.empty(), !c.ok);
  }
  const auto q = Query("srv.test", 0xBEEF);
  // Id in network order, flags with only recursion desired set, one question and three zero
  // counts, then the labels, the root byte, type A and class IN.
  const std::vector<uint8_t> expected = {0xBE, 0xEF, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 's', 'r', 'v',
                                         4,    't',  'e', 's', 't', 0, 0, 1, 0, 1};
  EXPECT_EQ(q, expected);
}

TEST(DnsWire, AnswerTable) {
  const auto q = Query("srv.test");
  const std::vector<uint8_t> addr = {127, 0, 0, 9};
  auto wrong_id = Answer(q, 1, ARecord(addr));
  wrong_id[1] ^= 1;
  auto other_question = Answer(q, 1, ARecord(addr));
  // Offset 12 holds the length byte of the first label, so 13 is its first letter: the echoed
  // question becomes "xrv.test".
  other_question[13] = 'x';
  auto upper = Answer(q, 1, ARecord(addr));
  upper[13] = 'S';
  // The owner is a pointer to offset 12, the question's name, and so is the alias target. The
  // parser has to step over this record by its RDLENGTH of 2 to reach the A record behind it.
  std::vector<uint8_t> cname = {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xC0, 0x0C};
  auto cname_then_a = cname;
  auto a = ARecord(addr);
  cname_then_a.insert(cname_then_a.end(), a.begin(), a.end());
  // A full (uncompressed) owner name instead of a pointer.
  std::vector<uint8_t> full_name(q.begin() + 12, q.end() - 4);
  // Dropping the 12 header bytes and the 4 bytes of type and class from the query leaves just the
  // encoded name.
  std::vector<uint8_t> full = full_name;
  full.insert(full.end(), {0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 9});
  // The top two bits of 0x40 are 01, neither a plain length (00) nor a pointer (11). The rest is a
  // sound A record, so only the label type can cause the refusal.
  std::vector<uint8_t> reserved_label = {0x40, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 9};
  auto truncated = Answer(q, 1, ARecord(addr));
  // RDLENGTH still says 4 while only 2 address bytes remain.
  truncated.resize(truncated.size() - 2);
  struct Case {
    const char* what;
    std::vector<uint8_t> answer;
    DnsResult result;
  };
  // Records are taken in order and the first usable A ends the search, which is why an ANCOUNT of
  // 2 with one record present still succeeds. A record of another class is skipped, giving
  // kNoAddress, while broken lengths give kMalformed. The flag byte 0x82 is the response bit 0x80
  // plus the TC bit 0x02.
  const Case cases[] = {
      {"A by pointer", Answer(q, 1, ARecord(addr)), DnsResult::kAddress},
      {"A by full name", Answer(q, 1, full), DnsResult::kAddress},
      {"question in other case", upper, DnsResult::kAddress},
      {"CNAME then A", Answer(q, 2, cname_then_a), DnsResult::kAddress},
      {"wrong id", wrong_id, DnsResult::kMalformed},
      {"other question", other_question, DnsResult::kMalformed},
      {"not a response", Answer(q, 1, ARecord(addr), 0x00), DnsResult::kMalformed},
      {"ANCOUNT 0", Answer(q, 0, {}), DnsResult::kNoAddress},
      {"ANCOUNT beyond the data", Answer(q, 2, ARecord(addr)), DnsResult::kAddress},
      {"ANCOUNT 1 no data", Answer(q, 1, {}), DnsResult::kMalformed},
      {"RDLENGTH 5", Answer(q, 1, ARecord({127, 0, 0, 9, 1})), DnsResult::kMalformed},
      {"RDLENGTH past the end", Answer(q, 1, ARecord(addr, 1, 1, 40)), DnsResult::kMalformed},
      {"class CH", Answer(q, 1, ARecord(addr, 1, 3)), DnsResult::kNoAddress},
      {"reserved label type", Answer(q, 1, reserved_label), DnsResult::kMalformed},
      {"truncated record", truncated, DnsResult::kMalformed},
      {"TC bit", Answer(q, 0, {}, 0x82), DnsResult::kServerError},
      {"NXDOMAIN", Answer(q, 0, {}, 0x80, 0x03), DnsResult::kNoName},
      {"SERVFAIL", Answer(q, 0, {}, 0x80, 0x02), DnsResult::kServerError},
      {"header only", std::vector<uint8_t>(q.begin(), q.begin() + 12), DnsResult::kMalformed},
  };
  for (const Case& c : cases) {
    uint32_t ip = 0;
    EXPECT_EQ(WSESSION::ParseDnsAnswer(c.answer.data(), static_cast<uint32_t>(c.answer.size()), q, &ip), c.result)
        << c.what;
    if (c.result == DnsResult::kAddress) {
      EXPECT_EQ(ip, inet_addr("127.0.0.9")) << c.what;
    }
  }
  // Every cut of a good answer is refused without reading past it.
  const auto good = Answer(q, 1, ARecord(addr));
  for (size_t n = 0; n < good.size(); ++n) {
    // The copy is exactly n bytes long, so a read past the cut leaves the vector's contents
    // instead of finding the rest of the good answer.
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_NE(WSESSION::ParseDnsAnswer(cut.data(), static_cast<uint32_t>(n), q, nullptr), DnsResult::kAddress);
  }
}

TEST(DnsWire, RandomIds) {
  std::set<uint16_t> ids;
  for (int i = 0; i < 64; ++i) ids.insert(WSESSION::RandomDnsId());
  // 64 draws from 65536 values rarely repeat even once, so allowing 13 repeats keeps the test
  // steady while a constant or narrow generator still fails.
  EXPECT_GT(ids.size(), 50u);
}

// At namespace scope so that the captureless lambdas below can use it.
const std::vector<uint8_t> kDnsWireAddr = {127, 0, 0, 9};

TEST(DnsQuery, FakeServerBehaviours) {
  struct Case {
    const char* what;
    FakeDns::Reply reply;
    DnsResult result;
    int max_ms;  // an answer must end the query well before its deadline
  };
  const Case cases[] = {
      {"answers", [](auto& q, auto& send, auto&) { send(Answer(q, 1, ARecord(kDnsWireAddr))); }, DnsResult::kAddress, 2500},
      {"silent", [](auto&, auto&, auto&) {}, DnsResult::kMalformed, 1500},
      {"wrong id first",
       [](auto& q, auto& send, auto&) {
         // A different address from the good answer, so that accepting the wrong packet would show
         // in the ip check.
         auto bad = Answer(q, 1, ARecord({10, 0, 0, 1}));
         // The query must drop this packet and keep waiting, since the good answer follows it.
         bad[0] ^= 0xFF;
         send(bad);
         send(Answer(q, 1, ARecord(kDnsWireAddr)));
       },
       DnsResult::kAddress, 2500},
      {"other source",
       [](auto& q, auto&, auto& from) {
         uint16_t p = 0;
         // A second socket has its own port. Id and question match the query, so only the check of
         // the sender can reject this answer.
         int other = sessiontest::BoundUdp("127.0.0.1", &p);
         auto a = Answer(q, 1, ARecord({10, 0, 0, 1}));
         sendto(other, a.data(), a.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
         close(other);
       },
       DnsResult::kMalformed, 1500},
      {"late answer",
       [](auto& q, auto& send, auto&) {
         // 50 ms past the 300 ms deadline used for this case.
         std::this_thread::sleep_for(std::chrono::milliseconds(350));
         send(Answer(q, 1, ARecord(kDnsWireAddr)));
       },
       DnsResult::kMalformed, 1500},
      {"ANCOUNT 0", [](auto& q, auto& send, auto&) { send(Answer(q, 0, {})); }, DnsResult::kNoAddress, 2500},
      {"truncated", [](auto& q, auto& send, auto&) { send(Answer(q, 0, {}, 0x82)); }, DnsResult::kServerError,
       2500},
  };
  for (const Case& c : cases) {
    FakeDns server(c.reply);
    uint32_t ip = 0;
    const auto start = std::chrono::steady_clock::now();
    // Answered cases get a long deadline so that a loaded machine cannot
    // turn a slow answer into a miss; unanswered ones end at 300 ms.
    const uint32_t deadline = c.result == DnsResult::kMalformed ? 300 : 3000;
    const DnsResult r = WSESSION::DnsQueryA(inet_addr("127.0.0.1"), server.port(), "srv.test", deadline, 100, &ip);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_LT(took, c.max_ms) << c.what;
    if (r == DnsResult::kAddress) {
      EXPECT_EQ(ip, inet_addr("127.0.0.9")) << c.what;
    }
    if (std::string(c.what) == "silent") {
      // About three sends fit into 300 ms at 100 ms apart; requiring two leaves room for a slow
      // machine.
      EXPECT_GE(server.Total(), 2) << "resent";
    }
  }
}

// dnsmasq serving one host record on 127.0.0.2 at a free high port.
TEST(DnsQuery, Dnsmasq) {
  const char* binary = "/usr/sbin/dnsmasq";
  if (access(binary, X_OK) != 0) GTEST_SKIP() << "dnsmasq is not installed";
  uint16_t port = 0;
  int probe = sessiontest::BoundUdp("127.0.0.2", &port);
  // The probe only finds a free port and must be closed before dnsmasq can bind it. If another
  // process takes the port in between, dnsmasq fails to start and the test is skipped below.
  close(probe);
  const std::string port_arg = "--port=" + std::to_string(port);
  pid_t pid = fork();
  if (pid == 0) {
    // The config, hosts and resolv options keep the machine's own settings out of the answers.
    // Staying in the foreground keeps pid valid for the kill and waitpid below.
    execl(binary, binary, "--keep-in-foreground", "--no-resolv", "--no-hosts", "-C", "/dev/null", "--pid-file=",
          "--bind-interfaces", "--listen-address=127.0.0.2", "--host-record=srv.test,127.0.0.9",
          port_arg.c_str(), "--log-facility=/dev/null", static_cast<char*>(nullptr));
    // Reached only if exec failed. _exit keeps the child from running the test program's exit
    // handlers, and the nonzero status leads to the skip below.
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  uint32_t ip = 0;
  DnsResult r = DnsResult::kMalformed;
  // dnsmasq needs a moment to bind.
  for (int i = 0; i < 50 && r != DnsResult::kAddress; ++i) {
    // At 100 ms a try, the 50 tries bound the wait to about 5 seconds.
    r = WSESSION::DnsQueryA(inet_addr("127.0.0.2"), port, "srv.test", 100, 50, &ip);
  }
  const DnsResult missing = WSESSION::DnsQueryA(inet_addr("127.0.0.2"), port, "nothing.test", 1000, 200, nullptr);
  // Stopped and reaped before any check, so that no outcome leaves the server running. Until
  // waitpid the pid cannot be reused, even if dnsmasq has already exited.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a nonzero exit together with no answer counts as a failed start. A server that ran but
  // did not answer falls through to the checks and fails them.
  if (r != DnsResult::kAddress && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    GTEST_SKIP() << "dnsmasq could not start here (status " << WEXITSTATUS(status) << ")";
  }
  EXPECT_EQ(r, DnsResult::kAddress);
  EXPECT_EQ(ip, inet_addr("127.0.0.9"));
  EXPECT_NE(missing, DnsResult::kAddress);
}

}  // namespace
