// One log line on standard output, whole, from any thread.
#pragma once

void MeetingLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
