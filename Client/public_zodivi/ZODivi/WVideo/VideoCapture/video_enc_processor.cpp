#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_enc_processor.h"

#include <chrono>
#include <cstring>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/hwacc_controller.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "baselib/wbase_time.h"

namespace WVideo {

uint32_t SteadyMilliseconds() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Pictures are stamped on the tick that stamps audio packets, so that a
// receiver can play both against the one play clock its audio drives. A
// clock of another epoch (the steady clock counts from boot) puts the
// pictures hours away from the audio: the receiver either draws them as
// they come or holds them back, by the sign of the difference of the two
// epochs modulo 2^27.
CVideoEncProcessor::CVideoEncProcessor(Clock clock) : clock_(clock ? clock : &WBASELIB::timeGetTime) {}

CVideoEncProcessor::~CVideoEncProcessor() { CloseEncoder(); }

void CVideoEncProcessor::CloseEncoder() {
  if (VIDEO_Codec_IsValid(handle_)) VIDEO_Encode_StopCompress(handle_);
  handle_ = VCodecHandle{};
}

bool CVideoEncProcessor::SetParam(const tagBITMAPINFOHEADER& format, const Video_Encoder_Param& param,
                                  int* codec_id) {
  CloseEncoder();
  handle_ = VIDEO_Encode_StartCompress(param, format);
  if (!VIDEO_Codec_IsValid(handle_)) return false;
  VideoCodecPluginInfoEx info{};
  if (handle_.pDll && handle_.pDll->Info) handle_.pDll->Info(&info);
  hardware_ = info.isHWAccel ? 1 : 0;
  param_ = param;
  codec_id_ = VIDEO_Codec_GetCodecID(handle_);
  if (codec_id) *codec_id = codec_id_;
  param_.nEncoderID = codec_id_;
  width8_ = static_cast<uint32_t>(format.biWidth < 0 ? -format.biWidth : format.biWidth) / 8;
  height8_ = static_cast<uint32_t>(format.biHeight < 0 ? -format.biHeight : format.biHeight) / 8;
  format_ = format;
  frame_interval_ms_ = param.nFrameRate >= 1 && param.nFrameRate <= 60
                           ? static_cast<uint16_t>(1000 / static_cast<uint16_t>(param.nFrameRate))
                           : 66;
  return true;
}

uint64_t CVideoEncProcessor::ReadHeader(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

static void WriteHeader(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool CVideoEncProcessor::Encode(Video_Code_Frame& frame, int capacity) {
  uint8_t* out = frame.pOutData;
  uint64_t h = ReadHeader(out);
  // Bits 4 and 59-60 are kept; everything else is rewritten.
  h &= (uint64_t{1} << 4) | (uint64_t{3} << 59);
  h |= codec_id_ & 0xFu;
  h |= uint64_t{1} << 5;
  h |= static_cast<uint64_t>(width8_ & 0xFFFu) << 8;
  h |= static_cast<uint64_t>(height8_ & 0xFFFu) << 20;
  const uint32_t stamp = (clock_() - static_cast<uint32_t>(frame_interval_ms_)) & ((1u << 27) - 1);
  h |= static_cast<uint64_t>(stamp) << 32;
  WriteHeader(out, h);

  Video_Code_Frame inner = frame;
  inner.pOutData = out + 8;
  inner.nOutLen = capacity - 8;
  inner.bKeyFrame = 0;
  if (!VIDEO_Encode_Compress(handle_, &inner)) return false;
  failures_ = 0;
  h = ReadHeader(out);
  h = inner.bKeyFrame ? (h | (uint64_t{1} << 4)) : (h & ~(uint64_t{1} << 4));
  WriteHeader(out, h);
  frame.bKeyFrame = inner.bKeyFrame;
  frame.nOutLen = inner.nOutLen + 8;
  return true;
}

bool CVideoEncProcessor::Process(Video_Code_Frame& frame) {
  const int capacity = frame.nOutLen;
  if (!VIDEO_Codec_IsValid(handle_) || !frame.pOutData || capacity <= 8) return false;
  for (;;) {
    if (Encode(frame, capacity)) return true;
    WVIDEO_LOG("ERR:CVideoEncProcessor::Process Compress failed, frame[%p %d %p %d %d]!\n", frame.pInData,
               frame.nInLen, frame.pOutData, frame.nOutLen, frame.bKeyFrame);
    if (!hardware_) return false;
    if (++failures_ < static_cast<uint32_t>(kHardwareFailuresBeforeFallBack)) return false;
    failures_ = 0;
    g_hwAccController.SetUnSupportedEncCodecID(codec_id_);
    const tagBITMAPINFOHEADER format = format_;
    const Video_Encoder_Param param = param_;
    if (!SetParam(format, param, nullptr)) return false;
    WVIDEO_LOG("INF:CVideoEncProcessor::Process fall back to codeID[%d], isHWAccel[%d] !\n", codec_id_, hardware_);
  }
}

}  // namespace WVideo
