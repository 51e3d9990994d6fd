/*
 * Checks the text conversion wrappers, the raw converter beneath them and the in-place case and
 * length helpers. The wrappers differ in their input and output types, so a template gives them
 * one untyped signature and a single table can drive them all. The main rule tested is that output
 * is either complete and followed by zeros or refused with result 0, and that nothing past the
 * stated size is written. Wrapper sizes and results count output units, while those of the raw
 * converter count bytes.
 */
#include "baselib/wstring_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace WBASELIB {
namespace {

// One wrapper seen through bytes: converts `input` into `units` output units
// at `out` and returns the wrapper's result.
using Converter = int (*)(const void* input, void* out, int units);

// The wrapper is a template argument, so each instance is a plain function that fits in a
// Converter pointer. The casts back from void must match the types of the wrapper's own
// parameters, which the F parameter enforces.
template <typename In, typename Out, int (*F)(const In*, Out*, int)>
int Adapt(const void* input, void* out, int units) {
  return F(static_cast<const In*>(input), static_cast<Out*>(out), units);
}

struct Wrapper {
  const char* name;
  Converter convert;
  // Width of one output unit, which turns a size in units into a buffer size in bytes. The 4 for
  // wchar_t holds on Linux.
  size_t unit_bytes;
};

const Wrapper kAnsiToUnicode{"ConvertAnsiToUnicode", Adapt<char, wchar_t, ConvertAnsiToUnicode>, 4};
const Wrapper kUtf8ToUnicode{"ConvertUtf8ToUnicode", Adapt<char, wchar_t, ConvertUtf8ToUnicode>, 4};
const Wrapper kUnicodeToUtf8{"ConvertUnicodeToUtf8", Adapt<wchar_t, char, ConvertUnicodeToUtf8>, 1};
const Wrapper kUnicodeToAnsi{"ConvertUnicodeToAnsi", Adapt<wchar_t, char, ConvertUnicodeToAnsi>, 1};
const Wrapper kUtf8ToAnsi{"ConvertUtf8ToAnsi", Adapt<char, char, ConvertUtf8ToAnsi>, 1};
const Wrapper kAnsiToUtf8{"ConvertAnsiToUtf8", Adapt<char, char, ConvertAnsiToUtf8>, 1};
const Wrapper kAnsiToUnicode16{"ConvertAnsiToUnicode16", Adapt<char, uint16_t, ConvertAnsiToUnicode16>, 2};

// "中文" in each form.
const char kGbText[] = "\xD6\xD0\xCE\xC4";
const char kUtf8Text[] = "\xE4\xB8\xAD\xE6\x96\x87";
const wchar_t kWideText[] = L"\u4e2d\u6587";
// The length is given because the text contains zero bytes; built from the pointer alone, the
// string would end after its first two bytes.
const std::string kWideBytes("\x2D\x4E\x00\x00\x87\x65\x00\x00", 8);

TEST(WStringConvertTest, ResultsAreAlwaysTerminatedOrRefused) {
  struct Case {
    const Wrapper* wrapper;
    const void* input;
    int units;            // output size in units
    int expected;         // result
    std::string written;  // bytes before the terminator
  } cases[] = {
      // GB2312 -> UTF-32LE: two characters need three units.
      {&kAnsiToUnicode, kGbText, 3, 2, kWideBytes},
      {&kAnsiToUnicode, kGbText, 2, 0, ""},  // exactly full: refused
      {&kAnsiToUnicode, kGbText, 1, 0, ""},
      {&kAnsiToUnicode, "ab", 3, 2, std::string("a\0\0\0b\0\0\0", 8)},
      // UTF-8 -> UTF-32LE
      {&kUtf8ToUnicode, kUtf8Text, 3, 2, kWideBytes},
      {&kUtf8ToUnicode, kUtf8Text, 2, 0, ""},
      {&kUtf8ToUnicode, "h\xC3\xA9llo", 6, 5, std::string("h\0\0\0\xE9\0\0\0l\0\0\0l\0\0\0o\0\0\0", 20)},
      {&kUtf8ToUnicode, "abc", 4, 3, std::string("a\0\0\0b\0\0\0c\0\0\0", 12)},
      {&kUtf8ToUnicode, "\xC3", 8, 0, ""},          // cut sequence
      {&kUtf8ToUnicode, "a\xFF" "b", 8, 0, ""},      // not UTF-8
      // UTF-32LE -> UTF-8
      {&kUnicodeToUtf8, kWideText, 7, 6, kUtf8Text},
      {&kUnicodeToUtf8, kWideText, 6, 0, ""},
      {&kUnicodeToUtf8, kWideText, 5, 0, ""},
      // UTF-8 -> GB2312
      {&kUtf8ToAnsi, kUtf8Text, 5, 4, kGbText},
      {&kUtf8ToAnsi, kUtf8Text, 4, 0, ""},
      {&kUtf8ToAnsi, "\xF0\x9F\x98\x80", 8, 0, ""},  // no GB2312 form
      // ASCII -> UTF-8: bytes above 127 fail
      {&kAnsiToUtf8, "abc", 4, 3, "abc"},
      {&kAnsiToUtf8, "abc", 3, 0, ""},
      {&kAnsiToUtf8, "a\xB0", 8, 0, ""},
      // wide -> ASCII
      {&kUnicodeToAnsi, L"Abc", 4, 3, "Abc"},
      {&kUnicodeToAnsi, L"Abc", 3, 0, ""},
      {&kUnicodeToAnsi, kWideText, 8, 0, ""},
      // ASCII -> UTF-16LE, no byte-order mark
      {&kAnsiToUnicode16, "NTLM", 5, 4, std::string("N\0T\0L\0M\0", 8)},
      {&kAnsiToUnicode16, "NTLM", 4, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wrapper->name) + " into " + std::to_string(c.units));
    // Three units of 4 bytes give 12 bytes: 8 of text for two characters, then 4 for the
    // terminator. The guard then starts at byte 12.
    const size_t bytes = c.units * c.wrapper->unit_bytes;
    // Output followed by a guard the converter must not touch.
    std::vector<uint8_t> out(bytes + 16, 0xCC);
    EXPECT_EQ(c.wrapper->convert(c.input, out.data(), c.units), c.expected);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), c.written.size()), c.written);
    // The whole rest of the output must be zero, not just one terminator. "NTLM" into 5 units of 2
    // bytes has its text in bytes 0 to 7 and zeros in 8 and 9. A refused conversion has no text,
    // so its entire output must read as zero and no partial result may remain.
    for (size_t i = c.written.size(); i < bytes; ++i) ASSERT_EQ(out[i], 0) << "byte " << i;
    for (size_t i = bytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << "guard " << i;
  }
}

