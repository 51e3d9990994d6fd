/*
 * Checks the XML command functions and the WBASELIB value helpers by building elements, printing
 * them, loading the text back and comparing results. Most command tests follow one path: a command
 * is built in memory, turned into text by Print, and parsed by Load from a heap copy of exactly
 * its own length. Tests that depend on the bytes after the input call the parser directly, since
 * such a copy has none. Outputs usually start from a marker value, so that a refused call can be
 * seen to leave them alone. The tests share no state and can run in any order.
 */
#include "baselib/wxml_parser.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Stream printing leaves out indentation and line breaks, so the result is one line that can be
// compared exactly and loaded again.
std::string Print(const TiXmlElement& element) {
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  element.Accept(&printer);
  return printer.CStr();
}

// A heap copy of exactly text.size() bytes with no terminator, so that
// AddressSanitizer reports any read past the given length.
std::unique_ptr<char[]> ExactCopy(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size()]);
  std::memcpy(copy.get(), text.data(), text.size());
  return copy;
}

// The parser's stop pointer refers to the copy, which is freed on return, so its offset is carried
// over to text. With 5 bytes consumed the result is text.data() + 5. The result is only good while
// the caller's string lives; callers that pass a temporary string may only compare it with null.
const char* Load(TiXmlElement* element, const std::string& text) {
  auto copy = ExactCopy(text);
  const char* stop = WXmlParser_LoadCommand(element, copy.get(), static_cast<int>(text.size()));
  return stop ? text.data() + (stop - copy.get()) : nullptr;
}

// Other tests use this text as their known good input, so a change here also changes the
// truncation, length and page tests.
std::string SampleCommand() {
  TiXmlElement cmd("cmd");
  WXmlParser_SetCommand(&cmd, 1000);
  WXmlParser_SetVersion(&cmd, "1.0");
  WXmlParser_AddFieldValue(&cmd, "TerminalType", 3);
  WXmlParser_AddFieldValue(&cmd, "DeviceID", "dev-42");
  return Print(cmd);
}

TEST(WXmlParserTest, CommandPrintsAndLoadsBack) {
  std::string text = SampleCommand();
  EXPECT_EQ(text,
            "<cmd id=\"1000\" ver=\"1.0\"><TerminalType val=\"3\" /><DeviceID val=\"dev-42\" /></cmd>");

  // The element starts with an empty name; the root's name has to come from the loaded text, which
  // the final Print comparison confirms.
  TiXmlElement loaded("");
  const char* stop = Load(&loaded, text);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop, text.data() + text.size());

  uint16_t command = 0;
  EXPECT_STREQ(WXmlParser_GetCommand(&loaded, command), "1000");
  EXPECT_EQ(command, 1000);
  EXPECT_STREQ(WXmlParser_GetVersion(&loaded), "1.0");
  // Starts at a value the text does not hold, so the 3 can only come from the call.
  int32_t terminal = -1;
  EXPECT_STREQ(WXmlParser_GetFieldValue(&loaded, "TerminalType", terminal), "3");
  EXPECT_EQ(terminal, 3);
  char device[32] = {};
  EXPECT_STREQ(WXmlParser_GetFieldValue(&loaded, "DeviceID", device, sizeof device), "dev-42");
  EXPECT_STREQ(device, "dev-42");
  EXPECT_EQ(Print(loaded), text);
}

TEST(WXmlParserTest, FieldsKeepTheOrderOfAddingAndTheFirstOfANameWins) {
  TiXmlElement cmd("cmd");
  WXmlParser_AddFieldValue(&cmd, "B", "1");
  WXmlParser_AddFieldValue(&cmd, "A", -7);
  // A second field of the same name is appended and does not replace the first. Lookup by name
  // then finds the earlier one, so B reads as 1 although 2 was added later.
  WXmlParser_AddFieldValue(&cmd, "B", "2");
  EXPECT_EQ(Print(cmd), "<cmd><B val=\"1\" /><A val=\"-7\" /><B val=\"2\" /></cmd>");
  // A null buffer with size 0 asks only for the pointer to the text. The cast is needed to choose
  // between the char and wchar_t overloads.
  EXPECT_STREQ(WXmlParser_GetFieldValue(&cmd, "B", static_cast<char*>(nullptr), 0), "1");
  int32_t a = 0;
  WXmlParser_GetFieldValue(&cmd, "A", a);
  EXPECT_EQ(a, -7);
}

