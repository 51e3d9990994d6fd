/*
 * Checks how a log center reads logger levels from an XML file, applies them to loggers registered
 * with a log manager and tells their callbacks about changes. Init takes the path, the log folder,
 * the server flag and optionally a manager; registering a logger looks its name up in the table
 * read from the file. Most tests give the center a manager of their own, so they can ask that
 * manager for the level that really took effect. Other tests feed it malformed, oversized or
 * unusual files and expect the last good table to stay. The last group edits the file while the
 * center watches it from another thread. Uninit has to come before the manager goes away.
 */
#include "vezororod/framework/log_center.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/log_message.h"
#include "logging/log_mgr.h"
#include "logging/tests/log_test_support.h"
#include "vezororod/framework/tests/log_fixtures.h"

namespace {

using logtest::FrameworkLines;
using logtest::RewriteFile;
using logtest::TempFolder;
using logtest::WaitFor;
using logtest::WriteFile;
using Zorvex::LogLevel;
using Zorvex::LogLevelError;
using Zorvex::LogLevelFatal;
using Zorvex::LogLevelInfo;
using Zorvex::LogLevelTrace;
using Zorvex::LogLevelWarning;

// Writer bits 0: the loggers of these tests make no files of their own.
constexpr uint32_t kNoWriters = 0;

std::string LogList(const std::string& entries) { return "<LogList>" + entries + "</LogList>"; }
// Both texts go into the XML unescaped, so a quote or an ampersand in them would change the
// document.
std::string Entry(const std::string& name, const std::string& level) {
  return "<Log Name=\"" + name + "\" Level=\"" + level + "\"/>";
}

// Level-change callbacks, recorded by a plain function as the interface
// requires.
std::mutex g_changes_lock;
// The list lives as long as the process, so SetUp empties it; otherwise a test would also count
// the changes of the tests before it.
std::vector<LogCfg> g_changes;
void RecordChange(LogCfg cfg) {
  // The lock is needed because callbacks also come while the file is watched, when the test's
  // thread may be reading the list.
  std::lock_guard<std::mutex> hold(g_changes_lock);
  g_changes.push_back(cfg);
}
std::vector<LogCfg> Changes() {
  std::lock_guard<std::mutex> hold(g_changes_lock);
  return g_changes;
}
// Does nothing; a test only compares its address with the callback stored in a record.
void OtherCallback(LogCfg) {}

std::string Lowered(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text of the one log file whose name starts with `logger` anywhere
// under `folder`.
std::string LogFileText(const std::string& folder, const std::string& logger) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // rfind with position 0 matches only at the start of the name. The hyphen keeps a logger
    // called "A" from matching the file of one called "AB".
    if (entry.is_regular_file() && entry.path().filename().string().rfind(logger + "-", 0) == 0) {
      found.push_back(entry.path().string());
    }
  }
  EXPECT_EQ(found.size(), 1u) << folder;
  // With no match the check above has already failed the test, and an empty text lets the caller
  // go on without indexing an empty list.
  return found.empty() ? std::string() : logtest::ReadFile(found[0]);
}

class LogCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> hold(g_changes_lock);
      g_changes.clear();
    }
    path_ = tmp_.File("LogConfig.xml");
    // The writer factory, for the loggers that write files.
    Zorvex::InitCrossPlatformInterface();
    // Created after the platform table is set up, since its loggers may need the writer factory.
    mgr_ = std::make_unique<Zorvex::LogMgr>(tmp_.path().c_str());
  }
  void TearDown() override {
    // The order is the reverse of SetUp: the center lets go of the manager, then the manager is
    // destroyed, and only then is the platform table taken down.
    center_.Uninit();
    mgr_.reset();
    Zorvex::UninitCrossPlatformInterface();
  }

  void InitWith(const std::string& xml) {
    WriteFile(path_, xml);
    // The file is written first because Init reads it. The false makes this a client, and the
    // manager passed in stays the fixture's property.
    center_.Init(path_.c_str(), tmp_.path().c_str(), false, mgr_.get());
  }
  // The levels behind the names are 1 Info, 2 Trace, 3 Warning, 4 Error and 5 Fatal. A logger
  // registered here starts at 2 unless told otherwise, so a level from the file shows as a
  // difference.
  int64_t Register(const char* name, LogLevel level = LogLevelTrace, LogCfgCallBack callback = nullptr) {
    return center_.RegisterLogger(name, kNoWriters, level, callback);
  }
  LogLevel LevelOf(int64_t id) { return mgr_->GetLogLevel(id); }

  TempFolder tmp_;
  std::string path_;
  FrameworkLines lines_;
  std::unique_ptr<Zorvex::LogMgr> mgr_;
  LogCenter center_{nullptr};
};

