#include "app/ui/whiteboard/wb_ui_log.h"

#include <cstdarg>

#include "baselib/sink_log.h"

namespace wbui {

namespace {

WBASELIB::SinkLog& Channel() {
  static auto* channel = new WBASELIB::SinkLog("wbui");  // used until the process ends
  return *channel;
}

}  // namespace

void WBUILog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Channel().WriteV(format, args);
  va_end(args);
}

void SetWBUILogSink(std::function<void(const std::string&)> sink) { Channel().SetSink(std::move(sink)); }

}  // namespace wbui