// Loads the printed form of `cmd` into a new element, as a peer would.
std::unique_ptr<TiXmlElement> Reloaded(const TiXmlElement& cmd) {
  // The check inside is an EXPECT because gtest's ASSERT macros return without a value and cannot
  // be used in a function that returns one.
  auto loaded = std::make_unique<TiXmlElement>("");
  EXPECT_NE(Load(loaded.get(), Print(cmd)), nullptr) << Print(cmd);
  return loaded;
}

TEST(WXmlParserTest, GuidFieldsRoundTrip) {
  // The leading zero of the first field must survive as a digit. The first two bytes of the array
  // form the fourth group, fedc, and the other six form the last group.
  const _GUID id = {0x0123abcd, 0x4567, 0x89ef, {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}};
  TiXmlElement cmd("cmd");
  EXPECT_EQ(WXmlParser_AddFieldValue(&cmd, "ConfID", id), TRUE);
  EXPECT_EQ(Print(cmd), "<cmd><ConfID val=\"{0123abcd-4567-89ef-fedc-ba9876543210}\" /></cmd>");

  auto loaded = Reloaded(cmd);
  _GUID read = {};
  EXPECT_STREQ(WXmlParser_GetFieldValue(loaded.get(), "ConfID", read),
               "{0123abcd-4567-89ef-fedc-ba9876543210}");
  EXPECT_TRUE(read == id);

  // The field's text is returned in each case; changes tells whether it was also accepted as a
  // GUID. The upper-case form must give the same value as the lower-case one.
  struct Case {
    const char* val;
    bool changes;
  } cases[] = {
      {"{0123ABCD-4567-89EF-FEDC-BA9876543210}", true},
      {"not a guid", false},
      {"{0123abcd-4567-89ef-fedc-ba987654321}", false},    // 37 characters
      {"{0123abcd-4567-89ef-fedc-ba98765432100}", false},  // 39 characters
      {"{0123abcd-4567-89ef-fedc-ba987654321g}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TiXmlElement other("cmd");
    WXmlParser_AddFieldValue(&other, "ConfID", c.val);
    // Differs from id, so equality with id proves a write, and equality with before proves that a
    // refused text did not leave a half-filled GUID.
    _GUID guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const _GUID before = guid;
    EXPECT_STREQ(WXmlParser_GetFieldValue(&other, "ConfID", guid), c.val);
    EXPECT_EQ(guid == id, c.changes) << c.val;
    if (!c.changes) {
      EXPECT_TRUE(guid == before) << c.val;
    }
  }
  _GUID untouched = id;
  EXPECT_EQ(WXmlParser_GetFieldValue(&cmd, "Missing", untouched), nullptr);
  EXPECT_EQ(WXmlParser_AddFieldValue(nullptr, "ConfID", id), FALSE);
}

TEST(WXmlParserTest, WideTextFieldsTravelAsUtf8) {
  // Characters of one to four UTF-8 bytes.
  const wchar_t* text = L"Zo\u00eb \u4f1a\u8bae \U0001F3A5\U0001F3A5\U0001F3A5";
  TiXmlElement cmd("cmd");
  EXPECT_EQ(WXmlParser_AddFieldValue(&cmd, "Topic", text), TRUE);
  EXPECT_STREQ(WXmlParser_GetFieldValue(&cmd, "Topic", static_cast<char*>(nullptr), 0),
               "Zo\xc3\xab \xe4\xbc\x9a\xe8\xae\xae "
               "\xf0\x9f\x8e\xa5\xf0\x9f\x8e\xa5\xf0\x9f\x8e\xa5");

  auto loaded = Reloaded(cmd);
  wchar_t wide[32];
  // An ASSERT, because wide is uninitialized until the call succeeds and the next line reads it.
  ASSERT_NE(WXmlParser_GetFieldValue(loaded.get(), "Topic", wide, 32), nullptr);
  EXPECT_EQ(std::wstring(wide), std::wstring(text));

  // The text has 10 wide characters where wchar_t holds a whole code point, as on Linux. A buffer
  // of 10 is therefore refused and one of 11 is just enough.
  const int length = static_cast<int>(std::wcslen(text));
  EXPECT_EQ(WXmlParser_GetFieldValue(loaded.get(), "Topic", wide, length), nullptr)
      << "no room for the terminator";
  EXPECT_NE(WXmlParser_GetFieldValue(loaded.get(), "Topic", wide, length + 1), nullptr);
  EXPECT_EQ(WXmlParser_GetFieldValue(loaded.get(), "Topic", static_cast<wchar_t*>(nullptr), 32),
            nullptr);
  EXPECT_EQ(WXmlParser_GetFieldValue(loaded.get(), "Missing", wide, 32), nullptr);
  EXPECT_EQ(WXmlParser_AddFieldValue(&cmd, "Topic", static_cast<const wchar_t*>(nullptr)), FALSE);

  // Nothing but four-byte characters: more than three bytes a character.
  EXPECT_EQ(WXmlParser_AddFieldValue(&cmd, "Emoji", L"\U0001F3A5\U0001F3A5\U0001F3A5"), TRUE);
  // Three characters become twelve bytes, so a conversion buffer sized at three bytes a character
  // would hold only nine of them.
  EXPECT_STREQ(WXmlParser_GetFieldValue(&cmd, "Emoji", static_cast<char*>(nullptr), 0),
               "\xf0\x9f\x8e\xa5\xf0\x9f\x8e\xa5\xf0\x9f\x8e\xa5");
}

// The returned text and the stored number can differ: for 65537 the caller gets the full text
// back, while the number is 65537 - 65536 = 1. Text without a number is refused and leaves the
// output alone.
TEST(WXmlParserTest, CommandNumberKeepsSixteenBits) {
  struct Case {
    const char* id;
    const char* result;  // null: refused
    uint16_t command;    // after the call (starts at 7)
  } cases[] = {
      {"65535", "65535", 65535},
      {"0", "0", 0},
      {"65537", "65537", 1},  // low 16 bits, as the peers have always read it
      {"abc", nullptr, 7},
      {"", nullptr, 7},
  };
  for (const auto& c : cases) {
    TiXmlElement cmd("cmd");
    cmd.SetAttribute("id", c.id);
    // No accepted case yields 7, so finding it afterwards means that nothing was written.
    uint16_t command = 7;
    const char* got = WXmlParser_GetCommand(&cmd, command);
    if (c.result) {
      EXPECT_STREQ(got, c.result) << c.id;
    } else {
      EXPECT_EQ(got, nullptr) << c.id;
    }
    EXPECT_EQ(command, c.command) << c.id;
  }
  // A missing attribute is treated like one that holds no number.
  TiXmlElement no_id("cmd");
  uint16_t command = 7;
  EXPECT_EQ(WXmlParser_GetCommand(&no_id, command), nullptr);
  EXPECT_EQ(command, 7);
}

TEST(WXmlParserTest, FieldIntoBufferNeedsRoomForTheTerminator) {
  TiXmlElement cmd("cmd");
  WXmlParser_AddFieldValue(&cmd, "Four", "abcd");
  WXmlParser_AddFieldValue(&cmd, "Five", "abcde");
  WXmlParser_AddFieldValue(&cmd, "NoVal", 1);
  // The child stays in place without its value, which separates "field present but no val" from
  // "no such field"; both must give null.
  cmd.FirstChildElement("NoVal")->RemoveAttribute("val");

  // Five bytes hold "abcd" and its terminator exactly, while "abcde" needs six.
  char buffer[5];
  // The fill leaves no zero byte in the buffer, so the terminator found below must have been
  // written by the call.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_STREQ(WXmlParser_GetFieldValue(&cmd, "Four", buffer, sizeof buffer), "abcd");
  EXPECT_STREQ(buffer, "abcd");

  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(WXmlParser_GetFieldValue(&cmd, "Five", buffer, sizeof buffer), nullptr);
  EXPECT_EQ(buffer[0], 'x') << "nothing copied when the text does not fit";
  // Size 0 is refused when there is a buffer, although the same size with a null buffer is the way
  // to ask for the text alone.
  EXPECT_EQ(WXmlParser_GetFieldValue(&cmd, "Four", buffer, 0), nullptr);

  EXPECT_STREQ(WXmlParser_GetFieldValue(&cmd, "Five", static_cast<char*>(nullptr), 0), "abcde");
  EXPECT_EQ(WXmlParser_GetFieldValue(&cmd, "Missing", buffer, sizeof buffer), nullptr);
  EXPECT_EQ(WXmlParser_GetFieldValue(&cmd, "NoVal", buffer, sizeof buffer), nullptr);
  int32_t v = 9;
  EXPECT_EQ(WXmlParser_GetFieldValue(&cmd, "NoVal", v), nullptr);
  EXPECT_EQ(v, 9);
}

// The outputs hold markers and cmd starts without children, so the checks after the calls show
// both that no output was written and that no half-made field was left behind.
TEST(WXmlParserTest, NullArgumentsFailWithoutTouchingAnything) {
  TiXmlElement cmd("cmd");
  uint16_t command = 3;
  int32_t value = 4;
  char buffer[8] = "keep";
  EXPECT_EQ(WXmlParser_LoadCommand(nullptr, "<cmd/>", 6), nullptr);
  EXPECT_EQ(WXmlParser_LoadCommand(&cmd, nullptr, 6), nullptr);
  EXPECT_EQ(WXmlParser_GetCommand(nullptr, command), nullptr);
  EXPECT_EQ(WXmlParser_SetCommand(nullptr, 1), FALSE);
  EXPECT_EQ(WXmlParser_GetVersion(nullptr), nullptr);
  EXPECT_EQ(WXmlParser_SetVersion(nullptr, "1.0"), FALSE);
  EXPECT_EQ(WXmlParser_SetVersion(&cmd, nullptr), FALSE);
  EXPECT_EQ(WXmlParser_AddFieldValue(nullptr, "a", "b"), FALSE);
  EXPECT_EQ(WXmlParser_AddFieldValue(&cmd, nullptr, "b"), FALSE);
  EXPECT_EQ(WXmlParser_AddFieldValue(&cmd, "a", static_cast<const char*>(nullptr)), FALSE);
  EXPECT_EQ(WXmlParser_AddFieldValue(nullptr, "a", 1), FALSE);
  EXPECT_EQ(WXmlParser_AddFieldValue(&cmd, nullptr, 1), FALSE);
  EXPECT_EQ(WXmlParser_GetFieldValue(nullptr, "a", buffer, sizeof buffer), nullptr);
  EXPECT_EQ(WXmlParser_GetFieldValue(&cmd, nullptr, value), nullptr);
  EXPECT_EQ(cmd.FirstChild(), nullptr) << "a refused field must not be appended";
  EXPECT_EQ(command, 3);
  EXPECT_EQ(value, 4);
  EXPECT_STREQ(buffer, "keep");

  // The results of these calls are not looked at; what counts is that they return normally and
  // that cmd still has no child.
  WBASELIB::TiXmlSetValue(nullptr, "a", "b");
  WBASELIB::TiXmlSetValue(&cmd, nullptr, "b");
  WBASELIB::TiXmlSetValue(&cmd, "a", nullptr);
  WBASELIB::TiXmlAddValue(&cmd, nullptr, "b");
  WBASELIB::TiXmlAddValue(&cmd, "a", nullptr);
  EXPECT_EQ(cmd.FirstChild(), nullptr);
  EXPECT_EQ(WBASELIB::TiXmlGetValue(nullptr, "a"), nullptr);
  EXPECT_EQ(WBASELIB::TiXmlGetValue(&cmd, nullptr), nullptr);
}

// Everything a peer might send that is not one well-formed "cmd" element.
TEST(WXmlParserTest, LoadRefusesWhatIsNotACommand) {
  struct Case {
    const char* name;
    // A std::string, because one case begins with a zero byte and needs its explicit length of 7;
    // a plain char pointer would end before the first tag.
    std::string text;
  } cases[] = {
      {"other root", "<answer id=\"1\"><a val=\"1\"/></answer>"},
      {"root name only starts with cmd", "<cmdx id=\"1\"/>"},
      {"plain text", "hello"},
      {"whitespace only", "   \r\n"},
      {"zero byte first", std::string("\0<cmd/>", 7)},
      {"unclosed root", "<cmd id=\"1\"><a val=\"1\"/>"},
      {"mismatched end tag", "<cmd id=\"1\"><a val=\"1\"></b></cmd>"},
      {"unquoted attribute", "<cmd id=1/>"},
      {"attribute without value", "<cmd id/>"},
      {"unterminated attribute", "<cmd id=\"1/>"},
      {"end tag first", "</cmd><cmd/>"},
      {"declaration", "<?xml version=\"1.0\"?><cmd id=\"1\"/>"},
      {"document type", "<!DOCTYPE cmd [<!ENTITY x \"y\">]><cmd id=\"1\"/>"},
      {"unterminated comment", "<cmd><!-- note </cmd>"},
      {"unterminated CDATA", "<cmd><a><![CDATA[x</a></cmd>"},
      {"ends inside a UTF-8 sequence", "<cmd id=\"1\">ab\xF0"},
      {"bad entity", "<cmd><a>&#x12zz;</a></cmd>"},
  };
  for (const auto& c : cases) {
    // A new element for each case, so that whatever a refused load leaves in it cannot affect the
    // next one.
    TiXmlElement element("");
    EXPECT_EQ(Load(&element, c.text), nullptr) << c.name;
  }
}

TEST(WXmlParserTest, EveryTruncationOfACommandIsRefused) {
  std::string text = SampleCommand();
  // Runs from one byte up to all but the last. Even the longest cut lacks the final '>' of the
  // root's end tag, so no prefix is a complete command.
  for (size_t n = 1; n < text.size(); ++n) {
    TiXmlElement element("");
    EXPECT_EQ(Load(&element, text.substr(0, n)), nullptr) << "first " << n << " bytes";
  }
  TiXmlElement element("");
  // Zero and negative lengths are passed directly, since Load always takes the length from its
  // string.
  EXPECT_EQ(WXmlParser_LoadCommand(&element, text.data(), 0), nullptr);
  EXPECT_EQ(WXmlParser_LoadCommand(&element, text.data(), -1), nullptr);
}

TEST(WXmlParserTest, LoadReadsOnlyTheGivenLength) {
  std::string text = SampleCommand();
  // The bytes after the given length would make it a different command.
  std::string longer = text + "<cmd id=\"2\"/>";
  TiXmlElement element("");
  // Called without Load, whose exact copy would drop the second command that must lie just behind
  // the given length.
  const char* stop = WXmlParser_LoadCommand(&element, longer.data(), static_cast<int>(text.size()));
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop, longer.data() + text.size());
  EXPECT_EQ(element.FirstChildElement("TerminalType") != nullptr, true);
}

