// What the status bar needs of the layers below and of the meeting window,
// as small interfaces: the system's own volumes (the default devices), the
// meeting's audio device (made fresh per use, absent without a device),
// and the meeting (room, local user, audio parameters, network quality,
// the data area's viewer restart, the chat's system line).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/models/params/av_param_objs.h"
#include "app/models/room/room_info_obj.h"
#include "app/models/room/room_user_info_obj.h"
#include "app/models/wndstate/room_wnd_state_obj.h"

namespace zvmeeting {

// The operating system's default output and input: levels 0 to 1 (none
// when they could not be read: no mixer, no default device, no volume
// control), mutes as 1 (muted), 0, or -1 (unknown).
class StatusBarSystemSound {
 public:
  virtual ~StatusBarSystemSound() = default;
  virtual std::optional<float> systemVolume() = 0;
  virtual std::optional<float> systemMicphone() = 0;
  virtual void setSystemVolume(float volume) = 0;
  virtual void setSystemMicphone(float volume) = 0;
  virtual int32_t isDefautVolumeMute() = 0;
  virtual int32_t isDefautMicphoneMute() = 0;
  virtual void applyMuteForVolume(bool mute) = 0;
  virtual void applyMuteForMicphone(bool mute) = 0;
};

// The meeting's audio device.
class StatusBarAudioDevice {
 public:
  virtual ~StatusBarAudioDevice() = default;
  virtual void setCapVolume(int32_t volume) = 0;
  virtual void setPlayVolume(int32_t volume) = 0;
  virtual void setCapMute(bool mute) = 0;
  virtual void setPlayMute(bool mute) = 0;
};

class StatusBarMeeting {
 public:
  virtual ~StatusBarMeeting() = default;
  virtual zvmodels::RoomInfoObj getCurrentRoomInfo() = 0;
  virtual std::optional<zvmodels::RoomUserInfoObj> getLocalUser() = 0;
  virtual bool hasVideoCaptureDevice() = 0;
  virtual zvmodels::AudioParamObj ReadAudioParam() = 0;
  virtual void WriteAudioParam(const zvmodels::AudioParamObj& param) = 0;
  virtual void enableVideoDevices(bool enable) = 0;
  // Network quality: 0 none, 1 (worst) to 5 (best).
  virtual int64_t checkNetState() = 0;
  // False when microphone access is refused (it shows its own alert).
  virtual bool audioAuthorizationCheck() = 0;
  virtual int32_t participantsCount() = 0;
  virtual void OnSysMsg(const std::string& text) = 0;
  virtual zvmodels::RoomWndStateObj MainframeWndState() = 0;
  virtual void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& state) = 0;
  virtual void resetVncSession() = 0;
  // OEM texts ("HotLine", "ServiceLink"); empty when none.
  virtual std::string readOemInfo(const std::string& key) = 0;
  virtual void openURL(const std::string& url) = 0;
};

}  // namespace zvmeeting
