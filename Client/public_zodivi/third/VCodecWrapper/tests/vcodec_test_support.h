// Helpers the codec tests share: moving test pictures from libavfilter's
// sources, reference streams made with FFmpeg's own encoders, PSNR, and a
// capture of the codec log.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/include/zodivi/video_param.h"

namespace vcodectest {

using Bytes = std::vector<uint8_t>;

// `count` I420 pictures (tightly packed planes; odd sizes round the chroma
// planes up) of a lavfi source such as
// "testsrc2" or "mandelbrot" at the given size and rate.
std::vector<Bytes> LavfiFrames(const std::string& source, int width, int height, int fps, int count);

// Encodes I420 pictures with a libavcodec encoder ("libx264", "libx265",
// "libvpx", "libvpx-vp9") set for low delay; one packet per picture, in
// order (empty when the encoder produced none for it).
std::vector<Bytes> EncodeWithFFmpeg(const std::string& encoder, const std::vector<Bytes>& frames, int width,
                                    int height, int fps, int bitrate);

// PSNR of the luma planes of two I420 pictures.
double LumaPsnr(const uint8_t* a, const uint8_t* b, int width, int height);

tagBITMAPINFOHEADER PlanarFormat(uint32_t fourcc, int width, int height);

// Decodes an H.264 access unit sequence with libavcodec, independent of the
// plug-ins; the sizes of the pictures that came out, and the pictures
// themselves unless `keep_frames` is false (a caller that only counts them
// spares holding seconds of 720p video, hundreds of megabytes).
struct DecodedInfo {
  int width = 0;
  int height = 0;
  int pictures = 0;
  std::vector<Bytes> frames;  // I420
};
DecodedInfo DecodeWithFFmpeg(const std::string& decoder, const std::vector<Bytes>& packets, bool keep_frames = true);

// Collects the codec log's lines while alive.
class CodecLogCapture {
 public:
  CodecLogCapture();
  ~CodecLogCapture();
  std::vector<std::string> Lines();
  bool Contains(const std::string& text);
  void Clear();
};

}  // namespace vcodectest
