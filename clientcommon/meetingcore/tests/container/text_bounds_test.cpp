#include "clientcommon/meetingcore/container/text_bounds.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace meetingcore;

TEST(TextBounds, Utf8IsCutBeforeTheCharacterThatDoesNotFit) {
  struct Case {
    std::string text;
    size_t max;
    std::string expected;
  };
  const std::string e_acute = "\xC3\xA9";        // 2 bytes
  const std::string han = "\xE4\xB8\xAD";        // 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"a" + e_acute, 2, "a"},
      {"a" + e_acute, 3, "a" + e_acute},
      {han + han, 5, han},
      {emoji + "x", 3, ""},
      {emoji + "x", 4, emoji},
      {"", 0, ""},
      // Stray continuation bytes are no character to keep whole.
      {std::string(6, '\x80'), 3, std::string(3, '\x80')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(std::string(Utf8Prefix(c.text, c.max)), c.expected);
  }
}

TEST(TextBounds, FieldsNeverOverrunAndSayWhetherTheTextFitted) {
  char field[5];
  std::memset(field, 'x', sizeof field);
  EXPECT_FALSE(CopyUtf8Bounded(field, sizeof field, "ab\xE4\xB8\xAD"));  // 5 bytes, room for 4
  EXPECT_STREQ(field, "ab");
  EXPECT_TRUE(CopyUtf8Bounded(field, sizeof field, "abcd"));
  EXPECT_STREQ(field, "abcd");

  wchar_t wide[4];
  EXPECT_FALSE(CopyWideBounded(wide, 4, L"abcdef"));
  EXPECT_EQ(std::wstring(wide), L"abc");
}

TEST(TextBounds, ConversionsRoundTripAndReplaceMalformedBytes) {
  const std::string text = "K\xC3\xA9la \xE4\xB8\xAD \xF0\x9F\x98\x80";
  EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
  EXPECT_EQ(Utf8ToWide("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
  EXPECT_EQ(Utf8ToWide("a\xC3"), std::wstring(L"a\xFFFD"));  // truncated sequence
  // An overlong '/' and an encoded surrogate are not characters: each byte
  // becomes a replacement, never the character they pretend to be.
  EXPECT_EQ(Utf8ToWide("\xC0\xAF"), std::wstring(L"\xFFFD\xFFFD"));
  EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), std::wstring(L"\xFFFD\xFFFD\xFFFD"));
  EXPECT_EQ(Utf8ToWide(text, 3), L"K\xE9l");
  EXPECT_EQ(WideToUtf8(L"\x4E2D\x4E2D", 5), "\xE4\xB8\xAD");
}

}  // namespace
