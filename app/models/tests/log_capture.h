// Collects the models' log lines for the life of one test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/models/models_log.h"

namespace zvmodels::testing {

// Takes over the models' log sink while it lives and puts the previous one back at the end. The
// lines are shared by all instances, so keep one alive at a time: an inner capture's destructor
// would also empty the outer one's lines.
class LogCapture {
 public:
  LogCapture() { previous_ = SetModelsLogSink(&LogCapture::Sink); }
  ~LogCapture() {
    // The sink goes back first, so that lines logged afterwards do not land in the store being
    // emptied.
    SetModelsLogSink(previous_);
    Clear();
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool Contains(const std::string& part) const {
    std::lock_guard<std::mutex> hold(Mutex());
    for (const std::string& line : Lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> hold(Mutex());
    return Lines().size();
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(Mutex());
    Lines().clear();
  }

 private:
  // The sink receives only the text and no object pointer, so lock and lines have to be static.
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Sink(const char* line) {
    std::lock_guard<std::mutex> hold(Mutex());
    Lines().emplace_back(line);
  }

  ModelsLogSink previous_ = nullptr;
};

}  // namespace zvmodels::testing
