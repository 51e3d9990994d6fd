// NTLM messages: the published MS-NLMP NTLMv1 values, the layout of both
// client messages, the bounds of the challenge parser, and a cross-check of
// hashes, responses and UTF-16LE texts against python3-ntlm-auth.
#include "vezororod/wnetwork/ntlm_auth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vezororod/wnetwork/tests/ntlm_message.h"
#include "vezororod/wnetwork/tests/proxy_peers.h"

namespace {

using ntlmtest::Challenge;
using ntlmtest::ParseAuthenticate;
using ntlmtest::ToBase64;
using ntlmtest::Utf16;

// Reading through unsigned char keeps bytes from 0x80 up positive, so that both digit indexes stay
// within 0 to 15; byte 0xe4 gives "e4". The digits are lower case, as in the constants these tests
// compare with.
std::string NtlmHex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(kDigits[c >> 4]);
    s.push_back(kDigits[c & 15]);
  }
  return s;
}

// Takes two digits at a time: "0123" becomes the bytes 01 23. A last digit without a partner is
// dropped, and std::stoi throws when a pair does not start with a hex digit.
std::string NtlmUnhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// MS-NLMP's example values for NTLMv1 without extended session security.
const std::string kServerChallenge = NtlmUnhex("0123456789abcdef");
// Both hashes are of the text "Password": 32 hex digits for 16 bytes.
constexpr char kLmowf[] = "e52cac67419a9a224a3b108f3fa6cb6d";
constexpr char kNtowf[] = "a4f49c406510bdcab6824ee7c30fd852";
// The 24-byte answers to kServerChallenge made from the two hashes above. They hold only for that
// pair of password and challenge, so a test that compares with them must use both.
constexpr char kLmResponse[] = "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13";
constexpr char kNtResponse[] = "67c43011f30298a2ad35ece64f16331c44bdbed927841f94";

// MakeResponse with text arguments; "" when it fails, else the Base64 text.
std::string Respond(const std::string& user, const std::string& password, const std::string& domain,
                    const std::string& workstation, const std::string& challenge_text,
                    int* result = nullptr, int output_size = 1019) {
  CNtlmAuth ntlm;
  std::string out(size_t(output_size), '\0');
  int n = ntlm.MakeResponse(user.data(), int(user.size()), password.data(), int(password.size()),
                            domain.data(), int(domain.size()), workstation.data(),
                            int(workstation.size()), challenge_text.data(), int(challenge_text.size()),
                            out.data(), output_size);
  // A refusal (0) and a too small output (-1) both come back as "", so a test that must tell them
  // apart passes `result`.
  if (result) *result = n;
  return n > 0 ? out.substr(0, size_t(n)) : "";
}

TEST(NtlmHashTest, PublishedValues) {
  CNtlmAuth ntlm;
  unsigned char lm[16], nt[16];
  ASSERT_EQ(ntlm.LmHash("Password", 8, lm, 16), 0);
  ASSERT_EQ(ntlm.NtlmHash("Password", 8, nt, 16), 0);
  EXPECT_EQ(NtlmHex(std::string(reinterpret_cast<char*>(lm), 16)), kLmowf);
  EXPECT_EQ(NtlmHex(std::string(reinterpret_cast<char*>(nt), 16)), kNtowf);

  // The response is computed from 21 bytes: the 16-byte hash and five zero bytes. Each memcpy
  // replaces only the first 16, so the zeros set here serve both calls.
  unsigned char key[21] = {}, response[24];
  std::memcpy(key, nt, 16);
  ntlm.CaculateResponse(key, reinterpret_cast<const unsigned char*>(kServerChallenge.data()), response);
  EXPECT_EQ(NtlmHex(std::string(reinterpret_cast<char*>(response), 24)), kNtResponse);
  std::memcpy(key, lm, 16);
  ntlm.CaculateResponse(key, reinterpret_cast<const unsigned char*>(kServerChallenge.data()), response);
  EXPECT_EQ(NtlmHex(std::string(reinterpret_cast<char*>(response), 24)), kLmResponse);
}

