/*
 * Records a fatal signal in one run and turns the record into a readable crash file in a later
 * one, with the pending folder carrying the data between them. InstallCrashHandler keeps that
 * folder's path in a static buffer, from which the signal handler builds the name of its report.
 * HandlePendingCrashReports picks reports by name and file type, reads them through ReadOwnFile
 * and writes each result under a temporary name before renaming it. CrashDir lists the finished
 * files by the name shape that this step produces.
 */
#include "crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace shellcrash {
namespace fs = std::filesystem;

namespace {

constexpr size_t kPathMax = 1024;
// Filled before the signals are hooked, so the handler finds the path without touching a
// std::string or the heap.
char g_pending_dir[kPathMax];
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

// Async-signal-safe helpers: no allocation, no locale, no stdio.
size_t Append(char* buf, size_t at, size_t cap, const char* text) {
  while (*text && at + 1 < cap) buf[at++] = *text++;
  // The loop stops one short of `cap`, so the terminator fits and longer text is cut. The returned
  // index is that of the terminator, where the next append continues.
  buf[at] = 0;
  return at;
}

// Digits come out lowest first and are copied back reversed: 26 in base 16 yields 'a', then '1',
// and is written as "1a". The do-while makes zero print as "0".
size_t AppendUnsigned(char* buf, size_t at, size_t cap, unsigned long long v, int base) {
  char digits[32];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v % static_cast<unsigned>(base)];
    v /= static_cast<unsigned>(base);
  } while (v && n < 32);
  while (n > 0 && at + 1 < cap) buf[at++] = digits[--n];
  buf[at] = 0;
  return at;
}

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

void OnFatalSignal(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  char path[kPathMax + 64];
  size_t at = Append(path, 0, sizeof path, g_pending_dir);
  at = Append(path, at, sizeof path, "/");
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  at = AppendUnsigned(path, at, sizeof path, static_cast<unsigned long long>(ts.tv_sec), 10);
  at = Append(path, at, sizeof path, "-");
  at = AppendUnsigned(path, at, sizeof path, static_cast<unsigned long long>(getpid()), 10);
  Append(path, at, sizeof path, ".report");
  // O_EXCL makes the open fail if the name is taken; the report is then skipped, but the signal is
  // still raised below.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    char line[256];
    size_t n = Append(line, 0, sizeof line, "signal:");
    n = AppendUnsigned(line, n, sizeof line, static_cast<unsigned>(sig), 10);
    n = Append(line, n, sizeof line, "\ncode:");
    // A negative si_code passes through unsigned: -6 is printed as 4294967290.
    n = AppendUnsigned(line, n, sizeof line, static_cast<unsigned>(info ? info->si_code : 0), 10);
    n = Append(line, n, sizeof line, "\naddress:0x");
    n = AppendUnsigned(line, n, sizeof line, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
    n = Append(line, n, sizeof line, "\ntime:");
    n = AppendUnsigned(line, n, sizeof line, static_cast<unsigned long long>(ts.tv_sec), 10);
    n = Append(line, n, sizeof line, "\nbacktrace:\n");
    // The header goes out before the stack is walked, so a second fault on a damaged stack still
    // leaves the signal and address on disk.
    WriteAll(fd, line, n);
    void* frames[64];
    int count = backtrace(frames, 64);
    // Writes straight to the descriptor, whereas backtrace_symbols would allocate its result.
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
  }
  // The signal stays blocked while its handler runs, so the raise below takes effect once the
  // handler returns.
  errno = saved_errno;
  // SA_RESETHAND restored the default action: raise it again.
  raise(sig);
}

}  // namespace

