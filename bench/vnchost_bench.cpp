// The sharing host's costs on a private 1920 x 1080 Xvfb screen:
//  - BM_HostDesktopGrab: the host desktop's grab of the whole screen (with
//    the cursor drawn in) against BM_BareXShmGetImage, a bare XShmGetImage
//    loop on the same screen;
//  - BM_HostFrameThroughWriter: one coded frame per iteration written as
//    the host writes it (update head, rectangle with its length, H.264
//    through the video encoder, flush into the framing's sub-packets)
//    against BM_EncoderAlone, the same encoder compressing the same
//    pictures into memory;
//  - BM_GrabToSend: grab, code, write and flush of the changing screen,
//    timed from the start of the grab to the framing handing over the last
//    sub-packet; p50 and p99 in milliseconds as counters, against a bare
//    XShmGetImage of the same screen and the encoder alone compressing it,
//    timed in turns with it (bare_p50/p99; "x_bare": the ratio of the
//    p50s); grab_p50 and bare_grab_p50 are the grabs alone within each
//    ("grab_x_bare" their ratio); drain_p50 is the host's drain of the
//    changed areas before the grab, as its thread does every round, timed
//    apart and counted in p50 ("drain_grab_x_bare": drain and grab against
//    the bare grab).
// The ratios are each pair's times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/tests/vncmp_test_support.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vnc_mp_msg_processor.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_desktop.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_msg_writer.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_streams.h"
#include "bench/bare_xshm.h"
#include "platform/screen/tests/xvfb_server.h"
#include "rfb/ConnParams.h"
#include "rfb/VNCServerST.h"
#include "rfb/VideoEncoder.h"
#include "rfb/encodings.h"
#include "rfb/rdr/MemOutStream.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 16;
using Bytes = std::vector<uint8_t>;

testing_x::XvfbServer& Server() {
  static testing_x::XvfbServer server(kW, kH);
  static bool painted = [] {
    if (!server.Ok()) return false;
    testing_x::PatternPainter painter(server.Name());
    painter.Paint(kW, kH, 0);
    return true;
  }();
  (void)painted;
  return server;
}

void LoadCodecs() {
  if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
}

// The screen's pattern at a few phases, grabbed once, as the encoder sees it.
std::vector<Bytes>& Pictures() {
  static std::vector<Bytes> pictures = [] {
    std::vector<Bytes> out;
    if (!Server().Ok()) return out;
    testing_x::PatternPainter painter(Server().Name());
    rfb::x11::SCustomDesktop desktop;
    desktop.SetDisplayName(Server().Name());
    desktop.setFrameRect(rfb::Rect(0, 0, kW, kH));
    desktop.setShareRect(rfb::Rect(0, 0, kW, kH));
    for (int t = 0; t < kFrames; ++t) {
      painter.Paint(kW, kH, t * 8);
      out.emplace_back(static_cast<size_t>(kW) * kH * 4);
      desktop.Grab(out.back().data(), kW, kH);
    }
    return out;
  }();
  return pictures;
}

void BM_BareXShmGetImage(benchmark::State& state) {
  if (!Server().Ok()) return state.SkipWithError("no Xvfb");
  benchx::RunBareXShmGetImage(state, Server().Name(), kW, kH);
}
BENCHMARK(BM_BareXShmGetImage)->Unit(benchmark::kMillisecond);

void BM_HostDesktopGrab(benchmark::State& state) {
  if (!Server().Ok()) return state.SkipWithError("no Xvfb");
  rfb::x11::SCustomDesktop desktop;
  desktop.SetDisplayName(Server().Name());
  desktop.setFrameRect(rfb::Rect(0, 0, kW, kH));
  desktop.setShareRect(rfb::Rect(0, 0, kW, kH));
  // As the host grabs: into its pixel buffer, the cursor drawn in.
  rfb::PixelBuffer* pb = desktop.pixelBuffer();
  const rfb::Region all(pb->getRect());
  for (auto _ : state) pb->grabRegion(all);
}
BENCHMARK(BM_HostDesktopGrab)->Unit(benchmark::kMillisecond);

const rfb::PixelFormat k888 = rfb::x11::HostPixelFormat();

// Sub-packets handed over by the framing: counted, never kept.
struct NullSession : vncmp::IVncMPMsgWriter {
  HRESULT OnProcessRFBData(const uint8_t*, uint32_t length) override {
    bytes += length;
    last = std::chrono::steady_clock::now();
    return 0;
  }
  size_t bytes = 0;
  std::chrono::steady_clock::time_point last;
};

struct HostPath {
  HostPath() : out(&framing, 4 * 1024 * 1024), writer(&cp, &out) {
    framing.Init(&pool, &reader, &session, 2048, false);
    cp.setPF(k888);
    cp.width = kW;
    cp.height = kH;
    encoder.reset(static_cast<rfb::VideoEncoder*>(rfb::VideoEncoder::create(&writer)));
    encoder->setClock([] { return 0u; });
  }
  ~HostPath() { framing.Release(); }
  void Frame(rfb::PixelBuffer* pb) {
    writer.writeFramebufferUpdateStart(1);
    rfb::Rect actual;
    encoder->writeRect(rfb::Rect(0, 0, kW, kH), pb, &actual);
    writer.writeFramebufferUpdateEnd();
  }
  vncmptest::CountingAllocator pool;
  vncmptest::Reader reader;
  NullSession session;
  vncmp::CVncMPMsgProcessor framing;
  rfb::ConnParams cp;
  vnchost::CVNCHostOutStream out;
  vnchost::CVNCHostMsgWriter writer;
  std::unique_ptr<rfb::VideoEncoder> encoder;
};

