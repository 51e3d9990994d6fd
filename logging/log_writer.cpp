/*
 * Turns finished log lines into bytes in dated files or on a terminal. For files,
 * CPFileLogWriter::AppendLog checks the date, then the size, then writes the line plain or through
 * a scrambling buffer, while LinuxFileLogWriter supplies the open, close and write steps. Both
 * halves share written_: OpenFile sets it from the size on disk, AppendLog adds to it and
 * CloseFile zeroes it, so rotation depends on all three. The console writer holds only a
 * descriptor and a colour flag, and gathers each line with its colour sequences for writev.
 */
#include "logging/log_writer.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "logging/cp_interface.h"
#include "platform/paths.h"

namespace Zorvex {

void ScrambleLogBytes(const void* in, void* out, size_t n) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  // Each output byte depends only on the input byte at the same index, so working in place is
  // fine: 0x41 becomes 0xE4, and 0xE4 becomes 0x41 again.
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(src[i] ^ kLogScrambleKey);
}

// --- Factory ---------------------------------------------------------------

LogWriterFactory* LogWriterFactory::instance = nullptr;

LogWriterFactory::LogWriterFactory() {
  // A factory made while another is registered leaves the pointer alone and is not reachable
  // through GetInstance.
  if (!instance) instance = this;
}

LogWriterFactory::~LogWriterFactory() {
  // Destroying a factory that was not the registered one must not unregister the other.
  if (instance == this) instance = nullptr;
}

ILogWriter* LogWriterFactory::CreateFileLogWriter(const LoggerParam&) { return nullptr; }
ILogWriter* LogWriterFactory::CreateConsoleLogWriter(const LoggerParam&) { return nullptr; }
ILogWriter* LogWriterFactory::CreateDebugeLogWriter(const LoggerParam&) { return nullptr; }

ILogWriter* LogWriterFactory::CreateLogWriter(LoggerMode mode, const LoggerParam& param) {
  switch (mode) {
    case LoggerModeFile:
      return CreateFileLogWriter(param);
    case LoggerModeConsole:
      return CreateConsoleLogWriter(param);
    case LoggerModeDebug:
      return CreateDebugeLogWriter(param);
  }
  return nullptr;
}

LogWriterFactory* LogWriterFactory::GetInstance() { return instance; }

ILogWriter* LinuxLogWriterFactory::CreateFileLogWriter(const LoggerParam& param) {
  return new LinuxFileLogWriter(param);
}

ILogWriter* LinuxLogWriterFactory::CreateConsoleLogWriter(const LoggerParam&) {
  return new LinuxConsoleLogWriter();
}

ILogWriter* LinuxLogWriterFactory::CreateDebugeLogWriter(const LoggerParam& param) {
  return new LinuxDebugLogWriter(param);
}

// --- File writer rules -----------------------------------------------------

CPFileLogWriter::CPFileLogWriter(const LoggerParam& param) : param_(param) {}

void CPFileLogWriter::AppendLog(const char* text, uint32_t length, LogLevel) {
  if (!text || length == 0) return;
  // The date check comes first because it also opens the first file and reopens after a failure.
  CheckFileTime();
  if (!IsOpen()) return;  // lost; the next line tries again
  CheckFileSize();
  if (!IsOpen()) return;  // the new file could not be opened
  if (!param_.scramble) {
    written_ += WriteFile(text, length);
    return;
  }
  // The caller's text is const and goes on to the logger's other writers, so it is scrambled in a
  // copy. A length of 10000 goes out as 4096, 4096 and 1808 bytes.
  char scrambled[4096];
  for (uint32_t done = 0; done < length;) {
    uint32_t n = length - done;
    if (n > sizeof scrambled) n = sizeof scrambled;
    ScrambleLogBytes(text + done, scrambled, n);
    uint32_t put = WriteFile(scrambled, n);
    written_ += put;
    if (put < n) break;
    done += n;
  }
}

void CPFileLogWriter::CheckFileSize() {
  // Tested before the line is written, so a file one byte short of the limit still takes a whole
  // line and ends above it.
  if (written_ >= max_file_size_) {
    CloseFile();
    OpenFile();
  }
}

void CPFileLogWriter::CheckFileTime() {
  const CPInterface& cp = CP();
  int64_t second = static_cast<int64_t>(cp.TimeNow());
  // IsOpen is part of the test so that a failed open is retried on the next line, not in the next
  // second.
  if (second == last_second_ && IsOpen()) return;
  time_t t = static_cast<time_t>(second);
  struct tm local {};
  // Without a local time an open file stays in use, and a closed one stays closed.
  if (!cp.LocalTime(&t, &local)) return;
  // 5 March 2024 gives 124 * 10000 + 2 * 100 + 5 = 1240205.
  int64_t date = static_cast<int64_t>(local.tm_year) * 10000 + local.tm_mon * 100 + local.tm_mday;
  if (date != last_date_ || !IsOpen()) {
    // OpenFile returns at once while a file is open, so the close has to come first.
    CloseFile();
    OpenFile();
  }
  if (IsOpen()) {
    last_date_ = date;
    last_second_ = second;
  }
}

// --- File writer on this system ---------------------------------------------

LinuxFileLogWriter::LinuxFileLogWriter(const LoggerParam& param) : CPFileLogWriter(param) {}

