/*
 * Drives the file, console and debug log writers, the factory that makes them and the parameter
 * struct they are built from, and checks the bytes that come out. The file tests put their own
 * platform table in place, so the clock they set decides the day folder, the file name and when a
 * new file starts. They pass lines through AppendLog and read the files back from a temporary
 * folder. The console tests write to a pipe or a pseudo-terminal and read its other end, with TERM
 * set before the writer is built.
 */
#include "logging/log_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "logging/cp_interface.h"
#include "logging/tests/log_test_support.h"

namespace Zorvex {
namespace {

using testing_support::Host;
using testing_support::List;
using testing_support::ReadAll;

// Seconds since the epoch for a UTC time. timegm is the inverse of the gmtime_r that the fixture
// installs as LocalTime, so At(2021, 3, 1, 9, 5, 7) comes back as folder 2021-03-01 and time
// 09-05-07.
double At(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<double>(timegm(&t));
}

// A log line of exactly `length` bytes ending in CR LF.
std::string Line(size_t length, int number) {
  std::string text = "line " + std::to_string(number) + " ";
  text.resize(length - 2, 'x');
  return text + "\r\n";
}

// Installs a platform table whose clock the test sets and whose calendar is
// UTC, so dates and names do not depend on the machine's time zone.
class FileWriterTest : public ::testing::Test {
 protected:
  // Static because the table calls Now() and ModulePath() without a fixture object. The values
  // therefore outlive a test, and SetUp has to set them again each time.
  static double now_;
  static std::string module_path_;
  static double Now() { return now_; }
  static const char* ModulePath() { return module_path_.c_str(); }

  void SetUp() override {
    char pattern[] = "/tmp/zorvex-logw-XXXXXX";
    // mkdtemp replaces the X characters in the array itself, so dir_ can be taken from it only
    // after this call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    module_path_ = dir_ + "/module/";
    // Starts from a copy of the Linux table, so that entries not replaced below keep their real
    // functions.
    table_ = g_linux_interface;
    table_.TimeNow = Now;
    table_.LocalTime = gmtime_r;
    table_.GetModulePath = ModulePath;
    saved_ = g_cp_interface;
    g_cp_interface = &table_;
    now_ = At(2021, 3, 1, 9, 5, 7);
  }

  void TearDown() override {
    // table_ is a member of the fixture and dies with it, so the global pointer must go back
    // first. Writers are locals of the test bodies and are already gone by now.
    g_cp_interface = saved_;
    LinuxRemoveDir(dir_.c_str());
  }

  LoggerParam Param(const char* name, bool scramble = false) {
    LoggerParam param;
    EXPECT_TRUE(param.SetFolder(dir_));
    EXPECT_TRUE(param.SetName(name));
    param.scramble = scramble;
    return param;
  }

  std::string Day(const std::string& day) const { return dir_ + "/log/" + day; }
  static std::string Name(const std::string& logger, const std::string& time) {
    return logger + "-" + Host() + "-" + time + ".log";
  }

  static void Append(ILogWriter& writer, const std::string& line) {
    writer.AppendLog(line.data(), static_cast<uint32_t>(line.size()), LogLevelTrace);
  }

