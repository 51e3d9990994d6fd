// For tests of the media-time notes: a temporary file named by the notes'
// environment variable while the object lives (the variable is put back as
// it was, and the folder removed, when it goes), and the notes read back.
// Set it before the threads that note start, and let it go after they end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media_times.h"

namespace zorvex_test {

struct MediaNote {
  std::string kind;
  int64_t number = 0;
  int64_t ns = 0;
  uint64_t who = 0;
};

class MediaTimesNotes {
 public:
  MediaTimesNotes() {
    if (const char* was = getenv(platform::kMediaTimesVariable)) saved_ = was;
    char templ[] = "/tmp/zvmediatimesXXXXXX";
    const char* made = mkdtemp(templ);
    folder_ = made != nullptr ? made : "";
    path_ = folder_ + "/notes.txt";
    On();
  }
  ~MediaTimesNotes() {
    if (saved_) {
      setenv(platform::kMediaTimesVariable, saved_->c_str(), 1);
    } else {
      unsetenv(platform::kMediaTimesVariable);
    }
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  MediaTimesNotes(const MediaTimesNotes&) = delete;
  MediaTimesNotes& operator=(const MediaTimesNotes&) = delete;

  void On() { setenv(platform::kMediaTimesVariable, path_.c_str(), 1); }
  void Off() { unsetenv(platform::kMediaTimesVariable); }
  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }
  bool Exists() const { return std::filesystem::exists(path_); }

  // Every line of the file, and the ones that parse as notes (of `kind`
  // only, when given); `whole` turns false on a line that does not parse.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<MediaNote> Read(const std::string& kind = "", bool* whole = nullptr) const {
    std::vector<MediaNote> out;
    if (whole) *whole = true;
    for (const std::string& line : Lines()) {
      std::istringstream fields(line);
      MediaNote note;
      std::string rest;
      if (!(fields >> note.kind >> note.number >> note.ns >> note.who) || (fields >> rest)) {
        if (whole) *whole = false;
        continue;
      }
      if (kind.empty() || note.kind == kind) out.push_back(note);
    }
    return out;
  }

 private:
  std::optional<std::string> saved_;
  std::string folder_;
  std::string path_;
};

}  // namespace zorvex_test
