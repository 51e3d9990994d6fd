// Decodes the host's H.264 frames with libavcodec, an independent decoder,
// into packed BGRA pixels for comparison with what the screen showed.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

namespace sharingtest {

// Turns a stream of access units into one current picture. A single codec context, frame and
// packet serve each Decode() call, so units must arrive in stream order: later pictures may be
// predicted from earlier ones. Decode() overwrites the pixels and size that Pixel() reads, so
// Pixel() needs a successful Decode() first and coordinates inside that picture.
class H264Check {
 public:
  H264Check() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_ = avcodec_alloc_context3(codec);
    // Freeing also nulls context_, so after a failed open Decode() returns false.
    if (context_ != nullptr && avcodec_open2(context_, codec, nullptr) != 0) avcodec_free_context(&context_);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  ~H264Check() {
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
  }
  H264Check(const H264Check&) = delete;
  H264Check& operator=(const H264Check&) = delete;

  // Decodes one access unit; true when it gave a picture (then in
  // pixels(), width() x height()).
  bool Decode(const std::vector<uint8_t>& unit) {
    if (context_ == nullptr || unit.empty()) return false;
    // libavcodec may read beyond the unit's end, hence the zeroed padding, which packet_->size
    // leaves out.
    std::vector<uint8_t> padded(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(unit.begin(), unit.end(), padded.begin());
    packet_->data = padded.data();
    packet_->size = static_cast<int>(unit.size());
    if (avcodec_send_packet(context_, packet_) != 0) return false;
    // Also false when the decoder needs more input; the previous picture then stays in place.
    if (avcodec_receive_frame(context_, frame_) != 0) return false;
    width_ = frame_->width;
    height_ = frame_->height;
    // The scaler is rebuilt only when size or format changes.
    scaler_ = sws_getCachedContext(scaler_, width_, height_, static_cast<AVPixelFormat>(frame_->format), width_,
                                   height_, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    uint8_t* planes[1] = {pixels_.data()};
    int strides[1] = {width_ * 4};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, height_, planes, strides);
    ++decoded_;
    return true;
  }

  // The colour at (x, y) as 0xRRGGBB.
  uint32_t Pixel(int x, int y) const {
    // Bytes lie as B, G, R, A: 99 66 33 in memory gives 0x336699.
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }
  static bool Near(uint32_t a, uint32_t b, int tolerance) {
    // Each channel is compared alone, limit included: with tolerance 48, a difference of 48 passes
    // and 49 fails.
    for (int shift : {0, 8, 16}) {
      const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
      if (d > tolerance || d < -tolerance) return false;
    }
    return true;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  int decoded() const { return decoded_; }

 private:
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::vector<uint8_t> pixels_;
  int width_ = 0, height_ = 0, decoded_ = 0;
};

}  // namespace sharingtest