  std::string dir_;
  CPInterface table_{};
  const CPInterface* saved_ = nullptr;
};

double FileWriterTest::now_ = 0;
std::string FileWriterTest::module_path_;

TEST_F(FileWriterTest, FilesAreNamedByDayLoggerHostAndOpeningTime) {
  LinuxFileLogWriter writer(Param("Network"));
  // Building a writer creates no file; the first line does.
  EXPECT_EQ(writer.FilePath(), "") << "no file before the first line";
  Append(writer, "first\r\n");
  // The file name holds the time of opening, not of the latest line, so a line five seconds later
  // still goes to the 09-05-07 file.
  now_ += 5;
  Append(writer, "second\r\n");

  const std::string path = Day("2021-03-01") + "/" + Name("Network", "09-05-07");
  EXPECT_EQ(writer.FilePath(), path);
  EXPECT_EQ(List(dir_ + "/log", true), std::vector<std::string>{"2021-03-01"});
  EXPECT_EQ(List(Day("2021-03-01")), std::vector<std::string>{Name("Network", "09-05-07")});
  // The writer is still alive here, so its lines must be readable in the file without waiting for
  // it to be closed.
  EXPECT_EQ(ReadAll(path), "first\r\nsecond\r\n");
}

TEST_F(FileWriterTest, FolderWithoutSlashOrEmpty) {
  LoggerParam raw = Param("Raw");
  // Copied straight into the field because SetFolder would add the slash. The writer has to supply
  // the separator itself, or "log" would be glued to the folder's name.
  std::strcpy(raw.folder, dir_.c_str());  // no trailing '/'
  LinuxFileLogWriter with_raw_folder(raw);
  Append(with_raw_folder, "a\r\n");
  EXPECT_EQ(ReadAll(Day("2021-03-01") + "/" + Name("Raw", "09-05-07")), "a\r\n");

  LoggerParam empty = Param("Empty");
  empty.folder[0] = '\0';
  LinuxFileLogWriter with_empty_folder(empty);
  Append(with_empty_folder, "b\r\n");
  // With an empty folder the path starts from GetModulePath. Nothing here creates the module
  // folder, so the writer must make the missing parent folders too.
  EXPECT_EQ(ReadAll(module_path_ + "log/2021-03-01/" + Name("Empty", "09-05-07")), "b\r\n");
}

TEST_F(FileWriterTest, ANewDayStartsANewFileInANewFolder) {
  now_ = At(2021, 3, 1, 23, 59, 59);
  LinuxFileLogWriter writer(Param("Network"));
  Append(writer, "before midnight\r\n");
  now_ = At(2021, 3, 2, 0, 0, 1);
  Append(writer, "after midnight\r\n");
  // Still 2 March, so this line joins the file opened at 00-00-01 rather than starting one named
  // 00-00-02.
  now_ = At(2021, 3, 2, 0, 0, 2);
  Append(writer, "same day\r\n");

  EXPECT_EQ(List(dir_ + "/log", true), (std::vector<std::string>{"2021-03-01", "2021-03-02"}));
  EXPECT_EQ(ReadAll(Day("2021-03-01") + "/" + Name("Network", "23-59-59")), "before midnight\r\n");
  EXPECT_EQ(ReadAll(Day("2021-03-02") + "/" + Name("Network", "00-00-01")),
            "after midnight\r\nsame day\r\n");
  EXPECT_EQ(List(Day("2021-03-02")).size(), 1u);
}

// A file ends with the first line that brings it to the limit; the next line
// opens a file named by its own time. Nothing is lost or reordered.
TEST_F(FileWriterTest, AFullFileIsFollowedByANewOne) {
  LinuxFileLogWriter writer(Param("Size"));
  writer.SetMaxFileSize(100);
  std::string all;
  for (int i = 0; i < 7; ++i) {
    std::string line = Line(40, i);
    all += line;
    Append(writer, line);
    now_ += 1;
  }
  // 40 + 40 + 40 >= 100: three lines a file.
  std::vector<std::string> files = List(Day("2021-03-01"));
  ASSERT_EQ(files, (std::vector<std::string>{Name("Size", "09-05-07"), Name("Size", "09-05-10"),
                                             Name("Size", "09-05-13")}));
  std::string joined;
  for (const auto& f : files) joined += ReadAll(Day("2021-03-01") + "/" + f);
  EXPECT_EQ(joined, all);
  EXPECT_EQ(ReadAll(Day("2021-03-01") + "/" + files[0]).size(), 120u);
}

// Lines fast enough to fill several files within one second: each file
// still stops at the limit instead of the same name being appended to.
TEST_F(FileWriterTest, FilesFilledWithinOneSecondAreNumbered) {
  LinuxFileLogWriter writer(Param("Fast"));
  writer.SetMaxFileSize(100);
  std::string all;
  for (int i = 0; i < 10; ++i) {
    std::string line = Line(40, i);
    all += line;
    Append(writer, line);
  }
  const std::string base = "Fast-" + Host() + "-09-05-07";
  std::vector<std::string> files = List(Day("2021-03-01"));
  // Ten lines at three a file give four files, the last holding one line. List sorts by name and
  // '-' comes before '.', so the unnumbered file, written first, is listed last. The loop below
  // joins them in the order of writing instead.
  ASSERT_EQ(files, (std::vector<std::string>{base + "-1.log", base + "-2.log", base + "-3.log",
                                             base + ".log"}));
  std::string joined;
  for (const char* f : {".log", "-1.log", "-2.log", "-3.log"}) {
    std::string content = ReadAll(Day("2021-03-01") + "/" + base + f);
    EXPECT_LE(content.size(), 120u) << f;
    joined += content;
  }
  EXPECT_EQ(joined, all);

  // A writer started later in that second appends to the last file and
  // counts what it already holds.
  LinuxFileLogWriter second(Param("Fast"));
  second.SetMaxFileSize(100);
  Append(second, Line(40, 10));
  Append(second, Line(40, 11));
  EXPECT_EQ(ReadAll(Day("2021-03-01") + "/" + base + "-3.log").size(), 120u);
  Append(second, Line(40, 12));
  EXPECT_EQ(writer.FilePath(), Day("2021-03-01") + "/" + base + "-3.log");
  EXPECT_EQ(second.FilePath(), Day("2021-03-01") + "/" + base + "-4.log");
  EXPECT_EQ(ReadAll(second.FilePath()), Line(40, 12));
}

TEST_F(FileWriterTest, TheRealLimitIsTenMebibytes) {
  LinuxFileLogWriter writer(Param("Big"));
  ASSERT_EQ(writer.MaxFileSize(), 10485760u);
  const std::string line = Line(4095, 0);
  const int lines_to_fill = (10485760 + 4094) / 4095;  // 2561: the first to reach 10 MiB
  for (int i = 0; i < lines_to_fill; ++i) Append(writer, line);
  const std::string first = writer.FilePath();
  now_ += 1;
  Append(writer, line);
  EXPECT_NE(writer.FilePath(), first);
  struct stat st;
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), uint64_t{4095} * lines_to_fill);
  EXPECT_GE(st.st_size, 10485760);
  EXPECT_EQ(ReadAll(writer.FilePath()), line);
}

