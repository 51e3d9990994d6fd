#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace avqos_transfer {
namespace {

std::atomic<AVQosLogSink> g_sink{nullptr};

}  // namespace

AVQosLogSink SetAVQosLogSink(AVQosLogSink sink) { return g_sink.exchange(sink, std::memory_order_acq_rel); }

void AVQosLog(const char* format, ...) {
  AVQosLogSink sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr || format == nullptr) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  sink(text);
}

}  // namespace avqos_transfer
