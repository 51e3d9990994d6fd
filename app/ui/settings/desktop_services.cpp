/*
 * Binds the settings windows to the running application and the desktop: the language choice as a
 * bundle of callbacks, run at login as one callback, and the sound settings as external programs.
 * The first two only build function objects, so their work happens when a window calls them.
 * OpenDesktopSoundSettings() acts at once, walking the list that SoundSettingsCommands() returns.
 */
#include "app/ui/settings/desktop_services.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/settings/autostart.h"
#include "platform/notification_hub.h"

namespace zvsettings {

LanguageChoice AppLanguageChoice(zvadaptors::ConfDataContainerAdaptor& data) {
  LanguageChoice choice;
  choice.languages = [] { return zvcontrols::ZVCommonString::instance().languageDictionary(); };
  // The getter and setter keep a reference to data, so it must outlive the returned choice.
  // Storing a code notifies nobody; listeners hear of it only through post.
  choice.currentCode = [&data] { return data.str_appLanCodeString; };
  choice.setCurrentCode = [&data](const std::string& code) { data.str_appLanCodeString = code; };
  choice.post = [] { platform::NotificationHub::Default().Post("AppLanguageChanged"); };
  // The language table names each language in its own script already.
  choice.text = [](const std::string& name) { return name; };
  return choice;
}

BootLauncher DesktopBootLauncher() {
  return [](bool enable, std::string* messageKey) {
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    // Only enabling needs the program's path; switching off goes on with an empty one. messageKey
    // is written on failure alone, without a null check, so callers must pass a valid pointer.
    if (enable && program.empty()) {
      *messageKey = "systempSetWnd_msg_LaunchHelperNotFound";
      return false;
    }
    std::string why;
    if (!SetAutostart(enable, program, &why)) {
      std::fprintf(stderr, "run at login: %s\n", why.c_str());
      *messageKey = "systempSetWnd_msg_SetLaunchHelperFail";
      return false;
    }
    return true;
  };
}

std::vector<std::vector<std::string>> SoundSettingsCommands() {
  return {{"pavucontrol"}, {"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"},
          {"xfce4-pulseaudio-plugin"}};
}

bool OpenDesktopSoundSettings() {
  for (const std::vector<std::string>& command : SoundSettingsCommands()) {
    const QString program = QStandardPaths::findExecutable(QString::fromStdString(command[0]));
    // A program that is not on the search path is skipped. With only gnome-control-center
    // installed, pavucontrol is passed over and "sound" becomes the single argument.
    if (program.isEmpty()) continue;
    QStringList args;
    for (size_t i = 1; i < command.size(); ++i) args << QString::fromStdString(command[i]);
    if (QProcess::startDetached(program, args)) return true;
  }
  return false;
}

}  // namespace zvsettings