TEST_F(FileWriterTest, ScrambledFilesReadBackWithTheKey) {
  LinuxFileLogWriter writer(Param("Client", true));
  // A long text is scrambled whole, not cut at the scratch buffer's size.
  const std::string lines[] = {" 2021-03-01 09:05:07.000005 T 1 main.cpp 10] hello\r\n",
                               "ends in CR CR LF\r\r\n", Line(10000, 2)};
  std::string plain;
  for (const auto& l : lines) {
    plain += l;
    Append(writer, l);
  }
  std::string stored = ReadAll(writer.FilePath());
  // Scrambling keeps the length, and each byte is XORed with the same key whatever its position or
  // line. Files can therefore be unscrambled from any offset.
  ASSERT_EQ(stored.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(static_cast<uint8_t>(stored[i]), static_cast<uint8_t>(plain[i]) ^ kLogScrambleKey)
        << "byte " << i;
  }
  // XOR with the same key a second time restores the text, so one function serves both directions,
  // here with the same buffer as source and target.
  ScrambleLogBytes(stored.data(), stored.data(), stored.size());
  EXPECT_EQ(stored, plain);
}

// A new file that cannot be opened loses lines, never the writer: nothing
// is written through a closed file, and the next line tries again.
TEST_F(FileWriterTest, AFailedOpenIsRetriedByTheNextLine) {
  LinuxFileLogWriter writer(Param("Retry"));
  // The first line has 25 bytes, so it alone passes this limit and the next line must open a new
  // file.
  writer.SetMaxFileSize(10);
  Append(writer, "one that fills the file\r\n");
  const std::string day = Day("2021-03-01");
  ASSERT_FALSE(writer.FilePath().empty());
  // The open file stays usable on this system after its folder is gone; a
  // plain file in the folder's place stops a new one from opening.
  LinuxRemoveDir(day.c_str());
  std::ofstream(day) << "in the way";

  Append(writer, "lost\r\n");
  // An empty path tells that no file is open. The full file is not taken up again when its
  // successor fails to open.
  EXPECT_EQ(writer.FilePath(), "");
  Append(writer, "lost too\r\n");

  unlink(day.c_str());
  // With the plain file out of the way, the writer makes the day folder again itself.
  Append(writer, "kept\r\n");  // same second: not waiting for the clock
  EXPECT_EQ(ReadAll(writer.FilePath()), "kept\r\n");

  // Likewise for the very first line.
  LoggerParam blocked = Param("Blocked");
  // A folder below a plain file cannot be created, so opening fails until that file is removed.
  blocked.SetFolder(dir_ + "/file-not-folder");
  std::ofstream(dir_ + "/file-not-folder") << "x";
  LinuxFileLogWriter first(blocked);
  Append(first, "lost\r\n");
  EXPECT_EQ(first.FilePath(), "");
  unlink((dir_ + "/file-not-folder").c_str());
  Append(first, "kept\r\n");
  EXPECT_EQ(ReadAll(first.FilePath()), "kept\r\n");
}

