// The viewer's RFB connection over real framing processors: update
// requests one at a time, the busy rule, raw H.264 to the data sink, the
// host's pixel-format message, gated and serialised input, statistics,
// real H.264 frames decoded into the memory window and handed on as I420,
// and decoded pictures drawn exactly, read in place or through the copy.
#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/tests/vncmp_test_support.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/mem_window.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/tests/host_stream.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"
#include "Client/public_zodivi/third/VCodecWrapper/vcodec_wrapper.h"
#include "rfb/PixelBuffer.h"
#include "rfb/SMsgWriter.h"
#include "rfb/VideoEncoder.h"
#include "rfb/rdr/MemOutStream.h"

namespace {

using vncviewtest::Bytes;
using vncviewtest::HostStream;
using vncviewtest::k565;
using vncviewtest::k888;

constexpr int kW = 64, kH = 48;

struct ViewRig : vncview::IVNCDataSink {
  explicit ViewRig(int mode, VNCViewConfig_S cfg = {}) : conn([this] { return now.load(); }) {
    proc.Init(&alloc, &reader, &out, 1u << 20, false);
    conn.SetConfig(cfg, mode, this);
    conn.Init(&proc);
  }
  ~ViewRig() override { conn.Close("test"); }

  void feed(const Bytes& b) { conn.OnData(b.data(), static_cast<uint32_t>(b.size())); }
  void start(const rfb::PixelFormat& pf = k888) {
    HostStream s;
    s.handshake().serverInit(kW, kH, pf);
    feed(s.bytes);
  }

  // The client's messages after the handshake, one line each.
  std::vector<std::string> messages() {
    Bytes all;
    for (const auto& m : out.sent) all.insert(all.end(), m.begin() + vncmp::kVncDataHeadSize, m.end());
    std::vector<std::string> msgs;
    size_t i = 12 + 1 + 1;  // version, security type, ClientInit
    auto u16 = [&](size_t at) { return (all[at] << 8) | all[at + 1]; };
    while (i < all.size()) {
      size_t left = all.size() - i;
      switch (all[i]) {
        case 3:
          if (left < 10) return msgs.push_back("BAD"), msgs;
          msgs.push_back(std::string(all[i + 1] ? "req inc " : "req full ") + std::to_string(u16(i + 6)) + "x" +
                         std::to_string(u16(i + 8)));
          i += 10;
          break;
        case 4:
          if (left < 8) return msgs.push_back("BAD"), msgs;
          msgs.push_back(std::string("key ") + std::to_string(u16(i + 6)) + (all[i + 1] ? " down" : " up"));
          i += 8;
          break;
        case 5:
          if (left < 6) return msgs.push_back("BAD"), msgs;
          msgs.push_back("ptr " + std::to_string(u16(i + 2)) + "," + std::to_string(u16(i + 4)) + " " +
                         std::to_string(all[i + 1]));
          i += 6;
          break;
        default:
          msgs.push_back("BAD");
          return msgs;
      }
    }
    return msgs;
  }
  size_t count(const std::string& prefix) {
    size_t n = 0;
    for (const auto& m : messages()) n += m.rfind(prefix, 0) == 0;
    return n;
  }

  int32_t OnImageData(int w, int h, uint32_t size, const uint8_t* i420) override {
    images++;
    last_image.assign(i420, i420 + size);
    image_w = w, image_h = h;
    return 0;
  }
  int32_t OnH264Data(const uint8_t* b, uint32_t n) override {
    h264.emplace_back(b, b + n);
    return 0;
  }
  int32_t OnRectData(const uint8_t* b, uint32_t n) override {
    rects.emplace_back(b, b + n);
    return 0;
  }

