/*
 * Checks where whiteboard files land on disk and what their removal leaves alone. The first test
 * compares computed paths as text. The second builds real folders and symbolic links under a fresh
 * temporary folder, deletes the receive folder, then looks at what survived outside it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_file_paths.h"

using namespace multiwhiteboard;
namespace fs = std::filesystem;

namespace {

// A temporary folder removed on every exit path.
struct TempDir {
  std::string path;
  TempDir() {
    char pattern[] = "/tmp/zorvex_wb_filesXXXXXX";
    // mkdtemp replaces the X's in pattern in place, so path holds the name really created. On
    // failure it is empty, which the test asserts against before building paths on it.
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

TEST(WBFilePathsTest, NamesFromTheDocumentStayInTheirFolder) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"photo.png", "/f/photo.png"},
      {"../../etc/passwd", "/f/passwd"},
      {"/etc/passwd", "/f/passwd"},
      {"a/b/", ""},
      {"..", ""},
      {".", ""},
      {"", ""},
      {"x/..", ""},
  };
  // An empty result means that no usable name was left: "a/b/" has nothing after its last slash,
  // while "../../etc/passwd" leaves "passwd".
  for (const auto& c : cases) EXPECT_EQ(WBLocalFilePath("/f", c.name), c.want) << c.name;
}

TEST(WBFilePathsTest, RecvFolderAndRemovalNeverFollowLinks) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  // Something outside that a link points at must survive the removal.
  const std::string outside = tmp.path + "/outside";
  fs::create_directory(outside);
  std::ofstream(outside + "/keep.txt") << "keep";

  const std::string root = tmp.path + "/data";
  std::string folder = WBMakeRecvFolder(root, _GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
  // Straight below the folder, where the windows find a page's picture.
  ASSERT_EQ(folder, root + "/{00000001-0002-0003-0405-060708090a0b}/");
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits, leaving owner-only access to compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ofstream(folder + "page1.png") << "p";
  fs::create_directory(folder + "sub");
  std::ofstream(folder + "sub/page2.png") << "p";
  ASSERT_EQ(symlink(outside.c_str(), (folder + "link").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (folder + "sub/filelink").c_str()), 0);

  EXPECT_TRUE(Del_dir(folder.c_str()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));

  // A download folder that is a link is refused, not followed.
  const std::string root2 = tmp.path + "/data2";
  fs::create_directory(root2);
  // The link takes the name that the all-zero GUID formats to, so the next call finds it in place
  // of a folder.
  ASSERT_EQ(symlink(outside.c_str(), (root2 + "/{00000000-0000-0000-0000-000000000000}").c_str()), 0);
  EXPECT_EQ(WBMakeRecvFolder(root2, _GUID{}), "");

  EXPECT_FALSE(Del_dir((tmp.path + "/missing").c_str()));
  EXPECT_FALSE(Del_dir(nullptr));
  // A name of 5000 characters exceeds the Linux limits of 255 bytes for a name and 4096 for a
  // path.
  EXPECT_FALSE(Del_dir((tmp.path + "/" + std::string(5000, 'x')).c_str()));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
}

}  // namespace
