// Picture conversion against libyuv's own calls on the same picture, the
// format tables, aligned memory and the text writer.
#include <gtest/gtest.h>
#include <libyuv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/aligned_memory.h"
#include "Client/public_zodivi/ZODivi/WVideo/image_filter.h"
#include "Client/public_zodivi/ZODivi/WVideo/tlibyuv_converter.h"
#include "Client/public_zodivi/ZODivi/WVideo/video_text_writer.h"

using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kW = 64, kH = 48;

Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

tagBITMAPINFOHEADER Header(uint32_t compression, int bits, int w = kW, int h = kH) {
  tagBITMAPINFOHEADER f;
  f.biWidth = w;
  f.biHeight = h;
  f.biCompression = compression;
  f.biBitCount = static_cast<uint16_t>(bits);
  f.biSizeImage = static_cast<uint32_t>(w * h * bits / 8);
  return f;
}

const tagBITMAPINFOHEADER kI420 = Header(FOURCC_I420, 12);

// Converts with the C API; the libyuv result and the output.
int ApiConvert(const tagBITMAPINFOHEADER& in, const tagBITMAPINFOHEADER& out, signed char flip, const Bytes& src,
               int src_stride, Bytes* dst, int dst_stride) {
  void* h = TImage_Convert_Create();
  EXPECT_EQ(TImage_Convert_SetFormat(h, in, out, flip), 1);
  const int r = TImage_Convert_Convert(h, const_cast<uint8_t*>(src.data()), static_cast<unsigned>(src.size()),
                                       src_stride, dst->data(), dst_stride);
  TImage_Convert_Destroy(h);
  return r;
}

using ToI420 = std::function<int(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, int height)>;

TEST(ImageConvertTest, ToI420MatchesLibyuv) {
  struct Case {
    const char* name;
    tagBITMAPINFOHEADER in;
    signed char flip;
    int src_stride;
    int height_sign;  // the height libyuv gets: negative reads bottom-up
    ToI420 direct;
  };
  constexpr int w = kW;  // a constant: the lambdas below read it without capturing it
  auto argb = [](const uint8_t* s, uint8_t* y, uint8_t* u, uint8_t* v, int h) {
    return libyuv::ARGBToI420(s, w * 4, y, w, u, w / 2, v, w / 2, w, h);
  };
  const Case cases[] = {
      {"rgb32 upright", Header(BI_RGB, 32), 0, w * 4, -1, argb},
      {"rgb32 flipped", Header(BI_RGB, 32), 1, w * 4, 1, argb},
      {"bitfields32", Header(BI_BITFIELDS, 32), 0, w * 4, -1, argb},
      {"rgb24", Header(BI_RGB, 24), 0, w * 3, -1,
       [](const uint8_t* s, uint8_t* y, uint8_t* u, uint8_t* v, int h) {
         return libyuv::RGB24ToI420(s, w * 3, y, w, u, w / 2, v, w / 2, w, h);
       }},
      {"rgb565", Header(FOURCC_RGB6, 16), 0, w * 2, -1,
       [](const uint8_t* s, uint8_t* y, uint8_t* u, uint8_t* v, int h) {
         return libyuv::RGB565ToI420(s, w * 2, y, w, u, w / 2, v, w / 2, w, h);
       }},
      {"bgra", Header(FOURCC_BGRA, 32), 0, w * 4, -1,
       [](const uint8_t* s, uint8_t* y, uint8_t* u, uint8_t* v, int h) {
         return libyuv::BGRAToI420(s, w * 4, y, w, u, w / 2, v, w / 2, w, h);
       }},
      {"yuy2", Header(FOURCC_YUY2, 16), 0, w * 2, 1,
       [](const uint8_t* s, uint8_t* y, uint8_t* u, uint8_t* v, int h) {
         return libyuv::YUY2ToI420(s, w * 2, y, w, u, w / 2, v, w / 2, w, h);
       }},
      {"v422 as yuy2", Header(FOURCC_V422, 16), 0, w * 2, 1,
       [](const uint8_t* s, uint8_t* y, uint8_t* u, uint8_t* v, int h) {
         return libyuv::YUY2ToI420(s, w * 2, y, w, u, w / 2, v, w / 2, w, h);
       }},
      {"uyvy flipped", Header(FOURCC_UYVY, 16), 1, w * 2, -1,
       [](const uint8_t* s, uint8_t* y, uint8_t* u, uint8_t* v, int h) {
         return libyuv::UYVYToI420(s, w * 2, y, w, u, w / 2, v, w / 2, w, h);
       }},
      {"nv12", Header(FOURCC_NV12, 12), 0, w, 1,
       [](const uint8_t* s, uint8_t* y, uint8_t* u, uint8_t* v, int h) {
         return libyuv::NV12ToI420(s, w, s + w * kH, w, y, w, u, w / 2, v, w / 2, w, h);
       }},
      {"nv21", Header(FOURCC_NV21, 12), 0, w, 1,
       [](const uint8_t* s, uint8_t* y, uint8_t* u, uint8_t* v, int h) {
         return libyuv::NV21ToI420(s, w, s + w * kH, w, y, w, u, w / 2, v, w / 2, w, h);
       }},
  };
  for (const Case& c : cases) {
    const Bytes src = Noise(c.in.biSizeImage, 11);
    Bytes ours(kW * kH * 3 / 2, 0), theirs(kW * kH * 3 / 2, 0);
    ASSERT_EQ(ApiConvert(c.in, kI420, c.flip, src, c.src_stride, &ours, kW), 0) << c.name;
    uint8_t* y = theirs.data();
    ASSERT_EQ(c.direct(src.data(), y, y + kW * kH, y + kW * kH * 5 / 4, c.height_sign * kH), 0) << c.name;
    EXPECT_EQ(ours, theirs) << c.name;
  }
}

