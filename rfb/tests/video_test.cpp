// Encoding 8 between our own ends: the body written by the encoder, its
// key-frame timer on a test clock, the decoder waiting for a key frame and
// reading frames that are not buffered in one piece, and frames over a
// loopback connection checked against the source and against libavcodec.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVideo/image_filter.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"
#include "rfb/CMsgReaderV3.h"
#include "rfb/ConnParams.h"
#include "rfb/PixelBuffer.h"
#include "rfb/SMsgWriter.h"
#include "rfb/UpdateTracker.h"
#include "rfb/VideoEncoder.h"
#include "rfb/encodings.h"
#include "rfb/rdr/Exception.h"
#include "rfb/rdr/MemInStream.h"
#include "rfb/rdr/MemOutStream.h"
#include "rfb/tests/rfb_test_support.h"

namespace {

using rfb::Rect;
using Bytes = std::vector<uint8_t>;

const rfb::PixelFormat kVideo888(32, 24, false, true, 255, 255, 255, 16, 8, 0);
const rfb::PixelFormat kVideo565(16, 16, false, true, 31, 63, 31, 11, 5, 0);

// A smooth picture that moves with t, so that frames differ but stay
// compressible (the PSNR checks need a codec that can keep up).
Bytes movingPicture(int w, int h, int t) {
  Bytes px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>((x * 2 + t * 3) & 255);                                      // blue
      p[1] = static_cast<uint8_t>((y * 2 + t) & 255);                                          // green
      p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y + 4 * t) / 23.0));  // red
      p[3] = 0;
    }
  }
  return px;
}

// Loads the codec plug-ins as the host does at start, and restores the
// shared parameters each test may change.
class VideoRect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
  }
  void TearDown() override {
    rfb::VideoEncoder::qualityLevel.setParam(35);
    rfb::VideoEncoder::frameRate.setParam(16);
    rfb::VideoEncoder::forceKeyFrame.setParam(false);
    rfb::VideoEncoder::isNetImageUpright.setParam(false);
    rfb::VideoDecoder::isNetImageUpright.setParam(false);
  }
};

// One encoder writing into memory, on a clock the test sets.
struct EncoderRig {
  explicit EncoderRig(const rfb::PixelFormat& pf = kVideo888) : writer(&cp, &os) {
    cp.setPF(pf);
    enc.reset(static_cast<rfb::VideoEncoder*>(rfb::VideoEncoder::create(&writer)));
    enc->setClock([this] { return now; });
  }
  // Encodes r of the picture; the bytes written (empty when nothing was).
  Bytes write(const rfb::PixelFormat& pf, Bytes& pixels, int fbW, int fbH, const Rect& r, bool* whole = nullptr,
              Rect* actual = nullptr) {
    rfb::FullFramePixelBuffer pb(pf, fbW, fbH, pixels.data());
    size_t before = os.length();
    Rect a;
    bool ok = enc->writeRect(r, &pb, &a);
    if (whole) *whole = ok;
    if (actual) *actual = a;
    auto p = static_cast<const uint8_t*>(os.data());
    return Bytes(p + before, p + os.length());
  }
  rfb::ConnParams cp;
  rdr::MemOutStream os;
  rfb::SMsgWriter writer;
  std::unique_ptr<rfb::VideoEncoder> enc;
  uint32_t now = 1000;
};

uint32_t u32At(const Bytes& b, size_t i) {
  return (uint32_t(b[i]) << 24) | (uint32_t(b[i + 1]) << 16) | (uint32_t(b[i + 2]) << 8) | b[i + 3];
}

TEST_F(VideoRect, BodyIsLengthHeaderByteAndFrameAtEvenSize) {
  EncoderRig rig;
  Bytes pic = movingPicture(161, 121, 0);
  bool whole = true;
  Rect actual;
  Bytes out = rig.write(kVideo888, pic, 161, 121, Rect(0, 0, 161, 121), &whole, &actual);
  ASSERT_GE(out.size(), 12u + 5 + 4);
  // The odd column and row are left for another update.
  EXPECT_FALSE(whole);
  EXPECT_TRUE(actual.equals(Rect(0, 0, 160, 120)));
  EXPECT_EQ((out[4] << 8) | out[5], 160);
  EXPECT_EQ((out[6] << 8) | out[7], 120);
  EXPECT_EQ(u32At(out, 8), rfb::encodingVideo);
  EXPECT_EQ(u32At(out, 12), out.size() - 16);
  EXPECT_EQ(out[16], 0x31);  // first frame: H.264, key frame
  // Annex B start code straight after the header byte.
  EXPECT_EQ(Bytes(out.begin() + 17, out.begin() + 21), (Bytes{0, 0, 0, 1}));

  Bytes pic2 = movingPicture(161, 121, 1);
  Bytes next = rig.write(kVideo888, pic2, 161, 121, Rect(0, 0, 160, 120), &whole);
  EXPECT_TRUE(whole);
  ASSERT_GT(next.size(), 17u);
  EXPECT_EQ(next[16], 0x30);
  EXPECT_EQ(u32At(next, 12), next.size() - 16);
}