TEST(NtlmHashTest, Limits) {
  CNtlmAuth ntlm;
  unsigned char a[16], b[16];
  // The two functions report a short output differently, 1 here and -1 below, so a caller has to
  // compare with 0 and not look at the sign.
  EXPECT_EQ(ntlm.LmHash("Password", 8, a, 15), 1);
  EXPECT_EQ(ntlm.NtlmHash("Password", 8, a, 15), -1);
  EXPECT_EQ(ntlm.NtlmHash("", 0, a, 16), -1);
  EXPECT_EQ(ntlm.NtlmHash("\xff\xfe", 2, a, 16), -1) << "not UTF-8";
  // Only the first 14 bytes count for LM, upper-cased.
  ASSERT_EQ(ntlm.LmHash("password123456-and-more", 23, a, 16), 0);
  // The 23-byte text above, cut after 14 bytes, is "password123456"; in upper case that is this
  // one, so both hashes must agree.
  ASSERT_EQ(ntlm.LmHash("PASSWORD123456", 14, b, 16), 0);
  EXPECT_EQ(std::memcmp(a, b, 16), 0);
}

// The NT hash is MD4 of UTF-16LE without a byte-order mark (iconv's
// "unicode" writes one, FF FE); texts are read as UTF-8, with surrogate
// pairs above U+FFFF.
TEST(NtlmHashTest, NonAsciiPasswordsHashTheirUtf16Form) {
  // The expected bytes are written out by hand, with explicit lengths because they contain zero
  // bytes. U+1F511 shows a surrogate pair: less 0x10000 it is 0xF511, whose upper ten bits 0x3D
  // give D83D and whose lower ten bits 0x111 give DD11, stored as 3d d8 11 dd.
  struct Case {
    std::string utf8, utf16le;
  } cases[] = {
      {"P\xc3\xa4sswort", std::string("P\0\xe4\0s\0s\0w\0o\0r\0t\0", 16)},
      {"\xe5\xaf\x86\xe7\xa0\x81", std::string("\xc6\x5b\x01\x78", 4)},
      {"ok\xf0\x9f\x94\x91", std::string("o\0k\0\x3d\xd8\x11\xdd", 8)},
  };
  CNtlmAuth ntlm;
  for (const auto& c : cases) {
    std::string converted;
    ASSERT_TRUE(WNET_NETWORK::Utf8ToUtf16Le(c.utf8, &converted));
    EXPECT_EQ(NtlmHex(converted), NtlmHex(c.utf16le));
    unsigned char ours[16], expected[16];
    ASSERT_EQ(ntlm.NtlmHash(c.utf8.data(), int(c.utf8.size()), ours, 16), 0);
    // MD4 runs on the hand-written bytes, not on `converted`, so the expected hash does not depend
    // on the conversion under test.
    MD4(reinterpret_cast<const unsigned char*>(c.utf16le.data()), c.utf16le.size(), expected);
    EXPECT_EQ(std::memcmp(ours, expected, 16), 0) << c.utf8;
  }
  // In order: a sequence that ends too early, an overlong form of "/", an encoded surrogate, a
  // value above U+10FFFF, and a continuation byte with no lead byte.
  for (const char* bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"}) {
    // Starts non-empty, so that the check below proves a failed conversion clears its output, even
    // when valid text came first, as in "a\x80".
    std::string converted = "x";
    EXPECT_FALSE(WNET_NETWORK::Utf8ToUtf16Le(bad, &converted)) << NtlmHex(bad);
    EXPECT_TRUE(converted.empty());
  }
}

