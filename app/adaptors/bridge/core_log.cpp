#include "app/adaptors/bridge/core_log.h"

#include "clientcommon/meetingcore/bus/desktop_log.h"

namespace zvadaptors {

void WriteCoreLogLine(const char* text) {
  if (text == nullptr) return;
  if (IWLog* log = g_pDesktopLog) log->RealPrintA("%s", text);
}

}  // namespace zvadaptors
