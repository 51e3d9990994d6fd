// The decoder the movie-file path's factory hands out: H.264 and VP8 frames
// decoded into each output format (a lossless H.264 stream comes back
// exact), pictures of another size dropped rather than read past their
// planes, WMV9 framing opening and re-opening the decoder, and what happens
// before a start and after a stop.
#include "Client/public_zodivi/ZODivi/WVideo/FileEncoder/video_decoder_ex.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/FileEncoder/file_h264_encoder.h"
#include "Client/public_zodivi/ZODivi/WVideo/wvideo_log.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kW = 64;
constexpr int kH = 48;

// BT.601 studio-range colours of the four quadrants, and their RGB.
struct Colour {
  uint8_t y, u, v;
  int r, g, b;
};
constexpr Colour kQuadrants[4] = {
    {81, 90, 240, 255, 0, 0},    // red, top left
    {145, 54, 34, 0, 255, 0},    // green, top right
    {41, 240, 110, 0, 0, 255},   // blue, bottom left
    {235, 128, 128, 255, 255, 255},  // white, bottom right
};

int QuadrantOf(int x, int y, int w, int h) { return (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0); }

// One I420 picture of the four quadrants, planes packed.
Bytes Pattern(int w, int h) {
  Bytes pic(w * h * 3 / 2);
  uint8_t* u = pic.data() + w * h;
  uint8_t* v = u + (w / 2) * (h / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pic[y * w + x] = kQuadrants[QuadrantOf(x, y, w, h)].y;
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      const Colour& c = kQuadrants[QuadrantOf(x * 2, y * 2, w, h)];
      u[y * (w / 2) + x] = c.u;
      v[y * (w / 2) + x] = c.v;
    }
  return pic;
}

// `frames` copies of the pattern through a libavcodec encoder; empty when
// the encoder is not there.
std::vector<Bytes> Encode(const char* encoder, int w, int h, int frames) {
  std::vector<Bytes> out;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (codec == nullptr) return out;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = w;
  c->height = h;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = {1, 25};
  c->gop_size = 10;
  c->max_b_frames = 0;
  AVDictionary* opts = nullptr;
  if (std::string(encoder) == "libx264") {
    av_dict_set(&opts, "qp", "0", 0);  // lossless: the decoded planes are the input
    av_dict_set(&opts, "preset", "ultrafast", 0);
    av_dict_set(&opts, "tune", "zerolatency", 0);
  } else {
    c->bit_rate = 2000000;
    av_dict_set(&opts, "deadline", "realtime", 0);
    av_dict_set(&opts, "lag-in-frames", "0", 0);
  }
  EXPECT_GE(avcodec_open2(c, codec, &opts), 0);
  av_dict_free(&opts);
  AVFrame* f = av_frame_alloc();
  f->width = w;
  f->height = h;
  f->format = AV_PIX_FMT_YUV420P;
  av_frame_get_buffer(f, 0);
  const Bytes pic = Pattern(w, h);
  AVPacket* p = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(c, p) == 0) {
      out.emplace_back(p->data, p->data + p->size);
      av_packet_unref(p);
    }
  };
  for (int i = 0; i < frames; ++i) {
    av_frame_make_writable(f);
    for (int y = 0; y < h; ++y) std::memcpy(f->data[0] + y * f->linesize[0], pic.data() + y * w, w);
    for (int y = 0; y < h / 2; ++y) {
      std::memcpy(f->data[1] + y * f->linesize[1], pic.data() + w * h + y * (w / 2), w / 2);
      std::memcpy(f->data[2] + y * f->linesize[2], pic.data() + w * h * 5 / 4 + y * (w / 2), w / 2);
    }
    f->pts = i;
    avcodec_send_frame(c, f);
    drain();
  }
  avcodec_send_frame(c, nullptr);
  drain();
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return out;
}

struct Pictures : VideoDecoderExDelegate {
  void decoderOutput(VideoDecoderEx*, const uint8_t* data, size_t length) override {
    pictures.emplace_back(data, data + length);
  }
  std::vector<Bytes> pictures;
};

