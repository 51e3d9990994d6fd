// The viewer's frame buffer: translation tables between formats, resizing,
// and formats that must be refused without changing anything.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncview/pixel_buffer.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/tests/host_stream.h"
#include "rfb/rdr/Exception.h"

namespace {

using vncview::mac::PixelBufferMac;
using vncviewtest::k565;
using vncviewtest::k888;

uint32_t At32(const PixelBufferMac& pb, int x, int y) {
  uint32_t v;
  std::memcpy(&v, pb.pixels() + (static_cast<size_t>(y) * pb.getStride() + x) * 4, 4);
  return v;
}

struct Display : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(pb.setPF(k888, vncview::DisplayFormat()));
    ASSERT_TRUE(pb.setSize(8, 4));
  }
  PixelBufferMac pb;
};

TEST_F(Display, EqualFormatsNeedNoTable) {
  EXPECT_FALSE(pb.needsTranslation());
  EXPECT_FALSE(pb.hasTable());
  uint32_t px = 0x00ABCDEF;
  pb.imageRect(rfb::Rect(1, 1, 2, 2), &px);
  EXPECT_EQ(At32(pb, 1, 1), px);
}

TEST_F(Display, RGB565ScalesToFullRangeRoundingToNearest) {
  ASSERT_TRUE(pb.setPFIn(k565));
  EXPECT_TRUE(pb.needsTranslation());
  struct Case {
    uint16_t in;
    uint32_t out;
  } cases[] = {
      {0xFFFF, 0x00FFFFFF}, {0x0000, 0x00000000}, {0xF800, 0x00FF0000}, {0x07E0, 0x0000FF00},
      {0x001F, 0x000000FF},
      // 16/31 -> (16*255+15)/31 = 132; 32/63 -> (32*255+31)/63 = 130; 1/31 -> 8
      {static_cast<uint16_t>((16 << 11) | (32 << 5) | 1), (132u << 16) | (130u << 8) | 8u},
  };
  for (const auto& c : cases) {
    pb.imageRect(rfb::Rect(0, 0, 1, 1), &c.in);
    EXPECT_EQ(At32(pb, 0, 0), c.out) << std::hex << c.in;
    pb.fillRect(rfb::Rect(3, 3, 4, 4), c.in);
    EXPECT_EQ(At32(pb, 3, 3), c.out) << std::hex << c.in;
  }
}

TEST_F(Display, SwappedShiftsExchangeRedAndBlue) {
  rfb::PixelFormat bgr(32, 24, false, true, 255, 255, 255, 0, 8, 16);
  ASSERT_TRUE(pb.setPFIn(bgr));
  uint32_t src[2] = {0x00112233, 0x00FF0000};
  pb.imageRect(rfb::Rect(0, 0, 2, 1), src);
  EXPECT_EQ(At32(pb, 0, 0), 0x00332211u);
  EXPECT_EQ(At32(pb, 1, 0), 0x000000FFu);
}

TEST_F(Display, MaskedImageIsTranslated) {
  ASSERT_TRUE(pb.setPFIn(k565));
  uint16_t src[2] = {0xF800, 0x001F};
  uint8_t mask[1] = {0x40};  // only the second pixel
  pb.maskRect(rfb::Rect(0, 0, 2, 1), src, mask);
  EXPECT_EQ(At32(pb, 0, 0), 0u);
  EXPECT_EQ(At32(pb, 1, 0), 0xFFu);
}

TEST_F(Display, ResizeKeepsTheTopLeftAndZeroFillsTheRest) {
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++) {
      uint32_t v = static_cast<uint32_t>(y * 8 + x + 1);
      pb.imageRect(rfb::Rect(x, y, x + 1, y + 1), &v);
    }
  const uint8_t* before = pb.pixels();
  ASSERT_TRUE(pb.setSize(8, 4));
  EXPECT_EQ(pb.pixels(), before);  // same size: same array
  ASSERT_TRUE(pb.setSize(10, 6));
  EXPECT_EQ(At32(pb, 7, 3), 32u);
  EXPECT_EQ(At32(pb, 8, 3), 0u);
  EXPECT_EQ(At32(pb, 0, 5), 0u);
  ASSERT_TRUE(pb.setSize(3, 2));
  EXPECT_EQ(At32(pb, 2, 1), 11u);
  // A new output format starts from a fresh, empty picture.
  rfb::PixelFormat bgr(32, 24, false, true, 255, 255, 255, 0, 8, 16);
  ASSERT_TRUE(pb.setPF(k888, bgr));
  EXPECT_EQ(At32(pb, 2, 1), 0u);
}

