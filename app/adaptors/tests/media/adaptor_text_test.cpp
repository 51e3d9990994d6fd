// Names from the components' wide buffers to the windows' UTF-8 and back.
#include "app/adaptors/media/adaptor_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zvadaptors {
namespace {

// Reads the length from the lead byte, then checks that enough bytes follow and that each starts
// with the bits 10. For example 0xC3 >> 5 is 6, so two bytes; 0xE4 >> 4 is 14, so three. It does
// not look for overlong forms.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The limit is 255 bytes and only whole characters count: 127 x 2 = 254, 85 x 3 = 255, 63 x 4 =
// 252, and 1 + 84 x 3 = 253.
TEST(AdaptorText, LongNamesAreCutOnACharacterBoundaryWithinTheBytes) {
  struct Case {
    const char* what;
    std::wstring name;
    size_t bytes;
  };
  const Case cases[] = {
      {"300 ASCII characters", std::wstring(300, L'a'), 255},
      {"300 two-byte characters", std::wstring(300, L'\u00e9'), 254},
      {"300 three-byte characters", std::wstring(300, L'\u4e2d'), 255},
      {"four-byte characters", std::wstring(100, static_cast<wchar_t>(0x1F3A4)), 252},
      {"one ASCII then three-byte", L"a" + std::wstring(100, L'\u4e2d'), 253},
      {"short", L"Mic \u4e2d", 7},
      {"empty", L"", 0},
  };
  for (const Case& c : cases) {
    std::wstring buffer = c.name;
    // At least one zero always follows the name: 300 characters give a buffer of 301.
    buffer.resize(std::max<size_t>(buffer.size() + 1, kComponentNameChars), L'\0');
    const std::string got = WideNameToUtf8(buffer.data(), buffer.size());
    EXPECT_EQ(got.size(), c.bytes) << c.what;
    EXPECT_TRUE(ValidUtf8(got)) << c.what;
  }
}

TEST(AdaptorText, UnterminatedBuffersAndBadCharactersAreSafe) {
  wchar_t full[kComponentNameChars];
  for (wchar_t& c : full) c = L'x';  // no terminator anywhere
  EXPECT_EQ(WideNameToUtf8(full, kComponentNameChars).size(), 255u);
  // A lone surrogate and a value past the last code point each become U+FFFD, and the letter after
  // them survives.
  const wchar_t bad[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'k', 0};
  EXPECT_EQ(WideNameToUtf8(bad, 4), "\xEF\xBF\xBD\xEF\xBF\xBDk");
  EXPECT_EQ(WideNameToUtf8(nullptr, 10), "");
}

TEST(AdaptorText, TextsToTheComponentKeep255CharactersAndATerminator) {
  wchar_t out[kComponentNameChars];
  Utf8ToComponentText(std::string(300, 'z'), out);
  EXPECT_EQ(std::wstring(out).size(), 255u);
  EXPECT_EQ(out[255], L'\0');
  // The first three bytes are U+4E2D; the last one opens a two-byte character that never ends.
  Utf8ToComponentText("\xE4\xB8\xAD\xC3", out);  // a whole character, then a cut one
  EXPECT_EQ(std::wstring(out), std::wstring(L"\u4e2d\ufffd"));
  // An overlong spelling of "/", which must not turn into a slash.
  Utf8ToComponentText("\xC0\xAF", out);  // overlong
  EXPECT_EQ(out[0], L'\ufffd');
  Utf8ToComponentText("", out);
  EXPECT_EQ(out[0], L'\0');
}

}  // namespace
}  // namespace zvadaptors
