/*
 * Switches the login entry on and off through SetAutostart, then checks it by AutostartEnabled and
 * by the file's own text. The fixture points XDG_CONFIG_HOME at a fresh temporary folder and
 * restores it afterwards, so the user's real login entries stay untouched. That variable belongs
 * to the whole process, so these tests cannot share it across threads.
 */
#include "app/ui/settings/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zvsettings {
namespace {

// Each test runs with XDG_CONFIG_HOME in a folder of its own.
class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zvautostart-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern names the real folder only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) old_ = old;
    // Tells unset from set but empty, so TearDown can restore either.
    had_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_) {
      setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_, old_;
  bool had_ = false;
};

TEST_F(Autostart, OnWritesADesktopEntryOffRemovesIt) {
  EXPECT_EQ(AutostartFilePath(), dir_ + "/autostart/zorvex.desktop");
  EXPECT_FALSE(AutostartEnabled());
  std::string why;
  ASSERT_TRUE(SetAutostart(true, "/opt/zor vex/bin/zorvex", &why)) << why;
  EXPECT_TRUE(AutostartEnabled());
  std::ifstream in(AutostartFilePath());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.str().find("Exec=\"/opt/zor vex/bin/zorvex\"\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(AutostartFilePath() + ".tmp"));
  ASSERT_TRUE(SetAutostart(false, "", &why)) << why;
  EXPECT_FALSE(AutostartEnabled());
  // Off when already off is fine.
  EXPECT_TRUE(SetAutostart(false, "", &why));
}

TEST_F(Autostart, BadProgramPathsAreRefused) {
  std::string why;
  // Empty, relative, and one whose line break would add a second Exec line to the entry.
  for (const std::string& bad : {std::string(), std::string("zorvex"), std::string("/a\nExec=/bin/evil")}) {
    EXPECT_FALSE(SetAutostart(true, bad, &why));
    EXPECT_FALSE(why.empty());
  }
  EXPECT_FALSE(AutostartEnabled());
}

TEST_F(Autostart, SpecialCharactersInThePathAreEscaped) {
  ASSERT_TRUE(SetAutostart(true, "/x/$HOME`id`\"q\\", nullptr));
  std::ifstream in(AutostartFilePath());
  std::stringstream text;
  text << in.rdbuf();
  // The file holds Exec="/x/\$HOME\`id\`\"q\\", with a backslash before each special character.
  EXPECT_NE(text.str().find("Exec=\"/x/\\$HOME\\`id\\`\\\"q\\\\\"\n"), std::string::npos) << text.str();
}

TEST_F(Autostart, AnUnwritableFolderIsReported) {
  // A regular file takes the config folder's place, so nothing can be created beneath it, even by
  // root.
  setenv("XDG_CONFIG_HOME", (dir_ + "/file").c_str(), 1);
  std::ofstream(dir_ + "/file") << "x";
  std::string why;
  EXPECT_FALSE(SetAutostart(true, "/usr/bin/zorvex", &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace zvsettings
