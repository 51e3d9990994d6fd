/*
 * Implements the system functions behind the logging code and switches their table on and off.
 * Callers reach them through CP(), which hands out the active table, so a line such as the
 * LogMessage prefix takes clock, calendar, thread id and base name from one place.
 */
#include "logging/cp_interface.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "baselib/wbase_time.h"
#include "baselib/wfile_helpers.h"
#include "logging/log_writer.h"
#include "platform/paths.h"

namespace Zorvex {

// Holds only function addresses, so it is initialised at compile time and CP() can fall back on it
// even during static construction.
const CPInterface g_linux_interface = {
    CP_TimeNow,
    localtime_r,
    LinuxBaseName,
    LinuxGetTID,
    vsnprintf,
    vswprintf,
    LinuxGetModulePath,
    LinuxTerminalSupportsColor,
    LinuxGetDirsUnderDir,
    LinuxRemoveDir,
    LinuxSleep,
};

const CPInterface* g_cp_interface = nullptr;
LogWriterFactory* g_log_writer_factory = nullptr;

void InitCrossPlatformInterface() {
  g_cp_interface = &g_linux_interface;
  // An existing factory is kept, and Uninit will delete it, so it must come from new.
  if (!g_log_writer_factory) g_log_writer_factory = new LinuxLogWriterFactory();
}

void UninitCrossPlatformInterface() {
  // The factory's destructor clears LogWriterFactory::instance when it is
  // this factory.
  delete g_log_writer_factory;
  g_log_writer_factory = nullptr;
  g_cp_interface = nullptr;
}

const CPInterface& CP() {
  // Read once, so the null test and the dereference see the same pointer.
  const CPInterface* active = g_cp_interface;
  return active ? *active : g_linux_interface;
}

double CP_TimeNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Integer division drops the part below a microsecond: 1999 ns adds 0.000001.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec / 1000) * 0.000001;
}

const char* LinuxBaseName(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// This is the pthread handle, not the kernel's thread id.
uint64_t LinuxGetTID() { return static_cast<uint64_t>(pthread_self()); }

const char* LinuxGetModulePath() {
  static const std::string path = platform::DataFolder() + "/";
  return path.c_str();
}

bool LinuxTerminalSupportsColor() {
  const char* term = std::getenv("TERM");
  if (!term || !*term) return false;
  static const char* const kColorTerminals[] = {"xterm",  "xterm-color", "xterm-256color",
                                                "screen", "linux",       "cygwin"};
  for (const char* known : kColorTerminals) {
    // The whole name must match: "screen-256color" gives false.
    if (std::strcmp(term, known) == 0) return true;
  }
  return false;
}

void LinuxGetDirsUnderDir(const char* folder, std::vector<std::string>& names) {
  names.clear();
  if (!folder || !*folder) return;
  DIR* dir = opendir(folder);
  if (!dir) return;
  // The descriptor belongs to dir; closedir closes it.
  int fd = dirfd(dir);
  while (struct dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    // Names resolve relative to fd, so no path is joined; an entry that vanished since readdir
    // fails here and is skipped.
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      names.emplace_back(entry->d_name);
  }
  closedir(dir);
}

void LinuxRemoveDir(const char* folder) {
  // Never follows symbolic links and refuses "/" and over-long paths.
  WBASELIB::WRemoveDirectoryEx(folder);
}

void LinuxSleep(uint32_t milliseconds) { WBASELIB::Sleep(milliseconds); }

}  // namespace Zorvex
