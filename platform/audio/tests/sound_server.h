// Real sound servers that a test starts and stops, without a sound card.
//
// JackDummyServer: jackd2 with its dummy driver under a private server name
// (JACK_DEFAULT_SERVER points the test process at it). Its clock runs the
// PortAudio JACK streams; Connect joins any two ports, so a program's output
// port wired to its own input port makes a capture/playback loop.
//
// PulseNullServer: a PulseAudio daemon in a private runtime folder with one
// null sink ("zvnull") and its monitor source; PULSE_SERVER points the test
// process at it.
//
// Each server is a child of the thread that started it and ends with it, so
// that a test process killed before its tear-down leaves no server running.
//
// Both are stopped, and their folders removed, by the destructor. When a
// server cannot start here, Start returns false and `error()` says why, so
// the test can skip naming the cause.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zorvex_test {

class JackDummyServer {
 public:
  JackDummyServer() = default;
  ~JackDummyServer();
  // rate and period (frames) of the dummy driver.
  bool Start(int rate = 48000, int period = 480, int channels = 2);
  void Stop();
  bool Connect(const std::string& from, const std::string& to);
  bool Disconnect(const std::string& from, const std::string& to);
  // The server's port names (jack_lsp).
  std::vector<std::string> Ports();
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  int period() const { return period_; }
  int rate() const { return rate_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
  int period_ = 0;
  int rate_ = 0;
};

class PulseNullServer {
 public:
  PulseNullServer() = default;
  ~PulseNullServer();
  bool Start();
  void Stop();
  // "unix:<folder>/native".
  const std::string& server() const { return server_; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  // Its runtime folder (Stop removes it).
  const std::string& folder() const { return dir_; }

 private:
  std::string dir_;
  std::string server_;
  std::string error_;
  pid_t pid_ = -1;
  // PULSE_RUNTIME_PATH as it was before Start, put back by Stop.
  bool runtime_path_set_ = false;
  bool had_runtime_path_ = false;
  std::string old_runtime_path_;
};

// Runs a program with arguments, waits for it; its exit status (-1 when it
// could not run). Output goes to /dev/null.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace zorvex_test
