// One open encoder: opens through the codec API (hardware allowed), puts
// the 8-byte encoded-frame header before every frame and falls back from a
// hardware encoder to software after six consecutive failures.
//
// Encoded-frame header (little-endian 64-bit word): bits 0-3 codec id,
// bit 4 key frame, bit 5 always set, bits 8-19 width / 8, bits 20-31
// height / 8, bits 32-58 a millisecond time stamp modulo 2^27: by default
// the tick audio packets are stamped with (`WBASELIB::timeGetTime`).
//
// Thread safety: none; the encoder thread serialises every call.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec.h"

namespace WVideo {

class CVideoEncProcessor {
 public:
  static constexpr int kHardwareFailuresBeforeFallBack = 6;
  using Clock = uint32_t (*)();

  explicit CVideoEncProcessor(Clock clock = nullptr);
  ~CVideoEncProcessor();
  CVideoEncProcessor(const CVideoEncProcessor&) = delete;
  CVideoEncProcessor& operator=(const CVideoEncProcessor&) = delete;

  bool Create() { return true; }
  void Destroy() { CloseEncoder(); }
  void CloseEncoder();
  bool SetParam(const tagBITMAPINFOHEADER& format, const Video_Encoder_Param& param, int* codec_id);
  // `frame.pOutData` receives header and bit stream; `frame.nOutLen` holds
  // its capacity on entry and the bytes written on success.
  bool Process(Video_Code_Frame& frame);

  bool IsHardware() const { return hardware_ != 0; }
  int FrameIntervalMs() const { return frame_interval_ms_; }
  const Video_Encoder_Param& Param() const { return param_; }

  static uint64_t ReadHeader(const uint8_t* p);

 private:
  bool Encode(Video_Code_Frame& frame, int capacity);

  Clock clock_;
  VCodecHandle handle_{};
  tagBITMAPINFOHEADER format_{};
  Video_Encoder_Param param_{};
  uint8_t codec_id_ = 0;
  uint32_t width8_ = 0;
  uint32_t height8_ = 0;
  int frame_interval_ms_ = 66;
  uint8_t hardware_ = 0;
  uint32_t failures_ = 0;
};

uint32_t SteadyMilliseconds();

}  // namespace WVideo