TEST(LogWriterFactoryTest, OneWriterPerModeBit) {
  LinuxLogWriterFactory factory;
  LoggerParam param;
  struct Case {
    uint32_t mode;
    const char* kind;  // null: no writer
  } cases[] = {{1, "file"}, {2, "console"}, {4, "debug"}, {0, nullptr}, {3, nullptr}, {8, nullptr}};
  for (const auto& c : cases) {
    // The caller owns the writer that the factory returns, hence the unique_ptr.
    std::unique_ptr<ILogWriter> w(factory.CreateLogWriter(static_cast<LoggerMode>(c.mode), param));
    const char* kind = !w                                                  ? nullptr
                       : dynamic_cast<LinuxFileLogWriter*>(w.get())      ? "file"
                       : dynamic_cast<LinuxConsoleLogWriter*>(w.get())   ? "console"
                       : dynamic_cast<LinuxDebugLogWriter*>(w.get())     ? "debug"
                                                                         : "other";
    if (c.kind) {
      EXPECT_STREQ(kind, c.kind) << "mode " << c.mode;
    } else {
      EXPECT_EQ(kind, nullptr) << "mode " << c.mode;
    }
  }
  // The base class makes no writer even for the modes that the Linux factory knows.
  LogWriterFactory base;
  for (uint32_t mode : {1u, 2u, 4u}) {
    EXPECT_EQ(base.CreateLogWriter(static_cast<LoggerMode>(mode), param), nullptr);
  }
}

TEST(LogWriterFactoryTest, TheFirstFactoryIsTheInstanceUntilItGoes) {
  // Needs a process in which no factory is alive; one left over from another test would already be
  // the instance.
  ASSERT_EQ(LogWriterFactory::GetInstance(), nullptr);
  {
    auto first = std::make_unique<LinuxLogWriterFactory>();
    LinuxLogWriterFactory second;
    EXPECT_EQ(LogWriterFactory::GetInstance(), first.get());
    first.reset();
    // The second factory is still alive but does not move up when the first goes. Its own end must
    // leave the instance null as well.
    EXPECT_EQ(LogWriterFactory::GetInstance(), nullptr);
  }
  EXPECT_EQ(LogWriterFactory::GetInstance(), nullptr);
}

TEST(ConsoleWriterTest, ColorCodes) {
  EXPECT_STREQ(LinuxConsoleLogWriter::GetAnsiColorCode(LogColorNone), "");
  EXPECT_STREQ(LinuxConsoleLogWriter::GetAnsiColorCode(LogColorRed), "1");
  EXPECT_STREQ(LinuxConsoleLogWriter::GetAnsiColorCode(LogColorGreen), "2");
  EXPECT_STREQ(LinuxConsoleLogWriter::GetAnsiColorCode(LogColorYellow), "3");
  // A value outside the enum is treated like no colour.
  EXPECT_STREQ(LinuxConsoleLogWriter::GetAnsiColorCode(static_cast<LogColor>(9)), "");
}

// Reads what is available on fd until `expected` bytes came or a deadline.
std::string ReadFor(int fd, size_t expected) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < expected && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    // Waits in steps of 50 ms so that the deadline is checked again. If too little arrives, the
    // function returns what it has after about five seconds, and the caller's comparison fails
    // instead of the test hanging.
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

const LogLevel kAllLevels[] = {LogLevelInfo, LogLevelTrace, LogLevelWarning, LogLevelError,
                               LogLevelFatal};

// Returns the lines as they would look without colour, which is what the pipe and the dumb
// terminal must deliver.
std::string WriteEveryLevel(ILogWriter& writer) {
  std::string plain;
  for (LogLevel level : kAllLevels) {
    std::string line = "level " + std::to_string(level) + "\r\n";
    plain += line;
    writer.AppendLog(line.data(), static_cast<uint32_t>(line.size()), level);
  }
  return plain;
}

