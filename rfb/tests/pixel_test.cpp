#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rfb/Cursor.h"
#include "rfb/LogWriter.h"
#include "rfb/Logger.h"
#include "rfb/PixelBuffer.h"
#include "rfb/PixelFormat.h"
#include "rfb/Region.h"
#include "rfb/rdr/Exception.h"
#include "rfb/rdr/MemInStream.h"
#include "rfb/rdr/MemOutStream.h"

namespace {

using rfb::PixelFormat;
using rfb::Point;
using rfb::Rect;

const PixelFormat rgb888(32, 24, false, true, 255, 255, 255, 16, 8, 0);
const PixelFormat rgb565(16, 16, false, true, 31, 63, 31, 11, 5, 0);

TEST(RfbPixelFormat, WireBytesRoundTrip) {
  PixelFormat be565(16, 16, true, true, 31, 63, 31, 11, 5, 0);
  rdr::MemOutStream os;
  be565.write(&os);
  const uint8_t expected[16] = {16, 16, 1, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0};
  ASSERT_EQ(os.length(), 16u);
  EXPECT_EQ(0, std::memcmp(os.data(), expected, 16));

  uint8_t wire[16];
  std::memcpy(wire, expected, 16);
  wire[2] = 2;  // any non-zero flag byte is true
  rdr::MemInStream is(wire, 16);
  PixelFormat pf;
  pf.read(&is);
  EXPECT_TRUE(pf.bigEndian);
  EXPECT_TRUE(pf.equal(be565));
}

TEST(RfbPixelFormat, ReadRefusesFormatsNoTableCanDescribe) {
  struct Case {
    PixelFormat pf;
    bool valid;
  } cases[] = {
      {rgb888, true},
      {rgb565, true},
      {PixelFormat(), true},
      {PixelFormat(8, 8, false, false), true},              // colour map
      {PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0), false},  // bpp
      {PixelFormat(16, 24, false, true, 31, 63, 31, 11, 5, 0), false},     // depth > bpp
      {PixelFormat(32, 0, false, true, 255, 255, 255, 16, 8, 0), false},   // depth 0
      {PixelFormat(16, 16, false, true, 30, 63, 31, 11, 5, 0), false},     // max + 1 not 2^n
      {PixelFormat(16, 16, false, true, 0, 63, 31, 11, 5, 0), false},      // zero max
      {PixelFormat(16, 16, false, true, 31, 63, 31, 12, 5, 0), false},     // red beyond 16 bits
      {PixelFormat(8, 8, false, true, 255, 7, 3, 0, 3, 6), false},         // 8-bit max in 8bpp at shift 0 is fine? no: overlaps
  };
  cases[10].valid = true;  // 255 << 0 fits into 8 bits; overlap is the peer's business
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(cases[i].pf.isValid(), cases[i].valid) << i;
    rdr::MemOutStream os;
    cases[i].pf.write(&os);
    rdr::MemInStream is(os.data(), os.length());
    PixelFormat read;
    if (cases[i].valid) {
      read.read(&is);
      EXPECT_TRUE(read.equal(cases[i].pf)) << i;
    } else {
      EXPECT_THROW(read.read(&is), rdr::BadDataException) << i;
      EXPECT_TRUE(read.equal(PixelFormat())) << i << ": refused format must not be kept";
    }
  }
}

TEST(RfbPixelFormat, PrintForms) {
  struct Case {
    PixelFormat pf;
    const char* text;
  } cases[] = {
      {rgb888, "depth 24 (32bpp) little-endian rgb888"},
      {rgb565, "depth 16 (16bpp) little-endian rgb565"},
      {PixelFormat(16, 16, true, true, 31, 63, 31, 0, 5, 11), "depth 16 (16bpp) big-endian bgr565"},
      {PixelFormat(8, 8, false, false), "depth 8 (8bpp) colour-map"},
      {PixelFormat(32, 24, false, true, 255, 255, 255, 0, 16, 8),
       "depth 24 (32bpp) little-endian rgb max 255,255,255 shift 0,16,8"},
  };
  for (const auto& c : cases) {
    char buf[256];
    c.pf.print(buf, sizeof buf);
    EXPECT_STREQ(buf, c.text);
  }
  char small[8];
  rgb888.print(small, sizeof small);
  EXPECT_STREQ(small, "depth 2");
}

TEST(RfbPixelFormat, EqualIgnoresWhatDoesNotMatter) {
  PixelFormat a8(8, 8, false, true, 7, 7, 3, 0, 3, 6), b8(8, 8, true, true, 7, 7, 3, 0, 3, 6);
  EXPECT_TRUE(a8.equal(b8));
  PixelFormat cm1(8, 8, false, false, 1, 2, 3, 4, 5, 6), cm2(8, 8, false, false);
  EXPECT_TRUE(cm1.equal(cm2));
  PixelFormat be888 = rgb888;
  be888.bigEndian = true;
  EXPECT_FALSE(rgb888.equal(be888));
  EXPECT_FALSE(rgb888.equal(rgb565));
}

