/*
 * Exercises Logger from the outside: start and stop, the bounded queue, the wait of ERROR and
 * FATAL callers, writer registration, and cutting of long texts. Tests follow Initialize,
 * AddLogWriter, Append, Uninit, since lines sent before Initialize or after Uninit are dropped.
 * Lines pass from the calling thread through a queue to a writer thread, which hands them to the
 * writers. Most tests use a CaptureWriter on the stack whose gate can hold that thread inside a
 * write, making queue states repeatable.
 */
#include "logging/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logging/tests/log_test_support.h"

namespace Zorvex {
namespace {

using testing_support::CaptureWriter;
using testing_support::Host;
using testing_support::Param;
using testing_support::ReadAll;
using testing_support::ScopedPlatform;
using testing_support::TempFolder;
using testing_support::Utc;
using testing_support::WaitFor;

// Passes the length separately, so the logger receives exactly size() bytes and each test supplies
// its own line ending.
void Append(Logger& logger, const std::string& line, LogLevel level) {
  logger.AppendLog(line.data(), static_cast<uint32_t>(line.size()), level);
}

class LoggerTest : public ::testing::Test {
 protected:
  // The fixed clock makes file names predictable: 2021, 3, 1 becomes the folder 2021-03-01, and 9,
  // 5, 7 becomes the suffix 09-05-07.
  LoggerTest() : platform_(Utc(2021, 3, 1, 9, 5, 7)) {}
  ScopedPlatform platform_;
  TempFolder tmp_;
};

TEST_F(LoggerTest, ErrorAndFatalLinesAreOnDiskWhenTheCallReturns) {
  Logger logger;
  logger.Initialize(nullptr, 7, Param("Network", LoggerModeFile, tmp_.path()));
  const std::string file = tmp_.path() + "/log/2021-03-01/Network-" + Host() + "-09-05-07.log";
  std::string expected;
  for (int round = 0; round < 50; ++round) {
    // Trace calls need not wait for the disk, so these five lines may still be queued when the
    // sixth, synchronous one is sent. Comparing the whole file each round therefore checks order
    // as well as presence.
    for (int i = 0; i < 5; ++i) {
      const std::string line = "trace " + std::to_string(round) + "." + std::to_string(i) + "\r\n";
      Append(logger, line, LogLevelTrace);
      expected += line;
    }
    const LogLevel level = round % 2 ? LogLevelFatal : LogLevelError;
    const std::string line = "sync " + std::to_string(round) + "\r\n";
    Append(logger, line, level);
    expected += line;
    // The synchronous line and every line queued before it are in the file.
    ASSERT_EQ(ReadAll(file), expected) << "round " << round;
  }
  logger.Uninit();
}

TEST_F(LoggerTest, FullQueueDropsTheLineAndReleasesASynchronousCaller) {
  // Declared before the logger, so it is destroyed after it; the logger only borrows the pointer.
  CaptureWriter capture;
  Logger logger;
  // Mode 0 sets no writer bits, so the added writer is the only one to receive lines.
  logger.Initialize(nullptr, 7, Param("full", 0));
  ASSERT_TRUE(logger.AddLogWriter(&capture));
  // The gate must be closed before the first line, or the thread could drain lines while the queue
  // is being filled.
  capture.Close();
  Append(logger, "held\r\n", LogLevelTrace);
  ASSERT_TRUE(capture.WaitEntered(1));  // the thread is stuck in the writer

  // The line being written counts as waiting, with the queued ones.
  for (uint32_t i = 1; i < Logger::kQueueSize; ++i) Append(logger, "queued\r\n", LogLevelTrace);
  // One held line plus kQueueSize - 1 queued ones gives exactly kQueueSize.
  EXPECT_EQ(logger.QueuedCount(), Logger::kQueueSize);

  // The next line finds the queue full: dropped, and an ERROR caller does
  // not wait for a line that will never be written.
  auto error = std::async(std::launch::async, [&] { Append(logger, "dropped\r\n", LogLevelError); });
  // The result is stored and checked only after the gate opens. If the caller were stuck, opening
  // the gate gives it a chance to finish, so the test can report a failure instead of blocking in
  // wait().
  const bool returned = error.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  capture.Open();
  error.wait();
  EXPECT_TRUE(returned);

  logger.Uninit();
  std::vector<std::string> texts = capture.Texts();
  EXPECT_EQ(texts.size(), Logger::kQueueSize);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("dropped\r\n")), 0);
}

