// The remote settings window: another participant's audio settings and, per
// camera, video settings, as that participant's client answered them; the
// rules are in RemoteSettings. The participant menu shows it and then calls
// setDwDstUserID(); the meeting window forwards the two answers.
//
//   remote.showZVWindow();
//   remote.setDwDstUserID(bob);
//   ... remote.OnAudioParamRep(bob, me, answer);
//
// Borrows everything it is given (all outlive it). Main thread only.
#pragma once

#include <array>

#include "app/ui/controls/zv_window_controller.h"
#include "platform/notification_hub.h"
#include "app/ui/settings/remote_settings.h"
#include "app/ui/settings/settings_widgets.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QSlider;
class QStackedWidget;

namespace zvsettings {

class DVNZVRemoteSystemSetCtrl : public zvcontrols::ZVWindowController {
 public:
  DVNZVRemoteSystemSetCtrl(RemoteSettingsCommands& commands, SettingsStore& store, SettingsMedia& media,
                           SettingsHost& host);

  void setDwDstUserID(uint64_t user);
  void OnAudioParamRep(uint64_t src, uint64_t dst, const zvmodels::RemoteAudioParamObj& param) {
    remote_.OnAudioParamRep(src, dst, param);
  }
  void OnVideoParamRep(uint64_t src, uint64_t dst, const zvmodels::RemoteVideoParamObj& param) {
    remote_.OnVideoParamRep(src, dst, param);
  }
  void languageChanged() override;
  void onAudioSetBtn();
  void onVideoSetBtn();
  void onApplyBtn() { remote_.onApplyBtn(); }
  void onCancelBtn() { dialog_->closeByCode(); }
  void onConfirmBtn();

  RemoteSettings& settings() { return remote_; }
  bool audioPanelShown() const;

  struct Controls {
    ZVSystemSetButton* audioSetBtn = nullptr;
    ZVSystemSetButton* videoSetBtn = nullptr;
    QComboBox* microPopBtn = nullptr;
    QComboBox* volumePopBtn = nullptr;
    QComboBox* AudioCodePopBtn = nullptr;
    QSlider* microSlider = nullptr;
    QSlider* volumeSlider = nullptr;
    std::array<QCheckBox*, 5> switches{};
    QPushButton* audioResetBtn = nullptr;
    QComboBox* cameraPopBtn = nullptr;
    QComboBox* resolutionPopBtn = nullptr;
    QComboBox* inputPopBtn = nullptr;
    QComboBox* encoderPopBtn = nullptr;
    QSlider* frameSlider = nullptr;
    QLabel* frameLab = nullptr;
    QSlider* bitRateSlider = nullptr;
    QLabel* bitRateLab = nullptr;
    QCheckBox* defaultCarameBtn = nullptr;
    QCheckBox* encoderModeBtn = nullptr;
    QCheckBox* showSystemTime = nullptr;
    QCheckBox* vslipBtn = nullptr;
    QCheckBox* denoiseBtn = nullptr;
    std::array<QPushButton*, 4> modeBtns{};
    QWidget* customModeView = nullptr;
    QPushButton* videoResetBtn = nullptr;
    QPushButton* applyBtn = nullptr;
    QPushButton* cancelBtn = nullptr;
    QPushButton* confirmBtn = nullptr;
  };
  const Controls& controls() const { return c_; }

 private:
  void windowDidLoad();
  void show();
  void placeModeButtons();

  SettingsHost& host_;
  SettingsDialog* dialog_;
  RemoteSettings remote_;
  Controls c_;
  platform::NotificationHub::Token language_token_;
  QStackedWidget* panels_ = nullptr;
  QGridLayout* modes_ = nullptr;
  std::array<QLabel*, 12> labels_{};
};

}  // namespace zvsettings