// Trailing bytes inside the length are left to the caller: the result points
// just past the root element.
TEST(WXmlParserTest, LoadStopsJustAfterTheRootElement) {
  std::string text = SampleCommand();
  std::string with_tail = text + "\r\nnext";
  TiXmlElement element("");
  // The line break and "next" are not an error. The result points at the '\r', so a caller can go
  // on from there with the rest of its input.
  const char* stop = Load(&element, with_tail);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop, with_tail.data() + text.size());
}

// The input ends where a page ends and the next page may not be read at all:
// any read past the given length faults, with or without a sanitizer.
TEST(WXmlParserTest, LoadNeverReadsPastTheEndOfThePage) {
  const long page = sysconf(_SC_PAGESIZE);
  char* pages = static_cast<char*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  // With the second page closed to all access, the first byte after the input belongs to a page
  // that faults on reading.
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  // The two broken texts end where a parser is tempted to look further: 0xF0 announces a four-byte
  // character of which one byte is present, and the attribute value has no closing quote.
  for (const std::string& text : {SampleCommand(), std::string("<cmd id=\"1\">ab\xF0"),
                                  std::string("<cmd id=\"1\"><a val=\"x")}) {
    // Places the text so that its last byte is the last byte of the readable page.
    char* start = pages + page - text.size();
    std::memcpy(start, text.data(), text.size());
    TiXmlElement element("");
    const char* stop = WXmlParser_LoadCommand(&element, start, static_cast<int>(text.size()));
    if (text == SampleCommand()) {
      // One past the last byte is the right result here; the pointer is only compared, as reading
      // through it would fault.
      EXPECT_EQ(stop, pages + page);
    } else {
      EXPECT_EQ(stop, nullptr);
    }
  }
  munmap(pages, 2 * page);
}