  vncmptest::CountingAllocator alloc;
  vncmptest::ScriptWriter out;
  vncmptest::Reader reader;
  vncmp::CVncMPMsgProcessor proc;
  std::atomic<uint32_t> now{5000};
  vncview::CVNCViewConnection conn;
  int images = 0, image_w = 0, image_h = 0;
  Bytes last_image;
  std::vector<Bytes> h264, rects;
};

Bytes EmptyUpdate() { return HostStream().update(0).bytes; }

TEST(ViewerConnection, OneWholeFrameRequestOutstanding) {
  ViewRig rig(vncview::kRenderModeMemory);
  rig.start();
  EXPECT_EQ(rig.messages(), (std::vector<std::string>{"req full 64x48"}));
  rig.conn.PaintCompleted();  // already outstanding
  rig.feed(EmptyUpdate());
  rig.conn.PaintCompleted();
  rig.conn.PaintCompleted();
  rig.feed(EmptyUpdate());
  EXPECT_EQ(rig.messages(), (std::vector<std::string>{"req full 64x48", "req inc 64x48", "req inc 64x48"}));
}

TEST(ViewerConnection, BusyViewerDropsImagesAndAsksForNothing) {
  ViewRig rig(vncview::kRenderModeMemory);
  rig.start();
  rig.conn.SetBusyFlag(true);
  HostStream s;
  s.update(1).rect(0, 0, 2, 2, rfb::encodingRaw, vncviewtest::SolidRaw32(2, 2, 0x00FF0000));
  rig.feed(s.bytes);
  EXPECT_EQ(rig.images, 0);
  EXPECT_EQ(rig.count("req"), 1u);
  auto* win = dynamic_cast<vncview::mem::CViewWindowMem*>(rig.conn.window());
  ASSERT_NE(win, nullptr);
  rig.conn.SetBusyFlag(false);
  rig.feed(s.bytes);
  EXPECT_EQ(rig.images, 1);
  EXPECT_EQ(rig.count("req inc"), 1u);
  uint16_t px;
  std::memcpy(&px, win->buffer().pixels(), 2);
  EXPECT_EQ(px, 0xF800);  // red in 5-6-5
}

TEST(ViewerConnection, NullWindowHandsRawH264ToTheSink) {
  ViewRig rig(vncview::kRenderModeNull);
  rig.start();
  rig.now = 0x0ABCDEF1;
  auto frame = [](uint32_t m, Bytes codec) {
    HostStream body;
    body.u32(m).raw(codec);
    HostStream s;
    s.update(1).rect(0, 0, kW, kH, rfb::encodingVideo, body.bytes);
    return s.bytes;
  };
  rig.feed(frame(1, Bytes{0x31}));  // no codec bytes: skipped
  EXPECT_TRUE(rig.h264.empty());
  rig.feed(frame(5, Bytes{0x31, 0, 0, 1, 0x65}));
  ASSERT_EQ(rig.h264.size(), 1u);
  const Bytes& got = rig.h264[0];
  ASSERT_EQ(got.size(), 5u + 7);
  uint64_t head = 0;
  for (int i = 7; i >= 0; i--) head = (head << 8) | got[i];
  EXPECT_EQ(head & 0xF, 3u);
  EXPECT_EQ((head >> 4) & 1, 1u);
  EXPECT_EQ((head >> 5) & 1, 1u);
  EXPECT_EQ((head >> 8) & 0xFFF, static_cast<uint64_t>(kW / 8));
  EXPECT_EQ((head >> 20) & 0xFFF, static_cast<uint64_t>(kH / 8));
  EXPECT_EQ(head >> 32, 0x0ABCDEF1u & 0x7FFFFFFu);
  EXPECT_EQ(Bytes(got.begin() + 8, got.end()), (Bytes{0, 0, 1, 0x65}));
  // A count that runs past its rectangle is bad data, not a read beyond it.
  EXPECT_THROW(rig.feed(frame(9, Bytes{0x31, 0, 0, 1})), rdr::BadDataException);
}

TEST(ViewerConnection, HostPixelFormatReplacesTheWindowsFormat) {
  ViewRig rig(vncview::kRenderModeMemory);
  rig.start();
  HostStream s;
  s.pixelFormatMsg(k565);
  uint16_t green = 0x07E0;
  Bytes body(reinterpret_cast<uint8_t*>(&green), reinterpret_cast<uint8_t*>(&green) + 2);
  s.update(1).rect(3, 2, 1, 1, rfb::encodingRaw, body);
  rig.feed(s.bytes);
  EXPECT_TRUE(rig.conn.cp.pf().equal(k565));
  auto* win = dynamic_cast<vncview::mem::CViewWindowMem*>(rig.conn.window());
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(win->GetPF().equal(k565));
  uint16_t px;
  std::memcpy(&px, win->buffer().pixels() + (2 * kW + 3) * 2, 2);
  EXPECT_EQ(px, green);
}

// The memory window keeps the desktop at 16 bits in a frame buffer of at
// most 256 MiB: 11,585 x 11,585 fits, 11,586 x 11,586 does not. A desktop
// the buffer refuses, at ServerInit or in a later size change, ends the
// view as bad data before anything is drawn at that size. (A size that fits
// is taken; the window test below draws nothing that large, which would
// cost seconds.)
TEST(ViewerConnection, DesktopLargerThanTheFrameBufferEndsTheViewAsBadData) {
  struct Case {
    int init_w, init_h;      // ServerInit
    int change_w, change_h;  // a desktop-size change after the first picture; 0: none
    bool refused;
  };
  const Case cases[] = {
      {11585, 11585, 0, 0, false}, {11586, 11586, 0, 0, true},    {16384, 16384, 0, 0, true},
      {kW, kH, 11586, 11586, true}, {kW, kH, 16384, 16384, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.init_w) + " then " + std::to_string(c.change_w));
    ViewRig rig(vncview::kRenderModeMemory);
    HostStream init;
    init.handshake().serverInit(c.init_w, c.init_h, k888);
    if (c.refused && c.change_w == 0) {
      EXPECT_THROW(rig.feed(init.bytes), rdr::BadDataException);
      EXPECT_EQ(rig.images, 0);
      continue;
    }
    ASSERT_NO_THROW(rig.feed(init.bytes));
    EXPECT_EQ(rig.messages(), (std::vector<std::string>{"req full " + std::to_string(c.init_w) + "x" +
                                                        std::to_string(c.init_h)}));
    if (c.change_w == 0) continue;
    HostStream picture;
    picture.update(1).rect(0, 0, 2, 2, rfb::encodingRaw, vncviewtest::SolidRaw32(2, 2, 0x00FF0000));
    ASSERT_NO_THROW(rig.feed(picture.bytes));
    ASSERT_EQ(rig.images, 1);
    const Bytes change = HostStream().update(1).desktopSize(c.change_w, c.change_h).bytes;
    EXPECT_THROW(rig.feed(change), rdr::BadDataException);
    EXPECT_EQ(rig.images, 1);  // nothing drawn at the refused size
    EXPECT_EQ(rig.conn.cp.width, kW);
  }
}

