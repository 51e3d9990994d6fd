// Where the record module's diagnostic lines go: the module's own logger,
// "ZVRecord", at level 2.
//
// The module registers the logger with the log center of the framework
// that asks it for a component (AttachRecordLogger, from the module's
// create entry) and lets it go when the framework finds the module
// unloadable, that is with no recorder left (DetachRecordLogger): the log
// center goes with its framework, and a later framework's components attach
// the logger to that framework's center. Without the logger and without a
// sink a line is not even formatted. Tests install a sink to see the lines.
//
// Thread safety: RecordLog from any thread; attach, detach and the sink
// from any thread (see ModuleLogger).
#pragma once

#include "baselib/wbasetype.h"

class IComponentFactory;

namespace wrecordfile {

using RecordLogSink = void (*)(const char* text);

// Installs `sink` (null removes it) and returns the one it replaces.
RecordLogSink SetRecordLogSink(RecordLogSink sink);
// Registers "ZVRecord" (file writer) with the factory's log center; 0 also
// when already registered.
HRESULT AttachRecordLogger(IComponentFactory* factory);
// Unregisters the logger, if registered.
void DetachRecordLogger();
bool RecordLoggerAttached();

void RecordLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace wrecordfile

#define RECORD_LOG(...) ::wrecordfile::RecordLog(__VA_ARGS__)
