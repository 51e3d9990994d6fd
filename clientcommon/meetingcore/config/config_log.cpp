/*
 * Formats each line once, then hands it to the logger and the sink, whose atomic pointers the
 * setters exchange.
 */
#include "clientcommon/meetingcore/config/config_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "vezororod/framework/wlog_allocator.h"

namespace meetingcore {
namespace {
std::atomic<ConfigLogSink> g_sink{nullptr};
std::atomic<IWLog*> g_logger{nullptr};
}  // namespace

ConfigLogSink SetConfigLogSink(ConfigLogSink sink) { return g_sink.exchange(sink); }

void SetConfigLogger(IWLog* logger) { g_logger.store(logger); }

void ConfigLog(const char* format, ...) {
  ConfigLogSink sink = g_sink.load();
  IWLog* logger = g_logger.load();
  if (!sink && !logger) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  // Keeps at most 1023 characters and the ending zero.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Passed through "%s" so percent signs in the text are not formatted again.
  if (logger) logger->RealPrintA("%s", line);
  if (sink) sink(line);
}

}  // namespace meetingcore