void BM_HostFrameThroughWriter(benchmark::State& state) {
  LoadCodecs();
  std::vector<Bytes>& pictures = Pictures();
  if (pictures.empty()) return state.SkipWithError("no Xvfb");
  HostPath path;
  size_t i = 0;
  for (auto _ : state) {
    rfb::FullFramePixelBuffer pb(k888, kW, kH, pictures[i++ % pictures.size()].data());
    path.Frame(&pb);
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(path.session.bytes) / state.iterations());
}
BENCHMARK(BM_HostFrameThroughWriter)->Unit(benchmark::kMillisecond)->Iterations(3 * kFrames)->Repetitions(3);

void BM_EncoderAlone(benchmark::State& state) {
  LoadCodecs();
  std::vector<Bytes>& pictures = Pictures();
  if (pictures.empty()) return state.SkipWithError("no Xvfb");
  rfb::ConnParams cp;
  cp.setPF(k888);
  rdr::MemOutStream os;
  rfb::SMsgWriter writer(&cp, &os);
  std::unique_ptr<rfb::VideoEncoder> enc(static_cast<rfb::VideoEncoder*>(rfb::VideoEncoder::create(&writer)));
  enc->setClock([] { return 0u; });
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    rfb::FullFramePixelBuffer pb(k888, kW, kH, pictures[i++ % pictures.size()].data());
    bytes += enc->Compress(rfb::Rect(0, 0, kW, kH), &pb, nullptr);
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}
BENCHMARK(BM_EncoderAlone)->Unit(benchmark::kMillisecond)->Iterations(3 * kFrames)->Repetitions(3);

// The bare path: XShmGetImage into one shared image and the encoder alone
// compressing it.
struct BarePath {
  BarePath() : shm(Server().Name(), kW, kH), writer(&cp, &os), pb(k888, kW, kH, shm.pixels()) {
    cp.setPF(k888);
    encoder.reset(static_cast<rfb::VideoEncoder*>(rfb::VideoEncoder::create(&writer)));
    encoder->setClock([] { return 0u; });
  }
  // Returns when the grab ended.
  std::chrono::steady_clock::time_point Frame() {
    shm.Grab();
    const auto grabbed = std::chrono::steady_clock::now();
    os.clear();
    benchmark::DoNotOptimize(encoder->Compress(rfb::Rect(0, 0, kW, kH), &pb, nullptr));
    return grabbed;
  }
  benchx::BareXShm shm;
  rfb::ConnParams cp;
  rdr::MemOutStream os;
  rfb::SMsgWriter writer;
  rfb::FullFramePixelBuffer pb;
  std::unique_ptr<rfb::VideoEncoder> encoder;
};

double P50(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double P99(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// The host's path and the bare path take turns on the changing screen, so
// a shared machine's load drifts over both alike.
void BM_GrabToSend(benchmark::State& state) {
  LoadCodecs();
  if (!Server().Ok()) return state.SkipWithError("no Xvfb");
  testing_x::PatternPainter painter(Server().Name());
  rfb::x11::SCustomDesktop desktop;
  desktop.SetDisplayName(Server().Name());
  desktop.setFrameRect(rfb::Rect(0, 0, kW, kH));
  desktop.setShareRect(rfb::Rect(0, 0, kW, kH));
  // Started as the host starts it, so the changes are drained into a
  // server as on the host thread.
  rfb::VNCServerST server("bench", &desktop);
  desktop.start(&server);
  HostPath path;
  BarePath bare;
  if (bare.shm.error() != nullptr) {
    desktop.stop();
    return state.SkipWithError(bare.shm.error());
  }
  rfb::PixelBuffer* pb = desktop.pixelBuffer();
  // The encoders open at their first frame: not part of the latency.
  pb->grabRegion(rfb::Region(pb->getRect()));
  path.Frame(pb);
  bare.Frame();
  std::vector<double> ms, bare_ms, grab_ms, bare_grab_ms, drain_ms, drain_grab_ms;
  int phase = 0;
  for (auto _ : state) {
    state.PauseTiming();
    painter.Paint(kW, kH, (phase += 8));
    auto start = std::chrono::steady_clock::now();
    const auto grabbed = bare.Frame();
    bare_grab_ms.push_back(std::chrono::duration<double, std::milli>(grabbed - start).count());
    bare_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    painter.Paint(kW, kH, (phase += 8));
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    desktop.PollChanges();
    const auto drained = std::chrono::steady_clock::now();
    pb->grabRegion(rfb::Region(pb->getRect()));
    drain_ms.push_back(std::chrono::duration<double, std::milli>(drained - start).count());
    grab_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - drained).count());
    drain_grab_ms.push_back(drain_ms.back() + grab_ms.back());
    path.Frame(pb);
    ms.push_back(std::chrono::duration<double, std::milli>(path.session.last - start).count());
  }
  desktop.stop();
  if (!ms.empty()) {
    state.counters["p50_ms"] = P50(ms);
    state.counters["p99_ms"] = P99(ms);
    state.counters["bare_p50_ms"] = P50(bare_ms);
    state.counters["bare_p99_ms"] = P99(bare_ms);
    state.counters["x_bare"] = P50(ms) / P50(bare_ms);
    // The grabs of the changed screen alone, the host's and the bare one.
    state.counters["grab_p50_ms"] = P50(grab_ms);
    state.counters["bare_grab_p50_ms"] = P50(bare_grab_ms);
    state.counters["grab_x_bare"] = P50(grab_ms) / P50(bare_grab_ms);
    state.counters["drain_p50_ms"] = P50(drain_ms);
    state.counters["drain_grab_x_bare"] = P50(drain_grab_ms) / P50(bare_grab_ms);
  }
}
BENCHMARK(BM_GrabToSend)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
