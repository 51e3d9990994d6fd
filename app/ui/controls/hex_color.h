// Colours written as six hexadecimal digits, two each for red, green and
// blue ("3a4554"), as every control and window gives its colours.
//
// Reading: each pair is read as a base-16 number that stops at the first
// character that is not a hexadecimal digit (either case); a pair without a
// leading digit, or missing because the text is short, reads as 0. There is
// no leading mark, and characters after the sixth are ignored. So "3a4554"
// is (58, 69, 84), "fff" is (255, 15, 0) and "#3a455" is (0, 164, 85).
//
// Plain functions; any thread.
#pragma once

#include <QColor>

#include <array>
#include <string_view>

namespace zvcontrols {

// Red, green and blue, 0..255 each, read from `hex` as described above.
std::array<int, 3> ParseHexRgb(std::string_view hex);

class ColorConversion {
 public:
  // The colour of `hex` at full opacity.
  static QColor zv_rgbByHexString(std::string_view hex);
  // The colour of `hex` with `alpha` (0..1; values outside are clamped, a
  // value that is not a number gives full opacity).
  static QColor zv_rgbByHexString(std::string_view hex, double alpha);
};

// Short form for the controls' own code.
inline QColor HexColor(std::string_view hex, double alpha = 1.0) {
  return ColorConversion::zv_rgbByHexString(hex, alpha);
}

}  // namespace zvcontrols