class ScopedTerm {
 public:
  explicit ScopedTerm(const char* value) {
    const char* old = std::getenv("TERM");
    had_ = old != nullptr;
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    if (had_) old_ = old;
    setenv("TERM", value, 1);
  }
  ~ScopedTerm() {
    if (had_) {
      setenv("TERM", old_.c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

 private:
  bool had_;
  std::string old_;
};

TEST(ConsoleWriterTest, APipeGetsBareLines) {
  // TERM names a terminal with colours, so it is the pipe alone that must keep the colour codes
  // out.
  ScopedTerm term("xterm-256color");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LinuxConsoleLogWriter writer(fds[1]);
  EXPECT_FALSE(writer.UsesColor());
  // Writing comes before reading on the same thread. That works because the five lines are 45
  // bytes in total, far below what a pipe holds.
  std::string plain = WriteEveryLevel(writer);
  EXPECT_EQ(ReadFor(fds[0], plain.size()), plain);
  close(fds[0]);
  close(fds[1]);
}

// A pseudo-terminal in raw mode, so the bytes read back are the bytes written.
struct Pty {
  // -1 means not open. The destructor closes only what was opened, and the tests check slave
  // before using it.
  int master = -1;
  int slave = -1;
  Pty() {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios raw;
    if (slave >= 0 && tcgetattr(slave, &raw) == 0) {
      // Without raw mode the terminal would by default turn each LF into CR LF on output, and
      // "\r\n" would be read back as "\r\r\n".
      cfmakeraw(&raw);
      tcsetattr(slave, TCSANOW, &raw);
    }
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

TEST(ConsoleWriterTest, ATerminalGetsColoursByLevel) {
  ScopedTerm term("xterm-256color");
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  LinuxConsoleLogWriter writer(pty.slave);
  EXPECT_TRUE(writer.UsesColor());
  WriteEveryLevel(writer);
  // Information and trace lines stay bare, warnings are yellow (33), errors and fatal lines red
  // (31): the digit from GetAnsiColorCode after a 3. The reset follows the line's CR LF.
  const std::string expected =
      "level 1\r\n"
      "level 2\r\n"
      "\x1b[0;33mlevel 3\r\n\x1b[m"
      "\x1b[0;31mlevel 4\r\n\x1b[m"
      "\x1b[0;31mlevel 5\r\n\x1b[m";
  EXPECT_EQ(ReadFor(pty.master, expected.size()), expected);
}

TEST(ConsoleWriterTest, ATerminalWithoutColoursGetsBareLines) {
  // The descriptor is a terminal this time, so only the value of TERM can turn the colours off.
  ScopedTerm term("dumb");
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  LinuxConsoleLogWriter writer(pty.slave);
  EXPECT_FALSE(writer.UsesColor());
  std::string plain = WriteEveryLevel(writer);
  EXPECT_EQ(ReadFor(pty.master, plain.size()), plain);
}

TEST(DebugWriterTest, DiscardsLines) {
  // Braces matter: with parentheses this would declare a function instead of a writer.
  LinuxDebugLogWriter writer{LoggerParam()};
  WriteEveryLevel(writer);  // nothing to observe but that it takes them
}

TEST(LoggerParamTest, TextsThatDoNotFitAreRefused) {
  LoggerParam param;
  EXPECT_EQ(param.mode, 1u);
  EXPECT_FALSE(param.scramble);
  EXPECT_TRUE(param.SetFolder("/var/tmp"));
  EXPECT_STREQ(param.folder, "/var/tmp/");
  // 254 characters and the added slash make 255, the longest folder that fits.
  EXPECT_TRUE(param.SetFolder(std::string(254, 'a')));
  EXPECT_EQ(std::strlen(param.folder), 255u);
  EXPECT_FALSE(param.SetFolder(std::string(255, 'b')));
  // A refused text leaves the earlier one in place, uncut.
  EXPECT_EQ(param.folder[0], 'a');
  // Names get no slash, so 63 characters fit and 64 do not.
  EXPECT_TRUE(param.SetName(std::string(63, 'n')));
  EXPECT_FALSE(param.SetName(std::string(64, 'm')));
  EXPECT_EQ(param.name[0], 'n');
}

}  // namespace
}  // namespace Zorvex