// The RGB of pixel (x, y) of a picture in `format`.
void ReadRgb(const Bytes& pic, int format, int x, int y, int* r, int* g, int* b) {
  const size_t i = static_cast<size_t>(y) * kW + x;
  switch (format) {
    case VideoDecoderEx::kOutputBGRA:
      *b = pic[i * 4];
      *g = pic[i * 4 + 1];
      *r = pic[i * 4 + 2];
      return;
    case VideoDecoderEx::kOutputRGB24:
      *r = pic[i * 3];
      *g = pic[i * 3 + 1];
      *b = pic[i * 3 + 2];
      return;
    default: {  // RGB565, little-endian
      const int v = pic[i * 2] | pic[i * 2 + 1] << 8;
      *r = (v >> 11) * 255 / 31;
      *g = ((v >> 5) & 63) * 255 / 63;
      *b = (v & 31) * 255 / 31;
    }
  }
}

std::mutex g_log_mutex;
std::vector<std::string> g_log;

void KeepLog(const char*, int, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log.emplace_back(text);
}

int LogCount(const std::string& part) {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  int n = 0;
  for (const std::string& line : g_log) n += line.find(part) != std::string::npos;
  return n;
}

class VideoDecoderExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = WVideo_SetLogFunc(&KeepLog);
    std::lock_guard<std::mutex> hold(g_log_mutex);
    g_log.clear();
  }
  void TearDown() override { WVideo_SetLogFunc(previous_); }
  WVideoLogFunc previous_ = nullptr;
};

TEST_F(VideoDecoderExTest, DecodesIntoEachOutputFormat) {
  struct Case {
    const char* encoder;
    int codec;
    int output;
    size_t bytes;
    int tolerance;  // per colour channel, 0..255
  };
  const Case cases[] = {
      {"libx264", VideoDecoderEx::kCodecH264, VideoDecoderEx::kOutputBGRA, kW * kH * 4, 6},
      {"libx264", VideoDecoderEx::kCodecH264, VideoDecoderEx::kOutputRGB24, kW * kH * 3, 6},
      {"libx264", VideoDecoderEx::kCodecH264, VideoDecoderEx::kOutputRGB565, kW * kH * 2, 12},
      {"libx264", VideoDecoderEx::kCodecH264, 7, kW * kH * 2, 12},  // any other value: RGB565
      {"libx264", VideoDecoderEx::kCodecH264, VideoDecoderEx::kOutputYUV420P, kW * kH * 3 / 2, 0},
      {"libvpx", VideoDecoderEx::kCodecVP8, VideoDecoderEx::kOutputBGRA, kW * kH * 4, 12},
      {"libvpx", VideoDecoderEx::kCodecVP8, VideoDecoderEx::kOutputYUV420P, kW * kH * 3 / 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " output " + std::to_string(c.output));
    const std::vector<Bytes> frames = Encode(c.encoder, kW, kH, 3);
    if (frames.empty()) {
      ADD_FAILURE() << "no " << c.encoder << " encoder";
      continue;
    }
    Pictures sink;
    auto decoder = VideoCodecFactory::CreateVideoDecoder(&sink);
    decoder->inPicWidth = kW;
    decoder->inPicHeight = kH;
    decoder->outputFormat = c.output;
    decoder->startDecoder(c.codec);
    EXPECT_EQ(decoder->outputBufLen(), c.bytes);
    for (const Bytes& f : frames) decoder->decodeBuffer(f.data(), f.size());
    ASSERT_EQ(sink.pictures.size(), frames.size());
    EXPECT_TRUE(decoder->frameReady());
    for (const Bytes& pic : sink.pictures) {
      ASSERT_EQ(pic.size(), c.bytes);
      if (c.output == VideoDecoderEx::kOutputYUV420P) {
        const Bytes want = Pattern(kW, kH);
        int worst = 0;
        for (size_t i = 0; i < pic.size(); ++i) worst = std::max(worst, std::abs(pic[i] - want[i]));
        EXPECT_LE(worst, c.tolerance);
        continue;
      }
      // The middle of each quadrant, clear of the chroma edges.
      for (int q = 0; q < 4; ++q) {
        const int x = (q & 1) ? kW * 3 / 4 : kW / 4;
        const int y = (q & 2) ? kH * 3 / 4 : kH / 4;
        int r = 0, g = 0, b = 0;
        ReadRgb(pic, c.output, x, y, &r, &g, &b);
        EXPECT_NEAR(r, kQuadrants[q].r, c.tolerance) << "quadrant " << q;
        EXPECT_NEAR(g, kQuadrants[q].g, c.tolerance) << "quadrant " << q;
        EXPECT_NEAR(b, kQuadrants[q].b, c.tolerance) << "quadrant " << q;
      }
    }
    decoder->stopDecoder();
    EXPECT_EQ(decoder->outputBufLen(), 0u);
  }
}

