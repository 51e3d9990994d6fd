// Net properties, typed conversions, counters and the component identity of
// the configuration center.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/framework/tests/config_center_fixtures.h"

namespace {

using cctest::MakeCenter;
using cctest::NetValue;

// Checks the plain key-value store, the conversion of its texts to truth values, integers and
// doubles, the named counters, and how the center behaves as a reference-counted component. The
// conversion tests store a text with Set, read it with a typed getter, and start the out value at
// a marker to show that a refused text leaves it alone. Conversion checks the shape of the text
// first and the range after that. The identity tests build the center both inside an owner, where
// references count on the owner, and alone, where the last Release ends it.
TEST(ConfigCenterNet, SetReplacesAndSizeCountsKeys) {
  auto center = MakeCenter();
  EXPECT_EQ(center->Size(), 0u);
  EXPECT_EQ(center->Set("zodivi.trans.qos.nack", "1"), TRUE);
  EXPECT_EQ(center->Set("zodivi.trans.qos.nack", "0"), TRUE);
  EXPECT_EQ(center->Set("vezororod.net.dns.async", "true"), TRUE);
  EXPECT_EQ(center->Size(), 2u);
  EXPECT_EQ(NetValue(center.get(), "zodivi.trans.qos.nack"), "0");
  // Keys are case-sensitive.
  EXPECT_EQ(NetValue(center.get(), "ZODIVI.trans.qos.nack"), "<missing>");
}

TEST(ConfigCenterNet, SetWithNullStoresNothingYetReportsSuccess) {
  auto center = MakeCenter();
  // Null arguments are ignored with a success result, so the return value alone does not prove
  // that something was stored. Remove reports FALSE for a null key.
  EXPECT_EQ(center->Set(nullptr, "v"), TRUE);
  EXPECT_EQ(center->Set("k", nullptr), TRUE);
  EXPECT_EQ(center->Size(), 0u);
}

TEST(ConfigCenterNet, GetHonoursTheCallersLength) {
  auto center = MakeCenter();
  center->Set("k", "hello");  // 5 bytes
  struct Case {
    uint32_t offered;
    BOOL result;
    uint32_t length_after;
  };
  // "hello" fits from 6 bytes on, 5 characters and the terminator. On both outcomes the length
  // becomes 5, so after a failure the caller has to offer one byte more than it was told.
  const Case cases[] = {{0, FALSE, 5}, {5, FALSE, 5}, {6, TRUE, 5}, {64, TRUE, 5}};
  for (const Case& c : cases) {
    char buffer[64];
    // The fill makes any byte copied by a failed call visible.
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t length = c.offered;
    EXPECT_EQ(center->Get("k", buffer, &length), c.result) << c.offered;
    EXPECT_EQ(length, c.length_after) << c.offered;
    if (c.result) {
      EXPECT_STREQ(buffer, "hello");
    } else {
      EXPECT_EQ(buffer[0], 'x') << "nothing copied when the buffer is too small";
    }
  }
}

TEST(ConfigCenterNet, FailedGetLeavesLengthUntouched) {
  auto center = MakeCenter();
  center->Set("k", "v");
  char buffer[8];
  uint32_t length = 8;
  EXPECT_EQ(center->Get("missing", buffer, &length), FALSE);
  // A missing key does not report a length, unlike a buffer that is too small. A caller can tell
  // the two failures apart by whether the length changed, provided the offered one differs from
  // the value's.
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(center->Get(nullptr, buffer, &length), FALSE);
  EXPECT_EQ(center->Get("k", nullptr, &length), FALSE);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(center->Get("k", buffer, nullptr), FALSE);
}

TEST(ConfigCenterNet, RemoveAndClear) {
  auto center = MakeCenter();
  center->Set("a", "1");
  center->Set("b", "2");
  // Removing something that is not there reports FALSE, so the result tells whether a key was
  // really dropped.
  EXPECT_EQ(center->Remove("missing"), FALSE);
  EXPECT_EQ(center->Remove(nullptr), FALSE);
  EXPECT_EQ(center->Remove("a"), TRUE);
  EXPECT_EQ(center->Size(), 1u);
  EXPECT_EQ(NetValue(center.get(), "a"), "<missing>");
  EXPECT_EQ(center->Clear(), TRUE);
  EXPECT_EQ(center->Size(), 0u);
  EXPECT_EQ(NetValue(center.get(), "b"), "<missing>");
}

// ---- Conversions ----

struct BoolCase {
  // When ok is false, value is not looked at; the loop expects the marker instead.
  const char* text;
  bool ok;
  BOOL value;
};

TEST(ConfigCenterConversion, TruthTexts) {
  // The whole text must be "true" or "false" in any mix of cases. Digits, other words, surrounding
  // blanks and longer texts that begin correctly are refused.
  const BoolCase cases[] = {
      {"true", true, TRUE},   {"True", true, TRUE},    {"TRUE", true, TRUE},   {"tRuE", true, TRUE},
      {"false", true, FALSE}, {"FALSE", true, FALSE},  {"fAlSe", true, FALSE}, {"1", false, 0},
      {"0", false, 0},        {"yes", false, 0},       {"no", false, 0},       {" true", false, 0},
      {"true ", false, 0},    {"falsee", false, 0},    {"truetrue", false, 0}, {"", false, 0},
      {"tru", false, 0},      {"TRUE\t", false, 0},
  };
  auto center = MakeCenter();
  for (const BoolCase& c : cases) {
    center->Set("b", c.text);
    // 7 is neither TRUE nor FALSE, so it survives only if the getter does not write.
    BOOL out = 7;
    EXPECT_EQ(center->GetBool("b", &out), c.ok ? TRUE : FALSE) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.value : 7) << '"' << c.text << "\": out unchanged on failure";
  }
}

