// DVNZVViewStatusBarCtrl: the strip at the bottom of the meeting window:
// the room name (opening a small room-information window), the microphone
// and speaker with their volume sliders, the network quality as an image
// with a tool tip, an optional hot line, and a tip window when the network
// is lost (shown once per loss). Every 5 s it checks the network and asks
// the data area to restart its desktop viewers if they need it; 0.15 s
// after the system's volume changes it reads the volumes again. A system
// level that cannot be read (no mixer) is unknown: the slider keeps the
// last good level (at first the meeting's stored one) and nothing unknown
// is saved or sent to the meeting's audio device.
//
// Timers run on the injected clock. What the widget shows is look();
// on_changed is called after each change.
//
// Owned by the main window. Main thread only; resetVolumeSlider is called
// from the main thread by the notification hub's delivery.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/meeting/statusbar/status_bar_ports.h"
#include "platform/notification_hub.h"
#include "platform/one_shot_timers.h"

namespace zvmeeting {

// Image-state-button states.
enum ButtonState : int { kButtonDisabled = 0, kButtonOn = 1, kButtonOff = 2 };

struct StatusBarLook {
  int camera = kButtonDisabled;
  bool cameraHidden = true;
  int micro = kButtonDisabled;
  int volume = kButtonDisabled;
  int microSlider = 0;
  int volumeSlider = 0;
  // The system's level could not be read: the slider shows the meeting's
  // stored level, and the tip says why.
  bool microLevelUnknown = false;
  bool volumeLevelUnknown = false;
  std::string levelUnknownTip;
  std::string roomButtonTitle;
  std::string roomName, roomID, onlineCount, role;
  std::string captionRoomName, captionRoomID, captionOnlineCount, captionRole, roomInfoTitle;
  bool roomInfoVisible = false;
  bool hotLineHidden = false;
  std::string hotLine;
  std::string netImage;
  std::string netTooltip;
  bool tipVisible = false;
  std::string tipText, tipButton;
  bool hidden = false;
};

class DVNZVViewStatusBarCtrl {
 public:
  static constexpr double kNetCheckSeconds = 5.0;
  static constexpr double kVolumeRereadSeconds = 0.15;

  struct Deps {
    StatusBarMeeting* meeting = nullptr;
    StatusBarSystemSound* sound = nullptr;
    // A fresh audio device per use; null when the meeting has none.
    std::function<std::unique_ptr<StatusBarAudioDevice>()> makeAudioDevice;
    platform::OneShotTimers* clock = nullptr;
    std::function<std::string(const std::string&)> text;
  };

  explicit DVNZVViewStatusBarCtrl(Deps deps);
  ~DVNZVViewStatusBarCtrl();
  DVNZVViewStatusBarCtrl(const DVNZVViewStatusBarCtrl&) = delete;
  DVNZVViewStatusBarCtrl& operator=(const DVNZVViewStatusBarCtrl&) = delete;

  // Observes the system's input and output volume notices on `hub`
  // (re-read 0.15 s later); the observation ends with this object.
  void observeVolumeNotices(platform::NotificationHub::Handle hub);
  void initStatusBar();
  void languageChanged();
  void setRoomInfo(const zvmodels::RoomInfoObj& room);
  void setLocalUserInfo(const zvmodels::RoomUserInfoObj& user);
  void updateInlineCount();
  void OnUserUpdateInfo();
  void OnSetAudioParam(const zvmodels::AudioParamObj& param);
  void resetVolumeSlider();
  void setWndState(const zvmodels::RoomWndStateObj& state);
  void closeNoNetTip();
  void destroy();

  // Actions.
  void onMicroBtn();
  void onVolumeBtn();
  void onMicroSliderChange(int value);
  void onVolumeSliderChange(int value);
  void onCameraBtn();
  void onShowRoomInfo();
  void onOnlineHelp();
  void ensure() { closeNoNetTip(); }

  void startUpdateNetState();
  void updateNetState();
  bool netTimerRunning() const { return net_timer_ != 0; }
  int64_t netState() const { return int_NetState; }

  const StatusBarLook& look() const { return look_; }
  std::function<void()> on_changed;

 private:
  std::string Text(const std::string& key) const;
  void Changed();
  void updateNetUIState();
  void ArmNetTimer();
  void RereadVolumes();
  // The slider's value for a level the system gave, or none when it gave
  // none or one outside 0..1.
  static std::optional<int> SliderFromLevel(std::optional<float> level);
  // The meeting's stored levels, for a side whose system level is unknown.
  zvmodels::AudioParamObj StoredLevels() const;
  // After a mute button toggled: the slider, and the meeting's stored level.
  void SetLevelAfterToggle(bool micro, bool muting, bool has_device);

  Deps deps_;
  StatusBarLook look_;
  int64_t int_NetState = -1;
  bool firstNONetTip = true;
  platform::OneShotTimers::TimerId net_timer_ = 0;
  std::vector<platform::OneShotTimers::TimerId> reread_timers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The level each side showed when its button last muted it (0: none).
  int microBeforeMute_ = 0;
  int volumeBeforeMute_ = 0;
  platform::NotificationHub::Token input_token_;
  platform::NotificationHub::Token output_token_;
};

}  // namespace zvmeeting
