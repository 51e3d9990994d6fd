/*
 * Draws a synthetic picture for each frame number, converts it to I420 and runs it through the
 * H.264 encoder, keeping a packet for each frame that gave output. A failed set-up gives an empty
 * list, and frames without output make it shorter than asked. Stamped copies such a packet and
 * puts another time into its header.
 */
#include "bench/synthetic_h264.h"

#include <libyuv.h>

#include <optional>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_frame_header.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_enc_processor.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/wvideo_api.h"
#include "platform/video/camera.h"

namespace benchvideo {

std::vector<std::vector<uint8_t>> EncodeSyntheticFrames(int width, int height, int fps, int count) {
  WVideo_Initialize(nullptr, nullptr, nullptr);
  std::vector<std::vector<uint8_t>> out;
  tagBITMAPINFOHEADER format{};
  format.biWidth = width;
  format.biHeight = height;
  format.biPlanes = 1;
  format.biBitCount = 12;
  format.biCompression = FOURCC_I420;
  format.biSizeImage = width * height * 3 / 2;
  Video_Encoder_Param param;
  param.nEncoderID = VIDEO_CODEC_H264;
  param.nEncoderMode = 1;
  param.nFrameRate = fps;
  param.nBitRate = 500000;
  param.nKeyFrameInterval = fps * 2;
  WVideo::CVideoEncProcessor encoder;
  int codec = 0;
  if (!encoder.Create() || !encoder.SetParam(format, param, &codec)) return out;
  std::vector<uint8_t> bgra(width * height * 4), i420(format.biSizeImage), packet(1 << 20);
  for (int n = 0; n < count; ++n) {
    platform::video::DrawSyntheticPicture(bgra.data(), width, height, width * 4, static_cast<uint64_t>(n) * 2);
    uint8_t* y = i420.data();
    // The planes lie back to back: at 640x480, u starts at byte 307,200 and v at 384,000 of
    // 460,800.
    uint8_t* u = y + width * height;
    uint8_t* v = u + width * height / 4;
    libyuv::ARGBToI420(bgra.data(), width * 4, y, width, u, width / 2, v, width / 2, width, height);
    Video_Code_Frame frame;
    frame.pInData = i420.data();
    frame.nInLen = static_cast<uint32_t>(i420.size());
    frame.pOutData = packet.data();
    // Holds the buffer's capacity going in and the packet's length coming out, so it is set again
    // for each frame.
    frame.nOutLen = static_cast<int32_t>(packet.size());
    // At 30 fps frames 0, 60 and 120 are key frames, in step with nKeyFrameInterval.
    frame.bKeyFrame = n % (fps * 2) == 0;
    if (encoder.Process(frame) && frame.nOutLen > 0) out.emplace_back(packet.begin(), packet.begin() + frame.nOutLen);
  }
  encoder.Destroy();
  return out;
}

std::vector<uint8_t> Stamped(const std::vector<uint8_t>& frame, uint32_t ms) {
  std::vector<uint8_t> out = frame;
  std::optional<wvideo::VideoFrameHeaderV1> header = wvideo::ParseVideoFrameHeader(out.data(), out.size());
  if (header) {
    // Only 27 bits are kept, so 134,217,728 ms wraps to 0.
    header->time_stamp = ms & ((1u << 27) - 1);
    wvideo::WriteVideoFrameHeader(*header, out.data());
  }
  return out;
}

}  // namespace benchvideo
