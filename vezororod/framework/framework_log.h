// Where the framework's own diagnostic lines go: the framework logger.
//
// The framework's components (the component model, the memory allocator,
// the log center and the services that follow) write their lines through
// FW_LOG. A line goes to the framework logger, the logger "VezorOrod" of the
// logging service that FWInitZOLogger registers (the pair g_zo_log_mgr and
// g_zo_logger_id), when that logger exists and its level admits the line;
// until then, and after FWReleaseZOLogger, lines are dropped. Beside it a
// process (or a test) may install one sink that receives every finished
// line. A framework with neither costs one atomic load per line.
//
// Thread safety: FrameworkLog may be called from any thread (but not from
// inside a log writer of the logging service), also while the pair changes: SetFrameworkLogger and DetachFrameworkLogger wait until no
// line is being written through the old pair, so a log manager may be
// deleted once it is detached. SetFrameworkLogSink may be called from any
// thread; a line being written while the sink changes goes to the old or the
// new sink, never to a freed one, as long as a sink function stays callable
// after it is replaced.
#pragma once

#include <atomic>
#include <cstdint>

#include "logging/ilog_mgr.h"
#include "logging/log_types.h"

// The framework logger's log manager and id; null and 0 while none is
// registered. Read them for information only (tests, diagnostics); they
// change through FRAMEWORKSDK::SetFrameworkLogger and
// DetachFrameworkLogger, which keep the two consistent for FrameworkLog.
extern std::atomic<Zorvex::ILogMgr*> g_zo_log_mgr;
extern std::atomic<int64_t> g_zo_logger_id;

namespace FRAMEWORKSDK {

// Receives one formatted line (as the component wrote it, usually ending in
// "\n") with its level and the source name the component gave.
using FrameworkLogSink = void (*)(Zorvex::LogLevel level, const char* file, int line, const char* text);

// Installs `sink` (null removes it) and returns the one it replaces.
FrameworkLogSink SetFrameworkLogSink(FrameworkLogSink sink);

// Makes (log_mgr, logger_id) the framework logger; (null, 0) clears it.
// Returns once no line is being written through the previous pair.
void SetFrameworkLogger(Zorvex::ILogMgr* log_mgr, int64_t logger_id);
// Stops the framework logger writing through `log_mgr` (g_zo_log_mgr
// becomes null; the id stays for FWReleaseZOLogger) and returns once no line
// is being written through it: the owner of a log manager calls this before
// deleting it. True when the framework logger used `log_mgr`.
bool DetachFrameworkLogger(Zorvex::ILogMgr* log_mgr);

// Formats one line and hands it to the framework logger (when its level
// admits `level`) and to the sink; does nothing without either. Lines longer
// than 4095 bytes are cut.
void FrameworkLog(Zorvex::LogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace FRAMEWORKSDK

// One framework line at `level` from the component whose source name is
// `file` ("memoryallocator", "framework", ...).
#define FW_LOG(level, file, ...) ::FRAMEWORKSDK::FrameworkLog((level), (file), __LINE__, __VA_ARGS__)
