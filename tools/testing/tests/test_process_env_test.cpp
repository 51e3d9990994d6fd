// Every test program runs with a home, XDG folders, data folder and TMPDIR
// of its own, made before main() below the run's folder and removed when
// the program exits: nothing refers to the code that does it, so these
// checks fail when a build stops linking it into the programs.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

TEST(TestProcessEnv, EveryFolderIsTheProgramsOwn) {
  const std::string folder = Env("ZORVEX_TEST_PROCESS_HOME");
  ASSERT_FALSE(folder.empty()) << "the program was started without a folder of its own";
  EXPECT_EQ(fs::path(folder).filename().string().rfind("zorvex-test.", 0), 0u) << folder;
  const std::string root = Env("ZORVEX_TEST_ROOT");
  if (!root.empty()) {
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(root));
  }
  struct Case {
    const char* variable;
    const char* name;
    mode_t mode;
  };
  const Case kCases[] = {
      {"HOME", "home", 0755},         {"XDG_RUNTIME_DIR", "runtime", 0700}, {"XDG_CACHE_HOME", "cache", 0755},
      {"XDG_CONFIG_HOME", "config", 0755}, {"XDG_DATA_HOME", "share", 0755}, {"ZORVEX_DATA_DIR", "data", 0755},
      {"TMPDIR", "tmp", 01777},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.variable);
    EXPECT_EQ(Env(c.variable), folder + "/" + c.name);
    struct stat st {};
    ASSERT_EQ(stat(Env(c.variable).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

// A program started without a folder (its own run, not a child of a test)
// makes one below ZORVEX_TEST_ROOT and leaves nothing there when it ends.
TEST(TestProcessEnv, AFreshProgramRemovesItsFolderWhenItExits) {
  const fs::path root = fs::path(Env("TMPDIR")) / "fresh-root";
  fs::remove_all(root);
  ASSERT_TRUE(fs::create_directory(root));
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (strncmp(*e, "ZORVEX_TEST_PROCESS_HOME=", 25) == 0 || strncmp(*e, "ZORVEX_TEST_ROOT=", 17) == 0) continue;
    env.emplace_back(*e);
  }
  env.push_back("ZORVEX_TEST_ROOT=" + root.string());
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=TestProcessEnv.EveryFolderIsTheProgramsOwn";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The child's own check passing means it had its folder below the root.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_empty(root)) << "the program left its folder behind";
  fs::remove_all(root);
}

}  // namespace
