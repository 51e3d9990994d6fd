/*
 * Exercises the logger allocator and its loggers against real files in temporary folders,
 * comparing the bytes on disk, the captured standard output and the framework's own log lines with
 * what is expected. The first fixture replaces the allocator's clock with g_now, so file names and
 * time lines follow from the time a test sets. The second fixture keeps the system time and
 * backdates folders instead, because the clean-up judges a folder by its age. Tests that start the
 * clean-up with InitAllocator wait for CheckPasses to rise before they judge the disk.
 */
#include "vezororod/framework/wlog_allocator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/framework/tests/log_fixtures.h"

namespace {

using FRAMEWORKSDK::ComPtr;
using logtest::Exists;
using logtest::FrameworkLines;
using logtest::ReadFile;
using logtest::SetFileTime;
using logtest::TempFolder;
using logtest::WaitFor;

// {0a3c5e7f-1111-4222-8333-944455556666}: an id nothing answers.
constexpr _GUID IID_IMemoryAllocatorForTest = {0x0a3c5e7f, 0x1111, 0x4222, {0x83, 0x33, 0x94, 0x44, 0x55, 0x55, 0x66, 0x66}};

// The time TestNow reports. It stands still until a test assigns to it, so prints in a row share
// one second unless the test moves it.
std::atomic<time_t> g_now{0};
time_t TestNow() { return g_now.load(); }

// Seconds since the epoch of a local calendar time.
time_t Local(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  // struct tm counts years from 1900 and months from 0, so March 2021 is stored as year 121 and
  // month 2.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime find out whether daylight saving applies. A fixed 0 would shift
  // the result by an hour for summer dates in zones that have it.
  t.tm_isdst = -1;
  return mktime(&t);
}

// The time line a logger is expected to write. ctime_r gives 24 characters and a "\n", as in "Mon
// Mar  1 09:05:07 2021\n"; keeping the 24 and adding "\r\n" makes 26 bytes.
std::string TimeLine(time_t at) {
  char text[32] = {};
  ctime_r(&at, text);
  return std::string(text, 24) + "\r\n";
}

// Widens byte by byte, which is right for ASCII only: a UTF-8 character of two bytes would become
// two wide characters.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Paths relative to the folder, which must end in a slash for the cut to leave no leading one. A
// folder that does not exist gives an empty list, since the error code keeps the iterator's
// constructor from throwing. Directory order is unspecified, so the list is sorted to be
// comparable.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ignored;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    if (e.is_regular_file()) files.push_back(e.path().string().substr(folder.size()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

class WLogAllocatorTest : public ::testing::Test {
 protected:
  // The clock has to be in place before a logger is made, because a logger opens its file on
  // creation and puts the start time in the file name.
  void SetUp() override {
    g_now = Local(2021, 3, 1, 9, 5, 7);
    allocator_.SetClock(TestNow);
    allocator_.SetLogPath(Wide(tmp_.path()).c_str());
  }

  // A logger of the allocator, held for the test.
  ComPtr<IWLog> Make(const std::wstring& name, int32_t level = 3, uint32_t mode = WLogModeFile) {
    ComPtr<IWLog> log;
    EXPECT_EQ(allocator_.Alloc(name.c_str(), level, mode, log.Put()), S_OK);
    return log;
  }
  static WLogger* Impl(const ComPtr<IWLog>& log) { return static_cast<WLogger*>(log.Get()); }
  std::string Folder() const { return tmp_.path() + "/log/"; }

