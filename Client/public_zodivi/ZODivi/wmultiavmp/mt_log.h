// Where the media transport's diagnostic lines go.
//
// Every line of the media transport is written through MT_LOG and begins
// "INF:", "WAR:" or "ERR:", the class and the operation. The lines reach the
// module logger "DUVUViz" once AttachModuleLogger registered it, and a test
// sink when one is installed; with neither, the text is not even formatted.
//
// Thread safety: MediaLog from any thread. Attach, detach and the sink may
// change while other threads write: a line then goes to the old or the new
// target, so a replaced sink function must stay callable.
#pragma once

#include <cstdint>

#include "baselib/wbasetype.h"

class IComponentFactory;

namespace wmultiavmp {

// Receives one formatted line (usually ending in "\n").
using MediaLogSink = void (*)(const char* text);

// Installs `sink` (null removes it) and returns the one it replaces.
MediaLogSink SetMediaLogSink(MediaLogSink sink);

// Registers "DUVUViz" (file writer) with the framework's log center; lines
// are written at level 2 while the logger's level lets them through. The
// result of the registration; a second call while attached gives 0.
HRESULT AttachModuleLogger(IComponentFactory* factory);
// Unregisters the module logger, if attached.
void DetachModuleLogger();
// True while the module logger is attached.
bool ModuleLoggerAttached();

// Formats one line; lines longer than 2047 bytes are cut.
void MediaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace wmultiavmp

#define MT_LOG(...) ::wmultiavmp::MediaLog(__VA_ARGS__)
