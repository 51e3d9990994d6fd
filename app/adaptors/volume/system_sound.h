// SystemSound: the operating system's own output volume and microphone
// level, their mutes, and listeners for changes made outside the program
// (another default device, a volume changed in the system's mixer). The
// meeting window's status bar and the local settings window use it. It acts
// on the system's default devices, not on the devices a meeting uses, and
// is independent of the conference core and the audio engine.
//
// The system here is the PulseAudio server (PipeWire's pulse server answers
// the same protocol), reached through the platform's mixer. Volumes and
// levels are scalars from 0 to 1; device ids are the mixer's (0: none).
//
// Listeners post, through the notification hub, the notices
// "ZVAudioOutputDeviceChangeNotification",
// "ZVAudioInputDeviceChangeNotification",
// "ZVAudioOutputVolumeChangeNofication" and
// "ZVAudioInputVolumeChangeNofication"; the hub delivers them on the main
// thread. A default-device change also moves that direction's volume
// listener to the new device. At most one volume listener per direction.
//
// Failures are only logged (the readers answer 0, the mute queries -1).
//
// Threads: every operation from any thread (the mixer and the remembered
// devices are under one lock); the server's events are taken on a watcher
// thread of their own, which only posts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/volume_control.h"
#include "platform/notification_hub.h"

namespace zvadaptors {

class SystemSound {
 public:
  static constexpr char kOutputDeviceChange[] = "ZVAudioOutputDeviceChangeNotification";
  static constexpr char kInputDeviceChange[] = "ZVAudioInputDeviceChangeNotification";
  static constexpr char kOutputVolumeChange[] = "ZVAudioOutputVolumeChangeNofication";
  static constexpr char kInputVolumeChange[] = "ZVAudioInputVolumeChangeNofication";

  // The server the operations and listeners use ("" : the environment's
  // default, PULSE_SERVER). Removes every listener and drops the mixer;
  // the next operation connects anew.
  static void useServer(const std::string& server);
  // A mixer of the caller's (no listeners can be installed over it).
  static void useMixer(std::unique_ptr<waudio::IMixer> mixer);
  // Where listener notices go (default: the process's hub at post time).
  static void useNotificationHub(platform::NotificationHub::Handle hub);

  static uint32_t defaultOutputDevice();
  static uint32_t defaultInputDevice();
  // The default device's volume, clamped to 0..1; 0 without a device.
  static float systemVolume();
  static float systemMicphone();
  // The same, or none when it could not be read (no mixer, no default
  // device, no volume control): an unknown level is not a level of 0.
  static std::optional<float> readSystemVolume();
  static std::optional<float> readSystemMicphone();
  // Sets the volume (clamped to 0..1, logged when clamped) and unmutes;
  // below 0.005 mutes instead and leaves the volume. A value that is not a
  // number is refused (logged).
  static void setSystemVolume(float volume);
  static void setSystemMicphone(float volume);
  static void increaseSystemVolumeBy(float amount);
  static void decreaseSystemVolumeBy(float amount);
  static void increaseSystemMicphoneBy(float amount);
  static void decreaseSystemMicphoneBy(float amount);
  // 1 muted, 0 not, -1 without a device or when it cannot be read.
  static int32_t isDefautVolumeMute();
  static int32_t isDefautMicphoneMute();
  static void applyMuteForVolume(bool mute);
  static void applyMuteForMicphone(bool mute);

  static void addAudioDeviceListener();
  static void removeAudioDeviceListener();
  static void addAudioInputVolumeListener();
  static void addAudioOutputVolumeListener();
  static void removeAudioInputVolumeListener();
  static void removeAudioOutputVolumeListener();

  // The devices the volume listeners watch (0: none).
  static uint32_t watchedOutputDevice();
  static uint32_t watchedInputDevice();
};

}  // namespace zvadaptors
