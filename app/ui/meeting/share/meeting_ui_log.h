// Where the meeting panels write their log lines: standard error by
// default, or a sink the owner (or a test) installs. Lines are written
// whole, one per call.
//
// Threads: any thread; the sink is called under the log's lock, so it must
// not log itself.
#pragma once

#include <functional>
#include <string>

namespace zvmeeting {

void MeetingUILog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An empty sink restores standard error.
void SetMeetingUILogSink(std::function<void(const std::string&)> sink);

}  // namespace zvmeeting
