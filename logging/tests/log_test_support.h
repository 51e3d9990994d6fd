// Helpers shared by the logging tests: a temporary folder, a platform table
// with a clock, calendar and thread id the test sets, a writer that keeps
// what it is given, and polling with a deadline.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/cp_interface.h"
#include "logging/log_writer.h"

namespace Zorvex {
namespace testing_support {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/zorvex-log-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "";
  }
  ~TempFolder() {
    if (!path_.empty()) LinuxRemoveDir(path_.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Entries of a folder (regular files, or folders when `folders`), sorted.
inline std::vector<std::string> List(const std::string& folder, bool folders = false) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (lstat((folder + "/" + e->d_name).c_str(), &st) != 0) continue;
    if (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) names.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string Host() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host[0] ? host : "localhost";
}

// Seconds since the epoch of a UTC calendar time.
inline double Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<double>(timegm(&t));
}

// Activates the platform table and writer factory like InitZOLog, then puts
// a copy of the table in place whose clock and thread id the test sets and
// whose calendar is UTC. Install it before any logger or manager exists and
// let it go after they are gone.
class ScopedPlatform {
 public:
  static constexpr uint64_t kThreadId = 140245377799936ull;

  explicit ScopedPlatform(double now) {
    InitCrossPlatformInterface();
    now_.store(now);
    table_ = g_linux_interface;
    table_.TimeNow = [] { return now_.load(); };
    table_.GetTID = [] { return kThreadId; };
    table_.LocalTime = gmtime_r;
    g_cp_interface = &table_;
  }
  ~ScopedPlatform() { UninitCrossPlatformInterface(); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

  static void SetNow(double now) { now_.store(now); }

 private:
  static inline std::atomic<double> now_{0};
  CPInterface table_{};
};

// Keeps every line it is given. Optionally holds the writer thread inside
// AppendLog until Open() (to fill a logger's queue).
class CaptureWriter : public ILogWriter {
 public:
  struct Line {
    std::string text;
    LogLevel level;
  };

  void AppendLog(const char* text, uint32_t length, LogLevel level) override {
    std::unique_lock<std::mutex> hold(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
    lines_.push_back({std::string(text, length), level});
    if (on_line_) {
      auto hook = on_line_;
      hold.unlock();
      hook();
    }
  }

  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> texts;
    for (const Line& line : lines_) texts.push_back(line.text);
    return texts;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_.size();
  }
  // Lines that stop in AppendLog until Open().
  void Close() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = false;
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `n` calls have entered AppendLog; false after `ms`.
  bool WaitEntered(size_t n, int ms = 10000) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return entered_ >= n; });
  }
  // Runs on the writer thread after each line (set before use).
  void OnLine(std::function<void()> hook) { on_line_ = std::move(hook); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  size_t entered_ = 0;
  std::vector<Line> lines_;
  std::function<void()> on_line_;
};

// Polls `done` until it holds or `ms` pass.
// A logger's parameters: its name, mode and (when given) its folder.
inline LoggerParam Param(const std::string& name, uint32_t mode = 0, const std::string& folder = "") {
  LoggerParam param;
  EXPECT_TRUE(param.SetName(name));
  if (!folder.empty()) {
    EXPECT_TRUE(param.SetFolder(folder));
  }
  param.mode = mode;
  return param;
}

inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testing_support
}  // namespace Zorvex
