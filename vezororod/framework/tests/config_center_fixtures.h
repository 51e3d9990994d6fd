// Helpers shared by the configuration-center tests: a center built without a
// test file, a scriptable client-property inquiry, a log capture and a
// temporary folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vezororod/framework/config_center.h"
#include "vezororod/framework/framework_log.h"

namespace cctest {

// A path no test creates, so a center built with it starts empty and in
// normal mode whatever the working folder holds.
inline constexpr const char* kNoTestFile = "/nonexistent-zorvex-folder/__configcentertest.json";

inline std::unique_ptr<CConfigCenter> MakeCenter() { return std::make_unique<CConfigCenter>(nullptr, kNoTestFile); }

// Answers from a table; a name missing from the table is refused. Counts its
// calls so tests can see which lists a lookup tried.
class MapInquiry final : public IGetClientProperty {
 public:
  void Answer(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_[name] = value;
  }
  void Forget(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_.erase(name);
  }
  BOOL GetPropertyValue(const char* name, char* buffer, uint32_t* length) override {
    calls.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(lock_);
    auto it = answers_.find(name);
    if (it == answers_.end() || it->second.size() >= *length) return FALSE;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    *length = static_cast<uint32_t>(it->second.size());
    return TRUE;
  }
  std::atomic<int> calls{0};

 private:
  std::mutex lock_;
  std::map<std::string, std::string> answers_;
};

// Collects the framework's log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    Current() = this;
    previous_ = FRAMEWORKSDK::SetFrameworkLogSink(&LogCapture::Sink);
  }
  ~LogCapture() {
    FRAMEWORKSDK::SetFrameworkLogSink(previous_);
    Current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  bool Contains(const std::string& part) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static LogCapture*& Current() {
    static LogCapture* current = nullptr;
    return current;
  }
  static void Sink(Zorvex::LogLevel, const char*, int, const char* text) {
    LogCapture* self = Current();
    if (self == nullptr) return;
    std::lock_guard<std::mutex> hold(self->lock_);
    self->lines_.emplace_back(text);
  }

  FRAMEWORKSDK::FrameworkLogSink previous_ = nullptr;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// A mkdtemp folder removed with everything in it when the holder ends.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvex-config-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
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

// Reads a net value as a std::string; "<missing>" when Get fails.
inline std::string NetValue(IConfigCenter* center, const char* key) {
  char buffer[1024];
  uint32_t length = sizeof buffer;
  if (!center->Get(key, buffer, &length)) return "<missing>";
  return std::string(buffer, length);
}

// Reads a local value as a std::string; "<missing>" when LocalGet fails.
inline std::string LocalValue(IConfigCenter* center, const char* key) {
  char buffer[1024];
  uint32_t length = sizeof buffer;
  if (!center->LocalGet(key, buffer, &length)) return "<missing>";
  return std::string(buffer, length);
}

}  // namespace cctest
