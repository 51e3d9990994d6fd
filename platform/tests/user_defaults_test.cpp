#include "platform/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<std::string> g_lines;
void CaptureDefaultsLine(const char* line) { g_lines.emplace_back(line); }

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In the test's own temporary folder ($TMPDIR), not /tmp itself.
    std::string tmpl = (std::filesystem::temp_directory_path() / "user_defaults_testXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/cfg/user-defaults.json";
    g_lines.clear();
    old_ = SetUserDefaultsLogSink(CaptureDefaultsLine);
  }
  void TearDown() override {
    SetUserDefaultsLogSink(old_);
    std::filesystem::remove_all(dir_);
  }
  static std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(dir_ + "/cfg");
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string dir_, path_;
  UserDefaultsLogSink old_ = nullptr;
};

TEST_F(UserDefaultsTest, StoredValuesSurviveAReopenAndShadowRegisteredOnes) {
  rapidjson::Document defaults;
  defaults.Parse(R"({"AutoReconnect": true, "PS_MAXRECTS": 128, "Name": "x"})");
  {
    UserDefaults store(path_);
    store.RegisterDefaults(defaults);
    EXPECT_TRUE(store.BoolForKey("AutoReconnect"));
    store.SetBool("AutoReconnect", false);
    store.SetDouble("FrontFrameBufferUpdateSeconds", 0.25);
    store.SetString("RFBLastHost", "host \xC3\xA9");
    ASSERT_TRUE(store.Synchronize());
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  }
  UserDefaults again(path_);
  again.RegisterDefaults(defaults);
  EXPECT_FALSE(again.BoolForKey("AutoReconnect"));
  EXPECT_EQ(again.IntegerForKey("PS_MAXRECTS"), 128);  // registered only
  EXPECT_DOUBLE_EQ(again.DoubleForKey("FrontFrameBufferUpdateSeconds"), 0.25);
  EXPECT_EQ(again.StringForKey("RFBLastHost"), "host \xC3\xA9");
  again.RemoveObject("AutoReconnect");
  EXPECT_TRUE(again.BoolForKey("AutoReconnect"));  // the registered value shows again
  EXPECT_EQ(again.ObjectForKey("Missing"), nullptr);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(UserDefaultsTest, HostileFilesReadAsEmptyWithALogLineAndAreReplaced) {
  const std::vector<std::string> files = {
      R"({"Version": 2, "ConnectProfiles": {"a": )",  // truncated
      "[1, 2, 3]",                                      // not an object
      std::string("\x00\xff\xfe garbage", 11),
      "",
      "{\"a\": " + std::string(200000, '['),  // deep enough to overflow a recursive parser
      "{\"a\": " + std::string(100, '[') + std::string(100, ']') + "}",  // valid but too deep to copy safely
  };
  for (const std::string& text : files) {
    SCOPED_TRACE(testing::PrintToString(text));
    g_lines.clear();
    std::filesystem::remove(path_ + ".bad");
    WriteFile(text);
    UserDefaults store(path_);
    EXPECT_EQ(store.ObjectForKey("Version"), nullptr);
    EXPECT_EQ(g_lines.size(), 1u);
    // What the person had is kept, byte for byte, before anything replaces it.
    EXPECT_EQ(store.SetAsidePath(), path_ + ".bad");
    EXPECT_EQ(ReadWhole(path_ + ".bad"), text);
    store.SetInteger("Version", 2);
    ASSERT_TRUE(store.Synchronize());
    UserDefaults again(path_);
    EXPECT_EQ(again.IntegerForKey("Version"), 2);
    EXPECT_EQ(again.SetAsidePath(), "");
  }
}

// A damaged file still holds the last user name and every other setting:
// they wait in "<name>.bad" however the file is damaged, and the program
// hears of it once (the next start reads the new file, nothing to report).
TEST_F(UserDefaultsTest, ADamagedFileIsKeptAsideOnceWhateverItsKind) {
  const std::string good = R"({"configLastUserName": "ann", "privateNetworkLogin": true})";
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
  };
  const std::vector<Case> cases = {
      {"truncated", [&](const std::string& p) { std::ofstream(p) << good.substr(0, good.size() - 9); }},
      {"a top-level array", [&](const std::string& p) { std::ofstream(p) << "[" << good << "]"; }},
      {"nested 65 deep", [&](const std::string& p) {
         std::ofstream(p) << R"({"configLastUserName": "ann", "x": )" << std::string(64, '[') << std::string(64, ']')
                          << "}";
       }},
      {"50 MB", [&](const std::string& p) {
         std::ofstream(p) << good;
         std::filesystem::resize_file(p, 50u << 20);
       }},
      {"a FIFO", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_lines.clear();
    std::filesystem::create_directories(dir_ + "/cfg");
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + ".bad");
    c.make(path_);
    const auto before = std::filesystem::symlink_status(path_).type();
    const uintmax_t size = before == std::filesystem::file_type::regular ? std::filesystem::file_size(path_) : 0;
    {
      UserDefaults store(path_);
      EXPECT_EQ(store.StringForKey("configLastUserName"), "");
      ASSERT_EQ(store.SetAsidePath(), path_ + ".bad");
      ASSERT_EQ(g_lines.size(), 1u);
      EXPECT_NE(g_lines[0].find(".bad"), std::string::npos) << g_lines[0];
      store.SetString("configLastUserName", "bob");
      ASSERT_TRUE(store.Synchronize());
    }
    EXPECT_EQ(std::filesystem::symlink_status(path_ + ".bad").type(), before);
    if (before == std::filesystem::file_type::regular) {
      EXPECT_EQ(std::filesystem::file_size(path_ + ".bad"), size);
      if (size < 1000) EXPECT_NE(ReadWhole(path_ + ".bad").find("ann"), std::string::npos);
    }
    UserDefaults next_start(path_);
    EXPECT_EQ(next_start.StringForKey("configLastUserName"), "bob");
    EXPECT_EQ(next_start.SetAsidePath(), "") << "reported again";
  }
}

