#include "vezororod/framework/logger_entry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_mgr.h"
#include "logging/tests/log_test_support.h"
#include "vezororod/framework/framework_log.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/framework/tests/log_fixtures.h"

namespace {

using logtest::FrameworkLines;
using logtest::TempFolder;
using logtest::WaitFor;
using logtest::WriteFile;
using Zorvex::testing_support::CaptureWriter;

// Stands in for the framework object: a factory that aggregates the log
// center and the log allocator and answers their interface ids. Like the
// framework object it is never ended by its count, so the count shows
// whether every reference handed out came back.
class TestFramework final : public IComponentFactory, public FRAMEWORKSDK::CFrameUnknown {
 public:
  // With `answers` false, the two log interfaces fall through to the base class query, which gives
  // the entry functions their E_NOINTERFACE path. IComponentFactory is still answered.
  explicit TestFramework(bool answers = true)
      : CFrameUnknown("TestFramework", nullptr, nullptr), answers_(answers) {}

  DECLARE_FRAME_IUNKNOWN
  HRESULT CreateComponent(const _GUID&, const _GUID&, IUnknown*, void**) override { return E_NOTIMPL; }
  HRESULT EnumCategory(const _GUID&, EnumCategoryCallback, uint64_t) override { return E_NOTIMPL; }

  // The log center and the allocator are members built with this object as their outer, so a
  // reference taken through either one shows in this object's count. That is why the tests need
  // only `References()` to find a leak of either.
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (answers_ && iid == IID_ILogCenter) return GetComponentInterface(static_cast<ILogCenter*>(&center), out);
    if (answers_ && iid == IID_IWLogAllocator) {
      return GetComponentInterface(static_cast<IWLogAllocator*>(&allocator), out);
    }
    if (iid == IID_IComponentFactory) return GetComponentInterface(static_cast<IComponentFactory*>(this), out);
    return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Only lowers the count and never destroys the object, which lives as a fixture member or a
  // local. `fetch_sub` returns the value before the decrement, hence the extra `- 1` to report the
  // new one.
  uint32_t NonDelegatingRelease() override {
    return ReportedCount(m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1);
  }
  int32_t References() const { return GetReferenceCount(); }

  LogCenter center{static_cast<IComponentFactory*>(this)};
  WLogAllocator allocator{static_cast<IComponentFactory*>(this)};

 private:
  bool answers_;
};

class LoggerEntryTest : public ::testing::Test {
 protected:
  // Level 3 in the file is what the manager later reports as LogLevelWarning for "VezorOrod".
  // Names the file doesn't list, such as "ZVNet", are expected at LogLevelTrace.
  void SetUp() override {
    mgr_ = std::make_unique<Zorvex::LogMgr>(tmp_.path().c_str());
    config_ = tmp_.File("LogConfig.xml");
    WriteFile(config_, "<LogList><Log Name=\"VezorOrod\" Level=\"3\"/></LogList>");
    framework_.center.Init(config_.c_str(), tmp_.path().c_str(), false, mgr_.get());
    // Widens the path one char at a time, which holds for an ASCII path only.
    framework_.allocator.SetLogPath(std::wstring(tmp_.path().begin(), tmp_.path().end()).c_str());
  }
  // Both loggers are released before the globals and the count are checked, so a test may leave
  // either of them set. Ids from `FWInitZOLogger2` are not released here: a test that forgets one
  // fails these checks. The center was given a plain pointer to the manager, so it is shut down
  // before the manager is destroyed.
  void TearDown() override {
    FWReleaseLogger();
    FWReleaseZOLogger();
    EXPECT_EQ(g_zo_log_center.load(), nullptr);
    EXPECT_EQ(g_zo_logger_id_count.load(), 0);
    EXPECT_EQ(framework_.References(), 0) << "every reference handed out came back";
    framework_.center.Uninit();
    mgr_.reset();
  }

