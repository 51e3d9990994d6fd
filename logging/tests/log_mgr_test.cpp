#include "logging/log_mgr.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "baselib/wfile_helpers.h"
#include "logging/log_message.h"
#include "logging/tests/log_test_support.h"
#include "platform/paths.h"

namespace Zorvex {
namespace {

using testing_support::CaptureWriter;
using testing_support::Exists;
using testing_support::Host;
using testing_support::List;
using testing_support::Utc;
using testing_support::Param;
using testing_support::ReadAll;
using testing_support::ScopedPlatform;
using testing_support::TempFolder;
using testing_support::WaitFor;

void Write(ILogMgr& mgr, int64_t id, LogLevel level, const std::string& line) {
  mgr.WriteLog(id, line.data(), static_cast<uint32_t>(line.size()), level);
}

class LogMgrTest : public ::testing::Test {
 protected:
  LogMgrTest() : platform_(Utc(2021, 3, 1, 9, 5, 7)) {}
  void SetUp() override { mgr_ = std::make_unique<LogMgr>(tmp_.path().c_str()); }
  void TearDown() override { mgr_.reset(); }

  TempFolder tmp_;
  ScopedPlatform platform_;
  std::unique_ptr<LogMgr> mgr_;
};

TEST_F(LogMgrTest, AKnownNameGivesItsIdAndKeepsItsLevel) {
  const int64_t id = mgr_->RegisterLogger(Param("Network"), LogLevelTrace);
  ASSERT_NE(id, 0);
  EXPECT_EQ(mgr_->RegisterLogger(Param("Network"), LogLevelFatal), id);
  EXPECT_EQ(mgr_->GetLogLevel(id), LogLevelTrace);
  EXPECT_EQ(mgr_->LoggerCount(), 1u);
  EXPECT_EQ(mgr_->GetLoggerByName("Network"), mgr_->GetLoggerByID(id));
  EXPECT_EQ(mgr_->GetLoggerByName("Network")->GetLoggerName(), "Network");
}

TEST_F(LogMgrTest, UnknownIdsAndZero) {
  const int64_t id = mgr_->RegisterLogger(Param("a"), LogLevelTrace);
  ASSERT_NE(id, 0);
  for (int64_t unknown : {int64_t{0}, id + 1, -id, int64_t{1}}) {
    if (unknown == id) continue;
    EXPECT_EQ(mgr_->GetLogLevel(unknown), LogLevelFatal) << unknown;
    mgr_->SetLogLevel(unknown, LogLevelInfo);  // ignored
    EXPECT_EQ(mgr_->GetLogLevel(unknown), LogLevelFatal) << unknown;
    CaptureWriter writer;
    EXPECT_FALSE(mgr_->AddLogWriter(unknown, &writer));
    EXPECT_FALSE(mgr_->RemoveLogWriter(unknown, &writer));
    Write(*mgr_, unknown, LogLevelError, "discarded\r\n");
    mgr_->UnregisterLogger(unknown);
    EXPECT_EQ(mgr_->GetLoggerByID(unknown), nullptr);
  }
  EXPECT_EQ(mgr_->GetLoggerByName(nullptr), nullptr);
  EXPECT_EQ(mgr_->GetLoggerByName("b"), nullptr);
  EXPECT_EQ(mgr_->LoggerCount(), 1u);
  // Unregistered, an id is unknown like any other.
  mgr_->UnregisterLogger(id);
  EXPECT_EQ(mgr_->GetLogLevel(id), LogLevelFatal);
  EXPECT_EQ(mgr_->LoggerCount(), 0u);
}

// Fills the registry to its limit with real loggers (each with its thread)
// and checks that every id keeps its own level while half of them go and
// come back: the lock-free id table is exercised at its fullest.
TEST_F(LogMgrTest, LimitOf1024LoggersAndEveryLevelKept) {
  std::vector<int64_t> ids;
  std::set<int64_t> distinct;
  auto level_of = [](size_t i) { return static_cast<LogLevel>(1 + i % 5); };
  for (size_t i = 0; i < LogMgr::kMaxLoggers; ++i) {
    const int64_t id = mgr_->RegisterLogger(Param("logger-" + std::to_string(i)), level_of(i));
    ASSERT_NE(id, 0) << i;
    ids.push_back(id);
    distinct.insert(id);
  }
  EXPECT_EQ(distinct.size(), ids.size());

  EXPECT_EQ(mgr_->RegisterLogger(Param("one too many"), LogLevelTrace), 0);
  // A known name still gives its id when the table is full.
  EXPECT_EQ(mgr_->RegisterLogger(Param("logger-17"), LogLevelTrace), ids[17]);
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(mgr_->GetLogLevel(ids[i]), level_of(i)) << i;

  // Half go, in a scrambled order.
  std::vector<size_t> order(ids.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  std::set<size_t> gone(order.begin(), order.begin() + order.size() / 2);
  for (size_t i : gone) mgr_->UnregisterLogger(ids[i]);
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(mgr_->GetLogLevel(ids[i]), gone.count(i) ? LogLevelFatal : level_of(i)) << i;
  }

  // Room again: a new name succeeds, and the table takes new ids among
  // the old ones.
  for (size_t i : gone) {
    const int64_t id = mgr_->RegisterLogger(Param("again-" + std::to_string(i)), level_of(i + 1));
    ASSERT_NE(id, 0);
    ASSERT_EQ(distinct.count(id), 0u);
    ids[i] = id;
  }
  EXPECT_EQ(mgr_->RegisterLogger(Param("one too many"), LogLevelTrace), 0);
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(mgr_->GetLogLevel(ids[i]), gone.count(i) ? level_of(i + 1) : level_of(i)) << i;
  }
  EXPECT_EQ(mgr_->LoggerCount(), LogMgr::kMaxLoggers);
}

TEST_F(LogMgrTest, LevelsReadWithoutTheLockStayRightWhileLoggersComeAndGo) {
  constexpr int kStable = 64;
  std::vector<int64_t> stable;
  for (int i = 0; i < kStable; ++i) {
    stable.push_back(mgr_->RegisterLogger(Param("stable-" + std::to_string(i)),
                                          static_cast<LogLevel>(1 + i % 5)));
  }
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        for (int i = 0; i < kStable; ++i) {
          if (mgr_->GetLogLevel(stable[i]) != static_cast<LogLevel>(1 + i % 5)) ++wrong;
        }
      }
    });
  }
  for (int round = 0; round < 150; ++round) {
    const int64_t id = mgr_->RegisterLogger(Param("churn-" + std::to_string(round)), LogLevelInfo);
    ASSERT_NE(id, 0);
    mgr_->SetLogLevel(id, LogLevelWarning);
    EXPECT_EQ(mgr_->GetLogLevel(id), LogLevelWarning);
    mgr_->UnregisterLogger(id);
  }
  done.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(LogMgrTest, WriterAttachedByNameBeforeTheLoggerExists) {
  CaptureWriter writer;
  EXPECT_FALSE(mgr_->AddLogWriter("late", &writer));  // attached, but no logger yet
  EXPECT_FALSE(mgr_->AddLogWriter(static_cast<const char*>(nullptr), &writer));
  EXPECT_FALSE(mgr_->AddLogWriter("late", nullptr));

  const int64_t id = mgr_->RegisterLogger(Param("late"), LogLevelTrace);
  Write(*mgr_, id, LogLevelError, "one\r\n");
  EXPECT_EQ(writer.Texts(), std::vector<std::string>{"one\r\n"});

  EXPECT_TRUE(mgr_->RemoveLogWriter("late", &writer));
  Write(*mgr_, id, LogLevelError, "two\r\n");
  EXPECT_EQ(writer.Count(), 1u);
  EXPECT_FALSE(mgr_->RemoveLogWriter("late", &writer));
}

