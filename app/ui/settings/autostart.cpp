/*
 * Turns start at login on and off by writing or deleting one desktop entry, whose existence is the
 * whole state. All three public functions get the path from AutostartFilePath, which reads the
 * environment anew on each call.
 */
#include "app/ui/settings/autostart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace zvsettings {

namespace {

std::string EnvOr(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// A desktop entry's Exec value quotes arguments that hold anything but
// plain characters; backslash, quote, dollar and backtick are escaped.
std::string QuotedExec(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // For example, /opt/a$b/run becomes "/opt/a\$b/run", quotes included.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string AutostartFilePath() {
  std::string base = EnvOr("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative value.
  if (base.empty() || base[0] != '/') {
    const std::string home = EnvOr("HOME");
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/autostart/zorvex.desktop";
}

bool AutostartEnabled() {
  const std::string path = AutostartFilePath();
  std::error_code ec;
  // The error_code overload does not throw on a file system error; a failed lookup counts as not
  // enabled.
  return !path.empty() && std::filesystem::exists(path, ec);
}

bool SetAutostart(bool enable, const std::string& executable, std::string* error) {
  std::string ignored;
  // Lets the code below write a reason without testing for a null error each time. On success the
  // caller's string is left unchanged.
  std::string& why = error != nullptr ? *error : ignored;
  const std::string path = AutostartFilePath();
  if (path.empty()) {
    why = "no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)";
    return false;
  }
  std::error_code ec;
  if (!enable) {
    // Removing a file that is not there sets no error, so turning autostart off twice succeeds
    // both times.
    std::filesystem::remove(path, ec);
    if (ec) {
      why = "cannot remove " + path + ": " + ec.message();
      return false;
    }
    return true;
  }
  // A line break in the path would end the Exec line early and make the rest a line of its own in
  // the entry.
  if (executable.empty() || executable[0] != '/' || executable.find('\n') != std::string::npos) {
    why = "no absolute path of the program to start";
    return false;
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) {
    why = "cannot create the autostart folder: " + ec.message();
    return false;
  }
  // Placed beside the target so that the rename stays within one folder and replaces an old entry
  // in a single step.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zorvex\n"
           "Exec="
        << QuotedExec(executable)
        << "\n"
           "X-GNOME-Autostart-enabled=true\n";
    out.flush();
    // Tested after the flush, so this one check covers a failed open as well as a failed write,
    // such as on a full disk.
    if (!out) {
      why = "cannot write " + temp;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  // The inner block has closed the stream by now, so the complete file is what gets renamed.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    why = "cannot rename " + temp + ": " + std::strerror(errno);
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace zvsettings
