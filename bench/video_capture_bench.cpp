// Per-picture processing of a camera picture (copy into the stage, BGRA to
// I420, rotation, scaling) against the same libyuv calls alone, at 720p
// and 1080p. The stage's output is off, so encoding is not measured.
#include <benchmark/benchmark.h>

#include <libyuv/convert.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_processor.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVideo/image_filter.h"
#include "platform/video/camera.h"

namespace {

struct Size {
  int w, h;
};
const Size kSizes[] = {{1280, 720}, {1920, 1080}};

std::vector<uint8_t> Picture(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  platform::video::DrawSyntheticPicture(p.data(), w, h, w * 4, 7);
  return p;
}

// Rotation by 90 and a scale to half size: the heaviest path a camera
// picture takes.
// range(1) set: the picture is first copied, as the stage must to free the
// camera's buffer at once; the difference is the copy's share.
void BM_LibyuvAlone(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  const auto src = Picture(s.w, s.h);
  std::vector<uint8_t> copy(src.size());
  std::vector<uint8_t> a(static_cast<size_t>(s.w) * s.h * 3 / 2), b(a.size()), c(a.size());
  // Encoding sizes are multiples of 8, as the stage's scaler makes them.
  const int w = s.w, h = s.h, rw = h, rh = w, ow = (rw / 2) & ~7, oh = (rh / 2) & ~7;
  for (auto _ : state) {
    const uint8_t* in = src.data();
    if (state.range(1)) {
      std::copy(src.begin(), src.end(), copy.begin());
      in = copy.data();
    }
    libyuv::ARGBToI420(in, w * 4, a.data(), w, a.data() + w * h, w / 2, a.data() + w * h * 5 / 4, w / 2, w,
                       -h);
    libyuv::I420Rotate(a.data(), w, a.data() + w * h, w / 2, a.data() + w * h * 5 / 4, w / 2, b.data(), rw,
                       b.data() + rw * rh, rw / 2, b.data() + rw * rh * 5 / 4, rw / 2, w, h, libyuv::kRotate90);
    libyuv::I420Scale(b.data(), rw, b.data() + rw * rh, rw / 2, b.data() + rw * rh * 5 / 4, rw / 2, rw, rh, c.data(),
                      ow, c.data() + ow * oh, ow / 2, c.data() + ow * oh * 5 / 4, ow / 2, ow, oh, libyuv::kFilterBox);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}

void BM_Stage(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  g_videoCodecLoader.Init(nullptr);
  auto src = Picture(s.w, s.h);
  {
    WVideo::CVideoProcessor stage(1, nullptr, nullptr);
    tagBITMAPINFOHEADER f;
    TImage_GetBitmapInfoHeader(TIMAGE_RGB32, s.w, s.h, f);
    Video_Encoder_Param p;
    p.nEncoderID = VIDEO_CODEC_H264;
    p.nEncoderMode = 1;
    p.nBitRate = 1000000;
    p.nKeyFrameInterval = 60;
    p.nRotation = 90;
    stage.Start();
    stage.SetParam(0, f, 30, 0, 0, 0, p);
    // The window of a 1280-wide (or smaller) screen halves the picture.
    stage.AdjustVideoParamByWndSize(static_cast<unsigned short>(s.h / 2), static_cast<unsigned short>(s.w / 2));
    // The stage's buffers grow to the picture on first use: grown before
    // timing, as in a call that has run for a while.
    for (int i = 0; i < WVideo::CVideoProcessor::kPoolBuffers; ++i)
      stage.ProcessNow(src.data(), static_cast<unsigned int>(src.size()));
    for (auto _ : state) stage.ProcessNow(src.data(), static_cast<unsigned int>(src.size()));
    const auto enc = stage.EncodingFormat();
    state.counters["enc_w"] = enc.biWidth;
    state.counters["enc_h"] = enc.biHeight;
    // Bytes written per picture: the copy into the stage, the I420
    // conversion, the rotation and the scale; the minimum is the last
    // three (the copy is what lets the camera go on at once).
    const double i420 = s.w * s.h * 1.5;
    state.counters["bytes_written"] = static_cast<double>(src.size()) + 2 * i420 + enc.biSizeImage;
    state.counters["bytes_minimum"] = 2 * i420 + enc.biSizeImage;
    stage.Stop();
  }
  g_videoCodecLoader.Release();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}

BENCHMARK(BM_LibyuvAlone)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
