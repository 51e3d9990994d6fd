/*
 * Runs a libavcodec decoder followed by a swscale colour conversion, reusing one output buffer
 * from picture to picture. startDecoder builds the chain from the size and format properties,
 * decodeBuffer sends one packet and drains the pictures it yields, and Deliver converts the
 * accepted ones for the delegate. H.264 and VP8 open their codec at start, while WMV9 waits until
 * preHandleWMV9FrameWithBuffer finds a header in a frame and calls OpenWmv9. The chain is guarded
 * by lock_, and a failed setup step in startDecoder goes through StopLocked back to the empty
 * state.
 */
#include "Client/public_zodivi/ZODivi/WVideo/FileEncoder/video_decoder_ex.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"
#include "Client/public_zodivi/third/VCodecWrapper/ffmpeg/wmv9_framing.h"

namespace {

const AVCodec* DecoderOf(int codec_type) {
  switch (codec_type) {
    case VideoDecoderEx::kCodecVP8: return avcodec_find_decoder(AV_CODEC_ID_VP8);
    case VideoDecoderEx::kCodecH264: return avcodec_find_decoder(AV_CODEC_ID_H264);
    case VideoDecoderEx::kCodecWMV9: return avcodec_find_decoder(AV_CODEC_ID_WMV3);
    default: return nullptr;
  }
}

AVPixelFormat PixelFormatOf(int output_format) {
  switch (output_format) {
    case VideoDecoderEx::kOutputBGRA: return AV_PIX_FMT_BGRA;
    case VideoDecoderEx::kOutputRGB24: return AV_PIX_FMT_RGB24;
    case VideoDecoderEx::kOutputYUV420P: return AV_PIX_FMT_YUV420P;
    default: return AV_PIX_FMT_RGB565LE;
  }
}

}  // namespace

VideoDecoderEx::~VideoDecoderEx() { stopDecoder(); }

