// AudioDeviceAdaptor: the windows' way to the meeting's audio device
// component: device lists for the settings windows and the permission
// check, capture and playback, volumes and mutes for the status bar, data
// taps, and extra playback sources for received sharing sound.
//
// Create() answers null when the meeting has no audio device. The adaptor
// holds a reference of its own to the device and re-checks on every call
// that the meeting still has that device: after the meeting let it go every
// call is refused (0, logged). Every operation returns the component's
// 32-bit result code widened to 64 bits.
//
//   if (auto audio = zvadaptors::AudioDeviceAdaptor::Create()) {
//     std::string name;
//     for (int64_t i = 0; i < audio->getCapDevicesCount(); ++i) audio->getCapDeviceInfo(i, &name, 0);
//   }
//
// Threads: main thread (the container's); the component locks inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/adaptors/media/held_component.h"
#include "Client/public_zodivi/include/zodivi/iaudio_device.h"

namespace zvadaptors {

class AudioDataSinkAdaptor;

// The tWAVEFORMATEX record for the windows.
struct WaveFormatExObj {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

// An object that offers a shared play clock.
class IPlaySyncTimeOwner {
 public:
  virtual ~IPlaySyncTimeOwner() = default;
  virtual IPlaySyncTime* getPlaySyncTimePtr() = 0;
};

class AudioDeviceAdaptor {
 public:
  using Lookup = HeldComponent<IAudioDevice>::Lookup;

  // Null when `lookup` (default: the meeting data container's audio device)
  // finds none.
  static std::unique_ptr<AudioDeviceAdaptor> Create(Lookup lookup = {});
  ~AudioDeviceAdaptor() = default;
  AudioDeviceAdaptor(const AudioDeviceAdaptor&) = delete;
  AudioDeviceAdaptor& operator=(const AudioDeviceAdaptor&) = delete;

  int64_t getCapDevicesCount();
  // `devName` gets the device's name as at most 255 bytes of UTF-8 (cut on
  // a character boundary); empty when the component wrote none. `size` is
  // not used.
  int64_t getCapDeviceInfo(int32_t index, std::string* devName, int32_t size);
  int64_t getPlayDevicesCount();
  int64_t getPlayDeviceInfo(int32_t index, std::string* devName, int32_t size);
  int64_t getEncoderCount();
  int64_t getEncoderInfo(int32_t index, int32_t* encoderID, int32_t* bitrate, std::string* encoderName, int32_t size);
  // A running stream on another device is moved; one already on `index`
  // goes on (no restart).
  int64_t startCapture(int32_t index);
  int64_t stopCapture();
  int64_t startPlay(int32_t index);
  int64_t stopPlay();
  int64_t addCapDataSink(const AudioDataSinkAdaptor* sink, uint64_t dwUserData);
  int64_t removeCapDataSink(const AudioDataSinkAdaptor* sink);
  int64_t addPlayDataSink(const AudioDataSinkAdaptor* sink, uint64_t dwUserData);
  int64_t removePlayDataSink(const AudioDataSinkAdaptor* sink);
  int64_t getPlayDataFormat(WaveFormatExObj* format);
  int64_t setParam(int32_t param, const void* value, int32_t valueSize);
  int64_t getParam(int32_t param, void* value, int32_t valueSize);
  // A new playback source (type 1, no format): its id, 0 when none.
  uint32_t addSource();
  int64_t setSyncTime(uint32_t source, IPlaySyncTimeOwner* syncTime);
  int64_t removeSource(uint32_t source);
  bool sourceIsExist(uint32_t source);
  int64_t writeSource(uint32_t source, const uint8_t* data, uint32_t dataLen);
  int64_t setSourceVolume(uint32_t source, int32_t volume);
  int64_t getSourceVolume(uint32_t source, int32_t* volume, int32_t* maxVolume, int32_t* minVolume);
  int64_t getSourceEnergy(uint32_t source, int32_t* energy, int32_t* maxEnergy, int32_t* minEnergy);
  int64_t getCapEnergy(int32_t* energy, int32_t* maxEnergy, int32_t* minEnergy);
  int64_t getPlayEnergy(int32_t* energy, int32_t* maxEnergy, int32_t* minEnergy);
  int64_t setCapVolume(int32_t volume);
  int64_t getCapVolume(int32_t* volume, int32_t* maxVolume, int32_t* minVolume);
  int64_t setPlayVolume(int32_t volume);
  int64_t getPlayVolume(int32_t* volume, int32_t* maxVolume, int32_t* minVolume);
  int64_t setCapMute(bool mute);
  int64_t getCapMute(bool* mute);
  int64_t setPlayMute(bool mute);
  int64_t getPlayMute(bool* mute);
  int64_t setCapInputType(uint64_t type);
  // In-out: the low 32 bits go in, the answer comes back zero-extended.
  int64_t getCapInputType(uint64_t* type);
  int64_t setPlayLocal(bool on);
  int64_t getPlayLocal(bool* on);
  int64_t setPlaySoftMute(bool on);
  int64_t getPlaySoftMute(bool* on);
  int64_t setAudioEngine(int32_t engine);
  int64_t startAudioDevice(int32_t capDev, int32_t playDev);
  int64_t stopAudioDevice();
  int64_t audioDeviceChanged();

  // True while the meeting still has the device this adaptor holds.
  bool valid() const { return device_.Current(); }

 private:
  explicit AudioDeviceAdaptor(HeldComponent<IAudioDevice> device) : device_(std::move(device)) {}
  IAudioDevice* Device(const char* operation) { return device_.Get(operation); }
  int64_t NameOf(bool capture, int32_t index, std::string* name);

  HeldComponent<IAudioDevice> device_;
};

}  // namespace zvadaptors
