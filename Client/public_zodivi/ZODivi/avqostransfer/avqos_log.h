// Where the QoS layer's diagnostic lines go.
//
// The QoS layer writes every line through AVQOS_LOG; the text itself begins
// with "INF:", "WAR:" or "ERR:". The layer's owner connects it to the
// "AVQuality" logger by installing a sink; until then the lines go nowhere
// and are not even formatted, so a silent layer costs one atomic load per
// line. Tests install a sink to see the lines a fault produces.
//
// Thread safety: AVQosLog from any thread. SetAVQosLogSink from any thread;
// a line being written while the sink changes goes to the old or the new
// sink, so a replaced sink function must stay callable.
#pragma once

namespace avqos_transfer {

// Receives one formatted line (usually ending in "\n").
using AVQosLogSink = void (*)(const char* text);

// Installs `sink` (null removes it) and returns the one it replaces.
AVQosLogSink SetAVQosLogSink(AVQosLogSink sink);

// Formats and hands one line to the sink; nothing without a sink. Lines
// longer than 2047 bytes are cut.
void AVQosLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace avqos_transfer

#define AVQOS_LOG(...) ::avqos_transfer::AVQosLog(__VA_ARGS__)
