// Conditional local properties: which variant a lookup picks for the
// client's properties, and how stores, removals and the inquiry behave.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vezororod/framework/config_center.h"
#include "vezororod/framework/tests/config_center_fixtures.h"

namespace {

using cctest::LocalValue;
using cctest::MakeCenter;
using cctest::MapInquiry;

// Stores variants of local properties under lists of conditions and checks which one a lookup
// returns for the answers a client-property inquiry gives. A lookup tries the key's lists from the
// most names to the fewest, asks the inquiry for each name in turn, and takes the first list whose
// answers match a stored variant; the unconditional variant comes last. Most tests build a center,
// install an inquiry, store variants through Store and read them back with LocalValue. The center
// works through the installed inquiry pointer, so the inquiry has to stay alive during lookups.
struct Variant {
  std::vector<std::pair<std::string, std::string>> conditions;
  std::string value;
};

// Turns a Variant into the pointer-and-count form LocalSet takes and insists that the store
// succeeds. A failed ASSERT leaves only this helper; the calling test records the failure and
// carries on.
void Store(IConfigCenter* center, const char* key, const Variant& v) {
  std::vector<Condition> list;
  // The references matter: the Condition entries point into v's own strings, which last until
  // LocalSet returns. Copies made in the loop would leave dangling pointers.
  for (const auto& [property, value] : v.conditions) list.push_back(Condition{property.c_str(), value.c_str()});
  ASSERT_EQ(center->LocalSet(key, list.empty() ? nullptr : list.data(), static_cast<uint32_t>(list.size()),
                             v.value.c_str()),
            TRUE);
}

// One row of the lookup table. The name is printed on failure, since the rows share a single loop.
struct LookupCase {
  const char* name;
  std::vector<Variant> variants;            // stored in this order
  std::map<std::string, std::string> answers;  // names missing here are refused
  std::string expected;                     // "<missing>" when the lookup fails
};

TEST(ConfigCenterLocal, LookupPicksTheMostSpecificVariantThatFits) {
  // Among lists with equally many names, the names are compared byte by byte as unsigned values:
  // 'B' (0x42) comes before 'a' (0x61), and 'z' (0x7a) before the UTF-8 byte 0xc3, which would be
  // negative as a signed char. In the separator row, A answers "1,B:2"; joined without escaping,
  // that would read "A:1,B:2", the same as the stored pair A=1, B=2, and wrongly find "ab".
  const LookupCase cases[] = {
      {"conditional variant fits", {{{}, "any"}, {{{"A", "1"}}, "a1"}}, {{"A", "1"}}, "a1"},
      {"other value falls back", {{{}, "any"}, {{{"A", "1"}}, "a1"}}, {{"A", "2"}}, "any"},
      {"refused property falls back", {{{}, "any"}, {{{"A", "1"}}, "a1"}}, {}, "any"},
      {"nothing fits, no fall-back", {{{{"A", "1"}}, "a1"}}, {{"A", "2"}}, "<missing>"},
      {"two names beat one", {{{{"A", "1"}}, "a"}, {{{"A", "1"}, {"B", "2"}}, "ab"}}, {{"A", "1"}, {"B", "2"}}, "ab"},
      {"more names beat a smaller first name",
       {{{{"A", "1"}}, "a"}, {{{"Z", "1"}, {"Y", "1"}}, "zy"}},
       {{"A", "1"}, {"Z", "1"}, {"Y", "1"}},
       "zy"},
      {"tie: (A,B) before (A,C)",
       {{{{"A", "1"}, {"C", "3"}}, "ac"}, {{{"A", "1"}, {"B", "2"}}, "ab"}},
       {{"A", "1"}, {"B", "2"}, {"C", "3"}},
       "ab"},
      {"tie: (A,C) when B does not fit",
       {{{{"A", "1"}, {"C", "3"}}, "ac"}, {{{"A", "1"}, {"B", "2"}}, "ab"}},
       {{"A", "1"}, {"B", "9"}, {"C", "3"}},
       "ac"},
      {"tie: a proper prefix comes first", {{{{"AB", "1"}}, "ab"}, {{{"A", "1"}}, "a"}}, {{"A", "1"}, {"AB", "1"}}, "a"},
      {"tie: byte order, upper case first", {{{{"a", "1"}}, "lower"}, {{{"B", "1"}}, "upper"}},
       {{"a", "1"}, {"B", "1"}}, "upper"},
      {"tie: bytes compare unsigned", {{{{"\xc3\xa9t\xc3\xa9", "1"}}, "utf8"}, {{{"z", "1"}}, "z"}},
       {{"\xc3\xa9t\xc3\xa9", "1"}, {"z", "1"}}, "z"},
      {"(A,B) and (B,A) are separate lists",
       {{{{"A", "1"}, {"B", "9"}}, "ab"}, {{{"B", "2"}, {"A", "1"}}, "ba"}},
       {{"A", "1"}, {"B", "2"}},
       "ba"},
      {"(A,B) is tried before (B,A)",
       {{{{"B", "2"}, {"A", "1"}}, "ba"}, {{{"A", "1"}, {"B", "2"}}, "ab"}},
       {{"A", "1"}, {"B", "2"}},
       "ab"},
      {"a property the inquiry does not know skips only its lists",
       {{{}, "any"}, {{{"A", "1"}}, "a"}, {{{"A", "1"}, {"Unknown", "x"}}, "au"}},
       {{"A", "1"}},
       "a"},
      {"values holding the key's separators do not collide",
       {{{{"A", "other"}}, "a"}, {{{"A", "1"}, {"B", "2"}}, "ab"}},
       {{"A", "1,B:2"}},
       "<missing>"},
      {"separators inside values still match themselves",
       {{{{"A", "x:y,z\\"}}, "sep"}},
       {{"A", "x:y,z\\"}},
       "sep"},
      {"empty property value", {{{{"A", ""}}, "empty"}, {{}, "any"}}, {{"A", ""}}, "empty"},
  };
  for (const LookupCase& c : cases) {
    // A new center and inquiry for each row, so no variant or answer carries over from the row
    // before.
    auto center = MakeCenter();
    MapInquiry inquiry;
    for (const auto& [name, value] : c.answers) inquiry.Answer(name, value);
    center->SetPropInquiryInterface(&inquiry);
    // Several rows store the expected winner last and others store it first, so the order of
    // storing cannot explain the results.
    for (const Variant& v : c.variants) Store(center.get(), "k", v);
    EXPECT_EQ(LocalValue(center.get(), "k"), c.expected) << c.name;
  }
}

TEST(ConfigCenterLocal, LookupFollowsTheClientsCurrentState) {
  auto center = MakeCenter();
  MapInquiry inquiry;
  center->SetPropInquiryInterface(&inquiry);
  Store(center.get(), "k", {{}, "any"});
  Store(center.get(), "k", {{{"os", "linux"}}, "linux"});
  // "os" has no answer yet, so the (os) list is passed over. The same stored variants then give
  // "linux" and "any" again as the answer comes and goes, so a lookup result must not be cached.
  EXPECT_EQ(LocalValue(center.get(), "k"), "any");
  inquiry.Answer("os", "linux");
  EXPECT_EQ(LocalValue(center.get(), "k"), "linux");
  inquiry.Forget("os");
  EXPECT_EQ(LocalValue(center.get(), "k"), "any");
}

TEST(ConfigCenterLocal, InquiryIsAskedForEveryNameOfEveryListTried) {
  auto center = MakeCenter();
  MapInquiry inquiry;
  inquiry.Answer("A", "1");
  // B gets a wrong answer rather than none, so the (A,B) list asks for both names before it fails
  // to match.
  inquiry.Answer("B", "0");
  center->SetPropInquiryInterface(&inquiry);
  Store(center.get(), "k", {{{"A", "1"}, {"B", "2"}}, "ab"});  // asks A, B: no match
  Store(center.get(), "k", {{{"A", "1"}, {"C", "2"}}, "ac"});  // asks A, refused at C
  Store(center.get(), "k", {{{"A", "1"}}, "a"});               // asks A: match
  Store(center.get(), "k", {{}, "any"});                       // not tried
  EXPECT_EQ(LocalValue(center.get(), "k"), "a");
  // Two calls for (A,B), two for (A,C) and one for (A) make five. A is asked for three times, so
  // answers are not reused between lists.
  EXPECT_EQ(inquiry.calls.load(), 5);
}

TEST(ConfigCenterLocal, CentersOwnInquiryFindsOnlyUnconditionalVariants) {
  auto center = MakeCenter();
  IGetClientProperty* installed = nullptr;
  ASSERT_EQ(center->GetPropInquiryInterface(&installed), TRUE);
  // A new center is installed as its own inquiry. The cast selects the base interface that the
  // returned pointer refers to.
  EXPECT_EQ(installed, static_cast<IGetClientProperty*>(center.get()));
  char buffer[8] = "x";
  uint32_t length = sizeof buffer;
  // The center's own answer is a refusal, and a refusal leaves the offered length alone.
  EXPECT_EQ(center->GetPropertyValue("A", buffer, &length), FALSE);
  EXPECT_EQ(length, 8u);

  Store(center.get(), "cond", {{{"A", "1"}}, "a"});
  Store(center.get(), "both", {{{"A", "1"}}, "a"});
  Store(center.get(), "both", {{}, "any"});
  // With the property refused, a key that has just a conditional variant cannot be found, while
  // "both" still reaches its unconditional one.
  EXPECT_EQ(LocalValue(center.get(), "cond"), "<missing>");
  EXPECT_EQ(LocalValue(center.get(), "both"), "any");
}

TEST(ConfigCenterLocal, NullInquiryFindsNothing) {
  auto center = MakeCenter();
  Store(center.get(), "k", {{}, "any"});
  // Null is accepted and really replaces the default inquiry; it does not bring the center's own
  // back.
  EXPECT_EQ(center->SetPropInquiryInterface(nullptr), TRUE);
  // Starts as a non-null marker that is not dereferenced, so the null read below must have been
  // written by the call.
  IGetClientProperty* installed = reinterpret_cast<IGetClientProperty*>(0x1);
  ASSERT_EQ(center->GetPropInquiryInterface(&installed), TRUE);
  EXPECT_EQ(installed, nullptr);
  char buffer[16];
  uint32_t length = sizeof buffer;
  // Unlike with the center's own refusing inquiry, even an unconditional variant is out of reach
  // when there is no inquiry at all.
  EXPECT_EQ(center->LocalGet("k", buffer, &length), FALSE);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(center->GetPropInquiryInterface(nullptr), FALSE);
}

TEST(ConfigCenterLocal, LocalSetRefusesWhatItCannotStore) {
  auto center = MakeCenter();
  // One good store first, so that the size of 1 at the end shows the refused calls added nothing.
  EXPECT_EQ(center->LocalSet("k", nullptr, 0, "any"), TRUE);
  // A count of 2 with no list is refused; a null list is accepted above with a count of 0.
  EXPECT_EQ(center->LocalSet("n", nullptr, 2, "v"), FALSE);
  EXPECT_EQ(center->LocalSet(nullptr, nullptr, 0, "v"), FALSE);
  EXPECT_EQ(center->LocalSet("n", nullptr, 0, nullptr), FALSE);
  // The first condition is usable and the second is not. The whole call is refused, rather than
  // stored under the first condition alone.
  const Condition no_name[] = {{"A", "1"}, {nullptr, "2"}};
  EXPECT_EQ(center->LocalSet("n", no_name, 2, "v"), FALSE);
  const Condition no_value[] = {{"A", nullptr}};
  EXPECT_EQ(center->LocalSet("n", no_value, 1, "v"), FALSE);
  EXPECT_EQ(center->LocalSize(), 1u);
  EXPECT_EQ(LocalValue(center.get(), "k"), "any");
  EXPECT_EQ(LocalValue(center.get(), "n"), "<missing>");
}

TEST(ConfigCenterLocal, SameConditionsReplaceAndSizeCountsKeys) {
  auto center = MakeCenter();
  MapInquiry inquiry;
  inquiry.Answer("A", "1");
  center->SetPropInquiryInterface(&inquiry);
  Store(center.get(), "k", {{{"A", "1"}}, "first"});
  // Same name, different value: this is a variant beside the first one. The next store repeats A=1
  // and replaces "first".
  Store(center.get(), "k", {{{"A", "2"}}, "other"});
  Store(center.get(), "k", {{{"A", "1"}}, "second"});
  Store(center.get(), "j", {{}, "j"});
  EXPECT_EQ(LocalValue(center.get(), "k"), "second");
  // Three variants remain under two keys, "k" and "j"; the size counts the keys.
  EXPECT_EQ(center->LocalSize(), 2u);
}

TEST(ConfigCenterLocal, LengthRules) {
  auto center = MakeCenter();
  Store(center.get(), "k", {{}, "hello"});
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // "hello" takes 6 bytes with its terminator, so 5 is one too few. The failed call copies
  // nothing, and the length given back does not include the terminator.
  uint32_t length = 5;
  EXPECT_EQ(center->LocalGet("k", buffer, &length), FALSE);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(buffer[0], 'x');
  length = 6;
  EXPECT_EQ(center->LocalGet("k", buffer, &length), TRUE);
  EXPECT_EQ(length, 5u);
  EXPECT_STREQ(buffer, "hello");
  // 7 differs from the 5 a hit would report, so a length written for a missing key would show.
  length = 7;
  EXPECT_EQ(center->LocalGet("missing", buffer, &length), FALSE);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(center->LocalGet(nullptr, buffer, &length), FALSE);
  EXPECT_EQ(center->LocalGet("k", nullptr, &length), FALSE);
  EXPECT_EQ(center->LocalGet("k", buffer, nullptr), FALSE);
}

TEST(ConfigCenterLocal, TooSmallBufferForTheBestVariantEndsTheLookup) {
  auto center = MakeCenter();
  MapInquiry inquiry;
  inquiry.Answer("A", "1");
  center->SetPropInquiryInterface(&inquiry);
  Store(center.get(), "k", {{{"A", "1"}}, "a long conditional value"});
  Store(center.get(), "k", {{}, "ok"});
  char buffer[8];
  uint32_t length = sizeof buffer;
  // The 8-byte buffer could hold "ok", but the lookup stops at the best fitting variant. The
  // caller learns the 24 bytes that one needs instead of silently getting a less specific value.
  EXPECT_EQ(center->LocalGet("k", buffer, &length), FALSE);
  EXPECT_EQ(length, 24u);
  // 24 characters plus the terminator: the smallest length that succeeds.
  length = 25;
  char big[25];
  EXPECT_EQ(center->LocalGet("k", big, &length), TRUE);
  EXPECT_STREQ(big, "a long conditional value");
}

TEST(ConfigCenterLocal, RemoveAndClear) {
  auto center = MakeCenter();
  Store(center.get(), "a", {{}, "1"});
  Store(center.get(), "b", {{{"A", "1"}}, "2"});
  // Removing an absent key reports FALSE, while clearing reports TRUE.
  EXPECT_EQ(center->LocalRemove("never"), FALSE);
  EXPECT_EQ(center->LocalRemove(nullptr), FALSE);
  EXPECT_EQ(center->LocalRemove("a"), TRUE);
  EXPECT_EQ(center->LocalSize(), 1u);
  EXPECT_EQ(LocalValue(center.get(), "a"), "<missing>");
  EXPECT_EQ(center->LocalClear(), TRUE);
  EXPECT_EQ(center->LocalSize(), 0u);
  // A key stored again after removal starts without its old lists.
  Store(center.get(), "b", {{}, "fresh"});
  EXPECT_EQ(LocalValue(center.get(), "b"), "fresh");
}

TEST(ConfigCenterLocal, TypedLocalGetters) {
  auto center = MakeCenter();
  MapInquiry inquiry;
  inquiry.Answer("A", "1");
  center->SetPropInquiryInterface(&inquiry);
  Store(center.get(), "b", {{{"A", "1"}}, "True"});
  // The smallest int64 has no positive counterpart, so parsing the digits first and negating
  // afterwards in int64 would overflow. "over" is one past the largest.
  Store(center.get(), "i", {{{"A", "1"}}, "-9223372036854775808"});
  Store(center.get(), "over", {{}, "9223372036854775808"});
  Store(center.get(), "d", {{}, "0.125"});
  Store(center.get(), "junk", {{}, "1e5"});
  Store(center.get(), "long", {{}, std::string(600, '1')});
  // 7 is neither TRUE nor FALSE, so any write to the out value can be seen.
  BOOL b = 7;
  EXPECT_EQ(center->LocalGetBool("b", &b), TRUE);
  EXPECT_EQ(b, TRUE);
  int64_t i = 7;
  EXPECT_EQ(center->LocalGetInt64("i", &i), TRUE);
  EXPECT_EQ(i, INT64_MIN);
  i = 7;
  EXPECT_EQ(center->LocalGetInt64("over", &i), FALSE);
  EXPECT_EQ(i, 7);
  double d = 7;
  EXPECT_EQ(center->LocalGetDouble("d", &d), TRUE);
  EXPECT_EQ(d, 0.125);
  d = 7;
  EXPECT_EQ(center->LocalGetDouble("junk", &d), FALSE);
  // Longer than the getters' 512-byte buffer.
  EXPECT_EQ(center->LocalGetInt64("long", &i), FALSE);
  EXPECT_EQ(center->LocalGetDouble("long", &d), FALSE);
  EXPECT_EQ(center->LocalGetBool("long", &b), FALSE);
  // The key exists and its condition fits, but its text is a number and is not taken as a truth
  // value.
  EXPECT_EQ(center->LocalGetBool("i", &b), FALSE);
  EXPECT_EQ(center->LocalGetBool("missing", &b), FALSE);
  EXPECT_EQ(center->LocalGetBool("b", nullptr), FALSE);
  EXPECT_EQ(b, TRUE) << "out values are left alone on failure";
  EXPECT_EQ(i, 7);
  EXPECT_EQ(d, 7.0);
}

// Fills the whole buffer with no terminator, as a careless inquiry might.
class UnterminatedInquiry final : public IGetClientProperty {
 public:
  BOOL GetPropertyValue(const char* name, char* buffer, uint32_t* length) override {
    if (std::strcmp(name, "A") != 0) return FALSE;
    // Fills exactly the offered bytes and leaves *length as it was, so the caller gets success
    // with no terminator anywhere in the buffer.
    std::memset(buffer, 'x', *length);
    return TRUE;
  }
};

TEST(ConfigCenterLocal, UnterminatedAnswerIsNotOverReadAndCountsAsRefused) {
  cctest::LogCapture log;
  auto center = MakeCenter();
  UnterminatedInquiry inquiry;
  center->SetPropInquiryInterface(&inquiry);
  // The two stored values differ by one byte. With a 512-byte buffer, one would match an answer
  // taken whole and the other an answer cut to make room for a terminator; neither may be found.
  Store(center.get(), "k", {{{"A", std::string(512, 'x')}}, "cut"});
  Store(center.get(), "k", {{{"A", std::string(511, 'x')}}, "cut"});
  Store(center.get(), "k", {{}, "any"});
  EXPECT_EQ(LocalValue(center.get(), "k"), "any");
  EXPECT_TRUE(log.Contains("GetPropertyValue key = A,value is not terminated"));
}

// Calls back into the center from inside a lookup, on the same thread.
class ReentrantInquiry final : public IGetClientProperty {
 public:
  // Not owned. It has to be set before the first lookup, since GetPropertyValue uses it unchecked.
  IConfigCenter* center = nullptr;
  BOOL GetPropertyValue(const char* name, char* buffer, uint32_t* length) override {
    // "inner" is stored without conditions, so this nested lookup asks for no property and the
    // calls do not go round again.
    inner = cctest::LocalValue(center, "inner");
    size = center->LocalSize();
    // Every name gets the answer "1" and *length stays as offered. The lookup still matches, so it
    // takes the answer up to its terminator.
    std::strcpy(buffer, "1");
    return TRUE;
  }
  std::string inner;
  uint32_t size = 0;
};

TEST(ConfigCenterLocal, InquiryMayCallBackIntoTheCenter) {
  auto center = MakeCenter();
  ReentrantInquiry inquiry;
  inquiry.center = center.get();
  center->SetPropInquiryInterface(&inquiry);
  Store(center.get(), "inner", {{}, "in"});
  Store(center.get(), "k", {{{"A", "1"}}, "a"});
  // A center that held a non-recursive lock while asking the inquiry would hang here, because the
  // callback looks up a value and reads the size on the same thread.
  EXPECT_EQ(LocalValue(center.get(), "k"), "a");
  EXPECT_EQ(inquiry.inner, "in");
  // "inner" and "k".
  EXPECT_EQ(inquiry.size, 2u);
}

TEST(ConfigCenterLocal, LogLines) {
  cctest::LogCapture log;
  auto center = MakeCenter();
  MapInquiry inquiry;
  inquiry.Answer("A", "1");
  center->SetPropInquiryInterface(&inquiry);
  Store(center.get(), "k", {{{"A", "1"}, {"B", "2"}}, "ab"});
  Store(center.get(), "k", {{{"A", "1"}}, "val"});
  // The (A,B) list is tried first and fails at B, which gives the "failed,key = B" line; the (A)
  // list then matches and gives the "val" line.
  EXPECT_EQ(LocalValue(center.get(), "k"), "val");
  // "val" needs 4 bytes. The message quotes the 2 that were offered, not the length needed.
  char small[2];
  uint32_t length = sizeof small;
  center->LocalGet("k", small, &length);
  // These are parts of lines, found anywhere in the captured log. The last one stops before the
  // pointer, whose value changes from run to run.
  const std::string lines[] = {
      "LocalSet key = k,val = ab",
      "LocalSet listCond[0],Property = A,val = 1",
      "LocalSet listCond[1],Property = B,val = 2",
      "GetPropertyValue failed,key = B",
      "GetPropertyValue key = A,value = 1",
      "LocalGet key = k,val = val",
      "LocalGet key = k,valLen = 2 is too small",
      "SetPropInquiryInterface inter = ",
  };
  for (const std::string& line : lines) EXPECT_TRUE(log.Contains(line)) << line;
}

}  // namespace
