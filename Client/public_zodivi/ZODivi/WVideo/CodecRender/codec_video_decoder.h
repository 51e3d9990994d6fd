// The decoder of one received video stream: opened at a key frame, opened
// again when a key frame brings another codec or size, fed the payload of
// each frame into a decode buffer of the decoded picture's size.
//
// The codec and size stay fixed until a key frame changes them; frames of
// another size that are not key frames are dropped. Pictures larger than
// this program ever sends (kMaxDecodeWidth/Height/Pixels) are refused before
// any buffer is made, whatever the header claims. A direct-render decoder
// (one that draws by itself) that fails on two key frames in a row is
// replaced by a software decoder, and its codec id is never tried in
// hardware again in this process.
//
// Thread safety: none; its owner calls it under its own lock (the render
// proxy's main lock). The listener is called inside those calls.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_frame_header.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec.h"
#include "Client/public_zodivi/include/zodivi/video_param.h"

namespace wvideo {

class CodecVideoDecoder {
 public:
  // What the owner does around a new decoder (its render target follows).
  class Listener {
   public:
    // A decoder was asked for; `handle` may be invalid. The owner chooses
    // its render target by handle.bDirectRender.
    virtual void OnDecoderCreated(const VCodecHandle& handle) = 0;
    // The decoder is open and the decode buffer holds `format`'s pictures.
    virtual void OnDecoderOpened(const tagBITMAPINFOHEADER& format) = 0;
    virtual ~Listener() = default;
  };

  struct Result {
    bool decoded = false;
    // The decoder drew the picture itself; the decode buffer was not used.
    bool direct = false;
    // The frame reached an open decoder (it counts for the statistics).
    bool attempted = false;
  };

  // `listener` may be null.
  CodecVideoDecoder(uint32_t stream_id, Listener* listener);
  ~CodecVideoDecoder();
  CodecVideoDecoder(const CodecVideoDecoder&) = delete;
  CodecVideoDecoder& operator=(const CodecVideoDecoder&) = delete;

  // Decodes one whole frame (header included) whose header is `header`.
  // `hw_context` is handed to a decoder that is opened (the parent view).
  Result Decode(const VideoFrameHeaderV1& header, const uint8_t* frame, uint32_t len, void* hw_context);

  // Closes the decoder and frees the decode buffer.
  void Close();
  // Opens the decoder afresh at the next key frame.
  void MarkForRecreate() { recreate_ = true; }

  bool IsOpen() const { return VIDEO_Codec_IsValid(handle_); }
  const VCodecHandle& handle() const { return handle_; }
  bool direct_render() const { return handle_.bDirectRender != 0; }
  // The decoded picture: null before a decoder was opened.
  const uint8_t* picture() const { return buffer_; }
  uint8_t* mutable_picture() { return buffer_; }
  const tagBITMAPINFOHEADER& format() const { return format_; }
  uint32_t image_size() const { return format_.biSizeImage; }
  uint8_t codec_id() const { return codec_id_; }
  uint32_t width8() const { return width8_; }
  uint32_t height8() const { return height8_; }
  // Pictures decoded since the last call.
  uint32_t TakeDecodedCount() {
    const uint32_t n = decoded_;
    decoded_ = 0;
    return n;
  }

 private:
  bool ReCreate(const VideoFrameHeaderV1& header, void* hw_context);
  bool DecodePayload(const VideoFrameHeaderV1& header, const uint8_t* frame, uint32_t len);

  const uint32_t stream_id_;
  Listener* const listener_;
  VCodecHandle handle_;
  tagBITMAPINFOHEADER format_{};
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  bool recreate_ = false;
  uint8_t codec_id_ = 0;
  uint32_t width8_ = 0;
  uint32_t height8_ = 0;
  uint32_t failed_key_frames_ = 0;
  uint32_t decoded_ = 0;
};

// The picture format of decoded frames: 12-bit planar, "YV12" for codec 2
// and "I420" for every other codec.
tagBITMAPINFOHEADER DecodedPictureFormat(uint8_t codec_id, uint32_t width, uint32_t height);

}  // namespace wvideo