// Whatever size a window was told, its renderer draws only a frame the
// buffer really holds: a refused size keeps the old picture.
TEST(ViewerMemoryWindow, RefusedSizeKeepsDrawingTheOldBuffer) {
  ViewRig sink(vncview::kRenderModeMemory);
  vncview::mem::CViewWindowMem win(nullptr, nullptr, &sink);
  ASSERT_TRUE(win.Resize(640, 480));
  win.SetPF(k565);
  win.FillRect(rfb::Rect(0, 0, 640, 480), 0x07E0);
  win.OnDraw();
  ASSERT_EQ(sink.images, 1);
  EXPECT_FALSE(win.Resize(11586, 11586));
  EXPECT_FALSE(win.Resize(16384, 16384));
  win.SetSize(16384, 16384);  // the untold form refuses the same way
  win.OnDraw();
  EXPECT_EQ(sink.images, 2);
  EXPECT_EQ(sink.image_w, 640);
  EXPECT_EQ(sink.image_h, 480);
  // The limit itself, without allocating a quarter gigabyte here.
  EXPECT_TRUE(vncview::mac::PixelBufferMac::FrameFits(11585, 11585, 16));
  EXPECT_FALSE(vncview::mac::PixelBufferMac::FrameFits(11586, 11586, 16));
  EXPECT_TRUE(vncview::mac::PixelBufferMac::FrameFits(8192, 8192, 32));
  EXPECT_FALSE(vncview::mac::PixelBufferMac::FrameFits(8193, 8192, 32));
}

// The renderer itself never hands the converter a frame shorter than the
// format it was set to.
TEST(ViewerMemoryWindow, RendererRefusesAFrameShorterThanItsFormat) {
  ViewRig sink(vncview::kRenderModeMemory);
  vncview::mem::CVncVideoRenderMem render;
  ASSERT_TRUE(render.Init(nullptr));
  tagBITMAPINFOHEADER hdr;
  render.GetRenderFormat(&hdr);
  hdr.biWidth = 64;
  hdr.biHeight = 48;
  hdr.biSizeImage = 64 * 48 * 2;
  ASSERT_TRUE(render.SetVideoFormat(hdr));
  std::vector<uint8_t> frame(hdr.biSizeImage, 0x55);
  render.Draw(frame.data(), frame.size() - 2, &sink);
  EXPECT_EQ(sink.images, 0);
  render.Draw(frame.data(), frame.size(), &sink);
  EXPECT_EQ(sink.images, 1);
}

TEST(ViewerConnection, InputIsGatedByConfigurationAndState) {
  VNCViewConfig_S cfg;
  cfg.bSendKeyboardEvent = 1;
  cfg.bSendClipboard = 1;  // pointer stays off
  ViewRig rig(vncview::kRenderModeNull, cfg);
  rig.conn.keyEvent(0x61, true);  // before the protocol is up: would corrupt the handshake
  rig.conn.clientCutText("x", 1);
  rig.start();
  rig.conn.SendKey({0x62, true});
  rig.conn.SendKey({0x62, false});
  rig.conn.SendPointer({5, 6, 1});
  EXPECT_EQ(rig.messages(), (std::vector<std::string>{"req full 64x48", "key 98 down", "key 98 up"}));
}

