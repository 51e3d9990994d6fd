// An old-style logger that keeps every line, installed as the core's
// desktop log for the lifetime of the object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/bus/desktop_log.h"

namespace meetingtest {

class CaptureLog : public IWLog {
 public:
  CaptureLog() { g_pDesktopLog = this; }
  ~CaptureLog() override { g_pDesktopLog = nullptr; }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  bool Has(const std::string& text) {
    for (const std::string& line : Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Waits until a line holding `text` is logged, at most `limit`.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return logged_.wait_for(hold, limit, [&] {
      for (const std::string& line : lines_)
        if (line.find(text) != std::string::npos) return true;
      return false;
    });
  }

  HRESULT RealPrintA(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    RealPrintA2(format, args);
    va_end(args);
    return 0;
  }
  HRESULT RealPrintA2(const char* format, va_list args) override {
    char buffer[8192];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      lines_.emplace_back(buffer);
    }
    logged_.notify_all();
    return 0;
  }

  HRESULT QueryInterface(const _GUID&, void**) override { return static_cast<HRESULT>(0x80004002u); }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT SetLevel(int32_t) override { return 0; }
  HRESULT SetMode(uint32_t) override { return 0; }
  int32_t GetLevel() override { return 0; }
  uint32_t GetMode() override { return 0; }
  const wchar_t* GetName() override { return L"test"; }
  HRESULT PrintW(int32_t, const wchar_t*, ...) override { return 0; }
  HRESULT PrintA(int32_t, const char*, ...) override { return 0; }
  HRESULT PrintW2(int32_t, const wchar_t*, va_list) override { return 0; }
  HRESULT PrintA2(int32_t, const char*, va_list) override { return 0; }
  HRESULT RealPrintW(const wchar_t*, ...) override { return 0; }
  HRESULT RealPrintW2(const wchar_t*, va_list) override { return 0; }

 private:
  std::condition_variable logged_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace meetingtest