TEST_F(LoggerTest, UninitWritesEveryQueuedLineThenDropsLaterOnes) {
  CaptureWriter capture;
  Logger logger;
  logger.Initialize(nullptr, 7, Param("stop", 0));
  ASSERT_TRUE(logger.AddLogWriter(&capture));
  capture.Close();
  Append(logger, "0\r\n", LogLevelTrace);
  ASSERT_TRUE(capture.WaitEntered(1));
  for (int i = 1; i <= 50; ++i) Append(logger, std::to_string(i) + "\r\n", LogLevelTrace);

  // Uninit has to write out the queue, which the closed gate prevents, so it needs its own thread
  // while this one opens the gate.
  std::thread stopper([&] { logger.Uninit(); });
  // Opening the gate only after the logger stops running ensures that the queued lines are written
  // during shutdown, not before it.
  ASSERT_TRUE(WaitFor([&] { return !logger.IsRunning(); }));
  capture.Open();
  stopper.join();

  std::vector<std::string> texts = capture.Texts();
  ASSERT_EQ(texts.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(texts[i], std::to_string(i) + "\r\n");
  EXPECT_EQ(logger.GetLoggerID(), 0);
  EXPECT_EQ(logger.GetLoggerName(), "");

  Append(logger, "late\r\n", LogLevelError);  // not running: dropped at once
  EXPECT_EQ(capture.Count(), 51u);
}

TEST_F(LoggerTest, TheThreadStartsWithTheFirstLineAndStopsAtOnce) {
  // An idle logger is woken to stop; stopping many loggers one after the
  // other must not cost a wait interval each.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    Logger logger;
    logger.Initialize(nullptr, 7, Param("idle", 0));
    // Initialize alone starts no thread; the first line does.
    EXPECT_FALSE(logger.HasWriterThread());
    Append(logger, "first\r\n", LogLevelError);
    EXPECT_TRUE(logger.HasWriterThread());
    logger.Uninit();
    EXPECT_FALSE(logger.HasWriterThread());
  }
  // An idle writer waits without a time limit: a lost stop would hang here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST_F(LoggerTest, StoppingWhileLinesArriveNeverStrandsACaller) {
  // Lines race with Uninit (which may meet a first line starting the
  // thread); every synchronous caller returns, and the logger used again
  // writes again.
  CaptureWriter capture;
  Logger logger;
  for (int round = 0; round < 30; ++round) {
    logger.Initialize(nullptr, 7, Param("race", 0));
    ASSERT_TRUE(logger.AddLogWriter(&capture));
    // Fresh for each round, so the new writer threads don't see the previous round's stop.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
      writers.emplace_back([&, t] {
        while (!stop.load()) Append(logger, "line\r\n", t == 0 ? LogLevelError : LogLevelTrace);
      });
    }
    if (round % 2) std::this_thread::yield();
    // The flag is set only after Uninit returns, so the threads keep sending before, during and
    // after the stop. A stranded ERROR caller would make the joins below hang.
    logger.Uninit();
    stop.store(true);
    for (auto& writer : writers) writer.join();

    logger.Initialize(nullptr, 8, Param("race", 0));
    ASSERT_TRUE(logger.AddLogWriter(&capture));
    // The senders are joined and Uninit has finished, so nothing else can change the count and
    // exactly one more line is expected.
    const size_t before = capture.Count();
    auto sync = std::async(std::launch::async, [&] { Append(logger, "after\r\n", LogLevelError); });
    ASSERT_EQ(sync.wait_for(std::chrono::seconds(10)), std::future_status::ready) << round;
    EXPECT_EQ(capture.Count(), before + 1);
    logger.Uninit();
  }
}

