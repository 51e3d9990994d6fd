/*
 * Hands out named loggers that write to standard output, to a dated file or to both, and deletes
 * old day folders on a background thread. Alloc2 finds or creates a logger by name. A print call
 * takes the logger's lock, writes a time line if the second has changed, then the title and the
 * text, through ReallyPrintLine, which moves to another file when the current one is full. The
 * allocator owns the loggers and deletes them in its destructor whatever their reference counts,
 * so it must outlive their use.
 */
#include "vezororod/framework/wlog_allocator.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "baselib/wfile_helpers.h"
#include "vezororod/framework/framework_log.h"

namespace {

constexpr const char* kWlogAllocatorLog = "wlogallocator";

// Appends one code point as 1 to 4 bytes, high bits first. For example 0x20AC takes the three-byte
// branch and gives E2 82 AC. The caller must have removed surrogates and values above 0x10FFFF,
// which are not checked here.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A name becomes one file-name part: a '/' in it would reach into (or out
// of) another folder.
std::string FileNamePart(const std::wstring& name) {
  std::string part = WideToUtf8(name.c_str());
  for (char& c : part) {
    if (c == '/') c = '_';
  }
  return part;
}

// Output beyond 63 characters is cut. The date and time formats used here give about ten.
std::string Format(const char* format, int a, int b, int c) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text != L'\0'; ++text) {
    // The unsigned cast turns a negative wchar_t into a huge value, so the range test below
    // catches it too. Surrogates are not joined into pairs: each one becomes its own U+FFFD.
    uint32_t cp = static_cast<uint32_t>(*text);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    AppendUtf8(cp, &out);
  }
  return out;
}

// --- WLogger ------------------------------------------------------------------------

WLogger::WLogger(WLogAllocator* allocator, const wchar_t* name, int32_t level, uint32_t mode, BOOL flag,
                 const std::wstring& folder)
    : CFrameUnknown("WLogger", nullptr, nullptr),
      allocator_flag_(flag),
      mode_(mode),
      level_(level),
      name_(name != nullptr ? name : L""),
      allocator_(allocator),
      title_(WideToUtf8(name_.c_str()) + "  :  "),
      folder_(folder) {
  IWLog* self = this;
  self->SetLevel(level);
  // May open the log file at once, which uses the allocator's clock, the name and the folder, so
  // it has to run after those members are set.
  self->SetMode(mode);
}

WLogger::~WLogger() {
  WBASELIB::WAutoLock hold(&lock_);
  CloseFile();
}

HRESULT WLogger::SetLevel(int32_t level) {
  level_.store(level, std::memory_order_relaxed);
  return S_OK;
}

HRESULT WLogger::SetMode(uint32_t mode) {
  WBASELIB::WAutoLock hold(&lock_);
  // Set before OpenFile, which raises this flag itself when the file cannot be opened; assigning
  // it afterwards would wipe out that mark.
  flag_bit_ = (mode & WLogModeFlag) != 0;
  if (mode & WLogModeFile) {
    file_output_ = true;
    // Does nothing when a file is already open, so setting the file mode again continues the same
    // file.
    OpenFile();
  } else {
    CloseFile();
    file_output_ = false;
  }
  stdout_output_ = (mode & WLogModeStdout) != 0;
  return S_OK;
}

int32_t WLogger::GetLevel() { return level_.load(std::memory_order_relaxed); }
uint32_t WLogger::GetMode() { return mode_; }
const wchar_t* WLogger::GetName() { return name_.c_str(); }

HRESULT WLogger::PrintW(int32_t level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = PrintW2(level, format, args);
  va_end(args);
  return hr;
}

HRESULT WLogger::PrintA(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = PrintA2(level, format, args);
  va_end(args);
  return hr;
}

