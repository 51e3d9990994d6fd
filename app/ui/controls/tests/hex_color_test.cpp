/*
 * Checks three small drawing helpers by direct calls: hex text to QColor, frames flipped between
 * bottom-left and top-left origins, and images drawn by name. The tests share no state and can run
 * in any order. Colours are compared channel by channel, frames exactly, and images only by size
 * and by whether something was painted.
 */
#include "app/ui/controls/hex_color.h"

#include <gtest/gtest.h>

#include "app/ui/controls/flipped_frame.h"
#include "app/ui/controls/named_image.h"

namespace zvcontrols {
namespace {

TEST(HexColor, ReadsPairsAsTheControlsWriteThem) {
  struct Case {
    const char* text;
    int r, g, b;
  } cases[] = {
      {"3a4554", 58, 69, 84},   {"FFFFFF", 255, 255, 255}, {"ffffff", 255, 255, 255}, {"2391E5", 35, 145, 229},
      {"2391e5", 35, 145, 229}, {"000000", 0, 0, 0},       {"d2d5dc", 210, 213, 220}, {"3a4554ff", 58, 69, 84},
      // Bad input: short texts read the missing pairs as 0, a pair stops at
      // the first character that is not a digit, a leading mark is not one.
      {"", 0, 0, 0},            {"f", 15, 0, 0},           {"fff", 255, 15, 0},       {"3g4554", 3, 69, 84},
      {"g34554", 0, 69, 84},    {"#3a455", 0, 164, 85},    {"0x1234", 0, 18, 52},     {"-1ffff", 0, 255, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each pair is read on its own, so a bad one does not spoil the next: "#3a455" splits into
    // "#3", "a4" and "55", giving 0, 164 and 85.
    const QColor color = ColorConversion::zv_rgbByHexString(c.text);
    EXPECT_EQ(color.red(), c.r);
    EXPECT_EQ(color.green(), c.g);
    EXPECT_EQ(color.blue(), c.b);
    EXPECT_EQ(color.alphaF(), 1.0f);
  }
}

TEST(HexColor, ComponentsAreTheValueOver255AndAlphaIsKept) {
  const QColor c = ColorConversion::zv_rgbByHexString("D8DDE5", 0.5);
  EXPECT_FLOAT_EQ(c.redF(), 216.0f / 255.0f);
  EXPECT_FLOAT_EQ(c.greenF(), 221.0f / 255.0f);
  EXPECT_FLOAT_EQ(c.blueF(), 229.0f / 255.0f);
  // QColor keeps 16 bits per channel, so 0.5 comes back as 32768/65535; the tolerance is one such
  // step.
  EXPECT_NEAR(c.alphaF(), 0.5, 1.0 / 65535);
  EXPECT_FLOAT_EQ(ColorConversion::zv_rgbByHexString("3a4554").redF(), 58.0f / 255.0f);
}

TEST(HexColor, AlphaOutsideTheRangeIsClamped) {
  EXPECT_EQ(HexColor("ffffff", 7.0).alphaF(), 1.0f);
  EXPECT_EQ(HexColor("ffffff", -1.0).alphaF(), 0.0f);
  EXPECT_EQ(HexColor("ffffff", std::nan("")).alphaF(), 1.0f);
  // An invalid QColor also reports an alpha of 1, so the alpha check on NaN would pass without a
  // usable colour.
  EXPECT_TRUE(HexColor("ffffff", std::nan("")).isValid());
}

TEST(FlippedFrame, BottomLeftFramesLandFromTheTopAndBack) {
  // A 30-high row at y = 0.5 in a 92-high view sits 61.5 below its top.
  const QRectF row = FlipFrame(QRectF(0, 0.5, 170, 30), 92);
  EXPECT_EQ(row, QRectF(0, 61.5, 170, 30));
  // The same call undoes itself: 92 - 61.5 - 30 = 0.5.
  EXPECT_EQ(FlipFrame(row, 92), QRectF(0, 0.5, 170, 30));
  EXPECT_EQ(FlipFrame(QRect(4, 0, 70, 58), 58), QRect(4, 0, 70, 58));
  EXPECT_EQ(FlipFrame(QRect(0, 10, 5, 5), 100), QRect(0, 85, 5, 5));
}

TEST(NamedImage, KnownNamesDrawAtTheAskedSizeAndUnknownOnesAreNull) {
  for (const char* name : {"img-loading", "img-cmb-normal", "img-cmb-press"}) {
    SCOPED_TRACE(name);
    const QImage image = NamedImage(name, QSize(40, 40));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(40, 40));
    bool painted = false;
    for (int y = 0; y < 40 && !painted; ++y)
      for (int x = 0; x < 40 && !painted; ++x) painted = qAlpha(image.pixel(x, y)) > 0;
    // One pixel that is not fully transparent is enough; the picture itself is not compared.
    EXPECT_TRUE(painted);
  }
  EXPECT_TRUE(NamedImage("img-none", QSize(40, 40)).isNull());
  EXPECT_TRUE(NamedImage("img-loading", QSize(0, 40)).isNull());
  EXPECT_TRUE(NamedImage("img-loading", QSize(-3, -3)).isNull());
}

}  // namespace
}  // namespace zvcontrols
