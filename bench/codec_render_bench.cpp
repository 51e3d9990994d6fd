// Latency of one received 720p frame from the proxy's Write to its picture
// in a memory target (render buffer, wake-up, decoding, conversion to 32-bit
// pixels, the target's copy), against decoding the same frames alone. Each
// frame is written after the previous one was drawn and is due on arrival:
// the play clock is a shared clock kept 100 ms ahead, as the audio side
// keeps it, so the figure holds no pacing delay, only the proxy's own.
//
// Counters: p50_ms and p99_ms per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/codec_video_decoder.h"
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/tests/codec_render_test_support.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_codec_video.h"
#include "platform/ui/parent_view.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 30, kFrames = 60;
using Clock = std::chrono::steady_clock;

const std::vector<codecrendertest::EncodedFrame>& Stream() {
  static const codecrendertest::CodecsLoaded codecs;
  static const auto stream = codecrendertest::EncodeStream(kWidth, kHeight, kFrames, kFps, kFrames, 1000);
  return stream;
}

void Report(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) {
    state.SkipWithError("no frames");
    return;
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_WriteToDraw_CodecProxy(benchmark::State& state) {
  const auto& stream = Stream();
  if (stream.size() != kFrames) return state.SkipWithError("encoder gave no stream");
  platform::ui::ParentView* view = platform::ui::ParentView::CreateMemory(kWidth, kHeight);
  wvideo::RenderFramePool pool(wvideo::kRenderFramePoolBlock);
  wmultiavmp::CAVPlaySyncTime shared;
  {
    wvideo::RenderProxyCodecVideo proxy(1, view->AsHandle(), nullptr, &pool, 1);
    proxy.SetSyncTime(&shared);
    proxy.Open();
    const uint32_t start = wmultiavmp::CAVPlaySyncTime::MonotonicMs();
    std::vector<double> latency;
    uint64_t drawn = 0;
    size_t i = 0;
    std::vector<uint8_t> frame;
    for (auto _ : state) {
      state.PauseTiming();
      // Time stamps follow the real clock, the shared clock 100 ms ahead.
      const uint32_t elapsed = wmultiavmp::CAVPlaySyncTime::MonotonicMs() - start;
      const auto& source = stream[i++ % stream.size()];
      wvideo::VideoFrameHeaderV1 h = source.header;
      h.time_stamp = 1000 + elapsed;
      frame = source.bytes;
      wvideo::WriteVideoFrameHeader(h, frame.data());
      shared.SetTime(h.time_stamp + 100);
      state.ResumeTiming();
      const auto t0 = Clock::now();
      proxy.Write(frame.data(), static_cast<uint32_t>(frame.size()), nullptr);
      if (!view->memory()->WaitForFrameCount(++drawn, std::chrono::seconds(5))) {
        state.SkipWithError("a frame was not drawn");
        break;
      }
      latency.push_back(Ms(Clock::now() - t0));
    }
    proxy.SetSyncTime(nullptr);
    proxy.Destroy();
    Report(state, latency);
  }
  view->Release();
}
BENCHMARK(BM_WriteToDraw_CodecProxy)->Iterations(600)->Unit(benchmark::kMillisecond);

// Baseline: the same frames through the stream's decoder alone.
void BM_DecodeOnly(benchmark::State& state) {
  const auto& stream = Stream();
  if (stream.size() != kFrames) return state.SkipWithError("encoder gave no stream");
  wvideo::CodecVideoDecoder decoder(1, nullptr);
  std::vector<double> latency;
  size_t i = 0;
  for (auto _ : state) {
    const auto& f = stream[i++ % stream.size()];
    const auto t0 = Clock::now();
    const bool ok = decoder.Decode(f.header, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), nullptr).decoded;
    latency.push_back(Ms(Clock::now() - t0));
    if (!ok) {
      state.SkipWithError("decoding failed");
      break;
    }
  }
  Report(state, latency);
}
BENCHMARK(BM_DecodeOnly)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