// A higher number means a less important message: with the level at 2, a level 2 message is
// written and a level 3 message returns E_FAIL. The test needs no lock, so a filtered message
// never waits for another thread's output.
HRESULT WLogger::PrintW2(int32_t level, const wchar_t* format, va_list args) {
  if (level > level_.load(std::memory_order_relaxed)) return E_FAIL;
  if (format == nullptr) return E_POINTER;
  WriteWide(format, args);
  return S_OK;
}

HRESULT WLogger::PrintA2(int32_t level, const char* format, va_list args) {
  if (level > level_.load(std::memory_order_relaxed)) return E_FAIL;
  if (format == nullptr) return E_POINTER;
  WriteNarrow(format, args);
  return S_OK;
}

HRESULT WLogger::RealPrintW(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = RealPrintW2(format, args);
  va_end(args);
  return hr;
}

HRESULT WLogger::RealPrintA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = RealPrintA2(format, args);
  va_end(args);
  return hr;
}

// The RealPrint calls skip the level test, so their text is written whatever level is set.
HRESULT WLogger::RealPrintW2(const wchar_t* format, va_list args) {
  if (format == nullptr) return E_POINTER;
  WriteWide(format, args);
  return S_OK;
}

HRESULT WLogger::RealPrintA2(const char* format, va_list args) {
  if (format == nullptr) return E_POINTER;
  WriteNarrow(format, args);
  return S_OK;
}

