// What the system settings window needs of the desktop and of the
// running application, for the meeting window to hand over:
//
//   DVNZVWndSystemSetCtrl sys(store, media, host, UserDefaults::Standard(),
//                             AppLanguageChoice(*data), DesktopBootLauncher());
//   bool opened = OpenDesktopSoundSettings();   // in SettingsHost
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/ui/settings/system_settings.h"

namespace zvsettings {

// The languages of the string table, the application's language code in
// the meeting data, "AppLanguageChanged" on the application's hub.
LanguageChoice AppLanguageChoice(zvadaptors::ConfDataContainerAdaptor& data);

// Run at login as an XDG autostart entry starting this program.
BootLauncher DesktopBootLauncher();

// The sound settings programs tried in order; the first that starts wins.
std::vector<std::vector<std::string>> SoundSettingsCommands();
// Starts the desktop's sound settings, detached; false when none started.
bool OpenDesktopSoundSettings();

}  // namespace zvsettings
