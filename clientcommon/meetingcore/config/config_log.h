// Where the configuration code writes its diagnostic lines.
//
// The core's desktop logger does not exist while the configuration is read
// at start-up, so lines go to whatever logger the owner installs later
// (SetConfigLogger) and, beside it, to one sink a process or a test may
// install (SetConfigLogSink). With neither, lines are dropped.
//
// Thread safety: ConfigLog may be called from any thread; the setters may be
// called at any time, and a line being written while they change goes to
// the old or the new target. A logger stays owned by the caller, which
// clears it (SetConfigLogger(nullptr)) before releasing it.
#pragma once

class IWLog;

namespace meetingcore {

using ConfigLogSink = void (*)(const char* line);

// Installs `sink` (null removes it); returns the one it replaces.
ConfigLogSink SetConfigLogSink(ConfigLogSink sink);
// Installs the logger every line is also written to (unfiltered); null
// removes it.
void SetConfigLogger(IWLog* logger);

void ConfigLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace meetingcore
