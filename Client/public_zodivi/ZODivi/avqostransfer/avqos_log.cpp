#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "logging/ilog_mgr.h"
#include "vezororod/framework/logger_entry.h"

namespace avqos_transfer {
namespace {

std::atomic<AVQosLogSink> g_sink{nullptr};
std::atomic<Zorvex::ILogMgr*> g_log_mgr{nullptr};
std::atomic<int64_t> g_logger_id{0};
std::mutex g_attach_mutex;

constexpr const char* kLoggerName = "AVQuality";
constexpr uint32_t kFileWriter = 1;

}  // namespace

AVQosLogSink SetAVQosLogSink(AVQosLogSink sink) { return g_sink.exchange(sink, std::memory_order_acq_rel); }

HRESULT AttachQosLogger(IComponentFactory* factory) {
  std::lock_guard<std::mutex> hold(g_attach_mutex);
  if (g_log_mgr.load() != nullptr) return S_OK;
  Zorvex::ILogMgr* mgr = nullptr;
  int64_t id = 0;
  const HRESULT hr = FWInitZOLogger2(factory, kLoggerName, kFileWriter, &mgr, &id);
  if (hr != S_OK || mgr == nullptr || id == 0) {
    // A registration that half worked still holds the log center.
    if (id != 0) FWReleaseZOLogger2(id);
    return hr != S_OK ? hr : E_FAIL;
  }
  g_logger_id.store(id);
  g_log_mgr.store(mgr);
  return S_OK;
}

void DetachQosLogger() {
  std::lock_guard<std::mutex> hold(g_attach_mutex);
  if (g_log_mgr.exchange(nullptr) == nullptr) return;
  FWReleaseZOLogger2(g_logger_id.exchange(0));
}

void AVQosLog(const char* format, ...) {
  AVQosLogSink sink = g_sink.load(std::memory_order_acquire);
  Zorvex::ILogMgr* mgr = g_log_mgr.load(std::memory_order_acquire);
  const int64_t id = g_logger_id.load(std::memory_order_acquire);
  const bool to_logger = mgr != nullptr && mgr->GetLogLevel(id) <= Zorvex::LogLevelTrace;
  if ((sink == nullptr && !to_logger) || format == nullptr) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  if (to_logger) mgr->WriteLog(id, text, static_cast<uint32_t>(std::strlen(text)), Zorvex::LogLevelTrace);
  if (sink != nullptr) sink(text);
}

}  // namespace avqos_transfer