TEST(NtlmRequestTest, NegotiateMessageBytes) {
  CNtlmAuth ntlm;
  char out[1019];
  int n = ntlm.MakeRequest("", 0, "WKSTN", 5, out, sizeof out);
  // The fixed part takes 32 bytes and the name 5; 37 bytes make 13 Base64 groups of four
  // characters, 52 in all.
  ASSERT_EQ(n, 52);
  std::string m = ntlmtest::FromBase64(std::string(out, size_t(n)));
  // The last two groups describe the domain and the workstation: length, maximum length and
  // offset, little-endian. The absent domain is all zeros; the workstation has 5 bytes at offset
  // 0x20, right after the fixed part.
  EXPECT_EQ(NtlmHex(m), "4e544c4d53535000" "01000000" "07b20000" "0000000000000000" "0500050020000000" +
                        NtlmHex("WKSTN"));

  n = ntlm.MakeRequest("DOM", 3, "WS", 2, out, sizeof out);
  m = ntlmtest::FromBase64(std::string(out, size_t(n)));
  ASSERT_EQ(m.size(), 37u);
  // The domain's 3 bytes start at 0x20, so the workstation's 2 bytes start at 0x23.
  EXPECT_EQ(NtlmHex(m.substr(16, 16)), "0300030020000000" "0200020023000000");
  EXPECT_EQ(m.substr(32), "DOMWS");

  // Long enough for both calls: 32 + 200 + 25 is 257 bytes, one over the limit, and 32 + 200 + 24
  // is exactly 256.
  std::string long_text(225, 'x');
  EXPECT_EQ(ntlm.MakeRequest(long_text.data(), 200, long_text.data(), 25, out, sizeof out), 0)
      << "257 bytes";
  EXPECT_GT(ntlm.MakeRequest(long_text.data(), 200, long_text.data(), 24, out, sizeof out), 0)
      << "256 bytes";
  EXPECT_EQ(ntlm.MakeRequest("", 0, "WKSTN", 5, out, 52), 52) << "exactly the Base64 length";
  // One character short gives 0 here, whereas MakeResponse gives -1 for an output that is too
  // small.
  EXPECT_EQ(ntlm.MakeRequest("", 0, "WKSTN", 5, out, 51), 0);
  EXPECT_EQ(ntlm.MakeRequest(nullptr, 3, "WKSTN", 5, out, sizeof out), 0);
  EXPECT_EQ(ntlm.MakeRequest("", -1, "WKSTN", 5, out, sizeof out), 0);
}

TEST(NtlmResponseTest, AuthenticateMessageLayout) {
  std::string text = Respond("User", "Password", "Domain", "COMPUTER",
                             ToBase64(Challenge(kServerChallenge)));
  auto a = ParseAuthenticate(text);
  ASSERT_TRUE(a.has_value()) << text;
  EXPECT_EQ(a->type, 3u);
  EXPECT_EQ(a->flags, 0xA2808205u);
  // The texts and responses follow the 64-byte fixed part without gaps: domain at 64, user at 76,
  // workstation at 84, LM response at 100, NT response at 124, end at 148. Each offset below is
  // the sum of the lengths before it, with two bytes per character.
  EXPECT_EQ(a->domain.offset, 64u);
  EXPECT_EQ(a->domain_bytes, Utf16("Domain")) << "UTF-16LE, no byte-order mark";
  EXPECT_EQ(a->user.offset, 64u + 12);
  EXPECT_EQ(a->user_bytes, Utf16("User"));
  EXPECT_EQ(a->workstation.offset, 64u + 12 + 8);
  EXPECT_EQ(a->workstation_bytes, Utf16("COMPUTER"));
  EXPECT_EQ(a->lm.offset, 64u + 12 + 8 + 16);
  EXPECT_EQ(a->nt.offset, a->lm.offset + 24);
  EXPECT_EQ(NtlmHex(a->lm_bytes), kLmResponse);
  EXPECT_EQ(NtlmHex(a->nt_bytes), kNtResponse);
  EXPECT_EQ(a->session_key.length, 0u);
  // The empty session key still points to the end of the message, unlike an empty workstation,
  // whose offset is 0.
  EXPECT_EQ(a->session_key.offset, a->raw.size());
  EXPECT_EQ(a->raw.size(), 64u + 12 + 8 + 16 + 48);
  for (const auto* b : {&a->lm, &a->nt, &a->domain, &a->user, &a->workstation}) {
    EXPECT_EQ(b->length, b->max_length);
  }
}

