// The crash handler: on a fatal signal it writes, on its own alternate
// stack and with async-signal-safe calls only, the signal, the faulting
// address and the raw backtrace into a pending report in the crash folder,
// then lets the signal take the process down as it would have.
//
// At the next start HandlePendingCrashReports turns each pending report into
// a text file "CrashReporter/<yyyy-MM-dd HH:mm:ssZ>.crash" and removes it.
#pragma once

#include <string>
#include <vector>

namespace shellcrash {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
// `documents` is the data folder; pending reports go to
// documents/CrashReporter/pending. False when the folder cannot be made.
bool InstallCrashHandler(const std::string& documents);

// Turns pending reports into crash files; returns the files written.
// Unreadable pending reports are logged and dropped.
std::vector<std::string> HandlePendingCrashReports(const std::string& documents);

// The regular files directly inside documents/CrashReporter (folders and
// the pending area are left out), in name order.
std::vector<std::string> CrashDir(const std::string& documents);

}  // namespace shellcrash