// Whatever is refused leaves formats, table and picture as they were.
TEST_F(Display, RefusedFormatsChangeNothing) {
  ASSERT_TRUE(pb.setPFIn(k565));
  uint16_t white = 0xFFFF;
  pb.fillRect(rfb::Rect(0, 0, 8, 4), white);
  rfb::PixelFormat zero_green = k565;
  zero_green.greenMax = 0;
  rfb::PixelFormat bpp24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  rfb::PixelFormat big_endian = k565;
  big_endian.bigEndian = true;
  rfb::PixelFormat out8(8, 8, false, true, 7, 7, 3, 0, 3, 6);

  EXPECT_FALSE(pb.setPFIn(zero_green));
  EXPECT_FALSE(pb.setPFIn(bpp24));
  EXPECT_THROW(pb.setPFIn(big_endian), rdr::Exception);
  EXPECT_FALSE(pb.setPF(k565, out8));
  EXPECT_FALSE(pb.setPF(k565, bpp24));
  EXPECT_FALSE(pb.setSize(16384, 16384 * 2));  // more than the protocol allows
  EXPECT_FALSE(pb.setSize(16384, 16384));       // 1 GiB: w x h x bpp overflows 32 bits

  EXPECT_TRUE(pb.getPFIn().equal(k565));
  EXPECT_TRUE(pb.needsTranslation());
  EXPECT_TRUE(pb.hasTable());
  EXPECT_EQ(pb.width(), 8);
  uint16_t red = 0xF800;
  pb.fillRect(rfb::Rect(0, 0, 1, 1), red);
  EXPECT_EQ(At32(pb, 0, 0), 0x00FF0000u);
  EXPECT_EQ(At32(pb, 7, 3), 0x00FFFFFFu);
}

TEST(PixelBuffer, PaletteWritesOutsideTheTableAreIgnored) {
  PixelBufferMac pb;
  pb.setPaletteEntry(300, 1, 2, 3);
  pb.setPaletteEntry(-1, 1, 2, 3);
  pb.setPaletteEntry(255, 65535, 0, 7);
  int r, g, b;
  pb.getPaletteEntry(255, &r, &g, &b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{65535, 0, 7}));
  pb.getPaletteEntry(300, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0);
}

// A colour-map input draws each index as its palette colour, and a palette
// rewritten by the server recolours what is drawn after it.
TEST_F(Display, ColourMapInputDrawsThroughThePalette) {
  const rfb::PixelFormat cmap(8, 8, false, false);
  pb.setPaletteEntry(5, 65535, 0, 0x8080);
  pb.setPaletteEntry(6, 0x0101, 0x7FFF, 65535);
  ASSERT_TRUE(pb.setPFIn(cmap));
  EXPECT_TRUE(pb.needsTranslation());
  const uint8_t row[2] = {5, 6};
  pb.imageRect(rfb::Rect(0, 0, 2, 1), row);
  EXPECT_EQ(At32(pb, 0, 0), 0x00FF0080u);
  EXPECT_EQ(At32(pb, 1, 0), 0x00017FFFu);  // 16-bit channels rounded to 8
  pb.setPaletteEntry(5, 0, 65535, 0);
  pb.setPaletteEntry(256, 1, 1, 1);  // outside the map: ignored
  pb.fillRect(rfb::Rect(2, 2, 3, 3), 5);
  EXPECT_EQ(At32(pb, 2, 2), 0x0000FF00u);
  EXPECT_EQ(At32(pb, 0, 0), 0x00FF0080u);  // drawn pixels keep their colour

  // Colour maps wider than 8 bits do not exist in the protocol: refused.
  EXPECT_FALSE(pb.setPFIn(rfb::PixelFormat(16, 16, false, false)));
  EXPECT_TRUE(pb.getPFIn().equal(cmap));
}

// A true-colour input of 8 bits fills the palette with 16-bit channels.
TEST(PixelBuffer, TrueColourPaletteFromAnEightBitFormat) {
  PixelBufferMac pb;
  rfb::PixelFormat bgr233(8, 8, false, true, 7, 7, 3, 0, 3, 6);
  ASSERT_TRUE(pb.setPF(bgr233, vncview::DisplayFormat()));
  int r, g, b;
  pb.getPaletteEntry(0xFF, &r, &g, &b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{65535, 65535, 65535}));
  pb.getPaletteEntry(0x01, &r, &g, &b);
  EXPECT_EQ(r, (65535 + 3) / 7);
}

}  // namespace