TEST(NtlmResponseTest, TargetNameBecomesTheDomain) {
  std::string target = Utf16("SERVER");  // 12 bytes
  // With no domain argument the target name of the challenge is used. It is in UTF-16LE already
  // and must come out byte for byte; converting it again would double its length.
  std::string text = Respond("u", "p", "", "", ToBase64(Challenge(kServerChallenge, target)));
  auto a = ParseAuthenticate(text);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->domain.offset, 64u);
  EXPECT_EQ(a->domain_bytes, target);
  EXPECT_EQ(a->user.offset, 76u);
  EXPECT_EQ(a->workstation.offset, 0u) << "no workstation";
  EXPECT_EQ(a->workstation.length, 0u);
}

TEST(NtlmResponseTest, NonAsciiTextsGoOutAsUtf16) {
  std::string password = "p\xc3\xa4ss";
  std::string text = Respond("\xc3\x9c" "ser", password, "", "WS", ToBase64(Challenge(kServerChallenge)));
  auto a = ParseAuthenticate(text);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(NtlmHex(a->user_bytes), "dc00730065007200");
  // The password is not in the message itself, so its conversion shows only through the NT
  // response, compared here with one made from the written-out UTF-16LE bytes.
  EXPECT_EQ(a->nt_bytes, ntlmtest::NtResponse(std::string("p\0\xe4\0s\0s\0", 8), kServerChallenge));
}

// What a proxy's challenge may claim, and what it must not make the parser
// read or write.
TEST(NtlmResponseTest, RefusesUnusableChallenges) {
  std::string good = Challenge(kServerChallenge, Utf16("SERVER"));
  // The server challenge fills bytes 24 to 31, so a message cut to 31 bytes lacks its last byte.
  // In the wrapping case 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would pass a bounds check
  // made on the 32-bit sum.
  struct Case {
    const char* name;
    std::string challenge_text;
    std::string password;
    int expected;
  } cases[] = {
      {"empty password", ToBase64(good), "", 0},
      {"not Base64", "TlRMTVNTUAACAAAA*", "pw", 0},
      {"683 characters", std::string(680, 'A') + "AAA", "pw", 0},
      {"shorter than the server challenge", ToBase64(good.substr(0, 31)), "pw", 0},
      {"target name past the end", ToBase64(Challenge(kServerChallenge, "", 40, 20)), "pw", 0},
      {"target offset beyond", ToBase64(Challenge(kServerChallenge, "", 0xAAAAAAAE, 9)), "pw", 0},
      {"offset plus length wraps", ToBase64(Challenge(kServerChallenge, "", 0xFFFFFFF0u, 0x20)), "pw", 0},
  };
  for (const auto& c : cases) {
    int result = 99;
    Respond("user", c.password, "", "WS", c.challenge_text, &result);
    EXPECT_EQ(result, c.expected) << c.name;
  }
  int result = 0;
  // The message has 64 + 12 + 8 + 4 + 48 = 136 bytes, the 12 being the target name; that is 184
  // Base64 characters, too many for 100.
  Respond("user", "pw", "", "WS", ToBase64(good), &result, 100);
  EXPECT_EQ(result, -1) << "output smaller than the Base64 text";
  Respond("\xff" "user", "pw", "", "WS", ToBase64(good), &result);
  EXPECT_EQ(result, 0) << "user not UTF-8";
}

TEST(NtlmResponseTest, MessageLimitIs512Bytes) {
  // No target name here, so the domain adds nothing to the size. 512 bytes make 684 Base64
  // characters, well within 1019, so the refusal below comes from the message limit and not from
  // the output.
  std::string challenge = ToBase64(Challenge(kServerChallenge));
  // 64 + 2 * (user + workstation) + 48 bytes.
  std::string ws(49, 'W');
  int result = 0;
  // 64 + 2 * (151 + 49) + 48 = 512. The password's length does not count, because only the
  // fixed-size responses depend on it.
  Respond(std::string(151, 'u'), "pw", "", ws, challenge, &result, 1019);
  EXPECT_GT(result, 0) << "exactly 512 bytes";
  Respond(std::string(152, 'u'), "pw", "", ws, challenge, &result, 1019);
  EXPECT_EQ(result, 0) << "514 bytes";
  // The proxy record's longest user with the longest host name fits.
  Respond(std::string(63, 'u'), std::string(63, 'p'), "", ws, challenge, &result, 1019);
  EXPECT_GT(result, 0);
}

