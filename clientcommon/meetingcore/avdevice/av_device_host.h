// What the AV data container and the AV device manager read of the meeting
// data: the configuration, the component factory, the media transport, the
// participants, the room's command writer, the device priority choice and
// the device error code. The meeting data container answers it.
//
// Everything handed out is borrowed for the duration of the call; any of it
// may be null (then the device operations answer their neutral values).
// Threads: main thread only.
#pragma once

#include <cstdint>

class IConfConfig;
class IComponentFactory;
class IMultiAVMP;
class IMeetingUsers;
class IRoomCommandWriter;
class AudioEnergy;

// Device error codes kept for the user interface.
constexpr int32_t kDeviceErrorNone = 0;
constexpr int32_t kDeviceErrorAudioCapture = 256;
constexpr int32_t kDeviceErrorAudioPlay = 257;
constexpr int32_t kDeviceErrorVideoCapture = 258;

class IAvDeviceHost {
 public:
  virtual ~IAvDeviceHost() = default;
  virtual IConfConfig* GetConfConfig() = 0;
  virtual IComponentFactory* GetComponentFactory() = 0;
  virtual IMultiAVMP* GetMultiAVMP() = 0;
  // The current room's participants.
  virtual IMeetingUsers* GetUserManager() = 0;
  // The main room's participants while the client is in a group room, else
  // null.
  virtual IMeetingUsers* GetMainRoomUserManager() = 0;
  virtual IRoomCommandWriter* GetRoomCommandWriter() = 0;
  virtual AudioEnergy* GetAudioEnergy() = 0;
  // The first present device of the priority list of `type` (2 microphone,
  // 3 speaker, 4 camera): its index or camera id, -1 when none.
  virtual int FindOnePriorityDevice(int type) = 0;
  virtual uint32_t GetCurrentRoomID() = 0;
  virtual void SetDeviceErrorCode(int32_t code) = 0;
  virtual int32_t GetDeviceErrorCode() = 0;
};