// Names are matched in lower case: "NETWORK" in the file and "Network" at registration both become
// "network", the key of the record and the name in the log line. The logger asks for 2, the file
// says 4, and the manager ends up with 4.
TEST_F(LogCenterTest, TheFilesLevelIsAppliedByNameWithoutRegardToCase) {
  struct Case {
    const char* file_name;
    const char* logger_name;
  } cases[] = {
      {"network", "Network"},
      {"NETWORK", "Network"},
      {"NetWork", "network"},
      {"zvnet", "ZVNet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file_name) + " / " + c.logger_name);
    LogCenter center(nullptr);
    Zorvex::LogMgr mgr(tmp_.path().c_str());
    WriteFile(path_, LogList(Entry(c.file_name, "4")));
    center.Init(path_.c_str(), tmp_.path().c_str(), false, &mgr);
    // Drops the lines written by Init, so that the count below sees only what the registration
    // wrote.
    lines_.Clear();
    const int64_t id = center.RegisterLogger(c.logger_name, kNoWriters, LogLevelTrace, RecordChange);
    ASSERT_NE(id, 0);
    EXPECT_EQ(mgr.GetLogLevel(id), LogLevelError);
    const std::string lowered = Lowered(c.logger_name);
    EXPECT_EQ(lines_.Count("LogLevel changed 2 to 4 for " + lowered, LogLevelTrace), 1) << lines_.Dump();
    EXPECT_EQ(center.CallBackTable().at(lowered).level, LogLevelError);
    // The log manager keeps the name as it was registered.
    EXPECT_NE(mgr.GetLoggerByName(c.logger_name), nullptr);
    // The manager is declared after the center and is destroyed before it, so the center has to
    // let go of it here.
    center.Uninit();
  }
  std::vector<LogCfg> changes = Changes();
  // One callback per case, made during the registration itself because the file's level differs
  // from the requested one.
  ASSERT_EQ(changes.size(), 4u);
  for (const LogCfg& change : changes) EXPECT_EQ(change.level, LogLevelError);
}

// Valid levels run from 1 to 5. Text that is no number reads as 0, and a number too large for an
// int is held at 2147483647, which is the value the error line shows.
TEST_F(LogCenterTest, InvalidLevelsAreReportedAndUseTheDefaultLevel) {
  struct Case {
    const char* level;
    int reported;
  } cases[] = {
      {"0", 0}, {"6", 6}, {"-1", -1}, {"abc", 0}, {"", 0}, {"99999999999999999999", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Level=\"") + c.level + "\"");
    LogCenter center(nullptr);
    Zorvex::LogMgr mgr(tmp_.path().c_str());
    WriteFile(path_, LogList(Entry("network", c.level) + Entry("zvnet", "5")));
    lines_.Clear();
    center.Init(path_.c_str(), tmp_.path().c_str(), false, &mgr);
    EXPECT_EQ(lines_.Count("Invalid logger level :" + std::to_string(c.reported) + " for logger :network",
                           LogLevelError),
              1)
        << lines_.Dump();
    // The logger asks for 3 but gets 2. An invalid entry is still an entry, so it overrides the
    // requested level with the default instead of being skipped.
    const int64_t id = center.RegisterLogger("Network", kNoWriters, LogLevelWarning, nullptr);
    EXPECT_EQ(mgr.GetLogLevel(id), LogLevelTrace) << "an invalid level in the file means the default, 2";
    const int64_t other = center.RegisterLogger("ZVNet", kNoWriters, LogLevelTrace, nullptr);
    EXPECT_EQ(mgr.GetLogLevel(other), LogLevelFatal) << "the valid entry after it still applies";
    // An invalid level does not make the read fail, unlike a missing attribute.
    EXPECT_TRUE(center.ReadLogCfgFile());
    center.Uninit();
  }
}

TEST_F(LogCenterTest, LeadingBlanksAndSignsAndTrailingTextReadAsNumbers) {
  // Reading stops at the first character that does not belong to the number: "5x" gives 5 and
  // "1.9" gives 1, with no rounding.
  InitWith(LogList(Entry("a", " 3") + Entry("b", "+4") + Entry("c", "5x") + Entry("d", "1.9")));
  const std::map<std::string, LogLevel> expected = {
      {"a", LogLevelWarning}, {"b", LogLevelError}, {"c", LogLevelFatal}, {"d", LogLevelInfo}};
  for (const auto& [name, level] : expected) EXPECT_EQ(LevelOf(Register(name.c_str())), level) << name;
}