// Random and truncated challenges: any result but a crash or an over-read
// (run under AddressSanitizer); a domain taken from a challenge is exactly
// its target name.
TEST(NtlmResponseTest, SurvivesRandomAndTruncatedChallenges) {
  // A fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 rng(2024);
  std::string good = Challenge(kServerChallenge, Utf16("TARGET-DOMAIN"));
  // The last round cuts nothing and is the one that must succeed; every shorter message has to be
  // refused.
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    int result = 99;
    Respond("u", "p", "", "WS", ToBase64(good.substr(0, cut)), &result);
    EXPECT_EQ(result > 0, cut == good.size()) << "cut at " << cut;
  }
  int accepted = 0;
  for (int i = 0; i < 4000; ++i) {
    size_t length = rng() % 520;
    std::string m(length, '\0');
    for (auto& c : m) c = char(rng());
    // The fields written below reach up to byte 19, hence the minimum of 20. The other messages
    // keep their random fields.
    if (length >= 20 && rng() % 2) {
      // Plausible lengths and offsets near the end of the message.
      uint32_t target_length = rng() % 64;
      // Lands from 79 bytes before the end up to the end itself, so some names fit and some run
      // over. For short messages the subtraction can wrap: 30 - 60 gives 0xFFFFFFE2, an offset far
      // outside.
      uint32_t target_offset = uint32_t(length) - rng() % 80;
      m[12] = char(target_length);
      m[13] = 0;
      for (int k = 0; k < 4; ++k) m[16 + k] = char((target_offset >> (8 * k)) & 0xFF);
    }
    std::string text = ToBase64(m);
    // Cuts the text rather than the message, so the decoder also meets lengths that are not a
    // multiple of four.
    if (rng() % 4 == 0 && !text.empty()) text.resize(rng() % text.size());
    int result = 99;
    std::string out = Respond("u", "p", "", "WS", text, &result);
    // A negative result would mean that the output was too small, which cannot be with 1019
    // characters for at most 512 bytes.
    ASSERT_GE(result, 0);
    if (result > 0) {
      ++accepted;
      auto a = ParseAuthenticate(out);
      ASSERT_TRUE(a.has_value());
      uint32_t target_length = ntlmtest::Le16(m, 12);
      uint32_t target_offset = ntlmtest::Le32(m, 16);
      if (target_length > 0) {
        // Added in 64 bits, so that this check cannot wrap the way the tested sum might.
        ASSERT_LE(uint64_t(target_offset) + target_length, m.size());
        EXPECT_EQ(a->domain_bytes, m.substr(target_offset, target_length));
      } else {
        EXPECT_EQ(a->domain_bytes, "");
      }
      EXPECT_EQ(a->nt_bytes, ntlmtest::NtResponse(Utf16("p"), m.substr(24, 8)));
    }
  }
  // Without this the loop would also pass if every input were refused early.
  EXPECT_GT(accepted, 100) << "the inputs should reach the message builder too";
}

// ---- python3-ntlm-auth --------------------------------------------------------

std::string PythonWithNtlmAuth() {
  // Tries the system's interpreter first and then the one FindProgram gives, since the module may
  // be installed for only one of them. Running the import decides; "" makes the caller skip its
  // test.
  for (std::string python : {std::string("/usr/bin/python3"), proxytest::FindProgram("python3")}) {
    if (python.empty() || access(python.c_str(), X_OK) != 0) continue;
    std::string cmd = python + " -c 'import ntlm_auth' >/dev/null 2>&1";
    if (system(cmd.c_str()) == 0) return python;
  }
  return "";
}

