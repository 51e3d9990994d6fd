// Proxy handshakes against a scripted proxy: every reply shape the protocols
// allow (and several they do not), split replies, silence and early closes.
// After a successful handshake the scripted proxy echoes, so a byte of the
// reply left unread would show up in front of the echoed data.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vezororod/wnetwork/proxy_channel.h"
#include "vezororod/wnetwork/tests/ntlm_message.h"
#include "vezororod/wnetwork/tests/proxy_peers.h"
#include "vezororod/wnetwork/tests/scripted_proxy.h"

namespace proxytest {
namespace {

using WNET_NETWORK::ProxyDeadlineAfter;
using WNET_NETWORK::ProxyResult;
using WNET_NETWORK::ProxyResultName;
using Clock = std::chrono::steady_clock;

// Taking ints lets 0xFF or 0x9C stand in the list without a narrowing error; each value is then
// cut to one byte. Zero bytes are kept, as the string carries its own length.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(char(v));
  return s;
}

// The target every case asks for: 10.0.0.5 port 8000 (0x1F40).
constexpr char kTarget[] = "10.0.0.5";
constexpr uint16_t kTargetPort = 8000;

// Version 4, command 1 (connect), the port with its high byte first, the address, then the zero
// that ends an empty user id: 9 bytes, which is why the SOCKS4 scripts start with Read(9).
const std::string kSocks4Request = Bytes({4, 1, 0x1F, 0x40, 10, 0, 0, 5, 0});
// Version 5 and two methods on offer: 0 (no authentication) and 2 (user and password). The UDP
// case expects the same four bytes although its user and password are empty.
const std::string kSocks5Methods = Bytes({5, 2, 0, 2});
// Command 1 (connect), a reserved zero, address type 1 (IPv4), address and port. These 10 bytes
// are what the Read(10) after the method choice takes.
const std::string kSocks5Connect = Bytes({5, 1, 0, 1, 10, 0, 0, 5, 0x1F, 0x40});
const std::string kSocks5Udp = Bytes({5, 3, 0, 1, 0, 0, 0, 0, 0x13, 0x88});  // local port 5000
const std::string kSocks5ReplyV4 = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x12, 0x34});
// The address here is ::1, so the reply has 4 + 16 + 2 = 22 bytes. A client that took the 10 bytes
// of an IPv4 reply would leave 12 in front of the tunnel's data.
const std::string kSocks5ReplyV6 = Bytes({5, 0, 0, 4}) + std::string(15, '\0') + Bytes({1, 0x12, 0x34});
// Type 3 puts a length byte before the name: 13 for "proxy.example". The whole reply is 5 + 13 + 2
// = 20 bytes, a size the client learns only from the fifth byte.
const std::string kSocks5ReplyName = Bytes({5, 0, 0, 3, 13}) + "proxy.example" + Bytes({0x12, 0x34});

// The first request carries no credentials, though RunCall passes "u" and "p"; they may go out
// only once the proxy has asked. The empty line at the end makes the prefix check cover the whole
// head.
const std::string kConnect = "CONNECT 10.0.0.5:8000 HTTP/1.1\r\n\r\n";
const std::string kConnectBasic =
    "CONNECT 10.0.0.5:8000 HTTP/1.1\r\nProxy-Authorization: Basic dTpw\r\n\r\n";  // u:p
// Starts with the line break that ends the header before it, so kGetBasic can put its
// authorization line between Host and this tail.
const std::string kGetTail =
    "\r\nAccept: */*\r\nContent-Type: text/html\r\nProxy-Connection: Keep-Alive\r\nContent-Length: 0\r\n\r\n";
const std::string kGet = "GET http://10.0.0.5:8000/httpproxy.ack HTTP/1.1\r\nHost: 10.0.0.5:8000" + kGetTail;
const std::string kGetBasic = "GET http://10.0.0.5:8000/httpproxy.ack HTTP/1.1\r\nHost: 10.0.0.5:8000"
                              "\r\nProxy-Authorization: Basic dTpw" + kGetTail;

const std::string k200 = "HTTP/1.1 200 Connection established\r\n\r\n";
const std::string k403 = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
// Each line in `headers` must bring its own line break, because Content-Length follows directly.
// That length is taken from `body`, so the client can tell where the reply ends while the
// connection stays open.
std::string Reply407(const std::string& headers, const std::string& body = "") {
  return "HTTP/1.1 407 Proxy Authentication Required\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
const std::string k407Basic = Reply407("Proxy-Authenticate: Basic realm=\"zorvex\"\r\n");
const std::string k407Ntlm = Reply407("Proxy-Authenticate: NTLM\r\n");
// A 407 that offers no scheme gives the client nothing to answer with; the cases use it to send
// the client on to the GET form.
const std::string k407None = Reply407("");

// Fixed, so that the NTLM test can work out the expected response on its own from the same eight
// bytes.
const std::string kServerChallenge = Bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef});
std::string ChallengeHeader() {
  return "Proxy-Authenticate: NTLM " + ntlmtest::ToBase64(ntlmtest::Challenge(kServerChallenge)) + "\r\n";
}
std::string ToBase64Text(const std::string& bytes) { return ntlmtest::ToBase64(bytes); }

// The challenge comes with a body the client must skip before it answers on
// the same connection.
const std::string k407Challenge = Reply407(ChallengeHeader(), "<html>Authentication required</html>");
// Chunk sizes are hexadecimal: "5" covers "hello", "10" covers the 16 bytes after it, and "0" with
// an empty line ends the body. Reading "10" as ten would leave six bytes in front of the next
// reply.
const std::string k407ChallengeChunked =
    "HTTP/1.1 407 Proxy Authentication Required\r\n" + ChallengeHeader() +
    "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n";

enum class Call { kSocks4, kSocks5, kSocks5Udp, kHttp };

