// The small script language of the driver's component roads
// (--files-script, --board-script, --share-script): one step per line or
// per ';', words split by blanks, '#' starts a comment to the end of its
// step. A value that begins with '@' names a file holding the script.
//
//   --files-script "mkdir Docs; upload /tmp/a.txt Docs; rename a.txt b.txt"
//
// Each road runs its steps in order, prints one line per step and stops at
// the first step that fails. Waits are bounded by the step limit and end
// early when a stop is requested (SIGINT/SIGTERM).
// Threads: the driver's main thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace coreclient {

// One step: its command word and its arguments.
struct ScriptStep {
  std::string command;
  std::vector<std::string> args;
};

// The steps of `text` (or of the file `text` names after '@'); false with
// `error` set when the file cannot be read.
bool ParseRoadScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error);

// How a road waits: `turn` runs the main loop once for at most the given
// time; `stopped` answers whether a stop was requested; `limit` bounds
// every single wait.
struct RoadWait {
  std::function<void(std::chrono::milliseconds)> turn;
  std::function<bool()> stopped;
  std::chrono::milliseconds limit{60000};

  // Turns the loop until `done`, the limit or a stop; the value of `done`.
  bool Until(const std::function<bool()>& done) const;
  // Turns the loop for `span` (less when a stop comes); false on a stop.
  bool For(std::chrono::milliseconds span) const;
};

}  // namespace coreclient
