// The local settings window: a tab column (audio, video), the audio panel
// over LocalAudioSettings, the video panel over LocalVideoSettings, and
// Apply, Cancel and Confirm. The meeting window makes one for the whole
// meeting; the video area's local-settings button opens it:
//
//   local.initLocalSystemSet();
//   local.showZVWindow();
//
// It follows the system's default audio devices from its creation until
// removeSystemAudioListen() (the meeting window's teardown) or its
// destruction: the notices "ZVAudioInputDeviceChangeNotification" and
// "ZVAudioOutputDeviceChangeNotification" of the application's notification
// hub; and it re-texts itself on the hub's "AppLanguageChanged".
//
// Borrows everything it is given (all outlive it). Main thread only.
#pragma once

#include <QPointer>

#include <array>
#include <memory>

#include "app/ui/controls/zv_window_controller.h"
#include "app/ui/settings/local_audio_settings.h"
#include "app/ui/settings/local_video_settings.h"
#include "app/ui/settings/settings_widgets.h"
#include "platform/notification_hub.h"

class QCheckBox;
class QComboBox;
class QSlider;
class QStackedWidget;

namespace zvsettings {

class DVNZVLocalSystemSetCtrl : public zvcontrols::ZVWindowController {
 public:
  DVNZVLocalSystemSetCtrl(SettingsStore& store, SettingsMedia& media, SettingsHost& host,
                          platform::OneShotTimers& timers, platform::UserDefaults& defaults);
  ~DVNZVLocalSystemSetCtrl() override;

  void initLocalSystemSet();
  void languageChanged() override;
  void removeSystemAudioListen();
  // Another participant set this client's parameters: shown at the next
  // opening, nothing now.
  void remoteAudioSetWithParameter(const zvmodels::AudioParamObj&) {}
  void remoteVideoSetWithParameter(const zvmodels::VideoParamObj&) {}

  void onAudioSetBtn();
  void onVideoSetBtn();
  void onApplyBtn();
  void onCancelBtn();
  void onConfirmBtn();

  LocalAudioSettings& audio() { return audio_; }
  LocalVideoSettings& video() { return video_; }
  bool audioPanelShown() const;

  // The controls, for tests and screenshots.
  struct Controls {
    ZVSystemSetButton* audioSetBtn = nullptr;
    ZVSystemSetButton* videoSetBtn = nullptr;
    QComboBox* microPopBtn = nullptr;
    QComboBox* volumePopBtn = nullptr;
    QComboBox* AudioCodePopBtn = nullptr;
    std::array<QCheckBox*, 5> switches{};  // auto level, AEC, AGC, ANS, VAD
    QPushButton* audioResetBtn = nullptr;
    PreviewTileView* videoView = nullptr;
    QComboBox* cameraPopBtn = nullptr;
    QComboBox* resolutionPopBtn = nullptr;
    std::array<QPushButton*, 4> modeBtns{};  // by mode value 0..3
    QWidget* customModeView = nullptr;
    QSlider* frameSlider = nullptr;
    QSlider* bitRateSlider = nullptr;
    QLabel* frameLab = nullptr;
    QLabel* bitRateLab = nullptr;
    QCheckBox* encoderModeBtn = nullptr;
    QPushButton* videoResetBtn = nullptr;
    QPushButton* applyBtn = nullptr;
    QPushButton* cancelBtn = nullptr;
    QPushButton* confirmBtn = nullptr;
  };
  const Controls& controls() const { return c_; }

 private:
  void windowDidLoad();
  void showAudio();
  void showVideo();
  // Apply enabled while the panels hold an edit that is not in force.
  void showApplyState();
  void addSystemAudioListen();

  SettingsMedia& media_;
  SettingsHost& host_;
  SettingsDialog* dialog_;
  PreviewTileView* preview_;
  LocalAudioSettings audio_;
  LocalVideoSettings video_;
  Controls c_;
  QStackedWidget* panels_ = nullptr;
  std::array<QLabel*, 8> labels_{};
  bool listening_ = false;
  platform::NotificationHub::Token input_token_;
  platform::NotificationHub::Token output_token_;
  platform::NotificationHub::Token language_token_;
};

}  // namespace zvsettings