// The root counts as the first level, which is why both loops start at 1. Depth 3 with "<a>" and
// "</a>" gives <cmd><a><a></a></a></cmd>. An empty close leaves the inner elements open.
std::string Nested(int depth, const std::string& open, const std::string& close) {
  std::string text = "<cmd>";
  for (int i = 1; i < depth; ++i) text += open;
  for (int i = 1; i < depth; ++i) text += close;
  return text + "</cmd>";
}

// The limit itself is allowed: a depth of kXmlCommandMaxDepth loads and one level more is refused.
TEST(WXmlParserTest, NestingIsLimited) {
  TiXmlElement at_limit("");
  EXPECT_NE(Load(&at_limit, Nested(kXmlCommandMaxDepth, "<a>", "</a>")), nullptr);
  TiXmlElement over("");
  EXPECT_EQ(Load(&over, Nested(kXmlCommandMaxDepth + 1, "<a>", "</a>")), nullptr);
}

// Nesting deep enough to overflow the parser's stack, also hidden behind
// things that look like end tags but are not.
TEST(WXmlParserTest, HostileNestingFailsQuickly) {
  const int deep = 200000;
  // The first case is well formed, so depth is the only reason to refuse it. In the last five,
  // text that resembles an end tag follows each opening tag; a depth count that took it for real
  // would go up and down by one and never reach the limit.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"plain", Nested(deep, "<a>", "</a>")},
      {"unclosed", Nested(deep, "<a>", "")},
      {"empty-tag text in values", Nested(deep, "<a v=\"/>\">", "")},
      {"end tags in values", Nested(deep, "<a v='</a>'>", "")},
      {"end tags in comments", Nested(deep, "<a><!--</a>-->", "")},
      {"end tags in CDATA", Nested(deep, "<a><![CDATA[</a>]]>", "")},
      {"empty-tag text in text", Nested(deep, "<a>/>", "")},
  };
  for (const auto& c : cases) {
    TiXmlElement element("");
    EXPECT_EQ(Load(&element, c.text), nullptr) << c.name;
  }
}

