// The software video decoders over libavcodec: H.264, HEVC, VP8, VP9 and
// WMV9 (WMV3), one context type and one set of entry points for all five.
// Pictures are copied out as planar I420 or YV12 of exactly the size given
// at open, or read in place through FFDecoderPlanes; a picture of another
// size fails the frame so the caller can open a decoder for the new size.
//
// Opening and closing take one process-wide lock; decoding does not, and
// each context belongs to one thread.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/third/VCodecWrapper/common/vcodec_plugin.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

struct FFDecoderContext {
  int32_t codecId = 0;
  AVCodecContext* codecCtx = nullptr;
  int32_t isMediaCodec = 0;
  AVFrame* frame = nullptr;
  // Receives each picture before it replaces `frame`.
  AVFrame* pending = nullptr;
  AVPacket* packet = nullptr;
  int32_t firstFrame = 0;
  tagBITMAPINFOHEADER outFormat{};
  uint8_t wmv9PrivateData[16] = {};
  uint32_t wmv9PrivateLen = 0;
  // True once a WMV9 context has been opened with its private data.
  bool wmv9Opened = false;
  // True while `frame` holds the picture the last decode call handed out.
  bool havePicture = false;
};

// Looks the decoders up once per process. Any thread.
void FFmpegInit();

// Opens a decoder for a codec id (2, 3, 6, 7, 9) with an I420 or YV12
// output format; null on failure.
FFDecoderContext* _DllDecOpen2_VCodecWraper(const tagBITMAPINFOHEADER* format, int codec_id);
bool FFSoftDecoderFrameDec(void* context, Video_Code_Frame* frame, signed char output);
// The picture of the last successful decode call, in libavcodec's own
// buffers (valid until the next decode call or the close).
bool FFDecoderPlanes(void* context, VCodecPlanes* planes);
void FFDecoderClose(void* context);

void FFSoftH264DecoderInfo(VideoCodecPluginInfoEx* info);
void FFSoftH265DecoderInfo(VideoCodecPluginInfoEx* info);
void FFWmv9DecoderInfo(VideoCodecPluginInfoEx* info);
void FFVp8DecoderInfo(VideoCodecPluginInfoEx* info);
void FFVp9DecoderInfo(VideoCodecPluginInfoEx* info);
void* FFSoftH264DecoderOpen(void* hw_context, const tagBITMAPINFOHEADER* format);
void* FFSoftH265DecoderOpen(void* hw_context, const tagBITMAPINFOHEADER* format);
void* FFWmv9DecoderOpen(void* hw_context, const tagBITMAPINFOHEADER* format);
void* FFVp8DecoderOpen(void* hw_context, const tagBITMAPINFOHEADER* format);
void* FFVp9DecoderOpen(void* hw_context, const tagBITMAPINFOHEADER* format);
