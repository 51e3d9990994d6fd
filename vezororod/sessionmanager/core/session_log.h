// Where the session layer's diagnostic lines go.
//
// Every line of the session layer is written through SESSION_LOG, at level 2
// (TRACE) unless the line names another level. Until the session manager
// connects the layer to its logger the lines go nowhere: one sink receives
// every finished line, and the text is only formatted while a sink is
// installed, so a silent layer costs one atomic load per line. Tests install
// a sink to see the lines a fault produces.
//
// Thread safety: SessionLog from any thread. SetSessionLogSink from any
// thread; a line being written while the sink changes goes to the old or the
// new sink, so a replaced sink function must stay callable.
#pragma once

#include <cstdint>
#include <string>

#include "logging/log_types.h"

namespace WSESSION {

// Receives one formatted line (usually ending in "\n") with its level and
// the base name of the source file and the line that wrote it.
using SessionLogSink = void (*)(Zorvex::LogLevel level, const char* file, int line, const char* text);

// Installs `sink` (null removes it) and returns the one it replaces.
SessionLogSink SetSessionLogSink(SessionLogSink sink);

// Formats and hands one line to the sink; nothing without a sink. Lines
// longer than 4095 bytes are cut.
void SessionLog(Zorvex::LogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// An IPv4 address as the layer holds it (network order), dotted, for log
// lines.
std::string DottedIP(uint32_t ip);

}  // namespace WSESSION

// One session-layer line at TRACE, the layer's usual level.
#define SESSION_LOG(...) ::WSESSION::SessionLog(::Zorvex::LogLevelTrace, __FILE_NAME__, __LINE__, __VA_ARGS__)
// One session-layer line at an explicit level.
#define SESSION_LOG_LEVEL(level, ...) ::WSESSION::SessionLog((level), __FILE_NAME__, __LINE__, __VA_ARGS__)