struct IntCase {
  const char* text;
  bool ok;
  int64_t value;
};

TEST(ConfigCenterConversion, Integers) {
  // The accepted shape is an optional minus, then either a single 0 or digits that do not start
  // with 0. That is why "-0" passes while "007" and "+5" do not. The range cases sit one step
  // outside each limit.
  const IntCase cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"42", true, 42},
      {"-42", true, -42},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      // Shaped like an integer but out of range: refused, not a made-up value.
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"18446744073709551615", false, 0},
      {"99999999999999999999999999", false, 0},
      // Not an integer text.
      {"007", false, 0},
      {"00", false, 0},
      {"+5", false, 0},
      {"1.0", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"--1", false, 0},
      {"1 2", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"0x10", false, 0},
      {"ff", false, 0},
      {"1e3", false, 0},
      {"12abc", false, 0},
      {"abc", false, 0},
  };
  auto center = MakeCenter();
  for (const IntCase& c : cases) {
    center->Set("i", c.text);
    // 77 is not the value of any row, so a write on failure cannot go unnoticed.
    int64_t out = 77;
    EXPECT_EQ(center->GetInt64("i", &out), c.ok ? TRUE : FALSE) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.value : 77) << '"' << c.text << '"';
  }
}

struct DoubleCase {
  const char* text;
  bool ok;
  double value;
};