TEST(WStringConvertTest, EmptyInputGivesAnEmptyResult) {
  // Filled with a visible character, so that a zero in the first place proves the call wrote it.
  wchar_t wide[4] = {L'x', L'x', L'x', L'x'};
  // Empty input gives 1 although no character was converted, whereas for other input the result
  // leaves the terminator out. A caller can thus tell empty text from a failure, which gives 0.
  EXPECT_EQ(ConvertUtf8ToUnicode("", wide, 4), 1);
  EXPECT_EQ(wide[0], 0);
  char narrow[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(ConvertUnicodeToUtf8(L"", narrow, 4), 1);
  EXPECT_EQ(narrow[0], 0);
  // No room: nothing is written.
  narrow[0] = 'x';
  EXPECT_EQ(ConvertAnsiToUtf8("", narrow, 0), 1);
  EXPECT_EQ(narrow[0], 'x');
  // For empty input a null output is accepted and still gives 1; with real text it gives 0, as the
  // next test shows.
  EXPECT_EQ(ConvertAnsiToUtf8("", nullptr, 4), 1);
}

TEST(WStringConvertTest, NullArgumentsAndUnknownCodePagesGiveZero) {
  char out[16];
  wchar_t wide[16];
  EXPECT_EQ(ConvertUtf8ToUnicode(nullptr, wide, 16), 0);
  EXPECT_EQ(ConvertUtf8ToUnicode("abc", nullptr, 16), 0);
  EXPECT_EQ(ConvertUnicodeToUtf8(nullptr, out, 16), 0);
  // A negative size is refused like a null pointer.
  EXPECT_EQ(ConvertUtf8ToAnsi("abc", out, -1), 0);
  EXPECT_EQ(StringConvert(nullptr, "UTF-8", "a", 1, out, 16), 0);
  EXPECT_EQ(StringConvert("UTF-8", nullptr, "a", 1, out, 16), 0);
  EXPECT_EQ(StringConvert("UTF-8", "UTF-8", nullptr, 1, out, 16), 0);
  EXPECT_EQ(StringConvert("UTF-8", "UTF-8", "a", 1, nullptr, 16), 0);
  EXPECT_EQ(StringConvert("NO-SUCH-CODE-PAGE", "UTF-8", "a", 1, out, 16), 0);
}

// Sizes and results are bytes here. "ab" in UTF-16LE takes 4 bytes plus a 2-byte terminator, so 6
// fits and 5 is refused, though the text alone would fit. In UTF-32LE the same text needs 8 + 4 =
// 12.
TEST(WStringConvertTest, RawConverterReservesATerminatorOfTheTargetsWidth) {
  struct Case {
    const char* to;
    int size;
    int expected;
  } cases[] = {
      {"UTF-8", 3, 2},    {"UTF-8", 2, 0},     {"UTF-16LE", 6, 4}, {"UTF-16LE", 5, 0},
      {"UTF-16LE", 4, 0}, {"UTF-32LE", 12, 8}, {"UTF-32LE", 11, 0}, {"UTF-32LE", 8, 0},
  };
  for (const auto& c : cases) {
    char out[32];
    // The fill is not zero, so the checks below can tell cleared bytes from untouched ones.
    std::memset(out, 0x7F, sizeof out);
    EXPECT_EQ(StringConvert("UTF-8", c.to, "ab", 2, out, c.size), c.expected)
        << c.to << " into " << c.size;
    for (int i = c.expected; i < c.size; ++i) EXPECT_EQ(out[i], 0) << c.to << " byte " << i;
    // The first byte past the stated size must keep the fill. The largest size is 12, so this
    // index stays inside the 32-byte array.
    EXPECT_EQ(out[c.size], 0x7F);
  }
}

// Only ASCII letters change. Digits, punctuation and the two bytes above 127 that form one GB2312
// character must pass through unchanged, or the character would be damaged.
TEST(WStringConvertTest, CaseFolding) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"abcXYZ09", "ABCXYZ09", "abcxyz09"},
      {"", "", ""},
      {"Mixed-Case_\xB0\xA1", "MIXED-CASE_\xB0\xA1", "mixed-case_\xB0\xA1"},
  };
  for (const auto& c : cases) {
    // Folding happens in place, so each direction gets its own writable copy of the literal.
    std::string up = c.text, low = c.text;
    EXPECT_STREQ(_strupr(up.data()), c.upper);
    EXPECT_STREQ(_strlwr(low.data()), c.lower);
  }
  EXPECT_EQ(_strupr(nullptr), nullptr);
  EXPECT_EQ(_strlwr(nullptr), nullptr);
}