// Input from the window's thread and update requests from the viewer
// thread share one output stream: every message must come out whole.
TEST(ViewerConnection, InputFromAnotherThreadNeverInterleaves) {
  VNCViewConfig_S cfg;
  cfg.bSendKeyboardEvent = 1;
  cfg.bSendPointerEvent = 1;
  ViewRig rig(vncview::kRenderModeNull, cfg);
  rig.start();
  constexpr int kEvents = 2000, kUpdates = 300;
  std::thread input([&] {
    for (int i = 0; i < kEvents; i++) {
      if (i % 2)
        rig.conn.SendKey({static_cast<uint32_t>(i), true});
      else
        rig.conn.SendPointer({i % kW, i % kH, 0});
    }
  });
  Bytes upd = EmptyUpdate();
  for (int i = 0; i < kUpdates; i++) rig.feed(upd);
  input.join();
  auto msgs = rig.messages();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "BAD"), 0);
  EXPECT_EQ(rig.count("key"), static_cast<size_t>(kEvents / 2));
  EXPECT_EQ(rig.count("ptr"), static_cast<size_t>(kEvents / 2));
  EXPECT_EQ(rig.count("req"), static_cast<size_t>(kUpdates + 1));
}

TEST(ViewerStatistics, FrameIntervalReport) {
  struct Case {
    std::vector<uint32_t> times;
    std::string report;
  } cases[] = {
      {{100, 1100, 2100, 3100, 4100}, ""},  // not five seconds yet
      {{100, 5100}, "{\"title\":\"rcvframeinf\",\"framerate\":0,\"framevar\":0.000}"},
      {{0, 1000, 2000, 3000, 4000, 5000}, "{\"title\":\"rcvframeinf\",\"framerate\":1,\"framevar\":0.000}"},
      {{0, 1000, 3000, 5000}, "{\"title\":\"rcvframeinf\",\"framerate\":0,\"framevar\":471.405}"},
  };
  for (const auto& c : cases) {
    vncview::FrameIntervalLog log;
    std::string last;
    for (uint32_t t : c.times) last = log.OnFrame(t);
    EXPECT_EQ(last, c.report);
  }
  // The window restarts after a report: a single frame five seconds later.
  vncview::FrameIntervalLog log;
  log.OnFrame(0);
  log.OnFrame(5000);
  EXPECT_EQ(log.OnFrame(10000), "{\"title\":\"rcvframeinf\",\"framerate\":0,\"framevar\":0.000}");
}

TEST(ViewerStatistics, BitRateDoesNotOverflow) {
  vncview::VideoInfoStatistics stats;
  for (uint32_t t = 0; t <= 2000; t += 200) stats.OnRecvVideo(t, 1920, 1080, 1000000);
  // 11 frames of 1 MB in 2 s.
  EXPECT_EQ(stats.bit_rate, 44000000u);
  EXPECT_EQ(stats.frame_rate, 5u);
  EXPECT_EQ(stats.width, 1920);
}

// A smooth moving picture in the display format.
Bytes Picture(int w, int h, int t) {
  Bytes px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>((x + t * 5) & 255);
      p[1] = static_cast<uint8_t>((y * 4 + t) & 255);
      p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y + 4 * t) / 17.0));
      p[3] = 0;
    }
  return px;
}

double Psnr(const std::vector<double>& a, const std::vector<double>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); i++) se += (a[i] - b[i]) * (a[i] - b[i]);
  double mse = se / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Real H.264 frames from the encoder travel through the host's framing and
