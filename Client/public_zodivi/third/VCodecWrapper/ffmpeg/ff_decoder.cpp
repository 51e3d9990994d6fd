#include "Client/public_zodivi/third/VCodecWrapper/ffmpeg/ff_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "Client/public_zodivi/third/VCodecWrapper/common/codec_log.h"
#include "Client/public_zodivi/third/VCodecWrapper/ffmpeg/wmv9_framing.h"
#include "baselib/wlock.h"

namespace {

const AVCodec* p_ff_h264_decoder = nullptr;
const AVCodec* p_ff_h265_decoder = nullptr;
const AVCodec* p_ff_wmv3_decoder = nullptr;
const AVCodec* p_ff_vp8_decoder = nullptr;
const AVCodec* p_ff_vp9_decoder = nullptr;
std::once_flag g_ffmpeg_once;

// Serialises opening and closing of decoder contexts. Recursive because a
// failing open closes its half-built context under the same lock.
WBASELIB::WLock& DecoderLock() {
  static WBASELIB::WLock lock;
  return lock;
}

const AVCodec* DecoderOf(int codec_id) {
  switch (codec_id) {
    case VIDEO_CODEC_WMV9: return p_ff_wmv3_decoder;
    case VIDEO_CODEC_H264: return p_ff_h264_decoder;
    case VIDEO_CODEC_VP8: return p_ff_vp8_decoder;
    case VIDEO_CODEC_VP9: return p_ff_vp9_decoder;
    case VIDEO_CODEC_H265: return p_ff_h265_decoder;
    default: return nullptr;
  }
}

bool AllocCodecContext(FFDecoderContext* ctx, const AVCodec* codec) {
  ctx->codecCtx = avcodec_alloc_context3(codec);
  if (!ctx->codecCtx) return false;
  ctx->codecCtx->width = ctx->outFormat.biWidth;
  ctx->codecCtx->height = std::abs(ctx->outFormat.biHeight);
  ctx->codecCtx->bit_rate = 1024000;
  ctx->codecCtx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->codecCtx->time_base = AVRational{1001, 25025};
  return true;
}

// (Re)opens a WMV9 context with the stored private data as extra data.
bool OpenWmv9(FFDecoderContext* ctx) {
  WBASELIB::WAutoLock hold(&DecoderLock());
  avcodec_free_context(&ctx->codecCtx);
  ctx->wmv9Opened = false;
  if (!AllocCodecContext(ctx, p_ff_wmv3_decoder)) return false;
  if (ctx->wmv9PrivateLen > 0) {
    ctx->codecCtx->extradata =
        static_cast<uint8_t*>(av_mallocz(ctx->wmv9PrivateLen + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx->codecCtx->extradata) return false;
    std::memcpy(ctx->codecCtx->extradata, ctx->wmv9PrivateData, ctx->wmv9PrivateLen);
    ctx->codecCtx->extradata_size = static_cast<int>(ctx->wmv9PrivateLen);
  }
  if (avcodec_open2(ctx->codecCtx, p_ff_wmv3_decoder, nullptr) < 0) {
    CODEC_LOG("Failed to open wmv9 codec.\n");
    avcodec_free_context(&ctx->codecCtx);
    return false;
  }
  ctx->wmv9Opened = true;
  return true;
}

void FillInfo(VideoCodecPluginInfoEx* info, int codec_id, const char* name) {
  VCodecFillInfo(info, {2, codec_id, VCODEC_LIB_FFMPEG_DEC, false, false, true, false, name});
}

}  // namespace

void FFmpegInit() {
  std::call_once(g_ffmpeg_once, [] {
    p_ff_h264_decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    p_ff_h265_decoder = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    p_ff_wmv3_decoder = avcodec_find_decoder(AV_CODEC_ID_WMV3);
    p_ff_vp8_decoder = avcodec_find_decoder(AV_CODEC_ID_VP8);
    p_ff_vp9_decoder = avcodec_find_decoder(AV_CODEC_ID_VP9);
  });
}

FFDecoderContext* _DllDecOpen2_VCodecWraper(const tagBITMAPINFOHEADER* format, int codec_id) {
  if (!format) return nullptr;
  FFmpegInit();
  const AVCodec* codec = DecoderOf(codec_id);
  // Refused ids allocate nothing.
  if (!codec) return nullptr;
  auto* ctx = new FFDecoderContext();
  CODEC_LOG("_DllDecOpen,codecid = %d,width = %d,height = %d.compression = %u.\n", codec_id, format->biWidth,
            format->biHeight, format->biCompression);
  WBASELIB::WAutoLock hold(&DecoderLock());
  ctx->outFormat = *format;
  bool ok = true;
  if (!(ctx->packet = av_packet_alloc())) {
    CODEC_LOG("Failed to alloc codec AVPacket.\n");
    ok = false;
  } else if (!AllocCodecContext(ctx, codec)) {
    CODEC_LOG("Failed to alloc codec context.\n");
    ok = false;
  } else if (!(ctx->frame = av_frame_alloc()) || !(ctx->pending = av_frame_alloc())) {
    CODEC_LOG("Failed to alloc codec frame.\n");
    ok = false;
  } else if (codec_id != VIDEO_CODEC_WMV9 && avcodec_open2(ctx->codecCtx, codec, nullptr) < 0) {
    CODEC_LOG("Failed to open codec.\n");
    ok = false;
  } else if (format->biCompression != FOURCC_I420 && format->biCompression != FOURCC_YV12) {
    CODEC_LOG("Not support csp converter.\n");
    ok = false;
  } else if (format->biWidth <= 0 || format->biHeight == 0) {
    ok = false;
  }
  if (!ok) {
    FFDecoderClose(ctx);
    return nullptr;
  }
  ctx->codecId = codec_id;
  ctx->firstFrame = 1;
  return ctx;
}

bool FFSoftDecoderFrameDec(void* context, Video_Code_Frame* frame, signed char output) {
  auto* ctx = static_cast<FFDecoderContext*>(context);
  if (!ctx) return false;
  // Whatever this call ends in, the previous picture is no longer handed out.
  ctx->havePicture = false;
  if (!frame || !ctx->codecCtx) return false;
  const uint8_t* payload = frame->pInData;
  size_t payload_len = frame->pInData ? frame->nInLen : 0;

  if (ctx->codecId == VIDEO_CODEC_WMV9) {
    if (!p_ff_wmv3_decoder) return false;
    FFMPEG_DEC::Wmv9Frame wmv;
    if (FFMPEG_DEC::ParseWmv9Frame(frame->pInData, payload_len, &wmv) != FFMPEG_DEC::Wmv9FrameResult::kOk)
      return false;
    if (wmv.has_header) {
      const bool changed = wmv.private_len != ctx->wmv9PrivateLen ||
                           (wmv.private_len > 0 && std::memcmp(wmv.private_data, ctx->wmv9PrivateData,
                                                               wmv.private_len) != 0);
      if (changed) {
        std::memcpy(ctx->wmv9PrivateData, wmv.private_data, wmv.private_len);
        ctx->wmv9PrivateLen = wmv.private_len;
      }
      if (!ctx->wmv9Opened) {
        if (!OpenWmv9(ctx)) return false;
      } else if (changed) {
        CODEC_LOG("wmv9 codec private data changed.\n");
        if (!OpenWmv9(ctx)) return false;
      }
    } else if (!ctx->wmv9Opened) {
      return false;  // the decoder cannot start without its private data
    }
    if (!ctx->codecCtx) return false;
    payload = wmv.payload;
    payload_len = wmv.payload_len;
  }

  ctx->firstFrame = 0;
  if (payload_len == 0) return true;
  // libavcodec reads up to the padding past the end of a packet, so the
  // payload is copied into a padded packet rather than wrapped.
  av_packet_unref(ctx->packet);
  if (av_new_packet(ctx->packet, static_cast<int>(payload_len)) < 0) return false;
  std::memcpy(ctx->packet->data, payload, payload_len);
  const int sent = avcodec_send_packet(ctx->codecCtx, ctx->packet);
  av_packet_unref(ctx->packet);
  if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
  // Drain every picture of the packet; the last one is handed out.
  bool got = false;
  av_frame_unref(ctx->frame);
  for (;;) {
    const int r = avcodec_receive_frame(ctx->codecCtx, ctx->pending);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) return false;
    av_frame_unref(ctx->frame);
    av_frame_move_ref(ctx->frame, ctx->pending);
    got = true;
  }
  if (!got) {
    if (output) frame->nOutLen = 0;
    return true;
  }

