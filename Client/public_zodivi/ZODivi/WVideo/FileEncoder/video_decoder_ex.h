// A stand-alone software decoder for H.264, VP8 and WMV9 that converts each
// picture to RGB or planar YUV of the size it was started with and hands it
// to a delegate. The movie-file codec path's factory makes it; the
// meeting's own decoding goes through the codec plug-ins instead.
//
//   VideoDecoderEx decoder(&delegate);
//   decoder.inPicWidth = 640; decoder.inPicHeight = 480;
//   decoder.outputFormat = VideoDecoderEx::kOutputBGRA;
//   decoder.startDecoder(VideoDecoderEx::kCodecH264);
//   decoder.decodeBuffer(frame, length);  // delegate gets 640 × 480 × 4 bytes
//   decoder.stopDecoder();
//
// WMV9 frames carry their own framing: a lead byte, and after an 'I' lead
// the codec's private data, which opens (or, when it changes, re-opens) the
// decoder; frames before the first such header are dropped.
//
// Thread safety: decodeBuffer may be called from any thread, one call at a
// time per object (it holds the object's lock); set the properties and
// start and stop the decoder from the owner's thread while no decodeBuffer
// runs. The delegate is called inside decodeBuffer and must not start or
// stop this decoder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class VideoDecoderEx;

class VideoDecoderExDelegate {
 public:
  virtual ~VideoDecoderExDelegate() = default;
  // One picture in the decoder's output format, rows packed, top row
  // first; the bytes are the decoder's and valid only during the call.
  virtual void decoderOutput(VideoDecoderEx* decoder, const uint8_t* data, size_t length) = 0;
};

class VideoDecoderEx {
 public:
  enum CodecType { kCodecWMV9 = 2, kCodecH264 = 3, kCodecVP8 = 6 };
  enum OutputFormat { kOutputBGRA = 0, kOutputRGB24 = 1, kOutputRGB565 = 2, kOutputYUV420P = 3 };

  VideoDecoderEx() = default;
  explicit VideoDecoderEx(VideoDecoderExDelegate* delegate) : theDelegate(delegate) {}
  ~VideoDecoderEx();
  VideoDecoderEx(const VideoDecoderEx&) = delete;
  VideoDecoderEx& operator=(const VideoDecoderEx&) = delete;

  // H.264.
  void startDecoder() { startDecoder(kCodecH264); }
  // Prepares a decoder of `codec_type` for pictures of inPicWidth ×
  // inPicHeight in outputFormat (any other value: RGB565); an unknown type
  // does nothing. A decoder already started is stopped first.
  void startDecoder(int codec_type);
  // Decodes one frame; each picture of the started size reaches the
  // delegate. Frames that cannot be decoded, and pictures of another size
  // or layout, are dropped.
  void decodeBuffer(const uint8_t* data, size_t length);
  // Frees the codec and the buffers; idempotent.
  void stopDecoder();

  // Whether a picture has been decoded since the start.
  bool frameReady() const { return frameReady_.load(); }
  // Bytes of one output picture; 0 until started.
  size_t outputBufLen() const { return outputBufLen_.load(); }

  int inPicWidth = 0;
  int inPicHeight = 0;
  int frameRate = 0;  // kept for the caller; the decoder does not use it
  int outputFormat = kOutputRGB565;
  VideoDecoderExDelegate* theDelegate = nullptr;

 private:
  // Applies the WMV9 framing: the payload to decode, or false when the
  // frame is dropped.
  bool preHandleWMV9FrameWithBuffer(const uint8_t* data, size_t length, const uint8_t** payload,
                                    size_t* payload_len) REQUIRES(lock_);
  bool OpenWmv9() REQUIRES(lock_);
  void Deliver(const AVFrame* picture) REQUIRES(lock_);
  void StopLocked() REQUIRES(lock_);

  WBASELIB::WPlainLock lock_;
  AVCodecContext* codecCtx_ GUARDED_BY(lock_) = nullptr;
  AVFrame* srcFrame_ GUARDED_BY(lock_) = nullptr;
  AVFrame* dstFrame_ GUARDED_BY(lock_) = nullptr;
  AVPacket* packet_ GUARDED_BY(lock_) = nullptr;
  SwsContext* convertCtx_ GUARDED_BY(lock_) = nullptr;
  uint8_t* outputBuf_ GUARDED_BY(lock_) = nullptr;
  std::atomic<size_t> outputBufLen_{0};
  bool outputInit_ GUARDED_BY(lock_) = false;
  std::atomic<bool> frameReady_{false};
  int codecType_ GUARDED_BY(lock_) = 0;
  bool bCodecOpened_ GUARDED_BY(lock_) = false;
  uint8_t pbPrivateData_[16] GUARDED_BY(lock_) = {};
  uint32_t nPrivateDataLen_ GUARDED_BY(lock_) = 0;
};