TEST_F(LogMgrTest, WriterAttachedByIdFollowsTheNameToLaterLoggers) {
  CaptureWriter writer;
  const int64_t first = mgr_->RegisterLogger(Param("conf"), LogLevelTrace);
  ASSERT_TRUE(mgr_->AddLogWriter(first, &writer));
  Write(*mgr_, first, LogLevelError, "first\r\n");
  mgr_->UnregisterLogger(first);

  const int64_t second = mgr_->RegisterLogger(Param("conf"), LogLevelTrace);
  ASSERT_NE(second, 0);
  Write(*mgr_, second, LogLevelError, "second\r\n");
  EXPECT_EQ(writer.Texts(), (std::vector<std::string>{"first\r\n", "second\r\n"}));

  // Another name never sees it.
  const int64_t other = mgr_->RegisterLogger(Param("other"), LogLevelTrace);
  Write(*mgr_, other, LogLevelError, "other\r\n");
  EXPECT_EQ(writer.Count(), 2u);

  EXPECT_TRUE(mgr_->RemoveLogWriter(second, &writer));
  mgr_->UnregisterLogger(second);
  const int64_t third = mgr_->RegisterLogger(Param("conf"), LogLevelTrace);
  Write(*mgr_, third, LogLevelError, "third\r\n");
  EXPECT_EQ(writer.Count(), 2u);
}

