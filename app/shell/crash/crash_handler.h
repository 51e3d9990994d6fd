// The crash handler: on a fatal signal it writes, on its own alternate
// stack and with async-signal-safe calls only, the signal, the faulting
// address and the raw backtrace into a pending report in the crash folder,
// then lets the signal take the process down as it would have.
//
// At the next start HandlePendingCrashReports turns each pending report into
// a text file "CrashReporter/<yyyy-MM-dd HH:mm:ssZ>.crash" and removes it.
//
// The data folder is the user's: whatever else lies there (a link to
// /etc/shadow named like a crash file, a sparse file of gigabytes, a FIFO)
// is not ours. Only regular files carrying the names this code gives are
// read, never through a symbolic link nor when the file has another name
// too (a hard link to a file elsewhere passes every other check), and
// never more than a report can hold, so that neither the start nor an
// upload takes someone's file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace shellcrash {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
// `documents` is the data folder; pending reports go to
// documents/CrashReporter/pending. False when the folder cannot be made.
bool InstallCrashHandler(const std::string& documents);

// The largest pending report taken; the handler writes a few kilobytes.
inline constexpr size_t kMaxReportBytes = 1u << 20;
// The largest crash file an upload takes (a report and its header).
inline constexpr size_t kMaxCrashFileBytes = kMaxReportBytes + 4096;
// Pending reports handled at one start; the rest wait for later starts, so
// a folder of thousands never holds the start for long.
inline constexpr size_t kMaxReportsPerStart = 16;

// Turns pending reports into crash files; returns the files written.
// Unreadable pending reports (too large, not regular files, damaged) are
// logged and dropped without being read.
std::vector<std::string> HandlePendingCrashReports(const std::string& documents);

// The crash files directly inside documents/CrashReporter: regular files
// (not symbolic links) whose names are those HandlePendingCrashReports
// gives, in name order.
std::vector<std::string> CrashDir(const std::string& documents);

// The names this code writes: "<seconds>-<pid>.report" for a pending report,
// "yyyy-MM-dd HH:mm:ss+zzzz[-n].crash" for a crash file.
bool IsPendingReportName(const std::string& name);
bool IsCrashFileName(const std::string& name);

// The contents of the regular file `path`, opened without following a
// symbolic link (nor waiting on a FIFO); nothing when it is not a regular
// file, has more than one link (a hard link to a file elsewhere) or holds
// more than `max_bytes`. The size is checked before a byte is read.
std::optional<std::string> ReadOwnFile(const std::string& path, size_t max_bytes);

// ReadOwnFile's checks without the read: a descriptor of `path` (close it)
// and, in `size`, what it held when opened; -1 when ReadOwnFile would give
// nothing.
int OpenOwnFile(const std::string& path, size_t max_bytes, size_t* size);

}  // namespace shellcrash
