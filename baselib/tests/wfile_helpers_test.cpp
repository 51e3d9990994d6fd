/*
 * Exercises the folder helpers on a real file system, inside a temporary root that the fixture
 * creates and removes for each test. Creation must build missing parents and accept backslashes.
 * Removal must delete a whole tree but never pass through a symbolic link, which is checked with
 * files placed outside the tree. The last test changes the environment variable that GetModulePath
 * reads and puts it back at the end.
 */
#include "baselib/wfile_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace WBASELIB {
namespace {

namespace fs = std::filesystem;

class FolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place. The finished name is
    // then copied to root_.
    char pattern[] = "/tmp/zorvex-folders.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overload reports a failure without throwing, so cleanup cannot raise an
    // exception out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // caller goes on.
  void WriteFile(const std::string& path, const char* text = "x") { std::ofstream(path) << text; }
  bool Empty(const std::string& path) const { return fs::is_empty(path); }

  std::string root_;
};

TEST_F(FolderFixture, CreatesFoldersAndTheirParents) {
  struct Case {
    std::string path;  // relative to the root; backslashes allowed
    std::string check;  // folder that must exist afterwards
  } cases[] = {
      {"a\\b\\c", "a/b/c"},
      {"a\\b\\c", "a/b/c"},  // exists already
      {"d/e/f/", "d/e/f"},
      {"g//h", "g/h"},
      {"a/b/c/x\\y", "a/b/c/x/y"},
  };
  // The cases share one root and run in order: the second finds the folders of the first, and the
  // last adds x/y below them.
  for (const auto& c : cases) {
    EXPECT_TRUE(WCreateDirectoryEx(Path(c.path).c_str())) << c.path;
    EXPECT_TRUE(fs::is_directory(Path(c.check))) << c.check;
  }
}

TEST_F(FolderFixture, CreateFailsWithoutCreatingAnythingElse) {
  WriteFile(Path("file"));
  EXPECT_FALSE(WCreateDirectoryEx(Path("file").c_str()));  // a file, not a folder
  EXPECT_FALSE(WCreateDirectoryEx(Path("file/sub").c_str()));
  EXPECT_FALSE(WCreateDirectoryEx(nullptr));
  EXPECT_FALSE(WCreateDirectoryEx(""));
  // An over-long path is refused, not cut: its first kMaxPathBytes - 1
  // bytes name the folder "made", which a cutting implementation creates.
  std::string padded = Path("made") + std::string(kMaxPathBytes, '/') + "x";
  EXPECT_FALSE(WCreateDirectoryEx(padded.c_str()));
  EXPECT_FALSE(fs::exists(Path("made")));
  // Removes the one entry the test made itself, so anything still in the root was created by a
  // call that should have failed.
  fs::remove(Path("file"));
  EXPECT_TRUE(Empty(root_));
}

TEST_F(FolderFixture, RemovesATreeWithoutFollowingLinks) {
  // Outside the tree: a folder and a file that links inside point to.
  fs::create_directories(Path("outside/keep"));
  WriteFile(Path("outside/keep/precious"));
  WriteFile(Path("outside/file"));

  fs::create_directories(Path("tree/sub/deeper"));
  WriteFile(Path("tree/a"));
  WriteFile(Path("tree/sub/b"));
  WriteFile(Path("tree/sub/deeper/c"));
  // Links to the outside folder sit at two depths, because the rule has to hold in the recursion
  // as well as at the top.
  fs::create_directory_symlink(Path("outside/keep"), Path("tree/link-to-folder"));
  fs::create_directory_symlink(Path("outside/keep"), Path("tree/sub/link-to-folder"));
  fs::create_symlink(Path("outside/file"), Path("tree/link-to-file"));
  fs::create_symlink(Path("nowhere"), Path("tree/dangling"));
  // A plain open of a fifo for reading blocks until a writer appears, so the entry has to be
  // unlinked without being opened.
  ASSERT_EQ(mkfifo(Path("tree/fifo").c_str(), 0600), 0);

  EXPECT_TRUE(WRemoveDirectoryEx(Path("tree").c_str()));
  // symlink_status does not follow links, so even a leftover link named tree would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("tree"))));
  EXPECT_TRUE(fs::exists(Path("outside/keep/precious")));
  EXPECT_TRUE(fs::exists(Path("outside/file")));
}