// What cannot be coded still fills the slot its update announced.
TEST_F(VideoRect, UncodableRectanglesGoAsRaw) {
  const rfb::PixelFormat k332(8, 8, false, true, 7, 7, 3, 5, 2, 0);
  const rfb::PixelFormat kMap(8, 8, false, false, 0, 0, 0, 0, 0, 0);
  struct Case {
    rfb::PixelFormat pf;
    Rect r;
  } cases[] = {{k332, Rect(0, 0, 16, 16)}, {kMap, Rect(0, 0, 16, 16)}, {kVideo888, Rect(2, 0, 3, 16)}};
  for (const auto& c : cases) {
    EncoderRig rig(c.pf);
    Bytes pic(16 * 16 * 4, 3);
    bool whole = false;
    Bytes out = rig.write(c.pf, pic, 16, 16, c.r, &whole);
    EXPECT_TRUE(whole);
    ASSERT_GE(out.size(), 12u);
    EXPECT_EQ(u32At(out, 8), rfb::encodingRaw);
    EXPECT_EQ(out.size(), 12u + static_cast<size_t>(c.r.area()) * (c.pf.bpp / 8));
  }
}

TEST_F(VideoRect, KeyFramesAtLeastFifteenSecondsApartAndOnRequest) {
  EncoderRig rig;
  rfb::VideoEncoder::frameRate.setParam(1000);  // keep the codec's own interval out of the way
  const int w = 64, h = 48;
  int t = 0;
  auto headerByte = [&](uint32_t at) {
    rig.now = at;
    Bytes pic = movingPicture(w, h, t++);
    Bytes out = rig.write(kVideo888, pic, w, h, Rect(0, 0, w, h));
    EXPECT_GT(out.size(), 16u);
    return out.size() > 16 ? out[16] : 0;
  };
  EXPECT_EQ(headerByte(1000), 0x31);
  EXPECT_EQ(headerByte(2000), 0x30);
  EXPECT_EQ(headerByte(15999), 0x30);  // 14.999 s after the last key frame
  EXPECT_EQ(headerByte(16000), 0x31);
  EXPECT_EQ(headerByte(16001), 0x30);
  rfb::VideoEncoder::forceKeyFrame.setParam(true);
  EXPECT_EQ(headerByte(17000), 0x31);
  EXPECT_FALSE(rfb::VideoEncoder::forceKeyFrame);
  EXPECT_EQ(headerByte(18000), 0x30);
  // The timer restarted at the forced key frame.
  EXPECT_EQ(headerByte(31999), 0x30);
  EXPECT_EQ(headerByte(32000), 0x31);
  // A clock that went back also asks for one.
  EXPECT_EQ(headerByte(500), 0x31);
}

TEST(VideoRectBitRate, FollowsAreaQualityAndRate) {
  EXPECT_EQ(rfb::VideoEncoder::bitRate(320, 240, 16, 35), 185600);
  EXPECT_EQ(rfb::VideoEncoder::bitRate(320, 240, 16, 50), 320000);
  EXPECT_EQ(rfb::VideoEncoder::bitRate(1920, 1080, 16, 35), 1484800);
  EXPECT_EQ(rfb::VideoEncoder::bitRate(1280, 720, 16, 50), 1534749);
}

// An input stream that hands out at most a few bytes at a time, as a
// socket may: frames are then never buffered in one piece.
class TrickleInStream : public rdr::InStream {
 public:
  explicit TrickleInStream(const Bytes& data) : data_(data) { ptr = end = data_.data(); }
  size_t pos() override { return static_cast<size_t>(ptr - data_.data()); }

 protected:
  size_t overrun(size_t itemSize, size_t nItems, bool) override {
    const uint8_t* limit = data_.data() + data_.size();
    if (static_cast<size_t>(limit - ptr) < itemSize) throw rdr::EndOfStream();
    end = std::min(limit, std::max(end, ptr + itemSize) + 7);
    return std::min(nItems, static_cast<size_t>(end - ptr) / itemSize);
  }

 private:
  Bytes data_;
};

