/*
 * Checks the conversion between _GUID and its braced text form in both directions, for narrow and
 * wide text, along with comparison and creation. Buffers and GUIDs are filled with a known pattern
 * beforehand, so a call that fails can be shown to have written nothing. The final test chains the
 * functions: it creates GUIDs, formats them, parses them back and compares the result.
 */
#include "baselib/wguid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

namespace WBASELIB {
namespace {

// The root interface id, {00000000-0000-0000-c000-000000000046}.
constexpr _GUID kUnknownId = {0x00000000, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
// Mixes digits and letters, so that the letter case of the text matters in the parsing tests.
constexpr _GUID kSample = {0x09399b94, 0xa7e9, 0x4659, {0xaa, 0x64, 0x40, 0xbb, 0x81, 0xcd, 0xa6, 0x37}};
// Stands for an untouched result: a parse that fails must leave this value in place.
constexpr _GUID kSentinel = {0x5a5a5a5a, 0x5a5a, 0x5a5a, {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a}};

TEST(WGuidTest, TextFormNeedsRoomForTheTerminator) {
  // The text has 32 hex digits, 4 dashes and 2 braces, 38 characters. With the terminator it needs
  // 39, so size 38 yields 0 and size 39 yields 38, the length without the terminator.
  struct Case {
    int size;
    int expected;
  } cases[] = {{0, 0}, {38, 0}, {39, 38}, {64, 38}};
  for (const auto& c : cases) {
    char narrow[80];
    wchar_t wide[80];
    // The fill lets the failing sizes prove that not even the first character was written.
    std::memset(narrow, 'x', sizeof narrow);
    std::wmemset(wide, L'x', 80);
    EXPECT_EQ(StringFromGUID2(kSample, narrow, c.size), c.expected) << c.size;
    EXPECT_EQ(StringFromGUID2(kSample, wide, c.size), c.expected) << c.size;
    if (c.expected == 0) {
      EXPECT_EQ(narrow[0], 'x');  // nothing written
      EXPECT_EQ(wide[0], L'x');
    } else {
      EXPECT_STREQ(narrow, "{09399b94-a7e9-4659-aa64-40bb81cda637}");
      EXPECT_STREQ(wide, L"{09399b94-a7e9-4659-aa64-40bb81cda637}");
    }
  }
  char narrow[64];
  wchar_t wide[64];
  EXPECT_EQ(StringFromGUID2(kSample, static_cast<char*>(nullptr), 64), 0);
  EXPECT_EQ(StringFromGUID2(kSample, static_cast<wchar_t*>(nullptr), 64), 0);
  ASSERT_EQ(StringFromGUID2(kUnknownId, narrow, 64), 38);
  EXPECT_STREQ(narrow, "{00000000-0000-0000-c000-000000000046}");
  ASSERT_EQ(StringFromGUID2(kUnknownId, wide, 64), 38);
  EXPECT_STREQ(wide, L"{00000000-0000-0000-c000-000000000046}");
}

TEST(WGuidTest, GuidFromStringTable) {
  struct Case {
    const wchar_t* text;
    HRESULT expected;
    _GUID result;  // the GUID afterwards (kSentinel when unchanged)
  } cases[] = {
      {L"{09399b94-a7e9-4659-aa64-40bb81cda637}", S_OK, kSample},
      {L"{09399B94-A7E9-4659-AA64-40BB81CDA637}", S_OK, kSample},
      {L"{09399b94-A7e9-4659-aA64-40bB81cdA637}", S_OK, kSample},
      {L"{00000000-0000-0000-C000-000000000046}", S_OK, kUnknownId},
      // 37 and 39 characters
      {L"{09399b94-a7e9-4659-aa64-40bb81cda63}", S_FALSE, kSentinel},
      {L"{09399b94-a7e9-4659-aa64-40bb81cda6377}", S_FALSE, kSentinel},
      {L"", S_FALSE, kSentinel},
      // 38 characters that are not the form
      {L"x09399b94-a7e9-4659-aa64-40bb81cda637}", S_FALSE, kSentinel},
      {L"{09399b94-a7e9-4659-aa64-40bb81cda637)", S_FALSE, kSentinel},
      {L"{09399b94-a7e9-4659-aa64-40bb81cda63g}", S_FALSE, kSentinel},
      {L"{09399b94a-7e9-4659-aa64-40bb81cda637}", S_FALSE, kSentinel},
      {L"{09399b94-a7e9-4659-aa6440bb-81cda637}", S_FALSE, kSentinel},
      {L"{ 9399b94-a7e9-4659-aa64-40bb81cda637}", S_FALSE, kSentinel},
      {L"{+9399b94-a7e9-4659-aa64-40bb81cda637}", S_FALSE, kSentinel},
      {L"{0x399b94-a7e9-4659-aa64-40bb81cda637}", S_FALSE, kSentinel},
      {L"{09399b94-a7e9-4659-aa64-40bb81cda6\u0663\u0667}", S_FALSE, kSentinel},
      {L"{0000000000000000000000000000000000000}", S_FALSE, kSentinel},
  };
  for (const auto& c : cases) {
    // The overload for writable text may change its argument, so it gets a copy. The const
    // overload then parses the original, and both must agree on the result and on leaving the GUID
    // alone.
    std::wstring copy = c.text;
    _GUID g = kSentinel;
    EXPECT_EQ(GUIDFromString(copy.data(), &g), c.expected) << std::wstring(c.text).size();
    EXPECT_TRUE(g == c.result) << "case of length " << std::wstring(c.text).size();
    _GUID k = kSentinel;
    EXPECT_EQ(GUIDFromString(c.text, &k), c.expected);
    EXPECT_TRUE(k == c.result);
  }
}

TEST(WGuidTest, WritableTextIsLowerCasedInPlaceConstTextIsNot) {
  // Upper-case input makes the side effect visible: both calls succeed, but just the writable text
  // is changed.
  const wchar_t* upper = L"{09399B94-A7E9-4659-AA64-40BB81CDA637}";
  std::wstring writable = upper;
  _GUID g{};
  ASSERT_EQ(GUIDFromString(writable.data(), &g), S_OK);
  EXPECT_EQ(writable, L"{09399b94-a7e9-4659-aa64-40bb81cda637}");
  const std::wstring kept = upper;
  ASSERT_EQ(GUIDFromString(kept.c_str(), &g), S_OK);
  EXPECT_EQ(kept, upper);
}

TEST(WGuidTest, NullArgumentsAreInvalid) {
  _GUID g = kSentinel;
  wchar_t text[] = L"{09399b94-a7e9-4659-aa64-40bb81cda637}";
  // The cast picks the overload for writable text, as a bare nullptr would fit both.
  EXPECT_EQ(GUIDFromString(static_cast<wchar_t*>(nullptr), &g), E_INVALIDARG);
  EXPECT_EQ(GUIDFromString(text, nullptr), E_INVALIDARG);
  // A null target gives E_POINTER here, unlike the E_INVALIDARG of GUIDFromString.
  EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
  EXPECT_TRUE(g == kSentinel);
}

TEST(WGuidTest, EqualityComparesEveryByte) {
  for (size_t i = 0; i < sizeof(_GUID); ++i) {
    _GUID other = kSample;
    // Flips the lowest bit of one byte at a time, so a comparison that skipped any of the 16 bytes
    // would fail at that index.
    reinterpret_cast<uint8_t*>(&other)[i] ^= 0x01;
    EXPECT_FALSE(other == kSample) << "byte " << i;
    EXPECT_TRUE(other != kSample);
  }
  _GUID same = kSample;
  EXPECT_TRUE(same == kSample);
}

TEST(WGuidTest, CreatedGuidsAreRandomInEveryByteAndRoundTrip) {
  constexpr int kCount = 256;
  // Starting from the sentinel, a byte that CoCreateGuid left unwritten would be 0x5a in each GUID
  // and fail the spread check below.
  std::vector<_GUID> made(kCount, kSentinel);
  std::set<std::string> texts;
  for (auto& g : made) {
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    char text[64];
    ASSERT_EQ(StringFromGUID2(g, text, 64), 38);
    texts.insert(text);
    wchar_t wide[64];
    ASSERT_EQ(StringFromGUID2(g, wide, 64), 38);
    _GUID back = kSentinel;
    ASSERT_EQ(GUIDFromString(wide, &back), S_OK);
    EXPECT_TRUE(back == g);
  }
  // The set drops duplicates, so a full count means all 256 texts differ.
  EXPECT_EQ(texts.size(), static_cast<size_t>(kCount));
  // A GUID made of the time, the process id and a counter keeps some bytes
  // fixed across calls; random bytes take many values at every position.
  for (size_t i = 0; i < sizeof(_GUID); ++i) {
    std::set<uint8_t> values;
    for (const auto& g : made) values.insert(reinterpret_cast<const uint8_t*>(&g)[i]);
    // 256 random draws give about 162 distinct byte values on average, well above 64. Fixed bits
    // would fail: a byte with a constant half has at most 16 values, and one with two constant
    // bits has at most 64.
    EXPECT_GT(values.size(), 64u) << "byte " << i;
  }
}

}  // namespace
}  // namespace WBASELIB
