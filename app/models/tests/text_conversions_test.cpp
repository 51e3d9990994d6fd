/*
 * Checks the text conversions between UTF-8 strings and the forms the records use: narrow and wide
 * strings, fixed arrays and lists. Most tests start from a known old value, run a table of cases
 * and check both the result and what is left in the target, because bad or missing input must not
 * damage it. Writers into fixed arrays report kCopied, kTruncated or kRefused, and readers refuse
 * an array without a zero. The wide cases put one whole code point in each wchar_t, so they need a
 * 32-bit wchar_t, as on Linux.
 */
#include "app/models/text_conversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "app/models/tests/log_capture.h"
#include "vezororod/wnetwork/wnet_types.h"

namespace {

using zvmodels::FixedCopy;

const std::string kTextConversionsClef = "\xF0\x9D\x84\x9E";  // U+1D11E, four bytes
const std::string kHan = "\xE4\xB8\xAD";       // U+4E2D, three bytes

// The call returns true even where the old text stays: here true means there was a target to write
// to, not that the text changed. The wide counterpart below returns false in those cases.
TEST(TextConversionsTest, NarrowRecordTextReplacesOnlyWhenNonEmptyAndUtf8) {
  struct Case {
    std::string record;
    std::string expected;
  };
  const std::string before = "kept";
  // The surrogate bytes encode U+D800 and the last out-of-range ones U+110000, the first value
  // past the limit. The final case gives its length because a bare literal would end at the zero,
  // and the zero inside the text has to come through.
  const Case cases[] = {
      {"", before},
      {"new", "new"},
      {kTextConversionsClef + kHan, kTextConversionsClef + kHan},
      {"\xC3", before},                          // cut short
      {"a\xC0\xAF", before},                     // overlong '/'
      {"\xED\xA0\x80", before},                  // surrogate
      {"\xF4\x90\x80\x80", before},              // past U+10FFFF
      {"ok\x80", before},                        // stray continuation
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    // Reset for each case, so that a text accepted earlier cannot pass for the kept one.
    std::string text = before;
    EXPECT_TRUE(zvmodels::utf8ToMutableString(c.record, &text));
    EXPECT_EQ(text, c.expected) << c.record;
  }
  EXPECT_FALSE(zvmodels::utf8ToMutableString(std::string_view("x"), nullptr));
}

TEST(TextConversionsTest, ObjectTextIntoRecordTextRefusesMissingText) {
  std::string record = "record";
  EXPECT_FALSE(zvmodels::stringToUtf8(nullptr, &record));
  // The refused call must not clear the target; the same string is then overwritten by the call
  // that has both pointers.
  EXPECT_EQ(record, "record");
  const std::string text = kHan;
  EXPECT_FALSE(zvmodels::stringToUtf8(&text, nullptr));
  EXPECT_TRUE(zvmodels::stringToUtf8(&text, &record));
  EXPECT_EQ(record, kHan);
}

TEST(TextConversionsTest, WideRecordTextReplacesOnlyWhenItDecodes) {
  struct Case {
    std::wstring record;
    bool result;
    std::string expected;
  };
  const std::string before = "kept";
  // The braces matter: in parentheses, two values would mean a count and a character. One bad unit
  // refuses the whole text, so the 'a' before 0xD800 is not stored either.
  const Case cases[] = {
      {L"", false, before},
      {L"abc", true, "abc"},
      {std::wstring{static_cast<wchar_t>(0x1D11E), static_cast<wchar_t>(0x4E2D)}, true, kTextConversionsClef + kHan},
      {std::wstring{L'a', static_cast<wchar_t>(0xD800)}, false, before},
      {std::wstring{static_cast<wchar_t>(0x110000)}, false, before},
      {std::wstring{static_cast<wchar_t>(-1)}, false, before},
  };
  for (const Case& c : cases) {
    std::string text = before;
    EXPECT_EQ(zvmodels::wideToMutableString(c.record, &text), c.result);
    EXPECT_EQ(text, c.expected);
  }
  EXPECT_FALSE(zvmodels::wideToMutableString(std::wstring_view(L"x"), nullptr));
}

// Every fixed array keeps its terminator, is zeroed after the text and is
// never cut inside a character.
TEST(TextConversionsTest, NarrowArrayWriterTerminatesAndReportsTruncation) {
  struct Case {
    std::string text;
    FixedCopy result;
    std::string stored;
  };
  // Eight bytes hold seven of text. "abc" plus the four-byte clef is exactly 7 and fits; "abcd"
  // plus the clef is 8, so the clef goes as a whole and four bytes remain. "ab" with two
  // three-byte characters is also 8 and keeps the first, five bytes in all.
  const Case cases[] = {
      {"", FixedCopy::kCopied, ""},
      {"abcdefg", FixedCopy::kCopied, "abcdefg"},    // N - 1 bytes: fits
      {"abcdefgh", FixedCopy::kTruncated, "abcdefg"},  // exactly the width
      {"abcdefghijklmnop", FixedCopy::kTruncated, "abcdefg"},
      {"abc" + kTextConversionsClef, FixedCopy::kCopied, "abc" + kTextConversionsClef},
      {"abcd" + kTextConversionsClef, FixedCopy::kTruncated, "abcd"},  // not split
      {"ab" + kHan + kHan, FixedCopy::kTruncated, "ab" + kHan},
  };
  for (const Case& c : cases) {
    char field[8];
    // Filled with a non-zero byte so that the zeros checked below can only come from the writer.
    std::memset(field, 'X', sizeof field);
    EXPECT_EQ(zvmodels::stringToFixedUtf8(&c.text, field), c.result) << c.text;
    EXPECT_EQ(std::string(field), c.stored);
    // Looks at the whole tail, not just the terminator: for "abcd" that is bytes 4 to 7.
    for (size_t i = c.stored.size(); i < sizeof field; ++i) EXPECT_EQ(field[i], 0) << c.text << " at " << i;
  }
}

TEST(TextConversionsTest, NarrowArrayWriterLeavesArrayForMissingOrBadText) {
  char field[8] = "old";
  EXPECT_EQ(zvmodels::stringToFixedUtf8(nullptr, field), FixedCopy::kRefused);
  // The byte 0xFF never occurs in UTF-8. The valid 'a' before it is not stored, as the text is
  // checked before the array changes.
  const std::string bad = "a\xFF";
  EXPECT_EQ(zvmodels::stringToFixedUtf8(&bad, field), FixedCopy::kRefused);
  EXPECT_STREQ(field, "old");
  const std::string text = "x";
  // A size of zero leaves no room even for the terminator, so this is a refusal and not a
  // truncation.
  EXPECT_EQ(zvmodels::stringToUtf8Buffer(&text, field, 0), FixedCopy::kRefused);
  EXPECT_EQ(zvmodels::stringToUtf8Buffer(&text, nullptr, 8), FixedCopy::kRefused);
}

// A 16-character extension field: fifteen characters and the zero.
TEST(TextConversionsTest, WideArrayWriterTerminatesAndReportsTruncation) {
  struct Case {
    std::string text;
    FixedCopy result;
    std::wstring stored;
  };
  const std::wstring fifteen(15, L'e');
  // The limit counts characters, not bytes: fourteen letters and the clef are 18 bytes of UTF-8
  // but 15 wide characters, and fit. With fifteen letters the clef would be the sixteenth and is
  // dropped.
  const Case cases[] = {
      {"", FixedCopy::kCopied, L""},
      {std::string(15, 'e'), FixedCopy::kCopied, fifteen},
      {std::string(16, 'e'), FixedCopy::kTruncated, fifteen},
      {std::string(300, 'e'), FixedCopy::kTruncated, fifteen},
      {std::string(14, 'e') + kTextConversionsClef, FixedCopy::kCopied, std::wstring(14, L'e') + static_cast<wchar_t>(0x1D11E)},
      {std::string(15, 'e') + kTextConversionsClef, FixedCopy::kTruncated, fifteen},
  };
  for (const Case& c : cases) {
    wchar_t field[16];
    std::fill(std::begin(field), std::end(field), L'X');
    EXPECT_EQ(zvmodels::stringToFixedWide(&c.text, field), c.result) << c.text;
    EXPECT_EQ(std::wstring(field), c.stored);
    for (size_t i = c.stored.size(); i < 16; ++i) EXPECT_EQ(field[i], L'\0') << c.text << " at " << i;
  }
  wchar_t field[4] = L"old";
  // 0xC3 announces a two-byte character, but '(' is not a continuation byte.
  const std::string bad = "\xC3(";
  EXPECT_EQ(zvmodels::stringToFixedWide(&bad, field), FixedCopy::kRefused);
  EXPECT_EQ(zvmodels::stringToFixedWide(nullptr, field), FixedCopy::kRefused);
  EXPECT_EQ(std::wstring(field), L"old");
}

// The record's own arrays set the bound: a long file name keeps all its
// characters, an extension and a proxy password of the full width keep
// their terminators, an address link is cut before it overruns.
TEST(TextConversionsTest, RecordArraysKeepWholeNamesAndTheirTerminators) {
  // Zeroed first, so that a non-zero dwFileSize later would reveal a write past the extension.
  WFILELISTITEM item{};
  const std::string name(100, 'n');
  EXPECT_EQ(zvmodels::stringToFixedWide(&name, item.szDisplayName), FixedCopy::kCopied);
  EXPECT_EQ(std::wstring(item.szDisplayName).size(), 100u);
  // As many characters as the array has elements, which leaves none for the zero: the last
  // character has to give way.
  const std::string ext(WFILE_EXT_CHARS, 'x');
  EXPECT_EQ(zvmodels::stringToFixedWide(&ext, item.szFileExName), FixedCopy::kTruncated);
  EXPECT_EQ(item.szFileExName[WFILE_EXT_CHARS - 1], L'\0');
  EXPECT_EQ(item.dwFileSize, 0u);  // the field after it is untouched
  const std::string link(2000, 'l');
  EXPECT_EQ(zvmodels::stringToFixedUtf8(&link, item.szServerAddrLink), FixedCopy::kTruncated);
  EXPECT_EQ(std::strlen(item.szServerAddrLink), static_cast<size_t>(WFILE_ADDR_BYTES - 1));
  std::string back;
  EXPECT_TRUE(zvmodels::fixedWideToMutableString(item.szDisplayName, &back));
  EXPECT_EQ(back, name);

  WNET_PROXY proxy{};
  // Set before the texts are written, so that a write running over into the port would change it.
  proxy.wProxyPort = 1080;
  const std::string password(sizeof proxy.szProxyPassword, 'p');
  EXPECT_EQ(zvmodels::stringToFixedUtf8(&password, proxy.szProxyPassword), FixedCopy::kTruncated);
  EXPECT_EQ(proxy.szProxyPassword[sizeof proxy.szProxyPassword - 1], 0);
  const std::string host = "192.168.100.200";
  EXPECT_EQ(zvmodels::stringToFixedUtf8(&host, proxy.szProxyHost), FixedCopy::kCopied);
  EXPECT_EQ(proxy.wProxyPort, 1080);
  EXPECT_TRUE(zvmodels::fixedUtf8ToMutableString(proxy.szProxyHost, &back));
  EXPECT_EQ(back, host);
}

TEST(TextConversionsTest, ArrayReadersStopAtTheZeroAndRefuseUnterminatedArrays) {
  zvmodels::testing::LogCapture log;
  // No zero anywhere: reading this as an ordinary C string would run past its end.
  char narrow[4] = {'a', 'b', 'c', 'd'};
  std::string text = "kept";
  EXPECT_FALSE(zvmodels::fixedUtf8ToMutableString(narrow, &text));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(log.Contains("without its terminating zero"));

  wchar_t wide[3] = {L'x', L'y', L'z'};
  // Emptied so that the line from the narrow reader cannot satisfy the check on the wide one.
  log.Clear();
  EXPECT_FALSE(zvmodels::fixedWideToMutableString(wide, &text));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(log.Contains("without its terminating zero"));

  // Characters after the zero are leftovers and must not reach the text.
  char address[8] = {'h', 'o', 's', 't', 0, 'j', 'u', 'n'};
  EXPECT_TRUE(zvmodels::fixedUtf8ToMutableString(address, &text));
  EXPECT_EQ(text, "host");
  // An empty array reads successfully but does not clear the text, so "host" from the step before
  // is still there.
  char empty[4] = {};
  EXPECT_TRUE(zvmodels::fixedUtf8ToMutableString(empty, &text));
  EXPECT_EQ(text, "host");
  wchar_t name[8] = {static_cast<wchar_t>(0x4E2D), 0, L'j'};
  EXPECT_TRUE(zvmodels::fixedWideToMutableString(name, &text));
  EXPECT_EQ(text, kHan);
  EXPECT_FALSE(zvmodels::fixedWideToMutableString(name, nullptr));
  EXPECT_FALSE(zvmodels::utf8BufferToMutableString(nullptr, 4, &text));
}

TEST(TextConversionsTest, NarrowListKeepsPositionsWideListDropsEmptyElements) {
  const std::list<std::string> narrow = {"a", "", "\xFF", kHan};
  // The old element must be gone afterwards: the array is replaced, not added to.
  std::vector<std::string> array = {"stale"};
  ASSERT_TRUE(zvmodels::utf8ListToArray(&narrow, &array));
  // An element that is not UTF-8 becomes an empty string, so four go in, four come out and indexes
  // still match.
  EXPECT_EQ(array, (std::vector<std::string>{"a", "", "", kHan}));

  // Here the empty text and the lone surrogate 0xDC00 are left out: four elements become two, and
  // "cam" moves from index 3 to index 1.
  const std::list<std::wstring> wide = {L"mic", L"", std::wstring{static_cast<wchar_t>(0xDC00)}, L"cam"};
  ASSERT_TRUE(zvmodels::wideListToArray(&wide, &array));
  EXPECT_EQ(array, (std::vector<std::string>{"mic", "cam"}));

  // Writing into a record's list adds after what it already holds.
  std::list<std::string> out = {"first"};
  ASSERT_TRUE(zvmodels::arrayToUtf8List(&array, &out));
  EXPECT_EQ(out, (std::list<std::string>{"first", "mic", "cam"}));

  zvmodels::testing::LogCapture log;
  const std::vector<std::string> mixed = {"ok", "\xC3"};
  std::list<std::wstring> wide_out;
  // Succeeds although an element is lost; only the log line tells of the dropped one.
  ASSERT_TRUE(zvmodels::arrayToWideList(&mixed, &wide_out));
  EXPECT_EQ(wide_out, (std::list<std::wstring>{L"ok"}));
  EXPECT_TRUE(log.Contains("not UTF-8"));

  const std::list<std::string>* none = nullptr;
  EXPECT_FALSE(zvmodels::utf8ListToArray(none, &array));
  EXPECT_FALSE(zvmodels::utf8ListToArray(&narrow, nullptr));
  EXPECT_FALSE(zvmodels::wideListToArray(&wide, nullptr));
  EXPECT_FALSE(zvmodels::arrayToUtf8List(nullptr, &out));
  // Still the result of the wide conversion: the call with no source list did not empty it.
  EXPECT_EQ(array, (std::vector<std::string>{"mic", "cam"}));
}

// Random texts of every UTF-8 length go to wide text, to fixed arrays and
// back unchanged when they fit, and as a whole-character prefix when not.
TEST(TextConversionsTest, RandomTextsRoundTripThroughWideTextAndArrays) {
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 500; ++round) {
    std::wstring wide;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
      // One range for each UTF-8 length, picked with equal chance, so that long characters are as
      // common as ASCII. A uniform draw over all code points would give almost only four-byte
      // ones.
      static const uint32_t lo[] = {0x20, 0x80, 0x800, 0x10000};
      static const uint32_t hi[] = {0x7E, 0x7FF, 0xFFFF, 0x10FFFF};
      const int k = kind(rng);
      uint32_t c = std::uniform_int_distribution<uint32_t>(lo[k], hi[k])(rng);
      // Surrogates are not characters and would make the whole text refused; U+E000 is the next
      // valid value and also takes three bytes.
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xE000;
      wide.push_back(static_cast<wchar_t>(c));
    }
    std::string text;
    // Empty wide text returns false and leaves the new string empty, which is still the right text
    // for the steps below.
    ASSERT_EQ(zvmodels::wideToMutableString(wide, &text), !wide.empty());
    bool ok = false;
    // The outcome comes through the flag, since an empty result is also correct for an empty text.
    EXPECT_EQ(zvmodels::utf8ToWide(text, &ok), wide);
    EXPECT_TRUE(ok);