TEST_F(LogMgrTest, FreeLoggerTakesBackOnlyItsOwnLoggersOnce) {
  ILogger* logger = mgr_->AllocLogger(Param("loose"));
  ASSERT_NE(logger, nullptr);
  EXPECT_NE(logger->GetLoggerID(), 0);
  EXPECT_EQ(mgr_->GetLoggerByName("loose"), nullptr);  // not registered
  mgr_->FreeLogger(logger);
  mgr_->FreeLogger(logger);  // a second time is ignored
  mgr_->FreeLogger(nullptr);
  Logger foreign;
  mgr_->FreeLogger(&foreign);  // not from this pool: ignored
  // The pool still hands out distinct, working loggers.
  ILogger* a = mgr_->AllocLogger(Param("a"));
  ILogger* b = mgr_->AllocLogger(Param("b"));
  EXPECT_NE(a, b);
  mgr_->FreeLogger(a);
  mgr_->FreeLogger(b);
}

TEST_F(LogMgrTest, RotationAtADateChangeThroughTheLoggerPath) {
  ScopedPlatform::SetNow(Utc(2021, 3, 1, 23, 59, 59) + 0.25);
  const int64_t id = mgr_->RegisterLogger(Param("Network", LoggerModeFile, tmp_.path()), LogLevelTrace);
  ASSERT_NE(id, 0);
  {
    LogMessageHolder line(mgr_.get(), id, LogLevelError, "/src/wnetwork/tcp_socket.cpp", 88);
    line.Printf("before %s", "midnight");
  }
  ScopedPlatform::SetNow(Utc(2021, 3, 2, 0, 0, 1) + 0.5);
  {
    LogMessageHolder line(mgr_.get(), id, LogLevelError, "/src/wnetwork/tcp_socket.cpp", 89);
    line.Printf("after %s", "midnight");
  }
  const std::string log = tmp_.path() + "/log/";
  EXPECT_EQ(List(log, true), (std::vector<std::string>{"2021-03-01", "2021-03-02"}));
  EXPECT_EQ(ReadAll(log + "2021-03-01/Network-" + Host() + "-23-59-59.log"),
            " 2021-03-01 23:59:59.250000 E 140245377799936 tcp_socket.cpp 88] before midnight\r\n");
  EXPECT_EQ(ReadAll(log + "2021-03-02/Network-" + Host() + "-00-00-01.log"),
            " 2021-03-02 00:00:01.500000 E 140245377799936 tcp_socket.cpp 89] after midnight\r\n");
}

// --- Clean-up of day folders ------------------------------------------------

void MakeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path; }
void MakeFile(const std::string& path) { std::ofstream(path) << "content"; }

class LogCleanupTest : public ::testing::Test {
 protected:
  // A UTC calendar: the dates do not depend on the machine's time zone.
  LogCleanupTest() : platform_(Utc(2021, 1, 8, 0, 0, 0)) {}

  void SetUp() override {
    log_ = tmp_.path() + "/log/";
    MakeFolder(log_);
    MakeFolder(tmp_ / "outside");
    MakeFile(tmp_ / "outside/keep.txt");
  }

