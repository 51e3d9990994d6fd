// The line the data objects and their conversions write when they refuse or
// skip input (a missing record, an unterminated array, a key that does not
// fit). Lines go to the core's log unless a sink is installed; tests install
// one to see the lines.
//
// Threads: ModelsLog from any thread. SetModelsLogSink is meant for start-up
// and tests; the sink itself is called on the thread that logs.
#pragma once

namespace zvmodels {

using ModelsLogSink = void (*)(const char* line);

// Installs `sink` (nullptr: back to the core's log) and answers the previous
// one.
ModelsLogSink SetModelsLogSink(ModelsLogSink sink);

void ModelsLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zvmodels
