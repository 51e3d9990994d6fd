/*
 * Drives a file monitor against real files in a temporary folder and checks which changes it
 * reports, how often and on which thread. Tests register paths with sinks, start the monitor,
 * change a file and wait for the sink to hear of it. The monitor looks at its files in passes on a
 * thread of its own, so the tests wait on its pass counter or on the sink's count and not for
 * fixed times. Stop ends the passes but keeps the registrations, which a later Start takes up
 * again.
 */
#include "vezororod/framework/file_update_monitor.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/framework/tests/log_fixtures.h"

namespace {

using logtest::RewriteFile;
using logtest::TempFolder;
using logtest::WaitFor;
using logtest::WriteFile;

// Filled on the monitor's thread and read on the test's thread, so one lock guards both lists and
// the readers return copies. The path is stored as a string of its own and does not depend on the
// caller's pointer after the call.
class RecordingUpdateSink final : public IFileUpdateNotify {
 public:
  void OnFileUpdate(const char* path) override {
    std::lock_guard<std::mutex> hold(lock_);
    paths_.emplace_back(path);
    threads_.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> Paths() {
    std::lock_guard<std::mutex> hold(lock_);
    return paths_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> hold(lock_);
    return threads_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return paths_.size();
  }

 private:
  std::mutex lock_;
  std::vector<std::string> paths_;
  std::vector<std::thread::id> threads_;
};

class FileUpdateMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tmp_.File("LogConfig.xml");
    WriteFile(path_, "<LogList/>");
    // A small interval makes passes follow quickly, which keeps the waits for several passes
    // short.
    monitor_.SetPollInterval(2);
  }
  // The monitor has to be stopped before the members go: sink_ is declared after monitor_ and is
  // destroyed first, and a running thread could still call it.
  void TearDown() override { monitor_.Stop(); }

  // Waits until the monitor has looked at its files `n` more times.
  void WaitPasses(uint64_t n) {
    // The target is relative to the count at this moment, so passes made before the call do not
    // count.
    const uint64_t target = monitor_.Passes() + n;
    ASSERT_TRUE(WaitFor([&] { return monitor_.Passes() >= target; }));
  }

  TempFolder tmp_;
  std::string path_;
  CFileUpdateMonitor monitor_;
  RecordingUpdateSink sink_;
};

TEST_F(FileUpdateMonitorTest, EachKindOfChangeIsReportedOnceOnTheMonitorsThread) {
  monitor_.AddFile(path_.c_str(), &sink_);
  ASSERT_TRUE(monitor_.Start(tmp_.path().c_str()));
  EXPECT_EQ(monitor_.Folder(), tmp_.path());
  WaitPasses(3);
  EXPECT_EQ(sink_.Count(), 0u) << "an untouched file is not reported";

  // A change made in one step is reported once; a file rewritten in place
  // may be seen half-written, so such a change is reported at least once.
  struct Case {
    const char* what;
    // True asks for exactly one report; false accepts several and lets them settle before the next
    // case.
    bool one_step;
    std::function<void()> change;
  } cases[] = {
      {"touched", true, [&] { logtest::SetFileTime(path_, time(nullptr) + 100); }},
      {"rewritten in place, same size", false,
       [&] {
         // The text is the same as before, so neither size nor content gives the change away, only
         // the file's time. Writing and setting the time are two steps, and a pass can fall
         // between them.
         WriteFile(path_, "<LogList/>");
         logtest::SetFileTime(path_, time(nullptr) + 200);
       }},
      {"saved by an editor", true, [&] { RewriteFile(path_, "<LogList/>", 300); }},
      {"grown", false, [&] { WriteFile(path_, "<LogList></LogList>"); }},
      {"replaced by a rename", true,
       [&] {
         const std::string other = tmp_.File("next.xml");
         // The replacement has the same text as the case before left in the file, so its size does
         // not change either.
         WriteFile(other, "<LogList></LogList>");
         ASSERT_EQ(rename(other.c_str(), path_.c_str()), 0);
       }},
      {"removed", true, [&] { ASSERT_EQ(unlink(path_.c_str()), 0); }},
      {"created again", false, [&] { WriteFile(path_, "<LogList/>"); }},
  };
  // The cases build on each other and must stay in this order: the removal needs the file left by
  // the rename, and the last case needs it gone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the change, because the report may arrive as soon as the change is made.
    const size_t before = sink_.Count();
    c.change();
    ASSERT_TRUE(WaitFor([&] { return sink_.Count() > before; }));
    // Three further passes give a repeated report the time to show up in the exact count below.
    WaitPasses(3);
    if (c.one_step) {
      EXPECT_EQ(sink_.Count(), before + 1);
    } else {
      // A change in two steps may be seen in two passes: let its reports
      // settle, so that a late one is not counted against the next case.
      for (size_t seen = sink_.Count() + 1; seen != sink_.Count();) {
        seen = sink_.Count();
        WaitPasses(3);
      }
    }
  }
  for (const std::string& p : sink_.Paths()) EXPECT_EQ(p, path_);
  for (std::thread::id id : sink_.Threads()) EXPECT_NE(id, std::this_thread::get_id());
}

