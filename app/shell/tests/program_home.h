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

#include "app/shell/tests/program_folders.h"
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

// The folders with the program that runs in them, read through its
// widget dump, with the sound devices and camera replaced.
class ProgramHome : public ProgramFolders {
 public:
  ProgramHome(std::string display, const std::string& prefix) : ProgramFolders(std::move(display), prefix) {
    SetEnv("ZORVEX_TEST_WIDGET_DUMP", root() + "/dump.txt");
    // A tone and a made-up picture, never the machine's own devices.
    SetEnv("ZORVEX_AUDIO_BACKEND", "file");
    SetEnv("ZORVEX_SYNTHETIC_CAMERA", "1");
  }
  ~ProgramHome() { run_.reset(); }  // the program ends before its folders go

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

  // Asks the program for its widgets: the dump's text, or nothing when the
  // program did not write it in time.
  std::optional<std::string> DumpText() {
    run_->Signal(SIGUSR1);
    if (!run_->WaitFor("widget tree written #" + std::to_string(++dumps_) + "\n", 20000)) return std::nullopt;
    return ReadWholeFile(root() + "/dump.txt");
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
  std::unique_ptr<ProgramRun> run_;
  int dumps_ = 0;
};

}  // namespace shelltest
