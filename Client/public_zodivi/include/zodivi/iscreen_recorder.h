// The video engine's screen recorder: records a screen area and the audio
// written to it into one file.
//
// Threads: StartRecord2, PauseRecord and StopRecord from the owner's
// thread; WriteAudioData from the audio thread; GetRecordSeconds from any.
#pragma once

#include <cstdint>

#include "vezororod/framework/frame_unknown.h"

// What a recording is made of. The record's layout (72 bytes, natural
// alignment) is what the recorder reads.
struct ScreenRecordParam2 {
  uint32_t dwSize = sizeof(ScreenRecordParam2);
  uint8_t bVideo = 0;
  int32_t nProfile = 0;
  uint8_t bClipUponWnd = 0;
  int32_t nReserved1 = 0;
  int32_t nReserved2 = 0;
  int32_t nLeft = 0;
  int32_t nTop = 0;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nVideoFrameRate = 0;
  int32_t nVideoBitRate = 0;
  uint8_t bAudio = 0;
  int32_t nAudioSampleRate = 0;
  int32_t nAudioChannels = 0;
  int32_t nAudioBitsPerSample = 0;
  int32_t nAudioBitRate = 0;
  uint8_t bMP4 = 0;
};
static_assert(sizeof(ScreenRecordParam2) == 72, "the screen recorder reads a 72-byte record");

class IScreenRecorder : public IUnknown {
 public:
  // Creates the file and starts recording; a negative result on failure.
  virtual HRESULT StartRecord2(const ScreenRecordParam2* param, const wchar_t* file_name) = 0;
  virtual HRESULT PauseRecord(bool pause) = 0;
  virtual HRESULT StopRecord() = 0;
  // PCM in the format given at start.
  virtual HRESULT WriteAudioData(const uint8_t* data, uint32_t length) = 0;
  virtual uint32_t GetRecordSeconds() = 0;
};