TEST(NtlmCrossCheckTest, MatchesPythonNtlmAuth) {
  std::string python = PythonWithNtlmAuth();
  if (python.empty()) GTEST_SKIP() << "python3 with python3-ntlm-auth is not installed";
  std::string script = std::string(ZORVEX_SOURCE_DIR) + "/tools/ntlm_crosscheck.py";

  // Each case becomes one input line for the script, which must answer with six fields per case in
  // the same order.
  struct Case {
    std::string user, password, workstation, challenge;
    bool ascii;  // LM upper-cases ASCII letters only; Python upper-cases all
  } cases[] = {
      {"User", "Password", "COMPUTER", "0123456789abcdef", true},
      {"alice", "s3cret!", "WS-01", "a33b5500e0a5d369", true},
      {"bob", "a-password-longer-than-fourteen", "HOST", "ffffffffffffffff", true},
      {"x", "P", "", "0000000000000000", true},
      {"J\xc3\xbcrgen", "Pa\xc3\x9fw\xc3\xb6rt", "M\xc3\x84SCHINE", "1122334455667788", false},
      {"\xe7\x94\xa8\xe6\x88\xb7", "\xe5\xaf\x86\xe7\xa0\x81\xf0\x9f\x94\x91", "PC", "8877665544332211", false},
  };
  std::string dir = proxytest::MakeTempDir("zorvex-ntlm");
  ASSERT_FALSE(dir.empty());
  {
    // The inner block closes the stream, and so writes it out, before the script reads the file.
    std::ofstream in(dir + "/in.txt");
    for (const auto& c : cases) {
      // Fields are separated by spaces, so an empty one needs a mark or the later fields would
      // move up. Hex keeps spaces and non-ASCII bytes out of the line.
      auto field = [](const std::string& s) { return s.empty() ? std::string("-") : NtlmHex(s); };
      in << field(c.user) << ' ' << field(c.password) << ' ' << field(c.workstation) << ' '
         << c.challenge << '\n';
    }
  }
  // The pipe carries only the script's output; its errors go to a file, to be shown when a check
  // fails.
  std::string cmd = python + " " + script + " < " + dir + "/in.txt 2>" + dir + "/err.txt";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  int status = pclose(pipe);
  std::ifstream err_file(dir + "/err.txt");
  std::stringstream err;
  err << err_file.rdbuf();
  // The error text is in memory by now. The directory goes before the assertion, because a failed
  // ASSERT leaves the function at once.
  proxytest::RemoveTree(dir);
  ASSERT_EQ(status, 0) << err.str();

  std::istringstream lines(output);
  for (const auto& c : cases) {
    std::string lm, nt, user16, ws16, lmowf, ntowf;
    ASSERT_TRUE(lines >> lm >> nt >> user16 >> ws16 >> lmowf >> ntowf) << output << err.str();
    // Undoes the "-" mark, so that the case without a workstation compares "" with "".
    auto empty_if_dash = [](std::string& s) {
      if (s == "-") s.clear();
    };
    empty_if_dash(user16);
    empty_if_dash(ws16);
    std::string text = Respond(c.user, c.password, "", c.workstation,
                               ToBase64(Challenge(NtlmUnhex(c.challenge))));
    auto a = ParseAuthenticate(text);
    ASSERT_TRUE(a.has_value()) << c.user;
    EXPECT_EQ(NtlmHex(a->nt_bytes), nt) << c.user;
    EXPECT_EQ(NtlmHex(a->user_bytes), user16) << c.user;
    EXPECT_EQ(NtlmHex(a->workstation_bytes), ws16) << c.user;
    // The hash is also compared on its own, which tells a wrong hash from a wrong response
    // calculation.
    CNtlmAuth ntlm;
    unsigned char hash[16];
    ASSERT_EQ(ntlm.NtlmHash(c.password.data(), int(c.password.size()), hash, 16), 0);
    EXPECT_EQ(NtlmHex(std::string(reinterpret_cast<char*>(hash), 16)), ntowf) << c.user;
    if (c.ascii) {
      EXPECT_EQ(NtlmHex(a->lm_bytes), lm) << c.user;
      ASSERT_EQ(ntlm.LmHash(c.password.data(), int(c.password.size()), hash, 16), 0);
      EXPECT_EQ(NtlmHex(std::string(reinterpret_cast<char*>(hash), 16)), lmowf) << c.user;
    }
  }
}

}  // namespace