    char narrow[32];
    const FixedCopy narrow_result = zvmodels::stringToFixedUtf8(&text, narrow);
    std::string back;
    ASSERT_TRUE(zvmodels::fixedUtf8ToMutableString(narrow, &back));
    if (text.size() < sizeof narrow) {
      EXPECT_EQ(narrow_result, FixedCopy::kCopied);
      EXPECT_EQ(back, text);
    } else {
      EXPECT_EQ(narrow_result, FixedCopy::kTruncated);
      EXPECT_TRUE(zvmodels::isValidUtf8(back));
      EXPECT_EQ(text.compare(0, back.size(), back), 0);
      // Room for 31 bytes and at most 4 in a character: with 27 bytes stored the next character
      // would still have fitted, so a cut text holds at least 28.
      EXPECT_GT(back.size() + 4, sizeof narrow - 1);  // no more than one character left out
    }

    wchar_t field[24];
    const FixedCopy wide_result = zvmodels::stringToFixedWide(&text, field);
    std::string wide_back;
    zvmodels::fixedWideToMutableString(field, &wide_back);
    // 24 elements hold 23 characters and the zero. substr gives the whole text when it is shorter,
    // so one expected value serves both outcomes.
    const std::wstring expected = wide.substr(0, 23);
    EXPECT_EQ(wide_result, wide.size() <= 23 ? FixedCopy::kCopied : FixedCopy::kTruncated);
    EXPECT_EQ(std::wstring(field), expected);
  }
}

}  // namespace
