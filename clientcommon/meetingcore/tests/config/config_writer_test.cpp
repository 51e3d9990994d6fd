// The configuration's writer thread: saves that return before the disk is
// touched, bursts that become one write, nothing lost at quit, no torn file
// after a crash, and readers that only ever see whole versions.
#include "clientcommon/meetingcore/config/config_writer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "clientcommon/meetingcore/config/conf_config.h"
#include "clientcommon/meetingcore/config/config_file.h"
#include "clientcommon/meetingcore/config/xml_persist.h"
#include "clientcommon/meetingcore/tests/config/config_test_support.h"

namespace {

using configtest::Entries;
using configtest::ReadAll;
using configtest::TempFolder;
using configtest::WriteAll;
using meetingcore::ConfigFileWriter;
using std::chrono::hours;
using std::chrono::milliseconds;

// A version of a file that can be told apart from any other and checked
// whole: `size` bytes of one letter between a header and a trailer naming
// the version.
std::string Version(int number, size_t size) {
  const std::string tag = "v" + std::to_string(number) + ";";
  return tag + std::string(size, static_cast<char>('a' + number % 26)) + ";" + tag;
}

// The version number when `text` is one whole version of `size` letters,
// else -1.
int WholeVersion(const std::string& text, size_t size) {
  const size_t semi = text.find(';');
  if (text.size() < 2 || text[0] != 'v' || semi == std::string::npos) return -1;
  const int number = std::atoi(text.substr(1, semi - 1).c_str());
  return text == Version(number, size) ? number : -1;
}

TEST(ConfigFileWriter, ABurstOfSubmissionsIsOneWriteOfTheLastAtFlush) {
  TempFolder dir;
  const std::string path = dir.File("store.xml");
  WriteAll(path, "old");
  // A window far longer than the test: only the flush writes.
  ConfigFileWriter writer(path, hours(1));
  for (int i = 0; i < 50; ++i) writer.Submit(Version(i, 100));
  // Submitting waited for no disk: the file is still the old one.
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_EQ(writer.WriteCount(), 0u);
  EXPECT_TRUE(writer.Flush());
  EXPECT_EQ(writer.WriteCount(), 1u);
  EXPECT_EQ(ReadAll(path), Version(49, 100));
  EXPECT_EQ(configtest::FileMode(path), 0600);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"store.xml"}) << "no temporary file left";
  // Nothing new: a second flush writes nothing.
  EXPECT_TRUE(writer.Flush());
  EXPECT_EQ(writer.WriteCount(), 1u);
}

TEST(ConfigFileWriter, WithoutAFlushTheWriterWritesOnItsOwnAfterTheWindow) {
  TempFolder dir;
  const std::string path = dir.File("store.xml");
  ConfigFileWriter writer(path, milliseconds(1));
  writer.Submit(Version(1, 10));
  // No flush: the writer's own time ends the window. The writer offers no
  // event for it, so its count is read under a generous deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (writer.WriteCount() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(2));
  EXPECT_EQ(writer.WriteCount(), 1u);
  EXPECT_EQ(ReadAll(path), Version(1, 10));
}

TEST(ConfigFileWriter, TheDestructorWritesWhatIsPending) {
  TempFolder dir;
  const std::string path = dir.File("store.xml");
  {
    ConfigFileWriter writer(path, hours(1));
    writer.Submit(Version(3, 10));
    writer.Submit(Version(4, 10));
  }
  EXPECT_EQ(ReadAll(path), Version(4, 10));
}

// A write that fails keeps the old file, is answered by the next flush, and
// the next submission (the whole document again) puts it right.
TEST(ConfigFileWriter, AFailedWriteKeepsTheOldFileAndIsReportedByFlush) {
  using meetingcore::FileWriteStep;
  const FileWriteStep steps[] = {FileWriteStep::kOpen, FileWriteStep::kWrite, FileWriteStep::kSync,
                                 FileWriteStep::kRename};
  for (FileWriteStep step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    TempFolder dir;
    const std::string path = dir.File("store.xml");
    WriteAll(path, Version(0, 1000));
    ConfigFileWriter writer(path, hours(1));
    configtest::LogCapture log;
    meetingcore::SetFileWriteFaultForTest(step);
    writer.Submit(Version(1, 1000));
    const bool ok = writer.Flush();
    meetingcore::SetFileWriteFaultForTest(FileWriteStep::kNone);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadAll(path), Version(0, 1000));
    EXPECT_TRUE(log.Contains("is not written")) << "the failure is logged";
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"store.xml"});
    writer.Submit(Version(2, 1000));
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(ReadAll(path), Version(2, 1000));
  }
}