void VideoDecoderEx::startDecoder(int codec_type) {
  WBASELIB::WAutoLock hold(&lock_);
  // Stopping comes before the checks, so a start refused for its type or size still ends the
  // previous session instead of leaving the old decoder running.
  StopLocked();
  const AVCodec* codec = DecoderOf(codec_type);
  if (codec == nullptr) return;
  // The second test rejects sizes whose byte counts would overflow libavutil's int arithmetic,
  // which the buffer size computation below relies on.
  if (inPicWidth <= 0 || inPicHeight <= 0 || av_image_check_size(inPicWidth, inPicHeight, 0, nullptr) < 0) {
    WVIDEO_LOG("ERR:VideoDecoderEx, bad picture size %d x %d.\n", inPicWidth, inPicHeight);
    return;
  }
  codecType_ = codec_type;
  codecCtx_ = avcodec_alloc_context3(codec);
  srcFrame_ = av_frame_alloc();
  dstFrame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  // One test covers the four allocations because StopLocked accepts a partly built chain: the free
  // functions ignore null pointers.
  if (codecCtx_ == nullptr || srcFrame_ == nullptr || dstFrame_ == nullptr || packet_ == nullptr) {
    StopLocked();
    return;
  }
  codecCtx_->width = inPicWidth;
  codecCtx_->height = inPicHeight;
  codecCtx_->pix_fmt = AV_PIX_FMT_YUV420P;
  // WMV9 opens with the private data of its first framed frame.
  if (codec_type != kCodecWMV9) {
    if (avcodec_open2(codecCtx_, codec, nullptr) < 0) {
      WVIDEO_LOG("avcodec_open2 failed,type = %d\n", codec_type);
      StopLocked();
      return;
    }
    bCodecOpened_ = true;
  }
  const AVPixelFormat out = PixelFormatOf(outputFormat);
  // Alignment 1 packs the rows without padding, so 640 x 480 gives 1,228,800 bytes as BGRA and
  // 460,800 as YUV420P.
  const int size = av_image_get_buffer_size(out, inPicWidth, inPicHeight, 1);
  if (size <= 0 || (outputBuf_ = static_cast<uint8_t*>(av_malloc(size))) == nullptr) {
    StopLocked();
    return;
  }
  // dstFrame_ gets plane pointers into outputBuf_ but no ownership of it, so the buffer is freed
  // separately in StopLocked.
  av_image_fill_arrays(dstFrame_->data, dstFrame_->linesize, outputBuf_, out, inPicWidth, inPicHeight, 1);
  convertCtx_ = sws_getContext(inPicWidth, inPicHeight, AV_PIX_FMT_YUV420P, inPicWidth, inPicHeight, out,
                               SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  if (convertCtx_ == nullptr) {
    StopLocked();
    return;
  }
  // The length and outputInit_ are set last: Deliver tests outputInit_ and may then rely on both
  // the buffer and the converter.
  outputBufLen_ = static_cast<size_t>(size);
  outputInit_ = true;
}

// Opens the codec with the private data held in pbPrivateData_. The first call uses the unopened
// context made by startDecoder; a later one replaces the context, which also drops the old
// decoder's reference pictures.
bool VideoDecoderEx::OpenWmv9() {
  if (bCodecOpened_) {
    // Closing a context for good and opening it again is not supported by
    // libavcodec: a fresh context takes the new private data.
    avcodec_free_context(&codecCtx_);
    bCodecOpened_ = false;
    const AVCodec* codec = DecoderOf(kCodecWMV9);
    if ((codecCtx_ = avcodec_alloc_context3(codec)) == nullptr) return false;
    codecCtx_->width = inPicWidth;
    codecCtx_->height = inPicHeight;
    codecCtx_->pix_fmt = AV_PIX_FMT_YUV420P;
  }
  // The context owns its extradata, which must come from the av_malloc family because
  // avcodec_free_context releases it. A zero length opens the codec without extradata.
  av_freep(&codecCtx_->extradata);
  codecCtx_->extradata_size = 0;
  if (nPrivateDataLen_ > 0) {
    // libavcodec may read past the end of extradata, so the zeroed padding is allocated but left
    // out of extradata_size.
    codecCtx_->extradata = static_cast<uint8_t*>(av_mallocz(nPrivateDataLen_ + AV_INPUT_BUFFER_PADDING_SIZE));
    if (codecCtx_->extradata == nullptr) return false;
    std::memcpy(codecCtx_->extradata, pbPrivateData_, nPrivateDataLen_);
    codecCtx_->extradata_size = static_cast<int>(nPrivateDataLen_);
  }
  if (avcodec_open2(codecCtx_, DecoderOf(kCodecWMV9), nullptr) < 0) {
    WVIDEO_LOG("Failed to open wmv9 codec.\n");
    // Later frames are dropped until the decoder is started again.
    avcodec_free_context(&codecCtx_);
    return false;
  }
  bCodecOpened_ = true;
  return true;
}

// Opens the codec when a header arrives and none is open, or when its private data differs from
// the stored bytes. A header repeating the same bytes leaves the running decoder and its reference
// pictures alone. The returned payload points into the caller's data, so it must be used before
// that buffer goes away.
bool VideoDecoderEx::preHandleWMV9FrameWithBuffer(const uint8_t* data, size_t length, const uint8_t** payload,
                                                  size_t* payload_len) {
  FFMPEG_DEC::Wmv9Frame frame;
  if (FFMPEG_DEC::ParseWmv9Frame(data, length, &frame) != FFMPEG_DEC::Wmv9FrameResult::kOk) return false;
  if (frame.has_header) {
    const bool changed = frame.private_len != nPrivateDataLen_ ||
                         (frame.private_len > 0 && std::memcmp(frame.private_data, pbPrivateData_, frame.private_len));
    // The second condition matters for an empty first header: a length of 0 equals the initial
    // stored length, so nothing has changed, yet the codec still has to be opened.
    if (changed || !bCodecOpened_) {
      if (changed) {
        std::memcpy(pbPrivateData_, frame.private_data, frame.private_len);
        nPrivateDataLen_ = frame.private_len;
      }
      if (bCodecOpened_) WVIDEO_LOG("wmv9 codec private data changed.\n");
      if (!OpenWmv9()) return false;
    }
  } else if (!bCodecOpened_) {
    return false;  // no private data yet: the decoder cannot start
  }
  *payload = frame.payload;
  *payload_len = frame.payload_len;
  return true;
}

void VideoDecoderEx::decodeBuffer(const uint8_t* data, size_t length) {
  WBASELIB::WAutoLock hold(&lock_);
  if (codecCtx_ == nullptr || data == nullptr) return;
  const uint8_t* payload = data;
  size_t payload_len = length;
  if (codecType_ == kCodecWMV9 && !preHandleWMV9FrameWithBuffer(data, length, &payload, &payload_len)) return;
  // av_new_packet takes an int and adds the padding to it, so the upper limit keeps that sum from
  // overflowing.
  if (!bCodecOpened_ || payload_len == 0 || payload_len > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return;
  // libavcodec reads into the padding past a packet's end: the frame is
  // copied into a padded packet rather than wrapped.
  av_packet_unref(packet_);
  if (av_new_packet(packet_, static_cast<int>(payload_len)) < 0) return;
  std::memcpy(packet_->data, payload, payload_len);
  const int sent = avcodec_send_packet(codecCtx_, packet_);
  // libavcodec keeps its own reference or copy of what it accepted, so this side can drop its
  // packet at once.
  av_packet_unref(packet_);
  if (sent < 0 && sent != AVERROR(EAGAIN)) return;
  // A packet can yield no picture or several, because the codec may hold pictures back for
  // reordering. The loop ends on a negative result, which is usually EAGAIN, meaning that more
  // input is needed.
  for (;;) {
    const int r = avcodec_receive_frame(codecCtx_, srcFrame_);
    if (r < 0) break;
    // Set before Deliver checks the size and layout, so a picture that is decoded but then dropped
    // there counts as well.
    frameReady_ = true;
    Deliver(srcFrame_);
    av_frame_unref(srcFrame_);
  }
}

void VideoDecoderEx::Deliver(const AVFrame* picture) {
  if (!outputInit_) return;
  // The converter reads 8-bit 4:2:0 planes of the started size; anything
  // else would be read past its planes.
  if (picture->width != inPicWidth || picture->height != inPicHeight ||
      (picture->format != AV_PIX_FMT_YUV420P && picture->format != AV_PIX_FMT_YUVJ420P)) {
    WVIDEO_LOG("WAR:VideoDecoderEx, dropped a %d x %d picture (format %d), started for %d x %d.\n", picture->width,
               picture->height, picture->format, inPicWidth, inPicHeight);
    return;
  }
  // Source and target sizes are equal, so this converts the pixel layout without scaling. The
  // result overwrites the previous picture in outputBuf_.
  sws_scale(convertCtx_, picture->data, picture->linesize, 0, inPicHeight, dstFrame_->data, dstFrame_->linesize);
  if (theDelegate != nullptr) theDelegate->decoderOutput(this, outputBuf_, outputBufLen_.load());
}

void VideoDecoderEx::stopDecoder() {
  WBASELIB::WAutoLock hold(&lock_);
  StopLocked();
}

// Returns the object to its unstarted state from wherever startDecoder got to, so repeated calls
// do no harm. The size, format and delegate are kept for the next start.
void VideoDecoderEx::StopLocked() {
  avcodec_free_context(&codecCtx_);  // closes an opened codec
  av_frame_free(&srcFrame_);
  av_frame_free(&dstFrame_);
  av_packet_free(&packet_);
  sws_freeContext(convertCtx_);
  // sws_freeContext takes the pointer by value, unlike the calls above, which null theirs; without
  // this a second stop would free the converter twice.
  convertCtx_ = nullptr;
  av_freep(&outputBuf_);
  outputBufLen_ = 0;
  outputInit_ = false;
  frameReady_ = false;
  bCodecOpened_ = false;
  codecType_ = 0;
  nPrivateDataLen_ = 0;
}