TEST(WXmlParserTest, AttributesPerElementAreLimited) {
  // Numbered names keep the attributes distinct, so a refusal cannot be blamed on a repeated name.
  // For n = 2 the text is <cmd a0="1" a1="1"/>.
  auto with_attributes = [](int n) {
    std::string text = "<cmd";
    for (int i = 0; i < n; ++i) text += " a" + std::to_string(i) + "=\"1\"";
    return text + "/>";
  };
  TiXmlElement at_limit("");
  // As with nesting, the limit itself is still accepted.
  EXPECT_NE(Load(&at_limit, with_attributes(kXmlCommandMaxAttributes)), nullptr);
  TiXmlElement over("");
  EXPECT_EQ(Load(&over, with_attributes(kXmlCommandMaxAttributes + 1)), nullptr);

  // Tens of thousands of attributes would keep the parser busy for seconds;
  // the pre-check refuses them before the parser sees them.
  TiXmlElement hostile("");
  EXPECT_EQ(Load(&hostile, with_attributes(50000)), nullptr);
}

TEST(WXmlParserTest, CommentsCdataAndEntitiesInsideACommandAreFine) {
  // The limits and refusals must not catch ordinary XML: single quotes, white space between
  // elements, and a comment whose "</cmd>" must not end the root.
  std::string text =
      "<cmd id='7' ver=\"1.0\">\n  <!-- a note with </cmd> in it -->\n"
      "  <Name val=\"a &amp; b &lt;c&gt;\"/>\n  <Blob><![CDATA[<not> a tag]]></Blob>\n</cmd>";
  TiXmlElement element("");
  ASSERT_NE(Load(&element, text), nullptr);
  uint16_t command = 0;
  WXmlParser_GetCommand(&element, command);
  EXPECT_EQ(command, 7);
  // Entities in an attribute are already decoded when the value is read, while the CDATA content
  // below comes back as it stands, with its angle brackets.
  EXPECT_STREQ(WXmlParser_GetFieldValue(&element, "Name", static_cast<char*>(nullptr), 0),
               "a & b <c>");
  EXPECT_STREQ(WBASELIB::TiXmlGetValue(&element, "Blob"), "<not> a tag");
}

