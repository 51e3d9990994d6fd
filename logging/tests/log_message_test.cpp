#include "logging/log_message.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <iomanip>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_mgr.h"
#include "logging/tests/log_test_support.h"

namespace Zorvex {
namespace {

using testing_support::CaptureWriter;
using testing_support::ScopedPlatform;
using testing_support::TempFolder;
using testing_support::Utc;
using testing_support::WaitFor;

constexpr const char* kSourceFile = "/home/dev/zorvex/clientcommon/meetingcore/conf_state.cpp";
constexpr uint32_t kSourceLine = 321;

// The prefix every line of these tests carries, after the identity.
std::string Prefix(const std::string& identity, char letter, const std::string& file = "conf_state.cpp",
                   const std::string& stamp = "2021-03-01 09:05:07.000005") {
  return identity + " " + stamp + " " + letter + " 140245377799936 " + file + " 321] ";
}

// A manager with one logger ("lines") that writes everything into a
// capturing writer, under a fixed clock 5 microseconds past 09:05:07 UTC.
class LogLineTest : public ::testing::Test {
 protected:
  LogLineTest() : platform_(Utc(2021, 3, 1, 9, 5, 7) + 0.000005) {}

  void SetUp() override {
    mgr_ = std::make_unique<LogMgr>(tmp_.path().c_str());
    LoggerParam param;
    ASSERT_TRUE(param.SetName("lines"));
    param.mode = 0;
    id_ = mgr_->RegisterLogger(param, LogLevelInfo);
    ASSERT_NE(id_, 0);
    ASSERT_TRUE(mgr_->AddLogWriter(id_, &capture_));
  }

  void TearDown() override { mgr_.reset(); }

  // Writes one line through a holder; ERROR and FATAL are written on
  // return, the others are waited for.
  std::string Write(int32_t level, const char* text, const char* file = kSourceFile) {
    const size_t before = capture_.Count();
    {
      LogMessageHolder holder(mgr_.get(), id_, static_cast<LogLevel>(level), file, kSourceLine);
      holder.Printf("%s", text);
    }
    EXPECT_TRUE(WaitFor([&] { return capture_.Count() > before; }));
    return capture_.Texts().back();
  }

