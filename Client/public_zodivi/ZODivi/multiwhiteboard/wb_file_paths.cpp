#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_file_paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "baselib/wstring_convert.h"

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"

namespace multiwhiteboard {

std::string WBBaseFileName(const std::string& name) {
  size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return "";
  return base;
}

std::string WBLocalFilePath(const std::string& folder, const std::string& name) {
  std::string base = WBBaseFileName(name);
  if (base.empty()) return "";
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + base;
}

namespace {

// Makes `path` as a folder (0700) unless a real folder is there already.
bool EnsureRealFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool RemoveTree(const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  bool ok = true;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    ok = RemoveTree(path + "/" + entry->d_name) && ok;
  }
  closedir(dir);
  return rmdir(path.c_str()) == 0 && ok;
}

}  // namespace

std::string WBMakeRecvFolder(const std::string& root, const _GUID& guid) {
  if (root.empty()) return "";
  // Straight below the whiteboard folder, where the windows look for a
  // picture by its GUID.
  std::string folder = root + (root.back() == '/' ? "" : "/") + GuidText(guid);
  if (folder.size() + 2 >= PATH_MAX) return "";
  if (!EnsureRealFolder(root) || !EnsureRealFolder(folder)) return "";
  return folder + "/";
}

bool Del_dir(const char* folder) {
  if (!folder || !*folder) return false;
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return RemoveTree(path);
}

std::wstring WBWideText(const std::string& text, size_t limit) {
  std::vector<wchar_t> out(limit, L'\0');
  if (!text.empty()) WBASELIB::ConvertUtf8ToUnicode(text.c_str(), out.data(), static_cast<int>(limit));
  out[limit - 1] = L'\0';
  return std::wstring(out.data());
}

std::string WBUtf8Text(const wchar_t* text, size_t limit) {
  if (text == nullptr || *text == L'\0') return std::string();
  std::vector<char> out(limit, '\0');
  WBASELIB::ConvertUnicodeToUtf8(text, out.data(), static_cast<int>(limit));
  out[limit - 1] = '\0';
  return std::string(out.data());
}

}  // namespace multiwhiteboard
