// The configuration-center test file: which lines count, what the document
// stores, test mode, and malformed files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <string>

#include "vezororod/framework/config_center.h"
#include "vezororod/framework/tests/config_center_fixtures.h"

namespace {

using cctest::LocalValue;
using cctest::MapInquiry;
using cctest::NetValue;

// Writes small configuration files into a temporary folder, builds a CConfigCenter on them, and
// checks what it took in and whether it entered test mode. The constructor reads the file, so the
// text must be on disk first, and mode, sizes and log lines can be checked as soon as Load
// returns. Load also installs the fixture's scriptable inquiry, which lets a test steer
// conditional local values. An accepted file pins the configuration and later changes are dropped;
// an absent or refused one leaves an empty center that still accepts Set.
class ConfigTestFile : public ::testing::Test {
 protected:
  std::unique_ptr<CConfigCenter> Load(const std::string& text) {
    const std::string path = folder_.File("__configcentertest.json");
    {
      // Binary mode keeps \r and NUL bytes as given. The inner braces close and flush the stream
      // before the center opens the same path.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    auto center = std::make_unique<CConfigCenter>(nullptr, path.c_str());
    // The center is given a pointer to the fixture's own inquiry, so a test can go on changing the
    // answers after the load.
    center->SetPropInquiryInterface(&inquiry_);
    return center;
  }

  // GoogleTest builds a new fixture for each test, so a file written by one test cannot be picked
  // up by the next.
  cctest::TempFolder folder_;
  MapInquiry inquiry_;
};

TEST(ConfigTestFileLines, WhichLinesCount) {
  struct Case {
    const char* line;
    bool valid;
  };
  const Case cases[] = {
      {"", false},        {"   ", false},        {"\t \t", false},     {"#", false},
      {"# note", false},  {"  \t# note", false}, {"{", true},          {"  {", true},
      {"\r", true},       {"{\r", true},         {"x # y", true},      {"\"#\"", true},
  };
  // The first character that is neither a space nor a tab decides: none at all or '#' drops the
  // line, anything else keeps it. A lone "\r" therefore counts as text, and the '#' in "x # y"
  // does not start a comment.
  for (const Case& c : cases) EXPECT_EQ(CConfigCenter::IsValidLine(c.line), c.valid) << '"' << c.line << '"';
}

TEST(ConfigTestFileLines, DefaultPath) {
  EXPECT_STREQ(CConfigCenter::kDefaultTestFile, "./__configcentertest.json");
  EXPECT_EQ(CConfigCenter::TestFilePath(), "./__configcentertest.json");
}

TEST_F(ConfigTestFile, NoFileMeansNormalMode) {
  auto center = std::make_unique<CConfigCenter>(nullptr, folder_.File("absent.json").c_str());
  EXPECT_FALSE(center->IsTestMode());
  // In test mode Set would report success as well, so the value has to be read back to tell the
  // modes apart.
  center->Set("k", "v");
  EXPECT_EQ(NetValue(center.get(), "k"), "v");
}

TEST_F(ConfigTestFile, CommentsOnlyGiveNoDocumentAndNormalMode) {
  cctest::LogCapture log;
  // All four lines are dropped, so the parser is handed an empty text. That is not valid JSON,
  // unlike "{}" in the next test.
  auto center = Load("# pinned settings\n\n   # indented comment\n\t\n");
  EXPECT_FALSE(center->IsTestMode());
  EXPECT_TRUE(log.Contains("is not valid JSON")) << "an empty document is reported";
  center->Set("k", "v");
  EXPECT_EQ(NetValue(center.get(), "k"), "v");
}

TEST_F(ConfigTestFile, EmptyObjectPinsAnEmptyConfiguration) {
  auto center = Load("{}");
  EXPECT_TRUE(center->IsTestMode());
  EXPECT_EQ(center->Set("k", "v"), TRUE);
  EXPECT_EQ(NetValue(center.get(), "k"), "<missing>");
  EXPECT_EQ(center->LocalSet("k", nullptr, 0, "v"), TRUE);
  EXPECT_EQ(center->LocalSize(), 0u);
  EXPECT_EQ(center->Size(), 0u);
}

TEST_F(ConfigTestFile, LoadsNetAndLocalThenIgnoresChanges) {
  auto center = Load(R"(# pinned for the media tests
{
  "net": {"zodivi.trans.qos.nack": "true", "n": 5, "b": true, "x": "1", "x": "2"},
  "local": {
    "k": [
      {"conditions": {"os": "linux"}, "value": "linux"},
      {"conditions": {}, "value": "any"},
      {"conditions": {"os": 1, "cpu": false}, "value": "numbers-only"},
      {"value": "no conditions"},
      {"conditions": {"os": "mac"}},
      {"conditions": {"os": "win"}, "value": 3},
      {"conditions": [], "value": "conditions not an object"},
      "not an object"
    ],
    "notarray": {"value": "skipped"},
    "dup": [{"conditions": {"a": "1"}, "value": "first"}, {"conditions": {"a": "1"}, "value": "second"}]
  },
  "other": {"ignored": "yes"}
}
)");
  ASSERT_TRUE(center->IsTestMode());
  // The two keys are the nack entry and "x". Members whose value is a number or a boolean are not
  // stored, and the repeated "x" counts once.
  EXPECT_EQ(center->Size(), 2u);
  BOOL nack = 0;
  EXPECT_EQ(center->GetBool("zodivi.trans.qos.nack", &nack), TRUE);
  EXPECT_EQ(nack, TRUE);
  EXPECT_EQ(NetValue(center.get(), "n"), "<missing>");
  EXPECT_EQ(NetValue(center.get(), "b"), "<missing>");
  EXPECT_EQ(NetValue(center.get(), "x"), "2") << "a later member replaces an earlier one";
  EXPECT_EQ(NetValue(center.get(), "ignored"), "<missing>");

  // Only "k" and "dup" count; "notarray" holds an object where an array of variants is expected.
  // The entry whose conditions are an array comes after "numbers-only" in the file and would have
  // replaced it below, had it been stored as unconditional.
  EXPECT_EQ(center->LocalSize(), 2u);
  // Variants whose conditions held no string became unconditional; the last
  // one stored under the same (empty) conditions wins.
  EXPECT_EQ(LocalValue(center.get(), "k"), "numbers-only");
  inquiry_.Answer("os", "linux");
  EXPECT_EQ(LocalValue(center.get(), "k"), "linux");
  inquiry_.Answer("os", "mac");
  // The "mac" entry has no value and was not stored, so the answer "mac" matches nothing in the
  // (os) list and the lookup falls back to the unconditional variant.
  EXPECT_EQ(LocalValue(center.get(), "k"), "numbers-only");
  inquiry_.Answer("a", "1");
  EXPECT_EQ(LocalValue(center.get(), "dup"), "second");
  EXPECT_EQ(LocalValue(center.get(), "notarray"), "<missing>");

  // Test mode: every change reports success and changes nothing.
  EXPECT_EQ(center->Set("zodivi.trans.qos.nack", "false"), TRUE);
  EXPECT_EQ(center->Remove("x"), TRUE);
  EXPECT_EQ(center->Clear(), TRUE);
  EXPECT_EQ(center->LocalRemove("k"), TRUE);
  EXPECT_EQ(center->LocalClear(), TRUE);
  // The inquiry still answers "mac" for "os", so this variant would win the lookup below if it
  // were stored.
  const Condition c[] = {{"os", "mac"}};
  EXPECT_EQ(center->LocalSet("k", c, 1, "changed"), TRUE);
  EXPECT_EQ(center->Size(), 2u);
  EXPECT_EQ(center->LocalSize(), 2u);
  EXPECT_EQ(NetValue(center.get(), "zodivi.trans.qos.nack"), "true");
  EXPECT_EQ(NetValue(center.get(), "x"), "2");
  EXPECT_EQ(LocalValue(center.get(), "k"), "numbers-only");
  // Counters and the inquiry still work.
  EXPECT_EQ(center->LocalUserInt64IncByCount("c", 4), 4);
  // Replacing the inquiry is not blocked by test mode. Without one, even the unconditional variant
  // of "k" is no longer found.
  EXPECT_EQ(center->SetPropInquiryInterface(nullptr), TRUE);
  EXPECT_EQ(LocalValue(center.get(), "k"), "<missing>");
}

TEST_F(ConfigTestFile, TwentyFiveConditionsKeepTheFirstTwenty) {
  std::string conditions;
  for (int i = 0; i < 25; ++i) {
    if (i != 0) conditions += ",";
    conditions += "\"p" + std::to_string(i) + "\": \"v" + std::to_string(i) + "\"";
    // A non-string member among them is skipped, not counted.
    if (i == 3) conditions += ",\"skip\": 1";
  }
  auto center = Load("{\"local\": {\"k\": [{\"conditions\": {" + conditions + "}, \"value\": \"twenty\"}]}}");
  ASSERT_TRUE(center->IsTestMode());
  // Only p0 to p19 get an answer. Had p20 been kept as a condition, the inquiry would refuse it
  // and the variant would not fit.
  for (int i = 0; i < 20; ++i) inquiry_.Answer("p" + std::to_string(i), "v" + std::to_string(i));
  EXPECT_EQ(LocalValue(center.get(), "k"), "twenty");
  // The five dropped conditions are never asked for.
  const int asked = inquiry_.calls.load();
  EXPECT_EQ(asked, 20);
  // Changing the answer for p19 alone breaks the match, which shows that the twentieth condition
  // is really kept and compared.
  inquiry_.Answer("p19", "other");
  EXPECT_EQ(LocalValue(center.get(), "k"), "<missing>");
}

TEST_F(ConfigTestFile, LinesAreJoinedWithoutSeparator) {
  auto center = Load(
      "{\"net\": {\"n\": \"12\n"
      "34\", \"t\": tr\n"
      "# a comment between the halves of a token\n"
      "ue, \"s\": \"a#b\"}}\r\n");
  // The line ends are removed before parsing: "12" and "34" become "1234", and "tr" and "ue"
  // become the token true once the comment line between them is dropped. The trailing \r stays in
  // the text, where JSON allows it as white space.
  ASSERT_TRUE(center->IsTestMode());
  EXPECT_EQ(NetValue(center.get(), "n"), "1234");
  EXPECT_EQ(NetValue(center.get(), "s"), "a#b");
  // "t" parses as a boolean and is not stored, which leaves "n" and "s".
  EXPECT_EQ(center->Size(), 2u);
}

TEST_F(ConfigTestFile, RootThatIsNotAnObjectStillEntersTestMode) {
  auto center = Load("[1, 2, 3]");
  EXPECT_TRUE(center->IsTestMode());
  // Test mode depends on the text being valid JSON, not on finding "net" or "local" in it.
  EXPECT_EQ(center->Size(), 0u);
}

TEST_F(ConfigTestFile, MalformedFilesAreReportedAndChangeNothing) {
  const std::string deep_nesting = std::string(200000, '[') + std::string(200000, ']');
  struct Case {
    const char* name;
    // A std::string with an explicit length carries the NUL case whole: 2 bytes of "{}", the NUL
    // and 7 bytes of "garbage" make 10. A plain C string would end at the NUL and look like a
    // valid empty object.
    std::string text;
    const char* log;
  };
  const Case cases[] = {
      {"trailing comma", "{\"net\": {\"a\": \"1\",}}", "is not valid JSON"},
      {"comment after text", "{\"net\": {\"a\": \"1\"}} # pinned", "is not valid JSON"},
      {"two roots", "{} {}", "is not valid JSON"},
      {"truncated", "{\"net\": {\"a\": \"1\"", "is not valid JSON"},
      {"NaN", "{\"net\": {\"a\": NaN}}", "is not valid JSON"},
      {"garbage after a NUL", std::string("{}\0garbage", 10), "holds a NUL byte"},
      {"unbalanced deep nesting", std::string(200000, '['), "is not valid JSON"},
  };
  for (const Case& c : cases) {
    // The capture must exist before Load, because the message is logged while the constructor
    // runs. A new one for each case keeps an earlier case's line from satisfying this one.
    cctest::LogCapture log;
    auto center = Load(c.text);
    EXPECT_FALSE(center->IsTestMode()) << c.name;
    EXPECT_EQ(center->Size(), 0u) << c.name;
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
    EXPECT_TRUE(log.Contains(folder_.File("__configcentertest.json"))) << c.name << ": the line names the file";
    center->Set("k", "v");
    EXPECT_EQ(NetValue(center.get(), "k"), "v") << c.name;
  }
  // Deep but balanced nesting is valid JSON: parsed without recursion.
  auto center = Load(deep_nesting);
  EXPECT_TRUE(center->IsTestMode());
}

TEST_F(ConfigTestFile, OversizedFileIsRefused) {
  cctest::LogCapture log;
  std::string text = "{\"net\": {\"a\": \"";
  // The value alone fills the limit, and the 15 bytes before it and 3 after it push the file 18
  // bytes over. The text is valid JSON, so size is the only ground for refusing it.
  text.append(CConfigCenter::kMaxTestFileBytes, 'x');
  text += "\"}}";
  auto center = Load(text);
  EXPECT_FALSE(center->IsTestMode());
  EXPECT_EQ(center->Size(), 0u);
  EXPECT_TRUE(log.Contains("is larger than"));
}

TEST_F(ConfigTestFile, UnreadableFileIsReported) {
  cctest::LogCapture log;
  // A folder opens but cannot be read.
  auto center = std::make_unique<CConfigCenter>(nullptr, folder_.path().c_str());
  EXPECT_FALSE(center->IsTestMode());
  EXPECT_TRUE(log.Contains("could not be read"));
}

TEST_F(ConfigTestFile, ProcessPathIsReadFromTheWorkingFolder) {
  {
    std::ofstream out(folder_.File("__configcentertest.json"));
    out << "{\"net\": {\"pinned\": \"yes\"}}\n";
  }
  char previous[PATH_MAX];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder_.path().c_str()), 0);
  // Built without a path, the center uses the process-wide one. Its default is relative, so the
  // chdir has to come first.
  auto pinned = std::make_unique<CConfigCenter>(nullptr);
  // The working folder still holds the pinned file here, so only the changed path can explain why
  // the second center stays in normal mode.
  CConfigCenter::SetTestFilePath(cctest::kNoTestFile);
  auto redirected = std::make_unique<CConfigCenter>(nullptr);
  // Null restores the default path. The setting is shared by the whole process, so leaving it
  // changed would break the DefaultPath test if that ran later.
  CConfigCenter::SetTestFilePath(nullptr);
  ASSERT_EQ(chdir(previous), 0);

  EXPECT_TRUE(pinned->IsTestMode());
  EXPECT_EQ(NetValue(pinned.get(), "pinned"), "yes");
  EXPECT_FALSE(redirected->IsTestMode());
  EXPECT_EQ(CConfigCenter::TestFilePath(), CConfigCenter::kDefaultTestFile);
}

}  // namespace