bool InstallCrashHandler(const std::string& documents) {
  const std::string pending = documents + "/CrashReporter/pending";
  std::error_code ec;
  fs::create_directories(pending, ec);
  // Paths of up to 1022 bytes pass. The handler's own buffer is 64 bytes larger, which leaves room
  // for the slash, the two numbers and ".report".
  if (ec || pending.size() + 1 >= kPathMax) return false;
  std::memcpy(g_pending_dir, pending.c_str(), pending.size() + 1);
  // backtrace() loads its unwinder on first use, which allocates: do it now,
  // not inside the handler.
  void* warm[2];
  backtrace(warm, 2);
  // After a stack overflow the normal stack has no room for a handler, hence this separate one. It
  // is static and never freed: a repeated install reuses it, and a signal may need it until the
  // process ends.
  static char* alt_stack = new char[kAltStackSize];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) return false;
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  // SA_SIGINFO selects the three-argument handler, which is how the fault address arrives;
  // SA_ONSTACK moves the handler to the stack set above.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals)
    if (sigaction(s, &sa, nullptr) != 0) return false;
  return true;
}

namespace {

// %z gives the offset without a colon, as "+0000", which keeps the text at the 24 characters
// IsCrashFileName counts on.
std::string LocalTimeText(time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S%z", &local);
  return text;
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "SIGNAL";
  }
}

}  // namespace