TEST(ImageConvertTest, FromI420MatchesLibyuv) {
  const Bytes src = Noise(kW * kH * 3 / 2, 5);
  const uint8_t* y = src.data();
  const uint8_t* u = y + kW * kH;
  const uint8_t* v = u + kW * kH / 4;
  struct Case {
    const char* name;
    tagBITMAPINFOHEADER out;
    int bpp;
    std::function<int(uint8_t*, int)> direct;
  };
  const Case cases[] = {
      {"rgb32 bottom-up", Header(BI_RGB, 32), 4,
       [&](uint8_t* d, int s) { return libyuv::I420ToARGB(y, kW, u, kW / 2, v, kW / 2, d, s, kW, -kH); }},
      {"yuy2", Header(FOURCC_YUY2, 16), 2,
       [&](uint8_t* d, int s) { return libyuv::I420ToYUY2(y, kW, u, kW / 2, v, kW / 2, d, s, kW, kH); }},
      {"rgb565 bottom-up", Header(FOURCC_RGB6, 16), 2,
       [&](uint8_t* d, int s) { return libyuv::I420ToRGB565(y, kW, u, kW / 2, v, kW / 2, d, s, kW, -kH); }},
  };
  for (const Case& c : cases) {
    Bytes ours(kW * kH * c.bpp), theirs(kW * kH * c.bpp);
    ASSERT_EQ(ApiConvert(kI420, c.out, 0, src, kW, &ours, kW * c.bpp), 0) << c.name;
    ASSERT_EQ(c.direct(theirs.data(), kW * c.bpp), 0) << c.name;
    EXPECT_EQ(ours, theirs) << c.name;
  }
}

TEST(ImageConvertTest, YV12AndI420SwapTheChromaPlanes) {
  const Bytes src = Noise(kW * kH * 3 / 2, 9);
  Bytes swapped = src;
  const size_t luma = kW * kH, q = luma / 4;
  std::swap_ranges(swapped.begin() + luma, swapped.begin() + luma + q, swapped.begin() + luma + q);
  const auto yv12 = Header(FOURCC_YV12, 12);
  Bytes out(src.size());
  ASSERT_EQ(ApiConvert(yv12, kI420, 0, src, kW, &out, kW), 0);
  EXPECT_EQ(out, swapped);
  ASSERT_EQ(ApiConvert(kI420, yv12, 0, src, kW, &out, kW), 0);
  EXPECT_EQ(out, swapped);
  // To planar YV12 from RGB: the V plane comes first.
  const Bytes rgb = Noise(kW * kH * 4, 3);
  Bytes as_i420(src.size()), as_yv12(src.size());
  ASSERT_EQ(ApiConvert(Header(BI_RGB, 32), kI420, 0, rgb, kW * 4, &as_i420, kW), 0);
  ASSERT_EQ(ApiConvert(Header(BI_RGB, 32), yv12, 0, rgb, kW * 4, &as_yv12, kW), 0);
  std::swap_ranges(as_i420.begin() + luma, as_i420.begin() + luma + q, as_i420.begin() + luma + q);
  EXPECT_EQ(as_i420, as_yv12);
}

