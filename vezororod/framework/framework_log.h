// Where the framework's own diagnostic lines go.
//
// The framework's components (the component model, the memory allocator and
// the services that follow) write their lines through FW_LOG. Until the
// framework logger is registered the lines go nowhere; a process (or a test)
// may install one sink that receives every finished line. The text is only
// formatted while a sink is installed, so a silent framework costs one atomic
// load per line.
//
// Thread safety: FrameworkLog may be called from any thread.
// SetFrameworkLogSink may be called from any thread; a line being written
// while the sink changes goes to the old or the new sink, never to a freed
// one, as long as a sink function stays callable after it is replaced.
#pragma once

#include <cstdint>

#include "logging/log_types.h"

namespace FRAMEWORKSDK {

// Receives one formatted line (as the component wrote it, usually ending in
// "\n") with its level and the source name the component gave.
using FrameworkLogSink = void (*)(Zorvex::LogLevel level, const char* file, int line, const char* text);

// Installs `sink` (null removes it) and returns the one it replaces.
FrameworkLogSink SetFrameworkLogSink(FrameworkLogSink sink);

// Formats and hands one line to the sink; does nothing without a sink.
// Lines longer than 4095 bytes are cut.
void FrameworkLog(Zorvex::LogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace FRAMEWORKSDK

// One framework line at `level` from the component whose source name is
// `file` ("memoryallocator", "framework", ...).
#define FW_LOG(level, file, ...) ::FRAMEWORKSDK::FrameworkLog((level), (file), __LINE__, __VA_ARGS__)
