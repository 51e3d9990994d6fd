// Nine received 360p camera streams at 15 frames/s, each written into a
// decoding render of one render-proxy manager (as the remote render manager
// holds them) that paces, decodes and draws into a memory target: the
// process's CPU over the run in cores (goal: at most 1), against decoding
// the same frames alone with the stream decoder (the floor any render path
// pays), as CPU per frame.
//
// The frames are the synthetic camera's pictures encoded once with the
// encoder processor (x264, 500 kbit/s, a key frame every 2 s) and replayed
// in a loop, each written with a fresh time stamp in its header.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/codec_video_decoder.h"
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_frame_header.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_manager.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/video_enc_processor.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/wvideo_api.h"
#include "baselib/wbase_time.h"
#include "bench/synthetic_h264.h"
#include "platform/ui/parent_view.h"
#include "platform/video/camera.h"

namespace {

constexpr int kWidth = 640, kHeight = 360, kFps = 15, kStreams = 9, kFrames = 60;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const std::vector<std::vector<uint8_t>>& EncodedFrames() {
  static const std::vector<std::vector<uint8_t>> frames =
      benchvideo::EncodeSyntheticFrames(kWidth, kHeight, kFps, kFrames);
  return frames;
}

void BM_NineStreamsDecodedAndDrawn(benchmark::State& state) {
  const auto& frames = EncodedFrames();
  if (frames.size() < static_cast<size_t>(kFrames)) {
    state.SkipWithError("no encoder");
    return;
  }
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    wvideo::RenderProxyManager renders;
    std::vector<platform::ui::ParentViewRef> views;
    std::vector<uint32_t> ids;
    WBASE_NOTIFY quiet{};
    for (int i = 0; i < kStreams; ++i) {
      platform::ui::ParentView* view = platform::ui::ParentView::CreateMemory(kWidth, kHeight);
      views.emplace_back(view);
      view->Release();
      ids.push_back(renders.AddDecoderRender(view->AsHandle(), &quiet, static_cast<uint32_t>(100 + i)));
    }
    const double cpu0 = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(1000000 / kFps);
    int written = 0;
    for (int n = 0; n < seconds * kFps; ++n) {
      std::this_thread::sleep_until(start + n * period);
      const std::vector<uint8_t> frame =
          benchvideo::Stamped(frames[static_cast<size_t>(n) % frames.size()], static_cast<uint32_t>(WBASELIB::MonotonicTickMs()));
      for (uint32_t id : ids) renders.Write(id, frame.data(), static_cast<uint32_t>(frame.size()));
      written += kStreams;
    }
    // The last frames get their turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu0;
    uint64_t drawn = 0;
    for (auto& v : views) drawn += v.get()->memory()->FrameCount();
    for (uint32_t id : ids) renders.DestroyRender(id);

    // The floor: the same frames through the stream decoder alone.
    const double dcpu0 = CpuSeconds();
    for (int s = 0; s < kStreams; ++s) {
      wvideo::CodecVideoDecoder decoder(1, nullptr);
      for (int n = 0; n < seconds * kFps; ++n) {
        const auto& f = frames[static_cast<size_t>(n) % frames.size()];
        std::optional<wvideo::VideoFrameHeaderV1> header = wvideo::ParseVideoFrameHeader(f.data(), f.size());
        if (header) decoder.Decode(*header, f.data(), static_cast<uint32_t>(f.size()), nullptr);
      }
    }
    const double dcpu = CpuSeconds() - dcpu0;
    state.counters["cores"] = cpu / wall;
    state.counters["drawn_share"] = static_cast<double>(drawn) / written;
    state.counters["cpu_ms_per_frame"] = 1000 * cpu / written;
    state.counters["decode_alone_ms_per_frame"] = 1000 * dcpu / written;
    state.counters["ratio_to_decode"] = dcpu > 0 ? cpu / dcpu : 0;
  }
}
BENCHMARK(BM_NineStreamsDecodedAndDrawn)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
