// One log line on standard output, whole, from any thread.
#pragma once

void MeetingLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Silences every line from now on (benchmarks that run a role in process).
void MeetingLogQuiet(bool quiet);