TEST(ImageConvertTest, RefusedFormatsAndParameters) {
  WImageFilter::TlibyuvConverter c;
  EXPECT_FALSE(c.SetBmpInfo(Header(FOURCC_YUY2, 16), Header(FOURCC_ARGB, 32), 0)) << "neither side planar";
  EXPECT_FALSE(c.SetBmpInfo(Header(BI_RGB, 8), kI420, 0));
  EXPECT_FALSE(c.SetBmpInfo(Header(ZvMakeFourCC('M', 'J', 'P', 'G'), 16), kI420, 0));
  Bytes src(kW * kH * 4), dst(kW * kH * 3 / 2);
  EXPECT_NE(c.Convert(src.data(), static_cast<uint32_t>(src.size()), kW * 4, dst.data(), kW), 0) << "not set up";
  ASSERT_TRUE(c.SetBmpInfo(Header(BI_RGB, 32), kI420, 0));
  EXPECT_TRUE(c.flip()) << "bottom-up RGB reads flipped";
  EXPECT_NE(c.Convert(src.data(), 100, kW * 4, dst.data(), kW), 0) << "source shorter than a picture";
  EXPECT_NE(c.Convert(nullptr, static_cast<uint32_t>(src.size()), kW * 4, dst.data(), kW), 0);
  EXPECT_EQ(c.Convert(src.data(), static_cast<uint32_t>(src.size()), kW * 4, dst.data(), kW), 0);
  EXPECT_EQ(TImage_Convert_SetFormat(nullptr, kI420, kI420, 0), 0);
  EXPECT_EQ(TImage_Convert_Convert(nullptr, src.data(), 1, 1, dst.data(), 1), 0);
}

TEST(ImageConvertTest, CanonicalCodes) {
  struct Case {
    tagBITMAPINFOHEADER in;
    bool ok;
    uint32_t code;
    bool bottom_up;
  };
  const Case cases[] = {
      {Header(BI_RGB, 15), true, FOURCC_RGBO, true},  {Header(BI_RGB, 16), true, FOURCC_RGBP, true},
      {Header(BI_BITFIELDS, 24), true, FOURCC_24BG, true}, {Header(BI_RGB, 32), true, FOURCC_ARGB, true},
      {Header(FOURCC_RGB5, 16), true, FOURCC_RGBO, true}, {Header(FOURCC_V422, 16), true, FOURCC_YUY2, false},
      {Header(FOURCC_HDYC, 16), true, FOURCC_HDYC, false}, {Header(FOURCC_RAW, 24), true, FOURCC_RAW, true},
      {Header(FOURCC_I420, 12), true, FOURCC_I420, false}, {Header(BI_RGB, 8), false, 0, false},
      {Header(ZvMakeFourCC('X', 'Y', 'Z', 'W'), 16), false, 0, false},
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    bool bottom_up = false;
    EXPECT_EQ(WImageFilter::TlibyuvConverter::CanonicalFourCC(c.in, &code, &bottom_up), c.ok) << c.in.biCompression;
    if (c.ok) {
      EXPECT_EQ(code, c.code) << c.in.biCompression;
      EXPECT_EQ(bottom_up, c.bottom_up) << c.in.biCompression;
    }
  }
}