// the viewer's into the memory window: its frame buffer matches the source
// and the sink gets I420 pictures of it.
TEST(ViewerConnection, H264FramesReachTheMemoryWindow) {
  if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
  rfb::VideoEncoder::qualityLevel.setParam(80);
  struct Restore {
    ~Restore() { rfb::VideoEncoder::qualityLevel.setParam(35); }
  } restore;
  const int w = 160, h = 120;
  ViewRig rig(vncview::kRenderModeMemory);
  // The host's framing, its output fed to the viewer's framing as the relay would.
  vncmptest::CountingAllocator host_alloc;
  vncmptest::ScriptWriter host_out;
  vncmptest::Reader host_reader;
  vncmp::CVncMPMsgProcessor host;
  host.Init(&host_alloc, &host_reader, &host_out, 1u << 20, false);
  struct ToConn : vncmp::IVncMPMsgReader {
    uint32_t OnHostRep(const _GUID&, uint32_t, uint16_t, uint8_t) override { return 0; }
    uint32_t OnHostBye(const _GUID&, uint32_t) override { return 0; }
    uint32_t OnViewRep(const _GUID&, uint32_t, uint32_t, uint16_t) override { return 0; }
    uint32_t OnViewBye(const _GUID&, uint32_t, uint32_t) override { return 0; }
    uint32_t OnData(const uint8_t* d, uint32_t n) override { return conn->OnData(d, n); }
    uint32_t OnFeedBack(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
    vncview::CVNCViewConnection* conn;
  } to_conn;
  to_conn.conn = &rig.conn;
  vncmptest::ScriptWriter unused;
  vncmp::CVncMPMsgProcessor viewer_in;
  viewer_in.Init(&rig.alloc, &to_conn, &unused, 4u << 20, false);
  auto relay = [&](const Bytes& stream) {
    host_out.sent.clear();
    host.WriteData(stream.data(), static_cast<uint32_t>(stream.size()));
    for (const auto& m : host_out.sent) viewer_in.ProcessMsg(m.data(), static_cast<uint32_t>(m.size()));
  };

  HostStream init;
  init.handshake().serverInit(w, h, k888);
  relay(init.bytes);

  rfb::ConnParams cp;
  cp.setPF(k888);
  rdr::MemOutStream os;
  rfb::SMsgWriter writer(&cp, &os);
  std::unique_ptr<rfb::VideoEncoder> enc(static_cast<rfb::VideoEncoder*>(rfb::VideoEncoder::create(&writer)));
  Bytes pic;
  for (int t = 0; t < 5; t++) {
    pic = Picture(w, h, t);
    rfb::FullFramePixelBuffer pb(k888, w, h, pic.data());
    os.clear();
    rfb::Rect actual;
    ASSERT_TRUE(enc->writeRect(rfb::Rect(0, 0, w, h), &pb, &actual));
    auto p = static_cast<const uint8_t*>(os.data());
    HostStream upd;
    upd.update(1).standardRect(Bytes(p, p + os.length()));
    relay(upd.bytes);
  }
  ASSERT_GE(rig.images, 1);
  EXPECT_EQ(rig.image_w, w);
  EXPECT_EQ(rig.image_h, h);

  auto* win = dynamic_cast<vncview::mem::CViewWindowMem*>(rig.conn.window());
  ASSERT_NE(win, nullptr);
  std::vector<double> src, got, luma_fb, luma_sink;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t* s = &pic[(static_cast<size_t>(y) * w + x) * 4];
      uint16_t v;
      std::memcpy(&v, win->buffer().pixels() + (static_cast<size_t>(y) * w + x) * 2, 2);
      double r = ((v >> 11) & 31) * 255.0 / 31, g = ((v >> 5) & 63) * 255.0 / 63, b = (v & 31) * 255.0 / 31;
      for (double c : {static_cast<double>(s[2]), static_cast<double>(s[1]), static_cast<double>(s[0])})
        src.push_back(c);
      got.insert(got.end(), {r, g, b});
      luma_fb.push_back(16 + (65.7 * r + 129.1 * g + 25.1 * b) / 255.0);
      luma_sink.push_back(rig.last_image[static_cast<size_t>(y) * w + x]);
    }
  // 4:2:0 chroma and 5-6-5 cost a few dB; a flipped, shifted or
  // channel-swapped picture lands far below.
  EXPECT_GT(Psnr(src, got), 28.0);
  EXPECT_GT(Psnr(luma_fb, luma_sink), 35.0);  // upright, same picture
  VideoRender_State state;
  rig.conn.GetVideoState(&state);
  EXPECT_EQ(state.nEncoderID, 0);
}

}  // namespace