  TempFolder tmp_;
  ScopedPlatform platform_;
  CaptureWriter capture_;
  std::unique_ptr<LogMgr> mgr_;
  int64_t id_ = 0;
};

TEST_F(LogLineTest, GoldenLines) {
  struct Case {
    int32_t level;
    const char* file;
    const char* text;
    std::string expected;
    LogLevel written_level;
  } cases[] = {
      {1, kSourceFile, "hello", Prefix("", 'I') + "hello\r\n", LogLevelInfo},
      {2, kSourceFile, "user 42 joined", Prefix("", 'T') + "user 42 joined\r\n", LogLevelTrace},
      {3, kSourceFile, "slow", Prefix("", 'W') + "slow\r\n", LogLevelWarning},
      {4, kSourceFile, "lost", Prefix("", 'E') + "lost\r\n", LogLevelError},
      {5, kSourceFile, "gone", Prefix("", 'F') + "gone\r\n", LogLevelFatal},
      // One trailing LF becomes the line end; CR LF keeps its CR.
      {2, kSourceFile, "ends with LF\n", Prefix("", 'T') + "ends with LF\r\n", LogLevelTrace},
      {2, kSourceFile, "ends with CRLF\r\n", Prefix("", 'T') + "ends with CRLF\r\r\n", LogLevelTrace},
      {2, kSourceFile, "two\n\n", Prefix("", 'T') + "two\n\r\n", LogLevelTrace},
      {2, kSourceFile, "line 1\nline 2", Prefix("", 'T') + "line 1\nline 2\r\n", LogLevelTrace},
      {2, kSourceFile, "", Prefix("", 'T') + "\r\n", LogLevelTrace},
      // A file without folders prints whole; an empty one prints nothing.
      {2, "conf.cpp", "x", Prefix("", 'T', "conf.cpp") + "x\r\n", LogLevelTrace},
      {2, "", "x", Prefix("", 'T', "") + "x\r\n", LogLevelTrace},
      {2, nullptr, "x", Prefix("", 'T', "") + "x\r\n", LogLevelTrace},
      // Levels outside 1..5 print and travel as the nearest level.
      {0, kSourceFile, "low", Prefix("", 'I') + "low\r\n", LogLevelInfo},
      {-7, kSourceFile, "lower", Prefix("", 'I') + "lower\r\n", LogLevelInfo},
      {9, kSourceFile, "high", Prefix("", 'F') + "high\r\n", LogLevelFatal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(c.level, c.text, c.file), c.expected) << c.level << " " << c.text;
    EXPECT_EQ(capture_.Lines().back().level, c.written_level) << c.level;
  }
}

TEST_F(LogLineTest, IdentityStartsEveryLineAndIsCutTo511Bytes) {
  mgr_->SetGlobalIdentity("node-7");
  EXPECT_EQ(Write(2, "a"), Prefix("node-7", 'T') + "a\r\n");
  mgr_->SetGlobalIdentity(nullptr);  // ignored
  EXPECT_EQ(Write(2, "b"), Prefix("node-7", 'T') + "b\r\n");
  const std::string long_identity(600, 'n');
  mgr_->SetGlobalIdentity(long_identity.c_str());
  EXPECT_EQ(Write(4, "c"), Prefix(std::string(511, 'n'), 'E') + "c\r\n");
}

TEST_F(LogLineTest, TimeFields) {
  struct Case {
    double now;
    std::string stamp;
  } cases[] = {
      {Utc(2021, 3, 1, 9, 5, 7) + 0.000005, "2021-03-01 09:05:07.000005"},
      {Utc(2021, 3, 1, 9, 5, 7) + 0.999999, "2021-03-01 09:05:07.999999"},
      {Utc(2021, 3, 1, 9, 5, 7), "2021-03-01 09:05:07.000000"},
      {Utc(1999, 12, 31, 23, 59, 59) + 0.5, "1999-12-31 23:59:59.500000"},
      // The year has as many digits as it needs.
      {Utc(10000, 1, 1, 0, 0, 0) + 0.25, "10000-01-01 00:00:00.250000"},
  };
  for (const Case& c : cases) {
    ScopedPlatform::SetNow(c.now);
    EXPECT_EQ(Write(2, "t"), Prefix("", 'T', "conf_state.cpp", c.stamp) + "t\r\n") << c.stamp;
  }
}

TEST_F(LogLineTest, LongTextIsCutTo4093BytesBeforeTheLineEnd) {
  const std::string text(10000, 'x');
  const std::string prefix = Prefix("", 'E');
  std::string expected = prefix + std::string(4093 - prefix.size(), 'x') + "\r\n";
  ASSERT_EQ(expected.size(), 4095u);

  // printf-style, through the stream, and two fills that together overflow.
  EXPECT_EQ(Write(4, text.c_str()), expected);
  {
    LogMessageHolder holder(mgr_.get(), id_, LogLevelError, kSourceFile, kSourceLine);
    holder.Message()->Stream() << text << 12345;
    EXPECT_TRUE(holder.Message()->Stream().good());
  }
  EXPECT_EQ(capture_.Texts().back(), expected);
  {
    LogMessageHolder holder(mgr_.get(), id_, LogLevelError, kSourceFile, kSourceLine);
    holder.Printf("%s", text.substr(0, 3000).c_str());
    holder.Printf("%s", text.substr(0, 3000).c_str());
  }
  EXPECT_EQ(capture_.Texts().back(), expected);

  // A text that ends exactly at the limit with LF: the LF gives way to CR LF.
  std::string exact(4093 - prefix.size() - 1, 'y');
  exact += '\n';
  EXPECT_EQ(Write(4, exact.c_str()), prefix + exact.substr(0, exact.size() - 1) + "\r\n");
}

TEST_F(LogLineTest, FillsAndStreamAppend) {
  {
    LogMessageHolder holder(mgr_.get(), id_, LogLevelError, kSourceFile, kSourceLine);
    holder.Printf("user %d", 7);
    holder.Printf(" left room %s", "r1");
    // The stream starts with '0' as its fill character.
    holder.Message()->Stream() << " code " << std::setw(4) << 42 << ' ' << std::hex << 255;
  }
  EXPECT_EQ(capture_.Texts().back(), Prefix("", 'E') + "user 7 left room r1 code 0042 ff\r\n");

  // A stream reused for the next message on this thread starts afresh.
  {
    LogMessageHolder holder(mgr_.get(), id_, LogLevelError, kSourceFile, kSourceLine);
    holder.Message()->Stream() << 255 << ' ' << 1.5;
  }
  EXPECT_EQ(capture_.Texts().back(), Prefix("", 'E') + "255 1.5\r\n");

  struct Printable : IPrintableObject {
    const char* ToString() override { return "{\"k\":1}"; }
  } printable;
  {
    LogMessageHolder holder(mgr_.get(), id_, LogLevelError, kSourceFile, kSourceLine);
    holder.Message()->Fill(printable);
  }
  EXPECT_EQ(capture_.Texts().back(), Prefix("", 'E') + "{\"k\":1}\r\n");
}

void WideFill(ILogMessage* message, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  message->Fill(format, args);
  va_end(args);
}

TEST_F(LogLineTest, WideTextIsAppendedAsUtf8) {
  {
    LogMessageHolder holder(mgr_.get(), id_, LogLevelError, kSourceFile, kSourceLine);
    WideFill(holder.Message(), L"room %ls #%d", L"Zürich 会议", 3);
  }
  EXPECT_EQ(capture_.Texts().back(), Prefix("", 'E') + "room Zürich 会议 #3\r\n");

  // A long wide text is cut at a character boundary within the limit.
  const std::wstring wide(3000, L'会');
  {
    LogMessageHolder holder(mgr_.get(), id_, LogLevelError, kSourceFile, kSourceLine);
    WideFill(holder.Message(), L"%ls", wide.c_str());
  }
  const std::string line = capture_.Texts().back();
  const std::string prefix = Prefix("", 'E');
  ASSERT_LE(line.size(), 4095u);
  const size_t text_bytes = line.size() - prefix.size() - 2;
  EXPECT_EQ(text_bytes % 3, 0u);
  EXPECT_GT(text_bytes, 4093 - prefix.size() - 3);
  std::string expected_text;
  for (size_t i = 0; i < text_bytes / 3; ++i) expected_text += "会";
  EXPECT_EQ(line, prefix + expected_text + "\r\n");
}

TEST_F(LogLineTest, LevelFilterIsTestedBeforeTheLineIsBuilt) {
  mgr_->SetLogLevel(id_, LogLevelTrace);
  int evaluated = 0;
  auto arg = [&] { return ++evaluated; };
  struct Case {
    LogLevel level;
    bool written;
  } cases[] = {{LogLevelInfo, false},  {LogLevelTrace, true}, {LogLevelWarning, true},
               {LogLevelError, true},  {LogLevelFatal, true}};
  for (const Case& c : cases) {
    const size_t before = capture_.Count();
    const int evaluated_before = evaluated;
    ZO_LOG(mgr_.get(), id_, c.level, "n=%d", arg());
    if (c.written) {
      ASSERT_TRUE(WaitFor([&] { return capture_.Count() == before + 1; })) << c.level;
    } else {
      // Nothing is formatted for a suppressed line: its arguments are not
      // even evaluated.
      EXPECT_EQ(evaluated, evaluated_before);
    }
  }
  // A FATAL line is synchronous; everything before it has been written.
  EXPECT_EQ(capture_.Count(), 4u);

  mgr_->SetLogLevel(id_, LogLevelError);
  ZO_LOG(mgr_.get(), id_, LogLevelWarning, "suppressed");
  ZO_LOG(mgr_.get(), id_, LogLevelError, "written");
  EXPECT_EQ(capture_.Count(), 5u);
  EXPECT_EQ(capture_.Texts().back().substr(capture_.Texts().back().size() - 9), "written\r\n");

  // No manager or no logger: nothing at all.
  ZO_LOG(nullptr, id_, LogLevelFatal, "x");
  ZO_LOG(mgr_.get(), 0, LogLevelFatal, "x");
  EXPECT_EQ(capture_.Count(), 5u);
}

TEST_F(LogLineTest, MessagesOfManyThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        ZO_LOG(mgr_.get(), id_, LogLevelTrace, "thread %d line %d", t, i);
      }
      ZO_LOG(mgr_.get(), id_, LogLevelError, "thread %d done", t);
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::string> texts = capture_.Texts();
  ASSERT_EQ(texts.size(), static_cast<size_t>(kThreads * (kLines + 1)));
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : texts) {
    int t = -1, i = -1;
    const size_t at = line.find("] ");
    ASSERT_NE(at, std::string::npos);
    if (std::sscanf(line.c_str() + at + 2, "thread %d line %d", &t, &i) == 2) {
      // Each thread's lines arrive in its own order.
      EXPECT_EQ(i, next[t]++);
    }
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  }
}

TEST(LogMessageTest, NullManagerBuildsNothingOrDiscards) {
  ScopedPlatform platform(Utc(2021, 3, 1, 9, 5, 7));
  LogMessageHolder holder(nullptr, 1, LogLevelFatal, kSourceFile, kSourceLine);
  EXPECT_EQ(holder.Message(), nullptr);
  holder.Printf("nothing %d", 1);

  // A message without a manager is built and dropped when deleted.
  LogMessage message(nullptr, "id", 1, LogLevelTrace, kSourceFile, kSourceLine);
  message.Stream() << "text";
  EXPECT_EQ(std::string(message.Text(), message.PrefixLength()), Prefix("id", 'T', "conf_state.cpp",
                                                                       "2021-03-01 09:05:07.000000"));
}

}  // namespace
}  // namespace Zorvex
