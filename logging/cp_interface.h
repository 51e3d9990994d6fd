// The logging service's one door to the operating system: a table of eleven
// functions (CPInterface). Messages, file writers and the log manager's
// clean-up call the active table through CP(), never the system directly, so
// a test can install a table of its own (a clock it sets, a fixed calendar)
// and drive date changes without waiting for midnight.
//
// InitCrossPlatformInterface activates g_linux_interface and creates the
// writer factory; UninitCrossPlatformInterface deletes the factory and
// deactivates the table. Both run on one thread, before any logger exists and
// after the last one is gone; tests swap g_cp_interface the same way. Every
// other use only reads the table, from any thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Zorvex {

class LogWriterFactory;

struct CPInterface {
  // Wall-clock seconds since the epoch, with microseconds as the fraction.
  double (*TimeNow)();
  // Local calendar time of a time in seconds (localtime_r).
  struct tm* (*LocalTime)(const time_t* seconds, struct tm* out);
  // The part of a path after its last '/'.
  const char* (*BaseName)(const char* path);
  // The calling thread's id as printed in log lines.
  uint64_t (*GetTID)();
  // vsnprintf and vswprintf.
  int (*FormatV)(char* buffer, size_t size, const char* format, va_list args);
  int (*FormatWideV)(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);
  // The folder logs and the clean-up live under, ending in '/'.
  const char* (*GetModulePath)();
  // Whether TERM names a terminal that shows ANSI colours.
  bool (*TerminalSupportsColor)();
  // Names of the real sub-folders of a folder (symbolic links excluded).
  void (*GetDirsUnderDir)(const char* folder, std::vector<std::string>& names);
  // Removes a folder and everything in it, never following symbolic links.
  void (*RemoveDir)(const char* folder);
  void (*Sleep)(uint32_t milliseconds);
};

// The table of this system.
extern const CPInterface g_linux_interface;
// The active table; null outside Init/Uninit.
extern const CPInterface* g_cp_interface;
// The writer factory made by InitCrossPlatformInterface; null otherwise.
extern LogWriterFactory* g_log_writer_factory;

// Activates g_linux_interface and creates the writer factory; a second call
// changes nothing.
void InitCrossPlatformInterface();
// Deletes the writer factory (clearing every pointer to it) and deactivates
// the table.
void UninitCrossPlatformInterface();

// The active table, or g_linux_interface when none is active: a writer used
// outside Init/Uninit still works instead of following a null pointer.
const CPInterface& CP();

double CP_TimeNow();
// The text after the last '/' (pointing into `path`); the whole path when it
// has none; "" for null.
const char* LinuxBaseName(const char* path);
uint64_t LinuxGetTID();
// The program's data folder (platform::DataFolder()) with a trailing '/'.
// Computed once: the data folder does not change while the process runs.
const char* LinuxGetModulePath();
// TERM is one of "xterm", "xterm-color", "xterm-256color", "screen",
// "linux", "cygwin".
bool LinuxTerminalSupportsColor();
// `names` is emptied, then filled with the folder's real sub-folders in the
// order the system lists them; a missing folder gives none. The folder may
// end with '/' or not.
void LinuxGetDirsUnderDir(const char* folder, std::vector<std::string>& names);
// Removes the folder tree. Symbolic links inside are removed themselves, their
// targets untouched; a null or empty path, or a path that is not a real
// folder (a file, a link), is left alone. Errors are ignored.
void LinuxRemoveDir(const char* folder);
// Sleeps the whole time, also across signals; computed in 64 bits.
void LinuxSleep(uint32_t milliseconds);

}  // namespace Zorvex
