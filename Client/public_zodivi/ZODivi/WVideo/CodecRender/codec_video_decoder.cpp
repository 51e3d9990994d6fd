/*
 * Turns received frames into pictures, opening a decoder on demand and replacing it when the
 * stream changes. Decode checks the header, calls ReCreate when the open decoder no longer fits,
 * then hands the payload to DecodePayload. Its loop lets a key frame that a direct-render decoder
 * has failed be decoded again by the replacement. The handle, the buffer and its capacity are set
 * up by ReCreate and given up together by Close. The stored codec id and size outlive Close and
 * are what the next header is compared with.
 */
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/codec_video_decoder.h"

#include <cstdlib>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/hwacc_controller.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"

namespace wvideo {

tagBITMAPINFOHEADER DecodedPictureFormat(uint8_t codec_id, uint32_t width, uint32_t height) {
  tagBITMAPINFOHEADER f{};
  f.biSize = sizeof(tagBITMAPINFOHEADER);
  f.biWidth = static_cast<int32_t>(width);
  f.biHeight = static_cast<int32_t>(height);
  f.biPlanes = 3;
  f.biBitCount = 12;
  f.biCompression = codec_id == VIDEO_CODEC_WMV9 ? FOURCC_YV12 : FOURCC_I420;
  // Twelve bits a pixel is one full luma plane plus two quarter-size chroma planes: 640 x 480
  // gives 307200 * 3 / 2 = 460800 bytes. ReCreate allocates exactly this much.
  f.biSizeImage = width * height * 3 / 2;
  return f;
}

CodecVideoDecoder::CodecVideoDecoder(uint32_t stream_id, Listener* listener)
    : stream_id_(stream_id), listener_(listener) {}

CodecVideoDecoder::~CodecVideoDecoder() { Close(); }

// May be called repeatedly: the handle is reset and free accepts null. format_ is kept, so
// image_size() still reports the last picture size while picture() is null.
void CodecVideoDecoder::Close() {
  if (VIDEO_Codec_IsValid(handle_)) VIDEO_Decode_StopDecompress(handle_);
  handle_ = VCodecHandle{};
  std::free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
}

CodecVideoDecoder::Result CodecVideoDecoder::Decode(const VideoFrameHeaderV1& header, const uint8_t* frame,
                                                     uint32_t len, void* hw_context) {
  Result result;
  if (header.width8 == 0 || header.height8 == 0) {
    WVIDEO_LOG("ERR:RenderProxyCodecData::SoftDecAndDraw:width[%d] or height[%d] error!\n", header.width8,
               header.height8);
    return result;
  }
  if (!FitsDecodeLimit(header)) {
    WVIDEO_LOG("ERR:RenderProxyCodecData::SoftDecAndDraw:size[%u x %u] above the largest decoded size, dropped.\n",
               header.Width(), header.Height());
    return result;
  }
  const bool resized = header.width8 != width8_ || header.height8 != height8_;
  // Before any decoder was opened the stored size is 0 x 0, so a stream joined between key frames
  // is dropped here too.
  if (resized && !header.key_frame) {
    WVIDEO_LOG("ERR:RenderProxyCodecData::SoftDecAndDraw:wh[%d,%d to %d,%d] chage!\n", width8_, height8_,
               header.width8, header.height8);
    return result;
  }
  // A frame of unchanged size that is not a key frame can still get here, after MarkForRecreate or
  // a failed open; ReCreate then refuses it and this condition holds again for the next frame.
  if (recreate_ || header.codec_id != codec_id_ || resized || !IsOpen()) {
    if (!ReCreate(header, hw_context)) return result;
  }
  result.direct = direct_render();
  for (;;) {
    if (buffer_ == nullptr || !IsOpen()) {
      WVIDEO_LOG("RenderProxyCodecData::SoftDecAndDraw:m_pbDecBuffer[%p] or m_hDecoder is null.\n",
                 static_cast<void*>(buffer_));
      return result;
    }
    // Read again on each pass, because ReCreate may have swapped a direct-render decoder for one
    // that fills the buffer.
    result.direct = direct_render();
    result.attempted = true;
    if (DecodePayload(header, frame, len)) {
      if (header.key_frame && result.direct) failed_key_frames_ = 0;
      ++decoded_;
      result.decoded = true;
      return result;
    }
    // Only a key frame failing in a direct-render decoder goes on to the fallback. Other failures
    // return with attempted set and decoded clear, and the decoder stays open.
    if (!(header.key_frame && result.direct)) return result;
    WVIDEO_LOG("RenderProxyCodecVideo::DecAndDraw:HW Decode failed:stmid[%d] CodecID[%d] dwFailedKFCnt[%d]\n",
               stream_id_, header.codec_id, failed_key_frames_);
    // The first failure sees 0, leaves 1 and returns. The second sees 1, so the codec id is marked
    // and the decoder replaced before the loop retries this same key frame. Failures of other
    // frames neither raise nor clear the count.
    if (failed_key_frames_++ < 1) return result;
    g_hwAccController.SetUnSupportedDecCodecID(header.codec_id);
    if (!ReCreate(header, hw_context)) return result;
  }
}

bool CodecVideoDecoder::DecodePayload(const VideoFrameHeaderV1& header, const uint8_t* frame, uint32_t len) {
  Video_Code_Frame f;
  f.pInData = const_cast<uint8_t*>(frame) + header.PayloadOffset();
  // The subtraction is unsigned, so len must be no smaller than the payload offset; the header has
  // to be the one read from this very frame.
  f.nInLen = len - header.PayloadOffset();
  f.pOutData = buffer_;
  // The decoder refuses a picture larger than the buffer, whatever size the
  // stream itself announces.
  f.nOutLen = static_cast<int32_t>(capacity_);
  f.bKeyFrame = header.key_frame ? 1 : 0;
  return VIDEO_Decode_Decompress2(handle_, &f, direct_render() ? 0 : 1);
}

bool CodecVideoDecoder::ReCreate(const VideoFrameHeaderV1& header, void* hw_context) {
  WVIDEO_LOG("WAR:Remote Video Format Changed,Width Height CodecID pre[%d,%d,%d] cur[%d,%d,%d].\n", width8_ * 8,
             height8_ * 8, codec_id_, header.Width(), header.Height(), header.codec_id);
  failed_key_frames_ = 0;
  if (!header.key_frame) {
    WVIDEO_LOG(
        "ERR:RenderProxyCodecData::SoftDecAndDraw:format changed[src:%d %d %d cur:%d %d %d], but is not "
        "keyframe.\n",
        width8_ * 8, height8_ * 8, codec_id_, header.Width(), header.Height(), header.codec_id);
    return false;
  }
  // Closing comes after the key frame check, so a refused frame leaves the current decoder and its
  // buffer untouched.
  Close();
  recreate_ = false;
  codec_id_ = header.codec_id;
  width8_ = header.width8;
  height8_ = header.height8;
  format_ = DecodedPictureFormat(codec_id_, header.Width(), header.Height());
  handle_ = VIDEO_Decode_StartDecompress2(codec_id_, hw_context, format_);
  // Called before the validity check so that the owner also learns of a failed open. The decode
  // buffer does not exist yet at this point; OnDecoderOpened follows once it does.
  if (listener_ != nullptr) listener_->OnDecoderCreated(handle_);
  if (!IsOpen()) {
    WVIDEO_LOG("ERR:Start Decompress Failed,Encoder Type = %d,Width = %d,Height = %d.\n", codec_id_,
               header.Width(), header.Height());
    WVIDEO_LOG(
        "RenderProxyCodecVideo::DecAndDraw:Start Decompress Failed,Encoder Type = %d,Width = %d,Height = %d.\n",
        codec_id_, header.Width(), header.Height());
    return false;
  }
  WVIDEO_LOG("Created Remote Video Decoder,Width:%d,Height:%d,CodecID:%d.\n", header.Width(), header.Height(),
             codec_id_);
  buffer_ = static_cast<uint8_t*>(std::malloc(format_.biSizeImage));
  if (buffer_ == nullptr) {
    WVIDEO_LOG("RenderProxyCodecData::DecAndDraw:malloc[%d] for decbuffer fail.\n", format_.biSizeImage);
    return false;
  }
  capacity_ = format_.biSizeImage;
  if (listener_ != nullptr) listener_->OnDecoderOpened(format_);
  return true;
}

}  // namespace wvideo