  const AVFrame* pic = ctx->frame;
  const int w = ctx->outFormat.biWidth;
  const int h = std::abs(ctx->outFormat.biHeight);
  // Only 8-bit 4:2:0 pictures of the open size have the planes the copy
  // below reads and fit the caller's buffer.
  if (pic->width != w || pic->height != h ||
      (pic->format != AV_PIX_FMT_YUV420P && pic->format != AV_PIX_FMT_YUVJ420P)) {
    if (output) frame->nOutLen = 0;
    return false;
  }
  ctx->havePicture = true;
  if (!output) return true;
  if (!frame->pOutData) return false;
  const int cw = w / 2;
  const int ch = (h + 1) / 2;
  const uint64_t copied = static_cast<uint64_t>(w) * h + 2ull * cw * ch;
  if (!VCodecOutputFits(frame->nOutLen, copied)) return false;
  uint8_t* out = frame->pOutData;
  for (int r = 0; r < h; ++r, out += w) std::memcpy(out, pic->data[0] + static_cast<ptrdiff_t>(r) * pic->linesize[0], w);
  const bool yv12 = ctx->outFormat.biCompression == FOURCC_YV12;
  for (int p : {yv12 ? 2 : 1, yv12 ? 1 : 2})
    for (int r = 0; r < ch; ++r, out += cw)
      std::memcpy(out, pic->data[p] + static_cast<ptrdiff_t>(r) * pic->linesize[p], cw);
  frame->nOutLen = static_cast<int32_t>(static_cast<int64_t>(h) * w * ctx->outFormat.biBitCount / 8);
  return true;
}