  // Day folders with a file each.
  void MakeDays(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      MakeFolder(log_ + name);
      MakeFile(log_ + name + "/Network-h-09-05-07.log");
    }
  }

  TempFolder tmp_;
  ScopedPlatform platform_;
  std::string log_;
};

TEST_F(LogCleanupTest, RemovesDayFoldersAtLeastTheSaveDaysOld) {
  MakeDays({"2021-01-01", "2021-01-02", "2021-01-07", "2021-01-08", "2021-01-09", "2022-06-01",
            "2020-12-25-old", "2020-1-5", "notes", "20x1-01-01", "2020-13-01", "2020-00-10"});
  // An old folder holding files, a folder and a link to a folder outside.
  MakeFolder(log_ + "2020-06-01");
  MakeFolder(log_ + "2020-06-01/nested");
  MakeFile(log_ + "2020-06-01/nested/a.log");
  ASSERT_EQ(symlink((tmp_ / "outside").c_str(), (log_ + "2020-06-01/link").c_str()), 0);
  // Old names that are not real folders: a file and a link to a folder.
  MakeFile(log_ + "2020-01-01");
  ASSERT_EQ(symlink((tmp_ / "outside").c_str(), (log_ + "2019-01-01").c_str()), 0);

  LogMgr mgr(tmp_.path().c_str());
  mgr.SetLogSaveDays(7);
  mgr.RemoveOldLogFolders(Utc(2021, 1, 8, 0, 0, 0));

  EXPECT_EQ(List(log_, true),
            (std::vector<std::string>{"2020-00-10", "2020-13-01", "2021-01-02", "2021-01-07",
                                      "2021-01-08", "2021-01-09", "2022-06-01", "20x1-01-01",
                                      "notes"}));
  EXPECT_TRUE(Exists(log_ + "2020-01-01"));
  EXPECT_TRUE(Exists(log_ + "2019-01-01"));
  EXPECT_TRUE(Exists(tmp_ / "outside/keep.txt"));

  // With no save days, nothing of today or later goes, yesterday does.
  mgr.SetLogSaveDays(0);
  mgr.RemoveOldLogFolders(Utc(2021, 1, 8, 12, 0, 0));
  EXPECT_EQ(List(log_, true),
            (std::vector<std::string>{"2020-00-10", "2020-13-01", "2021-01-08", "2021-01-09",
                                      "2022-06-01", "20x1-01-01", "notes"}));
  EXPECT_TRUE(Exists(tmp_ / "outside/keep.txt"));
}

TEST_F(LogCleanupTest, AgeIsCountedInCalendarDays) {
  struct Case {
    double now;
    uint32_t save_days;
    const char* folder;
    bool removed;
  } cases[] = {
      {Utc(2021, 1, 7, 23, 59, 59), 7, "2021-01-01", false},
      {Utc(2021, 1, 8, 0, 0, 0), 7, "2021-01-01", true},
      {Utc(2021, 3, 1, 0, 0, 0), 30, "2021-01-30", true},  // across February
      {Utc(2021, 3, 1, 0, 0, 0), 30, "2021-01-31", false},
      {Utc(2021, 1, 1, 0, 0, 0), 1, "2020-12-31", true},  // across a year
      {Utc(2021, 1, 8, 23, 0, 0), 0, "2021-01-08", false},  // today never goes
      {Utc(2021, 1, 8, 23, 0, 0), 0, "2021-01-09", false},
  };
  for (const Case& c : cases) {
    MakeFolder(log_ + c.folder);
    // The manager's own first pass sees the same day.
    ScopedPlatform::SetNow(c.now);
    LogMgr mgr(tmp_.path().c_str());
    mgr.SetLogSaveDays(c.save_days);
    mgr.RemoveOldLogFolders(c.now);
    EXPECT_EQ(!Exists(log_ + c.folder), c.removed) << c.folder << " save " << c.save_days;
    LinuxRemoveDir((log_ + c.folder).c_str());
  }
}