  // Members are destroyed in reverse order, so the allocator goes first, while the line capture
  // and the folder it works in still exist.
  TempFolder tmp_;
  FrameworkLines lines_;
  WLogAllocator allocator_{nullptr};
};

// A text passes when its level is not above the logger's: at level 3, levels 3 and 1 are written
// and 4 returns E_FAIL. The RealPrint calls skip that test but still refuse a null format.
// SetLevel takes effect for the next print.
TEST_F(WLogAllocatorTest, LevelTestAndNullFormats) {
  ComPtr<IWLog> log = Make(L"conf", 3);
  EXPECT_EQ(log->PrintA(3, "written %d\n", 3), S_OK);
  EXPECT_EQ(log->PrintA(1, "written %d\n", 1), S_OK);
  EXPECT_EQ(log->PrintA(4, "dropped\n"), E_FAIL);
  EXPECT_EQ(log->PrintW(4, L"dropped\n"), E_FAIL);
  EXPECT_EQ(log->PrintA(3, nullptr), E_POINTER);
  EXPECT_EQ(log->PrintW(3, nullptr), E_POINTER);
  EXPECT_EQ(log->RealPrintA(nullptr), E_POINTER);
  EXPECT_EQ(log->RealPrintW(nullptr), E_POINTER);
  EXPECT_EQ(log->RealPrintA("unfiltered\n"), S_OK);
  log->SetLevel(5);
  EXPECT_EQ(log->GetLevel(), 5);
  EXPECT_EQ(log->PrintA(5, "now written\n"), S_OK);

  const std::string text = ReadFile(Impl(log)->FilePath());
  EXPECT_NE(text.find("conf  :  written 3\r\n"), std::string::npos);
  EXPECT_NE(text.find("conf  :  written 1\r\n"), std::string::npos);
  EXPECT_NE(text.find("conf  :  unfiltered\r\n"), std::string::npos);
  EXPECT_NE(text.find("conf  :  now written\r\n"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

// The name alone is the key. The second Alloc asks for level 5 and standard output but gets the
// existing logger, still at level 3 and in file mode.
TEST_F(WLogAllocatorTest, TheSameNameGivesTheSameLoggerWithItsOwnLevelAndMode) {
  ComPtr<IWLog> first = Make(L"conf", 3, WLogModeFile);
  ComPtr<IWLog> second = Make(L"conf", 5, WLogModeStdout);
  ComPtr<IWLog> other = Make(L"Conf", 1, 0);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_NE(first.Get(), other.Get()) << "names are compared with their case";
  EXPECT_EQ(second->GetLevel(), 3);
  EXPECT_EQ(second->GetMode(), static_cast<uint32_t>(WLogModeFile));
  EXPECT_STREQ(second->GetName(), L"conf");
}

TEST_F(WLogAllocatorTest, NullArguments) {
  IWLog* log = nullptr;
  EXPECT_EQ(allocator_.Alloc(nullptr, 3, 2, &log), E_POINTER);
  EXPECT_EQ(allocator_.Alloc(L"x", 3, 2, nullptr), E_POINTER);
  EXPECT_EQ(allocator_.Alloc2(nullptr, 3, 2, TRUE, &log), E_POINTER);
  EXPECT_EQ(log, nullptr);
}

// The mode is a set of bits: 1 is the flag, 2 the file, 4 standard output. Mode 3 therefore gives
// file and flag, and mode 6 file and standard output. A print succeeds even with mode 0, where the
// text goes nowhere.
TEST_F(WLogAllocatorTest, ModesChooseTheOutputs) {
  struct Case {
    uint32_t mode;
    bool file;
    bool out;
    bool flag;
  } cases[] = {
      {0, false, false, false}, {1, false, false, true}, {2, true, false, false},
      {3, true, false, true},   {4, false, true, false}, {6, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A name of its own for each mode, as a repeated name would return the earlier logger with the
    // earlier mode.
    const std::wstring name = L"mode" + std::to_wstring(c.mode);
    testing::internal::CaptureStdout();
    ComPtr<IWLog> log = Make(name, 3, c.mode);
    EXPECT_EQ(log->PrintA(3, "line of mode %u\n", c.mode), S_OK);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "mode" + std::to_string(c.mode) + "  :  line of mode " + std::to_string(c.mode) + "\r\n";
    EXPECT_EQ(out.find(line) != std::string::npos, c.out) << out;
    EXPECT_EQ(Impl(log)->FileOutput(), c.file);
    EXPECT_EQ(Impl(log)->FlagBit(), c.flag);
    EXPECT_EQ(log->GetMode(), c.mode);
    if (c.file) {
      EXPECT_NE(ReadFile(Impl(log)->FilePath()).find(line), std::string::npos);
    } else {
      EXPECT_EQ(Impl(log)->FilePath(), "");
    }
  }
  // Only the loggers with the file bit made files.
  EXPECT_EQ(FilesUnder(Folder()).size(), 3u);
}

TEST_F(WLogAllocatorTest, SetModeClosesAndReopensTheFileButKeepsTheMode) {
  ComPtr<IWLog> log = Make(L"conf", 3, WLogModeFile);
  const std::string path = Impl(log)->FilePath();
  EXPECT_EQ(log->SetMode(0), S_OK);
  EXPECT_FALSE(Impl(log)->FileOutput());
  EXPECT_EQ(Impl(log)->FilePath(), "");
  log->RealPrintA("not in the file\n");
  // The minute makes the reopened file conf-09-06-07.log instead of conf-09-05-07.log, so the two
  // paths can be told apart.
  g_now = g_now + 60;
  EXPECT_EQ(log->SetMode(WLogModeFile), S_OK);
  EXPECT_NE(Impl(log)->FilePath(), path) << "a new start time names a new file";
  EXPECT_EQ(log->GetMode(), static_cast<uint32_t>(WLogModeFile));
  EXPECT_EQ(ReadFile(path).find("not in the file"), std::string::npos);
}

// Pins the file format byte for byte. A time line appears at the first text and again once the
// second has changed, and each text gets the logger's title in front. "\n" becomes "\r\n", but no
// line end is added where the text has none, so the title of "third" follows "no end" on the same
// line. An empty text still leaves its title.
TEST_F(WLogAllocatorTest, FileLayoutTimeLinesTitlesAndLineEnds) {
  const time_t start = g_now.load();
  ComPtr<IWLog> log = Make(L"conf");
  EXPECT_EQ(Impl(log)->FilePath(), Folder() + "2021-03-01/conf-09-05-07.log");
  log->RealPrintA("first\n");
  log->RealPrintA("no end");
  log->RealPrintA("third\n");
  g_now = start + 1;
  log->RealPrintA("%d%%\n", 100);
  log->RealPrintA("\n");
  log->RealPrintA("%s", "");
  const std::string expected = TimeLine(start) + "conf  :  first\r\n" + "conf  :  no end" + "conf  :  third\r\n" +
                               TimeLine(start + 1) + "conf  :  100%\r\n" + "conf  :  \r\n" + "conf  :  ";
  EXPECT_EQ(ReadFile(Impl(log)->FilePath()), expected);
  // The counter includes time lines, titles and the added "\r" characters, not just the formatted
  // texts. The size limit is measured in the same terms.
  EXPECT_EQ(Impl(log)->BytesWritten(), expected.size());
}

// One second of clock time crosses midnight here. The switch happens on the first print after it,
// so the new file is named after the time of that print.
TEST_F(WLogAllocatorTest, ADayChangeStartsANewFileInANewDayFolder) {
  g_now = Local(2021, 3, 1, 23, 59, 59);
  ComPtr<IWLog> log = Make(L"conf");
  log->RealPrintA("before midnight\n");
  g_now = Local(2021, 3, 2, 0, 0, 0);
  log->RealPrintA("after midnight\n");
  const std::string first = Folder() + "2021-03-01/conf-23-59-59.log";
  const std::string second = Folder() + "2021-03-02/conf-00-00-00.log";
  EXPECT_EQ(FilesUnder(Folder()), (std::vector<std::string>{"2021-03-01/conf-23-59-59.log",
                                                            "2021-03-02/conf-00-00-00.log"}));
  EXPECT_NE(ReadFile(first).find("before midnight"), std::string::npos);
  EXPECT_EQ(ReadFile(first).find("after midnight"), std::string::npos);
  EXPECT_EQ(ReadFile(second), TimeLine(g_now) + "conf  :  after midnight\r\n");
}

TEST_F(WLogAllocatorTest, TheSizeLimitIsTestedBeforeEachWrite) {
  ComPtr<IWLog> log = Make(L"conf");
  Impl(log)->SetFileSizeLimit(100);
  const std::string first = Impl(log)->FilePath();
  const std::string text(40, 'x');
  for (int i = 0; i < 2; ++i) log->RealPrintA("%s\n", text.c_str());
  // 26 (time line) + 9 (title) + 42 + 9 = 86 < 100, then + 42 = 128: the
  // limit was passed by the write of a text, and the file kept it whole.
  EXPECT_EQ(Impl(log)->FilePath(), first);
  // The size is 128 here. The upper bound of 142 is the limit plus one text of 40 characters with
  // its two-byte line end, the furthest a single text can carry the file past a limit tested
  // beforehand.
  const uint32_t first_size = static_cast<uint32_t>(ReadFile(first).size());
  EXPECT_GE(first_size, 100u);
  EXPECT_LT(first_size, 100u + 42u);
  // The file already holds 128 bytes, so this call changes files before it writes its title.
  log->RealPrintA("next\n");
  // Opened in the same second as the full file: numbered, not appended.
  EXPECT_EQ(Impl(log)->FilePath(), Folder() + "2021-03-01/conf-09-05-07-1.log");
  // No time line at the top: the second has not changed since the last one was written, and a new
  // file alone does not bring a new one.
  EXPECT_EQ(ReadFile(Impl(log)->FilePath()), "conf  :  next\r\n");
  EXPECT_EQ(ReadFile(first).size(), first_size);
}

TEST_F(WLogAllocatorTest, WideNamesAndTextsAreWrittenAsUtf8) {
  ComPtr<IWLog> log = Make(L"日志");
  EXPECT_EQ(Impl(log)->FilePath(), Folder() + "2021-03-01/日志-09-05-07.log");
  EXPECT_EQ(log->PrintW(3, L"héllo %ls %d\n", L"wörld ✓", 5), S_OK);
  // A lone surrogate and a value above the last code point, 0x10FFFF. Neither has a UTF-8 form, so
  // each is replaced by U+FFFD, the bytes EF BF BD, and the valid x after them is still written.
  const wchar_t invalid[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'x', 0};
  EXPECT_EQ(log->RealPrintW(L"%ls\n", invalid), S_OK);
  // Narrow texts are taken as bytes and not converted, so UTF-8 that is already encoded comes out
  // as it went in.
  EXPECT_EQ(log->RealPrintA("bytes \xE2\x9C\x93 as given\n"), S_OK);
  const std::string text = ReadFile(Impl(log)->FilePath());
  EXPECT_NE(text.find("日志  :  héllo wörld ✓ 5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("日志  :  \xEF\xBF\xBD\xEF\xBF\xBDx\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("日志  :  bytes ✓ as given\r\n"), std::string::npos) << text;
}

// Slashes become underscores while dots stay. Without a separator, ".." is merely part of a file
// name and no longer climbs to a parent folder.
TEST_F(WLogAllocatorTest, ASlashInANameDoesNotLeaveTheDayFolder) {
  ComPtr<IWLog> log = Make(L"../../escape");
  EXPECT_EQ(Impl(log)->FilePath(), Folder() + "2021-03-01/.._.._escape-09-05-07.log");
}

// The cut counts characters, not bytes: 4094 accented letters take 8188 bytes in UTF-8. It also
// comes before the line end is converted, so 4093 letters and "\n" fit exactly and grow to 4095
// bytes in the file. The two longer texts have no line end, so the next title follows them
// directly.
TEST_F(WLogAllocatorTest, LongTextsAreCutTo4094Characters) {
  ComPtr<IWLog> log = Make(L"c");
  const std::string narrow(5000, 'a');
  log->RealPrintA("%s", narrow.c_str());
  const std::wstring wide(5000, L'é');
  log->RealPrintW(L"%ls", wide.c_str());
  const std::string exact = std::string(4093, 'b') + "\n";
  log->RealPrintA("%s", exact.c_str());
  std::string accented;
  for (int i = 0; i < 4094; ++i) accented += "é";
  const std::string expected = TimeLine(g_now) + "c  :  " + std::string(4094, 'a') + "c  :  " + accented + "c  :  " +
                               std::string(4093, 'b') + "\r\n";
  EXPECT_EQ(ReadFile(Impl(log)->FilePath()), expected);
}

// The percent signs arrive as arguments, so they belong to the finished text. Were that text used
// as a format again on its way to standard output, %d, %n and %s would read arguments that do not
// exist.
TEST_F(WLogAllocatorTest, PercentSignsReachStandardOutputUnchanged) {
  ComPtr<IWLog> log = Make(L"out", 3, WLogModeStdout);
  testing::internal::CaptureStdout();
  log->RealPrintA("%s", "100% %d %n %s\n");
  log->RealPrintW(L"%ls", L"50% %ls\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("out  :  100% %d %n %s\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("out  :  50% %ls\r\n"), std::string::npos) << out;
}

TEST_F(WLogAllocatorTest, AFileThatCannotBeOpenedIsReportedOnceAndPrintingGoesOn) {
  // A regular file stands where the log folder's parent should be, so no folder can be created
  // below it and opening the log fails.
  const std::string blocker = tmp_.File("not-a-folder");
  logtest::WriteFile(blocker, "x");
  WLogAllocator allocator(nullptr);
  allocator.SetLogPath(Wide(blocker).c_str());
  ComPtr<IWLog> log;
  ASSERT_EQ(allocator.Alloc(L"conf", 3, WLogModeFile, log.Put()), S_OK);
  EXPECT_EQ(lines_.Count("Failed to fopen " + blocker + "/log/"), 1) << lines_.Dump();
  EXPECT_FALSE(Impl(log)->FileOutput());
  // The mode asked for the file alone, so the flag was set by the failed opening. File output is
  // switched off with it, which is why the later print does not report the failure a second time.
  EXPECT_TRUE(Impl(log)->FlagBit());
  EXPECT_EQ(log->RealPrintA("goes nowhere\n"), S_OK);
  EXPECT_EQ(lines_.Count("Failed to fopen"), 1);
}

// The count can fall to zero without destroying the logger, so impl stays usable after the release
// and the next Alloc returns the same object at count 1. A further release at zero leaves the
// count at zero instead of wrapping round.
TEST_F(WLogAllocatorTest, LoggersAreCountedButKeptByTheAllocator) {
  IWLog* raw = nullptr;
  ASSERT_EQ(allocator_.Alloc(L"kept", 3, 0, &raw), S_OK);
  WLogger* impl = static_cast<WLogger*>(raw);
  EXPECT_EQ(impl->GetReferenceCount(), 1);
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(impl->GetReferenceCount(), 0);
  EXPECT_EQ(raw->Release(), 0u) << "a release without a reference is ignored";
  EXPECT_EQ(impl->GetReferenceCount(), 0);
  IWLog* again = nullptr;
  ASSERT_EQ(allocator_.Alloc(L"kept", 1, 2, &again), S_OK);
  EXPECT_EQ(again, raw);
  EXPECT_EQ(impl->GetReferenceCount(), 1);

  ComPtr<IUnknown> unknown;
  EXPECT_EQ(again->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  // Starts as a non-null value so the check below shows that a refused query clears the pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(again->QueryInterface(IID_IWLogAllocator, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  unknown.Reset();
  again->Release();
}

TEST_F(WLogAllocatorTest, TheAllocatorAnswersItsInterface) {
  IWLogAllocator* answered = nullptr;
  ASSERT_EQ(allocator_.QueryInterface(IID_IWLogAllocator, reinterpret_cast<void**>(&answered)), S_OK);
  EXPECT_EQ(answered, static_cast<IWLogAllocator*>(&allocator_));
  // Counted; left at 1 because this allocator lives on the stack.
  EXPECT_EQ(allocator_.GetReferenceCount(), 1);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(allocator_.QueryInterface(IID_IMemoryAllocatorForTest, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

// Alloc derives the flag from the role given to InitAllocator: TRUE for a client, FALSE for a
// server. Alloc2 keeps the caller's value as it is, so 7 comes back in both roles. The role also
// sets the save days, 7 for a client and 30 for a server.
TEST_F(WLogAllocatorTest, AllocSetsTheFlagForClients) {
  for (bool server : {false, true}) {
    SCOPED_TRACE(server);
    WLogAllocator allocator(nullptr);
    allocator.SetLogPath(Wide(tmp_.path()).c_str());
    allocator.InitAllocator(server);
    EXPECT_EQ(allocator.GetLogSaveDays(), server ? 30 : 7);
    ComPtr<IWLog> log;
    ASSERT_EQ(allocator.Alloc(L"f", 3, 0, log.Put()), S_OK);
    EXPECT_EQ(static_cast<WLogger*>(log.Get())->AllocatorFlag(), server ? FALSE : TRUE);
    ComPtr<IWLog> explicit_flag;
    ASSERT_EQ(allocator.Alloc2(L"g", 3, 0, 7, explicit_flag.Put()), S_OK);
    EXPECT_EQ(static_cast<WLogger*>(explicit_flag.Get())->AllocatorFlag(), 7);
    allocator.ReleaseAllocator();
  }
}

// Both ends, 1 and 90, are accepted. A value outside still returns S_OK and leaves the 30 a new
// allocator starts with, so callers cannot tell from the result that it was ignored.
TEST_F(WLogAllocatorTest, SaveDaysOutsideOneToNinetyAreIgnored) {
  struct Case {
    int32_t days;
    int32_t after;
  } cases[] = {{0, 30}, {91, 30}, {-5, 30}, {1, 1}, {90, 90}, {45, 45}};
  for (const Case& c : cases) {
    WLogAllocator allocator(nullptr);
    EXPECT_EQ(allocator.SetLogSaveDays(c.days), S_OK);
    EXPECT_EQ(allocator.GetLogSaveDays(), c.after) << c.days;
  }
}

// One message is one unit in the file, whichever thread writes it.
TEST_F(WLogAllocatorTest, MessagesFromSeveralThreadsStayWhole) {
  allocator_.SetClock(nullptr);
  ComPtr<IWLog> log = Make(L"t");
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log->PrintA(3, "thread %d line %d\n", t, i);
    });
  }
  for (auto& th : threads) th.join();
  const std::string text = ReadFile(Impl(log)->FilePath());
  // A line is either one whole message or a time line, which may fall between any two messages.
  // The text is split at "\n", so the "\r" is still there to match, and ctime pads a one-digit day
  // with a space.
  const std::regex line("^(t  :  thread \\d line \\d+|\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4})\r$");
  int messages = 0;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    ASSERT_NE(end, std::string::npos);
    const std::string one = text.substr(begin, end - begin);
    EXPECT_TRUE(std::regex_match(one, line)) << one;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. It leaves time lines out of the total of 4 * 200 = 800.
    messages += one.rfind("t  :  ", 0) == 0 ? 1 : 0;
    begin = end + 1;
  }
  EXPECT_EQ(messages, kThreads * kLines);
}

// --- Clean-up ------------------------------------------------------------------------

class WLogCleanupTest : public ::testing::Test {
 protected:
  std::string LogFolder() const { return tmp_.path() + "/log/"; }
  // A folder under log/ last modified `days` (and a minute) ago.
  std::string MakeAged(const std::string& name, int days) {
    const std::string path = LogFolder() + name;
    std::filesystem::create_directories(path);
    logtest::WriteFile(path + "/x.log", "x");
    // Must come last, because creating x.log updates the folder's modification time. The extra
    // minute puts the age just past a whole number of days: for 7 days it is 604860 seconds, and
    // dividing by 86400 gives 7.
    SetFileTime(path, std::time(nullptr) - days * 86400 - 60);
    return path;
  }

  TempFolder tmp_;
  FrameworkLines lines_;
};

// A folder goes when its name starts like a date and its age reaches the save days, 7 for a client
// and 30 for a server. At 7 days the client removes it, at 6 it stays. The age comes from the
// modification time; the date in the name is not used for it. "2020-1-6" and "2020-01-08-extra"
// count as date names, "2020" does not.
TEST_F(WLogCleanupTest, DayFoldersAtLeastTheSaveDaysOldAreRemoved) {
  struct Case {
    const char* name;
    int age_days;
    bool client_removes;
    bool server_removes;
  } cases[] = {
      {"2020-01-01", 8, true, false},   {"2020-01-02", 7, true, false},  {"2020-01-03", 6, false, false},
      {"2020-01-04", 31, true, true},   {"2020-01-05", 30, true, true},  {"2020-1-6", 40, true, true},
      {"notadate", 100, false, false},  {"2020", 100, false, false},     {"2020-01-07", 0, false, false},
      {"2020-01-08-extra", 8, true, false},
  };
  for (bool server : {false, true}) {
    SCOPED_TRACE(server ? "server" : "client");
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(MakeAged(c.name, c.age_days));
    // A file with a date name, and a link to an old day folder, are no day
    // folders: both stay, and so does the folder the link points at.
    const std::string file = LogFolder() + "2019-01-01";
    logtest::WriteFile(file, "x");
    SetFileTime(file, std::time(nullptr) - 400 * 86400);
    const std::string target = tmp_.File("2019-02-02");
    std::filesystem::create_directories(target);
    SetFileTime(target, std::time(nullptr) - 400 * 86400);
    const std::string link = LogFolder() + "2019-02-02";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    SetFileTime(link, std::time(nullptr) - 400 * 86400);

    WLogAllocator allocator(nullptr);
    allocator.SetLogPath(Wide(tmp_.path()).c_str());
    allocator.InitAllocator(server);
    ASSERT_TRUE(WaitFor([&] { return allocator.CheckPasses() >= 1; }));
    allocator.ReleaseAllocator();

    for (size_t i = 0; i < std::size(cases); ++i) {
      const bool removed = server ? cases[i].server_removes : cases[i].client_removes;
      EXPECT_EQ(Exists(paths[i]), !removed) << cases[i].name;
    }
    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(Exists(link));
    // The added "/." resolves only if the target is still a directory.
    EXPECT_TRUE(Exists(target + "/."));
    EXPECT_EQ(lines_.Count("CheckLogSaveDays,LogSaveDays = " + std::string(server ? "30" : "7")), 1);
    EXPECT_EQ(lines_.Count("Remove log directory: " + LogFolder() + "2020-01-04."), 1);
    // The age line is written whether or not the folder is removed: a server keeps this one at 8
    // days and still reports it.
    EXPECT_EQ(lines_.Count("Directory " + LogFolder() + "2020-01-01 diffdays = 8."), 1);
    // The next round uses the same paths and expects each line once. A link left behind would make
    // symlink fail, and old lines would be counted twice.
    std::filesystem::remove_all(LogFolder());
    std::filesystem::remove_all(target);
    lines_.Clear();
  }
}

TEST_F(WLogCleanupTest, TheCleanupRunsAgainAfterEachPeriod) {
  WLogAllocator allocator(nullptr);
  allocator.SetLogPath(Wide(tmp_.path()).c_str());
  allocator.SetCheckInterval(5);
  allocator.InitAllocator(false);
  ASSERT_TRUE(WaitFor([&] { return allocator.CheckPasses() >= 1; }));
  // Made after the first pass, so only a later one can remove it. A pass that runs while the
  // folder is being built sees a fresh time and leaves it alone until the time is set back.
  const std::string old = MakeAged("2020-01-01", 10);
  ASSERT_TRUE(WaitFor([&] { return !Exists(old); }));
  allocator.ReleaseAllocator();
  const uint64_t passes = allocator.CheckPasses();
  EXPECT_FALSE(allocator.IsStarted());
  MakeAged("2020-01-02", 10);
  EXPECT_EQ(allocator.CheckPasses(), passes) << "no pass after ReleaseAllocator";
  EXPECT_TRUE(Exists(LogFolder() + "2020-01-02"));
}

TEST_F(WLogCleanupTest, ANewLogPathIsCleanedAtOnce) {
  TempFolder first;
  WLogAllocator allocator(nullptr);
  allocator.SetLogPath(Wide(first.path()).c_str());
  allocator.InitAllocator(false);  // hourly
  ASSERT_TRUE(WaitFor([&] { return allocator.CheckPasses() >= 1; }));
  const std::string old = MakeAged("2020-01-01", 10);
  // The old folder is already in place, so the pass this call triggers finds it. With an hour
  // between regular passes, a second pass within the wait can come only from the new path.
  allocator.SetLogPath(Wide(tmp_.path()).c_str());
  ASSERT_TRUE(WaitFor([&] { return allocator.CheckPasses() >= 2; }));
  EXPECT_FALSE(Exists(old));
  EXPECT_EQ(allocator.CheckPasses(), 2u) << "one pass for the wake-up, the next an hour later";
}

TEST_F(WLogCleanupTest, AMissingLogFolderEndsThePassQuietly) {
  WLogAllocator allocator(nullptr);
  allocator.SetLogPath(Wide(tmp_.File("missing")).c_str());
  // Called directly, so the pass runs on this thread and is over when the call returns. It must
  // not create the folder it looks for.
  allocator.CheckLogSaveDays();
  EXPECT_EQ(lines_.Count("Directory"), 0);
  EXPECT_FALSE(Exists(tmp_.File("missing")));
}

}  // namespace
