/*
 * Checks the Linux platform functions against the real system: files, folders and links on disk,
 * the TERM variable, the wall clock, a real signal and the process-wide interface pointers. The
 * tests share no fixture, and those that need files build them in a temporary folder of their own.
 * Tests that change process-wide state (TERM, the SIGUSR1 action, the active interface) put it
 * back as their last steps, because later tests in the same process would see the change.
 */
#include "logging/cp_interface.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "logging/log_writer.h"
#include "logging/tests/log_test_support.h"
#include "platform/paths.h"

namespace Zorvex {
namespace {

using testing_support::Exists;
using testing_support::TempFolder;

// Creates the file or replaces its content. The stream is a temporary, so it is flushed and closed
// before the function returns; a failed open or write goes unreported.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

TEST(CPInterfaceTest, BaseName) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {
      {"/src/logging/log_writer.cpp", "log_writer.cpp"},
      {"log_writer.cpp", "log_writer.cpp"},
      {"/src/logging/", ""},
      {"/", ""},
      {"", ""},
  };
  // A null result would fail here too: EXPECT_STREQ tells a null pointer from an empty string.
  for (const auto& c : cases) EXPECT_STREQ(LinuxBaseName(c.path), c.base) << c.path;
  EXPECT_STREQ(LinuxBaseName(nullptr), "");
}

TEST(CPInterfaceTest, DirsUnderDirListsOnlyRealFolders) {
  TempFolder tmp;
  mkdir((tmp / "2021-03-01").c_str(), 0700);
  mkdir((tmp / "2021-03-02").c_str(), 0700);
  mkdir((tmp / "elsewhere").c_str(), 0700);
  WriteFile(tmp / "file.log", "x");
  ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), (tmp / "link-to-folder").c_str()), 0);

  for (std::string folder : {tmp.path(), tmp.path() + "/"}) {
    // The stale entry shows that the list is replaced, not appended to, also when the folder is
    // missing or null.
    std::vector<std::string> names = {"old content"};
    LinuxGetDirsUnderDir(folder.c_str(), names);
    // Directory entries come in no fixed order, so sort before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"2021-03-01", "2021-03-02", "elsewhere"})) << folder;
  }

  std::vector<std::string> names = {"old content"};
  LinuxGetDirsUnderDir((tmp / "missing").c_str(), names);
  EXPECT_TRUE(names.empty());
  names = {"old content"};
  LinuxGetDirsUnderDir(nullptr, names);
  EXPECT_TRUE(names.empty());
}

TEST(CPInterfaceTest, RemoveDirRemovesTheTreeButNotWhatLinksPointAt) {
  TempFolder tmp;
  const std::string tree = tmp / "2021-01-01";
  const std::string kept = tmp / "kept";
  mkdir(tree.c_str(), 0700);
  mkdir((tree + "/nested").c_str(), 0700);
  mkdir((tree + "/nested/deeper").c_str(), 0700);
  WriteFile(tree + "/a.log", "a");
  WriteFile(tree + "/nested/deeper/b.log", "b");
  mkdir(kept.c_str(), 0700);
  WriteFile(kept + "/keep.log", "keep");
  // One link to a folder and one to a file, at different depths: removal has to unlink them
  // without following either.
  ASSERT_EQ(symlink(kept.c_str(), (tree + "/link").c_str()), 0);
  ASSERT_EQ(symlink((kept + "/keep.log").c_str(), (tree + "/nested/file-link").c_str()), 0);

  LinuxRemoveDir((tree + "/").c_str());
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(Exists(kept + "/keep.log"));
}

TEST(CPInterfaceTest, RemoveDirLeavesWhatIsNotARealFolder) {
  TempFolder tmp;
  const std::string kept = tmp / "kept";
  mkdir(kept.c_str(), 0700);
  WriteFile(kept + "/keep.log", "keep");
  ASSERT_EQ(symlink(kept.c_str(), (tmp / "link").c_str()), 0);
  WriteFile(tmp / "file", "f");

  LinuxRemoveDir((tmp / "link").c_str());
  // With a trailing slash the system resolves the link to its target folder, so a plain check of
  // this path would see a real folder.
  LinuxRemoveDir((tmp / "link/").c_str());
  LinuxRemoveDir((tmp / "file").c_str());
  LinuxRemoveDir(nullptr);
  LinuxRemoveDir("");
  EXPECT_TRUE(Exists(tmp / "link"));
  EXPECT_TRUE(Exists(kept + "/keep.log"));
  EXPECT_TRUE(Exists(tmp / "file"));
}

