#include "Client/public_zodivi/ZODivi/WRecord/record_log.h"

#include <cstdarg>

#include "vezororod/framework/module_logger.h"

namespace wrecordfile {
namespace {

ModuleLogger& Logger() {
  static ModuleLogger logger("ZVRecord");
  return logger;
}

}  // namespace

RecordLogSink SetRecordLogSink(RecordLogSink sink) { return Logger().SetSink(sink); }

HRESULT AttachRecordLogger(IComponentFactory* factory) { return Logger().Attach(factory); }

void DetachRecordLogger() { Logger().Detach(); }

bool RecordLoggerAttached() { return Logger().Attached(); }

void RecordLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Logger().WriteV(format, args);
  va_end(args);
}

}  // namespace wrecordfile
