// Helpers shared by the tests of the log center, the legacy log allocator,
// the file-update monitor and the logger entry points: a temporary folder,
// file writing with a chosen modification time, a capture of framework
// lines, and polling with a deadline.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <stdio.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/framework/framework_log.h"

namespace logtest {

// A mkdtemp folder removed with everything in it when the holder ends.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvex-logcenter-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
    EXPECT_FALSE(path_.empty());
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets both times of `path` to `seconds` since the epoch (symbolic links
// themselves, not their targets).
inline void SetFileTime(const std::string& path, time_t seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(lutimes(path.c_str(), times), 0) << path;
}

// Replaces `path` the way an editor saves: the new text goes to a
// temporary file whose modification time is `shift` seconds after the old
// file's, which is then renamed over it. A poller sees one change, never a
// half-written file.
inline void RewriteFile(const std::string& path, const std::string& content, int shift = 10) {
  struct stat before {};
  stat(path.c_str(), &before);
  const std::string next = path + ".next";
  WriteFile(next, content);
  SetFileTime(next, before.st_mtime + shift);
  ASSERT_EQ(rename(next.c_str(), path.c_str()), 0) << path;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Polls `done` until it holds or `ms` pass.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Collects the framework's lines (FW_LOG) while alive; one at a time.
class FrameworkLines {
 public:
  struct Line {
    Zorvex::LogLevel level;
    std::string source;
    std::string text;
  };

  FrameworkLines() {
    std::lock_guard<std::mutex> hold(Lock());
    Current() = this;
    previous_ = FRAMEWORKSDK::SetFrameworkLogSink(&FrameworkLines::Sink);
  }
  ~FrameworkLines() {
    FRAMEWORKSDK::SetFrameworkLogSink(previous_);
    std::lock_guard<std::mutex> hold(Lock());
    Current() = nullptr;
  }
  FrameworkLines(const FrameworkLines&) = delete;
  FrameworkLines& operator=(const FrameworkLines&) = delete;

  std::vector<Line> All() {
    std::lock_guard<std::mutex> hold(Lock());
    return lines_;
  }
  // Lines holding `part`.
  int Count(const std::string& part) {
    std::lock_guard<std::mutex> hold(Lock());
    int n = 0;
    for (const Line& line : lines_) n += line.text.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  int Count(const std::string& part, Zorvex::LogLevel level) {
    std::lock_guard<std::mutex> hold(Lock());
    int n = 0;
    for (const Line& line : lines_) n += line.level == level && line.text.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  bool Has(const std::string& part) { return Count(part) > 0; }
  void Clear() {
    std::lock_guard<std::mutex> hold(Lock());
    lines_.clear();
  }
  std::string Dump() {
    std::lock_guard<std::mutex> hold(Lock());
    std::string all;
    for (const Line& line : lines_) all += line.text + "|";
    return all;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static FrameworkLines*& Current() {
    static FrameworkLines* current = nullptr;
    return current;
  }
  static void Sink(Zorvex::LogLevel level, const char* source, int, const char* text) {
    std::lock_guard<std::mutex> hold(Lock());
    if (Current() != nullptr) Current()->lines_.push_back({level, source, text});
  }

  FRAMEWORKSDK::FrameworkLogSink previous_ = nullptr;
  std::vector<Line> lines_;
};

}  // namespace logtest
