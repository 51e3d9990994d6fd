// The audio panel of the local settings window: the microphone, speaker and
// codec menus, the five processing switches, reset and Apply, and the
// reaction to a change of the system's default input or output device.
//
//   LocalAudioSettings audio(store, media, host, timers);
//   audio.open();                      // re-reads the stored parameters
//   audio.onCapAudioDeviceChange(1);   // edits a copy
//   audio.apply();                     // stores; the devices follow
//
// Edits stay in audioParam() until Apply. Apply stores at once; then the
// chosen speaker and microphone are opened (a device already running on
// its choice goes on: only what changed restarts), and after that the
// parameters are applied through the core, the mutes set, the status bar
// told and, unless the room has no video, playback and capture started on
// the configured devices (already running by then).
//
// A default-device change applies and stores at once: the stream of the
// changed direction is closed, the engine re-lists its devices and the
// stream is opened once on the new default; then the system levels are
// applied with both devices on the default, 0.2 s left to the engine, the
// status bar re-reads the levels, the lists are refilled and the panel's
// parameters stored.
//
// The device work of Apply and of default-device changes runs one item
// after the other in arrival order. Opening and re-listing devices take
// from 100 ms to seconds: with runDeviceWorkAway they run on a thread of
// their own and the rest comes back to the main thread. The panel's
// parameters and every call into the core (ApplyAudioParam, the mutes, the
// starts) stay on the main thread, so nothing is changed by two hands.
//
// Borrows everything it is given (all outlive it). Main thread only; with
// runDeviceWorkAway, the media's StartCapture, StartPlay, StopCapture,
// StopPlay and AudioDeviceChanged and the host's systemVolume and
// systemMicphone are called on the device thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/ui/settings/popup_entries.h"
#include "app/ui/settings/settings_ports.h"
#include "platform/one_shot_timers.h"

namespace zvsettings {

inline constexpr int32_t kCodec24k = 6;
inline constexpr int32_t kCodec32k = 7;
// How long the engine gets to restart on the new default device.
inline constexpr double kDeviceRestartWait = 0.2;

enum class AudioSwitch { kAutoVolumeAdjust, kAEC, kAGC, kANS, kVAD };
// The switches in the order the panels show them.
inline constexpr AudioSwitch kAudioSwitches[5] = {AudioSwitch::kAutoVolumeAdjust, AudioSwitch::kAEC, AudioSwitch::kAGC,
                                                  AudioSwitch::kANS, AudioSwitch::kVAD};

class LocalAudioSettings {
 public:
  LocalAudioSettings(SettingsStore& store, SettingsMedia& media, SettingsHost& host, platform::OneShotTimers& timers);
  ~LocalAudioSettings();
  LocalAudioSettings(const LocalAudioSettings&) = delete;
  LocalAudioSettings& operator=(const LocalAudioSettings&) = delete;

  // Called whenever what the panel shows changed.
  std::function<void()> onChanged;

  // Opening: the stored parameters (earlier edits dropped), the lists.
  void open();
  // Refills the lists and shows the parameters (255 resolved by name).
  void initAudio();

  const Popup& microphones() const { return mic_; }
  const Popup& speakers() const { return speaker_; }
  const Popup& codecs() const { return codec_; }
  bool switchOn(AudioSwitch which) const;
  // The parameters being edited; read from the store on first use.
  const zvmodels::AudioParamObj& audioParam();
  // Whether the edits differ from what was last opened or stored (an edit
  // taken back counts as none).
  bool edited() const { return param_ && *param_ != applied_; }

  void onCapAudioDeviceChange(int32_t tag);
  void onAudioPlayDeviceChange(int32_t tag);
  void onAudioCodeChange(int32_t tag);
  void setSwitch(AudioSwitch which, bool on);
  void onAudioResetBtn();
  // Apply's audio half: stores now; the devices, the core's apply, the
  // mutes, the status bar and (unless the room has no video) the starts
  // follow as the device work (above). Answers whether the video half
  // should follow (false in an audio-only room).
  bool apply();

  // From now on the device work of Apply and of a default-device change
  // runs on a thread of its own; `post` runs its end on the main thread
  // (from any thread). Without this the work runs at once, on the main
  // thread.
  void runDeviceWorkAway(std::function<void(std::function<void()>)> post);

  // The system's default input (or output) device changed.
  void resetAudioInputDevice() { queueDeviceChange(true); }
  void resetAudioOutputDevice() { queueDeviceChange(false); }
  // Device work (of an Apply or a default-device change) not yet ended.
  bool deviceChangePending() const { return running_ || !pending_.empty(); }

 private:
  void addAudioSetItems();
  void setAudioUI();
  // One item of device work, in the order it came.
  struct DeviceWork {
    enum Kind { kApply, kInputChange, kOutputChange } kind = kApply;
    zvmodels::AudioParamObj param;  // Apply's, as stored
    bool openPlay = false;
    bool openCapture = false;
  };
  void queueDeviceChange(bool input);
  void runNextDeviceWork();
  void finishApply(const zvmodels::AudioParamObj& p);
  void waitForEngine();
  void finishDeviceChange();
  void changed();

  SettingsStore& store_;
  SettingsMedia& media_;
  SettingsHost& host_;
  platform::OneShotTimers& timers_;
  std::optional<zvmodels::AudioParamObj> param_;
  // The parameters as opened or last stored, with the defaults resolved
  // as the panel shows them.
  zvmodels::AudioParamObj applied_;
  Popup mic_;
  Popup speaker_;
  Popup codec_;
  std::deque<DeviceWork> pending_;
  bool running_ = false;
  platform::OneShotTimers::TimerId wait_ = 0;
  std::function<void(std::function<void()>)> post_;
  // The device work running (joined before the next one and on
  // destruction); its end reaches the panel only while this lives.
  std::thread device_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zvsettings
