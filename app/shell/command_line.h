// The zorvex command line: the program's own options, the two launch
// options ("-openConfigDataPath", "-resetConfigData", compared exactly),
// and a launch link (the first argument that is not an option). Anything
// else starting with "-" is reported and ignored: a desktop launcher that
// passes an option this version does not know must still start the client.
//
// Threads: pure function.
#pragma once

#include <string>
#include <vector>

#include "app/shell/app_delegate.h"

namespace zvshell {

struct ShellCommandLine {
  bool once = false;     // start, launch, stop at once (exit 0)
  bool version = false;  // print the version and exit
  bool help = false;
  LaunchOptions launch;
  std::string link;                  // "" when none
  std::vector<std::string> ignored;  // unknown options and extra arguments, reported
};

ShellCommandLine ParseShellCommandLine(const std::vector<std::string>& args);

inline constexpr const char* kShellUsage =
    "usage: zorvex [--once] [--version] [--help] [-openConfigDataPath] [-resetConfigData] [LINK]\n";

}  // namespace zvshell