TEST_F(LogCenterTest, OfTwoEntriesWithOneNameTheFirstCounts) {
  InitWith(LogList(Entry("network", "4") + Entry("NETWORK", "5") + Entry("network", "1")));
  // The three spellings fall together into one entry in the table, and the level 4 of the first is
  // kept.
  EXPECT_EQ(center_.ConfigTable().size(), 1u);
  EXPECT_EQ(LevelOf(Register("Network")), LogLevelError);
}

// Such an entry does not make the document malformed, so what was read before it is used. Reading
// returns false and goes no further: "a" gets its 4, while "c" keeps the 2 it was registered with.
TEST_F(LogCenterTest, AnEntryWithoutNameOrLevelEndsTheList) {
  struct Case {
    const char* broken;
    const char* missing;
  } cases[] = {
      {"<Log Name=\"b\"/>", "has no Level"},
      {"<Log Level=\"4\"/>", "has no Name"},
      {"<Log name=\"b\" level=\"4\"/>", "has no Name"},  // attribute names are case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.broken);
    LogCenter center(nullptr);
    Zorvex::LogMgr mgr(tmp_.path().c_str());
    WriteFile(path_, LogList(Entry("a", "4") + c.broken + Entry("c", "5")));
    lines_.Clear();
    center.Init(path_.c_str(), tmp_.path().c_str(), false, &mgr);
    EXPECT_EQ(lines_.Count(c.missing, LogLevelError), 1) << lines_.Dump();
    EXPECT_FALSE(center.ReadLogCfgFile());
    EXPECT_EQ(mgr.GetLogLevel(center.RegisterLogger("a", kNoWriters, LogLevelTrace, nullptr)), LogLevelError);
    EXPECT_EQ(mgr.GetLogLevel(center.RegisterLogger("c", kNoWriters, LogLevelTrace, nullptr)), LogLevelTrace);
    center.Uninit();
  }
}

// Only "b" and "e" take a level from this file. "a" sits in a list inside another element, "c" has
// the wrong element name, "d" is a grandchild of the list and "f" belongs to a second list, so
// those four keep the 2 they registered with. Further attributes and children of an entry are
// ignored.
TEST_F(LogCenterTest, OnlyTheFirstTopLevelLogListAndItsLogChildrenCount) {
  InitWith(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- levels of the client's loggers -->\n"
      "<Other><LogList>" +
      Entry("a", "5") +
      "</LogList></Other>\n"
      "<LogList>\n"
      "  <Log Name=\"b\" Level=\"4\" Comment=\"ignored\"/>\n"
      "  <Logger Name=\"c\" Level=\"4\"/>\n"
      "  <Group>" +
      Entry("d", "4") +
      "</Group>\n"
      "  <Log Name=\"e\" Level=\"3\"><Child/></Log>\n"
      "</LogList>\n"
      "<LogList>" +
      Entry("f", "5") + "</LogList>\n");
  EXPECT_TRUE(center_.ReadLogCfgFile());
  const std::map<std::string, LogLevel> expected = {{"a", LogLevelTrace}, {"b", LogLevelError},
                                                    {"c", LogLevelTrace}, {"d", LogLevelTrace},
                                                    {"e", LogLevelWarning}, {"f", LogLevelTrace}};
  for (const auto& [name, level] : expected) EXPECT_EQ(LevelOf(Register(name.c_str())), level) << name;
}

TEST_F(LogCenterTest, AByteOrderMarkAndSingleQuotesAreRead) {
  // The three leading bytes are the UTF-8 byte order mark, which has to be skipped before the
  // declaration.
  InitWith("\xEF\xBB\xBF<?xml version='1.0'?><LogList><Log Name='a' Level='4'/></LogList>");
  EXPECT_EQ(LevelOf(Register("a")), LogLevelError);
}

// A well-formed file without the list replaces the table with an empty one, whereas a malformed
// file leaves the old table in place.
TEST_F(LogCenterTest, AFileWithoutLogListEmptiesTheTableAndChangesNoLevel) {
  InitWith(LogList(Entry("a", "4")));
  const int64_t id = Register("a");
  ASSERT_EQ(LevelOf(id), LogLevelError);
  WriteFile(path_, "<Logs>" + Entry("a", "5") + "</Logs>");
  EXPECT_FALSE(center_.ReadLogCfgFile());
  EXPECT_TRUE(lines_.Has("has no LogList"));
  EXPECT_TRUE(center_.ConfigTable().empty());
  // Applies the table once more by hand. With no entry for "a" there is nothing to apply, so its
  // level stays 4 and does not fall back to 2.
  center_.CheckLogConfig();
  EXPECT_EQ(LevelOf(id), LogLevelError);
}

