// The older logging component: the log allocator (WLogAllocator,
// IWLogAllocator) hands out named loggers (WLogger, IWLog) that format
// printf-style text, narrow or wide, and append it to a plain log file of
// their own, one per logger and start time in a folder per day:
//   <log folder or data folder>/log/YYYY-MM-DD/<name>-hh-mm-ss.log
// Wide names and texts are written as UTF-8, so no character is lost.
// A clean-up thread of the allocator removes day folders older than the
// save days, once an hour (settable) and whenever the log path changes.
//
// Ownership: the framework object holds one allocator by value, aggregated
// under itself. The allocator owns every logger it ever made: a logger's
// last Release leaves it in the table for the next Alloc of its name, and
// the allocator's destructor deletes them all, so no logger may be used
// after the allocator is gone.
//
// Threads: every IWLog and IWLogAllocator operation, SetLogPath and the
// test seams from any thread. InitAllocator and ReleaseAllocator on the
// owner's thread. A logger's lock makes one message (time line, title,
// text) one unit in its file; different loggers write independently. The
// allocator's lock guards its table and log path. Lock order: the
// allocator's lock, then a logger's lock (a new logger opens its file while
// Alloc2 holds the table), then the framework logger's.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "vezororod/framework/frame_unknown.h"

// {19b9932d-1068-4add-a642-0b95ebf338a9}
inline constexpr _GUID IID_IWLogAllocator = {
    0x19b9932d, 0x1068, 0x4add, {0xa6, 0x42, 0x0b, 0x95, 0xeb, 0xf3, 0x38, 0xa9}};

// Mode bits of a logger.
enum WLogMode : uint32_t {
  WLogModeFlag = 1,    // kept, read by no output path
  WLogModeFile = 2,    // append to the logger's log file
  WLogModeStdout = 4,  // also write every line to standard output
};

// A named logger. A message is written when its level is not above the
// logger's; the Real... operations write without a level test. Texts longer
// than 4094 characters are cut; a text ending in LF ends in CR LF.
class IWLog : public IUnknown {
 public:
  // Both return 0.
  virtual HRESULT SetLevel(int32_t level) = 0;
  virtual HRESULT SetMode(uint32_t mode) = 0;
  virtual int32_t GetLevel() = 0;
  // The mode given at creation (SetMode does not change it).
  virtual uint32_t GetMode() = 0;
  virtual const wchar_t* GetName() = 0;
  // 0; 0x80004005 (nothing written) when `level` is above the logger's;
  // 0x80004003 for a null format.
  virtual HRESULT PrintW(int32_t level, const wchar_t* format, ...) = 0;
  __attribute__((format(printf, 3, 4))) virtual HRESULT PrintA(int32_t level, const char* format, ...) = 0;
  virtual HRESULT PrintW2(int32_t level, const wchar_t* format, va_list args) = 0;
  __attribute__((format(printf, 3, 0))) virtual HRESULT PrintA2(int32_t level, const char* format, va_list args) = 0;
  // 0; 0x80004003 for a null format.
  virtual HRESULT RealPrintW(const wchar_t* format, ...) = 0;
  __attribute__((format(printf, 2, 3))) virtual HRESULT RealPrintA(const char* format, ...) = 0;
  virtual HRESULT RealPrintW2(const wchar_t* format, va_list args) = 0;
  __attribute__((format(printf, 2, 0))) virtual HRESULT RealPrintA2(const char* format, va_list args) = 0;
};

class IWLogAllocator : public IUnknown {
 public:
  // Alloc2 with `flag` set when the process is not a server.
  virtual HRESULT Alloc(const wchar_t* name, int32_t level, uint32_t mode, IWLog** out) = 0;
  // The logger of that exact name, made on first use with `level` and
  // `mode` (later calls keep the logger's own), with one reference for the
  // caller. 0; 0x80004003 for a null name or out; 0x8007000E when memory
  // runs out.
  virtual HRESULT Alloc2(const wchar_t* name, int32_t level, uint32_t mode, BOOL flag, IWLog** out) = 0;
  // Day folders at least `days` old are removed; 1 to 90, other values are
  // ignored. Returns 0.
  virtual HRESULT SetLogSaveDays(int32_t days) = 0;
};

class WLogAllocator;

// Wide text (32-bit characters) as UTF-8; characters that are no Unicode
// scalar value become U+FFFD instead of failing the whole text.
std::string WideToUtf8(const wchar_t* text);

// One named logger: its level and mode, its open file and the lock that
// keeps a message whole. Made and owned by the allocator.
class WLogger final : public IWLog, public FRAMEWORKSDK::CFrameUnknown {
 public:
  static constexpr uint32_t kFileSizeLimit = 10 * 1024 * 1024;
  // Characters a formatted text keeps.
  static constexpr size_t kMaxTextChars = 4094;

  // Made by the allocator only. `folder` empty: the data folder.
  WLogger(WLogAllocator* allocator, const wchar_t* name, int32_t level, uint32_t mode, BOOL flag,
          const std::wstring& folder);
  // Closes the file.
  ~WLogger() override;
  WLogger(const WLogger&) = delete;
  WLogger& operator=(const WLogger&) = delete;

  DECLARE_FRAME_IUNKNOWN

