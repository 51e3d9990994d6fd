// Run at login on a Linux desktop: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/zorvex.desktop" (XDG_CONFIG_HOME defaulting to
// "~/.config"), written whole through a temporary file and a rename, and
// removed to turn it off.
//
//   std::string why;
//   if (!SetAutostart(true, "/usr/bin/zorvex", &why)) ... // why says what failed
//
// Any thread; the file is the only shared state.
#pragma once

#include <string>

namespace zvsettings {

// The entry's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string AutostartFilePath();
// Whether the entry exists.
bool AutostartEnabled();
// Writes the entry starting `executable` (enable) or removes it. False with
// `error` set when there is no place for it, the executable is empty or not
// absolute, or the file could not be written or removed.
bool SetAutostart(bool enable, const std::string& executable, std::string* error);

}  // namespace zvsettings