TEST(ConfigCenterConversion, Doubles) {
  // The shape is that of an integer, optionally followed by a point and at least one digit.
  // Exponents, hexadecimal and the words for infinity and not-a-number are refused, although
  // strtod would accept them.
  const DoubleCase cases[] = {
      {"0.5", true, 0.5},
      {"-0.25", true, -0.25},
      {"3", true, 3.0},
      {"0", true, 0.0},
      {"42", true, 42.0},
      {"0.1", true, 0.1},
      {"-12.125", true, -12.125},
      {"1.7976931348623157", true, 1.7976931348623157},
      {".5", false, 0},
      {"5.", false, 0},
      {"1e3", false, 0},
      {"1E3", false, 0},
      {"00.1", false, 0},
      {"01", false, 0},
      {"+1.5", false, 0},
      {"1.5.2", false, 0},
      {"-", false, 0},
      {"-.5", false, 0},
      {"", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x1p3", false, 0},
      {"1,5", false, 0},
      {" 1.5", false, 0},
  };
  auto center = MakeCenter();
  for (const DoubleCase& c : cases) {
    center->Set("d", c.text);
    double out = 77.0;
    EXPECT_EQ(center->GetDouble("d", &out), c.ok ? TRUE : FALSE) << '"' << c.text << '"';
    // Exact comparison is right here: the text and the literal must both round to the same nearest
    // double, even for 0.1.
    EXPECT_EQ(out, c.ok ? c.value : 77.0) << '"' << c.text << '"';
  }
}

TEST(ConfigCenterConversion, DoublesOutOfRange) {
  auto center = MakeCenter();
  double out = 77.0;
  // Beyond the largest double: refused rather than answered with infinity.
  center->Set("d", (std::string(400, '9')).c_str());
  // 400 nines are about 1e400, while the largest double is about 1.8e308.
  EXPECT_EQ(center->GetDouble("d", &out), FALSE);
  center->Set("d", ("-" + std::string(400, '9') + ".5").c_str());
  EXPECT_EQ(center->GetDouble("d", &out), FALSE);
  EXPECT_EQ(out, 77.0);
  // Below the smallest double: rounds to zero, as the nearest double is.
  center->Set("d", ("0." + std::string(400, '0') + "1").c_str());
  // 400 zeros after the point and then a 1 is 1e-401, far below the smallest subnormal of about
  // 4.9e-324. This end of the range counts as success, unlike the large end.
  EXPECT_EQ(center->GetDouble("d", &out), TRUE);
  EXPECT_EQ(out, 0.0);
  // A subnormal value is still represented.
  center->Set("d", ("0." + std::string(310, '0') + "1").c_str());
  // 310 zeros and a 1 give 1e-311, which lies between the smallest subnormal and the smallest
  // normal double, about 2.2e-308. A getter that took every underflow for an error would refuse
  // it.
  EXPECT_EQ(center->GetDouble("d", &out), TRUE);
  EXPECT_GT(out, 0.0);
  // For floating types, min() is the smallest normal value, not the most negative one.
  EXPECT_LT(out, std::numeric_limits<double>::min());
}

TEST(ConfigCenterConversion, HundredKilobyteDigitStringIsRefusedWithoutExhaustingTheStack) {
  // 102400 digits. A matcher that recursed once per character could run out of stack on a text
  // this long.
  const std::string digits(100 * 1024, '7');
  auto center = MakeCenter();
  center->Set("huge", digits.c_str());
  int64_t i = 5;
  double d = 5.0;
  BOOL b = 5;
  EXPECT_EQ(center->GetInt64("huge", &i), FALSE);
  EXPECT_EQ(center->GetDouble("huge", &d), FALSE);
  EXPECT_EQ(center->GetBool("huge", &b), FALSE);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(d, 5.0);
  // The shape is right; only the range is not.
  EXPECT_TRUE(CConfigCenter::IsInt64(digits));
  EXPECT_TRUE(CConfigCenter::IsDouble(digits));
  // A long fraction is fine: it rounds to the nearest double.
  center->Set("long", ("1." + digits).c_str());
  // This also shows that the typed net getters are not bound to the 512-byte limit of the local
  // ones.
  EXPECT_EQ(center->GetDouble("long", &d), TRUE);
  EXPECT_NEAR(d, 1.7777777777777777, 1e-15);
  // A long malformed text is refused as quickly.
  center->Set("bad", (digits + "x").c_str());
  EXPECT_EQ(center->GetInt64("bad", &i), FALSE);
  // A point must be followed by a digit, and here that shows only at the very end of the text.
  EXPECT_FALSE(CConfigCenter::IsDouble(digits + "." ));
}

TEST(ConfigCenterConversion, TypedGettersRefuseNullAndMissing) {
  auto center = MakeCenter();
  // "1" is a good integer and a good double, so for those two getters the null out pointer is the
  // sole reason to refuse.
  center->Set("k", "1");
  int64_t i = 3;
  EXPECT_EQ(center->GetInt64(nullptr, &i), FALSE);
  EXPECT_EQ(center->GetInt64("k", nullptr), FALSE);
  EXPECT_EQ(center->GetInt64("missing", &i), FALSE);
  EXPECT_EQ(i, 3);
  BOOL b = 3;
  EXPECT_EQ(center->GetBool("k", nullptr), FALSE);
  EXPECT_EQ(center->GetBool("missing", &b), FALSE);
  double d = 3;
  EXPECT_EQ(center->GetDouble("k", nullptr), FALSE);
  EXPECT_EQ(center->GetDouble("missing", &d), FALSE);
}

// ---- Counters ----

TEST(ConfigCenterCounters, StepAndCreate) {
  auto center = MakeCenter();
  // A counter starts at 0 when first used and the new value is returned: 0+5=5, 5+3=8, 8-10=-2.
  // "fresh" shows that a decrement creates one too.
  EXPECT_EQ(center->LocalUserInt64IncByCount("c", 5), 5);
  EXPECT_EQ(center->LocalUserInt64IncByCount("c", 3), 8);
  EXPECT_EQ(center->LocalUserInt64DecByCount("c", 10), -2);
  EXPECT_EQ(center->LocalUserInt64DecByCount("fresh", 2), -2);
  EXPECT_EQ(center->LocalUserInt64IncByCount("zero", 0), 0);
  // A null name gives 0 whatever the step, which looks the same as a counter that stands at 0.
  EXPECT_EQ(center->LocalUserInt64IncByCount(nullptr, 9), 0);
  EXPECT_EQ(center->LocalUserInt64DecByCount(nullptr, 9), 0);
  // Counters are a collection of their own: neither store's clear touches them.
  center->Clear();
  center->LocalClear();
  // A step of 0 reads the counter without changing it; -2 is where the steps above left it.
  EXPECT_EQ(center->LocalUserInt64IncByCount("c", 0), -2);
  EXPECT_EQ(center->Size(), 0u);
  EXPECT_EQ(center->LocalSize(), 0u);
}

TEST(ConfigCenterCounters, WrapInTwosComplement) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  auto center = MakeCenter();
  EXPECT_EQ(center->LocalUserInt64IncByCount("w", kMax), kMax);
  // Signed overflow is undefined in C++, so the wrap from the largest to the smallest value has to
  // come from unsigned arithmetic or an atomic, not from a plain signed addition.
  EXPECT_EQ(center->LocalUserInt64IncByCount("w", 1), kMin);
  EXPECT_EQ(center->LocalUserInt64DecByCount("w", 1), kMax);
  // "m" starts at 0, and 0 minus -2^63 is 2^63, which wraps to -2^63 in 64 bits.
  EXPECT_EQ(center->LocalUserInt64DecByCount("m", kMin), kMin) << "negating the minimum wraps to itself";
}

