// The audio device component: one object per process that enumerates the
// microphones and speakers, captures and plays, mixes the received streams
// and reports their energies. The conference core creates it by class id
// and drives it; the media transport is handed it and queries it.
//
// Only the operations the core and the media transport call are declared;
// the audio engine adds the rest when it is built. Results are 0 or
// positive on success, negative on failure, unless said otherwise.
//
// Threads: the core calls it on the main thread; the device guards itself.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/iaudio_group.h"
#include "Client/public_zodivi/include/zodivi/iplay_sync_time.h"
#include "vezororod/framework/frame_unknown.h"

// {DC26810D-D3CC-48BF-94BB-E56B7FAE58BA}
inline constexpr _GUID IID_IAudioDevice = {
    0xdc26810d, 0xd3cc, 0x48bf, {0x94, 0xbb, 0xe5, 0x6b, 0x7f, 0xae, 0x58, 0xba}};
// The device module's class. {F0645FDB-A8E3-45BD-8C1A-54237A1F6EBF}
inline constexpr _GUID CLSID_AudioDevice = {
    0xf0645fdb, 0xa8e3, 0x45bd, {0x8c, 0x1a, 0x54, 0x23, 0x7a, 0x1f, 0x6e, 0xbf}};

// SetParam ids.
constexpr int AUDIO_PARAM_AEC = 4097;
constexpr int AUDIO_PARAM_ANS = 4098;
constexpr int AUDIO_PARAM_VAD = 4099;
constexpr int AUDIO_PARAM_AGC = 4100;
constexpr int AUDIO_PARAM_ENCODER = 4102;
constexpr int AUDIO_PARAM_CAP_AUTO_VOLUME = 4103;  // 1 byte

class IAudioDevice : public IUnknown {
 public:
  // The stream id of the capture stream (for the media transport's sources).
  virtual uint32_t GetStmID() = 0;
  virtual int GetCapDevicesCount() = 0;
  virtual int GetPlayDevicesCount() = 0;
  // The device's name as zero-terminated wide text in `name` (`length`
  // characters).
  virtual HRESULT GetCapDeviceInfo(int index, wchar_t* name, int length) = 0;
  virtual HRESULT GetPlayDeviceInfo(int index, wchar_t* name, int length) = 0;
  virtual HRESULT StartCapture(int index) = 0;
  virtual HRESULT StopCapture() = 0;
  virtual HRESULT StartPlay(int index) = 0;
  virtual HRESULT StopPlay() = 0;
  // Stops capture, playback and every source before the device is released.
  virtual HRESULT StopAudioDevice() = 0;
  virtual HRESULT SetAudioEngine(int engine) = 0;
  virtual HRESULT SetCapInputType(int input) = 0;
  virtual HRESULT SetCapVolume(int volume) = 0;
  virtual HRESULT SetPlayVolume(int volume) = 0;
  virtual HRESULT SetCapMute(bool mute) = 0;
  virtual HRESULT SetPlayMute(bool mute) = 0;
  virtual HRESULT SetParam(int id, const void* value, int size) = 0;
  // Current energy of the captured audio / of one received source.
  virtual HRESULT GetCapEnergy(int* energy, int* peak, int* reserved) = 0;
  virtual HRESULT GetSourceEnergy(uint32_t source, int* energy, int* peak, int* reserved) = 0;
  // A playback source for one received stream: its id, 0 on failure.
  virtual uint32_t AddSource(int type, int format) = 0;
  virtual HRESULT RemoveSource(uint32_t source) = 0;

  // Playback of received streams, as the media transport's receivers use
  // it. A device without playback (tests, the core's fakes) keeps these.
  // The play stream id of a remote audio stream; 0 when none.
  virtual uint32_t GetRemoteStmID(uint32_t /*render_id*/) { return 0; }
  // One received sample in the current header format.
  virtual HRESULT WriteSource(uint32_t /*stream_id*/, const uint8_t* /*data*/, uint32_t /*length*/) {
    return E_NOTIMPL;
  }
  // Attaches (or with null detaches) the stream's play clock.
  virtual HRESULT SetSyncTime(uint32_t /*stream_id*/, IPlaySyncTime* /*clock*/) { return E_NOTIMPL; }

