// What every loopback server process of the project does around its own
// work: the stop signals, the data folder, the component framework in server
// mode with its session manager, and one whole output line per log call.
//
//   int main(int argc, char** argv) {
//     ...parse the options...
//     zorvextools::ServerFramework server("zorvex_session_echo");
//     if (!server.Start()) return 1;
//     ...register applications and listen on server.sessions()...
//     const int signal_number = server.WaitForStopSignal();
//     ...stop what uses the session manager...
//     return 0;  // the framework is released with `server`
//   }
//
// Threads: Start() blocks SIGINT and SIGTERM in the calling (main) thread
// before the framework starts its threads, so every thread inherits the
// mask and only WaitForStopSignal's sigwait receives them. Everything that
// borrows the session manager must be stopped before the ServerFramework
// goes (declare it after, or stop it explicitly).
#pragma once

#include <signal.h>

#include <cstdarg>

class IComponentFactory;
class ISessionManager2;

namespace zorvextools {

class ServerFramework {
 public:
  // `program` prefixes the messages on standard error.
  explicit ServerFramework(const char* program);
  ~ServerFramework();
  ServerFramework(const ServerFramework&) = delete;
  ServerFramework& operator=(const ServerFramework&) = delete;

  // Ignores SIGPIPE, blocks the stop signals, creates the data folder
  // (ZORVEX_DATA_DIR or the user's) and starts the framework over it in
  // server mode; false with the reason on standard error.
  bool Start();
  ISessionManager2* sessions() const { return sessions_; }
  // The framework's components (e.g. its socket layer), once started.
  IComponentFactory* factory() const { return factory_; }
  // Blocks until SIGINT or SIGTERM arrives; its number.
  int WaitForStopSignal();
  // "PROGRAM: message" on standard error.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  const char* program_;
  sigset_t stop_signals_{};
  IComponentFactory* factory_ = nullptr;
  ISessionManager2* sessions_ = nullptr;
  bool started_ = false;
};

// One line on standard output, whole and flushed, from any thread (the
// tests read the servers' output as it comes).
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLineV(const char* format, va_list args);

}  // namespace zorvextools
