// The zorvex program as a person of its own runs it in a test: a home,
// configuration, data and runtime folder of its own (two of them are two
// instances), on the test's display, with the sound devices and camera
// replaced by a tone and a made-up picture. Its widgets are read through
// the test-only widget dump (ZORVEX_TEST_WIDGET_DUMP, SIGUSR1); each test
// parses the dump into the shape it needs.
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/tests/program_run.h"
#include "tools/testing/process_harness.h"

namespace shelltest {

// The tab-separated fields of one dump line (a trailing tab is an empty
// last field).
inline std::vector<std::string> DumpFields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  if (!line.empty() && line.back() == '\t') out.emplace_back();
  return out;
}

// Starts the loopback meeting service on free ports of its own, with the
// demo accounts and rooms and the media and file roles a room's programs
// open as they enter; `extra` arguments are added. The front port (where a
// program logs in), or 0 when the service did not start.
inline int StartMeetingService(toolstest::ChildProcess& server, const std::vector<std::string>& extra = {}) {
  const int front = toolstest::FreeTcpPort();
  std::vector<std::string> args = {"--entrance",  std::to_string(toolstest::FreeTcpPort()),
                                   "--front",     std::to_string(front),
                                   "--room",      std::to_string(toolstest::FreeTcpPort()),
                                   "--media",     std::to_string(toolstest::FreeTcpPort()),
                                   "--media-udp", std::to_string(sessiontest::FreeLoopbackPort(SOCK_DGRAM)),
                                   "--files",     std::to_string(toolstest::FreeTcpPort()),
                                   "--demo",      ZORVEX_MEETING_DEMO};
  args.insert(args.end(), extra.begin(), extra.end());
  return server.Start(ZORVEX_MEETING_SERVER_EXE, args) ? front : 0;
}

class ProgramHome {
 public:
  // `prefix` names the folder made in the temporary folder.
  ProgramHome(std::string display, const std::string& prefix) : display_(std::move(display)) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    for (const char* sub : {"home", "runtime", "config", "share", "data"})
      std::filesystem::create_directories(root_ + "/" + sub);
    std::filesystem::permissions(root_ + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  ~ProgramHome() {
    run_.reset();
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  // Starts the program and waits until it runs (and takes SIGUSR1).
  // Starting again (after the last run ended) is the same person's next
  // start: the same folders, a new process.
  bool Start(const std::vector<std::string>& args, int limit_ms) {
    run_ = std::make_unique<ProgramRun>();
    dumps_ = 0;  // the new process counts its dumps from one
    return run_->Start(ZORVEX_BINARY, args, Env()) && run_->WaitFor("zorvex: running", limit_ms);
  }
  // A second program of the same person (same folders).
  bool StartAnother(ProgramRun* other, const std::vector<std::string>& args) {
    return other->Start(ZORVEX_BINARY, args, Env());
  }
  // The end of the program's output, for failure messages.
  std::string Tail() const {
    const std::string& out = run_->output();
    return out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
  }
  ProgramRun& run() { return *run_; }
  // Variables added to (or replacing) the program's environment; an empty
  // value unsets one.
  void SetEnv(const std::string& name, const std::string& value) { extra_env_[name] = value; }
  const std::string& root() const { return root_; }

  // Asks the program for its widgets: the dump's text, or nothing when the
  // program did not write it in time.
  std::optional<std::string> DumpText() {
    run_->Signal(SIGUSR1);
    if (!run_->WaitFor("widget tree written #" + std::to_string(++dumps_) + "\n", 20000)) return std::nullopt;
    std::ifstream in(root_ + "/dump.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Dumps (parsed by `Dump::Parse`) until `done` holds, waiting up to
  // `between_ms` for the program's next output between dumps (its state
  // moves with what it logs); the last dump, or nothing when the limit
  // passed.
  template <typename Dump>
  std::optional<Dump> DumpUntil(const std::function<bool(const Dump&)>& done, int limit_ms, int between_ms) {
    const int64_t end = NowMs() + limit_ms;
    while (NowMs() < end) {
      std::optional<std::string> text = DumpText();
      if (!text) return std::nullopt;
      Dump dump = Dump::Parse(*text);
      if (done(dump)) return dump;
      run_->WaitForOutput(between_ms);
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env = {{"HOME", root_ + "/home"},
                                              {"XDG_RUNTIME_DIR", root_ + "/runtime"},
                                              {"XDG_CONFIG_HOME", root_ + "/config"},
                                              {"XDG_DATA_HOME", root_ + "/share"},
                                              {"ZORVEX_DATA_DIR", root_ + "/data"},
                                              {"ZORVEX_TEST_WIDGET_DUMP", root_ + "/dump.txt"},
                                              // A tone and a made-up picture, never the machine's own devices.
                                              {"ZORVEX_AUDIO_BACKEND", "file"},
                                              {"ZORVEX_SYNTHETIC_CAMERA", "1"},
                                              {"DISPLAY", display_},
                                              {"QT_QPA_PLATFORM", ""}};
    for (const auto& [name, value] : extra_env_) env[name] = value;
    return env;
  }

  std::string display_;
  std::string root_;
  std::map<std::string, std::string> extra_env_;
  std::unique_ptr<ProgramRun> run_;
  int dumps_ = 0;
};

}  // namespace shelltest