// Lowers the count without letting it pass below zero: a surplus release returns 0 and changes
// nothing. A failed exchange reloads the count, so the zero test is repeated on the fresh value.
// At zero the object stays alive, because Free keeps it, and Alloc2 can hand it out again.
uint32_t WLogger::NonDelegatingRelease() {
  int32_t count = m_cRef.load(std::memory_order_acquire);
  do {
    if (count <= 0) return 0;
  } while (!m_cRef.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
  if (count == 1) {
    allocator_->Free(this);
    return 0;
  }
  return static_cast<uint32_t>(count - 1);
}

void WLogger::WriteWide(const wchar_t* format, va_list args) {
  // Held over both title and text, so messages from different threads do not mix within one
  // logger.
  WBASELIB::WAutoLock hold(&lock_);
  PrintTitle();
  // Two places beyond the text limit: one for the character that turning LF into CR LF adds, one
  // for the terminator. A text of exactly kMaxTextChars ending in LF puts its terminator in the
  // last element.
  wchar_t text[kMaxTextChars + 2] = {};
  // On overflow vswprintf fails without terminating what it wrote: the
  // forced terminator keeps the first kMaxTextChars characters.
  std::vswprintf(text, kMaxTextChars + 1, format, args);
  text[kMaxTextChars] = L'\0';
  size_t n = std::wcslen(text);
  // Turns a final LF into CR LF. For "abc" and LF, n is 4: index 3 becomes CR, 4 becomes LF and 5
  // the terminator. Line ends inside the text are left as they are.
  if (n >= 1 && text[n - 1] == L'\n') {
    text[n - 1] = L'\r';
    text[n] = L'\n';
    text[n + 1] = L'\0';
  }
  const std::string utf8 = WideToUtf8(text);
  ReallyPrintLine(utf8.data(), utf8.size());
}

void WLogger::WriteNarrow(const char* format, va_list args) {
  WBASELIB::WAutoLock hold(&lock_);
  PrintTitle();
  char text[kMaxTextChars + 2] = {};
  std::vsnprintf(text, kMaxTextChars + 1, format, args);
  text[kMaxTextChars] = '\0';
  size_t n = std::strlen(text);
  if (n >= 1 && text[n - 1] == '\n') {
    text[n - 1] = '\r';
    text[n] = '\n';
    text[n + 1] = '\0';
    // The length is passed on explicitly here, so it must count the added character; WriteWide
    // takes its length from the converted string instead.
    ++n;
  }
  ReallyPrintLine(text, n);
}

// Writes the time line at most once per clock second, so messages within the same second share
// one, and then the logger's title. The caller holds lock_.
void WLogger::PrintTitle() {
  const time_t now = allocator_->Now();
  if (now != last_title_time_) {
    // The file changes before the new time line is written, so that line already goes into the new
    // day's folder. A zero last time means nothing has been printed yet and there is no earlier
    // day to compare with.
    if (file_output_ && last_title_time_ != 0) {
      struct tm before {}, after {};
      localtime_r(&last_title_time_, &before);
      localtime_r(&now, &after);
      if (before.tm_mday != after.tm_mday) {
        CloseFile();
        OpenFile();
      }
    }
    last_title_time_ = now;
    char line[32] = {};
    // The LF at index 24 is replaced by CR and the terminator at index 25 by LF, which is why the
    // length of 26 is given explicitly.
    ctime_r(&now, line);  // 24 characters and LF
    line[24] = '\r';
    line[25] = '\n';
    ReallyPrintLine(line, 26);
  }
  ReallyPrintLine(title_.data(), title_.size());
}

void WLogger::ReallyPrintLine(const char* text, size_t length) {
  if (text == nullptr) return;
  if (stdout_output_) {
    // Written as bytes, never as a format: the text may hold '%'.
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
  }
  if (file_output_ && file_ != nullptr) {
    // Checked before the write, so one piece is never split but a file may end above the limit:
    // with a limit of 1000 and 990 bytes written, a 50-byte piece brings it to 1040 and the next
    // piece starts another file. Title and text are separate pieces, so they can land in different
    // files.
    if (bytes_written_ >= file_size_limit_) {
      CloseFile();
      OpenFile();
      if (!file_output_ || file_ == nullptr) return;
    }
    size_t written = std::fwrite(text, 1, length, file_);
    // Flushed after each piece, so the text has left the process's buffer if the program then
    // dies.
    std::fflush(file_);
    bytes_written_ += static_cast<uint32_t>(written);
  }
}

// Opens a file such as log/2024-03-05/name-14-07-09.log, named after the local time of opening.
// The caller holds lock_ or is the constructor. After a failure, file output stays off and later
// prints do not retry; SetMode with the file bit does.
void WLogger::OpenFile() {
  if (file_ != nullptr) return;
  const time_t now = allocator_->Now();
  struct tm local {};
  localtime_r(&now, &local);
  std::string path = WLogAllocator::LogFolderFor(folder_);
  WBASELIB::WCreateDirectoryEx(path.c_str());
  // CheckLogSaveDays recognises day folders by this date form, so the two formats must change
  // together.
  path += Format("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + "/";
  WBASELIB::WCreateDirectoryEx(path.c_str());
  const std::string base =
      path + FileNamePart(name_) + Format("-%02d-%02d-%02d", local.tm_hour, local.tm_min, local.tm_sec);
  // A file started in the same second as a full one would have its name:
  // number the later ones instead of growing the full file past the limit.
  path = base + ".log";
  // Stops at the first name that is unused or still below the limit. If base.log is full and
  // base-1.log does not exist, the second round stops with base-1.log.
  for (int i = 1; i < 1000; ++i) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) < file_size_limit_) break;
    path = base + "-" + std::to_string(i) + ".log";
  }
  CloseFile();
  file_output_ = true;
  // Paths are never cut: one too long for the system is refused whole.
  file_ = path.size() < static_cast<size_t>(WBASELIB::kMaxPathBytes) ? std::fopen(path.c_str(), "a+e") : nullptr;
  if (file_ == nullptr) {
    FW_LOG(Zorvex::LogLevelTrace, kWlogAllocatorLog, "Failed to fopen %s.\n", path.c_str());
    flag_bit_ = true;
    file_output_ = false;
    return;
  }
  struct stat st;
  bytes_written_ = 0;
  // An appended file starts with its present size, so the limit also counts earlier content. Sizes
  // too large for the 32-bit counter are held at its maximum instead of wrapping to a small
  // number.
  if (fstat(fileno(file_), &st) == 0) {
    bytes_written_ = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
  }
  file_path_ = path;
}

