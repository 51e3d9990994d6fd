#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "logging/ilog_mgr.h"
#include "vezororod/framework/logger_entry.h"

namespace wmultiavmp {
namespace {

std::atomic<MediaLogSink> g_sink{nullptr};
std::atomic<Zorvex::ILogMgr*> g_log_mgr{nullptr};
std::atomic<int64_t> g_logger_id{0};
std::mutex g_attach_mutex;

constexpr const char* kLoggerName = "DUVUViz";
constexpr uint32_t kFileWriter = 1;

}  // namespace

MediaLogSink SetMediaLogSink(MediaLogSink sink) { return g_sink.exchange(sink, std::memory_order_acq_rel); }

HRESULT AttachModuleLogger(IComponentFactory* factory) {
  std::lock_guard<std::mutex> hold(g_attach_mutex);
  if (g_log_mgr.load() != nullptr) return S_OK;
  Zorvex::ILogMgr* mgr = nullptr;
  int64_t id = 0;
  const HRESULT hr = FWInitZOLogger2(factory, kLoggerName, kFileWriter, &mgr, &id);
  if (hr != S_OK || mgr == nullptr || id == 0) return hr != S_OK ? hr : E_FAIL;
  g_logger_id.store(id);
  g_log_mgr.store(mgr);
  return S_OK;
}

void DetachModuleLogger() {
  std::lock_guard<std::mutex> hold(g_attach_mutex);
  if (g_log_mgr.exchange(nullptr) == nullptr) return;
  FWReleaseZOLogger2(g_logger_id.exchange(0));
}

bool ModuleLoggerAttached() { return g_log_mgr.load() != nullptr; }

void MediaLog(const char* format, ...) {
  MediaLogSink sink = g_sink.load(std::memory_order_acquire);
  Zorvex::ILogMgr* mgr = g_log_mgr.load(std::memory_order_acquire);
  const int64_t id = g_logger_id.load(std::memory_order_acquire);
  const bool to_logger = mgr != nullptr && mgr->GetLogLevel(id) <= Zorvex::LogLevelTrace;
  if ((sink == nullptr && !to_logger) || format == nullptr) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  if (to_logger) mgr->WriteLog(id, text, static_cast<uint32_t>(std::strlen(text)), Zorvex::LogLevelTrace);
  if (sink != nullptr) sink(text);
}

}  // namespace wmultiavmp