// A registration is the pair of path and sink: the same pair twice gives one call, while another
// sink on the same path gets its own. A null path or a null sink is ignored and does not disturb
// the valid registrations.
TEST_F(FileUpdateMonitorTest, ASinkGivenTwiceIsCalledOnceAndEverySinkOfTheFileIsCalled) {
  RecordingUpdateSink second;
  monitor_.AddFile(path_.c_str(), &sink_);
  monitor_.AddFile(path_.c_str(), &sink_);
  monitor_.AddFile(path_.c_str(), &second);
  monitor_.AddFile(nullptr, &sink_);
  monitor_.AddFile(path_.c_str(), nullptr);
  ASSERT_TRUE(monitor_.Start(tmp_.path().c_str()));
  logtest::SetFileTime(path_, time(nullptr) + 100);  // one step: one report
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() >= 1 && second.Count() >= 1; }));
  WaitPasses(3);
  EXPECT_EQ(sink_.Count(), 1u);
  EXPECT_EQ(second.Count(), 1u);
}

// A missing file can be registered. Its absence is not reported, but its appearance later counts
// as a change.
TEST_F(FileUpdateMonitorTest, AFileThatAppearsLaterIsReported) {
  const std::string later = tmp_.File("later.xml");
  monitor_.AddFile(later.c_str(), &sink_);
  ASSERT_TRUE(monitor_.Start(tmp_.path().c_str()));
  WaitPasses(2);
  EXPECT_EQ(sink_.Count(), 0u);
  WriteFile(later, "x");
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() >= 1; }));
  EXPECT_EQ(sink_.Paths()[0], later);
}

TEST_F(FileUpdateMonitorTest, FilesAddedWhileRunningAreWatched) {
  ASSERT_TRUE(monitor_.Start(tmp_.path().c_str()));
  // Makes sure that the thread is already passing over its files before one is added.
  WaitPasses(1);
  monitor_.AddFile(path_.c_str(), &sink_);
  // The change follows the registration at once, perhaps before the next pass, so the state to
  // compare with has to be taken when the file is added.
  RewriteFile(path_, "<LogList/>");
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() >= 1; }));
}

TEST_F(FileUpdateMonitorTest, StopWithoutStartTwiceAndRestart) {
  monitor_.Stop();
  monitor_.Stop();
  EXPECT_FALSE(monitor_.IsStarted());

  monitor_.AddFile(path_.c_str(), &sink_);
  ASSERT_TRUE(monitor_.Start(tmp_.path().c_str()));
  ASSERT_TRUE(monitor_.Start(tmp_.path().c_str())) << "Start stops a running watch first";
  monitor_.Stop();
  monitor_.Stop();
  EXPECT_FALSE(monitor_.IsStarted());
  // Read after Stop has returned, so any later difference would mean that a thread is still
  // running.
  const uint64_t passes = monitor_.Passes();
  RewriteFile(path_, "<LogList/>");
  EXPECT_EQ(monitor_.Passes(), passes) << "no thread looks after Stop";
  EXPECT_EQ(sink_.Count(), 0u);

  // Registrations survive a Stop; the change made meanwhile is seen after
  // the restart.
  ASSERT_TRUE(monitor_.Start(tmp_.path().c_str()));
  // The restarted watch has to compare with the state known before the Stop. Taking a fresh state
  // at Start would swallow the change made in between.
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() >= 1; }));
}

// A sink that registers another file from inside its call: the monitor
// calls sinks outside its lock.
class ReentrantSink final : public IFileUpdateNotify {
 public:
  ReentrantSink(CFileUpdateMonitor* monitor, std::string other, IFileUpdateNotify* other_sink)
      : monitor_(monitor), other_(std::move(other)), other_sink_(other_sink) {}
  void OnFileUpdate(const char*) override {
    monitor_->AddFile(other_.c_str(), other_sink_);
    // Counted after AddFile has returned, so a test that sees the count rise knows that the other
    // file is registered.
    calls.fetch_add(1);
  }
  std::atomic<int> calls{0};

 private:
  CFileUpdateMonitor* monitor_;
  std::string other_;
  IFileUpdateNotify* other_sink_;
};

TEST_F(FileUpdateMonitorTest, ASinkMayRegisterFilesFromItsCall) {
  const std::string other = tmp_.File("other.xml");
  WriteFile(other, "a");
  ReentrantSink reentrant(&monitor_, other, &sink_);
  monitor_.AddFile(path_.c_str(), &reentrant);
  ASSERT_TRUE(monitor_.Start(tmp_.path().c_str()));
  RewriteFile(path_, "<LogList/>");
  ASSERT_TRUE(WaitFor([&] { return reentrant.calls.load() >= 1; }));
  // Changed only after the first call is known to be over; an earlier change could precede the
  // registration and go unreported.
  RewriteFile(other, "b");
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() >= 1; }));
  EXPECT_EQ(sink_.Paths()[0], other);
}

}  // namespace