TEST_F(LogCenterTest, ALevelAlreadyHeldWritesNothingAndCallsNothing) {
  // The file's level equals the one the logger asks for, so no change takes place.
  InitWith(LogList(Entry("a", "2")));
  lines_.Clear();
  const int64_t id = Register("a", LogLevelTrace, RecordChange);
  EXPECT_EQ(LevelOf(id), LogLevelTrace);
  EXPECT_FALSE(lines_.Has("LogLevel changed"));
  EXPECT_TRUE(Changes().empty());
}

TEST_F(LogCenterTest, RegisteringANameAgainReplacesItsRecordAndTheCallbackHearsOfChanges) {
  InitWith(LogList(Entry("a", "4")));
  const int64_t id = Register("a", LogLevelTrace, RecordChange);
  ASSERT_EQ(Changes().size(), 1u);
  EXPECT_EQ(Changes()[0].logger_id, id);
  EXPECT_EQ(Changes()[0].level, LogLevelError);

  // The second registration asks for level 5: the log manager keeps the
  // logger (and its level 4), the record takes 5 and the new callback, and
  // the file's 4 is applied again.
  lines_.Clear();
  EXPECT_EQ(Register("a", LogLevelFatal, OtherCallback), id);
  auto record = center_.CallBackTable().at("a");
  EXPECT_EQ(record.callback, &OtherCallback);
  EXPECT_EQ(record.level, LogLevelError);
  // The old level in this line comes from the center's record, which holds the requested 5, and
  // not from the manager, whose logger stood at 4 all along.
  EXPECT_EQ(lines_.Count("LogLevel changed 5 to 4 for a"), 1);
  EXPECT_EQ(Changes().size(), 1u) << "the old callback is not called any more";
}

TEST_F(LogCenterTest, UnregisterForgetsTheLoggerEverywhere) {
  InitWith(LogList(Entry("a", "4")));
  const int64_t id = Register("a");
  EXPECT_EQ(center_.UnregisterLogger(id), S_OK);
  EXPECT_EQ(mgr_->GetLoggerByName("a"), nullptr);
  EXPECT_TRUE(center_.CallBackTable().empty());
  // Neither the id 0 nor an id already removed is an error, so callers may unregister twice.
  EXPECT_EQ(center_.UnregisterLogger(0), S_OK);
  EXPECT_EQ(center_.UnregisterLogger(id), S_OK);
}

TEST_F(LogCenterTest, RegistrationFailures) {
  InitWith(LogList(""));
  lines_.Clear();
  EXPECT_EQ(Register(nullptr), 0);
  // A name may have up to 63 characters. The 64th makes registration return 0, and the name is
  // refused, not shortened.
  const std::string longest(63, 'n');
  const std::string too_long(64, 'n');
  EXPECT_NE(Register(longest.c_str()), 0);
  EXPECT_EQ(Register(too_long.c_str()), 0);
  EXPECT_EQ(lines_.Count("Register logger for " + too_long + " failed", LogLevelTrace), 1);
  // A refused name must not leave a record behind, or later level checks would meet a logger that
  // does not exist.
  EXPECT_EQ(center_.CallBackTable().count(too_long), 0u);
}

TEST_F(LogCenterTest, WritersAreAddedAndRemovedByName) {
  InitWith(LogList(""));
  Zorvex::testing_support::CaptureWriter writer;
  // A missing name or writer is refused before anything is registered.
  EXPECT_EQ(center_.AddLogWriter(nullptr, &writer), E_FAIL);
  EXPECT_EQ(center_.AddLogWriter("a", nullptr), E_FAIL);
  EXPECT_EQ(center_.RemoveLogWriter(nullptr, &writer), E_FAIL);
  const int64_t id = Register("a");
  EXPECT_EQ(center_.AddLogWriter("a", &writer), S_OK);
  ZO_LOG(mgr_.get(), id, LogLevelError, "through the writer");
  ASSERT_EQ(writer.Count(), 1u);
  EXPECT_NE(writer.Texts()[0].find("through the writer\r\n"), std::string::npos);
  // The writer is a local object and the manager outlives it, so it must be taken off before the
  // test ends. The line logged afterwards shows that the manager no longer calls it.
  EXPECT_EQ(center_.RemoveLogWriter("a", &writer), S_OK);
  ZO_LOG(mgr_.get(), id, LogLevelError, "not any more");
  EXPECT_EQ(writer.Count(), 1u);
}