// One handshake and what must come of it. `scripts` holds one script for each connection the
// client is to make, and the test checks that count, so a needless or missing reconnect fails the
// case. Cases() fills the fields by position, so their order matters.
struct Case {
  const char* name;
  Call call;
  std::vector<Script> scripts;
  ProxyResult expected;
  // 0 for no authentication, 1 for Basic, 2 for NTLM. It is compared only when the handshake
  // succeeds, so the value in a failing case has no effect.
  uint32_t expected_auth = 0;            // HTTP
  std::vector<std::string> requests = {};  // each connection's bytes must start with this
  std::string greeting = {};               // bytes the proxy sends right after its reply
};

std::vector<Case> Cases() {
  // A complete SOCKS5 CONNECT exchange with the given reply.
  auto socks5 = [](const std::string& reply, bool split = false) {
    // The read sizes follow the client's messages: 4 bytes of methods, then the 10-byte CONNECT.
    // Answering {5, 0} picks "no authentication", so no password step comes between them.
    return Script{Read(4), Write(Bytes({5, 0})), Read(10), split ? WriteSplit(reply) : Write(reply), Echo()};
  };
  // Three kinds of failure are kept apart: kRefused for a valid "no" (SOCKS4 code 0x5B, a SOCKS5
  // status other than 0, a final 403 or 407), kBadReply for an answer the client cannot use, and
  // kClosed for a stream that ends inside a reply. In the HTTP cases Basic is answered on a new
  // connection, hence a second script. An NTLM challenge and its answer belong to one connection,
  // hence two ReadHead() steps in one script.
  return {
      // SOCKS4
      {"socks4_granted", Call::kSocks4, {{Read(9), Write(Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0})), Echo()}},
       ProxyResult::kOk, 0, {kSocks4Request}},
      {"socks4_rejected", Call::kSocks4, {{Read(9), Write(Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0})), WaitClose()}},
       ProxyResult::kRefused, 0, {kSocks4Request}},
      {"socks4_split_reply", Call::kSocks4, {{Read(9), WriteSplit(Bytes({0, 0x5A, 1, 2, 3, 4, 5, 6})), Echo()}},
       ProxyResult::kOk},
      {"socks4_reply_and_data_together", Call::kSocks4,
       {{Read(9), Write(Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0}) + "HELLO"), Echo()}}, ProxyResult::kOk, 0, {}, "HELLO"},
      {"socks4_closes_mid_reply", Call::kSocks4, {{Read(9), Write(Bytes({0, 0x5A, 0})), Close()}},
       ProxyResult::kClosed},
      // SOCKS5 method choice
      {"socks5_no_auth", Call::kSocks5, {socks5(kSocks5ReplyV4)}, ProxyResult::kOk, 0,
       {kSocks5Methods + kSocks5Connect}},
      {"socks5_user_password", Call::kSocks5,
       {{Read(4), Write(Bytes({5, 2})), Read(5), Write(Bytes({1, 0})), Read(10), Write(kSocks5ReplyV4), Echo()}},
       ProxyResult::kOk, 0, {kSocks5Methods + Bytes({1, 1, 'u', 1, 'p'}) + kSocks5Connect}},
      {"socks5_bad_password", Call::kSocks5,
       {{Read(4), Write(Bytes({5, 2})), Read(5), Write(Bytes({1, 1})), WaitClose()}}, ProxyResult::kRefused},
      {"socks5_no_acceptable_method", Call::kSocks5, {{Read(4), Write(Bytes({5, 0xFF})), WaitClose()}},
       ProxyResult::kRefused, 0, {kSocks5Methods}},
      {"socks5_method_not_offered", Call::kSocks5, {{Read(4), Write(Bytes({5, 1})), WaitClose()}},
       ProxyResult::kBadReply},
      {"socks5_connect_refused", Call::kSocks5,
       {{Read(4), Write(Bytes({5, 0})), Read(10), Write(Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})), WaitClose()}},
       ProxyResult::kRefused},
      // SOCKS5 reply address types, whole and split: nothing may stay behind.
      {"socks5_reply_ipv4", Call::kSocks5, {socks5(kSocks5ReplyV4)}, ProxyResult::kOk},
      {"socks5_reply_domain", Call::kSocks5, {socks5(kSocks5ReplyName)}, ProxyResult::kOk},
      {"socks5_reply_ipv6", Call::kSocks5, {socks5(kSocks5ReplyV6)}, ProxyResult::kOk},
      {"socks5_reply_ipv6_split", Call::kSocks5, {socks5(kSocks5ReplyV6, true)}, ProxyResult::kOk},
      {"socks5_reply_domain_split", Call::kSocks5, {socks5(kSocks5ReplyName, true)}, ProxyResult::kOk},
      {"socks5_reply_and_data_together", Call::kSocks5,
       {{Read(4), Write(Bytes({5, 0})), Read(10), Write(kSocks5ReplyName + "HELLO"), Echo()}},
       ProxyResult::kOk, 0, {}, "HELLO"},
      {"socks5_reply_unknown_address_type", Call::kSocks5,
       {{Read(4), Write(Bytes({5, 0})), Read(10), Write(Bytes({5, 0, 0, 9, 1, 2, 3, 4, 5, 6})), WaitClose()}},
       ProxyResult::kBadReply},
      {"socks5_closes_mid_reply", Call::kSocks5,
       {{Read(4), Write(Bytes({5, 0})), Read(10), Write(Bytes({5, 0, 0, 3, 13, 'p', 'r'})), Close()}},
       ProxyResult::kClosed},
      // SOCKS5 UDP ASSOCIATE (local port 5000)
      {"udp_associate", Call::kSocks5Udp, {{Read(4), Write(Bytes({5, 0})), Read(10), WriteSplit(kSocks5ReplyV4), WaitClose()}},
       ProxyResult::kOk, 0, {kSocks5Methods + kSocks5Udp}},
      {"udp_associate_domain_relay", Call::kSocks5Udp,
       {{Read(4), Write(Bytes({5, 0})), Read(10), Write(kSocks5ReplyName), WaitClose()}}, ProxyResult::kBadReply},
      {"udp_associate_refused", Call::kSocks5Udp,
       {{Read(4), Write(Bytes({5, 0})), Read(10), Write(Bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0})), WaitClose()}},
       ProxyResult::kRefused},
      // HTTP
      {"http_200", Call::kHttp, {{ReadHead(), Write(k200), Echo()}}, ProxyResult::kOk, 0, {kConnect}},
      {"http_200_http10_split", Call::kHttp, {{ReadHead(), WriteSplit("HTTP/1.0 200 OK\r\nVia: x\r\n\r\n"), Echo()}},
       ProxyResult::kOk},
      {"http_200_and_data_together", Call::kHttp, {{ReadHead(), Write(k200 + "HELLO"), Echo()}}, ProxyResult::kOk,
       0, {}, "HELLO"},
      {"http_407_basic", Call::kHttp,
       {{ReadHead(), Write(k407Basic)}, {ReadHead(), Write(k200), Echo()}}, ProxyResult::kOk, 1,
       {kConnect, kConnectBasic}},
      {"http_407_basic_lower_case_scheme", Call::kHttp,
       {{ReadHead(), Write(Reply407("Proxy-Authenticate: basic realm=\"x\"\r\n"))}, {ReadHead(), Write(k200), Echo()}},
       ProxyResult::kOk, 1, {kConnect, kConnectBasic}},
      {"http_407_basic_refused_again", Call::kHttp,
       {{ReadHead(), Write(k407Basic)}, {ReadHead(), Write(k407Basic)}}, ProxyResult::kRefused, 0,
       {kConnect, kConnectBasic}},
      // The scheme comes from the Proxy-Authenticate header, not from the body.
      {"http_407_basic_body_mentions_ntlm", Call::kHttp,
       {{ReadHead(), Write(Reply407("Proxy-Authenticate: Basic realm=\"x\"\r\n", "NTLM is not offered here"))},
        {ReadHead(), Write(k200), Echo()}},
       ProxyResult::kOk, 1, {kConnect, kConnectBasic}},
      {"http_407_ntlm", Call::kHttp,
       {{ReadHead(), Write(k407Ntlm)}, {ReadHead(), Write(k407Challenge), ReadHead(), Write(k200), Echo()}},
       ProxyResult::kOk, 2, {kConnect, "CONNECT 10.0.0.5:8000 HTTP/1.1\r\nProxy-Authorization: NTLM TlRMTVNTUAAB"}},
      {"http_407_ntlm_chunked_challenge", Call::kHttp,
       {{ReadHead(), Write(k407Ntlm)}, {ReadHead(), WriteSplit(k407ChallengeChunked), ReadHead(), Write(k200), Echo()}},
       ProxyResult::kOk, 2},
      {"http_407_ntlm_preferred_over_basic", Call::kHttp,
       {{ReadHead(), Write(Reply407("Proxy-Authenticate: Basic realm=\"x\"\r\nProxy-Authenticate: NTLM\r\n"))},
        {ReadHead(), Write(k407Challenge), ReadHead(), Write(k200), Echo()}},
       ProxyResult::kOk, 2},
      {"http_407_ntlm_without_challenge", Call::kHttp,
       {{ReadHead(), Write(k407Ntlm)}, {ReadHead(), Write(k407Ntlm)}}, ProxyResult::kRefused},
      {"http_407_ntlm_refused", Call::kHttp,
       {{ReadHead(), Write(k407Ntlm)}, {ReadHead(), Write(k407Challenge), ReadHead(), Write(k407Ntlm)}},
       ProxyResult::kRefused},
      // No scheme: the GET form on a new connection.
      {"http_407_no_scheme_get_200", Call::kHttp,
       {{ReadHead(), Write(k407None)}, {ReadHead(), Write("HTTP/1.1 200 OK\r\n\r\n"), Echo()}}, ProxyResult::kOk, 0,
       {kConnect, kGet}},
      {"http_407_no_scheme_get_no_scheme", Call::kHttp,
       {{ReadHead(), Write(k407None)}, {ReadHead(), Write(k403)}}, ProxyResult::kRefused, 0, {kConnect, kGet}},
      // "200" in the text of a refusal does not make it a success.
      {"http_407_body_contains_200", Call::kHttp,
       {{ReadHead(), Write(Reply407("", "HTTP/1.1 200 OK would be nice; " + std::string(169, '.')))},
        {ReadHead(), Write(Reply407("X-Note: 200\r\n"))}},
       ProxyResult::kRefused, 0, {kConnect, kGet}},
      {"http_get_basic", Call::kHttp,
       {{ReadHead(), Write(k403)}, {ReadHead(), Write(k407Basic)}, {ReadHead(), Write("HTTP/1.1 200 OK\r\n\r\n"), Echo()}},
       ProxyResult::kOk, 1, {kConnect, kGet, kGetBasic}},
      {"http_get_ntlm", Call::kHttp,
       {{ReadHead(), Write(k403)},
        {ReadHead(), Write(k407Ntlm)},
        {ReadHead(), Write(k407Challenge), ReadHead(), Write("HTTP/1.1 200 OK\r\n\r\n"), Echo()}},
       ProxyResult::kOk, 2, {kConnect, kGet, "GET http://10.0.0.5:8000/ HTTP/1.1\r\nHost: 10.0.0.5:8000\r\nProxy-Authorization: NTLM TlRMTVNTUAAB"}},
      {"http_not_http", Call::kHttp, {{ReadHead(), Write(Bytes({5, 0})), WaitClose()}}, ProxyResult::kBadReply},
      {"http_closes_mid_reply", Call::kHttp, {{ReadHead(), Write("HTTP/1.1 20"), Close()}}, ProxyResult::kClosed},
      {"http_closes_without_reply", Call::kHttp, {{ReadHead(), Close()}}, ProxyResult::kClosed},
  };
}