// Closed here because CloseFile is pure virtual in the base, whose destructor can no longer reach
// this class's version.
LinuxFileLogWriter::~LinuxFileLogWriter() { CloseFile(); }

void LinuxFileLogWriter::OpenFile() {
  if (file_) return;
  const CPInterface& cp = CP();
  std::string folder(param_.folder, strnlen(param_.folder, sizeof param_.folder));
  if (folder.empty()) folder = cp.GetModulePath();
  if (folder.empty() || folder.back() != '/') folder += '/';
  folder += "log/";

  time_t now = static_cast<time_t>(cp.TimeNow());
  struct tm local {};
  if (!cp.LocalTime(&now, &local)) return;
  char day[32];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d/", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  folder += day;
  if (!platform::EnsureFolder(folder)) return;

  char host[256] = {};
  // gethostname may leave a cut name unterminated; the last byte of host, outside the size passed,
  // stays zero and ends it.
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
  char opened[32];
  std::snprintf(opened, sizeof opened, "-%02d-%02d-%02d", local.tm_hour, local.tm_min,
                local.tm_sec);
  std::string base = folder;
  base.append(param_.name, strnlen(param_.name, sizeof param_.name));
  base += '-';
  base += host;
  base += opened;

  CloseFile();
  // A file started in the same second as a full one would have its name:
  // number the later ones instead of growing the full file past the limit.
  std::string path = base + ".log";
  // Stops at the first name that is absent or below the limit: with base.log and base-1.log full,
  // base-2.log is taken. After 999 rounds base-999.log is used without a size check.
  for (int i = 1; i < 1000; ++i) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) < max_file_size_) break;
    path = base + "-" + std::to_string(i) + ".log";
  }
  // Appends, since the chosen file may already hold lines; 'e' keeps the descriptor from programs
  // started by exec.
  file_ = std::fopen(path.c_str(), "ae");
  if (!file_) return;
  struct stat st;
  written_ = fstat(fileno(file_), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  path_ = path;
}

void LinuxFileLogWriter::CloseFile() {
  if (!file_) return;
  std::fflush(file_);
  std::fclose(file_);
  file_ = nullptr;
  written_ = 0;
  path_.clear();
}

uint32_t LinuxFileLogWriter::WriteFile(const char* text, uint32_t length) {
  if (!file_) return 0;
  size_t put = std::fwrite(text, 1, length, file_);
  // Handed to the system at once: a synchronous caller resumes only after
  // its line is out of this process.
  std::fflush(file_);
  return static_cast<uint32_t>(put);
}

// --- Console writer --------------------------------------------------------

namespace {

// Uses up the caller's iov array while finishing partial writes. With pieces of 7, 100 and 3 bytes
// and 50 written, the first piece is passed over, the second moves on by 43 with 57 left, and the
// next writev sends the rest.
void WriteAll(int fd, struct iovec* iov, int count) {
  while (count > 0) {
    ssize_t n = writev(fd, iov, count);
    if (n < 0) {
      // A signal before any byte was written is no failure; other errors drop the rest of the
      // line.
      if (errno == EINTR) continue;
      return;
    }
    while (count > 0 && static_cast<size_t>(n) >= iov->iov_len) {
      n -= static_cast<ssize_t>(iov->iov_len);
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + n;
      iov->iov_len -= static_cast<size_t>(n);
    }
  }
}

}  // namespace

LinuxConsoleLogWriter::LinuxConsoleLogWriter() : LinuxConsoleLogWriter(STDERR_FILENO) {}

LinuxConsoleLogWriter::LinuxConsoleLogWriter(int fd)
    : fd_(fd), use_color_(isatty(fd) == 1 && CP().TerminalSupportsColor()) {}

const char* LinuxConsoleLogWriter::GetAnsiColorCode(LogColor color) {
  switch (color) {
    case LogColorRed:
      return "1";
    case LogColorGreen:
      return "2";
    case LogColorYellow:
      return "3";
    default:
      return "";
  }
}

LogColor LinuxConsoleLogWriter::ColorOfLevel(LogLevel level) {
  switch (level) {
    case LogLevelWarning:
      return LogColorYellow;
    case LogLevelError:
    case LogLevelFatal:
      return LogColorRed;
    default:
      return LogColorNone;
  }
}

void LinuxConsoleLogWriter::AppendLog(const char* text, uint32_t length, LogLevel level) {
  if (!text || length == 0) return;
  LogColor color = use_color_ ? ColorOfLevel(level) : LogColorNone;
  char start[16];
  static const char kReset[] = "\x1b[m";
  struct iovec iov[3];
  int count = 0;
  if (color != LogColorNone) {
    // Red gives ESC[0;31m, 7 bytes, which fits in start; the leading 0 resets earlier attributes.
    int n = std::snprintf(start, sizeof start, "\x1b[0;3%sm", GetAnsiColorCode(color));
    iov[count++] = {start, static_cast<size_t>(n)};
  }
  iov[count++] = {const_cast<char*>(text), length};
  // The size leaves out the literal's terminating zero, which must not reach the terminal.
  if (color != LogColorNone) iov[count++] = {const_cast<char*>(kReset), sizeof kReset - 1};
  WriteAll(fd_, iov, count);
}

}  // namespace Zorvex
