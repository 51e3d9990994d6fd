// The render side's own cost on top of the work it cannot avoid:
// - BM_ConvertOnly: a 1280 x 720 planar picture converted to the views'
//   32-bit layout (the baseline);
// - BM_PlatformTargetDraw: the same picture drawn by the platform render
//   target into a memory target (conversion, hand-over, the target's copy);
// - BM_CopyOnly / BM_PreviewWrite: a plain copy of the picture against the
//   camera preview's Write (format check, queue of three, rate window).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_raw_video.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/video_render_mac.h"
#include "Client/public_zodivi/ZODivi/WVideo/tlibyuv_converter.h"
#include "platform/ui/parent_view.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

tagBITMAPINFOHEADER Format(uint32_t compression, uint16_t bits) {
  tagBITMAPINFOHEADER f{};
  f.biSize = 40;
  f.biWidth = kWidth;
  f.biHeight = kHeight;
  f.biPlanes = compression == FOURCC_I420 ? 3 : 1;
  f.biBitCount = bits;
  f.biCompression = compression;
  f.biSizeImage = static_cast<uint32_t>(kWidth * kHeight * bits / 8);
  return f;
}

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> p(kWidth * kHeight * 3 / 2);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  return p;
}

void BM_ConvertOnly(benchmark::State& state) {
  const std::vector<uint8_t> yuv = Picture();
  std::vector<uint8_t> out(kWidth * kHeight * 4);
  WImageFilter::TlibyuvConverter converter;
  converter.SetBmpInfo(Format(FOURCC_I420, 12), Format(FOURCC_BGRA, 32), 1);
  for (auto _ : state) {
    converter.Convert(yuv.data(), static_cast<uint32_t>(yuv.size()), kWidth, out.data(), kWidth * 4);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ConvertOnly);

void BM_PlatformTargetDraw(benchmark::State& state) {
  const std::vector<uint8_t> yuv = Picture();
  platform::ui::ParentViewRef parent =
      platform::ui::ParentViewRef::Adopt(platform::ui::ParentView::CreateMemory(kWidth, kHeight));
  wvideo::CVideoRenderMac target(0);
  target.Init(parent->AsHandle());
  target.SetSourceFormat(Format(FOURCC_I420, 12));
  for (auto _ : state) target.Draw(yuv.data(), static_cast<uint32_t>(yuv.size()));
  target.Release();
}
BENCHMARK(BM_PlatformTargetDraw);

void BM_CopyOnly(benchmark::State& state) {
  const std::vector<uint8_t> yuv = Picture();
  std::vector<uint8_t> out(yuv.size());
  for (auto _ : state) {
    std::memcpy(out.data(), yuv.data(), yuv.size());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CopyOnly);

void BM_PreviewWrite(benchmark::State& state) {
  const std::vector<uint8_t> yuv = Picture();
  const tagBITMAPINFOHEADER f = Format(FOURCC_I420, 12);
  // No parent: the preview's thread takes the pictures and draws nowhere,
  // so the figure is the writer's side alone.
  wvideo::RenderProxyRawVideo proxy(1, nullptr, nullptr);
  proxy.Open();
  for (auto _ : state) proxy.Write(yuv.data(), static_cast<uint32_t>(yuv.size()), &f);
  proxy.Destroy();
}
BENCHMARK(BM_PreviewWrite);

}  // namespace

BENCHMARK_MAIN();