namespace {

// A window with the platform window's frame buffer that counts how
// rectangles reach it.
class CountingWindow : public vncview::mem::CViewWindowNull {
 public:
  CountingWindow(Callback* cb, void* parent) : CViewWindowNull(cb, parent) {}
  void SetSize(int w, int h) override { buffer.setSize(w, h); }
  void SetPF(const rfb::PixelFormat& pf) override { buffer.setPF(pf, vncview::DisplayFormat()); }
  rfb::PixelFormat GetPF() override { return buffer.getPFIn(); }
  void ImageRect(const rfb::Rect& r, void* pixels, int encoding) override {
    buffer.imageRect(r, pixels);
    copied_video += encoding == rfb::encodingVideo;
  }
  uint8_t* ImageTarget(const rfb::Rect& r, int* stride_px, bool* intact) override {
    uint8_t* target = buffer.directTarget(r, stride_px, intact);
    direct += target != nullptr;
    return target;
  }
  void ImageWritten(const rfb::Rect& changed) override { buffer.markWritten(changed); }
  vncview::mac::PixelBufferMac buffer;
  int copied_video = 0, direct = 0;
};

CountingWindow* g_counting = nullptr;

vncview::CViewWindow* MakeCountingWindow(vncview::CViewWindow::Callback* cb, void* parent,
                                         vncview::ViewerStopSignal*) {
  g_counting = new CountingWindow(cb, parent);
  return g_counting;
}

// H.264 frames of a rectangle inside a larger desktop: converted straight
// into the frame buffer when it keeps the host's format, through a copy
// and the translation otherwise; either way the picture lands at its place
// (rows a desktop's width apart) and the rest of the desktop is untouched.
TEST(ViewerConnection, H264RectanglesLandInPlaceWithOrWithoutTranslation) {
  if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
  rfb::VideoEncoder::qualityLevel.setParam(80);
  struct Restore {
    ~Restore() {
      rfb::VideoEncoder::qualityLevel.setParam(35);
      vncview::CVNCViewConnection::SetPlatformWindowFactory(nullptr);
    }
  } restore;
  vncview::CVNCViewConnection::SetPlatformWindowFactory(&MakeCountingWindow);
  const int dw = 224, dh = 160;
  const rfb::Rect area(32, 16, 192, 136);  // 160 x 120
  const uint32_t kBackground = 0x00102030;
  // A picture moved or with rows out of step scores far below these; the
  // small frame's sharp colour edges cost H.264 a few dB.
  struct Case {
    const rfb::PixelFormat* pf;
    bool direct;
    double min_psnr;
  } cases[] = {{&k888, true, 22.0}, {&k565, false, 22.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direct ? "host format kept" : "translated");
    ViewRig rig(vncview::kRenderModeWindow);
    HostStream init;
    init.handshake().serverInit(dw, dh, k888);
    if (c.pf != &k888) init.pixelFormatMsg(*c.pf);
    init.update(1).rect(0, 0, dw, dh, rfb::encodingRaw,
                        c.pf == &k888 ? vncviewtest::SolidRaw32(dw, dh, kBackground)
                                      : Bytes(static_cast<size_t>(dw) * dh * 2, 0));
    rig.feed(init.bytes);
    ASSERT_NE(g_counting, nullptr);
    CountingWindow& win = *g_counting;
    const uint32_t background = c.pf == &k888 ? kBackground : 0;

    rfb::ConnParams cp;
    cp.setPF(k888);
    rdr::MemOutStream os;
    rfb::SMsgWriter writer(&cp, &os);
    std::unique_ptr<rfb::VideoEncoder> enc(static_cast<rfb::VideoEncoder*>(rfb::VideoEncoder::create(&writer)));
    Bytes desk;
    for (int t = 0; t < 5; t++) {
      desk = Picture(dw, dh, t);
      rfb::FullFramePixelBuffer pb(k888, dw, dh, desk.data());
      os.clear();
      rfb::Rect actual;
      ASSERT_TRUE(enc->writeRect(area, &pb, &actual));
      auto p = static_cast<const uint8_t*>(os.data());
      HostStream upd;
      upd.update(1).standardRect(Bytes(p, p + os.length()));
      rig.now += 2500;  // the statistics report every two seconds
      rig.feed(upd.bytes);
    }
    // Decoded frames go one way or the other, never both.
    EXPECT_EQ(win.direct > 0, c.direct);
    EXPECT_EQ(win.copied_video > 0, !c.direct);
    std::vector<double> src, got;
    for (int y = 0; y < dh; y++)
      for (int x = 0; x < dw; x++) {
        uint32_t v;
        std::memcpy(&v, win.buffer.pixels() + (static_cast<size_t>(y) * dw + x) * 4, 4);
        if (!area.contains(rfb::Point(x, y))) {
          ASSERT_EQ(v, background) << x << "," << y;
          continue;
        }
        const uint8_t* s = &desk[(static_cast<size_t>(y) * dw + x) * 4];
        src.insert(src.end(), {static_cast<double>(s[0]), static_cast<double>(s[1]), static_cast<double>(s[2])});
        got.insert(got.end(), {static_cast<double>(v & 255), static_cast<double>((v >> 8) & 255),
                               static_cast<double>((v >> 16) & 255)});
      }
    EXPECT_GT(Psnr(src, got), c.min_psnr);
    VideoRender_State state;
    rig.conn.GetVideoState(&state);
    EXPECT_EQ(state.dwWidth, 160u) << "decoded frames are counted";
    g_counting = nullptr;
  }
}

}  // namespace