TEST_F(FolderFixture, RemoveRefusesLinksFilesAndOverLongPaths) {
  fs::create_directories(Path("target/inner"));
  WriteFile(Path("target/inner/precious"));
  fs::create_directory_symlink(Path("target"), Path("link"));
  WriteFile(Path("file"));

  // The empty path succeeds here, as does the null path below, whereas WCreateDirectoryEx refuses
  // both. An absent folder is still a failure.
  struct Case {
    std::string path;
    BOOL expected;
  } cases[] = {
      {Path("link"), FALSE},
      {Path("link/"), FALSE},  // a trailing slash would make the system follow it
      {Path("link//"), FALSE},
      {Path("file"), FALSE},
      {Path("absent"), FALSE},
      {"", TRUE},  // nothing to do
      {"/", FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WRemoveDirectoryEx(c.path.c_str()), c.expected) << c.path;
  }
  EXPECT_TRUE(WRemoveDirectoryEx(nullptr));
  // The link itself must survive too, not just the folder it points to.
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  EXPECT_TRUE(fs::exists(Path("target/inner/precious")));
  EXPECT_TRUE(fs::exists(Path("file")));

  // Over-long: the first kMaxPathBytes - 1 bytes name the folder "victim",
  // which a cutting implementation removes in place of the path given.
  std::string victim = Path("victim");
  fs::create_directories(victim + "/sub");
  std::string too_long = victim + std::string(kMaxPathBytes, '/') + "sub";
  EXPECT_FALSE(WRemoveDirectoryEx(too_long.c_str()));
  EXPECT_TRUE(fs::is_directory(victim + "/sub"));
}

TEST_F(FolderFixture, RemovesTheFolderGivenWithATrailingSlash) {
  fs::create_directories(Path("t/u"));
  WriteFile(Path("t/u/f"));
  EXPECT_TRUE(WRemoveDirectoryEx(Path("t/").c_str()));
  EXPECT_FALSE(fs::exists(Path("t")));
}

TEST_F(FolderFixture, ModulePathIsTheDataFolderAndStaysValid) {
  const char* saved = getenv("ZORVEX_DATA_DIR");
  // Copied at once, since a later setenv may invalidate the text getenv returned. After this,
  // saved only tells whether the variable was set, so an empty value is restored as empty and not
  // as unset.
  std::string saved_value = saved ? saved : "";

  setenv("ZORVEX_DATA_DIR", Path("data/one").c_str(), 1);
  const char* first = GetModulePath(nullptr);
  EXPECT_EQ(std::string(first), Path("data/one") + "/");
  EXPECT_TRUE(fs::is_directory(Path("data/one")));
  // Compares pointers and not text: with the variable unchanged, a repeated call returns the same
  // stored string.
  EXPECT_EQ(GetModulePath(nullptr), first);

  // A changed variable must be noticed on the next call, while the pointer in first has to keep
  // its old text. The new path therefore needs storage of its own.
  setenv("ZORVEX_DATA_DIR", Path("data/two").c_str(), 1);
  EXPECT_EQ(std::string(GetModulePath(nullptr)), Path("data/two") + "/");
  // Text handed out earlier is never rewritten.
  EXPECT_EQ(std::string(first), Path("data/one") + "/");

  if (saved) {
    setenv("ZORVEX_DATA_DIR", saved_value.c_str(), 1);
  } else {
    unsetenv("ZORVEX_DATA_DIR");
  }
}

}  // namespace
}  // namespace WBASELIB