// Settings damaged again after a first damage: every damaged copy keeps a
// name of its own, and whatever already holds "<name>.bad" (an older copy,
// a folder) is left as it is.
TEST_F(UserDefaultsTest, EveryDamagedCopyIsKeptUnderANewName) {
  struct Case {
    const char* what;
    std::function<void(const std::string& bad)> before;  // what waits at "<name>.bad" first
    std::vector<std::string> names;                      // where the two damaged files go
  };
  const std::vector<Case> cases = {
      {"nothing", [](const std::string&) {}, {".bad", ".bad.2"}},
      {"a folder", [](const std::string& bad) { std::filesystem::create_directories(bad + "/inside"); },
       {".bad.2", ".bad.3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ + "/cfg");
    std::filesystem::create_directories(dir_ + "/cfg");
    c.before(path_ + ".bad");
    const std::vector<std::string> damaged = {R"({"configLastUserName": "ann", "configRoomID": "47)",
                                              R"({"configLastUserName": "bob", "privateNet)"};
    for (size_t i = 0; i < damaged.size(); ++i) {
      g_lines.clear();
      WriteFile(damaged[i]);
      UserDefaults store(path_);
      EXPECT_EQ(store.SetAsidePath(), path_ + c.names[i]);
      EXPECT_EQ(store.LeftInPlacePath(), "");
      ASSERT_EQ(g_lines.size(), 1u);
      EXPECT_NE(g_lines[0].find(path_ + c.names[i]), std::string::npos) << g_lines[0];
      store.SetString("configLastUserName", "carl");
      EXPECT_TRUE(store.Synchronize());
    }
    for (size_t i = 0; i < damaged.size(); ++i) EXPECT_EQ(ReadWhole(path_ + c.names[i]), damaged[i]) << i;
    EXPECT_EQ(UserDefaults(path_).StringForKey("configLastUserName"), "carl");
    if (c.names[0] != ".bad") EXPECT_TRUE(std::filesystem::is_directory(path_ + ".bad/inside"));
  }
}

// A damaged file that cannot be moved aside (here every spare name is
// taken) stays as it is: the store reads as empty, says where the file is,
// and refuses to write over it, also when it ends.
TEST_F(UserDefaultsTest, ADamagedFileThatCannotBeSetAsideIsNeverWrittenOver) {
  std::filesystem::create_directories(dir_ + "/cfg");
  std::ofstream(path_ + ".bad") << "old";
  for (int n = 2; n <= 100; ++n) std::ofstream(path_ + ".bad." + std::to_string(n)) << "old";
  const std::string damaged = R"({"configLastUserName": "ann", "configRoomID": "47)";
  WriteFile(damaged);
  {
    UserDefaults store(path_);
    EXPECT_EQ(store.SetAsidePath(), "");
    EXPECT_EQ(store.LeftInPlacePath(), path_);
    EXPECT_EQ(store.StringForKey("configLastUserName"), "");
    ASSERT_FALSE(g_lines.empty());
    EXPECT_NE(g_lines[0].find("cannot be set aside"), std::string::npos) << g_lines[0];
    store.SetString("configLastUserName", "bob");
    EXPECT_FALSE(store.Synchronize());
    EXPECT_FALSE(store.Flush());
  }
  EXPECT_EQ(ReadWhole(path_), damaged);
  EXPECT_EQ(ReadWhole(path_ + ".bad"), "old");
  EXPECT_EQ(ReadWhole(path_ + ".bad.100"), "old");
  EXPECT_FALSE(std::filesystem::exists(path_ + ".bad.101"));
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  // Once a name is free again, the next start sets the file aside there.
  std::filesystem::remove(path_ + ".bad.57");
  UserDefaults next_start(path_);
  EXPECT_EQ(next_start.SetAsidePath(), path_ + ".bad.57");
  EXPECT_EQ(ReadWhole(path_ + ".bad.57"), damaged);
  next_start.SetString("configLastUserName", "bob");
  EXPECT_TRUE(next_start.Synchronize());
}