  // Members are destroyed in reverse order, so the folder goes last, after the framework, the
  // manager and the line capture.
  TempFolder tmp_;
  std::string config_;
  FrameworkLines lines_;
  std::unique_ptr<Zorvex::LogMgr> mgr_;
  TestFramework framework_;
};

TEST_F(LoggerEntryTest, FWInitLoggerMakesTheModuleLoggerOnce) {
  EXPECT_EQ(FWReleaseLogger(), S_OK) << "nothing to release";
  ASSERT_EQ(FWInitLogger(&framework_, L"filemanager", 3, WLogModeFile), S_OK);
  IWLog* first = g_pFrameLog.load();
  ASSERT_NE(first, nullptr);
  // A second call with another name, level and mode succeeds but changes nothing: the pointer and
  // the name "filemanager" stay those of the first call.
  EXPECT_EQ(FWInitLogger(&framework_, L"ZVWB", 1, 0), S_OK);
  EXPECT_EQ(g_pFrameLog.load(), first);
  EXPECT_STREQ(first->GetName(), L"filemanager");
  EXPECT_EQ(first->RealPrintA("from the module\n"), S_OK);
  EXPECT_EQ(framework_.References(), 0) << "the allocator interface was let go";
  EXPECT_EQ(static_cast<WLogger*>(first)->GetReferenceCount(), 1);
  EXPECT_EQ(FWReleaseLogger(), S_OK);
  EXPECT_EQ(g_pFrameLog.load(), nullptr);
  EXPECT_EQ(static_cast<WLogger*>(first)->GetReferenceCount(), 0);
}

TEST_F(LoggerEntryTest, FWInitExLoggerFailures) {
  IWLog* log = nullptr;
  EXPECT_EQ(FWInitExLogger(nullptr, L"x", 3, 3, &log), E_FAIL);
  EXPECT_EQ(FWInitExLogger(&framework_, nullptr, 3, 3, &log), E_FAIL);
  // Reaches the failure at the interface query, after the null checks have passed.
  TestFramework refusing(false);
  EXPECT_EQ(FWInitExLogger(&refusing, L"x", 3, 3, &log), E_NOINTERFACE);
  EXPECT_EQ(FWInitLogger(&refusing, L"x", 3, 3), E_NOINTERFACE);
  EXPECT_EQ(g_pFrameLog.load(), nullptr);
  // The allocation fails after the query: the allocator is still let go.
  EXPECT_EQ(FWInitExLogger(&framework_, L"x", 3, 3, nullptr), E_POINTER);
  EXPECT_EQ(framework_.References(), 0);
  EXPECT_EQ(log, nullptr);

  ASSERT_EQ(FWInitExLogger(&framework_, L"FileMP", 3, 3, &log), S_OK);
  EXPECT_EQ(FWReleaseExLogger(log), S_OK);
  EXPECT_EQ(FWReleaseExLogger(nullptr), S_OK);
}

TEST_F(LoggerEntryTest, FWReleaseZOLogger2BeforeAnyRegistrationDoesNothing) {
  EXPECT_EQ(FWReleaseZOLogger2(12345), S_OK);
  EXPECT_EQ(FWReleaseZOLogger2(0), S_OK);
  EXPECT_EQ(g_zo_log_center.load(), nullptr);
  EXPECT_EQ(framework_.References(), 0);
}

TEST_F(LoggerEntryTest, TheLogCenterIsHeldOnceWhileLoggersAreRegistered) {
  const char* names[] = {"ZVNet", "DUVUViz", "vncmp"};
  int64_t ids[3] = {};
  for (int i = 0; i < 3; ++i) {
    Zorvex::ILogMgr* mgr = nullptr;
    ASSERT_EQ(FWInitZOLogger2(&framework_, names[i], 0, &mgr, &ids[i]), S_OK);
    EXPECT_EQ(mgr, mgr_.get());
    EXPECT_NE(ids[i], 0);
    EXPECT_EQ(g_zo_logger_id_count.load(), i + 1);
    EXPECT_EQ(framework_.References(), 1) << "one reference, however many loggers";
    // None of the three names is in the level file, so each gets the trace level.
    EXPECT_EQ(mgr_->GetLogLevel(ids[i]), Zorvex::LogLevelTrace);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(FWReleaseZOLogger2(ids[i]), S_OK);
    EXPECT_EQ(mgr_->GetLoggerByName(names[i]), nullptr);
    // Counts down 2, 1, 0. The center and its single reference stay through the first two releases
    // and go with the third.
    EXPECT_EQ(g_zo_logger_id_count.load(), 2 - i);
    EXPECT_EQ(g_zo_log_center.load() != nullptr, i < 2);
    EXPECT_EQ(framework_.References(), i < 2 ? 1 : 0);
  }
  // Releasing an id a second time still returns S_OK, and must not take the reference count below
  // zero.
  EXPECT_EQ(FWReleaseZOLogger2(ids[0]), S_OK);
  EXPECT_EQ(framework_.References(), 0);
}

// A module that never released its logger must not leave the next
// framework a pointer to this one's log center.
TEST_F(LoggerEntryTest, ForgettingTheCenterDropsLeftLoggersAndItsReference) {
  Zorvex::ILogMgr* mgr = nullptr;
  int64_t left = 0;
  ASSERT_EQ(FWInitZOLogger2(&framework_, "ZVLeaked", 0, &mgr, &left), S_OK);
  TestFramework other;
  EXPECT_EQ(FWForgetZOLoggers(&other.center), 0) << "another center is not the one held";
  EXPECT_EQ(FWForgetZOLoggers(nullptr), 0);
  EXPECT_NE(g_zo_log_center.load(), nullptr);

  // Returns the number of registrations dropped, here the single one left by "ZVLeaked".
  EXPECT_EQ(FWForgetZOLoggers(&framework_.center), 1);
  EXPECT_EQ(g_zo_log_center.load(), nullptr);
  EXPECT_EQ(g_zo_logger_id_count.load(), 0);
  EXPECT_EQ(framework_.References(), 0);
  EXPECT_EQ(FWReleaseZOLogger2(left), S_OK) << "a forgotten id's release does nothing";
  EXPECT_EQ(framework_.References(), 0);

  // The next registration asks its own factory again.
  auto next_mgr = std::make_unique<Zorvex::LogMgr>(tmp_.path().c_str());
  TestFramework next;
  next.center.Init(config_.c_str(), tmp_.path().c_str(), false, next_mgr.get());
  int64_t id = 0;
  ASSERT_EQ(FWInitZOLogger2(&next, "ZVNext", 0, &mgr, &id), S_OK);
  EXPECT_EQ(mgr, next_mgr.get());
  EXPECT_EQ(g_zo_log_center.load(), static_cast<ILogCenter*>(&next.center));
  EXPECT_EQ(FWReleaseZOLogger2(id), S_OK);
  EXPECT_EQ(next.References(), 0);
  next.center.Uninit();
}

TEST_F(LoggerEntryTest, AnIdNotRegisteredHereDoesNotCount) {
  Zorvex::ILogMgr* mgr = nullptr;
  int64_t id = 0;
  ASSERT_EQ(FWInitZOLogger2(&framework_, "ZVNet", 0, &mgr, &id), S_OK);
  // `id + 1` was never handed out. If it were counted, the count would reach 0 and the center
  // would be let go while "ZVNet" still uses it.
  EXPECT_EQ(FWReleaseZOLogger2(id + 1), S_OK);
  EXPECT_EQ(FWReleaseZOLogger2(0), S_OK);
  EXPECT_EQ(g_zo_logger_id_count.load(), 1);
  EXPECT_NE(g_zo_log_center.load(), nullptr);
  EXPECT_EQ(FWReleaseZOLogger2(id), S_OK);
  EXPECT_EQ(g_zo_log_center.load(), nullptr);
}

// The same name yields the same id, yet each registration counts: two calls give a count of 2, and
// the logger leaves the manager only with the second release.
TEST_F(LoggerEntryTest, ANameRegisteredTwiceStaysUntilItsLastRelease) {
  Zorvex::ILogMgr* mgr = nullptr;
  int64_t first = 0, second = 0;
  ASSERT_EQ(FWInitZOLogger2(&framework_, "ZVAVDev", 0, &mgr, &first), S_OK);
  ASSERT_EQ(FWInitZOLogger2(&framework_, "ZVAVDev", 0, &mgr, &second), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(g_zo_logger_id_count.load(), 2);
  FWReleaseZOLogger2(first);
  EXPECT_NE(mgr_->GetLoggerByName("ZVAVDev"), nullptr);
  FWReleaseZOLogger2(second);
  EXPECT_EQ(mgr_->GetLoggerByName("ZVAVDev"), nullptr);
}

TEST_F(LoggerEntryTest, ARefusedRegistration) {
  const std::string too_long(64, 'n');
  // Both outputs start with values that are not empty, so the checks below prove that a refusal
  // clears them.
  Zorvex::ILogMgr* mgr = reinterpret_cast<Zorvex::ILogMgr*>(1);
  int64_t id = 7;
  EXPECT_EQ(FWInitZOLogger2(&framework_, too_long.c_str(), 0, &mgr, &id), E_INVALIDARG);
  EXPECT_EQ(mgr, nullptr);
  EXPECT_EQ(id, 0);
  // This call was the first to need the center, so its refusal must also give the center back.
  EXPECT_EQ(g_zo_log_center.load(), nullptr);
  EXPECT_EQ(framework_.References(), 0);

  // With another logger registered the center stays, and that logger's
  // release still unregisters it.
  int64_t kept = 0;
  ASSERT_EQ(FWInitZOLogger2(&framework_, "ZVNet", 0, &mgr, &kept), S_OK);
  EXPECT_EQ(FWInitZOLogger2(&framework_, too_long.c_str(), 0, &mgr, &id), E_INVALIDARG);
  EXPECT_NE(g_zo_log_center.load(), nullptr);
  EXPECT_EQ(FWReleaseZOLogger2(kept), S_OK);
  EXPECT_EQ(mgr_->GetLoggerByName("ZVNet"), nullptr);
  EXPECT_EQ(framework_.References(), 0);
}

TEST_F(LoggerEntryTest, NullArgumentsAndARefusingFactory) {
  Zorvex::ILogMgr* mgr = nullptr;
  int64_t id = 0;
  EXPECT_EQ(FWInitZOLogger2(nullptr, "a", 0, &mgr, &id), E_FAIL);
  EXPECT_EQ(FWInitZOLogger2(&framework_, nullptr, 0, &mgr, &id), E_FAIL);
  EXPECT_EQ(FWInitZOLogger2(&framework_, "a", 0, nullptr, &id), E_FAIL);
  EXPECT_EQ(FWInitZOLogger2(&framework_, "a", 0, &mgr, nullptr), E_FAIL);
  EXPECT_EQ(FWInitZOLogger(nullptr, "a", 0), E_FAIL);
  EXPECT_EQ(FWInitZOLogger(&framework_, nullptr, 0), E_FAIL);
  TestFramework refusing(false);
  EXPECT_EQ(FWInitZOLogger(&refusing, "VezorOrod", 0), E_NOINTERFACE);
  EXPECT_EQ(g_zo_log_mgr.load(), nullptr);
  EXPECT_EQ(framework_.References(), 0);
}

// Every FW_LOG line goes to "VezorOrod" once it is the framework logger,
// filtered by the level "LogConfig.xml" gives it.
TEST_F(LoggerEntryTest, FrameworkLinesGoThroughTheFrameworkLogger) {
  CaptureWriter writer;
  ASSERT_EQ(FWInitZOLogger(&framework_, "VezorOrod", 0), S_OK);
  ASSERT_EQ(framework_.center.AddLogWriter("VezorOrod", &writer), S_OK);
  const int64_t id = g_zo_logger_id.load();
  EXPECT_NE(id, 0);
  EXPECT_EQ(g_zo_log_mgr.load(), mgr_.get());
  // The level passed at registration was 0, so the Warning seen here comes from the file's 3.
  EXPECT_EQ(mgr_->GetLogLevel(id), Zorvex::LogLevelWarning);

  FW_LOG(Zorvex::LogLevelTrace, "framework", "below the level\n");
  FW_LOG(Zorvex::LogLevelError, "framework", "written %d\n", 42);
  // An unchanged caller: the memory allocator reports a refused size.
  CMemoryAllocator allocator(nullptr);
  ASSERT_TRUE(allocator.Init2(128, 1024, 10));
  IWBuffer* buffer = nullptr;
  // The refusal writes a trace line, which is below the Warning level. So the writer holds two
  // texts, "written 42" and "last", although four lines were logged.
  EXPECT_EQ(allocator.Alloc(4096, &buffer), E_OUTOFMEMORY);
  FW_LOG(Zorvex::LogLevelFatal, "framework", "last\n");  // written synchronously, after the others

  const std::vector<std::string> texts = writer.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find(" E "), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(" framework "), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("] written 42\r\n"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("] last\r\n"), std::string::npos) << texts[1];

  // Trace lines such as the allocator's pass once the file lowers the level.
  WriteFile(config_, "<LogList><Log Name=\"vezororod\" Level=\"2\"/></LogList>");
  // Called directly, so the new level applies without waiting for a file monitor. The file now
  // spells the name in lower case, and it still has to match "VezorOrod".
  framework_.center.OnFileUpdate(config_.c_str());
  EXPECT_EQ(allocator.Alloc(4096, &buffer), E_OUTOFMEMORY);
  FW_LOG(Zorvex::LogLevelFatal, "framework", "flush\n");
  // Two texts from before, then the allocator's trace line at index 2 and "flush" at index 3.
  ASSERT_EQ(writer.Count(), 4u);
  EXPECT_NE(writer.Texts()[2].find("Alloc memory failed,size 4096"), std::string::npos) << writer.Texts()[2];

  ASSERT_EQ(FWReleaseZOLogger(), S_OK);
  EXPECT_EQ(g_zo_log_mgr.load(), nullptr);
  EXPECT_EQ(g_zo_logger_id.load(), 0);
  EXPECT_EQ(mgr_->GetLoggerByName("VezorOrod"), nullptr);
  // With the logger released, the line no longer reaches the writer, whose count stays 4, but the
  // line capture still gets it.
  FW_LOG(Zorvex::LogLevelFatal, "framework", "after release\n");
  EXPECT_EQ(writer.Count(), 4u);
  // The sink saw every line, whatever the logger's level.
  EXPECT_TRUE(lines_.Has("below the level"));
  EXPECT_TRUE(lines_.Has("after release"));
  // The writer is a local registered by address, so it is taken off the center before it goes out
  // of scope.
  framework_.center.RemoveLogWriter("VezorOrod", &writer);
}

// The framework's release order: the log center lets the process's log
// manager go first, while other threads may still be writing framework
// lines; then the framework logger is released.
TEST(LoggerEntryReleaseTest, FrameworkLinesDuringTheLogCentersUninitAreSafe) {
  TempFolder tmp;
  const std::string config = tmp.File("LogConfig.xml");
  WriteFile(config, "<LogList><Log Name=\"VezorOrod\" Level=\"1\"/></LogList>");
  TestFramework framework;
  framework.center.Init(config.c_str(), tmp.path().c_str(), false);  // the process's log manager
  ASSERT_EQ(FWInitZOLogger(&framework, "VezorOrod", 0), S_OK);
  ASSERT_NE(g_zo_log_mgr.load(), nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. Threads 1 and 3
    // log errors, 0 and 2 trace lines.
    writers.emplace_back([&, t] {
      while (!stop.load()) {
        FW_LOG(t % 2 ? Zorvex::LogLevelError : Zorvex::LogLevelTrace, "framework", "thread %d\n", t);
        written.fetch_add(1);
      }
    });
  }
  // Waits until more than 200 lines are out, so the shutdown below really overlaps with running
  // writers.
  ASSERT_TRUE(WaitFor([&] { return written.load() > 200; }));
  framework.center.Uninit();
  EXPECT_EQ(g_zo_log_mgr.load(), nullptr) << "the framework logger was detached from the manager that went";
  const int after = written.load();
  // Another 200 lines after the shutdown show that the writers keep going without a manager
  // instead of blocking on it.
  ASSERT_TRUE(WaitFor([&] { return written.load() > after + 200; }));
  // Released while the threads are still logging, so this step is exercised under the same
  // contention as the shutdown.
  EXPECT_EQ(FWReleaseZOLogger(), S_OK);
  stop = true;
  // The threads use locals by reference, so they are joined before those go out of scope.
  for (auto& w : writers) w.join();
  EXPECT_EQ(g_zo_log_center.load(), nullptr);
  EXPECT_EQ(framework.References(), 0);
}

}  // namespace