TEST_F(LoggerTest, AddedWriterRules) {
  CaptureWriter a, b;
  Logger logger;
  logger.Initialize(nullptr, 7, Param("writers", 0));
  struct Step {
    const char* what;
    bool add;
    ILogWriter* writer;
    bool result;
  } steps[] = {
      {"add a", true, &a, true},          {"add a again", true, &a, false},
      {"add null", true, nullptr, false}, {"add b", true, &b, true},
      {"remove a", false, &a, true},      {"remove a again", false, &a, false},
      {"remove null", false, nullptr, false},
  };
  // The steps share one logger and build on each other, so their order matters. They end with only
  // b registered, which the line below confirms.
  for (const Step& s : steps) {
    EXPECT_EQ(s.add ? logger.AddLogWriter(s.writer) : logger.RemoveLogWriter(s.writer), s.result)
        << s.what;
  }
  Append(logger, "x\r\n", LogLevelError);
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_EQ(b.Count(), 1u);
  logger.Uninit();
}

// Makes writers that record their making and deletion.
class CountingFactory : public LogWriterFactory {
 public:
  class Writer : public ILogWriter {
   public:
    Writer(CountingFactory* factory, std::string kind) : factory_(factory), kind_(std::move(kind)) {
      factory_->events.push_back("make " + kind_);
    }
    // Uses the factory, so the factory must outlive its writers. The test declares it before the
    // logger for that reason.
    ~Writer() override { factory_->events.push_back("delete " + kind_); }
    void AppendLog(const char*, uint32_t, LogLevel) override {}

   private:
    CountingFactory* factory_;
    std::string kind_;
  };

  // The caller takes ownership: the logger deletes the writer when its mode bit is cleared or on
  // Uninit.
  ILogWriter* CreateFileLogWriter(const LoggerParam&) override { return new Writer(this, "file"); }
  ILogWriter* CreateConsoleLogWriter(const LoggerParam&) override {
    return new Writer(this, "console");
  }
  ILogWriter* CreateDebugeLogWriter(const LoggerParam&) override { return new Writer(this, "debug"); }

  std::vector<std::string> events;  // touched under the logger's calls only
};

TEST_F(LoggerTest, ModeBitsMakeAndDeleteFixedWriters) {
  LogWriterFactory* saved = LogWriterFactory::instance;
  // Emptied so that the factory constructed below becomes the instance; the saved one returns
  // after that factory is destroyed.
  LogWriterFactory::instance = nullptr;
  {
    CountingFactory factory;
    ASSERT_EQ(LogWriterFactory::GetInstance(), &factory);
    Logger logger;
    // Each step lists only the changes from the previous mode. Bit 8 matches no writer, so going
    // from file, debug and 8 to 8 alone deletes two writers and makes none.
    struct Step {
      uint32_t mode;
      std::vector<std::string> events;
    } steps[] = {
        {LoggerModeFile, {"make file"}},
        // A writer whose bit stays set is kept as it is.
        {LoggerModeFile | LoggerModeConsole, {"make console"}},
        {LoggerModeFile, {"delete console"}},
        {LoggerModeFile | LoggerModeDebug | 8, {"make debug"}},
        {8, {"delete file", "delete debug"}},
        {LoggerModeConsole, {"make console"}},
    };
    bool first = true;
    for (const Step& s : steps) {
      factory.events.clear();
      if (first) {
        logger.Initialize(nullptr, 7, Param("modes", s.mode));
        first = false;
      } else {
        logger.SetLoggerParam(Param("modes", s.mode));
      }
      EXPECT_EQ(factory.events, s.events) << "mode " << s.mode;
    }
    factory.events.clear();
    logger.Uninit();
    EXPECT_EQ(factory.events, std::vector<std::string>{"delete console"});
  }
  LogWriterFactory::instance = saved;
}