namespace {

// Rows a frame leaves unchanged are not converted again, but only while
// the frame buffer still holds them: a rectangle of another encoding drawn
// over the video is painted over by the next frame even when the picture
// itself did not change.
TEST(ViewerConnection, UnchangedVideoRowsAreKeptOnlyWhileNothingElseWroteThere) {
  if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
  rfb::VideoEncoder::qualityLevel.setParam(80);
  struct Restore {
    ~Restore() {
      rfb::VideoEncoder::qualityLevel.setParam(35);
      vncview::CVNCViewConnection::SetPlatformWindowFactory(nullptr);
    }
  } restore;
  vncview::CVNCViewConnection::SetPlatformWindowFactory(&MakeCountingWindow);
  const int w = 160, h = 120;
  const uint32_t kMagenta = 0x00FF00FF;
  ViewRig rig(vncview::kRenderModeWindow);
  HostStream init;
  init.handshake().serverInit(w, h, k888);
  rig.feed(init.bytes);
  ASSERT_NE(g_counting, nullptr);
  CountingWindow& win = *g_counting;

  rfb::ConnParams cp;
  cp.setPF(k888);
  rdr::MemOutStream os;
  rfb::SMsgWriter writer(&cp, &os);
  std::unique_ptr<rfb::VideoEncoder> enc(static_cast<rfb::VideoEncoder*>(rfb::VideoEncoder::create(&writer)));
  const Bytes still = Picture(w, h, 2);
  auto send = [&](const Bytes& pic) {
    rfb::FullFramePixelBuffer pb(k888, w, h, const_cast<uint8_t*>(pic.data()));
    os.clear();
    rfb::Rect actual;
    ASSERT_TRUE(enc->writeRect(rfb::Rect(0, 0, w, h), &pb, &actual));
    auto p = static_cast<const uint8_t*>(os.data());
    HostStream upd;
    upd.update(1).standardRect(Bytes(p, p + os.length()));
    rig.feed(upd.bytes);
  };
  auto magentaRows = [&] {
    int n = 0;
    for (int y = 0; y < 16; y++) {
      uint32_t v;
      std::memcpy(&v, win.buffer.pixels() + static_cast<size_t>(y) * w * 4 + 80 * 4, 4);
      n += v == kMagenta;
    }
    return n;
  };
  auto psnr = [&] {
    std::vector<double> src, got;
    for (size_t i = 0; i < still.size(); i += 4)
      for (int c = 0; c < 3; c++) {
        src.push_back(still[i + c]);
        got.push_back(win.buffer.pixels()[i + c]);
      }
    return Psnr(src, got);
  };
  for (int t = 0; t < 2; t++) ASSERT_NO_FATAL_FAILURE(send(Picture(w, h, t)));
  for (int i = 0; i < 3; i++) ASSERT_NO_FATAL_FAILURE(send(still));
  EXPECT_GT(psnr(), 22.0);
  ASSERT_GT(win.direct, 0);

  // A change confined to rows 64-79 rewrites those rows (give or take the
  // 16-row bands around them and the codec's reach into the next ones) and
  // no others: what the view is handed next.
  Bytes changed = still;
  for (int y = 64; y < 80; y++)
    for (int x = 40; x < 120; x++) std::memset(&changed[(static_cast<size_t>(y) * w + x) * 4], 0xE0, 3);
  win.buffer.clearDirtyRows();
  ASSERT_NO_FATAL_FAILURE(send(changed));
  int top = 0, bottom = 0;
  win.buffer.dirtyRows(&top, &bottom);
  EXPECT_LE(top, 64);
  EXPECT_GE(bottom, 80);
  EXPECT_GE(top, 32);
  EXPECT_LE(bottom, 112);
  ASSERT_NO_FATAL_FAILURE(send(still));

  HostStream raw;
  raw.update(1).rect(0, 0, w, 16, rfb::encodingRaw, vncviewtest::SolidRaw32(w, 16, kMagenta));
  rig.feed(raw.bytes);
  ASSERT_EQ(magentaRows(), 16);
  ASSERT_NO_FATAL_FAILURE(send(still));
  EXPECT_EQ(magentaRows(), 0) << "the frame left the other rectangle standing";
  EXPECT_GT(psnr(), 22.0);
}

}  // namespace

