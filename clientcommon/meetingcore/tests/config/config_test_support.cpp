/*
 * Gives the configuration tests temporary folders, whole-file helpers, a log capture and a data
 * folder of their own. The capture installs a plain function as the log sink, which appends to a
 * global list guarded by a mutex, so only one capture may live at a time. A global guard object
 * sets the data folder's environment variable during static initialization and removes the folder
 * it made at exit.
 */
#include "clientcommon/meetingcore/tests/config/config_test_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "baselib/wfile_helpers.h"
#include "clientcommon/meetingcore/config/config_log.h"

namespace configtest {

TempFolder::TempFolder() {
  // mkdtemp replaces the X characters in place, so the name must be a writable array.
  char name[] = "/tmp/zorvex-config-test-XXXXXX";
  if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempFolder::~TempFolder() {
  // A test may have left a folder read-only.
  chmod(path_.c_str(), 0700);
  WBASELIB::WRemoveDirectoryEx(path_.c_str());
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

int FileMode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {
std::mutex g_mutex;
std::vector<std::string>* g_lines = nullptr;
void Sink(const char* line) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A line that arrives after the capture has ended finds no list and is dropped.
  if (g_lines) g_lines->push_back(line);
}
}  // namespace

LogCapture::LogCapture() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The list is made before the sink is installed, so the first line already has a place to go.
  g_lines = new std::vector<std::string>();
  meetingcore::SetConfigLogSink(Sink);
}

LogCapture::~LogCapture() {
  meetingcore::SetConfigLogSink(nullptr);
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_lines;
  g_lines = nullptr;
}

std::vector<std::string> LogCapture::Lines() const {
  // The copy is made under the lock, so callers can walk it while other threads go on logging.
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines ? *g_lines : std::vector<std::string>();
}

bool LogCapture::Contains(const std::string& part) const {
  for (const std::string& l : Lines()) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace configtest

namespace {
// The configuration's module folder is the program's data folder: tests
// never use the user's own. When the runner did not give one, a temporary
// folder stands in for the whole run.
struct DataFolderGuard {
  std::string made;
  DataFolderGuard() {
    const char* given = getenv("ZORVEX_DATA_DIR");
    // A variable that is set but empty counts as not given.
    if (given && *given) return;
    char name[] = "/tmp/zorvex-config-data-XXXXXX";
    if (!mkdtemp(name)) return;
    made = name;
    setenv("ZORVEX_DATA_DIR", name, 1);
  }
  ~DataFolderGuard() {
    // Stays empty for a folder given by the runner, which is therefore never removed here.
    if (!made.empty()) WBASELIB::WRemoveDirectoryEx(made.c_str());
  }
};
DataFolderGuard g_data_folder_guard;
}  // namespace
