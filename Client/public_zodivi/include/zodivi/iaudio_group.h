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

// A group of audio sources that the engine mixes. Only the operations the
// conference core calls are declared.
class IAudioGroup : public IUnknown {
 public:
  virtual HRESULT Create(const tWAVEFORMATEX* format) = 0;
  // A new source of `source_type`, in `format` or the group's own when
  // null; its id, 0 on failure.
  virtual uint32_t AddSource(int source_type, const tWAVEFORMATEX* format) = 0;
  virtual HRESULT RemoveSource(uint32_t source_id) = 0;
  virtual HRESULT WriteSource(uint32_t source_id, const uint8_t* data, uint32_t length) = 0;
  // Mixes the sources' pending data into `buffer` (PCM in the group's
  // format); the bytes mixed.
  virtual uint32_t ReadData(uint8_t* buffer, uint32_t length) = 0;
};
