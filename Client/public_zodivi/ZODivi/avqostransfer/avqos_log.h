// Where the QoS layer's diagnostic lines go.
//
// The QoS layer writes every line through AVQOS_LOG; the text itself begins
// with "INF:", "WAR:" or "ERR:". The QoS manager registers the "AVQuality"
// logger with the framework's log center when the layer starts
// (AttachQosLogger); lines are written at level 2 while that logger's level
// lets them through. Without the logger and without a sink the lines are not
// even formatted, so a silent layer costs two atomic loads per line. Tests
// install a sink to see the lines a fault produces.
//
// Thread safety: AVQosLog from any thread. SetAVQosLogSink, attach and
// detach from any thread; a line being written while they change goes to the
// old or the new target, so a replaced sink function must stay callable.
#pragma once

#include "baselib/wbasetype.h"

class IComponentFactory;

namespace avqos_transfer {

// Receives one formatted line (usually ending in "\n").
using AVQosLogSink = void (*)(const char* text);

// Installs `sink` (null removes it) and returns the one it replaces.
AVQosLogSink SetAVQosLogSink(AVQosLogSink sink);

// Registers "AVQuality" (file writer) with the framework's log center. The
// result of the registration; a second call while attached gives 0.
HRESULT AttachQosLogger(IComponentFactory* factory);
// Unregisters the logger, if attached.
void DetachQosLogger();

// Formats and hands one line to the sink; nothing without a sink. Lines
// longer than 2047 bytes are cut.
void AVQosLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace avqos_transfer

#define AVQOS_LOG(...) ::avqos_transfer::AVQosLog(__VA_ARGS__)