// The server flag alone chooses how long logs are kept: 30 days for a server, 7 for a client. A
// separator is added to the folder unless it already ends in a slash or a backslash; a null or
// empty folder stays empty and gets none.
TEST_F(LogCenterTest, InitSetsSaveDaysAndTheLogFolder) {
  struct Case {
    const char* folder;
    bool server;
    std::string stored;
    uint32_t save_days;
  } cases[] = {
      {"/var/x", false, "/var/x/", 7},
      {"/var/x/", true, "/var/x/", 30},
      {"C:\\x\\", false, "C:\\x\\", 7},
      {nullptr, false, "", 7},
      {"", true, "", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder ? c.folder : "(null)");
    LogCenter center(nullptr);
    Zorvex::LogMgr mgr(tmp_.path().c_str());
    WriteFile(path_, LogList(""));
    center.Init(path_.c_str(), c.folder, c.server, &mgr);
    EXPECT_EQ(center.LogFolder(), c.stored);
    EXPECT_EQ(center.IsServer(), c.server);
    EXPECT_EQ(mgr.GetLogSaveDays(), c.save_days);
    EXPECT_EQ(center.ConfigPath(), path_);
    center.Uninit();
  }
}

TEST_F(LogCenterTest, ALogFolderThatDoesNotFitIsRefusedWhole) {
  WriteFile(path_, LogList(""));
  // The added separator counts towards the limit: 254 characters plus "/" make 255 and fit, while
  // 255 plus "/" make 256 and do not. The stored folder is then empty, never a cut-off path.
  const std::string fits(254, 'f');
  const std::string too_long(255, 'f');
  center_.Init(path_.c_str(), too_long.c_str(), false, mgr_.get());
  EXPECT_EQ(center_.LogFolder(), "");
  EXPECT_TRUE(lines_.Has("longer than 255 bytes"));
  center_.Uninit();
  center_.Init(path_.c_str(), fits.c_str(), false, mgr_.get());
  EXPECT_EQ(center_.LogFolder(), fits + "/");
}

// The manager is taken before the path is looked at, so loggers can still be registered. Save days
// and log folder keep their earlier values because Init stops at the empty path.
TEST_F(LogCenterTest, InitWithoutAPathSetsNothingElse) {
  center_.Init("", tmp_.path().c_str(), false, mgr_.get());
  EXPECT_EQ(center_.GetLogMgr(), mgr_.get());
  EXPECT_EQ(mgr_->GetLogSaveDays(), Zorvex::LogMgr::kDefaultSaveDays);
  EXPECT_EQ(center_.LogFolder(), "");
  EXPECT_EQ(center_.ConfigPath(), "");
  EXPECT_FALSE(center_.ReadLogCfgFile());
  EXPECT_NE(Register("a"), 0);
}

TEST_F(LogCenterTest, AfterUninitNothingIsRegisteredAndTheManagerIsLetGo) {
  InitWith(LogList(Entry("a", "4")));
  const int64_t id = Register("a");
  center_.Uninit();
  EXPECT_EQ(center_.GetLogMgr(), nullptr);
  // Without a manager there is nobody to register with, so the result is 0, the same as for a bad
  // name.
  EXPECT_EQ(Register("b"), 0);
  EXPECT_EQ(center_.ConfigPath(), "");
  // Unregistering still reports success after Uninit but no longer reaches the manager, where the
  // logger remains.
  EXPECT_EQ(center_.UnregisterLogger(id), S_OK);
  EXPECT_NE(mgr_->GetLoggerByID(id), nullptr) << "the caller's manager is left alone";
  EXPECT_TRUE(center_.ConfigTable().empty());
  EXPECT_TRUE(center_.CallBackTable().empty());
  Zorvex::testing_support::CaptureWriter writer;
  EXPECT_EQ(center_.AddLogWriter("a", &writer), E_FAIL);
}

