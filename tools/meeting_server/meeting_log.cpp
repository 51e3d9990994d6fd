#include "tools/meeting_server/meeting_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

void MeetingLog(const char* format, ...) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> hold(mutex);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}