// An 8-bit buffer whose pixel values are their own index, for readable
// expectations.
class Buffer8 : public rfb::ManagedPixelBuffer {
 public:
  Buffer8(int w, int h) : rfb::ManagedPixelBuffer(PixelFormat(8, 8, false, true, 7, 7, 3, 0, 3, 6), w, h) {
    for (int i = 0; i < w * h; i++) data[i] = static_cast<uint8_t>(i);
  }
  uint8_t at(int x, int y) { return data[y * width() + x]; }
  using FullFramePixelBuffer::data;
};

TEST(RfbPixelBuffer, CopyRectOverlappingMoves) {
  for (Point delta : {Point(0, 1), Point(0, -1), Point(1, 0), Point(-1, 0), Point(2, 2)}) {
    Buffer8 pb(8, 8), ref(8, 8);
    Rect dest(2, 2, 6, 6);
    pb.copyRect(dest, delta);
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++) {
        uint8_t expected = dest.contains(Point(x, y)) ? ref.at(x - delta.x, y - delta.y) : ref.at(x, y);
        ASSERT_EQ(pb.at(x, y), expected) << delta.x << "," << delta.y << " at " << x << "," << y;
      }
    }
  }
}

TEST(RfbPixelBuffer, FillImageAndGetImage16) {
  rfb::ManagedPixelBuffer pb(rgb565, 5, 4);
  pb.fillRect(pb.getRect(), 0x1234);
  const uint16_t block[4] = {1, 2, 3, 4};
  pb.imageRect(Rect(3, 2, 5, 4), block);
  uint16_t out[5 * 4];
  pb.getImage(out, pb.getRect());
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[2 * 5 + 3], 1);
  EXPECT_EQ(out[2 * 5 + 4], 2);
  EXPECT_EQ(out[3 * 5 + 3], 3);
  EXPECT_EQ(out[3 * 5 + 4], 4);
  // A destination stride wider than the rectangle.
  uint16_t strided[2 * 3] = {};
  pb.getImage(strided, Rect(3, 2, 5, 4), 3);
  EXPECT_EQ(strided[0], 1);
  EXPECT_EQ(strided[3], 3);
  EXPECT_EQ(strided[2], 0);
}

TEST(RfbPixelBuffer, MaskRectHangingOverTheLeftEdge) {
  Buffer8 pb(4, 2);
  std::memset(pb.data, 0, 8);
  // A 3x2 source placed at x = -1: its first column is invisible.
  const uint8_t pixels[6] = {10, 11, 12, 13, 14, 15};
  const uint8_t mask[2] = {0xE0, 0x40};  // row 0: all three; row 1: middle only
  pb.maskRect(Rect(-1, 0, 2, 2), pixels, mask);
  EXPECT_EQ(pb.at(0, 0), 11);
  EXPECT_EQ(pb.at(1, 0), 12);
  EXPECT_EQ(pb.at(0, 1), 14);
  EXPECT_EQ(pb.at(1, 1), 0);
  EXPECT_EQ(pb.at(2, 0), 0);

  pb.maskRect(Rect(3, 1, 6, 3), 99, mask);  // hangs over the right and bottom
  EXPECT_EQ(pb.at(3, 1), 99);
}