// Not in the fixture: the process's manager activates and deactivates the
// logging platform table, which no other manager may be using meanwhile.
TEST(LogCenterProcessTest, InitTakesAndUninitReleasesTheProcesssManager) {
  TempFolder tmp;
  const std::string path = tmp.File("LogConfig.xml");
  WriteFile(path, LogList(Entry("a", "5")));
  LogCenter center(nullptr);
  // No manager is passed, so the center takes the one of the process. The true makes it a server.
  center.Init(path.c_str(), tmp.path().c_str(), true);
  auto* mgr = static_cast<Zorvex::LogMgr*>(center.GetLogMgr());
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(mgr->GetLogSaveDays(), 30u);
  const int64_t id = center.RegisterLogger("A", Zorvex::LoggerModeFile, LogLevelTrace, nullptr);
  EXPECT_EQ(mgr->GetLogLevel(id), LogLevelFatal);
  // The logger stands at 5, so a line of a lower level would be dropped and the file would not
  // contain the marker.
  ZO_LOG(mgr, id, LogLevelFatal, "server-line-marker");
  // The center lets go of the process's manager before the file is searched below.
  center.Uninit();
  EXPECT_EQ(center.GetLogMgr(), nullptr);
  // Server log files are plain text, under the folder given to Init.
  EXPECT_NE(LogFileText(tmp.path() + "/log", "A").find("server-line-marker"), std::string::npos);
}

TEST(LogCenterPathTest, TheConfigurationFileLivesInTheDataFolder) {
  TempFolder tmp;
  const char* before = getenv("ZORVEX_DATA_DIR");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = before ? before : "";
  setenv("ZORVEX_DATA_DIR", tmp.path().c_str(), 1);
  EXPECT_EQ(DefaultLogConfigPath(), tmp.path() + "/LogConfig.xml");
  // The environment belongs to the whole process, so the variable is put back. One that was not
  // set before is removed, not left as an empty value.
  if (before) {
    setenv("ZORVEX_DATA_DIR", saved.c_str(), 1);
  } else {
    unsetenv("ZORVEX_DATA_DIR");
  }
}

// The counterpart of the server case: the same kind of line is written, but the marker cannot be
// found in the bytes of the file. The check that the file is not empty matters, since an empty
// file would lack the marker too.
TEST_F(LogCenterTest, ClientLogFilesAreScrambled) {
  InitWith(LogList(""));
  const int64_t id = center_.RegisterLogger("c", Zorvex::LoggerModeFile, LogLevelTrace, nullptr);
  ZO_LOG(mgr_.get(), id, LogLevelFatal, "client-line-marker");
  const std::string text = LogFileText(tmp_.path() + "/log", "c");
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("client-line-marker"), std::string::npos);
}

// --- Files that cannot be used ------------------------------------------------------

