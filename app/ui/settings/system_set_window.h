// The general settings window: language, run at login, the sound settings
// button, microphone and speaker menus, camera and resolution with a live
// preview, and Cancel, OK and Save (the default button). The rules are in
// SystemSettings. The meeting window makes one, calls initDefaultCarema()
// and initVideoDeviceParam() before it shows, shows it from its menu with
// showZVWindow(), and hands it remote video changes (remoteSystemSet).
//
// Borrows everything it is given (all outlive it). Main thread only.
#pragma once

#include <array>

#include "app/ui/controls/zv_window_controller.h"
#include "platform/notification_hub.h"
#include "app/ui/settings/settings_widgets.h"
#include "app/ui/settings/system_settings.h"

class QCheckBox;
class QComboBox;

namespace zvsettings {

class DVNZVWndSystemSetCtrl : public zvcontrols::ZVWindowController {
 public:
  DVNZVWndSystemSetCtrl(SettingsStore& store, SettingsMedia& media, SettingsHost& host,
                        platform::UserDefaults& defaults, LanguageChoice languages, BootLauncher bootLauncher = {});

  void onBeforShowWindow() override;
  void languageChanged() override;
  void onAfterShowWindow() override;

  // For the meeting window.
  void initDefaultCarema() { sys_.initDefaultCarema(); }
  void initVideoDeviceParam() { sys_.initVideoDeviceParam(); }
  void initVideo() { sys_.initVideo(); }
  int32_t videoResolution() const { return sys_.videoResolution(); }
  void remoteSystemSet(const zvmodels::VideoParamObj& param) { sys_.remoteSystemSet(param); }
  // Closes the window without undoing a tried camera (meeting teardown).
  void closeWindow();
  // Cancels a visible window.
  void destroy();

  void onCancel();
  void onSure();
  void onOk();
  void onSoundSet() { sys_.onSoundSet(); }

  SystemSettings& settings() { return sys_; }

  struct Controls {
    QCheckBox* btn_RunWithSystem = nullptr;
    QComboBox* popBtn_Lan = nullptr;
    QPushButton* btn_Sound = nullptr;
    QComboBox* popBtn_Micro = nullptr;
    QComboBox* popBtn_Volume = nullptr;
    PreviewTileView* view_Video = nullptr;
    QComboBox* popBtn_Camera = nullptr;
    QComboBox* popBtn_Resolution = nullptr;
    QPushButton* btn_Cancel = nullptr;
    QPushButton* btn_Sure = nullptr;
    QPushButton* btn_Save = nullptr;
  };
  const Controls& controls() const { return c_; }

 private:
  void windowDidLoad();
  void initAudio();
  void showStoredAudioDevices();
  void show();
  void showMsg(const std::string& key);

  SettingsStore& store_;
  SettingsMedia& media_;
  SettingsDialog* dialog_;
  PreviewTileView* preview_;
  SystemSettings sys_;
  Controls c_;
  platform::NotificationHub::Token language_token_;
  std::array<QLabel*, 8> labels_{};
  QWidget* videoSection_ = nullptr;
};

}  // namespace zvsettings