// Readers of the file while versions follow each other as fast as the disk
// takes them: every read is one whole version, never a mix.
TEST(ConfigFileWriter, ConcurrentReadersSeeOnlyWholeVersions) {
  TempFolder dir;
  const std::string path = dir.File("store.xml");
  constexpr size_t kSize = 128 * 1024;
  constexpr int kVersions = 24;
  ConfigFileWriter writer(path, milliseconds(0));
  writer.Submit(Version(0, kSize));
  ASSERT_TRUE(writer.Flush());
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0}, newest{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      std::string text, reason;
      while (!done.load()) {
        if (meetingcore::ReadConfigFile(path, 2 * kSize, &text, &reason) != meetingcore::FileReadResult::kOk) {
          ++torn;
          continue;
        }
        const int v = WholeVersion(text, kSize);
        if (v < 0) ++torn;
        else newest.store(std::max(newest.load(), v));
        ++reads;
      }
    });
  }
  // Each version waits for the last so that the readers see many of them.
  for (int i = 1; i <= kVersions; ++i) {
    writer.Submit(Version(i, kSize));
    ASSERT_TRUE(writer.Flush());
  }
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(WholeVersion(ReadAll(path), kSize), kVersions);
}

// A process killed while it writes leaves the file as one whole version:
// the temporary file is renamed only once it is complete and on disk. The
// kill comes as soon as the next write's temporary file appears (seen
// through inotify), so it lands in the middle of that write.
TEST(ConfigFileWriter, AKillMidWriteLeavesTheLastWholeVersion) {
  TempFolder dir;
  const std::string path = dir.File("store.xml");
  constexpr size_t kSize = 1024 * 1024;
  int cut = 0;  // rounds whose kill left the temporary file: killed mid-write
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ConfigFileWriter writer(path, milliseconds(0));
      writer.Submit(Version(round * 1000 + 1, kSize));
      writer.Flush();
      writer.Submit(Version(round * 1000 + 2, kSize));
      writer.Flush();
      pause();  // the kill ends it (when it comes late, the file is whole too)
      _exit(0);
    }
    // Each write creates its temporary file: the second one created means
    // the second write has begun.
    int temporaries = 0;
    char events[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (temporaries < 2 && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{watch, POLLIN, 0};
      if (poll(&fd, 1, 1000) <= 0) continue;
      const ssize_t n = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->len > 0 && std::string(e->name) != "store.xml") ++temporaries;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(watch);
    EXPECT_EQ(temporaries, 2) << "the second write never began";
    const int v = WholeVersion(ReadAll(path), kSize);
    EXPECT_TRUE(v == round * 1000 + 1 || v == round * 1000 + 2) << "a whole version of this round: " << v;
    bool leftover = false;
    for (const std::string& name : Entries(dir.path())) {
      if (name == "store.xml") continue;
      leftover = true;
      unlink(dir.File(name).c_str());
    }
    cut += leftover ? 1 : 0;
  }
  std::printf("rounds killed mid-write: %d of 3\n", cut);
}

// --- Through the configuration -------------------------------------------

class BackgroundConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    product_ = dir_.File("config.xml");
    WriteAll(product_,
             "<?xml version=\"1.0\"?><root><Version>3.20.1.0</Version>"
             "<DefaultServerList><Server>a.example</Server></DefaultServerList></root>");
    folder_ = dir_.path() + "/data";
  }
  void Load(CConfConfig& c) {
    c.SetConfigInfo(product_.c_str(), folder_.c_str());
    ASSERT_EQ(c.LoadClientConfig(), 1);
    ASSERT_EQ(c.LoadUserConfig(), 1);
  }
  std::string UserPath() { return folder_ + "//configData.xml"; }

  // What a login saves: the login group, then the network group.
  static void SaveLogin(CConfConfig& c, const std::string& user, uint32_t port) {
    LoginParam login;
    c.ReadLoginParam(login);
    login.strLastUserName = user;
    login.lsUserName.insert(login.lsUserName.begin(), user);
    c.WriteLoginParam(login);
    NetworkParam net;
    c.ReadNetParam(net);
    net.bSetServerPort = 1;
    net.dwServerPort = port;
    c.WriteNetParam(net);
  }

  TempFolder dir_;
  std::string product_;
  std::string folder_;
};