TEST(WXmlValueTest, SetAddsOnceThenReplaces) {
  TiXmlElement config("Config");
  WBASELIB::TiXmlSetValue(&config, "Server", "a.example");
  WBASELIB::TiXmlSetValue(&config, "Server", "b.example");
  EXPECT_EQ(Print(config), "<Config><Server>b.example</Server></Config>");

  // A child without text gets a text node.
  config.LinkEndChild(new TiXmlElement("Empty"));
  WBASELIB::TiXmlSetValue(&config, "Empty", "now");
  EXPECT_STREQ(WBASELIB::TiXmlGetValue(&config, "Empty"), "now");

  // Adding appends a second Server, unlike setting, which changed the existing one; reading still
  // finds the first.
  WBASELIB::TiXmlAddValue(&config, "Server", "c.example");
  EXPECT_STREQ(WBASELIB::TiXmlGetValue(&config, "Server"), "b.example") << "first of the name";
}

TEST(WXmlValueTest, IntegersAreWrittenInDecimal) {
  TiXmlElement config("Config");
  WBASELIB::TiXmlSetElementValue(&config, "Level", -5);
  WBASELIB::TiXmlAddElementValue(&config, "Port", 8080);
  WBASELIB::TiXmlAddElementValue(&config, "Name", "x");
  // Setting again keeps Level in its first place although Port and Name came later. INT32_MIN is
  // the edge case for the digits, since its positive counterpart does not fit in an int32_t.
  WBASELIB::TiXmlSetElementValue(&config, "Level", INT32_MIN);
  EXPECT_EQ(Print(config),
            "<Config><Level>-2147483648</Level><Port>8080</Port><Name>x</Name></Config>");
}

