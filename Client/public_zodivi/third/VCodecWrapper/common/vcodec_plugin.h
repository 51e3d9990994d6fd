// The codec plug-in interface: every video encoder and decoder of the
// program is a plug-in built into it, described by a descriptor
// (VideoCodecPluginInfoEx) and a table of C entry points (VideoCodecDllEx).
// The codec layer (WVideo/VideoCode) enumerates the plug-ins, chooses one
// per request by codec id and drives it through the table.
//
// A plug-in instance is driven by one thread at a time; the entry points
// keep no state outside their instance.
#pragma once

#include <cstdint>
#include <cstring>

#include "Client/public_zodivi/include/zodivi/video_param.h"

// One frame handed to a plug-in; every field belongs to the caller.
struct Video_Code_Frame {
  // Encoder: the raw planar picture; decoder: the compressed frame.
  uint8_t* pInData = nullptr;
  uint32_t nInLen = 0;
  // The caller's output buffer.
  uint8_t* pOutData = nullptr;
  // In: the capacity of pOutData in bytes (0: the caller does not say, the
  // plug-in then trusts the buffer to fit). Out: the bytes written, 0 when
  // nothing was produced.
  int32_t nOutLen = 0;
  // Encoder in: nonzero forces an IDR frame; out: 1 for an IDR frame.
  uint8_t bKeyFrame = 0;
};

// A decoded picture read where the decoder keeps it, without a copy: 8-bit
// planar 4:2:0, the Y, U and V planes each with its own stride (the chroma
// planes hold (width + 1) / 2 by (height + 1) / 2 samples). The pointers
// belong to the plug-in and stay valid until the instance's next decode
// call or its close.
struct VCodecPlanes {
  const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  int32_t stride[3] = {0, 0, 0};
  int32_t width = 0;
  int32_t height = 0;
};

enum VideoCodecLib : int32_t {
  VCODEC_LIB_WMV9_DMO = 1,
  VCODEC_LIB_XVID = 2,
  VCODEC_LIB_INTEL_HW = 3,
  VCODEC_LIB_FFMPEG_DEC = 4,
  VCODEC_LIB_FFMPEG_HWENC = 8,
  VCODEC_LIB_NATIVE_DEC = 32,
  VCODEC_LIB_X264 = 35,
  VCODEC_LIB_X265 = 36,
  VCODEC_LIB_VPX = 37,
  VCODEC_LIB_OPENH264 = 38,
};

struct VideoCodecPluginInfoEx {
  int32_t nTag;
  int32_t nCodecID;
  int32_t nCodecLib;
  uint8_t isHWAccel;
  uint8_t bDirectRender;
  uint8_t isEncoder;
  uint8_t isDecoder;
  uint8_t isSVC;
  char cszShortName[32];
};

// What an EncoderConfig call carries.
enum EncConfigType : int32_t {
  ENC_CONFIG_PARAM = 0,    // a Video_Encoder_Param
  ENC_CONFIG_JAVA_VM = 1,  // a platform virtual-machine handle (kept, unused)
};

struct VideoCodecDllEx {
  void (*Info)(VideoCodecPluginInfoEx* info);
  void* (*EncoderOpen)(const Video_Encoder_Param* param, const tagBITMAPINFOHEADER* format);
  bool (*EncoderFrameEnc)(void* instance, Video_Code_Frame* frame);
  bool (*EncoderConfig)(void* instance, EncConfigType type, void* data);
  void (*EncoderClose)(void* instance);
  void* (*DecoderOpen)(void* hw_context, const tagBITMAPINFOHEADER* format);
  bool (*DecoderFrameDec)(void* instance, Video_Code_Frame* frame, signed char output);
  void (*DecoderClose)(void* instance);
  // Optional: the picture the last decode call produced, read in place
  // (see VCodecPlanes). False, with *planes cleared, when that call produced
  // no picture or failed. A decoder without it is read through the copy
  // into pOutData.
  bool (*DecoderPlanes)(void* instance, VCodecPlanes* planes) = nullptr;
  void* reserved[4] = {};
};

// True when `capacity` (a frame's nOutLen on entry; 0 = not given) leaves
// room for `bytes`.
inline bool VCodecOutputFits(int32_t capacity, uint64_t bytes) {
  return capacity <= 0 || bytes <= static_cast<uint64_t>(capacity);
}

// Fills a descriptor: zeroes it, then the given fields; the name is cut to
// the descriptor's array.
struct VCodecDescription {
  int32_t tag;
  int32_t codec_id;
  int32_t lib;
  bool hw;
  bool encoder;
  bool decoder;
  bool svc;
  const char* name;
};
inline void VCodecFillInfo(VideoCodecPluginInfoEx* info, const VCodecDescription& d) {
  if (!info) return;
  std::memset(info, 0, sizeof(*info));
  info->nTag = d.tag;
  info->nCodecID = d.codec_id;
  info->nCodecLib = d.lib;
  info->isHWAccel = d.hw;
  info->isEncoder = d.encoder;
  info->isDecoder = d.decoder;
  info->isSVC = d.svc;
  std::strncpy(info->cszShortName, d.name, sizeof(info->cszShortName) - 1);
}

// The open and close entries every encoder plug-in shares: an encoder
// class with StartCompress(format, parameters, extra...) and StopCompress.
template <class Encoder, class... Extra>
void* VCodecOpenEncoder(const Video_Encoder_Param* param, const tagBITMAPINFOHEADER* format, Extra... extra) {
  if (!param || !format) return nullptr;
  auto* encoder = new Encoder();
  if (!encoder->StartCompress(format, param, extra...)) {
    encoder->StopCompress();
    delete encoder;
    return nullptr;
  }
  return encoder;
}

template <class Encoder>
void VCodecCloseEncoder(void* instance) {
  auto* encoder = static_cast<Encoder*>(instance);
  if (!encoder) return;
  encoder->StopCompress();
  delete encoder;
}
