#include "baselib/sink_log.h"

#include <cstdio>

namespace WBASELIB {

void SinkLog::WriteV(const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  WAutoLock hold(&lock_);
  if (sink_) {
    sink_(buffer);
  } else {
    std::fprintf(stderr, "%s: %s\n", name_, buffer);
  }
}

void SinkLog::SetSink(std::function<void(const std::string&)> sink) {
  WAutoLock hold(&lock_);
  sink_ = std::move(sink);
}

}  // namespace WBASELIB