bool FFDecoderPlanes(void* context, VCodecPlanes* planes) {
  if (!planes) return false;
  *planes = VCodecPlanes{};
  auto* ctx = static_cast<FFDecoderContext*>(context);
  if (!ctx || !ctx->havePicture || !ctx->frame) return false;
  const AVFrame* pic = ctx->frame;
  for (int p = 0; p < 3; ++p) {
    planes->plane[p] = pic->data[p];
    planes->stride[p] = pic->linesize[p];
  }
  planes->width = pic->width;
  planes->height = pic->height;
  return true;
}

void FFDecoderClose(void* context) {
  auto* ctx = static_cast<FFDecoderContext*>(context);
  if (!ctx) return;
  CODEC_LOG("_DllDecClose,context = %p.\n", context);
  WBASELIB::WAutoLock hold(&DecoderLock());
  avcodec_free_context(&ctx->codecCtx);
  av_packet_free(&ctx->packet);
  av_frame_free(&ctx->frame);
  av_frame_free(&ctx->pending);
  delete ctx;
}

void FFSoftH264DecoderInfo(VideoCodecPluginInfoEx* info) { FillInfo(info, VIDEO_CODEC_H264, "FFMPEG H264 Decoder"); }
void FFSoftH265DecoderInfo(VideoCodecPluginInfoEx* info) { FillInfo(info, VIDEO_CODEC_H265, "FFMPEG H265 Decoder"); }
void FFWmv9DecoderInfo(VideoCodecPluginInfoEx* info) { FillInfo(info, VIDEO_CODEC_WMV9, "FFMPEG WMV9 Decoder"); }
void FFVp8DecoderInfo(VideoCodecPluginInfoEx* info) { FillInfo(info, VIDEO_CODEC_VP8, "FFMPEG VP8 Decoder"); }
void FFVp9DecoderInfo(VideoCodecPluginInfoEx* info) { FillInfo(info, VIDEO_CODEC_VP9, "FFMPEG VP9 Decoder"); }

// The hardware context is ignored: every decoder here is software.
void* FFSoftH264DecoderOpen(void*, const tagBITMAPINFOHEADER* f) { return _DllDecOpen2_VCodecWraper(f, VIDEO_CODEC_H264); }
void* FFSoftH265DecoderOpen(void*, const tagBITMAPINFOHEADER* f) { return _DllDecOpen2_VCodecWraper(f, VIDEO_CODEC_H265); }
void* FFWmv9DecoderOpen(void*, const tagBITMAPINFOHEADER* f) { return _DllDecOpen2_VCodecWraper(f, VIDEO_CODEC_WMV9); }
void* FFVp8DecoderOpen(void*, const tagBITMAPINFOHEADER* f) { return _DllDecOpen2_VCodecWraper(f, VIDEO_CODEC_VP8); }
void* FFVp9DecoderOpen(void*, const tagBITMAPINFOHEADER* f) { return _DllDecOpen2_VCodecWraper(f, VIDEO_CODEC_VP9); }
