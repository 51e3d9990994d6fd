// Shared pieces of the configuration tests: a temporary folder removed at
// the end of the test, whole-file helpers and a capture of the
// configuration's log lines.
#pragma once

#include <string>
#include <vector>

namespace configtest {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
// Mode bits (permissions) of the file, or -1.
int FileMode(const std::string& path);
// Names of the entries in `folder`, sorted.
std::vector<std::string> Entries(const std::string& folder);

// Collects every configuration log line while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> Lines() const;
  // True when some line contains `part`.
  bool Contains(const std::string& part) const;
};

}  // namespace configtest
