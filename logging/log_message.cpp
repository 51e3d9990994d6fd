#include "logging/log_message.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

#include "baselib/wstring_convert.h"
#include "logging/cp_interface.h"

namespace Zorvex {

namespace {

const char* const kLevelNames[] = {"INFO", "TRACE", "WARNING", "ERROR", "FATAL"};

// Decimal digits of v into `out` (at least 20 bytes); the count written.
uint32_t FormatUnsigned(uint64_t v, char* out) {
  char digits[20];
  uint32_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (uint32_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

uint32_t FormatSigned(int64_t v, char* out) {
  if (v >= 0) return FormatUnsigned(static_cast<uint64_t>(v), out);
  out[0] = '-';
  return 1 + FormatUnsigned(0 - static_cast<uint64_t>(v), out + 1);
}

// "<year>-<MM>-<DD> <hh>:<mm>:<ss>" of one second, remembered per thread:
// the calendar conversion (which takes the C library's time-zone lock) then
// runs once a second per thread instead of once a line. The conversion
// function is part of the key, so a test that swaps the calendar is not
// served an old text.
struct DateCache {
  int64_t second = INT64_MIN;
  const void* convert = nullptr;
  uint32_t length = 0;
  char text[64];
};
thread_local DateCache t_date;

// The decimal form of the last thread id printed on this thread.
struct ThreadIdCache {
  uint64_t id = 0;
  uint32_t length = 0;
  char text[24];
};
thread_local ThreadIdCache t_thread_id;

}  // namespace

const char* LogLevelName(int32_t level) { return kLevelNames[ClampLogLevel(level) - 1]; }

// --- Stream ------------------------------------------------------------------

LogStreamBuf::LogStreamBuf(char* buffer) : base_(buffer) { Reset(); }

void LogStreamBuf::Reset() {
  setp(base_, base_ + kLogLineTextCapacity);
  locale_changed_ = false;
}

void LogStreamBuf::Append(const char* text, uint32_t n) {
  uint32_t room = Room();
  if (n > room) n = room;
  std::memcpy(pptr(), text, n);
  pbump(static_cast<int>(n));
}

LogStreamBuf::int_type LogStreamBuf::overflow(int_type c) {
  // The put area is full: the character is taken and dropped.
  return traits_type::not_eof(c);
}

std::streamsize LogStreamBuf::xsputn(const char* text, std::streamsize n) {
  if (n <= 0) return 0;
  const uint32_t room = Room();
  Append(text, n > static_cast<std::streamsize>(room) ? room : static_cast<uint32_t>(n));
  // Everything counts as written: a cut line is not a stream error.
  return n;
}

void LogStreamBuf::imbue(const std::locale&) { locale_changed_ = true; }

LogStream::LogStream(char* buffer) : std::ostream(nullptr), buf_(buffer) {
  rdbuf(&buf_);
  fill('0');
}

void LogStream::Reset() {
  if (buf_.LocaleChanged()) imbue(std::locale());
  buf_.Reset();
  clear();
  flags(std::ios_base::skipws | std::ios_base::dec);
  width(0);
  precision(6);
  fill('0');
}

// --- Per-thread storage --------------------------------------------------------

class LogLineStorage {
 public:
  LogLineStorage() : stream(buffer) {}
  char buffer[kLogLineBufferSize] = {};
  LogStream stream;
};

namespace {

// A few storages kept per thread. The cache itself is trivially destructible
// and so stays usable until the thread is gone; its companion below empties
// it when the thread ends and closes it, after which storages are deleted
// instead of cached (a message deleted by another thread-exit destructor).
constexpr int kCachedStorages = 2;
struct StorageCache {
  LogLineStorage* items[kCachedStorages];
  int count;
  bool closed;
};
thread_local StorageCache t_storages = {{}, 0, false};

struct StorageCacheCloser {
  bool armed = false;
  ~StorageCacheCloser();
};
thread_local StorageCacheCloser t_storage_closer;

StorageCacheCloser::~StorageCacheCloser() {
  while (t_storages.count > 0) delete t_storages.items[--t_storages.count];
  t_storages.closed = true;
}

}  // namespace

// --- Message -----------------------------------------------------------------

LogMessage::LogMessage(ILogMgr* log_mgr, const char* identity, int64_t logger_id, LogLevel level,
                       const char* file, uint32_t line)
    : logger_id_(logger_id), level_(ClampLogLevel(level)), log_mgr_(log_mgr) {
  Init(identity, file, static_cast<int32_t>(line));
}

LogMessage::~LogMessage() {
  Flush();
  StorageCache& cache = t_storages;
  if (!cache.closed && cache.count < kCachedStorages) {
    // Registers the closer's destructor for this thread (once).
    t_storage_closer.armed = true;
    cache.items[cache.count++] = storage_;
  } else {
    delete storage_;
  }
}

void LogMessage::Init(const char* identity, const char* file, int32_t line) {
  StorageCache& cache = t_storages;
  if (cache.count > 0) {
    storage_ = cache.items[--cache.count];
  } else {
    storage_ = new LogLineStorage();
  }
  buffer_ = storage_->buffer;
  stream_ = &storage_->stream;
  stream_->Reset();
  LogStreamBuf& out = *stream_->buf();

  const CPInterface& cp = CP();
  // The clock has whole microseconds: round to the nearest one, so the
  // fraction's binary error never prints one microsecond early.
  double now = cp.TimeNow();
  if (!(now >= 0)) now = 0;
  int64_t second = static_cast<int64_t>(now);
  int64_t micro = std::llround((now - static_cast<double>(second)) * 1000000.0);
  if (micro >= 1000000) {
    ++second;
    micro -= 1000000;
  }

  if (identity) out.Append(identity, static_cast<uint32_t>(std::strlen(identity)));
  out.Append(" ", 1);

  DateCache& date = t_date;
  const void* convert = reinterpret_cast<const void*>(cp.LocalTime);
  if (date.second != second || date.convert != convert) {
    time_t t = static_cast<time_t>(second);
    struct tm local {};
    if (!cp.LocalTime(&t, &local)) local = tm{};
    int n = std::snprintf(date.text, sizeof date.text, "%d-%02d-%02d %02d:%02d:%02d",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec);
    date.length = n < 0 ? 0 : n >= static_cast<int>(sizeof date.text) ? sizeof date.text - 1 : n;
    date.second = second;
    date.convert = convert;
  }
  out.Append(date.text, date.length);

  char field[32];
  field[0] = '.';
  for (int i = 6; i >= 1; --i) {
    field[i] = static_cast<char>('0' + micro % 10);
    micro /= 10;
  }
  field[7] = ' ';
  field[8] = LogLevelName(level_)[0];
  field[9] = ' ';
  out.Append(field, 10);

  const uint64_t thread_id = cp.GetTID();
  ThreadIdCache& tid = t_thread_id;
  if (tid.length == 0 || tid.id != thread_id) {
    tid.length = FormatUnsigned(thread_id, tid.text);
    tid.id = thread_id;
  }
  out.Append(tid.text, tid.length);
  out.Append(" ", 1);

  const char* base = cp.BaseName(file ? file : "");
  if (base) out.Append(base, static_cast<uint32_t>(std::strlen(base)));
  field[0] = ' ';
  uint32_t n = 1 + FormatSigned(line, field + 1);
  field[n++] = ']';
  field[n++] = ' ';
  out.Append(field, n);

  prefix_length_ = static_cast<int32_t>(out.Size());
}

std::ostream& LogMessage::Fill(const char* format, va_list args) {
  if (!format) return *stream_;
  LogStreamBuf& out = *stream_->buf();
  const uint32_t room = out.Room();
  // Formatted straight into the line. The byte after the put area is
  // reserved for the CR, so the formatter's terminator may land there.
  int n = CP().FormatV(out.Cursor(), room + 1, format, args);
  if (n > 0) out.Advance(static_cast<uint32_t>(n) < room ? static_cast<uint32_t>(n) : room);
  return *stream_;
}

std::ostream& LogMessage::Fill(const wchar_t* format, va_list args) {
  if (!format) return *stream_;
  LogStreamBuf& out = *stream_->buf();
  const uint32_t room = out.Room();
  if (room == 0) return *stream_;
  // Rare: the buffers live on the heap rather than take 32 KiB of a
  // worker thread's stack.
  std::unique_ptr<wchar_t[]> wide(new wchar_t[room + 1]);
  wide[0] = L'\0';
  CP().FormatWideV(wide.get(), room + 1, format, args);
  wide[room] = L'\0';  // a cut wide text is still terminated
  // Each character takes at most four bytes of UTF-8.
  const int utf8_bytes = static_cast<int>(room) * 4 + 1;
  std::unique_ptr<char[]> utf8(new char[utf8_bytes]);
  utf8[0] = '\0';
  if (wide[0] != L'\0' && WBASELIB::ConvertUnicodeToUtf8(wide.get(), utf8.get(), utf8_bytes) > 0) {
    uint32_t length = static_cast<uint32_t>(std::strlen(utf8.get()));
    if (length > room) {
      // Cut before a character that does not fit whole.
      length = room;
      while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
    }
    out.Append(utf8.get(), length);
  }
  return *stream_;
}

std::ostream& LogMessage::Fill(IPrintableObject& object) {
  const char* text = object.ToString();
  if (text) stream_->buf()->Append(text, static_cast<uint32_t>(std::strlen(text)));
  return *stream_;
}

std::ostream& LogMessage::Stream() { return *stream_; }

void LogMessage::Flush() {
  if (flushed_) return;
  flushed_ = true;
  uint32_t n = stream_->buf()->Size();
  buffer_[n] = '\0';
  uint32_t length = n;
  if (n > 0 && n <= kLogLineTextCapacity) {
    if (buffer_[n - 1] == '\n') --n;
    buffer_[n] = '\r';
    buffer_[n + 1] = '\n';
    buffer_[n + 2] = '\0';
    length = n + 2;
  }
  if (log_mgr_) log_mgr_->WriteLog(logger_id_, buffer_, length, level_);
}

// --- Holder --------------------------------------------------------------------

void LogMessageHolder::Printf(const char* format, ...) {
  if (!m_pMsg) return;
  va_list args;
  va_start(args, format);
  m_pMsg->Fill(format, args);
  va_end(args);
}

}  // namespace Zorvex