TEST(ImageConvertTest, BitmapHeaderTable) {
  struct Case {
    int type;
    uint32_t compression;
    uint16_t planes;
    uint16_t bits;
  };
  const Case cases[] = {{1, FOURCC_I420, 3, 12}, {2, FOURCC_YV12, 3, 12}, {3, FOURCC_YUYV, 1, 16},
                        {4, FOURCC_UYVY, 1, 16}, {5, FOURCC_RGB5, 1, 16}, {6, FOURCC_RGB6, 1, 16},
                        {7, BI_RGB, 1, 24},      {8, BI_RGB, 1, 32},      {9, FOURCC_NV21, 2, 12},
                        {10, FOURCC_NV12, 2, 12}, {11, FOURCC_RGBA, 1, 32}, {12, FOURCC_BGRA, 1, 32}};
  for (const Case& c : cases) {
    tagBITMAPINFOHEADER h;
    ASSERT_TRUE(TImage_GetBitmapInfoHeader(c.type, 641, 481, h)) << c.type;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biCompression, c.compression) << c.type;
    EXPECT_EQ(h.biPlanes, c.planes) << c.type;
    EXPECT_EQ(h.biBitCount, c.bits) << c.type;
    EXPECT_EQ(h.biSizeImage, static_cast<uint32_t>(641 * 481 * c.bits / 8)) << c.type;
  }
  tagBITMAPINFOHEADER h;
  for (int bad : {0, 13, -1}) {
    EXPECT_FALSE(TImage_GetBitmapInfoHeader(bad, 320, 240, h));
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biWidth, 320);
  }
  tagBITMAPINFOHEADER out;
  EXPECT_TRUE(TImage_TextFilter_IsSupportFormat(Header(FOURCC_YV12, 12), &out));
  EXPECT_FALSE(TImage_TextFilter_IsSupportFormat(Header(BI_RGB, 32), &out));
  EXPECT_EQ(out.biCompression, FOURCC_I420);
  EXPECT_EQ(out.biBitCount, 12);
  EXPECT_EQ(out.biSizeImage, static_cast<uint32_t>(kW * kH * 12 / 8));
}

TEST(AlignedMemoryTest, AlignsAndLeavesRoomForTheOffset) {
  for (unsigned char alignment : {1, 2, 16, 64, 128}) {
    for (int i = 0; i < 8; ++i) {
      void* p = aligned_malloc(100 + i, alignment);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      const uint8_t offset = static_cast<uint8_t*>(p)[-1];
      EXPECT_GE(offset, 1);
      EXPECT_LE(offset, alignment);
      std::memset(p, 0xEE, 100 + i);
      aligned_free(p);
    }
  }
  EXPECT_EQ(aligned_malloc(16, 0), nullptr);
  EXPECT_EQ(aligned_malloc(16, 3), nullptr);
  aligned_free(nullptr);
}

