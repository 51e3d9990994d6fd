/*
 * Works out the program's folders from environment variables, falling back on the user's home
 * folder or the location of the running executable. The data, configuration and documents paths go
 * through HomeFolder when no variable or user-dirs.dirs entry settles them. Nothing is cached, so
 * each call reads the environment again, and EnsureFolder is the one function here that changes
 * the file system.
 */
#include "baselib/wpaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace WBASELIB {
namespace {

// An unset variable and an empty one look the same to the callers, so both select the fallback.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A lone "/" survives, so the root folder does not turn into an empty path.
std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs the way xdg-user-dir does,
// without starting a program: a line XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string XdgDocumentsFromUserDirs(const std::string& home) {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    // Commented-out lines do not match the key. The first line that matches decides the answer;
    // later ones are not read.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Replaces the five characters of $HOME: with home "/home/u", "$HOME/Documents" becomes
    // "/home/u/Documents".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (value.empty() || value[0] != '/') return {};
    // "$HOME/" alone means the user disabled the folder; fall back.
    if (StripTrailingSlashes(value) == StripTrailingSlashes(home)) return {};
    return StripTrailingSlashes(value);
  }
  return {};
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return StripTrailingSlashes(home);
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buf[4096];
  // getpwuid_r also returns 0 when the user has no entry; only the null result tells that case
  // apart.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir)
    return StripTrailingSlashes(result->pw_dir);
  return "/tmp";
}

std::string DataFolder() {
  std::string over = Env("ZORVEX_DATA_DIR");
  if (!over.empty()) return StripTrailingSlashes(over);
  std::string xdg = Env("XDG_DATA_HOME");
  if (!xdg.empty() && xdg[0] == '/') return StripTrailingSlashes(xdg) + "/zorvex";
  return HomeFolder() + "/.local/share/zorvex";
}

std::string ConfigFolder() {
  std::string xdg = Env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return StripTrailingSlashes(xdg) + "/zorvex";
  return HomeFolder() + "/.config/zorvex";
}

std::string DocumentsFolder() {
  std::string home = HomeFolder();
  std::string docs = XdgDocumentsFromUserDirs(home);
  return docs.empty() ? home + "/Documents" : docs;
}

std::string ResourceFolder() {
  std::string over = Env("ZORVEX_RESOURCE_DIR");
  if (!over.empty()) return StripTrailingSlashes(over);
  char exe[4096];
  // readlink writes no terminator, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string exe_path(exe, static_cast<size_t>(n));
  std::string exe_folder = exe_path.substr(0, exe_path.rfind('/'));
  struct stat st {};
  std::string installed = exe_folder + "/../share/zorvex";
  if (stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return installed;
#if defined(ZORVEX_BUILD_DIR) && defined(ZORVEX_SOURCE_RESOURCE_DIR)
  std::string build = ZORVEX_BUILD_DIR;
  // The slash is part of the comparison, so with build folder "/src/build" an executable in
  // "/src/build2" does not match.
  if (exe_path.compare(0, build.size() + 1, build + "/") == 0 &&
      stat(ZORVEX_SOURCE_RESOURCE_DIR, &st) == 0 && S_ISDIR(st.st_mode))
    return ZORVEX_SOURCE_RESOURCE_DIR;
#endif
  return {};
}

bool EnsureFolder(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" gives "/a", then "/a/b" once find
    // returns npos.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST is also reported for a plain file, which is why the stat below has the last word.
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace WBASELIB
