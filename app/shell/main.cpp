// The zorvex executable. Until the meeting application exists it starts the
// base services that have been built (the main run loop and the logging
// service), logs what it started and stops them again, exiting 0.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "logging/log_message.h"
#include "logging/log_mgr.h"
#include "platform/main_run_loop.h"
#include "platform/paths.h"

namespace {

constexpr const char* kVersion = "0.1";

}  // namespace

int main(int argc, char** argv) {
  // A peer that closes a connection must not kill the process.
  signal(SIGPIPE, SIG_IGN);

  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zorvex %s\n", kVersion);
      return 0;
    }
  }

  const std::string data = platform::DataFolder();
  if (!platform::EnsureFolder(data)) {
    std::fprintf(stderr, "zorvex: cannot create the data folder %s\n", data.c_str());
    return 1;
  }

  // The main-thread bridge delivers on the process's main run loop.
  platform::MainRunLoop loop;
  loop.MakeMain();

  // The logging service: lines of the "zorvex" logger go to the console and
  // to dated, scrambled files under the data folder's log/ folder.
  Zorvex::ILogMgr* log_mgr = Zorvex::InitZOLog();
  Zorvex::LoggerParam param;
  param.mode = Zorvex::LoggerModeFile | Zorvex::LoggerModeConsole;
  param.scramble = true;
  int64_t logger = 0;
  if (param.SetFolder(data) && param.SetName("zorvex")) {
    logger = log_mgr->RegisterLogger(param, Zorvex::LogLevelInfo);
  }
  if (logger == 0) std::fprintf(stderr, "zorvex: cannot start the log in %s/log\n", data.c_str());

  loop.Post([&] {
    ZO_LOG(log_mgr, logger, Zorvex::LogLevelInfo,
           "zorvex %s started: data folder %s, main run loop, log manager, logger \"zorvex\"",
           kVersion, data.c_str());
    loop.Stop();
  });
  loop.Run();

  // Unregistering writes the logger's queued lines before it stops.
  log_mgr->UnregisterLogger(logger);
  Zorvex::UninitZOLog();
  std::printf("zorvex: base services started and stopped; the meeting application is not built yet\n");
  return 0;
}