namespace {

// An empty run counts as digits, so callers rule out a zero count themselves where a number is
// required.
bool AllDigits(const std::string& text, size_t from, size_t count) {
  if (from + count > text.size()) return false;
  for (size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// A regular file itself, not what a symbolic link points at.
bool IsPlainFile(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}

}  // namespace

bool IsPendingReportName(const std::string& name) {
  const std::string tail = ".report";
  if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string stem = name.substr(0, name.size() - tail.size());
  const size_t dash = stem.find('-');
  // Both numbers need one to twenty digits, twenty being the length of the largest 64-bit value.
  // In "1700000000-4242" the dash is at 10 and the stem has 15 characters, so both parts pass.
  if (dash == std::string::npos || dash == 0 || dash + 1 == stem.size() || dash > 20 || stem.size() - dash > 21)
    return false;
  return AllDigits(stem, 0, dash) && AllDigits(stem, dash + 1, stem.size() - dash - 1);
}

bool IsCrashFileName(const std::string& name) {
  // "2026-12-14 03:00:00+0000" is 24 characters; a suffix "-n" keeps two
  // crash files of the same second apart.
  const std::string tail = ".crash";
  // The length test comes first because the fixed positions read below rely on it.
  if (name.size() < 24 + tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
  const bool shape = AllDigits(name, 0, 4) && name[4] == '-' && AllDigits(name, 5, 2) && name[7] == '-' &&
                     AllDigits(name, 8, 2) && name[10] == ' ' && AllDigits(name, 11, 2) && name[13] == ':' &&
                     AllDigits(name, 14, 2) && name[16] == ':' && AllDigits(name, 17, 2) &&
                     (name[19] == '+' || name[19] == '-') && AllDigits(name, 20, 4);
  if (!shape) return false;
  const size_t rest = name.size() - tail.size() - 24;
  if (rest == 0) return true;
  // The suffix is a dash and one to six digits: for "-12" `rest` is 3 and the two characters from
  // position 25 are checked.
  return rest >= 2 && rest <= 7 && name[24] == '-' && AllDigits(name, 25, rest - 1);
}

int OpenOwnFile(const std::string& path, size_t max_bytes, size_t* size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The checks use the open descriptor, not the path, so they hold for the very file that is read
  // even if the name is replaced meanwhile.
  struct stat st {};
  // A second link means the same file has a name outside our folder too:
  // someone else's file, whatever the name here says.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return -1;
  }
  *size = static_cast<size_t>(st.st_size);
  return fd;
}

std::optional<std::string> ReadOwnFile(const std::string& path, size_t max_bytes) {
  size_t size = 0;
  const int fd = OpenOwnFile(path, max_bytes, &size);
  if (fd < 0) return std::nullopt;
  // The buffer keeps the size seen at opening, so a file that grows meanwhile is not read past the
  // checked limit.
  std::string data(size, '\0');
  size_t have = 0;
  while (have < data.size()) {
    const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file shrank: what was read is all there is
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(have);
  return data;
}

std::vector<std::string> HandlePendingCrashReports(const std::string& documents) {
  std::vector<std::string> written;
  const fs::path folder = fs::path(documents) / "CrashReporter";
  const fs::path pending = folder / "pending";
  std::error_code ec;
  std::vector<fs::path> reports;
  // A missing folder only sets `ec`, which skips the loop and gives an empty result.
  for (fs::directory_iterator it(pending, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsPendingReportName(name)) continue;
    if (!IsPlainFile(*it)) {
      std::fprintf(stderr, "Crash report %s is not a regular file; dropped\n", it->path().c_str());
      fs::remove(it->path(), ec);  // the link itself, never what it names
      // The loop condition tests `ec`, so a failed removal left in it would end the scan early.
      ec.clear();
      continue;
    }
    reports.push_back(it->path());
  }
  // Names begin with the seconds, so with equally long numbers the oldest reports are taken first
  // when the limit below cuts the list.
  std::sort(reports.begin(), reports.end());
  if (reports.size() > kMaxReportsPerStart) reports.resize(kMaxReportsPerStart);
  for (const fs::path& p : reports) {
    // The size is known before anything is read: a report is bounded by
    // what the handler writes, and anything larger is not one of ours.
    const std::optional<std::string> raw = ReadOwnFile(p.string(), kMaxReportBytes);
    int sig = 0;
    unsigned long long when = 0;
    std::string address;
    if (!raw || std::sscanf(raw->c_str(), "signal:%d", &sig) != 1) {
      std::fprintf(stderr, "Could not parse crash report %s\n", p.c_str());
      fs::remove(p, ec);
      continue;
    }
    size_t a = raw->find("\naddress:");
    // The 9 skips "\naddress:" itself, and the text runs to the next newline. If there is none,
    // the length is huge and substr takes the rest.
    if (a != std::string::npos) address = raw->substr(a + 9, raw->find('\n', a + 9) - (a + 9));
    size_t t = raw->find("\ntime:");
    if (t != std::string::npos) when = std::strtoull(raw->c_str() + t + 6, nullptr, 10);
    std::fprintf(stderr, "Crashed with signal %s (address=%s)\n", SignalName(sig), address.c_str());
    std::ostringstream text;
    text << "Date/Time:       " << LocalTimeText(static_cast<time_t>(when)) << "\n"
         << "Exception Type:  " << SignalName(sig) << "\n"
         << "Crash Address:   " << address << "\n\n"
         << *raw;
    // The name is the moment of handling; two reports handled in the same
    // second get a suffix instead of overwriting each other.
    std::string base = LocalTimeText(time(nullptr));
    fs::path out = folder / (base + ".crash");
    // symlink_status makes even a dangling link count as a taken name. The first free name wins:
    // no suffix, then "-1", then "-2".
    for (int i = 1; fs::exists(fs::symlink_status(out, ec)); ++i) out = folder / (base + "-" + std::to_string(i) + ".crash");
    // The added ".tmp" fails IsCrashFileName, so CrashDir does not list a half-written file; the
    // rename within the same folder then makes it appear complete.
    const fs::path tmp = out.string() + ".tmp";
    // Made anew, never written through whatever already has the name.
    fs::remove(tmp, ec);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const std::string body = text.str();
    bool ok = fd >= 0;
    if (ok) {
      WriteAll(fd, body.data(), body.size());
      // WriteAll gives up quietly on a full disk: the size tells.
      struct stat st {};
      ok = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == body.size();
      ::close(fd);
    }
    if (!ok) {
      std::fprintf(stderr, "crash file cannot be written: %s\n", tmp.c_str());
      fs::remove(tmp, ec);
      continue;  // the pending report stays for the next start
    }
    fs::rename(tmp, out, ec);
    if (ec) continue;
    written.push_back(out.string());
    // Removed last: if the process stops before this, the next start converts the report again,
    // which may duplicate a crash file but does not lose one.
    fs::remove(p, ec);
  }
  return written;
}

std::vector<std::string> CrashDir(const std::string& documents) {
  std::vector<std::string> files;
  std::error_code ec;
  // The name test passes over the pending folder and temporary files before the file type is
  // looked up.
  for (fs::directory_iterator it(fs::path(documents) / "CrashReporter", ec), end; !ec && it != end; it.increment(ec))
    if (IsCrashFileName(it->path().filename().string()) && IsPlainFile(*it)) files.push_back(it->path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace shellcrash
