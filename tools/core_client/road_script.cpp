/*
 * Turns script text into a list of steps and gives roads two bounded ways to wait. Both waits keep
 * control on the calling thread and turn its loop in slices of at most 10 ms, checking for a stop
 * between slices.
 */
#include "tools/core_client/road_script.h"

#include <fstream>
#include <sstream>

namespace coreclient {

bool ParseRoadScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error) {
  std::string body = text;
  if (!text.empty() && text[0] == '@') {
    std::ifstream in(text.substr(1));
    if (!in) {
      *error = "cannot read the script file " + text.substr(1);
      return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    body = all.str();
  }
  steps->clear();
  std::string line;
  // Called at each separator. It empties the line for the next step and drops blank or
  // comment-only ones. A ';' ends a comment too: "a # x; b" gives steps a and b.
  auto flush = [&] {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    ScriptStep step;
    std::string word;
    while (words >> word) {
      if (step.command.empty()) {
        step.command = word;
      } else {
        step.args.push_back(word);
      }
    }
    if (!step.command.empty()) steps->push_back(std::move(step));
    line.clear();
  };
  for (char c : body) {
    if (c == ';' || c == '\n') {
      flush();
    } else {
      line += c;
    }
  }
  // The last step need not end with a separator.
  flush();
  return true;
}

bool RoadWait::Until(const std::function<bool()>& done) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the stop and the limit, so one that already holds succeeds even
  // then.
  while (!done()) {
    if ((stopped && stopped()) || std::chrono::steady_clock::now() >= end) return false;
    turn(std::chrono::milliseconds(10));
  }
  return true;
}

bool RoadWait::For(std::chrono::milliseconds span) const {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (stopped && stopped()) return false;
    turn(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace coreclient