TEST_F(UserDefaultsTest, TypedReadsOfTheWrongTypeGiveTheFallback) {
  WriteFile(R"({"b": "yes", "i": 2.9, "d": 3, "s": 7, "flag": 1})");
  UserDefaults store(path_);
  EXPECT_TRUE(store.BoolForKey("b", true));
  EXPECT_EQ(store.IntegerForKey("i"), 2);
  EXPECT_DOUBLE_EQ(store.DoubleForKey("d"), 3.0);
  EXPECT_EQ(store.StringForKey("s", "fallback"), "fallback");
  EXPECT_TRUE(store.BoolForKey("flag"));
}

TEST_F(UserDefaultsTest, AnUnwritableFolderFailsWithALogLineAndKeepsTheOldFile) {
  WriteFile(R"({"Version": 1})");
  UserDefaults store(path_);
  store.SetInteger("Version", 2);
  // A folder where the temporary file should go makes the write fail.
  std::filesystem::create_directory(path_ + ".tmp");
  EXPECT_FALSE(store.Synchronize());
  EXPECT_FALSE(g_lines.empty());
  UserDefaults again(path_);
  EXPECT_EQ(again.IntegerForKey("Version"), 1);
  std::filesystem::remove(path_ + ".tmp");
  EXPECT_TRUE(store.Synchronize());
}

