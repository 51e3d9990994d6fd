#include "baselib/wfile_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "baselib/wpaths.h"

namespace WBASELIB {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir that counts an existing folder as success.
bool MakeFolder(const std::string& path, int* err) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  *err = errno;
  return *err == EEXIST && IsFolder(path);
}

// Removes everything inside the open folder `dir_fd` (which it closes),
// never following links. True when every entry went.
bool RemoveContents(int dir_fd) {
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    close(dir_fd);
    return false;
  }
  // Names first, removal after: removing while reading a folder may skip
  // entries.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  bool ok = true;
  int fd = dirfd(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW: should the entry turn into a link meanwhile, the open
      // fails rather than walking into the link's target.
      int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !RemoveContents(sub)) ok = false;
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    } else if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

}  // namespace

const char* GetModulePath(void* /*module*/) {
  // Every distinct answer is kept for the life of the process, so a pointer
  // handed out never dangles and concurrent callers never share a buffer
  // that is being rewritten.
  static std::mutex mutex;
  static std::set<std::string> answers;
  std::string folder = DataFolder();
  std::lock_guard<std::mutex> hold(mutex);
  auto [it, inserted] = answers.insert(folder + "/");
  if (inserted) EnsureFolder(folder);
  return it->c_str();
}

BOOL WCreateDirectoryEx(const char* path) {
  if (path == nullptr) return FALSE;
  size_t len = strnlen(path, kMaxPathBytes);
  if (len == 0 || len >= static_cast<size_t>(kMaxPathBytes)) return FALSE;
  std::string p(path, len);
  std::replace(p.begin(), p.end(), '\\', '/');

  // Walk up until a folder exists or can be made, then come back down.
  std::vector<size_t> missing;
  size_t end = p.size();
  for (;;) {
    std::string cur = p.substr(0, end);
    int err = 0;
    if (MakeFolder(cur, &err)) break;
    if (err != ENOENT) return FALSE;
    missing.push_back(end);
    size_t slash = cur.find_last_of('/');
    while (slash != std::string::npos && slash > 0 && cur[slash - 1] == '/') --slash;
    if (slash == std::string::npos || slash == 0) return FALSE;
    end = slash;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    int err = 0;
    if (!MakeFolder(p.substr(0, *it), &err)) return FALSE;
  }
  return TRUE;
}

BOOL WRemoveDirectoryEx(const char* path) {
  if (path == nullptr || path[0] == '\0') return TRUE;
  size_t len = strnlen(path, kMaxPathBytes);
  if (len >= static_cast<size_t>(kMaxPathBytes)) return FALSE;
  // Trailing slashes would make the system resolve a final link, so they
  // go; a path of nothing but slashes is the root, never removed.
  std::string p(path, len);
  while (!p.empty() && p.back() == '/') p.pop_back();
  if (p.empty()) return FALSE;
  int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link (ELOOP) or a file (ENOTDIR) is not ours to remove; a folder we
    // may not read may still be empty and removable.
    if (errno == ELOOP || errno == ENOTDIR) return FALSE;
    return rmdir(p.c_str()) == 0 ? TRUE : FALSE;
  }
  bool contents_gone = RemoveContents(fd);
  return rmdir(p.c_str()) == 0 && contents_gone ? TRUE : FALSE;
}

}  // namespace WBASELIB
