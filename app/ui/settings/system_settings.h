// The general settings window's rules: the interface language, run at
// login, the camera and resolution menus with a live preview, Save, Cancel
// (which undoes a camera that was only tried), the default camera at the
// meeting's start, and a change of this client's video made remotely by
// another participant.
//
//   SystemSettings sys(store, media, host, preview, defaults, languages);
//   sys.windowDidLoad();
//   sys.onBeforShowWindow(); sys.onAfterShowWindow();
//   sys.onLanguageChoice(2);   // Simplified Chinese
//   sys.saveSystemSet();       // posts the language change once
//
// A new language is posted as "AppLanguageChanged" by `languages.post`, on
// which every open window re-texts itself.
//
// Borrows everything it is given. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/ui/controls/strings/language_rules.h"
#include "app/ui/settings/popup_entries.h"
#include "app/ui/settings/settings_ports.h"
#include "platform/user_defaults.h"

namespace zvsettings {

// The languages offered and the application's current one.
struct LanguageChoice {
  std::function<std::map<int64_t, zvcontrols::LanguageEntry>()> languages;
  std::function<std::string()> currentCode;
  std::function<void(const std::string&)> setCurrentCode;
  // Posts "AppLanguageChanged".
  std::function<void()> post;
  // The display text of a language's text key.
  std::function<std::string(const std::string&)> text;
};

// Run at login: turns the login entry on or off; false, with a text key
// of the message to show, when it could not.
using BootLauncher = std::function<bool(bool enable, std::string* messageKey)>;

class SystemSettings {
 public:
  SystemSettings(SettingsStore& store, SettingsMedia& media, SettingsHost& host, VideoTile& preview,
                 platform::UserDefaults& defaults, LanguageChoice languages, BootLauncher bootLauncher = {});
  SystemSettings(const SystemSettings&) = delete;
  SystemSettings& operator=(const SystemSettings&) = delete;

  std::function<void()> onChanged;
  // A message for the person (a text key), shown as a sheet.
  std::function<void(const std::string& key)> showMsg;

  void windowDidLoad();
  void onBeforShowWindow();
  void onAfterShowWindow();
  void initLan();
  void initVideo();
  void loadConfig();
  void loadVideoConfig();
  void loadCameraConfig(int64_t camera);

  const Popup& languages() const { return languages_; }
  const Popup& cameras() const { return cameras_; }
  const Popup& resolutions() const { return resolutions_; }
  bool resolutionEnabled() const { return resolution_enabled_; }
  bool previewVisible() const { return preview_visible_; }
  bool videoSectionVisible() const { return video_visible_; }
  bool runAtLogin() const { return run_at_login_; }
  int64_t selectCameraID() const { return select_camera_; }
  int32_t videoResolution() const { return video_resolution_; }

  void onLanguageChoice(int32_t tag);
  void onRunWithSystem(bool on) { run_at_login_ = on; }
  void onCameraChange(int32_t tag);
  void onResolutionChange(int32_t tag) { resolutions_.select(tag); }
  void onSoundSet();
  // Saving; answers whether it succeeded.
  bool saveSystemSet();
  // Cancel and the title-bar close: a camera only tried is undone.
  void onCancel();

  // The meeting window's calls before it shows, and on a remote change.
  void initDefaultCarema();
  void initVideoDeviceParam();
  void remoteSystemSet(const zvmodels::VideoParamObj& param);
  int64_t getDefaultCameraID();
  void setDefaultCameraID(int64_t index);

 private:
  void changed();

  SettingsStore& store_;
  SettingsMedia& media_;
  SettingsHost& host_;
  VideoTile& preview_;
  platform::UserDefaults& defaults_;
  LanguageChoice lang_;
  BootLauncher boot_;
  Popup languages_;
  Popup cameras_;
  Popup resolutions_;
  std::map<int64_t, zvcontrols::LanguageEntry> table_;
  bool resolution_enabled_ = true;
  bool preview_visible_ = true;
  bool video_visible_ = true;
  bool run_at_login_ = false;
  int64_t select_camera_ = 0;
  int32_t video_resolution_ = 0;
};

}  // namespace zvsettings
