#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"

#include <cstdarg>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "vezororod/framework/module_logger.h"

namespace vncmp {
namespace {

ModuleLogger& Logger() {
  static ModuleLogger logger("vncmp");
  return logger;
}

// The users of the logger. Taken before the logger's own lock (attaching
// queries the framework, which never calls back into the sharing module
// while doing so).
WBASELIB::WPlainLock g_users_mutex;
int g_users GUARDED_BY(g_users_mutex) = 0;

}  // namespace

VncMPLogSink SetVncMPLogSink(VncMPLogSink sink) { return Logger().SetSink(sink); }
bool VncMPLoggerAttached() { return Logger().Attached(); }

VncMPLoggerUse::VncMPLoggerUse(IComponentFactory* factory) {
  WBASELIB::WAutoLock hold(&g_users_mutex);
  // A factory without a log center leaves the lines to the sink; the
  // count still pairs with the destructor.
  if (g_users++ == 0 && factory != nullptr) Logger().Attach(factory);
}

VncMPLoggerUse::~VncMPLoggerUse() {
  WBASELIB::WAutoLock hold(&g_users_mutex);
  if (--g_users == 0) Logger().Detach();
}

void VncMPLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Logger().WriteV(format, args);
  va_end(args);
}

}  // namespace vncmp
