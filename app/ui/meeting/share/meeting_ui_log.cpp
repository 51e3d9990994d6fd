#include "app/ui/meeting/share/meeting_ui_log.h"

#include <cstdarg>

#include "baselib/sink_log.h"

namespace zvmeeting {

namespace {

WBASELIB::SinkLog& Channel() {
  static auto* channel = new WBASELIB::SinkLog("meeting");  // used until the process ends
  return *channel;
}

}  // namespace

void MeetingUILog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Channel().WriteV(format, args);
  va_end(args);
}

void SetMeetingUILogSink(std::function<void(const std::string&)> sink) { Channel().SetSink(std::move(sink)); }

}  // namespace zvmeeting