TEST_F(LogCleanupTest, ALinkInPlaceOfTheLogFolderIsNotFollowed) {
  TempFolder other;
  MakeFolder(other / "real");
  MakeFolder(other / "real/2000-01-01");
  ASSERT_EQ(symlink((other / "real").c_str(), (other / "log").c_str()), 0);
  LogMgr mgr(other.path().c_str());
  mgr.SetLogSaveDays(1);
  mgr.RemoveOldLogFolders(Utc(2021, 1, 8, 0, 0, 0));
  EXPECT_TRUE(Exists(other / "real/2000-01-01"));
}

TEST_F(LogCleanupTest, ADayFolderWhosePathDoesNotFitIsLeftAlone) {
  // A log folder near the longest path, holding an old day folder whose
  // whole path is too long to name (made relative to its parent) and one
  // that fits. The first is left alone rather than removed under a cut
  // path, which would name some other folder.
  std::string base = tmp_.path();
  while (base.size() < 3880) {
    base += "/" + std::string(std::min<size_t>(200, 3880 - base.size()), 'd');
    MakeFolder(base);
  }
  MakeFolder(base + "/log");
  const std::string long_name = "2000-01-01" + std::string(230, 'x');
  ASSERT_GE(base.size() + 5 + long_name.size(), static_cast<size_t>(WBASELIB::kMaxPathBytes));
  int log_fd = open((base + "/log").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(log_fd, 0);
  ASSERT_EQ(mkdirat(log_fd, long_name.c_str(), 0700), 0);
  ASSERT_EQ(mkdirat(log_fd, "2000-01-02", 0700), 0);

  LogMgr mgr(base.c_str());
  EXPECT_EQ(mgr.LogFolder(), base + "/log/");
  mgr.RemoveOldLogFolders(Utc(2021, 1, 8, 0, 0, 0));
  struct stat st;
  EXPECT_EQ(fstatat(log_fd, long_name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_NE(fstatat(log_fd, "2000-01-02", &st, AT_SYMLINK_NOFOLLOW), 0);
  close(log_fd);
}

TEST_F(LogCleanupTest, TheThreadScansAtStartAndThenEveryInterval) {
  MakeDays({"2020-11-01", "2020-12-20", "2021-01-02", "2021-01-07"});
  // First pass at once, with the default 30 save days.
  LogMgr mgr(tmp_.path().c_str(), LogMgr::kCleanupScanMs, LogMgr::kCleanupWakeMs);
  ASSERT_TRUE(WaitFor([&] { return mgr.CleanupPasses() >= 1; }));
  EXPECT_EQ(List(log_, true), (std::vector<std::string>{"2020-12-20", "2021-01-02", "2021-01-07"}));

  // Waits for a whole pass that began after the call.
  auto next_passes = [&] {
    const uint64_t passes = mgr.CleanupPasses();
    return WaitFor([&] { return mgr.CleanupPasses() >= passes + 2; });
  };
  // An hour is long; a short interval brings the next passes soon.
  mgr.SetLogSaveDays(7);
  mgr.SetCleanupIntervals(20, 5);
  ASSERT_TRUE(next_passes());
  EXPECT_EQ(List(log_, true), (std::vector<std::string>{"2021-01-02", "2021-01-07"}));

  // The calendar moves on: a later pass takes the next folder.
  ScopedPlatform::SetNow(Utc(2021, 1, 9, 0, 0, 0));
  ASSERT_TRUE(next_passes());
  EXPECT_EQ(List(log_, true), std::vector<std::string>{"2021-01-07"});
}

TEST(LogMgrInstanceTest, InitZOLogMakesOneManagerInTheDataFolder) {
  ILogMgr* mgr = InitZOLog();
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(InitZOLog(), mgr);
  EXPECT_EQ(LogMgr::GetInstance(), mgr);
  EXPECT_EQ(LogMgr::GetInstance()->LogFolder(), platform::DataFolder() + "/log/");
  EXPECT_EQ(LogMgr::GetInstance()->GetLogSaveDays(), LogMgr::kDefaultSaveDays);
  UninitZOLog();
  EXPECT_EQ(g_cp_interface, nullptr);
  EXPECT_EQ(g_log_writer_factory, nullptr);
}

}  // namespace
}  // namespace Zorvex
