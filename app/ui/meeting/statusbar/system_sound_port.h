// The status bar's view of the system volume over the system-sound adaptor
// (the PulseAudio server's default devices). Any thread, as the adaptor.
#pragma once

#include "app/ui/meeting/statusbar/status_bar_ports.h"

namespace zvmeeting {

class SystemSoundPort : public StatusBarSystemSound {
 public:
  std::optional<float> systemVolume() override;
  std::optional<float> systemMicphone() override;
  void setSystemVolume(float volume) override;
  void setSystemMicphone(float volume) override;
  int32_t isDefautVolumeMute() override;
  int32_t isDefautMicphoneMute() override;
  void applyMuteForVolume(bool mute) override;
  void applyMuteForMicphone(bool mute) override;
};

}  // namespace zvmeeting