// Rectangle bodies (length onwards) of n frames of a w x h picture.
std::vector<Bytes> encodeBodies(int w, int h, int n, int firstT = 0) {
  EncoderRig rig;
  std::vector<Bytes> bodies;
  for (int i = 0; i < n; i++) {
    Bytes pic = movingPicture(w, h, firstT + i);
    Bytes out = rig.write(kVideo888, pic, w, h, Rect(0, 0, w, h));
    bodies.emplace_back(out.begin() + 12, out.end());
  }
  return bodies;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(VideoRect, DecoderWaitsForKeyFrameAndConsumesEveryBody) {
  const int w = 64, h = 48;
  auto a = encodeBodies(w, h, 3);     // key, delta, delta
  auto b = encodeBodies(32, 16, 2);   // key, delta of another size
  ASSERT_EQ(a[0][4], 0x31);
  ASSERT_EQ(a[1][4], 0x30);
  const Bytes empty0 = {0, 0, 0, 0}, empty1 = {0, 0, 0, 1, 0x31};
  // A delta first, then the lengths 0 and 1, then the key frame and its
  // delta; then a delta of another size, which reopens and waits again.
  Bytes stream = concat({a[1], empty0, empty1, a[0], a[1], b[1], b[0]});
  rfbtest::DrawingHandler handler(kVideo888, w, h);
  rdr::MemInStream is(stream.data(), stream.size());
  rfb::CMsgReaderV3 reader(&handler, &is);
  const Rect full(0, 0, w, h), small(0, 0, 32, 16);
  std::vector<size_t> drawnAfter;
  for (const Rect& r : {full, full, full, full, full, small, small}) {
    reader.readRect(r, rfb::encodingVideo);
    drawnAfter.push_back(handler.infos.size());
  }
  EXPECT_EQ(drawnAfter, (std::vector<size_t>{0, 0, 0, 1, 2, 2, 3}));
  EXPECT_FALSE(is.checkNoWait(1));
  for (const auto& info : handler.infos) EXPECT_EQ(info.encoding, rfb::encodingVideo);
  EXPECT_EQ(handler.infos[0].bytes, a[0].size() - 4);
}

TEST_F(VideoRect, FrameArrivingInPiecesDecodesAsInOnePiece) {
  const int w = 64, h = 48;
  auto bodies = encodeBodies(w, h, 2);
  Bytes stream = concat({bodies[0], bodies[1]});
  auto decode = [&](rdr::InStream& is) {
    rfbtest::DrawingHandler handler(kVideo888, w, h);
    rfb::CMsgReaderV3 reader(&handler, &is);
    reader.readRect(Rect(0, 0, w, h), rfb::encodingVideo);
    reader.readRect(Rect(0, 0, w, h), rfb::encodingVideo);
    EXPECT_EQ(handler.infos.size(), 2u);
    return handler.bytes();
  };
  rdr::MemInStream whole(stream.data(), stream.size());
  TrickleInStream trickle(stream);
  EXPECT_EQ(decode(whole), decode(trickle));
  // A frame cut short ends the stream rather than feeding the codec
  // bytes that never arrived.
  Bytes cut(bodies[0].begin(), bodies[0].end() - 10);
  TrickleInStream truncated(cut);
  rfbtest::DrawingHandler handler(kVideo888, w, h);
  rfb::CMsgReaderV3 reader(&handler, &truncated);
  EXPECT_THROW(reader.readRect(Rect(0, 0, w, h), rfb::encodingVideo), rdr::EndOfStream);
  EXPECT_TRUE(handler.infos.empty());
  // A length no frame of ours reaches is skipped, never gathered.
  Bytes hostile = concat({bodies[0], {0xff, 0xff, 0xff, 0xf0, 0x30, 0, 0, 0, 1}});
  TrickleInStream hostileIn(hostile);
  rfbtest::DrawingHandler h2(kVideo888, w, h);
  rfb::CMsgReaderV3 r2(&h2, &hostileIn);
  r2.readRect(Rect(0, 0, w, h), rfb::encodingVideo);
  EXPECT_THROW(r2.readRect(Rect(0, 0, w, h), rfb::encodingVideo), rdr::EndOfStream);
  EXPECT_EQ(h2.infos.size(), 1u);
}

double rgbPsnr(const Bytes& a, const Bytes& b) {
  double se = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i++) {
    if (i % 4 == 3) continue;
    double d = double(a[i]) - double(b[i]);
    se += d * d;
    n++;
  }
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / se);
}

