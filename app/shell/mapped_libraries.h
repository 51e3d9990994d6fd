// The shared libraries a process has mapped, read from /proc/self/maps:
// what a start loads is the start's largest cost after the first paint
// itself, so the program reports their number with its first paint (as
// does the minimal Qt program the start is compared with).
#pragma once

#include <fstream>
#include <set>
#include <string>

namespace zvshell {

// The distinct shared objects (".so" files) mapped into this process.
inline std::set<std::string> MappedLibraries() {
  std::set<std::string> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    const size_t name = path.rfind('/');
    if (path.find(".so", name) != std::string::npos) out.insert(std::move(path));
  }
  return out;
}

}  // namespace zvshell
