/*
 * Formats each line into a fixed local buffer before taking the lock, then passes it to the
 * installed sink, or to standard error when there is none, while the lock is held, so lines from
 * different threads do not mix.
 */
#include "app/ui/meeting/share/meeting_ui_log.h"

#include <cstdarg>
#include <cstdio>

#include "baselib/wlock.h"

namespace zvmeeting {

namespace {

struct LogState {
  WBASELIB::WLock lock;
  std::function<void(const std::string&)> sink GUARDED_BY(lock);
};

LogState& State() {
  static LogState* state = new LogState;  // used until the process ends
  return *state;
}

}  // namespace

void MeetingUILog(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Longer output is cut to 1023 characters plus the terminator.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  LogState& state = State();
  WBASELIB::WAutoLock hold(&state.lock);
  if (state.sink) {
    state.sink(buffer);
  } else {
    std::fprintf(stderr, "meeting: %s\n", buffer);
  }
}

void SetMeetingUILogSink(std::function<void(const std::string&)> sink) {
  LogState& state = State();
  WBASELIB::WAutoLock hold(&state.lock);
  state.sink = std::move(sink);
}

}  // namespace zvmeeting