// A stream smaller than the started size: its pictures are dropped with a
// line; converting them would read past their planes.
TEST_F(VideoDecoderExTest, PictureOfAnotherSizeIsDropped) {
  const std::vector<Bytes> small = Encode("libx264", kW, kH, 2);
  ASSERT_FALSE(small.empty());
  Pictures sink;
  VideoDecoderEx decoder(&sink);
  decoder.inPicWidth = kW * 2;
  decoder.inPicHeight = kH * 2;
  decoder.outputFormat = VideoDecoderEx::kOutputBGRA;
  decoder.startDecoder();
  for (const Bytes& f : small) decoder.decodeBuffer(f.data(), f.size());
  EXPECT_TRUE(sink.pictures.empty());
  EXPECT_EQ(LogCount("dropped a 64 x 48 picture"), 2);
}

TEST_F(VideoDecoderExTest, NothingHappensBeforeAStartOrAfterAStop) {
  const std::vector<Bytes> frames = Encode("libx264", kW, kH, 1);
  ASSERT_FALSE(frames.empty());
  Pictures sink;
  VideoDecoderEx decoder(&sink);
  decoder.inPicWidth = kW;
  decoder.inPicHeight = kH;
  decoder.decodeBuffer(frames[0].data(), frames[0].size());  // never started
  for (int type : {0, 4, 5, 7, 9}) {
    decoder.startDecoder(type);
    EXPECT_EQ(decoder.outputBufLen(), 0u) << "type " << type;
    decoder.decodeBuffer(frames[0].data(), frames[0].size());
  }
  decoder.inPicWidth = 0;
  decoder.startDecoder();
  EXPECT_EQ(decoder.outputBufLen(), 0u) << "no picture size";
  decoder.inPicWidth = kW;
  decoder.startDecoder();
  decoder.decodeBuffer(nullptr, 10);
  decoder.stopDecoder();
  decoder.stopDecoder();
  decoder.decodeBuffer(frames[0].data(), frames[0].size());
  EXPECT_TRUE(sink.pictures.empty());
  EXPECT_FALSE(decoder.frameReady());
  // Started again, the same object decodes.
  decoder.startDecoder();
  decoder.decodeBuffer(frames[0].data(), frames[0].size());
  EXPECT_EQ(sink.pictures.size(), 1u);
}

// A main-profile WMV3 sequence header (the codec private data).
const Bytes kWmv3Header = {0x40, 0x09, 0x08, 0x01};

Bytes Wmv9Frame(const Bytes& priv, const Bytes& payload = {}) {
  Bytes f = {'I', static_cast<uint8_t>(priv.size()), 0, 0, 0};
  f.insert(f.end(), priv.begin(), priv.end());
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

TEST_F(VideoDecoderExTest, Wmv9OpensOnItsFirstHeaderAndReopensOnNewPrivateData) {
  Pictures sink;
  VideoDecoderEx decoder(&sink);
  decoder.inPicWidth = kW;
  decoder.inPicHeight = kH;
  decoder.startDecoder(VideoDecoderEx::kCodecWMV9);
  EXPECT_GT(decoder.outputBufLen(), 0u);
  const Bytes refused[] = {
      {'P', 1, 2, 3},           // no private data yet
      Wmv9Frame(Bytes(17, 1)),  // a header longer than 16 bytes
      {'I', 4, 0},              // a header cut short
  };
  for (const Bytes& f : refused) decoder.decodeBuffer(f.data(), f.size());
  const Bytes first = Wmv9Frame(kWmv3Header);
  decoder.decodeBuffer(first.data(), first.size());
  decoder.decodeBuffer(first.data(), first.size());
  const Bytes plain = {'P', 0x12, 0x34};
  decoder.decodeBuffer(plain.data(), plain.size());
  EXPECT_EQ(LogCount("Failed to open wmv9 codec."), 0);
  EXPECT_EQ(LogCount("wmv9 codec private data changed."), 0) << "the same private data again";
  Bytes other = kWmv3Header;
  other[2] = 0x0A;
  const Bytes changed = Wmv9Frame(other);
  decoder.decodeBuffer(changed.data(), changed.size());
  EXPECT_EQ(LogCount("wmv9 codec private data changed."), 1);
  EXPECT_EQ(LogCount("Failed to open wmv9 codec."), 0);
  // The decoder conceals what these payloads lack; what it makes is of the
  // started size.
  for (const Bytes& pic : sink.pictures) EXPECT_EQ(pic.size(), decoder.outputBufLen());
}

}  // namespace
