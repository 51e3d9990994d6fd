/*
 * Checks how the folder lookups turn environment variables, a user-dirs.dirs file and the build
 * location into paths, and what EnsureFolder accepts. The lookups read the process environment, so
 * each test that calls one sets its variables through ScopedEnv, whose destructor puts the old
 * values back. Tests that need real files work in a temporary folder named after the process id
 * and remove it at the end.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace platform {
namespace {

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    // Only the first Set of a name saves the old value. A second Set, as in the resource folder
    // test, would otherwise save the test's own value and leave it behind.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // Copied into a string because a later setenv may invalidate the pointer from getenv.
      // nullopt records "was not set", which differs from set but empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(PathsTest, DataFolderPrecedence) {
  // The override is used as it stands, while the XDG value gets "/zorvex" appended; both lose a
  // trailing slash. A relative XDG value counts as not set.
  struct Case {
    const char* override_dir;
    const char* xdg;
    std::string expected;
  } cases[] = {
      {"/x/override/", "/x/xdg", "/x/override"},
      {nullptr, "/x/xdg/", "/x/xdg/zorvex"},
      {nullptr, "relative/ignored", "/home/u/.local/share/zorvex"},
      {nullptr, nullptr, "/home/u/.local/share/zorvex"},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so the variables are restored before the next row sets its own.
    ScopedEnv env;
    env.Set("HOME", "/home/u");
    env.Set("ZORVEX_DATA_DIR", c.override_dir);
    env.Set("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(DataFolder(), c.expected);
  }
}

TEST(PathsTest, DocumentsFolderReadsUserDirs) {
  auto tmp = std::filesystem::temp_directory_path() / ("zv_paths_" + std::to_string(getpid()));
  std::filesystem::create_directories(tmp / "cfg");
  struct Case {
    const char* file_text;  // nullptr: no user-dirs.dirs at all
    std::string expected;
  } cases[] = {
      {nullptr, "/home/u/Documents"},
      {"# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/data/docs/\"\n", "/data/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/u/Documents"},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", "/home/u/Documents"},
  };
  for (const auto& c : cases) {
    // The file of the row before must go, or the nullptr row could read a leftover one.
    std::filesystem::remove(tmp / "cfg" / "user-dirs.dirs");
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // DocumentsFolder reads it.
    if (c.file_text) std::ofstream(tmp / "cfg" / "user-dirs.dirs") << c.file_text;
    ScopedEnv env;
    env.Set("HOME", "/home/u");
    env.Set("XDG_CONFIG_HOME", (tmp / "cfg").c_str());
    EXPECT_EQ(DocumentsFolder(), c.expected) << (c.file_text ? c.file_text : "(none)");
  }
  std::filesystem::remove_all(tmp);
}

TEST(PathsTest, EnsureFolderCreatesParentsAndRefusesFiles) {
  auto tmp = std::filesystem::temp_directory_path() / ("zv_ensure_" + std::to_string(getpid()));
  std::filesystem::remove_all(tmp);
  EXPECT_TRUE(EnsureFolder((tmp / "a" / "b" / "c").string()));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "a" / "b" / "c"));
  EXPECT_TRUE(EnsureFolder((tmp / "a").string())) << "existing folder is fine";
  std::ofstream(tmp / "file") << "x";
  EXPECT_FALSE(EnsureFolder((tmp / "file").string()));
  // The parent is a regular file, so no folder can be made below it.
  EXPECT_FALSE(EnsureFolder((tmp / "file" / "sub").string()));
  EXPECT_FALSE(EnsureFolder(""));
  std::filesystem::remove_all(tmp);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(ResourceFolder, OverrideThenSourceTreeFromTheBuildFolder) {
  ScopedEnv env;
  env.Set("ZORVEX_RESOURCE_DIR", "/opt/zorvex/res/");
  EXPECT_EQ(ResourceFolder(), "/opt/zorvex/res");
  env.Set("ZORVEX_RESOURCE_DIR", nullptr);
  // This test program runs from the build folder and nothing is installed
  // beside it: the source tree's folder answers.
  const std::string folder = ResourceFolder();
  // Stops here on an empty answer, which would make the check below look for "/config.xml" at the
  // root.
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  EXPECT_EQ(stat((folder + "/config.xml").c_str(), &st), 0) << folder;
}

}  // namespace
}  // namespace platform
