/*
 * Formats a line and hands it to one process-wide sink or, without one, to the core's log.
 */
#include "app/models/models_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "clientcommon/meetingcore/bus/desktop_log.h"

namespace zvmodels {

namespace {

std::atomic<ModelsLogSink> g_sink{nullptr};

}  // namespace

ModelsLogSink SetModelsLogSink(ModelsLogSink sink) { return g_sink.exchange(sink); }

void ModelsLog(const char* format, ...) {
  // vsnprintf cuts longer lines to 511 characters.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // One load serves both the test and the call, so a concurrent exchange cannot turn the pointer
  // null in between.
  if (ModelsLogSink sink = g_sink.load()) {
    sink(line);
    return;
  }
  DESKTOP_LOG("%s\n", line);
}

}  // namespace zvmodels