// The user file's writer stays listed for the test only.
class Listed {
 public:
  Listed(std::string path, std::chrono::milliseconds coalesce) : path_(std::move(path)) {
    meetingcore::WriteInBackground(path_, coalesce);
  }
  ~Listed() { meetingcore::WriteAtOnce(path_); }

 private:
  std::string path_;
};

TEST_F(BackgroundConfig, ALoginsTwoGroupsAreOneWriteAndTheSameFileAsWrittenAtOnce) {
  // The same changes written at once, for the expected file.
  std::string expected;
  {
    CConfConfig at_once;
    Load(at_once);
    SaveLogin(at_once, "ann", 2001);
    SaveLogin(at_once, "bob", 2002);
    expected = ReadAll(UserPath());
  }
  ASSERT_EQ(unlink(UserPath().c_str()), 0);

  CConfConfig c;
  Load(c);
  const std::string first = ReadAll(UserPath());
  Listed listed(c.Persist().Path(), hours(1));
  const uint64_t writes = c.Persist().WriteCount();
  SaveLogin(c, "ann", 2001);
  SaveLogin(c, "bob", 2002);
  EXPECT_FALSE(c.Persist().HasUnsavedChanges()) << "handed to the writer";
  EXPECT_EQ(c.Persist().WriteCount(), writes) << "nothing written on the saving thread";
  EXPECT_EQ(ReadAll(UserPath()), first);
  EXPECT_TRUE(meetingcore::FlushFile(c.Persist().Path()));
  EXPECT_EQ(meetingcore::BackgroundWriteCount(c.Persist().Path()), 1u) << "four group saves, one file replacement";
  EXPECT_EQ(ReadAll(UserPath()), expected);
}

TEST_F(BackgroundConfig, AQuitRightAfterAChangeHasItOnDisk) {
  std::string path;
  {
    CConfConfig c;
    Load(c);
    path = c.Persist().Path();
    meetingcore::WriteInBackground(path, hours(1));
    SaveLogin(c, "carol", 3003);
  }  // the program's configuration ends here at quit
  // Read by another reader than this process's configuration code.
  const std::string text = ReadAll(UserPath());
  meetingcore::WriteAtOnce(path);
  EXPECT_NE(text.find("<LastUserName>carol</LastUserName>"), std::string::npos) << text;
  EXPECT_NE(text.find("<ServerPort>3003</ServerPort>"), std::string::npos) << text;
}

TEST_F(BackgroundConfig, ReloadingReadsWhatWasSavedBefore) {
  CConfConfig c;
  Load(c);
  Listed listed(c.Persist().Path(), hours(1));
  SaveLogin(c, "dave", 4004);
  // The reload reads the file: what is pending reaches it first.
  ASSERT_EQ(c.ReLoadUserConfig(), 1);
  LoginParam login;
  c.ReadLoginParam(login);
  EXPECT_EQ(login.strLastUserName, "dave");
  // Saves go on through the writer afterwards.
  SaveLogin(c, "erin", 5005);
  EXPECT_TRUE(meetingcore::FlushFile(c.Persist().Path()));
  EXPECT_NE(ReadAll(UserPath()).find("<LastUserName>erin</LastUserName>"), std::string::npos);
}

// Going back to writing at once writes what is pending first.
TEST_F(BackgroundConfig, WritingAtOnceAgainWritesWhatIsPending) {
  CConfConfig c;
  Load(c);
  meetingcore::WriteInBackground(c.Persist().Path(), hours(1));
  SaveLogin(c, "fay", 6006);
  meetingcore::WriteAtOnce(c.Persist().Path());
  EXPECT_FALSE(meetingcore::WritesInBackground(c.Persist().Path()));
  EXPECT_NE(ReadAll(UserPath()).find("<LastUserName>fay</LastUserName>"), std::string::npos);
  const uint64_t writes = c.Persist().WriteCount();
  SaveLogin(c, "gil", 7007);
  EXPECT_EQ(c.Persist().WriteCount(), writes + 2) << "each save written before it returns";
}

}  // namespace
