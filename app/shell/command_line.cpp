/*
 * Sorts the arguments in one pass from left to right: exact matches set flags, the first non-empty
 * word without a leading dash becomes the link, and what is left over goes to the ignored list in
 * its original order.
 */
#include "app/shell/command_line.h"

namespace zvshell {

namespace {

// Qt's own options that take a value; Qt removes them once it starts, but
// the line is also read before that.
bool IsQtOptionWithValue(const std::string& arg) {
  static const char* const kOptions[] = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                         "-display",  "-style",              "-stylesheet",    "-session",
                                         "-name",     "-title",              "-geometry",      "-qwindowgeometry",
                                         "-qwindowtitle", "-qwindowicon"};
  for (const char* option : kOptions) {
    if (arg == option) return true;
  }
  return false;
}

}  // namespace

ShellCommandLine ParseShellCommandLine(const std::vector<std::string>& args) {
  ShellCommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsQtOptionWithValue(arg)) {
      // Skips the value too, so that in "-style fusion" the word "fusion" is not taken for the
      // link. When the option comes last, the index passes the end and the loop stops.
      ++i;
      continue;
    }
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
      // A second link or an empty argument ends up here.
      line.ignored.push_back(arg);
    }
  }
  return line;
}

}  // namespace zvshell
