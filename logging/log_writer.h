// Where a logger's lines end up.
//
// A logger owns up to three writers made by the writer factory from the mode
// bits of its LoggerParam: a file writer (dated files, rotation, optional
// scrambling), a console writer (standard error, coloured by level when it
// is a terminal) and a debug writer (discards). A writer is called only by its
// logger's writer thread, under the logger's lock, so writers have no locks
// of their own; the factory and its static instance are set up and torn down
// by Init/UninitCrossPlatformInterface.
//
// Log files: <folder>log/<YYYY-MM-DD>/<logger>-<host>-<HH-MM-SS>.log, where
// the folder is the logger's own or, when empty, the data folder
// (CP().GetModulePath). The first line opens a file; a new file starts when
// the local date changes or when the file holds 10 MiB. A client's files are
// scrambled: every byte XORed with kLogScrambleKey (ScrambleLogBytes reads
// them back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "logging/log_types.h"

namespace Zorvex {

// The one-byte key of scrambled log files; the same for every file and
// process, so any reader can undo it.
constexpr uint8_t kLogScrambleKey = 0xA5;

// XORs n bytes with kLogScrambleKey from `in` to `out` (which may be the same
// buffer). Applying it twice gives the original bytes.
void ScrambleLogBytes(const void* in, void* out, size_t n);

class ILogWriter {
 public:
  virtual ~ILogWriter() = default;
  // One complete line ending in CR LF, at most 4095 bytes.
  virtual void AppendLog(const char* text, uint32_t length, LogLevel level) = 0;
};

// Makes the writers of a logger. The first factory constructed becomes
// instance() until it is destroyed; the base class makes no writers.
class LogWriterFactory {
 public:
  LogWriterFactory();
  virtual ~LogWriterFactory();
  LogWriterFactory(const LogWriterFactory&) = delete;
  LogWriterFactory& operator=(const LogWriterFactory&) = delete;

  // Each returns a new writer owned by the caller, or null.
  virtual ILogWriter* CreateFileLogWriter(const LoggerParam& param);
  virtual ILogWriter* CreateConsoleLogWriter(const LoggerParam& param);
  virtual ILogWriter* CreateDebugeLogWriter(const LoggerParam& param);

  // One mode bit: LoggerModeFile, LoggerModeConsole or LoggerModeDebug; any
  // other value gives null.
  ILogWriter* CreateLogWriter(LoggerMode mode, const LoggerParam& param);

  static LogWriterFactory* GetInstance();
  static LogWriterFactory* instance;
};

class LinuxLogWriterFactory : public LogWriterFactory {
 public:
  ILogWriter* CreateFileLogWriter(const LoggerParam& param) override;
  ILogWriter* CreateConsoleLogWriter(const LoggerParam& param) override;
  ILogWriter* CreateDebugeLogWriter(const LoggerParam& param) override;
};

// The file writer's rules, independent of how files are opened and written:
// when to start a new file, and scrambling.
class CPFileLogWriter : public ILogWriter {
 public:
  static constexpr uint64_t kDefaultMaxFileSize = 10485760;  // 10 MiB

  explicit CPFileLogWriter(const LoggerParam& param);

  void AppendLog(const char* text, uint32_t length, LogLevel level) override;

  // A file that holds at least this many bytes is closed before the next
  // line; tests use small sizes.
  void SetMaxFileSize(uint64_t bytes) { max_file_size_ = bytes; }
  uint64_t MaxFileSize() const { return max_file_size_; }

 protected:
  virtual void OpenFile() = 0;
  virtual void CloseFile() = 0;
  virtual uint32_t WriteFile(const char* text, uint32_t length) = 0;
  virtual bool IsOpen() = 0;
  // Starts a new file once the current one holds the maximum size.
  virtual void CheckFileSize();
  // Opens the first file, reopens after a failure, and starts a new file
  // when the local date changes. The date is looked at once a second.
  virtual void CheckFileTime();

  // Bytes in the current file.
  uint64_t written_ = 0;
  LoggerParam param_;
  // The second of the last date check that found the file open.
  int64_t last_second_ = 0;
  // (year - 1900) * 10000 + (month - 1) * 100 + day of the open file.
  int64_t last_date_ = 0;
  uint64_t max_file_size_ = kDefaultMaxFileSize;
};

class LinuxFileLogWriter : public CPFileLogWriter {
 public:
  explicit LinuxFileLogWriter(const LoggerParam& param);
  ~LinuxFileLogWriter() override;

  // The path of the open file; empty when none is open.
  const std::string& FilePath() const { return path_; }

 protected:
  void OpenFile() override;
  void CloseFile() override;
  uint32_t WriteFile(const char* text, uint32_t length) override;
  bool IsOpen() override { return file_ != nullptr; }

 private:
  FILE* file_ = nullptr;
  std::string path_;
};

// ANSI colour digits. The fixed type makes any int a value of the enum, so
// a colour this writer does not know is defined, and written without one.
enum LogColor : int {
  LogColorNone = 0,
  LogColorRed = 1,
  LogColorGreen = 2,
  LogColorYellow = 3,
};

// Writes lines to standard error (or a given descriptor), WARNING in yellow
// and ERROR and FATAL in red when the output is a terminal that shows
// colours; otherwise, as into a file or a pipe, the bare lines. Each line,
// with its colour sequences, goes out in one write so that lines of different
// loggers do not mix.
class LinuxConsoleLogWriter : public ILogWriter {
 public:
  LinuxConsoleLogWriter();
  explicit LinuxConsoleLogWriter(int fd);

  void AppendLog(const char* text, uint32_t length, LogLevel level) override;

  // "1", "2" or "3" for red, green and yellow; "" for anything else.
  static const char* GetAnsiColorCode(LogColor color);
  static LogColor ColorOfLevel(LogLevel level);
  bool UsesColor() const { return use_color_; }

 private:
  int fd_;
  bool use_color_;
};

// Takes lines and discards them.
class LinuxDebugLogWriter : public ILogWriter {
 public:
  explicit LinuxDebugLogWriter(const LoggerParam& param) : param_(param) {}
  void AppendLog(const char*, uint32_t, LogLevel) override {}

 private:
  LoggerParam param_;
};

}  // namespace Zorvex
