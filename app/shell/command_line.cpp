#include "app/shell/command_line.h"

namespace zvshell {

ShellCommandLine ParseShellCommandLine(const std::vector<std::string>& args) {
  ShellCommandLine line;
  for (const std::string& arg : args) {
    if (arg == "--once") {
      line.once = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "-openConfigDataPath") {
      line.launch.openConfigDataPath = true;
    } else if (arg == "-resetConfigData") {
      line.launch.resetConfigData = true;
    } else if (!arg.empty() && arg[0] == '-') {
      line.ignored.push_back(arg);
    } else if (line.link.empty() && !arg.empty()) {
      line.link = arg;
    } else {
      line.ignored.push_back(arg);
    }
  }
  return line;
}

}  // namespace zvshell