TEST_F(LoggerTest, ReusedLoggerStartsWithoutItsEarlierWriters) {
  CaptureWriter earlier;
  Logger logger;
  logger.Initialize(nullptr, 7, Param("first", 0));
  ASSERT_TRUE(logger.AddLogWriter(&earlier));
  Append(logger, "first user\r\n", LogLevelError);
  logger.Uninit();

  logger.Initialize(nullptr, 8, Param("second", 0));
  EXPECT_EQ(logger.GetLoggerName(), "second");
  EXPECT_EQ(logger.GetLoggerID(), 8);
  Append(logger, "second user\r\n", LogLevelError);
  EXPECT_EQ(earlier.Texts(), std::vector<std::string>{"first user\r\n"});
  // Not a duplicate any more either.
  EXPECT_TRUE(logger.AddLogWriter(&earlier));
  logger.Uninit();
}

TEST_F(LoggerTest, LongTextsAreCutAndLevelsClamped) {
  CaptureWriter capture;
  Logger logger;
  logger.Initialize(nullptr, 7, Param("cut", 0));
  ASSERT_TRUE(logger.AddLogWriter(&capture));

  // Texts are cut to 4095 bytes, but a final line ending survives: 9998 letters plus "\r\n" become
  // 4093 letters plus "\r\n". Without an ending, 10000 letters become 4095, and exactly 4095 stay
  // untouched. Level 42 is lowered to FATAL and -3 raised to INFO.
  struct Case {
    std::string text;
    int32_t level;
    std::string expected;
    LogLevel written_level;
  } cases[] = {
      {std::string(9998, 'a') + "\r\n", 4, std::string(4093, 'a') + "\r\n", LogLevelError},
      {std::string(10000, 'b'), 4, std::string(4095, 'b'), LogLevelError},
      {std::string(4095, 'c'), 4, std::string(4095, 'c'), LogLevelError},
      {"high\r\n", 42, "high\r\n", LogLevelFatal},
      {"low\r\n", -3, "low\r\n", LogLevelInfo},
  };
  for (const Case& c : cases) {
    const size_t before = capture.Count();
    Append(logger, c.text, static_cast<LogLevel>(c.level));
    // Polling works whether or not the level makes the call wait for the write.
    ASSERT_TRUE(WaitFor([&] { return capture.Count() == before + 1; }));
    EXPECT_EQ(capture.Lines().back().text, c.expected) << c.text.size();
    EXPECT_EQ(capture.Lines().back().level, c.written_level);
  }
  logger.AppendLog(nullptr, 5, LogLevelError);  // no text: nothing to queue
  EXPECT_EQ(capture.Count(), 5u);
  logger.Uninit();
}

TEST_F(LoggerTest, ErrorLineFromTheWriterThreadDoesNotWaitForItself) {
  CaptureWriter capture;
  Logger logger;
  logger.Initialize(nullptr, 7, Param("self", 0));
  // Stops the recursion: writing the inner line runs the hook again, which would otherwise append
  // without end.
  bool nested = false;
  capture.OnLine([&] {
    if (nested) return;
    nested = true;
    Append(logger, "from the writer\r\n", LogLevelError);
  });
  ASSERT_TRUE(logger.AddLogWriter(&capture));
  Append(logger, "outer\r\n", LogLevelTrace);
  // The outer trace call may return before either line is written, so the test polls for both.
  ASSERT_TRUE(WaitFor([&] { return capture.Count() == 2; }));
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"outer\r\n", "from the writer\r\n"}));
  logger.Uninit();
}

TEST_F(LoggerTest, LinesBeforeInitializeAreDropped) {
  CaptureWriter capture;
  Logger logger;
  // Registration succeeds before Initialize, so the zero count below comes from the dropped line,
  // not from a missing writer.
  EXPECT_TRUE(logger.AddLogWriter(&capture));
  Append(logger, "early\r\n", LogLevelError);
  EXPECT_EQ(capture.Count(), 0u);
}

}  // namespace
}  // namespace Zorvex
