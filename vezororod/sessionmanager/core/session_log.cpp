/*
 * Formats the session layer's log lines and hands them to one process-wide sink, read once per
 * line so that a swap on another thread cannot turn the tested pointer null before the call.
 */
#include "vezororod/sessionmanager/core/session_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "baselib/wnet_helpers.h"

namespace WSESSION {
namespace {

std::atomic<SessionLogSink> g_sink{nullptr};

}  // namespace

SessionLogSink SetSessionLogSink(SessionLogSink sink) { return g_sink.exchange(sink, std::memory_order_acq_rel); }

void SessionLog(Zorvex::LogLevel level, const char* file, int line, const char* format, ...) {
  SessionLogSink sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr || format == nullptr) return;
  // On the stack, so threads logging at once share no buffer.
  char text[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  sink(level, file != nullptr ? file : "", line, text);
}

std::string DottedIP(uint32_t ip) {
  char text[WBASELIB::kIPStringSize] = {};
  WBASELIB::IPToString(ip, text);
  return text;
}

}  // namespace WSESSION