// Our server's writer and our client's reader over a loopback TCP
// connection: whole updates in encoding 8, in two pixel formats.
TEST_F(VideoRect, LoopbackFramesMatchSourceAndLibavcodec) {
  rfb::VideoEncoder::isNetImageUpright.setParam(true);
  rfb::VideoDecoder::isNetImageUpright.setParam(true);
  rfb::VideoEncoder::qualityLevel.setParam(80);
  const int w = 160, h = 96, frames = 8;
  for (const rfb::PixelFormat& pf : {kVideo888, kVideo565}) {
    SCOPED_TRACE(pf.bpp);
    rfbtest::SocketPair sockets;
    rfbtest::setTimeouts(sockets.a);
    rfbtest::setTimeouts(sockets.b);
    std::vector<Bytes> sources;  // in pf
    std::vector<Bytes> packets;  // codec bytes as sent
    for (int i = 0; i < frames; i++) {
      Bytes src = movingPicture(w, h, i);
      if (pf.bpp == 16) {
        Bytes conv(static_cast<size_t>(w) * h * 2);
        for (int y = 0; y < h; y++)
          for (int x = 0; x < w; x++) {
            const uint8_t* p = &src[(static_cast<size_t>(y) * w + x) * 4];
            rfbtest::putPixel(pf, &conv, static_cast<size_t>(y) * w + x, p[2] >> 3, p[1] >> 2, p[0] >> 3);
          }
        src = conv;
      }
      sources.push_back(src);
    }

    std::thread server([&] {
      rfb::ConnParams cp;
      cp.setPF(pf);
      cp.width = w;
      cp.height = h;
      rdr::U32 encs[] = {rfb::encodingVideo};
      cp.setEncodings(1, encs);
      rdr::MemOutStream os;
      rfb::SMsgWriterV3 writer(&cp, &os);
      for (int i = 0; i < frames; i++) {
        const size_t before = os.length();
        rfb::FullFramePixelBuffer pb(pf, w, h, sources[i].data());
        rfb::UpdateInfo ui;
        ui.changed = rfb::Region(Rect(0, 0, w, h));
        rfb::Region updated;
        writer.writeFramebufferUpdate(ui, &pb, &updated);
        auto p = static_cast<const uint8_t*>(os.data()) + before;
        // Update header 4, rectangle header 12, length 4, header byte 1.
        const size_t len = os.length() - before;
        packets.emplace_back(p + 21, p + len);
        rfbtest::writeAll(sockets.a, p, len);
      }
    });

    rfbtest::DrawingHandler handler(pf, w, h);
    rfbtest::SocketInStream is(sockets.b);
    rfb::CMsgReaderV3 reader(&handler, &is);
    std::vector<double> psnr;
    for (int i = 0; i < frames; i++) {
      size_t drawn = handler.infos.size();
      while (handler.infos.size() == drawn) reader.readMsg();
      Bytes got = handler.bytes(), want = sources[i];
      if (pf.bpp == 16) {  // compare as 888
        auto widen = [&](const Bytes& b) {
          Bytes o(static_cast<size_t>(w) * h * 4);
          for (size_t k = 0; k < static_cast<size_t>(w) * h; k++) {
            uint16_t v = static_cast<uint16_t>(b[2 * k] | (b[2 * k + 1] << 8));
            o[4 * k + 2] = static_cast<uint8_t>((v >> 11) << 3);
            o[4 * k + 1] = static_cast<uint8_t>(((v >> 5) & 63) << 2);
            o[4 * k + 0] = static_cast<uint8_t>((v & 31) << 3);
          }
          return o;
        };
        got = widen(got);
        want = widen(want);
      }
      psnr.push_back(rgbPsnr(got, want));
    }
    server.join();
    // 4:2:0 chroma costs these colour gradients a few dB; a flipped,
    // shifted or channel-swapped picture lands far below the floor.
    for (double p : psnr) EXPECT_GT(p, 26.0);

    // libavcodec decodes the same frames to the pictures our encoder was
    // fed (its I420 view of the source).
    vcodectest::DecodedInfo ref = vcodectest::DecodeWithFFmpeg("h264", packets);
    ASSERT_EQ(ref.pictures, frames);
    EXPECT_EQ(ref.width, w);
    EXPECT_EQ(ref.height, h);
    tagBITMAPINFOHEADER in{}, out{};
    in.biWidth = w, in.biHeight = h, in.biPlanes = 1, in.biBitCount = static_cast<uint16_t>(pf.bpp);
    in.biCompression = 0;
    in.biSizeImage = static_cast<uint32_t>(w * h * pf.bpp / 8);
    out.biWidth = w, out.biHeight = h, out.biPlanes = 1, out.biBitCount = 12, out.biCompression = FOURCC_I420;
    out.biSizeImage = static_cast<uint32_t>(w * h * 3 / 2);
    void* conv = TImage_Convert_Create();
    ASSERT_TRUE(TImage_Convert_SetFormat(conv, in, out, 1));
    for (int i = 0; i < frames; i++) {
      Bytes i420(static_cast<size_t>(w) * h * 3 / 2);
      ASSERT_EQ(TImage_Convert_Convert(conv, sources[i].data(), static_cast<unsigned>(sources[i].size()),
                                       w * pf.bpp / 8, i420.data(), w),
                0);
      EXPECT_GT(vcodectest::LumaPsnr(ref.frames[i].data(), i420.data(), w, h), 32.0) << i;
    }
    TImage_Convert_Destroy(conv);
  }
}

}  // namespace
