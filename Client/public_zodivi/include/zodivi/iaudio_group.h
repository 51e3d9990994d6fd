// Audio engine pieces that the local recording uses: the PCM format record,
// the sink through which the engine hands out audio, and the mixing group.
//
// Every stream of the audio engine is 16-bit signed little-endian PCM,
// interleaved when stereo.
//
// Threads: IAudioDataSink::OnAudioData is called on the audio engine's
// threads; IAudioGroup may be called from any thread.
#pragma once

#include <cstdint>

#include "vezororod/framework/frame_unknown.h"

class IPlaySyncTime;

struct tWAVEFORMATEX {
  uint16_t wFormatTag = 0;  // 1: PCM
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;  // bytes of one sample frame
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

class IAudioDataSink {
 public:
  // One block of audio with the user value the sink was added with (or the
  // engine's own marker for played data).
  virtual void OnAudioData(const uint8_t* data, uint32_t length, uint64_t user_value) = 0;
  virtual ~IAudioDataSink() = default;
};

// {A1557819-07D6-4392-A9DB-F3D58A8C0F9A}
inline constexpr _GUID CLSID_AudioGroup = {
    0xa1557819, 0x07d6, 0x4392, {0xa9, 0xdb, 0xf3, 0xd5, 0x8a, 0x8c, 0x0f, 0x9a}};
// {20259CFC-C0AB-458E-A7CF-EA7018C9E14B}
inline constexpr _GUID IID_IAudioGroup = {0x20259cfc, 0xc0ab, 0x458e, {0xa7, 0xcf, 0xea, 0x70, 0x18, 0xc9, 0xe1, 0x4b}};

// A group of audio sources mixed into one PCM stream, as a component: the
// owner creates the group with its format, adds one source per stream,
// writes each stream's data from its receiving thread and reads the mix
// (all sources summed through a limiter) once per period.
//
// Results: 0 on success; 0x80004003 for a null format; 0x80004005 for a
// refused format, an absent source or no group. Getters answer 0 for an
// absent source or no group. Create and Destroy replace or delete the group
// and must not run beside other calls on the same component.
class IAudioGroup : public IUnknown {
 public:
  // a[i] = a[i] + b[i], clipped to -32767..32767; counts are samples.
  virtual HRESULT Mix16(int16_t* a, const int16_t* b, uint32_t count) = 0;
  // out[i] = a[i] + b[i], clipped the same way.
  virtual HRESULT Mix16_2(const int16_t* a, const int16_t* b, int16_t* out, uint32_t count) = 0;
  // Replaces the group with a new one in `format` (16-bit PCM only; any
  // other leaves the component without a group).
  virtual HRESULT Create(const tWAVEFORMATEX* format) = 0;
  virtual HRESULT Destroy() = 0;
  virtual bool SourceIsExist(uint32_t source_id) = 0;
  // A new source of `source_type` (1: encoded packets, 2: raw PCM in
  // `format`); its id, 0 on failure.
  virtual uint32_t AddSource(int source_type, const tWAVEFORMATEX* format) = 0;
  // The play clock the source's buffer follows; not owned, null clears it.
  virtual HRESULT SetSyncTime(uint32_t source_id, IPlaySyncTime* clock) = 0;
  virtual HRESULT RemoveSource(uint32_t source_id) = 0;
  virtual HRESULT WriteSource(uint32_t source_id, const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT SetSourceVolume(uint32_t source_id, int32_t volume) = 0;
  virtual int32_t GetSourceVolume(uint32_t source_id) = 0;
  virtual HRESULT EnableSourceCalEnergy(uint32_t source_id, signed char enable) = 0;
  // 0 to 100.
  virtual int32_t GetSourceEnergy(uint32_t source_id) = 0;
  // Mixes the sources' pending data into `buffer` (PCM in the group's
  // format); the bytes mixed.
  virtual uint32_t ReadData(uint8_t* buffer, uint32_t length) = 0;
  // The energy of the mix, 0 to 100; 0 while its measuring is off.
  virtual int32_t GetEnergy() = 0;
  virtual HRESULT EnableCalEnergy(signed char enable) = 0;
};