class PixelCaptureLogger : public rfb::Logger {
 public:
  PixelCaptureLogger() : rfb::Logger("PixelTestLog") { registerLogger(); }
  void write(int, const char* logname, const char* text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

void makeCursor(rfb::Cursor* c, int w, int h) {
  c->setPF(PixelFormat(8, 8, false, true, 7, 7, 3, 0, 3, 6));
  c->setSize(w, h);
  std::memset(c->mask, 0, c->maskLen());
  int stride;
  uint8_t* p = c->getPixelsRW(c->getRect(), &stride);
  for (int i = 0; i < w * h; i++) p[i] = static_cast<uint8_t>(i);
}

TEST(RfbCursor, Crop) {
  {
    rfb::Cursor c;
    makeCursor(&c, 16, 16);
    c.hotspot = Point(5, 7);
    c.crop();
    EXPECT_EQ(c.width(), 1);
    EXPECT_EQ(c.height(), 1);
    EXPECT_TRUE(c.hotspot.equals(Point(0, 0)));
    uint8_t px;
    c.getImage(&px, c.getRect());
    EXPECT_EQ(px, 7 * 16 + 5);
  }
  {
    rfb::Cursor c;
    makeCursor(&c, 16, 16);
    c.hotspot = Point(2, 2);
    c.mask[4 * 2 + 1] = 0x80;  // pixel (8, 4)
    c.mask[9 * 2 + 0] = 0x08;  // pixel (4, 9)
    c.crop();
    EXPECT_EQ(c.width(), 7);   // x 2..8
    EXPECT_EQ(c.height(), 8);  // y 2..9
    EXPECT_TRUE(c.hotspot.equals(Point(0, 0)));
    int maskBytes = (7 + 7) / 8;
    EXPECT_EQ(c.mask[2 * maskBytes], 0x02);      // (8,4) -> (6,2)
    EXPECT_EQ(c.mask[7 * maskBytes], 0x20);      // (4,9) -> (2,7)
    uint8_t px[7 * 8];
    c.getImage(px, c.getRect());
    EXPECT_EQ(px[2 * 7 + 6], 4 * 16 + 8);
  }
  {
    PixelCaptureLogger log;
    rfb::LogWriter::setLogParams("Cursor:PixelTestLog:0");
    rfb::Cursor c;
    makeCursor(&c, 32, 32);
    c.hotspot = Point(100, 100);
    c.mask[0] = 0x80;
    c.crop();
    EXPECT_EQ(c.width(), 32);
    EXPECT_TRUE(c.hotspot.equals(Point(100, 100)));
    ASSERT_EQ(log.lines.size(), 1u);
    rfb::LogWriter::setLogParams("*::0");
  }
}

std::vector<std::string> rectsOf(const rfb::Region& r, bool l2r, bool topdown, int maxArea) {
  std::vector<Rect> rects;
  r.get_rects(&rects, l2r, topdown, maxArea);
  std::vector<std::string> out;
  for (const Rect& x : rects)
    out.push_back(std::to_string(x.tl.x) + "," + std::to_string(x.tl.y) + "-" +
                  std::to_string(x.br.x) + "," + std::to_string(x.br.y));
  return out;
}

TEST(RfbRegion, GetRectsOrderAndStrips) {
  rfb::Region r;
  r.setOrderedRects({Rect(0, 0, 10, 10), Rect(20, 0, 30, 10), Rect(0, 20, 10, 30)});
  using V = std::vector<std::string>;
  EXPECT_EQ(rectsOf(r, true, true, 0), (V{"0,0-10,10", "20,0-30,10", "0,20-10,30"}));
  EXPECT_EQ(rectsOf(r, false, true, 0), (V{"20,0-30,10", "0,0-10,10", "0,20-10,30"}));
  EXPECT_EQ(rectsOf(r, true, false, 0), (V{"0,20-10,30", "0,0-10,10", "20,0-30,10"}));

  rfb::Region tall(Rect(0, 0, 10, 25));
  EXPECT_EQ(rectsOf(tall, true, true, 100), (V{"0,0-10,10", "0,10-10,20", "0,20-10,25"}));
  EXPECT_EQ(rectsOf(tall, true, true, 5), (V{"0,0-10,25"}));  // wider than the area: whole
}

TEST(RfbRegion, SetOperations) {
  rfb::Region a(Rect(0, 0, 10, 10)), b(Rect(5, 5, 15, 15));
  EXPECT_EQ(a.intersect(b).get_bounding_rect().area(), 25);
  EXPECT_EQ(a.union_(b).get_bounding_rect().area(), 225);
  rfb::Region s = a.subtract(b);
  EXPECT_EQ(s.numRects(), 2);
  rfb::Region c = a;
  c.assign_subtract(a);
  EXPECT_TRUE(c.is_empty());
  c.reset(Rect(3, 3, 3, 9));  // empty rectangle: empty region
  EXPECT_TRUE(c.is_empty());
  a.translate(Point(5, 5));
  EXPECT_TRUE(a.get_bounding_rect().equals(Rect(5, 5, 15, 15)));
  EXPECT_TRUE(a.equals(rfb::Region(Rect(5, 5, 15, 15))));
}

TEST(RfbRegion, CoordinatesAreClampedTo16Bits) {
  rfb::Region huge(Rect(-100000, 10, 100000, 20));
  EXPECT_TRUE(huge.get_bounding_rect().equals(Rect(-32768, 10, 32767, 20)));
  rfb::Region r(Rect(32000, 0, 32700, 10));
  r.translate(Point(1000, 0));  // would leave the range: clamped, not wrapped
  EXPECT_TRUE(r.is_empty());
  rfb::Region s(Rect(32000, 0, 32700, 10));
  s.translate(Point(500, 0));
  EXPECT_TRUE(s.get_bounding_rect().equals(Rect(32500, 0, 32767, 10)));
}

}  // namespace