// Reading takes the leading number and ignores what follows, so "12abc" gives 12. Text without a
// number gives 0 and still counts as found, unlike a command id. Integers out of range stop at the
// nearest limit: 99999999999 becomes 2147483647.
TEST(WXmlValueTest, NumbersAreRead) {
  struct Case {
    const char* text;
    int32_t as_int;
    double as_double;
  } cases[] = {
      {"42", 42, 42.0},
      {"-5", -5, -5.0},
      {"2.5", 2, 2.5},
      {"12abc", 12, 12.0},
      {"abc", 0, 0.0},
      {"99999999999", INT32_MAX, 99999999999.0},
      {"-99999999999", INT32_MIN, -99999999999.0},
  };
  for (const auto& c : cases) {
    TiXmlElement config("Config");
    WBASELIB::TiXmlAddValue(&config, "V", c.text);
    // Not a result of any case, so the 0 read from "abc" is known to be written, while a missing
    // element leaves the 77 in place.
    int32_t i = 77;
    double d = 77;
    EXPECT_STREQ(WBASELIB::TiXmlGetElementValue(&config, "V", i), c.text);
    EXPECT_STREQ(WBASELIB::TiXmlGetElementValue(&config, "V", d), c.text);
    EXPECT_EQ(i, c.as_int) << c.text;
    EXPECT_DOUBLE_EQ(d, c.as_double) << c.text;
  }
  TiXmlElement config("Config");
  int32_t i = 77;
  EXPECT_EQ(WBASELIB::TiXmlGetElementValue(&config, "Missing", i), nullptr);
  EXPECT_EQ(i, 77);
}

// Text that does not fit is cut here, where WXmlParser_GetFieldValue refuses it. Size 4 keeps
// "abc" and the terminator, and size 7 is the first to hold all six characters. The returned
// pointer still gives the whole text.
TEST(WXmlValueTest, TextIntoBufferIsAlwaysTerminated) {
  TiXmlElement config("Config");
  WBASELIB::TiXmlAddValue(&config, "V", "abcdef");
  struct Case {
    int size;
    const char* copied;
  } cases[] = {{1, ""}, {4, "abc"}, {6, "abcde"}, {7, "abcdef"}, {32, "abcdef"}};
  for (const auto& c : cases) {
    // Exactly `size` bytes, so writing a terminator past them is reported.
    std::unique_ptr<char[]> buffer(new char[c.size]);
    std::memset(buffer.get(), 'x', c.size);
    EXPECT_STREQ(WBASELIB::TiXmlGetElementValue(&config, "V", buffer.get(), c.size), "abcdef");
    EXPECT_STREQ(buffer.get(), c.copied) << "size " << c.size;
  }
  char keep[4] = "old";
  // Size 0 has no room even for a terminator, so the call fails and leaves the buffer as it was.
  EXPECT_EQ(WBASELIB::TiXmlGetElementValue(&config, "V", keep, 0), nullptr);
  EXPECT_EQ(WBASELIB::TiXmlGetElementValue(&config, "Missing", keep, sizeof keep), nullptr);
  EXPECT_STREQ(keep, "old");
}

}  // namespace
