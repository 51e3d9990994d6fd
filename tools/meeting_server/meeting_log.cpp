#include "tools/meeting_server/meeting_log.h"

#include <cstdarg>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::atomic<bool> g_quiet{false};
}  // namespace

void MeetingLogQuiet(bool quiet) { g_quiet.store(quiet); }

void MeetingLog(const char* format, ...) {
  if (g_quiet.load(std::memory_order_relaxed)) return;
  static std::mutex mutex;
  std::lock_guard<std::mutex> hold(mutex);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}