TEST(VideoTextWriterTest, KeepsOneEntryPerId) {
  WVideo::CVideoTextWriter writer;
  writer.SetText(L"first");
  writer.SetText(L"second");
  EXPECT_EQ(writer.GetTextCount(), 1);
  writer.SetText3(5, L"five", 0xFFFFFF, 10, 10, 0.2f);
  writer.SetText3(7, L"seven", 0xFFFFFF, 10, 30, 0.2f);
  EXPECT_EQ(writer.GetTextCount(), 3);
  writer.SetText3(5, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(writer.GetTextCount(), 2);
  writer.SetText3(9, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(writer.GetTextCount(), 2);
  // Drawing leaves the picture as it is (no text filter in this build).
  Bytes picture(kW * kH * 3 / 2, 0x42);
  writer.SetVideoFormat(kI420);
  writer.WriteText(picture.data(), kW);
  writer.WriteText2(picture.data(), kW, 0, 0, 24);
  EXPECT_EQ(picture, Bytes(kW * kH * 3 / 2, 0x42));
  writer.ClearText();
  EXPECT_EQ(writer.GetTextCount(), 0);
}

}  // namespace

namespace {

// Converting a picture band by band gives what converting it whole gives,
// upright and flipped, with a short last band; bands the converter cannot
// do are refused without writing.
TEST(ImageConvertTest, BandsOfRowsMatchTheWholePicture) {
  const int h = 40;  // bands of 16, 16 and 8 rows
  const Bytes src = Noise(static_cast<size_t>(kW) * h * 3 / 2, 11);
  for (signed char flip : {0, 1}) {
    SCOPED_TRACE(flip ? "flipped" : "upright");
    void* c = TImage_Convert_Create();
    ASSERT_EQ(TImage_Convert_SetFormat(c, Header(FOURCC_I420, 12, kW, h), Header(BI_RGB, 32, kW, h), flip), 1);
    Bytes whole(static_cast<size_t>(kW) * h * 4, 0), banded(whole.size(), 0);
    ASSERT_EQ(TImage_Convert_Convert(c, const_cast<uint8_t*>(src.data()), static_cast<unsigned>(src.size()), kW,
                                     whole.data(), kW * 4),
              0);
    for (int y = 0; y < h; y += 16)
      ASSERT_EQ(TImage_Convert_ConvertRows(c, src.data(), static_cast<unsigned>(src.size()), kW, banded.data(),
                                           kW * 4, y, std::min(16, h - y)),
                0)
          << "band at " << y;
    EXPECT_EQ(banded, whole);

    const Bytes untouched(whole.size(), 0x5A);
    Bytes dst = untouched;
    struct Refused {
      int first, rows;
      unsigned len;
    } refused[] = {{1, 2, static_cast<unsigned>(src.size())},   // odd first row
                   {32, 16, static_cast<unsigned>(src.size())},  // past the last row
                   {0, 0, static_cast<unsigned>(src.size())},
                   {0, 16, static_cast<unsigned>(src.size() - 1)}};  // short source
    for (const Refused& r : refused)
      EXPECT_NE(TImage_Convert_ConvertRows(c, src.data(), r.len, kW, dst.data(), kW * 4, r.first, r.rows), 0)
          << r.first << "+" << r.rows;
    EXPECT_EQ(dst, untouched);
    TImage_Convert_Destroy(c);
  }
}

}  // namespace

namespace {

// A picture held as three planes with strides wider than its rows (as a
// decoder keeps it), of odd width and height: converted whole it is what
// libyuv makes of those planes; converted part by part (even corners, a
// short last row and column of parts) it is the same, upright and flipped,
// in 32 and 16 bits; parts the converter cannot do are refused without
// writing.
TEST(ImageConvertTest, PartsOfSeparatePlanesMatchTheWholePicture) {
  const int w = 37, h = 21, cw = (w + 1) / 2, ch = (h + 1) / 2;
  const int strides[3] = {w + 11, cw + 5, cw + 9};
  const Bytes y = Noise(static_cast<size_t>(strides[0]) * h, 21);
  const Bytes u = Noise(static_cast<size_t>(strides[1]) * ch, 22);
  const Bytes v = Noise(static_cast<size_t>(strides[2]) * ch, 23);
  const unsigned char* const planes[3] = {y.data(), u.data(), v.data()};
  for (int bits : {32, 16}) {
    for (signed char flip : {0, 1}) {
      SCOPED_TRACE(std::to_string(bits) + (flip ? " bits, flipped" : " bits, upright"));
      const int stride = w * bits / 8;
      void* c = TImage_Convert_Create();
      ASSERT_EQ(TImage_Convert_SetFormat(c, Header(FOURCC_I420, 12, w, h), Header(BI_RGB, bits, w, h), flip), 1);
      Bytes whole(static_cast<size_t>(stride) * h, 0), parts(whole.size(), 0);
      ASSERT_EQ(TImage_Convert_ConvertPlaneRect(c, planes, strides, whole.data(), stride, 0, 0, w, h), 0);
      if (bits == 32) {
        // Bottom-up RGB: rows turned over unless asked to flip.
        Bytes expected(whole.size(), 0);
        ASSERT_EQ(libyuv::I420ToARGB(y.data(), strides[0], u.data(), strides[1], v.data(), strides[2],
                                     expected.data(), stride, w, flip ? h : -h),
                  0);
        EXPECT_EQ(whole, expected);
      }
      for (int top = 0; top < h; top += 8)
        for (int left = 0; left < w; left += 16)
          ASSERT_EQ(TImage_Convert_ConvertPlaneRect(c, planes, strides, parts.data(), stride, left, top,
                                                    std::min(16, w - left), std::min(8, h - top)),
                    0)
              << left << "," << top;
      EXPECT_EQ(parts, whole);

      const Bytes untouched(whole.size(), 0x5A);
      Bytes dst = untouched;
      const int narrow[3] = {w, cw - 1, cw};
      struct Refused {
        int x, y, cols, rows;
        const int* strides;
      } refused[] = {{1, 0, 4, 4, strides},   {0, 1, 4, 4, strides},  {32, 0, 6, 4, strides},
                     {0, 16, 4, 6, strides},  {0, 0, 0, 4, strides},  {0, 0, 4, 0, strides},
                     {-2, 0, 4, 4, strides},  {0, 0, w, h, narrow}};
      for (const Refused& r : refused)
        EXPECT_NE(TImage_Convert_ConvertPlaneRect(c, planes, r.strides, dst.data(), stride, r.x, r.y, r.cols, r.rows),
                  0)
            << r.x << "," << r.y << " " << r.cols << "x" << r.rows;
      EXPECT_EQ(dst, untouched);
      TImage_Convert_Destroy(c);
    }
  }
}

}  // namespace