std::string Repeat(const std::string& part, int times) {
  std::string out;
  out.reserve(part.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += part;
  return out;
}
// Opens all the elements before closing them: a depth of 2 gives "<a><a></a></a>".
std::string Nested(int depth) { return Repeat("<a>", depth) + Repeat("</a>", depth); }

// The good file sets "a" to 4 and the bad ones that carry an entry for it say 1, so a value taken
// from a refused file would show as a changed level. Nothing is used from such a file, not even
// entries that come before the damage.
TEST_F(LogCenterTest, AHostileOrBrokenFileIsReportedAndTheLevelsReadBeforeStay) {
  InitWith(LogList(Entry("a", "4")));
  const int64_t id = Register("a");
  ASSERT_EQ(LevelOf(id), LogLevelError);

  std::string many_attributes = "<LogList><Log Name=\"a\" Level=\"1\"";
  // The attribute names differ, x0 to x999, so that their number is the reason for the refusal and
  // not a repeated name.
  for (int i = 0; i < 1000; ++i) many_attributes += " x" + std::to_string(i) + "=\"\"";
  many_attributes += "/></LogList>";
  const std::string valid = LogList(Entry("a", "1"));

  // The truncated cases cut the valid text at chosen places. Its end tag has 10 characters:
  // removing all of them ends the file inside the list, and removing 5 leaves "</Log". The first
  // 20 characters stop right after the quote that opens the name. The string with the NUL byte
  // needs its explicit length of 10, or it would end at that byte.
  struct Case {
    const char* what;
    std::string content;
    // Part of the error line that has to appear exactly once, so that each file is refused for the
    // expected reason and not by some other check.
    const char* reason;
  } cases[] = {
      {"huge", valid + std::string(LogCenter::kMaxConfigBytes, ' '), "is larger than"},
      {"deep", "<LogList>" + Nested(20000) + Entry("a", "1") + "</LogList>", "nested too deeply"},
      {"unclosed tags", std::string(100000, '<') + "a", "not closed"},
      {"deep without end", Repeat("<a>", 50000), "nested too deeply"},
      {"truncated", valid.substr(0, valid.size() - 10), "ends inside an element"},
      {"truncated in an end tag", valid.substr(0, valid.size() - 5), "end tag is not closed"},
      {"truncated in a tag", valid.substr(0, 20), "not closed"},
      {"empty", "", "not well-formed"},
      {"end tag mismatch", "<LogList><Log Name=\"a\" Level=\"1\"></Logs></LogList>", "not well-formed"},
      {"too many attributes", many_attributes, "too many attributes"},
      {"unquoted attribute", "<LogList><Log Name=a Level=1/></LogList>", "not quoted"},
      {"NUL byte", std::string("<LogList>\0", 10) + Entry("a", "1") + "</LogList>", "NUL byte"},
      {"not UTF-8", "<LogList><Log Name=\"\xF0\" Level=\"1\"/></LogList>", "not valid UTF-8"},
      // A broken multi-byte character hiding an end tag from one reader
      // but not the other.
      {"lead byte before end tag", "<LogList><a>\xF0</a><a>\xF0</a></LogList>", "not valid UTF-8"},
      {"comment not closed", "<LogList><!-- " + Entry("a", "1") + "</LogList>", "comment is not closed"},
      {"odd declaration", "<?xml version=\"1.0>\"?>" + valid, "declaration is malformed"},
      {"end tag without start", "</LogList>" + valid, "no start tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path_, c.content);
    lines_.Clear();
    EXPECT_FALSE(center_.ReadLogCfgFile());
    EXPECT_EQ(lines_.Count("Load log config file " + path_ + " failed.", LogLevelFatal), 1) << lines_.Dump();
    EXPECT_EQ(lines_.Count(c.reason, LogLevelError), 1) << lines_.Dump();
    // Applies the table that was kept; if the failed read had altered it, the level would change
    // here.
    center_.CheckLogConfig();
    EXPECT_EQ(LevelOf(id), LogLevelError);
    ASSERT_EQ(center_.ConfigTable().size(), 1u);
    EXPECT_EQ(center_.ConfigTable().begin()->level, LogLevelError);
  }
}

TEST_F(LogCenterTest, FilesThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  InitWith(LogList(Entry("a", "4")));
  ASSERT_EQ(unlink(path_.c_str()), 0);
  lines_.Clear();
  // A missing file is a failed read like any other and leaves the table as it was.
  EXPECT_FALSE(center_.ReadLogCfgFile());
  EXPECT_TRUE(lines_.Has("cannot be opened"));

  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);  // a reader would block on it
  lines_.Clear();
  EXPECT_FALSE(center_.ReadLogCfgFile());
  EXPECT_TRUE(lines_.Has("is not a regular file"));
  // The path has to be free again before the directory can be made under the same name.
  ASSERT_EQ(unlink(path_.c_str()), 0);

  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  lines_.Clear();
  EXPECT_FALSE(center_.ReadLogCfgFile());
  EXPECT_EQ(lines_.Count("Load log config file", LogLevelFatal), 1);
  // After three failed reads the table still holds the one entry from Init.
  EXPECT_EQ(center_.ConfigTable().size(), 1u);
}

TEST_F(LogCenterTest, NestingWithinTheLimitIsRead) {
  // The list itself takes one level of the limit, so this many elements inside it reach the limit
  // exactly. One more, as in the second file, is refused.
  const int extra = LogCenter::kMaxConfigDepth - 1;  // below "LogList"
  InitWith("<LogList>" + Entry("a", "4") + Nested(extra) + "</LogList>");
  EXPECT_TRUE(center_.ReadLogCfgFile()) << lines_.Dump();
  EXPECT_EQ(LevelOf(Register("a")), LogLevelError);
  WriteFile(path_, "<LogList>" + Entry("a", "4") + Nested(extra + 1) + "</LogList>");
  EXPECT_FALSE(center_.ReadLogCfgFile());
}

// --- Changes while running -----------------------------------------------------------

TEST_F(LogCenterTest, AFileChangedWhileRunningChangesTheLevelsAndABrokenOneChangesNothing) {
  // Set before Init, so that the interval is in place when the watch begins.
  center_.SetConfigCheckInterval(5);
  InitWith(LogList(Entry("network", "4")));
  const int64_t network = Register("Network", LogLevelTrace, RecordChange);
  const int64_t other = Register("ZVNet", LogLevelTrace, RecordChange);
  ASSERT_EQ(LevelOf(network), LogLevelError);

  RewriteFile(path_, LogList(Entry("network", "3") + Entry("zvnet", "5")), 10);
  ASSERT_TRUE(WaitFor([&] { return LevelOf(network) == LogLevelWarning && LevelOf(other) == LogLevelFatal; }))
      << lines_.Dump();
  EXPECT_EQ(lines_.Count("LogLevel changed 4 to 3 for network"), 1);
  EXPECT_EQ(lines_.Count("LogLevel changed 2 to 5 for zvnet"), 1);
  // Waited for separately, because a level can be visible before its callback has run. The three
  // changes are the one at registration, 2 to 4, and the two from this edit.
  ASSERT_TRUE(WaitFor([&] { return Changes().size() == 3; }));
  // The order in which the two loggers are handled is not fixed, so the levels are compared as a
  // sum: 3 + 5 = 8.
  EXPECT_EQ(Changes()[1].level + Changes()[2].level, LogLevelWarning + LogLevelFatal);

  // A broken edit: reported, nothing changes.
  RewriteFile(path_, "<LogList><Log Name=\"network\" Level=\"1\"/>", 20);
  // The levels should stay as they are, so they give no signal to wait for; the failure line shows
  // that the edit has been read.
  ASSERT_TRUE(WaitFor([&] { return lines_.Count("Load log config file", LogLevelFatal) == 1; }));
  EXPECT_EQ(LevelOf(network), LogLevelWarning);
  EXPECT_EQ(LevelOf(other), LogLevelFatal);

  // An invalid level: reported, that logger takes the default level 2.
  RewriteFile(path_, LogList(Entry("network", "9") + Entry("zvnet", "1")), 30);
  ASSERT_TRUE(WaitFor([&] { return LevelOf(other) == LogLevelInfo; }));
  EXPECT_EQ(LevelOf(network), LogLevelTrace);
  EXPECT_EQ(lines_.Count("Invalid logger level :9 for logger :network"), 1);

  // A list cut short applies the entries before the gap.
  RewriteFile(path_, LogList(Entry("network", "1") + "<Log Name=\"zvnet\"/>"), 40);
  ASSERT_TRUE(WaitFor([&] { return LevelOf(network) == LogLevelInfo; }));
  // The entry without a level ends the list, so this logger keeps the 1 it got from the edit
  // before.
  EXPECT_EQ(LevelOf(other), LogLevelInfo);
}

TEST_F(LogCenterTest, UninitStopsWatchingTheFile) {
  center_.SetConfigCheckInterval(1);
  InitWith(LogList(Entry("a", "4")));
  const int64_t id = Register("a");
  center_.Uninit();
  RewriteFile(path_, LogList(Entry("a", "5")));
  // Gives a watcher that was still running the time to react; without this wait the check would
  // pass too early to prove anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The manager is asked directly, since the center has let go of it.
  EXPECT_EQ(mgr_->GetLogLevel(id), LogLevelError);
}

// Registrations from several threads while the file keeps changing.
TEST_F(LogCenterTest, RegistrationsAndFileChangesFromSeveralThreads) {
  center_.SetConfigCheckInterval(1);
  InitWith(LogList(Entry("t0", "4") + Entry("t1", "4") + Entry("t2", "4") + Entry("t3", "4")));
  std::atomic<bool> done{false};
  std::thread editor([&] {
    // Only the level of "t0" switches, between 4 and 3; the other three keep 4 in every version of
    // the file, which gives the workers a fixed value to check.
    for (int i = 0; !done.load(); ++i) {
      RewriteFile(path_, LogList(Entry("t0", i % 2 ? "3" : "4") + Entry("t1", "4") + Entry("t2", "4") +
                                 Entry("t3", "4")),
                  i + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> workers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, because the loop goes on changing its own copy while
    // the workers run.
    workers.emplace_back([&, t] {
      const std::string name = "T" + std::to_string(t);
      for (int i = 0; i < 50; ++i) {
        const int64_t id = Register(name.c_str());
        if (id == 0) wrong.fetch_add(1);
        // The file's level has to be in force as soon as the registration returns, even if the
        // file is being read again at that moment. Thread 0 is left out because its level really
        // changes.
        if (t != 0 && LevelOf(id) != LogLevelError) wrong.fetch_add(1);
        // Removing the logger makes the next round register it anew, starting from 2, and not find
        // the one already at 4.
        center_.UnregisterLogger(id);
      }
    });
  }
  for (auto& w : workers) w.join();
  // Set only after the workers have ended, so the edits go on during all registrations. The editor
  // is joined before the fixture takes the center down.
  done = true;
  editor.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