TEST(CPInterfaceTest, TerminalColoursByTerm) {
  struct Case {
    const char* term;  // null: unset
    bool color;
  } cases[] = {
      {"xterm", true},   {"xterm-color", true}, {"xterm-256color", true}, {"screen", true},
      {"linux", true},   {"cygwin", true},      {nullptr, false},         {"", false},
      {"dumb", false},   {"xterm-", false},     {"XTERM", false},
  };
  const char* saved = std::getenv("TERM");
  // Copied because setenv and unsetenv below may invalidate the pointer getenv returned.
  std::string saved_term = saved ? saved : "";
  for (const auto& c : cases) {
    if (c.term) {
      setenv("TERM", c.term, 1);
    } else {
      unsetenv("TERM");
    }
    EXPECT_EQ(LinuxTerminalSupportsColor(), c.color) << (c.term ? c.term : "(unset)");
  }
  if (saved) {
    setenv("TERM", saved_term.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

TEST(CPInterfaceTest, TimeNowIsTheWallClock) {
  // Compared with the precise wall clock: time() reads a coarse clock that
  // can lag a tick behind at a second boundary.
  struct timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  double now = CP_TimeNow();
  clock_gettime(CLOCK_REALTIME, &after);
  // The slack of a microsecond covers rounding: near 1.6e9 seconds, neighbouring doubles are about
  // 0.24 microseconds apart.
  EXPECT_GE(now, static_cast<double>(before.tv_sec) + before.tv_nsec / 1e9 - 1e-6);
  EXPECT_LE(now, static_cast<double>(after.tv_sec) + after.tv_nsec / 1e9 + 1e-6);
}

TEST(CPInterfaceTest, ModulePathIsTheDataFolder) {
  EXPECT_EQ(std::string(LinuxGetModulePath()), platform::DataFolder() + "/");
}

// An empty handler rather than SIG_IGN, since an ignored signal would not interrupt the sleep.
void IgnoreSignal(int) {}

TEST(CPInterfaceTest, SleepLastsTheWholeTimeAcrossSignals) {
  struct sigaction action {};
  action.sa_handler = IgnoreSignal;  // no SA_RESTART: the sleep is interrupted
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  // Taken on the test thread; inside the lambda it would name the poking thread instead.
  pthread_t sleeper = pthread_self();
  std::thread poker([sleeper] {
    // Signals go out roughly 10 to 50 ms into the 120 ms sleep, so a sleep that ended at the first
    // one would last only about 10 ms.
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pthread_kill(sleeper, SIGUSR1);
    }
  });
  auto start = std::chrono::steady_clock::now();
  LinuxSleep(120);
  auto slept = std::chrono::steady_clock::now() - start;
  // Join before restoring the old action: a late SIGUSR1 under the default action would end the
  // process.
  poker.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(slept, std::chrono::milliseconds(120));
}

TEST(CPInterfaceTest, InitActivatesTheTableAndOneFactory) {
  ASSERT_EQ(g_cp_interface, nullptr);
  InitCrossPlatformInterface();
  EXPECT_EQ(g_cp_interface, &g_linux_interface);
  LogWriterFactory* factory = g_log_writer_factory;
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(LogWriterFactory::GetInstance(), factory);
  // A repeated Init keeps the existing factory.
  InitCrossPlatformInterface();
  EXPECT_EQ(g_log_writer_factory, factory);

  // One Uninit undoes both Init calls, so they are not counted.
  UninitCrossPlatformInterface();
  EXPECT_EQ(g_cp_interface, nullptr);
  EXPECT_EQ(g_log_writer_factory, nullptr);
  EXPECT_EQ(LogWriterFactory::GetInstance(), nullptr);
  // Outside Init/Uninit the system's table still answers.
  EXPECT_EQ(&CP(), &g_linux_interface);
}

}  // namespace
}  // namespace Zorvex