// Test names already say which case runs; print just the name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ScriptedProxyTest : public ::testing::TestWithParam<Case> {};

// Runs the chosen handshake on a connected socket. `fd` is a pointer because the HTTP handshake
// can go through several connections and must hand back the one now in use. After the call the
// caller closes *fd, and only if it is not negative. The time limit starts here, so the time spent
// connecting does not count.
ProxyResult RunCall(Call call, int* fd, uint32_t* auth, uint32_t timeout_ms, uint32_t* relay_address = nullptr,
                    uint16_t* relay_port = nullptr) {
  // A single point in time rather than a limit for each read: all steps of the handshake draw on
  // the same budget.
  auto deadline = ProxyDeadlineAfter(timeout_ms);
  uint32_t address = 0;
  uint16_t port = 0;
  switch (call) {
    case Call::kSocks4:
      return WNET_NETWORK::Socks4Handshake(*fd, kTarget, kTargetPort, deadline);
    case Call::kSocks5:
      // One-letter credentials keep the password message at 5 bytes, {1, 1, 'u', 1, 'p'}, which is
      // the Read(5) in the scripts.
      return WNET_NETWORK::Socks5ConnectHandshake(*fd, "u", "p", kTarget, kTargetPort, deadline);
    case Call::kSocks5Udp:
      // 5000 is the local port spelled out in kSocks5Udp. Results the caller did not ask for go to
      // the two locals.
      return WNET_NETWORK::Socks5UdpAssociateHandshake(*fd, "", "", 5000, relay_address ? relay_address : &address,
                                                       relay_port ? relay_port : &port, deadline);
    case Call::kHttp:
      return WNET_NETWORK::HttpProxyHandshake(fd, "u", "p", kTarget, kTargetPort, auth, deadline);
  }
  // The switch has no default, so a compiler that checks enum switches can point out a new Call
  // without a branch. This return covers a value outside the enum.
  return ProxyResult::kInvalidArgument;
}