  // For the local recording. They have bodies that report "not
  // implemented", so a device (or a test double) that does not mix for
  // recordings need not provide them.
  // The format of the played (mixed) data.
  virtual HRESULT GetPlayDataFormat(tWAVEFORMATEX* format) { return kNotImplemented; }
  // The sink then receives the mixed play data with `user_value` on the
  // audio thread, until RemoveMixDataSink returns.
  virtual HRESULT AddMixDataSink(IAudioDataSink* sink, uint64_t user_value) { return kNotImplemented; }
  virtual HRESULT RemoveMixDataSink(IAudioDataSink* sink) { return kNotImplemented; }

  // What the user interface reaches through its audio adaptor: data taps,
  // source volumes, levels, mutes and the device pair. A device that does
  // not offer one reports "not implemented" (0 for the counts, answers
  // untouched).
  virtual HRESULT GetParam(int /*id*/, void* /*value*/, int /*size*/) { return kNotImplemented; }
  virtual HRESULT AddCapDataSink(IAudioDataSink* /*sink*/, uint64_t /*user_value*/) { return kNotImplemented; }
  virtual HRESULT RemoveCapDataSink(IAudioDataSink* /*sink*/) { return kNotImplemented; }
  virtual HRESULT AddPlayDataSink(IAudioDataSink* /*sink*/, uint64_t /*user_value*/) { return kNotImplemented; }
  virtual HRESULT RemovePlayDataSink(IAudioDataSink* /*sink*/) { return kNotImplemented; }
  virtual int GetEncoderCount() { return 0; }
  virtual HRESULT GetEncoderInfo(int /*index*/, int* /*encoder_id*/, int* /*bitrate*/, wchar_t* /*name*/, int /*length*/) {
    return kNotImplemented;
  }
  // 1 when the source exists, else 0.
  virtual int SourceIsExist(uint32_t /*source*/) { return 0; }
  virtual HRESULT SetSourceVolume(uint32_t /*source*/, int /*volume*/) { return kNotImplemented; }
  virtual HRESULT GetSourceVolume(uint32_t /*source*/, int* /*volume*/, int* /*max*/, int* /*min*/) { return kNotImplemented; }
  virtual HRESULT GetPlayEnergy(int* /*energy*/, int* /*max*/, int* /*min*/) { return kNotImplemented; }
  virtual HRESULT GetCapVolume(int* /*volume*/, int* /*max*/, int* /*min*/) { return kNotImplemented; }
  virtual HRESULT GetPlayVolume(int* /*volume*/, int* /*max*/, int* /*min*/) { return kNotImplemented; }
  virtual HRESULT GetCapMute(signed char* /*mute*/) { return kNotImplemented; }
  virtual HRESULT GetPlayMute(signed char* /*mute*/) { return kNotImplemented; }
  virtual HRESULT GetCapInputType(unsigned int* /*input*/) { return kNotImplemented; }
  virtual HRESULT SetPlayLocal(signed char /*on*/) { return kNotImplemented; }
  virtual HRESULT GetPlayLocal(signed char* /*on*/) { return kNotImplemented; }
  virtual HRESULT SetPlaySoftMute(signed char /*on*/) { return kNotImplemented; }
  virtual HRESULT GetPlaySoftMute(signed char* /*on*/) { return kNotImplemented; }
  virtual HRESULT StartAudioDevice(int /*capture*/, int /*playback*/) { return kNotImplemented; }
  virtual HRESULT NotifyAudioDeviceChange() { return kNotImplemented; }

 protected:
  static constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);
};
