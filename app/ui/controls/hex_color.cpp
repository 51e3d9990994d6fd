#include "app/ui/controls/hex_color.h"

#include <algorithm>
#include <cmath>

namespace zvcontrols {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pair: the digits from its start up to the first character that is
// not one.
int ReadPair(std::string_view hex, size_t start) {
  int value = 0;
  for (size_t i = start; i < start + 2 && i < hex.size(); ++i) {
    const int digit = HexDigit(hex[i]);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::array<int, 3> ParseHexRgb(std::string_view hex) { return {ReadPair(hex, 0), ReadPair(hex, 2), ReadPair(hex, 4)}; }

QColor ColorConversion::zv_rgbByHexString(std::string_view hex) { return zv_rgbByHexString(hex, 1.0); }

QColor ColorConversion::zv_rgbByHexString(std::string_view hex, double alpha) {
  const auto rgb = ParseHexRgb(hex);
  const float a = std::isnan(alpha) ? 1.0f : static_cast<float>(std::clamp(alpha, 0.0, 1.0));
  // Single precision, as the components are given: value / 255.
  return QColor::fromRgbF(static_cast<float>(rgb[0]) / 255.0f, static_cast<float>(rgb[1]) / 255.0f,
                          static_cast<float>(rgb[2]) / 255.0f, a);
}

}  // namespace zvcontrols
