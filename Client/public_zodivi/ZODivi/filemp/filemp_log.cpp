#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"

#include <cstdarg>
#include <mutex>

#include "vezororod/framework/logger_entry.h"
#include "vezororod/framework/wlog_allocator.h"

namespace filemp {

std::atomic<IWLog*> g_filemp_log{nullptr};

namespace {
std::mutex g_logger_mutex;
int g_holders = 0;  // components alive; under g_logger_mutex
}  // namespace

void OpenModuleLogger(IComponentFactory* factory) {
  std::lock_guard<std::mutex> hold(g_logger_mutex);
  ++g_holders;
  if (g_filemp_log.load() != nullptr || factory == nullptr) return;
  IWLog* log = nullptr;
  if (FWInitExLogger(factory, L"FileMP", 3, 3, &log) >= 0) g_filemp_log.store(log);
}

void ReleaseModuleLogger() {
  std::lock_guard<std::mutex> hold(g_logger_mutex);
  if (g_holders > 0) --g_holders;
  if (g_holders > 0) return;
  IWLog* log = g_filemp_log.exchange(nullptr);
  if (log != nullptr) FWReleaseExLogger(log);
}

void CloseModuleLogger() {
  std::lock_guard<std::mutex> hold(g_logger_mutex);
  IWLog* log = g_filemp_log.exchange(nullptr);
  if (log != nullptr) FWReleaseExLogger(log);
}

void Log(const char* format, ...) {
  IWLog* log = g_filemp_log.load();
  if (log == nullptr) return;
  va_list args;
  va_start(args, format);
  log->RealPrintA2(format, args);
  va_end(args);
}

}  // namespace filemp