// One character outside ASCII switches folding off for the whole string: the plain B and C after
// the accented letter stay in upper case too.
TEST(WStringConvertTest, WideLowerCaseTouchesOnlyAllAsciiText) {
  struct Case {
    std::wstring text;
    std::wstring expected;
  } cases[] = {
      {L"ABC-Def{0A}", L"abc-def{0a}"},
      {L"\u00C0BC", L"\u00C0BC"},  // not ASCII: left as it is
      {L"AB\u4e2d", L"AB\u4e2d"},
      {L"", L""},
      {std::wstring(300, L'Q'), std::wstring(300, L'q')},  // no length limit
  };
  for (auto& c : cases) {
    std::wstring t = c.text;
    EXPECT_EQ(_wcslwr(t.data()), t.data());
    // Comparing whole strings also covers their length, so a 300-character text must be folded to
    // its last character.
    EXPECT_EQ(t, c.expected);
  }
  EXPECT_EQ(_wcslwr(nullptr), nullptr);
}

// The length counts 16-bit units before the first zero unit, and a null pointer counts as 0. The
// buffer starts zeroed, so it reads as empty until the conversion fills it.
TEST(WStringConvertTest, U16StrLen) {
  uint16_t units[8] = {};
  EXPECT_EQ(u16strlen(nullptr), 0u);
  EXPECT_EQ(u16strlen(units), 0u);
  ASSERT_EQ(ConvertAnsiToUnicode16("user", units, 8), 4);
  EXPECT_EQ(u16strlen(units), 4u);
}

}  // namespace
}  // namespace WBASELIB