  HRESULT SetLevel(int32_t level) override;
  HRESULT SetMode(uint32_t mode) override;
  int32_t GetLevel() override;
  uint32_t GetMode() override;
  const wchar_t* GetName() override;
  HRESULT PrintW(int32_t level, const wchar_t* format, ...) override;
  __attribute__((format(printf, 3, 4))) HRESULT PrintA(int32_t level, const char* format, ...) override;
  HRESULT PrintW2(int32_t level, const wchar_t* format, va_list args) override;
  __attribute__((format(printf, 3, 0))) HRESULT PrintA2(int32_t level, const char* format, va_list args) override;
  HRESULT RealPrintW(const wchar_t* format, ...) override;
  __attribute__((format(printf, 2, 3))) HRESULT RealPrintA(const char* format, ...) override;
  HRESULT RealPrintW2(const wchar_t* format, va_list args) override;
  __attribute__((format(printf, 2, 0))) HRESULT RealPrintA2(const char* format, va_list args) override;

  // The last release leaves the logger to its allocator, which keeps it for
  // the next Alloc of its name. A release without a reference is ignored.
  uint32_t NonDelegatingRelease() override;

  // For tests and diagnostics.
  void SetFileSizeLimit(uint32_t bytes);
  // The open file's path, empty when none is open.
  std::string FilePath();
  uint32_t BytesWritten();
  bool FileOutput();
  bool FlagBit();
  BOOL AllocatorFlag() const { return allocator_flag_; }

 private:
  // All under lock_.
  void OpenFile();
  void CloseFile();
  void PrintTitle();
  void ReallyPrintLine(const char* text, size_t length);
  void WriteWide(const wchar_t* format, va_list args);
  void WriteNarrow(const char* format, va_list args);

  const BOOL allocator_flag_;
  const uint32_t mode_;
  std::atomic<int32_t> level_;
  const std::wstring name_;
  WLogAllocator* const allocator_;
  bool flag_bit_ = false;
  bool file_output_ = false;
  bool stdout_output_ = false;
  std::string title_;  // UTF-8 name followed by "  :  "
  time_t last_title_time_ = 0;
  FILE* file_ = nullptr;
  std::string file_path_;
  uint32_t bytes_written_ = 0;
  uint32_t file_size_limit_ = kFileSizeLimit;
  WBASELIB::WLock lock_;
  const std::wstring folder_;
};

// The table of loggers by exact name, the settings new loggers take (log
// path, server flag) and the thread that removes old day folders.
class WLogAllocator : public IWLogAllocator, public FRAMEWORKSDK::CFrameUnknown, public WBASELIB::WThread {
 public:
  static constexpr int32_t kDefaultSaveDays = 30;
  static constexpr int32_t kClientSaveDays = 7;
  static constexpr int32_t kServerSaveDays = 30;
  static constexpr uint32_t kCheckIntervalMs = 3600u * 1000u;
  // Seconds since the epoch; the allocator's loggers and clean-up read the
  // time through this, so tests can set it.
  using Clock = time_t (*)();

  // Aggregated under `outer` when given (the framework object).
  explicit WLogAllocator(IUnknown* outer);
  // Stops the clean-up thread and deletes every logger.
  ~WLogAllocator() override;
  WLogAllocator(const WLogAllocator&) = delete;
  WLogAllocator& operator=(const WLogAllocator&) = delete;

  DECLARE_FRAME_IUNKNOWN

  HRESULT Alloc(const wchar_t* name, int32_t level, uint32_t mode, IWLog** out) override;
  HRESULT Alloc2(const wchar_t* name, int32_t level, uint32_t mode, BOOL flag, IWLog** out) override;
  HRESULT SetLogSaveDays(int32_t days) override;
  // Answers IID_IWLogAllocator; other ids go to the base.
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  // The folder under which loggers made from now on, and the clean-up, put
  // their "log/" folder; null is ignored. Wakes the clean-up so the new
  // folder is looked at at once.
  void SetLogPath(const wchar_t* folder);
  // Save days 30 for a server, 7 for a client; starts the clean-up thread,
  // whose first pass runs at once.
  void InitAllocator(bool server);
  // Stops the clean-up thread (waits for it).
  void ReleaseAllocator();
  // A logger's last release; it stays in the table.
  void Free(WLogger* logger);

  // One clean-up pass on the calling thread.
  void CheckLogSaveDays();
  // The clean-up's period; takes effect after the current wait.
  void SetCheckInterval(uint32_t milliseconds);
  // Clean-up passes the thread has finished.
  uint64_t CheckPasses() const { return check_passes_.load(std::memory_order_acquire); }
  int32_t GetLogSaveDays() const { return save_days_.load(std::memory_order_relaxed); }
  bool IsServer() const { return server_.load(std::memory_order_relaxed); }
  std::wstring GetLogPath();
  // Set before any logger is made; null restores the system clock.
  void SetClock(Clock clock);
  time_t Now() const;
  // "<base>/log/" in UTF-8 for a log folder (empty: the data folder).
  static std::string LogFolderFor(const std::wstring& folder);

  int ThreadProcEx() override;

 private:
  static constexpr uint32_t kWakeMessage = 1000;

  std::map<std::wstring, WLogger*> loggers_;
  WBASELIB::WLock lock_;  // guards loggers_ and log_path_
  std::atomic<bool> server_{false};
  std::atomic<int32_t> save_days_{kDefaultSaveDays};
  std::atomic<bool> stop_flag_{false};
  std::wstring log_path_;
  std::atomic<uint32_t> check_interval_ms_{kCheckIntervalMs};
  std::atomic<uint64_t> check_passes_{0};
  std::atomic<Clock> clock_{nullptr};
};