// Runs one case in a fixed order: handshake, result, tunnel, close, and last what the proxy saw.
// The requests are checked at the end because the proxy's record is complete only after Finish().
TEST_P(ScriptedProxyTest, Handshake) {
  const Case& c = GetParam();
  ScriptedProxy proxy(c.scripts);
  // Connecting has a limit of its own, apart from the 5 s given to the handshake below.
  int fd = WNET_NETWORK::ConnectWithDeadline("127.0.0.1", proxy.port(), ProxyDeadlineAfter(2000));
  ASSERT_GE(fd, 0);
  // No scheme has the number 99, so a handshake that succeeds without storing the scheme fails the
  // comparison below.
  uint32_t auth = 99;
  ProxyResult result = RunCall(c.call, &fd, &auth, 5000);
  EXPECT_EQ(result, c.expected) << ProxyResultName(result) << " instead of " << ProxyResultName(c.expected);
  if (result == ProxyResult::kOk && c.call == Call::kHttp) {
    EXPECT_EQ(auth, c.expected_auth);
  }
  // UDP ASSOCIATE is left out: its control connection carries no data, and its scripts end in
  // WaitClose() rather than Echo().
  if (result == ProxyResult::kOk && c.call != Call::kSocks5Udp) {
    // The greeting has to be taken off first, since the echo check compares from the first byte it
    // reads. It also shows that the handshake stopped at the end of its reply: had it read on into
    // "HELLO", those bytes would be missing here.
    if (!c.greeting.empty()) {
      std::string greeting(c.greeting.size(), '\0');
      ASSERT_EQ(recv(fd, greeting.data(), greeting.size(), MSG_WAITALL), ssize_t(greeting.size()));
      EXPECT_EQ(greeting, c.greeting);
    }
    EXPECT_EQ(EchoRoundTrip(fd, 5000, std::chrono::seconds(5)), "") << "tunnel not clean";
  }
  // A failed HTTP handshake may leave -1 here. The close comes before Finish() because scripts
  // with WaitClose() last until the client hangs up.
  if (fd >= 0) close(fd);
  proxy.Finish();

  std::vector<std::string> received = proxy.received();
  EXPECT_EQ(proxy.connections(), int(c.scripts.size()));
  // The second bound keeps the loop inside `received` when the client made too few connections,
  // which the count above has already reported. Only a prefix is compared, as echoed data or an
  // NTLM message may follow; a request cut short still differs, because substr then returns fewer
  // bytes.
  for (size_t i = 0; i < c.requests.size() && i < received.size(); ++i) {
    EXPECT_EQ(received[i].substr(0, c.requests[i].size()), c.requests[i]) << "connection " << i;
  }
}