// Also used when no file is open; it then just clears the path and the counter. It leaves
// file_output_ alone, so callers can close and reopen.
void WLogger::CloseFile() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  file_path_.clear();
  bytes_written_ = 0;
}

void WLogger::SetFileSizeLimit(uint32_t bytes) {
  WBASELIB::WAutoLock hold(&lock_);
  file_size_limit_ = bytes;
}

std::string WLogger::FilePath() {
  WBASELIB::WAutoLock hold(&lock_);
  return file_path_;
}

uint32_t WLogger::BytesWritten() {
  WBASELIB::WAutoLock hold(&lock_);
  return bytes_written_;
}

bool WLogger::FileOutput() {
  WBASELIB::WAutoLock hold(&lock_);
  return file_output_;
}

bool WLogger::FlagBit() {
  WBASELIB::WAutoLock hold(&lock_);
  return flag_bit_;
}

// --- WLogAllocator --------------------------------------------------------------------

WLogAllocator::WLogAllocator(IUnknown* outer) : CFrameUnknown("LogAllocator", outer, nullptr) {}

// Pointers obtained from Alloc are invalid afterwards, even if their references were never
// released.
WLogAllocator::~WLogAllocator() {
  // The clean-up thread first: it reads members that go with this object.
  ReleaseAllocator();
  std::map<std::wstring, WLogger*> loggers;
  {
    WBASELIB::WAutoLock hold(&lock_);
    // The map is emptied under the lock but the loggers are deleted after its release, so closing
    // their files does not hold lock_.
    loggers.swap(loggers_);
  }
  for (auto& [name, logger] : loggers) delete logger;
}

