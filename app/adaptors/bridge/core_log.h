// The conference core's log as the user interface writes into it: one line
// of text, written as it is (a "%" in it is never read as a format). While
// the core has no logger (before the meeting data makes it, after it ends)
// the line goes nowhere.
//
// Threads: any (the core's logger is set before its threads start and
// cleared after they end).
#pragma once

namespace zvadaptors {

void WriteCoreLogLine(const char* text);

}  // namespace zvadaptors