// Case names become part of the test names, so they must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Replies, ScriptedProxyTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The NTLM messages a proxy receives: the negotiate message names this host,
// and the authenticate message answers the proxy's challenge.
TEST(ScriptedNtlmTest, MessagesCarryTheResponseToTheChallenge) {
  // The first connection just learns that NTLM is wanted. The second carries both messages, so
  // received[1] holds two request heads one after the other.
  ScriptedProxy proxy({{ReadHead(), Write(k407Ntlm)}, {ReadHead(), Write(k407Challenge), ReadHead(), Write(k200)}});
  uint32_t auth = 0;
  // The last two bytes of the password are the UTF-8 form of U+00DF. A client that widened each
  // byte by itself would get two characters from them and a different response.
  int fd = HttpCreateProxyChannel("127.0.0.1", proxy.port(), "User", "Pa\xc3\x9f", kTarget, kTargetPort, &auth, 5000);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(auth, 2u);
  close(fd);
  proxy.Finish();
  auto received = proxy.received();
  ASSERT_EQ(received.size(), 2u);

  // Returns the base64 text of the first NTLM header at or after `from`, up to its line end, or ""
  // when there is none.
  auto header_value = [](const std::string& head, size_t from) {
    const std::string key = "Proxy-Authorization: NTLM ";
    size_t at = head.find(key, from);
    if (at == std::string::npos) return std::string();
    at += key.size();
    return head.substr(at, head.find("\r\n", at) - at);
  };
  std::string negotiate = ntlmtest::FromBase64(header_value(received[1], 0));
  // The fixed part of the message is 32 bytes and the name follows it. The test must stop on a
  // shorter message, because substr(32) below would throw.
  ASSERT_GE(negotiate.size(), 32u);
  // Offset 8 holds the message type, 1 for negotiate, and offset 12 the flags. The flags are
  // compared as a whole, so a change to any of them in the client has to be made here too.
  EXPECT_EQ(ntlmtest::Le32(negotiate, 8), 1u);
  EXPECT_EQ(ntlmtest::Le32(negotiate, 12), 0xB207u);
  // Zero-filled and passed one byte short, so the name stays terminated even when gethostname has
  // to cut it.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  // The expected name has at most 49 bytes; of a 60-byte host name the first 49 count.
  std::string workstation(host, strnlen(host, 49));
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& ch : workstation) ch = char(toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(negotiate.substr(32), workstation);

  // Skips the first request's head. Searching from 0 again would find the negotiate message a
  // second time.
  size_t second = received[1].find("\r\n\r\n") + 4;
  auto a = ntlmtest::ParseAuthenticate(header_value(received[1], second));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->user_bytes, ntlmtest::Utf16("User"));
  // The same name as in the negotiate message, but there it went as single bytes and here as
  // UTF-16.
  EXPECT_EQ(a->workstation_bytes, ntlmtest::Utf16(workstation));
  // The password as UTF-16, low byte first: 50 00, 61 00, DF 00. The length 6 is given because a
  // plain C string would end at the first zero, after "P".
  EXPECT_EQ(a->nt_bytes, ntlmtest::NtResponse(std::string("P\0a\0\xdf\0", 6), kServerChallenge));
}

// ---- time-outs ----------------------------------------------------------------

