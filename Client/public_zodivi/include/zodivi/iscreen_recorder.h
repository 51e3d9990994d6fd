// The video engine's screen recorder: records a screen area and the audio
// written to it into one file.
//
// Threads: StartRecord, StartRecord2, PauseRecord and StopRecord from the
// owner's thread; WriteAudioData from the audio thread; GetRecordSeconds
// from any.
#pragma once

#include <cstdint>

#include "vezororod/framework/frame_unknown.h"

// What a recording is made of. The record's layout (72 bytes, natural
// alignment) is what the recorder reads; it refuses another size.
struct ScreenRecordParam2 {
  uint32_t dwSize = sizeof(ScreenRecordParam2);
  uint8_t bVideo = 0;
  int32_t nProfile = 0;
  uint8_t bClipUponWnd = 0;
  void* hWnd = nullptr;  // logged only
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

// The older form of the same record, taken by StartRecord: the fields of
// ScreenRecordParam2 from nProfile to nAudioBitRate, in the same order,
// without the size and the video flag (a recording of this form always has
// video).
struct ScreenRecordParam {
  int32_t nProfile = 0;
  uint8_t bClipUponWnd = 0;
  void* hWnd = nullptr;  // logged only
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
};

// {16FA842A-CE2E-42A5-B581-AC71B4DD65FE}
inline constexpr _GUID CLSID_ScreenRecorder = {
    0x16fa842a, 0xce2e, 0x42a5, {0xb5, 0x81, 0xac, 0x71, 0xb4, 0xdd, 0x65, 0xfe}};
// {15CCDE4A-9EBA-47EB-BA1B-F4FD5099C928}
inline constexpr _GUID IID_IScreenRecorder = {
    0x15ccde4a, 0x9eba, 0x47eb, {0xba, 0x1b, 0xf4, 0xfd, 0x50, 0x99, 0xc9, 0x28}};

class IScreenRecorder : public IUnknown {
 public:
  // The older start: records the screen (and audio when asked) like
  // StartRecord2 with the video flag set. 0x80004003 for a null argument,
  // else StartRecord2's result.
  virtual HRESULT StartRecord(const ScreenRecordParam* param, const wchar_t* file_name) = 0;
  virtual HRESULT PauseRecord(int8_t pause) = 0;
  virtual HRESULT StopRecord() = 0;
  // PCM in the format given at start.
  virtual HRESULT WriteAudioData(const uint8_t* data, uint32_t length) = 0;
  // Whole seconds recorded.
  virtual uint32_t GetRecordSeconds() = 0;
  // Creates the file and starts recording; a negative result on failure.
  virtual HRESULT StartRecord2(const ScreenRecordParam2* param, const wchar_t* file_name) = 0;
};