namespace {

// The built-in codec list with every decoder read through its copy.
int32_t CopyingCodecInfo(int32_t index, VideoCodecDllEx* out) {
  const int32_t result = ZVVCodecGetInfoEx_VCodecWraper(index, out);
  if (result == 0 && out) out->DecoderPlanes = nullptr;
  return result;
}

// Video read where the decoder keeps it lands in the frame buffer exactly
// as libavcodec decoded it: frame by frame equal to an independent decode
// converted by libyuv, for sizes that are not whole macroblocks, odd widths
// and heights, and sizes and codecs that change mid-stream; most frames
// change only in part, so the changed parts are found and converted alone.
// Where the copied picture has the same layout (even sizes), the frame
// buffer is also byte for byte what the path through the copy draws.
TEST(ViewerConnection, VideoReadInPlaceDrawsTheDecodedPixels) {
  struct Segment {
    int codec;
    const char* encoder;
    const char* decoder;
    int w, h;
  };
  const Segment h264_160{VIDEO_CODEC_H264, "libx264", "h264", 160, 120};
  const Segment h264_200{VIDEO_CODEC_H264, "libx264", "h264", 200, 90};
  const Segment h264_128{VIDEO_CODEC_H264, "libx264", "h264", 128, 96};
  const Segment h264_96{VIDEO_CODEC_H264, "libx264", "h264", 96, 64};
  const Segment vp8_161{VIDEO_CODEC_VP8, "libvpx", "vp8", 161, 121};
  const Segment vp8_131{VIDEO_CODEC_VP8, "libvpx", "vp8", 131, 100};
  const Segment vp9_162{VIDEO_CODEC_VP9, "libvpx-vp9", "vp9", 162, 97};
  const std::vector<std::vector<Segment>> streams = {
      {h264_160}, {h264_200}, {vp8_161}, {vp9_162}, {h264_160, h264_128}, {h264_96, vp8_131}};
  const int dw = 224, dh = 160;
  constexpr int kFrames = 5;

  struct Restore {
    ~Restore() {
      vncview::CVNCViewConnection::SetPlatformWindowFactory(nullptr);
      g_videoCodecLoader.Release();
      g_videoCodecLoader.Init(nullptr);
    }
  } restore;
  vncview::CVNCViewConnection::SetPlatformWindowFactory(&MakeCountingWindow);

  for (const auto& stream : streams) {
    std::string name;
    for (const Segment& s : stream) name += std::string(s.decoder) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + "; ";
    SCOPED_TRACE(name);
    // The updates, and what each must leave in the frame buffer's rectangle.
    struct Frame {
      Bytes update;
      int w, h;
      Bytes argb;  // rows in the frame buffer's order
    };
    std::vector<Frame> frames;
    bool even = true;
    for (const Segment& s : stream) {
      even = even && s.w % 2 == 0 && s.h % 2 == 0;
      const auto pictures = vcodectest::LavfiFrames("testsrc2", s.w, s.h, 15, kFrames);
      const auto packets = vcodectest::EncodeWithFFmpeg(s.encoder, pictures, s.w, s.h, 15, 600000);
      const auto decoded = vcodectest::DecodeWithFFmpeg(s.decoder, packets);
      ASSERT_EQ(decoded.frames.size(), packets.size());
      const int cw = (s.w + 1) / 2, ch = (s.h + 1) / 2;
      for (size_t i = 0; i < packets.size(); i++) {
        HostStream body;
        body.u32(static_cast<uint32_t>(packets[i].size() + 1)).u8(static_cast<uint8_t>(s.codec << 4 | (i == 0)));
        body.raw(packets[i]);
        Frame f{HostStream().update(1).rect(0, 0, s.w, s.h, rfb::encodingVideo, body.bytes).bytes, s.w, s.h, {}};
        // Bottom-up RGB over the network's top-down picture: turned over.
        const uint8_t* y = decoded.frames[i].data();
        const uint8_t* u = y + static_cast<size_t>(s.w) * s.h;
        const uint8_t* v = u + static_cast<size_t>(cw) * ch;
        f.argb.resize(static_cast<size_t>(s.w) * s.h * 4);
        ASSERT_EQ(libyuv::I420ToARGB(y, s.w, u, cw, v, cw, f.argb.data(), s.w * 4, s.w, -s.h), 0);
        frames.push_back(std::move(f));
      }
    }

    // In place (the built-in list), then through the copy where it can
    // compare; each run's frame buffer after every frame.
    std::vector<Bytes> in_place;
    for (bool copying : {false, true}) {
      if (copying && !even) break;
      g_videoCodecLoader.Release();
      WVideo::VCodecWrapperEntries entries = WVideo::CVideoCodecLoader::BuiltInEntries();
      if (copying) entries.GetInfo = &CopyingCodecInfo;
      g_videoCodecLoader.Init(nullptr, entries);
      ViewRig rig(vncview::kRenderModeWindow);
      HostStream init;
      init.handshake().serverInit(dw, dh, k888);
      rig.feed(init.bytes);
      ASSERT_NE(g_counting, nullptr);
      CountingWindow& win = *g_counting;
      for (size_t i = 0; i < frames.size(); i++) {
        const Frame& f = frames[i];
        rig.feed(f.update);
        const Bytes buffer(win.buffer.pixels(), win.buffer.pixels() + static_cast<size_t>(dw) * dh * 4);
        if (!copying) {
          for (int r = 0; r < f.h; r++)
            ASSERT_EQ(std::memcmp(&buffer[static_cast<size_t>(r) * dw * 4], &f.argb[static_cast<size_t>(r) * f.w * 4],
                                  static_cast<size_t>(f.w) * 4),
                      0)
                << "frame " << i << " row " << r;
          in_place.push_back(buffer);
        } else {
          ASSERT_EQ(buffer, in_place[i]) << "frame " << i << " differs from the copy's";
        }
      }
      EXPECT_GT(win.direct, 0);
      g_counting = nullptr;
    }
  }
}

}  // namespace
