// The codec API of the video engine: open, feed and close encoders and
// decoders by codec id, whatever plug-in serves them. Encoders prefer a
// hardware codec when the caller allows it, the configuration center grants
// a hardware slot and the id has not failed in hardware before; every
// failing hardware attempt returns its slot and falls back (to H.264, then
// to software). Decoders try hardware only with a hardware context.
//
// A handle belongs to its caller's thread; the functions keep no other
// state than the loader (filled once) and the slot controller (locked).
#pragma once

#include <cstdint>

#include "Client/public_zodivi/third/VCodecWrapper/common/vcodec_plugin.h"

struct VCodecHandle {
  const VideoCodecDllEx* pDll = nullptr;
  void* pInstance = nullptr;
  uint8_t bDirectRender = 0;
};

// The configuration keys the API reads.
inline constexpr const char* kH265FeatureKey = "zodivi.codec.video.h265";
inline constexpr const char* kIntelDisAsyncKey = "zodivi.video.enc.intel.disasync";

VCodecHandle VIDEO_Encode_StartCompress(const Video_Encoder_Param& param, const tagBITMAPINFOHEADER& format);
VCodecHandle VIDEO_Encode_StartCompress2(const Video_Encoder_Param& param, const tagBITMAPINFOHEADER& format,
                                         signed char software_only);
bool VIDEO_Encode_Compress(VCodecHandle handle, Video_Code_Frame* frame);
void VIDEO_Encode_StopCompress(VCodecHandle& handle);

VCodecHandle VIDEO_Decode_StartDecompress(int codec_id, const tagBITMAPINFOHEADER& format);
VCodecHandle VIDEO_Decode_StartDecompress2(int codec_id, void* hw_context, const tagBITMAPINFOHEADER& format);
bool VIDEO_Decode_Decompress(VCodecHandle handle, Video_Code_Frame* frame);
bool VIDEO_Decode_Decompress2(VCodecHandle handle, Video_Code_Frame* frame, signed char output);
// Whether the handle's decoder lets its pictures be read in place; if so,
// VIDEO_Decode_Planes gives the picture of the last decode call (valid
// until the next one), and decoding with output 0 spares the copy.
bool VIDEO_Decode_HasPlanes(VCodecHandle handle);
bool VIDEO_Decode_Planes(VCodecHandle handle, VCodecPlanes* planes);
void VIDEO_Decode_StopDecompress(VCodecHandle& handle);

bool VIDEO_Codec_IsValid(VCodecHandle handle);
// The codec id of the handle's plug-in (low 8 bits), 255 without one.
uint8_t VIDEO_Codec_GetCodecID(VCodecHandle handle);
