#include "clientcommon/meetingcore/room/room_text.h"

#include <gtest/gtest.h>

namespace {

// Cutting never splits a character; invalid bytes become U+FFFD.
TEST(RoomTextTest, BoundedCutsAtCharacterBoundaries) {
  struct Case {
    const char* in;
    size_t max;
    const char* out;
  };
  const Case cases[] = {
      {"abc", 10, "abc"},
      {"abc", 2, "ab"},
      {"a\xc3\xa4" "b", 2, "a"},                       // ä does not fit whole
      {"a\xc3\xa4" "b", 3, "a\xc3\xa4"},
      {"\xe6\x97\xa5\xe6\x97\xa5", 5, "\xe6\x97\xa5"},   // 日日 cut after the first
      {"\xf0\x9f\x98\x80x", 3, ""},                     // a 4-byte character
      {"a\xff" "b", 10, "a\xef\xbf\xbd" "b"},           // invalid byte replaced
      {"\xc3", 10, "\xef\xbf\xbd"},                     // truncated sequence
      {"\xed\xa0\x80", 10, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate is not UTF-8
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(roomtext::Bounded(c.in, c.max), c.out) << c.in << " / " << c.max;
  EXPECT_EQ(roomtext::Bounded(nullptr, 5), "");
}

TEST(RoomTextTest, WideConversions) {
  EXPECT_EQ(roomtext::WideFromUtf8("Cam \xc3\xa4\xf0\x9f\x98\x80", 255), std::wstring(L"Cam \u00e4\U0001F600"));
  EXPECT_FALSE(roomtext::WideFromUtf8("abc", 2).has_value());  // too long: refused, not cut
  EXPECT_TRUE(roomtext::WideFromUtf8("ab", 2).has_value());
  EXPECT_FALSE(roomtext::WideFromUtf8("a\xff", 10).has_value());
  EXPECT_FALSE(roomtext::WideFromUtf8(nullptr, 10).has_value());
  EXPECT_EQ(roomtext::Utf8FromWide(L"\u00e4\U0001F600"), "\xc3\xa4\xf0\x9f\x98\x80");
  EXPECT_EQ(roomtext::Utf8FromWide(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
}

}  // namespace