// ---- Component identity ----

// Holds a center by value as the framework object does, aggregated into
// itself, and answers IID_IConfigCenter through it.
class FakeFrameworkObject final : public FRAMEWORKSDK::CFrameUnknown {
 public:
  // The base is constructed before the member, so GetOwner() can already be passed to the center
  // as its outer object.
  FakeFrameworkObject()
      : FRAMEWORKSDK::CFrameUnknown("FakeFramework", nullptr, nullptr), center(GetOwner(), cctest::kNoTestFile) {}
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override {
    // Must call the non-delegating form. The center's ordinary QueryInterface goes to its owner,
    // which is this object, and would come straight back here.
    if (iid == IID_IConfigCenter) return center.NonDelegatingQueryInterface(iid, out);
    return FRAMEWORKSDK::CFrameUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Held by value, so it lives exactly as long as this object and must not be deleted through its
  // own count.
  CConfigCenter center;
};

TEST(ConfigCenterIdentity, AggregatedCenterCountsOnTheFrameworkObject) {
  // There is no delete: the object ends itself when the last reference is released, so from here
  // on the ComPtr holders own it.
  auto* framework = new FakeFrameworkObject();
  FRAMEWORKSDK::ComPtr<IUnknown> root;
  // Takes the first reference; the count of 1 below shows that the object starts at 0.
  ASSERT_EQ(framework->NonDelegatingQueryInterface(IID_IUnknown, root.PutVoid()), S_OK);
  EXPECT_EQ(framework->GetReferenceCount(), 1);

  FRAMEWORKSDK::ComPtr<IConfigCenter> from_framework;
  ASSERT_EQ(root.As(IID_IConfigCenter, &from_framework), S_OK);
  EXPECT_EQ(from_framework.Get(), static_cast<IConfigCenter*>(&framework->center));
  // root and from_framework hold one reference each, both counted on the framework object.
  EXPECT_EQ(framework->GetReferenceCount(), 2);
  EXPECT_EQ(framework->center.GetReferenceCount(), 0) << "the inner count is not touched";

  FRAMEWORKSDK::ComPtr<IConfigCenter> from_center;
  ASSERT_EQ(from_framework.As(IID_IConfigCenter, &from_center), S_OK);
  EXPECT_EQ(from_center.Get(), from_framework.Get());
  EXPECT_EQ(framework->GetReferenceCount(), 3);

  // IID_IUnknown on the center's interface is the framework object's.
  FRAMEWORKSDK::ComPtr<IUnknown> unknown;
  ASSERT_EQ(from_center.As(IID_IUnknown, &unknown), S_OK);
  // COM identity: asking any interface of one object for IUnknown must give the same pointer, so
  // that clients can compare objects.
  EXPECT_EQ(unknown.Get(), root.Get());

  // The center's own property answerer is not reachable by id.
  void* out = reinterpret_cast<void*>(0x1);
  const _GUID other = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(from_center->QueryInterface(other, &out), E_NOINTERFACE);
  // A refused query clears the out pointer, replacing the non-null marker set above.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(framework->center.NonDelegatingQueryInterface(IID_IConfigCenter, nullptr), E_POINTER);
  // Dropping every holder ends the framework object and the center with it.
}

TEST(ConfigCenterIdentity, StandaloneCenterIsItsOwnOwner) {
  // Only the difference is checked, because objects made elsewhere in the process count as well.
  const int32_t before = FRAMEWORKSDK::CFrameBaseObject::m_cObjects.load();
  auto* center = new CConfigCenter(nullptr, cctest::kNoTestFile);
  EXPECT_EQ(FRAMEWORKSDK::CFrameBaseObject::m_cObjects.load(), before + 1);
  IConfigCenter* view = nullptr;
  // The center starts without a reference, so this call provides the single one that the Release
  // below gives back.
  ASSERT_EQ(center->NonDelegatingQueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&view)), S_OK);
  EXPECT_EQ(view, static_cast<IConfigCenter*>(center));
  EXPECT_EQ(center->GetReferenceCount(), 1);
  view->Set("k", "v");
  EXPECT_EQ(cctest::NetValue(view, "k"), "v");
  // Release returns the remaining count. At 0 the center has deleted itself, so neither view nor
  // center may be used after this line; the object count below confirms that it is gone.
  EXPECT_EQ(view->Release(), 0u);
  EXPECT_EQ(FRAMEWORKSDK::CFrameBaseObject::m_cObjects.load(), before);
}

}  // namespace
