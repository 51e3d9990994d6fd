// The zorvex executable. Until the meeting application exists it starts the
// main run loop, the logging service and the component framework with its
// built-in services (from the data folder), logs what it started and runs
// until SIGINT or SIGTERM; then it releases everything and exits 0.
// "--once" starts, logs and stops at once; "--version" prints the version;
// "--help" tells what the program is and its options. An unknown option is
// named on standard error and the program exits 2 without starting.
//
// Threads: SIGINT and SIGTERM are blocked before any thread starts, so
// every thread inherits the mask and only the signal waiter receives them;
// it posts the stop to the main run loop.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "baselib/wstring_convert.h"
#include "logging/log_message.h"
#include "logging/log_mgr.h"
#include "platform/main_run_loop.h"
#include "platform/paths.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

constexpr const char* kVersion = "0.1";

constexpr const char* kUsage = "usage: zorvex [--once] [--version] [--help]\n";

constexpr const char* kHelp =
    "\n"
    "The zorvex meeting client. Until the meeting application exists it starts the main run loop, the\n"
    "logging service and the component framework with its services (from the data folder:\n"
    "$ZORVEX_DATA_DIR, else $XDG_DATA_HOME/zorvex or ~/.local/share/zorvex) and runs until SIGINT or\n"
    "SIGTERM stops it.\n"
    "\n"
    "Options:\n"
    "  --once     start, log and stop at once (exit 0)\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n"
    "\n"
    "Examples:\n"
    "  zorvex\n"
    "  zorvex --once\n";

// What the command line asks for; `error` set when it is refused.
struct CommandLine {
  bool once = false;
  bool version = false;
  bool help = false;
  std::string error;
};

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc && line.error.empty() && !line.help; ++i) {
    const std::string arg = argv[i];
    if (arg == "--once") {
      line.once = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else {
      line.error = arg.rfind("-", 0) == 0 ? "unknown option " + arg : "unexpected argument \"" + arg + "\"";
    }
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that closes a connection must not kill the process.
  signal(SIGPIPE, SIG_IGN);

  const CommandLine command_line = ParseCommandLine(argc, argv);
  if (!command_line.error.empty()) {
    std::fprintf(stderr, "zorvex: %s\n%s", command_line.error.c_str(), kUsage);
    return 2;
  }
  if (command_line.help) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  const bool once = command_line.once;
  if (command_line.version) {
    std::printf("zorvex %s\n", kVersion);
    return 0;
  }

  const std::string data = platform::DataFolder();
  if (!platform::EnsureFolder(data)) {
    std::fprintf(stderr, "zorvex: cannot create the data folder %s\n", data.c_str());
    return 1;
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // The main-thread bridge delivers on the process's main run loop.
  platform::MainRunLoop loop;
  loop.MakeMain();

  // The framework and its services, the logging service first; its own
  // lines go to the "VezorOrod" logger, configured by LogConfig.xml in the
  // data folder.
  std::vector<wchar_t> folder(data.size() + 1, L'\0');
  WBASELIB::ConvertUtf8ToUnicode(data.c_str(), folder.data(), static_cast<int>(folder.size()));
  IComponentFactory* factory = nullptr;
  const HRESULT started = FWInitFrameWorkFromPath(FALSE, nullptr, folder.data(), &factory);
  if (started < 0) {
    std::fprintf(stderr, "zorvex: the framework did not start (0x%08x)\n", static_cast<uint32_t>(started));
    return 1;
  }

  // The "zorvex" logger of the framework's log manager: console and dated,
  // scrambled files under the data folder's log/ folder.
  ILogCenter* log_center = nullptr;
  Zorvex::ILogMgr* log_mgr = nullptr;
  if (factory->QueryInterface(IID_ILogCenter, reinterpret_cast<void**>(&log_center)) >= 0) {
    log_mgr = log_center->GetLogMgr();
  }
  int64_t logger = 0;
  Zorvex::LoggerParam param;
  param.mode = Zorvex::LoggerModeFile | Zorvex::LoggerModeConsole;
  param.scramble = true;
  if (log_mgr != nullptr && param.SetFolder(data) && param.SetName("zorvex")) {
    logger = log_mgr->RegisterLogger(param, Zorvex::LogLevelInfo);
  }
  if (logger == 0) std::fprintf(stderr, "zorvex: cannot start the log in %s/log\n", data.c_str());

  int stop_signal = 0;
  std::thread waiter;
  if (!once) {
    platform::MainRunLoop::Handle handle = loop.GetHandle();
    waiter = std::thread([&stop_signals, &stop_signal, &loop, handle] {
      int signal_number = 0;
      while (sigwait(&stop_signals, &signal_number) != 0) {
      }
      handle.Post([&stop_signal, &loop, signal_number] {
        stop_signal = signal_number;
        loop.Stop();
      });
    });
  }

  loop.Post([&] {
    if (logger != 0) {
      ZO_LOG(log_mgr, logger, Zorvex::LogLevelInfo,
           "zorvex %s started: data folder %s, main run loop, log manager, logger \"zorvex\", framework with "
           "its services",
           kVersion, data.c_str());
    }
    if (once) {
      loop.Stop();
    } else {
      std::printf("zorvex: running; SIGINT or SIGTERM stops it\n");
      std::fflush(stdout);
    }
  });
  loop.Run();
  if (waiter.joinable()) waiter.join();
  if (stop_signal != 0 && logger != 0) {
    ZO_LOG(log_mgr, logger, Zorvex::LogLevelInfo, "zorvex: stopping on signal %d", stop_signal);
  }

  // Unregistering writes the logger's queued lines before it stops; the
  // log manager goes with the framework.
  if (logger != 0) log_mgr->UnregisterLogger(logger);
  if (log_center != nullptr) log_center->Release();
  factory->Release();
  FWReleaseFrameWork();
  std::printf("zorvex: services started and stopped; the meeting application is not built yet\n");
  return 0;
}