// Storing what a key already holds is no change: nothing is written (each
// write waits for the disk, and some callers store the same settings every
// time). A different value, or a value of another type, is written.
TEST_F(UserDefaultsTest, StoringTheSameValueAgainWritesNothing) {
  struct Case {
    const char* what;
    std::function<void(UserDefaults&)> set;
    bool written;
  };
  const std::vector<Case> cases = {
      {"same bool", [](UserDefaults& s) { s.SetBool("flag", true); }, false},
      {"same integer", [](UserDefaults& s) { s.SetInteger("count", 7); }, false},
      {"same string", [](UserDefaults& s) { s.SetString("home", "https://a.example"); }, false},
      {"other bool", [](UserDefaults& s) { s.SetBool("flag", false); }, true},
      {"other integer", [](UserDefaults& s) { s.SetInteger("count", 8); }, true},
      {"other string", [](UserDefaults& s) { s.SetString("home", "https://b.example"); }, true},
      {"string for a bool", [](UserDefaults& s) { s.SetString("flag", "true"); }, true},
      {"new key", [](UserDefaults& s) { s.SetBool("other", false); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserDefaults store(path_);
    store.SetBool("flag", true);
    store.SetInteger("count", 7);
    store.SetString("home", "https://a.example");
    ASSERT_TRUE(store.Synchronize());
    // The file's absence shows whether the next Synchronize wrote it.
    ASSERT_TRUE(std::filesystem::remove(path_));
    c.set(store);
    EXPECT_TRUE(store.Synchronize());
    EXPECT_EQ(std::filesystem::exists(path_), c.written);
    std::filesystem::remove(path_);
  }
}

// A store with a writer hands the whole file to it and does not touch the
// disk itself; Flush waits for the writer, Reload reads after it. A writer
// that refuses has the store write at once; one whose write failed gets
// the whole store again at the next Synchronize, changed or not.
TEST_F(UserDefaultsTest, AWriterTakesTheWritesAndAFailedOneIsHandedTheStoreAgain) {
  struct Recorder {
    std::vector<std::string> submitted;
    std::vector<std::string> flushed;
    bool take = true;
    bool flush_ok = true;
  } r;
  UserDefaults store(path_);
  UserDefaults::Writer writer;
  writer.submit = [&r, this](const std::string& path, std::string contents) {
    EXPECT_EQ(path, path_);
    if (!r.take) return false;
    r.submitted.push_back(std::move(contents));
    return true;
  };
  writer.flush = [&r, this](const std::string& path) {
    EXPECT_EQ(path, path_);
    r.flushed.push_back(path);
    if (!r.flush_ok) return false;
    if (!r.submitted.empty()) {
      std::filesystem::create_directories(dir_ + "/cfg");
      std::ofstream(path_, std::ios::binary) << r.submitted.back();
    }
    return true;
  };
  store.SetWriter(writer);

  store.SetString("configRoomID", "101");
  store.SetInteger("privateNetworkLogin", 1);
  ASSERT_TRUE(store.Synchronize());
  ASSERT_EQ(r.submitted.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(path_)) << "the store wrote the file itself";
  rapidjson::Document handed;
  handed.Parse(r.submitted[0].c_str());
  ASSERT_TRUE(handed.IsObject()) << r.submitted[0];
  EXPECT_STREQ(handed["configRoomID"].GetString(), "101");
  EXPECT_EQ(handed["privateNetworkLogin"].GetInt64(), 1);
  EXPECT_TRUE(store.Synchronize());
  EXPECT_EQ(r.submitted.size(), 1u) << "nothing changed, nothing handed over";

  // Reload reads what the writer put on disk, not an older file.
  store.SetString("configRoomID", "102");
  ASSERT_TRUE(store.Synchronize());
  store.Reload();
  EXPECT_EQ(store.StringForKey("configRoomID"), "102");

  // A failed write: Flush says so, and the next Synchronize hands the
  // whole store over again although nothing changed.
  r.flush_ok = false;
  store.SetString("configRoomID", "103");
  EXPECT_FALSE(store.Flush());
  r.flush_ok = true;
  const size_t before = r.submitted.size();
  ASSERT_TRUE(store.Synchronize());
  ASSERT_EQ(r.submitted.size(), before + 1);
  EXPECT_NE(r.submitted.back().find("103"), std::string::npos);

  // A writer that cannot take the contents: the file is written at once.
  r.take = false;
  store.SetString("configRoomID", "104");
  ASSERT_TRUE(store.Synchronize());
  UserDefaults reread(path_);
  EXPECT_EQ(reread.StringForKey("configRoomID"), "104");
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  r.take = true;
  store.SetWriter({});
}

}  // namespace
}  // namespace platform