HRESULT WLogAllocator::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IWLogAllocator) return GetComponentInterface(static_cast<IWLogAllocator*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT WLogAllocator::Alloc(const wchar_t* name, int32_t level, uint32_t mode, IWLog** out) {
  return Alloc2(name, level, mode, server_.load(std::memory_order_relaxed) ? FALSE : TRUE, out);
}

// The first request for a name decides its settings: a later one gets the same logger, and its
// level, mode and flag are ignored. The lock covers search and insertion, so two threads asking
// for a new name cannot create two loggers.
HRESULT WLogAllocator::Alloc2(const wchar_t* name, int32_t level, uint32_t mode, BOOL flag, IWLog** out) {
  if (name == nullptr || out == nullptr) return E_POINTER;
  WBASELIB::WAutoLock hold(&lock_);
  auto found = loggers_.find(name);
  if (found != loggers_.end()) {
    IWLog* logger = found->second;
    logger->AddRef();
    *out = logger;
    return S_OK;
  }
  WLogger* logger = new (std::nothrow) WLogger(this, name, level, mode, flag, log_path_);
  if (logger == nullptr) return E_OUTOFMEMORY;
  try {
    loggers_.emplace(logger->GetName(), logger);
  } catch (const std::bad_alloc&) {
    // The logger is not in the map yet, so nothing else would delete it.
    delete logger;
    return E_OUTOFMEMORY;
  }
  IWLog* handed = logger;
  handed->AddRef();
  *out = handed;
  return S_OK;
}

HRESULT WLogAllocator::SetLogSaveDays(int32_t days) {
  // Values outside 1 to 90 are ignored and the old setting stays, though the result is still S_OK.
  if (days >= 1 && days <= 90) save_days_.store(days, std::memory_order_relaxed);
  return S_OK;
}

void WLogAllocator::SetLogPath(const wchar_t* folder) {
  if (folder == nullptr) return;
  {
    WBASELIB::WAutoLock hold(&lock_);
    log_path_ = folder;
  }
  // The first pass may have looked at the old folder; look at the new one
  // now rather than an hour from now.
  if (IsStarted()) PostThreadMessage(this, kWakeMessage, 0, 0);
}

std::wstring WLogAllocator::GetLogPath() {
  WBASELIB::WAutoLock hold(&lock_);
  return log_path_;
}

void WLogAllocator::InitAllocator(bool server) {
  server_.store(server, std::memory_order_relaxed);
  // Replaces any number of days set earlier, so SetLogSaveDays has to be called after this to have
  // an effect.
  save_days_.store(server ? kServerSaveDays : kClientSaveDays, std::memory_order_relaxed);
  // Cleared before the thread starts; a flag left from an earlier ReleaseAllocator would end the
  // loop before its first pass.
  stop_flag_.store(false, std::memory_order_release);
  StartThread();
}

void WLogAllocator::ReleaseAllocator() {
  if (!IsStarted()) return;
  // Set before StopThread, so that a thread busy with a pass leaves at the next loop test.
  stop_flag_.store(true, std::memory_order_release);
  StopThread();
}

void WLogAllocator::Free(WLogger* /*logger*/) {
  // Loggers stay until the allocator goes: modules look them up again by
  // name, and the process-wide pointers to them may still be read.
}

// Zero becomes 1 ms, so the loop keeps a wait between passes. A wait already running keeps its old
// length.
void WLogAllocator::SetCheckInterval(uint32_t milliseconds) {
  check_interval_ms_.store(milliseconds > 0 ? milliseconds : 1, std::memory_order_relaxed);
}

// A null clock brings back the system time.
void WLogAllocator::SetClock(Clock clock) { clock_.store(clock, std::memory_order_release); }

time_t WLogAllocator::Now() const {
  Clock clock = clock_.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : std::time(nullptr);
}

// The folder "/var/app" gives "/var/app/log/". For an empty folder the module path is used as it
// comes, with no slash added.
std::string WLogAllocator::LogFolderFor(const std::wstring& folder) {
  std::string base = folder.empty() ? std::string(WBASELIB::GetModulePath(nullptr)) : WideToUtf8(folder.c_str()) + "/";
  return base + "log/";
}

void WLogAllocator::CheckLogSaveDays() {
  const int32_t days = save_days_.load(std::memory_order_relaxed);
  FW_LOG(Zorvex::LogLevelTrace, kWlogAllocatorLog, "CheckLogSaveDays,LogSaveDays = %d.\n", days);
  const std::string folder = LogFolderFor(GetLogPath());
  const time_t now = Now();

  // Names are collected first and the directory closed, so no folder is removed while the listing
  // is still being read.
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);

  for (const std::string& name : names) {
    const std::string path = folder + name;
    struct stat st;
    // lstat: a link to a folder is not a day folder, whatever it points at.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    int year, month, day;
    // The date in the name only marks the entry as a day folder; the age comes from the
    // modification time below.
    if (std::sscanf(name.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3) continue;
    // Whole days, rounded down: with 7 days to keep, a folder of 604,799 seconds counts as 6 and
    // stays, while one of 604,800 counts as 7 and is removed.
    const int64_t age_days = (static_cast<int64_t>(now) - static_cast<int64_t>(st.st_mtime)) / 86400;
    FW_LOG(Zorvex::LogLevelTrace, kWlogAllocatorLog, "Directory %s diffdays = %d.\n", path.c_str(), static_cast<int>(age_days));
    if (age_days >= days) {
      WBASELIB::WRemoveDirectoryEx(path.c_str());
      FW_LOG(Zorvex::LogLevelTrace, kWlogAllocatorLog, "Remove log directory: %s.\n", path.c_str());
    }
  }
}

// The first pass runs at once, before any waiting. A timeout and a wake message both lead to
// another pass; only the stop result leaves the loop from the wait.
int WLogAllocator::ThreadProcEx() {
  while (!stop_flag_.load(std::memory_order_acquire)) {
    CheckLogSaveDays();
    check_passes_.fetch_add(1, std::memory_order_acq_rel);
    WBASE_MSG msg;
    if (WaitForThreadMsg(check_interval_ms_.load(std::memory_order_relaxed), &msg) == WBASELIB::WTHREAD_WAIT_STOP) {
      break;
    }
  }
  return 0;
}
