// Launch links arrive from browsers and from later starts of the program:
// the parse must decode what real links carry and refuse what it cannot
// decode, without reading past the text or spending unbounded time.
#include "app/shell/launch_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zvshell {
namespace {

// The scheme is written with its "://". Removing it is not the same as requiring it: the "no
// scheme at all" row below still decodes.
const std::vector<std::string> kSchemes = {"zorvex://"};

// Each row runs both steps: formatUrlParam drops the scheme and decodes, then
// GetOperateWithUrlText cuts the result into pairs. A piece ends at ")" and splits at its first
// "(", so "a(b" stays whole as a value, while "tail", which no ")" ends, is dropped.
TEST(LaunchLinkTest, FormatAndSplitTable) {
  // `pairs` is compared only when `decodes` is true; the refused rows leave it empty.
  struct Case {
    const char* name;
    std::string raw;
    bool decodes;
    UrlParamMap pairs;
  };
  // In the UTF-8 rows the escapes themselves are well formed and the bytes are not: C3 needs a
  // continuation byte, which 28 is not, and C0 AF is a two-byte form of "/", which fits in one.
  const Case cases[] = {
      {"plain", "zorvex://roomID(1001)nickName(Ann)", true, {{"roomID", "1001"}, {"nickName", "Ann"}}},
      {"encoded once", "zorvex://roomID%281001%29nickName%28A%20B%29", true, {{"roomID", "1001"}, {"nickName", "A B"}}},
      // "%2528" decodes to "%28" and then to "(": it opens a value, it is
      // not part of the key.
      {"double-encoded parenthesis", "zorvex://roomID%25281001)", true, {{"roomID", "1001"}}},
      {"scheme also inside", "zorvex://nickName(zorvex://x)", true, {{"nickName", "x"}}},
      {"no closing parenthesis", "zorvex://roomID(1001", true, {}},
      {"text after the last pair", "zorvex://roomID(7)tail", true, {{"roomID", "7"}}},
      {"value holding (", "zorvex://nickName(a(b)", true, {{"nickName", "a(b"}}},
      {"piece without ( skipped", "zorvex://junk)roomID(5)", true, {{"roomID", "5"}}},
      {"empty key skipped", "zorvex://(x)roomID(5)", true, {{"roomID", "5"}}},
      {"later key wins", "zorvex://roomID(1)roomID(2)", true, {{"roomID", "2"}}},
      {"chinese nickname", "zorvex://nickName(%E5%BC%A0%E4%B8%89)", true, {{"nickName", "张三"}}},
      {"no scheme at all", "roomID(3)", true, {{"roomID", "3"}}},
      {"truncated escape", "zorvex://roomID(1)%4", false, {}},
      {"bad hex escape", "zorvex://roomID(1)%zz", false, {}},
      {"escaped zero byte", "zorvex://roomID(1%00)", false, {}},
      {"invalid utf-8", "zorvex://nickName(%C3%28)", false, {}},
      {"overlong utf-8", "zorvex://nickName(%C0%AF)", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> text = formatUrlParam(c.raw, kSchemes);
    ASSERT_EQ(text.has_value(), c.decodes) << (text ? *text : "");
    // A refused row is done here; its empty optional must not be dereferenced below.
    if (!text) continue;
    EXPECT_EQ(GetOperateWithUrlText(*text), c.pairs);
  }
}

TEST(LaunchLinkTest, NoDeclaredSchemeGivesNothing) { EXPECT_FALSE(formatUrlParam("zorvex://roomID(1)", {})); }

TEST(LaunchLinkTest, RecordFromPairs) {
  struct Case {
    const char* name;
    UrlParamMap pairs;
    UrlLoginParam expected;
  };
  // Sets every field the loop below compares; a field added to the comparison needs a place here
  // too.
  auto param = [](uint32_t kind, std::string user, std::string room, std::string addr, int32_t port, int32_t s) {
    UrlLoginParam p;
    p.loginKind = kind;
    p.userName = std::move(user);
    p.roomID = std::move(room);
    p.svrAddress = std::move(addr);
    p.svrPort = port;
    p.sType = s;
    return p;
  };
  // Without userType "1" the kind is 1, even for an empty map. Of a comma list the first part
  // counts, and 99999999999 is held at the largest int32_t instead of wrapping.
  const Case cases[] = {
      {"empty", {}, param(1, "", "", "", 0, 0)},
      {"account login", {{"userType", "1"}, {"userName", "ann"}}, param(0, "ann", "", "", 0, 0)},
      {"other user type is a room login", {{"userType", "2"}, {"roomID", "9"}}, param(1, "", "9", "", 0, 0)},
      {"two addresses, two ports", {{"svrAddress", "a.example,b.example"}, {"svrPort", "8443,9443"}},
       param(1, "", "", "a.example", 8443, 0)},
      {"port not a number", {{"svrPort", "http"}}, param(1, "", "", "", 0, 0)},
      {"port beyond 32 bits", {{"svrPort", "99999999999"}}, param(1, "", "", "", 2147483647, 0)},
      {"sType", {{"sType", "1"}}, param(1, "", "", "", 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UrlLoginParam got = MakeUrlLoginParam(c.pairs);
    EXPECT_EQ(got.loginKind, c.expected.loginKind);
    EXPECT_EQ(got.userName, c.expected.userName);
    EXPECT_EQ(got.roomID, c.expected.roomID);
    EXPECT_EQ(got.svrAddress, c.expected.svrAddress);
    EXPECT_EQ(got.svrPort, c.expected.svrPort);
    EXPECT_EQ(got.sType, c.expected.sType);
  }
}

// The name occurring somewhere in the link is not enough for "1": behind another scheme it gives
// "0", as does an empty link.
TEST(LaunchLinkTest, ServerTypeFromTheRawLink) {
  EXPECT_EQ(LinkServerType("launcher.zvent://roomID(1)"), "1");
  EXPECT_EQ(LinkServerType("zorvex://launcher.zvent"), "0");
  EXPECT_EQ(LinkServerType(""), "0");
}

// Hostile sizes: a 100 KB link and a 10,000-character value parse whole and
// quickly; a link nested in escapes far deeper than any real one, or longer
// than the limit, is refused instead of costing one pass per level.
TEST(LaunchLinkTest, LargeAndDeeplyNestedLinksAreBounded) {
  // One clock spans all the calls below, so the bound at the end covers their sum.
  const auto start = std::chrono::steady_clock::now();
  const std::string value(10000, 'v');
  // This starts at 10,019 bytes and grows by 53 a turn, ending at 102,451, which must stay within
  // kMaxLinkBytes.
  std::string big = "zorvex://nickName(" + value + ")";
  while (big.size() < 100 * 1024) big += "k(" + std::string(50, 'x') + ")";
  std::optional<std::string> text = formatUrlParam(big, kSchemes);
  ASSERT_TRUE(text);
  EXPECT_EQ(GetOperateWithUrlText(*text).at("nickName"), value);

  // Each decoding pass turns the leading "%25" into "%" and so uses up one "25": 40,000 passes
  // before "%28" appears. At about 80 KB the link is shorter than the one accepted above, so its
  // depth is what gets it refused.
  std::string nested = "zorvex://roomID%";
  for (int i = 0; i < 40000; ++i) nested += "25";
  nested += "281)";
  EXPECT_FALSE(formatUrlParam(nested, kSchemes));
  // No escapes here, so only the one byte over the limit can cause the refusal.
  EXPECT_FALSE(formatUrlParam(std::string(kMaxLinkBytes + 1, 'a'), kSchemes));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace zvshell
