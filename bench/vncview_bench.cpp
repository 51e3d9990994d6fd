// The sharing viewer on 1080p H.264: one frame through the viewer's
// connection (reader, H.264 decoder, pixel conversion into the frame
// buffer, and handing the whole frame to a view buffer) against libavcodec
// decoding the same frames alone; and the 16 -> 32 bpp translation of the
// frame buffer against memcpy of the output bytes.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/pixel_buffer.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/tests/host_stream.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"
#include "rfb/PixelBuffer.h"
#include "rfb/SMsgWriter.h"
#include "rfb/VideoEncoder.h"
#include "rfb/rdr/MemOutStream.h"

namespace {

using vncviewtest::Bytes;
using vncviewtest::HostStream;

constexpr int kW = 1920, kH = 1080, kFrames = 24;

struct Stream {
  std::vector<Bytes> updates;  // host-form updates
  std::vector<Bytes> packets;  // the codec bytes alone
};

const Stream& Frames() {
  static Stream s = [] {
    if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
    Stream out;
    rfb::ConnParams cp;
    cp.setPF(vncviewtest::k888);
    rdr::MemOutStream os;
    rfb::SMsgWriter writer(&cp, &os);
    std::unique_ptr<rfb::VideoEncoder> enc(static_cast<rfb::VideoEncoder*>(rfb::VideoEncoder::create(&writer)));
    Bytes pic(static_cast<size_t>(kW) * kH * 4);
    for (int t = 0; t < kFrames; t++) {
      // A desktop-like picture: flat areas, a gradient and a moving block.
      for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
          uint8_t* p = &pic[(static_cast<size_t>(y) * kW + x) * 4];
          bool block = x >= 200 + t * 20 && x < 600 + t * 20 && y >= 300 && y < 600;
          p[0] = block ? 30 : static_cast<uint8_t>(x / 8);
          p[1] = block ? 200 : static_cast<uint8_t>(y / 5);
          p[2] = block ? 90 : 200;
          p[3] = 0;
        }
      rfb::FullFramePixelBuffer pb(vncviewtest::k888, kW, kH, pic.data());
      os.clear();
      rfb::Rect actual;
      enc->writeRect(rfb::Rect(0, 0, kW, kH), &pb, &actual);
      auto p = static_cast<const uint8_t*>(os.data());
      Bytes rect(p, p + os.length());
      if (rect.size() <= 17) continue;  // nothing was coded
      // One update of one rectangle, its body length behind the head.
      const size_t body = rect.size() - 12;
      const uint8_t head[4] = {0, 0, 0, 1};
      const uint8_t len[4] = {static_cast<uint8_t>(body >> 24), static_cast<uint8_t>(body >> 16),
                              static_cast<uint8_t>(body >> 8), static_cast<uint8_t>(body)};
      Bytes upd;
      upd.reserve(rect.size() + 8);
      upd.insert(upd.end(), head, head + 4);
      upd.insert(upd.end(), rect.data(), rect.data() + 12);
      upd.insert(upd.end(), len, len + 4);
      upd.insert(upd.end(), rect.data() + 12, rect.data() + rect.size());
      out.updates.push_back(std::move(upd));
      out.packets.push_back(Bytes(rect.begin() + 17, rect.end()));  // after head, length and codec byte
    }
    return out;
  }();
  return s;
}

// The platform window's work without a screen: the frame buffer in the
// display format, and each drawn frame handed whole to the view's buffer.
class BenchWindow : public vncview::mem::CViewWindowNull {
 public:
  BenchWindow(Callback* cb, void* parent) : CViewWindowNull(cb, parent) {}
  void SetSize(int w, int h) override { buffer_.setSize(w, h); }
  void SetPF(const rfb::PixelFormat& pf) override { buffer_.setPF(pf, vncview::DisplayFormat()); }
  rfb::PixelFormat GetPF() override { return buffer_.getPFIn(); }
  void ImageRect(const rfb::Rect& r, void* pixels, int) override { buffer_.imageRect(r, pixels); }
  uint8_t* ImageTarget(const rfb::Rect& r, int* stride_px, bool* intact) override {
    return buffer_.directTarget(r, stride_px, intact);
  }
  void ImageWritten(const rfb::Rect& changed) override { buffer_.markWritten(changed); }
  void OnDraw() override {
    // As the view takes a frame: the rows that changed, or all of them for
    // its first (sized here: the size may come before the format).
    int top = 0, bottom = 0;
    buffer_.dirtyRows(&top, &bottom);
    if (view_.size() != buffer_.byteSize()) {
      view_.resize(buffer_.byteSize());
      top = 0, bottom = buffer_.height();
    }
    const size_t row = static_cast<size_t>(buffer_.width()) * 4;
    if (top < bottom) std::memcpy(view_.data() + row * top, buffer_.pixels() + row * top, row * (bottom - top));
    buffer_.clearDirtyRows();
    frames++;
  }
  int frames = 0;

 private:
  vncview::mac::PixelBufferMac buffer_;
  Bytes view_;
};

BenchWindow* g_window = nullptr;

vncview::CViewWindow* MakeBenchWindow(vncview::CViewWindow::Callback* cb, void* parent, vncview::ViewerStopSignal*) {
  g_window = new BenchWindow(cb, parent);
  return g_window;
}

void BM_ViewerDecodeTranslatePresent(benchmark::State& state) {
  const Stream& s = Frames();
  vncview::CVNCViewConnection::SetPlatformWindowFactory(&MakeBenchWindow);
  vncview::CVNCViewConnection conn;
  conn.SetConfig(VNCViewConfig_S{}, vncview::kRenderModeWindow, nullptr);
  conn.Init(nullptr);
  Bytes init = HostStream().handshake().serverInit(kW, kH, vncviewtest::k888).bytes;
  conn.OnData(init.data(), static_cast<uint32_t>(init.size()));
  for (auto _ : state) {
    for (const Bytes& u : s.updates) conn.OnData(u.data(), static_cast<uint32_t>(u.size()));
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["frames_drawn"] = g_window ? g_window->frames : 0;
  conn.Close(nullptr);
  vncview::CVNCViewConnection::SetPlatformWindowFactory(nullptr);
}
BENCHMARK(BM_ViewerDecodeTranslatePresent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibavcodecDecodeAlone(benchmark::State& state) {
  const Stream& s = Frames();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t decoded = 0;
  for (auto _ : state) {
    for (const Bytes& p : s.packets) {
      pkt->data = const_cast<uint8_t*>(p.data());
      pkt->size = static_cast<int>(p.size());
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) decoded++;
    }
  }
  avcodec_send_packet(ctx, nullptr);
  while (avcodec_receive_frame(ctx, frame) == 0) decoded++;
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["frames_out"] = static_cast<double>(decoded);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}
BENCHMARK(BM_LibavcodecDecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Translate565To32(benchmark::State& state) {
  vncview::mac::PixelBufferMac pb;
  pb.setPF(vncviewtest::k565, vncview::DisplayFormat());
  pb.setSize(kW, kH);
  std::vector<uint16_t> src(static_cast<size_t>(kW) * kH);
  for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
  for (auto _ : state) {
    pb.imageRect(rfb::Rect(0, 0, kW, kH), src.data());
    benchmark::DoNotOptimize(pb.pixels());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Translate565To32)->Unit(benchmark::kMillisecond);

// The same output bytes (4 per pixel) copied without translation.
void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> src(static_cast<size_t>(kW) * kH * 4, 7), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
