// One log line under construction, and the holder behind the logging macro.
//
// A LogMessage writes the line prefix when it is made (so the time stamp is
// the time of creation), takes the caller's text through Fill or Stream(),
// and when it is deleted ends the line with CR LF and hands it to the log
// manager's WriteLog. The line is
//   <identity> <year>-<MM>-<DD> <hh>:<mm>:<ss>.<uuuuuu> <L> <thread> <file> <line>] <text>CR LF
// and never longer than 4095 bytes: text beyond 4093 bytes is cut silently.
// Time, calendar, thread id, base name and formatting come from the
// platform table (CP()), so tests can fix each of them.
//
// A message belongs to the thread that made it and is never shared; its
// buffer and stream are reused from a small per-thread cache, so making a
// message allocates only the message object itself.
//
// Modules write lines with ZO_LOG (below): the level is tested before
// anything is built, so a suppressed line costs one GetLogLevel.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "logging/ilog_mgr.h"
#include "logging/log_types.h"

namespace Zorvex {

// Bytes of a line before its CR LF; the buffer holds them, CR, LF and zero.
constexpr uint32_t kLogLineTextCapacity = 4093;
constexpr uint32_t kLogLineBufferSize = 4096;

// A level outside 1..5 is taken as the nearest level, so it still indexes
// the name table and still decides synchronous writing sensibly.
inline LogLevel ClampLogLevel(int32_t level) {
  if (level < LogLevelInfo) return LogLevelInfo;
  if (level > LogLevelFatal) return LogLevelFatal;
  return static_cast<LogLevel>(level);
}

// "INFO", "TRACE", "WARNING", "ERROR", "FATAL" (of the clamped level).
const char* LogLevelName(int32_t level);

// An object that prints itself into a log message.
class IPrintableObject {
 public:
  virtual ~IPrintableObject() = default;
  // The object's text, zero-terminated; null appends nothing.
  virtual const char* ToString() = 0;
};

// The stream buffer of a message: its put area is the first 4093 bytes of
// the line buffer. Whatever does not fit is accepted and dropped, without an
// error state, so a long insertion never fails the caller's stream.
class LogStreamBuf : public std::streambuf {
 public:
  explicit LogStreamBuf(char* buffer);
  ~LogStreamBuf() override = default;

  // Empties the put area.
  void Reset();
  uint32_t Size() const { return static_cast<uint32_t>(pptr() - pbase()); }
  uint32_t Room() const { return static_cast<uint32_t>(epptr() - pptr()); }
  char* Cursor() const { return pptr(); }
  // Counts n bytes already written at Cursor(); n <= Room().
  void Advance(uint32_t n) { pbump(static_cast<int>(n)); }
  // Copies what fits of the n bytes.
  void Append(const char* text, uint32_t n);
  // True once a locale was set on the stream since the last Reset.
  bool LocaleChanged() const { return locale_changed_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize n) override;
  void imbue(const std::locale& locale) override;

 private:
  char* base_;
  bool locale_changed_ = false;
};

// The narrow output stream of a message, over its LogStreamBuf.
class LogStream : public std::ostream {
 public:
  explicit LogStream(char* buffer);
  ~LogStream() override = default;

  LogStreamBuf* buf() { return &buf_; }
  // Back to an empty line and a fresh stream state (fill character '0',
  // decimal, no width), as if newly made.
  void Reset();

 private:
  LogStreamBuf buf_;
};

// A message's buffer and stream, reused from a per-thread cache.
class LogLineStorage;

class ILogMessage {
 public:
  // Deleting a message flushes it: the line is written.
  virtual ~ILogMessage() = default;
  // printf-style text; the argument list is used once.
  virtual std::ostream& Fill(const char* format, va_list args) = 0;
  // Wide printf-style text, appended as UTF-8.
  virtual std::ostream& Fill(const wchar_t* format, va_list args) = 0;
  virtual std::ostream& Fill(IPrintableObject& object) = 0;
  // The message's stream; everything inserted obeys the same capacity.
  virtual std::ostream& Stream() = 0;
};

class LogMessage : public ILogMessage {
 public:
  // `identity` (may be null) is copied into the prefix at once.
  LogMessage(ILogMgr* log_mgr, const char* identity, int64_t logger_id, LogLevel level,
             const char* file, uint32_t line);
  // Flush, then the buffer and stream go back to the thread's cache.
  ~LogMessage() override;
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& Fill(const char* format, va_list args) override;
  std::ostream& Fill(const wchar_t* format, va_list args) override;
  std::ostream& Fill(IPrintableObject& object) override;
  std::ostream& Stream() override;

  // Ends the line with CR LF (a trailing LF of the text is replaced) and
  // hands it to the log manager's WriteLog. Only the first call writes.
  void Flush();

  int32_t PrefixLength() const { return prefix_length_; }
  // The line so far (before Flush) or the whole line (after).
  const char* Text() const { return buffer_; }

 private:
  void Init(const char* identity, const char* file, int32_t line);

  int64_t logger_id_;
  LogStream* stream_ = nullptr;
  LogLevel level_;
  char* buffer_ = nullptr;
  int32_t prefix_length_ = 0;
  ILogMgr* log_mgr_;
  LogLineStorage* storage_ = nullptr;
  bool flushed_ = false;
};

// The object behind the logging macro: holds the message made by the log
// manager (none for a null manager) and deletes it, writing the line, when
// it goes out of scope. One thread, one statement.
class LogMessageHolder {
 public:
  LogMessageHolder(ILogMgr* log_mgr, int64_t logger_id, LogLevel level, const char* file,
                   uint32_t line)
      : m_pMsg(log_mgr ? log_mgr->CreateLogMsg(logger_id, level, file, line) : nullptr) {}
  ~LogMessageHolder() { delete m_pMsg; }
  LogMessageHolder(const LogMessageHolder&) = delete;
  LogMessageHolder& operator=(const LogMessageHolder&) = delete;

  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The held message, or null.
  ILogMessage* Message() const { return m_pMsg; }

 private:
  ILogMessage* m_pMsg;
};

// Whether a line at `level` would be written: a manager and a logger exist
// and the logger's level is not above the line's.
inline bool ShouldWriteLog(ILogMgr* log_mgr, int64_t logger_id, int32_t level) {
  return log_mgr && logger_id != 0 && !(log_mgr->GetLogLevel(logger_id) > level);
}

}  // namespace Zorvex

// Writes one printf-style line at `level` to logger `logger_id` of
// `log_mgr`. The arguments are not evaluated when the line is suppressed.
#define ZO_LOG(log_mgr, logger_id, level, ...)                                          \
  do {                                                                                 \
    ::Zorvex::ILogMgr* zo_log_mgr_ = (log_mgr);                                        \
    const int64_t zo_log_id_ = (logger_id);                                            \
    const ::Zorvex::LogLevel zo_log_level_ = (level);                                  \
    if (::Zorvex::ShouldWriteLog(zo_log_mgr_, zo_log_id_, zo_log_level_)) {            \
      ::Zorvex::LogMessageHolder zo_log_holder_(zo_log_mgr_, zo_log_id_, zo_log_level_, \
                                                __FILE__, __LINE__);                   \
      zo_log_holder_.Printf(__VA_ARGS__);                                              \
    }                                                                                  \
  } while (0)