struct SilentCase {
  const char* name;
  Call call;
  // A single script, as each of these handshakes stalls on its first connection.
  Script script;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class SilentProxyTest : public ::testing::TestWithParam<SilentCase> {};

// A proxy that stops answering ends the handshake at the caller's deadline,
// not later and not much earlier, whatever step it stops at.
TEST_P(SilentProxyTest, TimesOutAtTheDeadline) {
  const SilentCase& c = GetParam();
  ScriptedProxy proxy({c.script});
  // Connected before the clock starts, so that the handshake alone is measured.
  int fd = WNET_NETWORK::ConnectWithDeadline("127.0.0.1", proxy.port(), ProxyDeadlineAfter(2000));
  ASSERT_GE(fd, 0);
  uint32_t auth = 0;
  constexpr uint32_t kDeadlineMs = 300;
  auto start = Clock::now();
  ProxyResult result = RunCall(c.call, &fd, &auth, kDeadlineMs);
  // The cast drops fractions: 299.9 ms counts as 299. The 5 ms allowed below the deadline take
  // care of that.
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (fd >= 0) close(fd);
  EXPECT_EQ(result, ProxyResult::kTimedOut) << ProxyResultName(result);
  EXPECT_GE(elapsed.count(), kDeadlineMs - 5);
  // 300 + 1500 = 1800 ms, which leaves room for a busy machine yet still fails a handshake that
  // starts its limit afresh many times over.
  EXPECT_LT(elapsed.count(), kDeadlineMs + 1500);
}

// Each script ends in WaitClose(), so the connection stays open and mute; a close would give
// kClosed instead of kTimedOut. The half replies promise more than they send: the domain reply
// announces a name of 200 bytes and brings one, and the HTTP head lacks its closing empty line.
INSTANTIATE_TEST_SUITE_P(
    Steps, SilentProxyTest,
    ::testing::Values(
        SilentCase{"socks4_reply", Call::kSocks4, {WaitClose()}},
        SilentCase{"socks4_half_reply", Call::kSocks4, {Read(9), Write(Bytes({0, 0x5A})), WaitClose()}},
        SilentCase{"socks5_method", Call::kSocks5, {WaitClose()}},
        SilentCase{"socks5_auth", Call::kSocks5, {Read(4), Write(Bytes({5, 2})), WaitClose()}},
        SilentCase{"socks5_connect", Call::kSocks5, {Read(4), Write(Bytes({5, 0})), WaitClose()}},
        SilentCase{"socks5_half_domain_reply", Call::kSocks5,
                   {Read(4), Write(Bytes({5, 0})), Read(10), Write(Bytes({5, 0, 0, 3, 200, 'x'})), WaitClose()}},
        SilentCase{"udp_associate_method", Call::kSocks5Udp, {WaitClose()}},
        SilentCase{"udp_associate_reply", Call::kSocks5Udp, {Read(4), Write(Bytes({5, 0})), WaitClose()}},
        SilentCase{"http_reply", Call::kHttp, {WaitClose()}},
        SilentCase{"http_half_head", Call::kHttp, {ReadHead(), Write("HTTP/1.1 200 OK\r\n"), WaitClose()}}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// The deadline covers every connection of the HTTP handshake: a proxy that
// asks for NTLM and then sends only part of its challenge's body.
TEST(SilentProxyTest, DeadlineSpansReconnects) {
  // The body has 36 bytes and Content-Length says so, but only 26 are sent. The client has the
  // whole challenge by then and still must wait for the rest before it may answer.
  std::string truncated = k407Challenge.substr(0, k407Challenge.size() - 10);
  ScriptedProxy proxy({{ReadHead(), Write(k407Ntlm)}, {ReadHead(), Write(truncated), WaitClose()}});
  auto start = Clock::now();
  uint32_t auth = 0;
  // The 300 ms cover connecting, the first 407, the second connection and the wait on it.
  int fd = HttpCreateProxyChannel("127.0.0.1", proxy.port(), "u", "p", kTarget, kTargetPort, &auth, 300);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // This entry point returns a bare -1 without a reason, so the elapsed time is what shows that
  // the deadline ended it.
  EXPECT_EQ(fd, -1);
  EXPECT_GE(elapsed.count(), 295);
  EXPECT_LT(elapsed.count(), 1800);
}

// ---- random replies -------------------------------------------------------------

// A client end with `reply` queued and the other end shut for writing, so a
// handshake reads the reply and then an end of stream: nothing waits.
int PairWithReply(const std::string& reply, std::vector<int>* peers) {
  int sv[2];
  // A socket pair needs no port and no thread: the complete reply is queued before the handshake
  // starts. These replies are small enough for the socket's buffer, so the send does not block
  // although nobody reads yet.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  if (!reply.empty()) {
    EXPECT_EQ(send(sv[1], reply.data(), reply.size(), MSG_NOSIGNAL), ssize_t(reply.size()));
  }
  // Shuts one direction only. The handshake can still send its requests without an error and goes
  // on to read the reply and then the end of the stream.
  shutdown(sv[1], SHUT_WR);
  // The far end must stay open during the handshake, so it is handed to the caller, who closes it
  // together with the returned socket.
  peers->push_back(sv[1]);
  return sv[0];
}

// Half the replies are well-formed (a status, authentication offers, a
// challenge of random bytes, a body as its headers say), half are broken in
// some way; a third of all are cut short.
std::string RandomHttpReply(std::mt19937& rng) {
  // Picks one of the texts at random. Listing a text twice doubles its share: with "200", "407",
  // "407", "403" half the picks are 407.
  auto pick = [&](std::initializer_list<const char*> options) {
    auto it = options.begin();
    std::advance(it, rng() % options.size());
    return std::string(*it);
  };
  auto random_text = [&](size_t max) {
    static const char kChars[] = "AZaz09+/= ,\"\r\n:";
    std::string t(rng() % (max + 1), '\0');
    // Three bytes in four come from characters that mean something in headers and base64, the rest
    // are any value, zero included. The -1 keeps the array's terminating zero out of the draw.
    for (auto& c : t) c = rng() % 4 ? kChars[rng() % (sizeof kChars - 1)] : char(rng());
    return t;
  };
  auto random_challenge = [&] {
    std::string m = rng() % 2 ? ntlmtest::Challenge(kServerChallenge) : std::string();
    // Cuts the message, or pads it with zeros, to 0 to 119 bytes.
    m.resize(rng() % 120);
    // Bytes below 32 are left as they are, so a message that began as a real challenge keeps its
    // signature and type and gets past a first check of them.
    for (size_t k = 32; k < m.size(); ++k) m[k] = char(rng());
    // In an NTLM challenge byte 12 is the low byte of the target name's length and byte 16 that of
    // its offset. With up to 39 and 129 in a message of at most 119 bytes, the name can point past
    // the end. The size test keeps both indexes inside the string.
    if (m.size() > 20 && rng() % 2) m[12] = char(rng() % 40), m[16] = char(rng() % 130);
    return ToBase64Text(m);
  };
  std::string reply;
  if (rng() % 2) {
    reply = pick({"HTTP/1.1 ", "HTTP/1.0 "}) + pick({"200", "407", "407", "403"}) + " Reason\r\n";
    int headers = int(rng() % 3);
    for (int h = 0; h < headers; ++h) {
      reply += "Proxy-Authenticate: " +
               pick({"NTLM ", "Basic realm=\"x\"", "basic", "NTLM", "Negotiate"}) +
               (rng() % 2 ? random_challenge() : std::string()) + "\r\n";
    }
    std::string body = random_text(40);
    if (rng() % 2) {
      reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    } else {
      char size[16];
      // Chunk sizes are written in hexadecimal, so a body of 40 bytes is announced as "28".
      snprintf(size, sizeof size, "%zx", body.size());
      reply += "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
    }
  } else {
    reply = pick({"HTTP/1.1 ", "HTTP/", "HTTX/1.1 ", ""}) + pick({"200", "407", "2000", "20", "abc", ""}) +
            pick({" OK\r\n", "\r\n", " x", ""});
    int headers = int(rng() % 5);
    for (int h = 0; h < headers; ++h) {
      // Name and value are drawn separately, so Content-Length may come with "NTLM", "-1" or
      // 99999999999, which does not fit in 32 bits.
      reply += pick({"Proxy-Authenticate: ", "proxy-authenticate:", "Content-Length: ", "Transfer-Encoding: ",
                     "X: ", ""});
      reply += pick({"NTLM ", "Basic realm=\"a,b\", NTLM", "NTLM", "chunked", "5", "99999999999", "-1", ""});
      if (rng() % 2) reply += random_challenge();
      reply += random_text(8) + "\r\n";
    }
    // Endings with and without a body, with no empty line at all, and with "zz", which is not a
    // chunk size.
    reply += pick({"\r\n", "", "\r\n0\r\n\r\n", "\r\n5\r\nhello\r\n0\r\n\r\n", "\r\nzz\r\n"});
    reply += random_text(30);
  }
  // The + 1 lets the full length be drawn and avoids a division by zero when the reply is empty.
  if (rng() % 3 == 0) reply.resize(rng() % (reply.size() + 1));
  return reply;
}

// Whatever a proxy answers, a handshake ends (here at the end of the stream,
// well before the deadline) without reading or writing out of bounds.
TEST(RandomReplyTest, HandshakesEndOnAnyReply) {
  // A fixed seed makes the generator yield the same numbers on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(1928);
  for (int i = 0; i < 6000; ++i) {
    // Collects the far ends of this round, including those that HTTP reconnects add.
    std::vector<int> peers;
    auto deadline = ProxyDeadlineAfter(2000);
    int kind = i % 4;
    std::string reply;
    if (kind == 3) {
      reply = RandomHttpReply(rng);
    } else {
      // For SOCKS5 the second byte picks method 0, 1 or 2. After method 0 the next four bytes
      // stand where the reply has version, status, reserved byte and address type, with a type
      // from 0 to 5. After method 2 the {1, 0} stands where the password step is answered.
      std::string prefix = kind == 0 ? Bytes({0, 0x5A}) : Bytes({5, int(rng() % 3), 1, 0, 0, int(rng() % 6)});
      // Keeps anything from none of the prefix to all of it; up to 39 random bytes follow even a
      // prefix that was cut.
      reply = prefix.substr(0, rng() % (prefix.size() + 1));
      size_t extra = rng() % 40;
      for (size_t k = 0; k < extra; ++k) reply.push_back(char(rng()));
    }
    int fd = PairWithReply(reply, &peers);
    ASSERT_GE(fd, 0);
    uint32_t auth = 0, relay = 0;
    uint16_t relay_port = 0;
    auto start = Clock::now();
    // The results are ignored, since nearly any of them can be right for random input. What counts
    // is that the call returns, and soon.
    switch (kind) {
      case 0:
        WNET_NETWORK::Socks4Handshake(fd, kTarget, kTargetPort, deadline);
        break;
      case 1:
        WNET_NETWORK::Socks5ConnectHandshake(fd, "u", "p", kTarget, kTargetPort, deadline);
        break;
      case 2:
        WNET_NETWORK::Socks5UdpAssociateHandshake(fd, "u", "p", 5000, &relay, &relay_port, deadline);
        break;
      case 3: {
        // A socket pair has no address to connect to again, so each reconnect gets a new pair with
        // another random reply queued.
        WNET_NETWORK::ProxyReconnect reconnect = [&](WNET_NETWORK::ProxyDeadline) {
          return PairWithReply(RandomHttpReply(rng), &peers);
        };
        WNET_NETWORK::HttpProxyHandshake(&fd, "u", "p", kTarget, kTargetPort, &auth, deadline, reconnect);
        break;
      }
    }
    // The limit is half the 2 s deadline, so a handshake that sat waiting until its deadline fails
    // here.
    ASSERT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << "waited on a closed stream";
    if (fd >= 0) close(fd);
    // Closed in each round, or 6000 rounds would run into the limit on open descriptors.
    for (int p : peers) close(p);
  }
}

// ---- the socket-returning entry points ---------------------------------------

int OpenDescriptors() {
  // Counts the entries of /proc/self/fd without "." and "..". The descriptor opendir itself uses
  // is among them, but it adds one to each count, so comparing two counts still works.
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

TEST(ProxyChannelTest, FailuresCloseEverySocket) {
  struct FailCase {
    const char* name;
    // As in Case, one script for each connection the call has to make; the count is checked at the
    // end.
    std::vector<Script> scripts;
    std::function<int(uint16_t port)> call;
  } cases[] = {
      {"socks4", {{Read(9), Write(Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0}))}},
       [](uint16_t port) { return Sock4CreateProxyChannel("127.0.0.1", port, kTarget, kTargetPort, 2000); }},
      {"socks5", {{Read(4), Write(Bytes({5, 0xFF}))}},
       [](uint16_t port) { return Sock5CreateTcpProxyChannel("127.0.0.1", port, "", "", kTarget, kTargetPort, 2000); }},
      {"udp", {{Read(4), Write(Bytes({5, 0})), Read(10), Write(kSocks5ReplyName)}},
       [](uint16_t port) {
         // Room for the longest dotted address, 15 characters, and the terminating zero.
         char relay[16];
         uint16_t relay_port;
         return Sock5CreateUdpProxyChannel(5000, "127.0.0.1", port, "", "", relay, &relay_port, 2000);
       }},
      {"http_three_connections", {{ReadHead(), Write(k407None)}, {ReadHead(), Write(k407Basic)}, {ReadHead(), Write(k403)}},
       [](uint16_t port) {
         // An arbitrary mark that must survive the failure. The call goes through three steps
         // first: CONNECT, the GET form, and GET with Basic credentials, which gets the final 403.
         uint32_t auth = 77;
         int fd = HttpCreateProxyChannel("127.0.0.1", port, "u", "p", kTarget, kTargetPort, &auth, 2000);
         EXPECT_EQ(auth, 77u) << "written only on success";
         return fd;
       }},
  };
  for (auto& c : cases) {
    ScriptedProxy proxy(c.scripts);
    // Counted after the proxy has been set up, so that its listening socket does not look like a
    // leak.
    int before = OpenDescriptors();
    EXPECT_EQ(c.call(proxy.port()), -1) << c.name;
    proxy.Finish();  // the proxy's own ends of the connections are closed too
    EXPECT_EQ(OpenDescriptors(), before) << c.name;
    EXPECT_EQ(proxy.connections(), int(c.scripts.size())) << c.name;
  }
}

TEST(ProxyChannelTest, TunnelIsABlockingSocket) {
  ScriptedProxy proxy({{Read(4), Write(Bytes({5, 0})), Read(10), Write(kSocks5ReplyV4), Echo()}});
  // Null user and password are accepted for SOCKS5, unlike the null user that
  // HttpCreateProxyChannel refuses.
  int fd = Sock5CreateTcpProxyChannel("127.0.0.1", proxy.port(), nullptr, nullptr, kTarget, kTargetPort, 2000);
  ASSERT_GE(fd, 0);
  // Whatever mode the handshake needed to keep its deadline, the caller must get a socket whose
  // reads and writes block.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);
}

TEST(ProxyChannelTest, UdpAssociationReportsTheRelay) {
  ScriptedProxy proxy({{Read(4), Write(Bytes({5, 0})), Read(10), Write(Bytes({5, 0, 0, 1, 192, 0, 2, 7, 0x9C, 0x41})), WaitClose()}});
  char relay[16] = {};
  uint16_t relay_port = 0;
  int fd = Sock5CreateUdpProxyChannel(5000, "127.0.0.1", proxy.port(), "", "", relay, &relay_port, 2000);
  ASSERT_GE(fd, 0);
  EXPECT_STREQ(relay, "192.0.2.7");
  EXPECT_EQ(relay_port, 40001);
  close(fd);
  proxy.Finish();
  ASSERT_EQ(proxy.received().size(), 1u);
  // Compared in full, not as a prefix: after the request the client must send nothing more on the
  // control connection.
  EXPECT_EQ(proxy.received()[0], kSocks5Methods + kSocks5Udp);
}

TEST(ProxyChannelTest, RefusesMissingArgumentsWithoutConnecting) {
  // No scripts, because no connection is expected.
  ScriptedProxy proxy({});
  uint16_t p = proxy.port();
  char relay[16];
  uint16_t relay_port;
  uint32_t auth;
  // One argument is missing at a time while the others are valid, so each check is tested by
  // itself. The output variables stay uninitialised because no call gets far enough to use them.
  EXPECT_EQ(Sock4CreateProxyChannel(nullptr, p, kTarget, kTargetPort), -1);
  EXPECT_EQ(Sock4CreateProxyChannel("127.0.0.1", p, nullptr, kTargetPort), -1);
  EXPECT_EQ(Sock5CreateTcpProxyChannel(nullptr, p, "", "", kTarget, kTargetPort), -1);
  EXPECT_EQ(Sock5CreateTcpProxyChannel("127.0.0.1", p, "", "", nullptr, kTargetPort), -1);
  EXPECT_EQ(Sock5CreateUdpProxyChannel(5000, nullptr, p, "", "", relay, &relay_port), -1);
  EXPECT_EQ(Sock5CreateUdpProxyChannel(5000, "127.0.0.1", p, "", "", nullptr, &relay_port), -1);
  EXPECT_EQ(Sock5CreateUdpProxyChannel(5000, "127.0.0.1", p, "", "", relay, nullptr), -1);
  EXPECT_EQ(HttpCreateProxyChannel(nullptr, p, "", "", kTarget, kTargetPort, &auth), -1);
  EXPECT_EQ(HttpCreateProxyChannel("127.0.0.1", p, nullptr, "", kTarget, kTargetPort, &auth), -1);
  EXPECT_EQ(HttpCreateProxyChannel("127.0.0.1", p, "", "", nullptr, kTargetPort, &auth), -1);
  EXPECT_EQ(Sock4CreateProxyChannel("proxy.example", p, kTarget, kTargetPort), -1) << "not a dotted address";
  proxy.Finish();
  EXPECT_EQ(proxy.connections(), 0);
}

// Texts that cannot be sent as they are fail before anything goes out.
TEST(ProxyChannelTest, RefusesUnsendableTexts) {
  // SOCKS5 stores the user's length in one byte, so 255 is the most it can say; 256 would be sent
  // as 0.
  std::string long_user(256, 'u');
  struct BadCase {
    const char* name;
    std::function<ProxyResult(int fd)> call;
  } cases[] = {
      {"socks4 target not an address",
       [](int fd) { return WNET_NETWORK::Socks4Handshake(fd, "target.example", 80, ProxyDeadlineAfter(500)); }},
      {"socks5 user of 256 bytes",
       [&](int fd) {
         return WNET_NETWORK::Socks5ConnectHandshake(fd, long_user.c_str(), "", kTarget, 80, ProxyDeadlineAfter(500));
       }},
      {"http target with a line break",
       [](int fd) {
         uint32_t auth;
         // Sent as it is, the line break would end the request line early and turn the rest of the
         // text into a header. `fd` is the lambda's own copy, so the loop below still holds the
         // socket it has to close.
         return WNET_NETWORK::HttpProxyHandshake(&fd, "", "", "10.0.0.5\r\nX-Evil: 1", 80, &auth,
                                                 ProxyDeadlineAfter(500));
       }},
  };
  for (auto& c : cases) {
    // The script just waits for the close, so whatever the handshake sent would show up in
    // received().
    ScriptedProxy proxy({{WaitClose()}});
    int fd = WNET_NETWORK::ConnectWithDeadline("127.0.0.1", proxy.port(), ProxyDeadlineAfter(2000));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(c.call(fd), ProxyResult::kInvalidArgument) << c.name;
    close(fd);
    proxy.Finish();
    // One entry means that the connection did arrive; the empty text then shows that nothing was
    // sent on it.
    ASSERT_EQ(proxy.received().size(), 1u);
    EXPECT_EQ(proxy.received()[0], "") << c.name;
  }
}

TEST(ProxyChannelTest, ConnectFailsFastOnAClosedPort) {
  // The port is free, so nothing listens there and loopback refuses the connection at once. The 1
  // s limit is far below the 5 s time-out, so waiting the time-out out would fail the test.
  uint16_t port = FreeTcpPort();
  auto start = Clock::now();
  EXPECT_EQ(Sock5CreateTcpProxyChannel("127.0.0.1", port, "", "", kTarget, kTargetPort, 5000), -1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace proxytest
